#include "utility/entry/batch.h"

#include <QPointer>

#include "framework/meta_access.h"
#include "framework/qelapplication.h"

namespace utility::entry {

namespace {

// One row of the batch table: the flag and the window method. Order matters.
struct BatchOperation {
    const char* flag;
    const char* method;
};

constexpr BatchOperation kBatch[] = {
    {"f", "BackupUserFilesAutomated"},
    {"u", "Pack"},
    {"w", "SetWeeklyDate"},
    {"i", "Reindex"},
    {"p", "CheckPortfolios"},
    {"s", "LoadPredefinedData"},
    {"k", "CalculateCustomFields"},
};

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
        if (!target) return;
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
        if (!framework::hasMethod(target, method)) continue;  // not built into this program
        (void)framework::callMethod(target, method, args);
    }
}

}  // namespace utility::entry
