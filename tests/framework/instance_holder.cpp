// instance_holder [title]: holds the lock of "Kestrine Utilities" like a running vy_util whose
// main window is minimised and titled TITLE (the caption when not given). Prints "ready" once the
// lock is held, "raised" when a second copy brought the window forward, then exits. Gives up after
// 20 seconds.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

#include "framework/factory.h"
#include "framework/main_window.h"
#include "ui/main_window.h"

namespace {

class Watcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) {
            auto* window = static_cast<QWidget*>(watched);
            if (!window->isMinimized()) {
                std::printf("raised\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            }
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::MainWindow main;
    std::unique_ptr<QObject> app(framework::createObject(QStringLiteral("App")));
    if (!app) {
        std::printf("refused\n");
        return 2;
    }
    if (argc > 1) main.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    main.showMinimized();
    Watcher watcher;
    main.installEventFilter(&watcher);
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    return application.exec();
}
