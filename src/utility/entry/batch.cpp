#include "utility/entry/batch.h"

#include <QPointer>

#include "framework/meta_access.h"
#include "framework/qelapplication.h"
#include "framework/run_status.h"
#include "statements/runtime.h"

namespace utility::entry {

namespace {

// One row of the batch table: the flag, the window method and what the user calls it. Order
// matters.
struct BatchOperation {
    const char* flag;
    const char* method;
    const char* name;
};

constexpr BatchOperation kBatch[] = {
    {"c", "VerifyFiles", "Verify every file"},
    {"f", "BackupUserFilesAutomated", "Backup user files"},
    {"u", "Pack", "Pack user files"},
    {"w", "SetWeeklyDate", "Set the weekly data date"},
    {"i", "Reindex", "Reindex all files"},
    {"p", "CheckPortfolios", "Check portfolios"},
    {"s", "LoadPredefinedData", "Load predefined data"},
    {"k", "CalculateCustomFields", "Calculate all custom fields"},
};

// The run ends early when an error was answered with Quit, or the program was ended.
bool runEnded() { return framework::quitNoted() || errors::runtime().executionEnded(); }

// A question's answer of at least 1; NULL and anything that is not a number count as false.
bool atLeastOne(const QVariant& answer) {
    bool ok = false;
    const double n = answer.isNull() ? 0 : answer.toDouble(&ok);
    return ok && n >= 1;
}

}  // namespace

void runBatch(framework::qelapplication& app, QObject& window) {
    // An operation may end the program (ExitApplication releases the window): the rest is skipped.
    const QPointer<QObject> target(&window);
    for (const BatchOperation& op : kBatch) {
        if (!target || runEnded()) return;
        const QString flag = QString::fromLatin1(op.flag);
        const QString method = QString::fromLatin1(op.method);
        QVariantList args;
        if (flag == QLatin1String("w")) {
            QVariantList words;
            if (!atLeastOne(app.GetParameter(flag, &words))) continue;
            args.append(words.value(0));  // the word of the first w, or NULL
        } else if (!atLeastOne(app.GetParameter(flag, nullptr))) {
            continue;
        }
        if (!framework::hasMethod(target, method)) {
            // Titled as the operations' own messages are: the program's caption.
            framework::reportNotAvailable(QString::fromUtf8(op.name), app.cCaption());
            continue;
        }
        (void)framework::callMethod(target, method, args);
    }
}

}  // namespace utility::entry
