#include "utility/core/predefined_data.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "engine/session/session.h"
#include "platform/message_service.h"
#include "statements/routine.h"
#include "utility/core/product_path.h"
#include "utility/core/workspace.h"

namespace utility {

QString loaderFileName() {
#ifdef _WIN32
    return QStringLiteral("vy_load.exe");
#else
    return QStringLiteral("vy_load");
#endif
}

engine::Status runLoader(const std::string& home) {
    const QString dir = QString::fromStdString(home);
    const std::string wanted = QDir(dir).filePath(loaderFileName()).toStdString();
    const std::optional<std::string> found = findExisting(wanted);
    auto failed = [](const QString& detail) {
        return engine::Status(
            engine::makeErrorDetail(engine::err::kRunFailed, {}, detail.toStdString()));
    };
    if (!found || !QFileInfo(QString::fromStdString(*found)).isFile()) {
        return failed(loaderFileName() + QStringLiteral(" is not in ") + dir);
    }
    QProcess loader;
    loader.setProgram(QString::fromStdString(*found));
    loader.setArguments({});
    loader.setWorkingDirectory(dir);
    loader.setProcessChannelMode(QProcess::ForwardedChannels);
    loader.start();
    if (!loader.waitForStarted(-1)) {
        return failed(loaderFileName() + QStringLiteral(" could not be started: ") +
                      loader.errorString());
    }
    loader.waitForFinished(-1);
    if (loader.exitStatus() != QProcess::NormalExit) {
        return failed(loaderFileName() + QStringLiteral(" stopped abnormally"));
    }
    if (loader.exitCode() != 0) {
        return failed(loaderFileName() + QStringLiteral(" ended with status ") +
                      QString::number(loader.exitCode()));
    }
    return {};
}

void LoadPredefinedData(Workspace& ws, errors::Routine& r, const std::function<void()>& calculate) {
    // The loader writes the user tables: nothing of this workspace holds them meanwhile.
    if (!KES_RUN(r, ws.session.closeAll())) return;
    bool loaded = false;
    if (!r.run(__LINE__, QStringLiteral("RUN vy_load"), [&]() -> engine::Status {
            KES_RETURN_IF_ERROR(runLoader(ws.home));
            loaded = true;
            return {};
        })) {
        return;
    }
    // Nothing was loaded: there is nothing to recalculate for.
    if (!loaded) return;
    const platform::Answer answer = platform::messageService().messageBox(
        QStringLiteral("It is strongly suggested that you recalculate your custom fields at this "
                       "time. Would you like to do so?"),
        static_cast<int>(platform::Buttons::YesNo) + static_cast<int>(platform::Icon::Question),
        QString::fromStdString(ws.caption));
    if (answer == platform::Answer::Yes && calculate) calculate();
}

}  // namespace utility
