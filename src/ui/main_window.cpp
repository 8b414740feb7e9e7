#include "ui/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSessionManager>
#include <QStatusBar>

#include "framework/main_window.h"
#include "framework/procedures.h"

namespace ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_area(new QMdiArea(this)) {
    setObjectName(QStringLiteral("_Screen"));
    setCentralWidget(m_area);
    statusBar();
    framework::setMainWindow(this);
    // The end of the desktop session runs the shutdown hook as closing the window does.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [](QSessionManager&) { framework::runShutdownHook(); });
    }
}

MainWindow::~MainWindow() {
    if (framework::mainWindow() == this) framework::setMainWindow(nullptr);
}

QMdiSubWindow* MainWindow::addForm(QWidget* form, bool titleBar) {
    for (QMdiSubWindow* existing : m_area->subWindowList()) {
        if (existing->widget() == form) return existing;
    }
    QMdiSubWindow* frame = m_area->addSubWindow(
        form, titleBar ? Qt::SubWindow : Qt::SubWindow | Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    // The frame goes with its form.
    connect(form, &QObject::destroyed, frame, &QObject::deleteLater);
    return frame;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (framework::runShutdownHook()) {
        event->ignore();  // the hook ends the program in its own way
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace ui
