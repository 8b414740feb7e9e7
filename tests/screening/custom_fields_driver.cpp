// screening_custom_fields_driver HOME: calculates every custom field of the installation in
// HOME in a process of its own, on the offscreen platform. It writes "working" to its standard
// output once the second field is being calculated, and "done" when the window was released;
// the process test kills it in between.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "platform/scripted_message_service.h"
#include "sample/directories.h"
#include "statements/runtime.h"
#include "ui/qelform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screening_custom_fields_driver HOME\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::setModalWaitEnabled(false);
    platform::setMessageService(std::make_unique<platform::ScriptedMessageService>());
    const QString home = QString::fromLocal8Bit(argv[1]);
    sample::AppDirectories type(home.toStdString());
    framework::setGlobalObject(framework::kOAppType, &type);

    QPointer<QObject> window =
        framework::createObject(QStringLiteral("CalculateCustomFields"), {QStringLiteral("ALL")});
    if (!window) return 1;
    QObject* total = window->property("cntTotal").value<QObject*>();
    bool told = false;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (told || !total || total->property("Value").toDouble() < 1) return;
        told = true;
        std::printf("working\n");
        std::fflush(stdout);
    });
    timer.start();
    if (!framework::callMethod(window, QStringLiteral("Show")).ok()) return 1;
    timer.stop();
    if (!framework::callMethod(window, QStringLiteral("Release")).ok()) return 1;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("done\n");
    std::fflush(stdout);
    framework::releaseGlobal(framework::kOAppType);
    return window.isNull() ? 0 : 1;
}
