// vy_util: the maintenance utility. Without command-line words it shows the utility window; with
// flags it runs the flagged operations and quits.
#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/console_message_service.h"
#include "platform/message_service.h"
#include "platform/qt_message_service.h"
#include "statements/runtime.h"
#include "ui/qelform.h"
#include "utility/entry/startup.h"

int main(int argc, char** argv) {
    // Without a display there is nobody to answer: messages go to standard error with their
    // default answers, and the window is not waited on.
    const bool display = platform::displayAvailable();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
#ifdef Q_OS_WIN
        (void)display;
#else
        // A display that cannot be reached falls back to drawing nowhere instead of aborting.
        if (!display) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
        } else {
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        }
#endif
    }
#ifndef Q_OS_WIN
    // A session without a runtime directory (a scheduled run) gets the private one the toolkit
    // would fall back to, made before the toolkit looks for it, so that a run says nothing.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/runtime-" + std::to_string(::geteuid());
        (void)::mkdir(dir.c_str(), 0700);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 0777) == 0700) {
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
        }
    }
#endif
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    // The command words are read only now: QApplication has taken its own options (-display,
    // -platform, -session, -style, -reverse, ...) out of ARGV, so they never run an operation.
    QVariantList words;
    for (int i = 1; i < argc; ++i) words.append(QString::fromLocal8Bit(argv[i]));
    if (platform::displayAvailable()) {
        platform::setMessageService(std::make_unique<platform::QtMessageService>());
    } else {
        platform::setMessageService(std::make_unique<platform::ConsoleMessageService>());
    }

    utility::entry::StartupOptions options;
    options.interactive = platform::displayAvailable();
    ui::setModalWaitEnabled(options.interactive);
    errors::runtime().setUnattended(!options.interactive);
    utility::entry::vy_util(words, options);
    platform::setMessageService(nullptr);
    return static_cast<int>(utility::entry::lastExitStatus());
}
