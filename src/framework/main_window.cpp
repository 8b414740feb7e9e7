#include "framework/main_window.h"

#include <QPointer>
#include <QWidget>

namespace framework {

namespace {
QPointer<QWidget>& window() {
    static QPointer<QWidget> main;
    return main;
}
QString& caption() {
    static QString text;
    return text;
}
}  // namespace

QWidget* mainWindow() { return window().data(); }

void setMainWindow(QWidget* main) {
    window() = main;
    if (main) main->setWindowTitle(caption());
}

QString mainWindowCaption() { return window() ? window()->windowTitle() : caption(); }

void setMainWindowCaption(const QString& text) {
    caption() = text;
    if (window()) window()->setWindowTitle(text);
}

bool bringForward(QWidget* main) {
    if (!main) return false;
    if (main->isMinimized()) main->showNormal();  // the restore of a minimised window
    main->raise();
    main->activateWindow();
    return true;
}

}  // namespace framework
