/*
 * Hosts forms as subwindows of one MDI area and registers itself with the framework for as long as
 * it lives. A close event and the end of the desktop session both go through the framework's
 * shutdown hook. addForm wraps a form in a frame, and fitForm then works on that frame, growing
 * the window around it.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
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
    // If another window has registered since, it stays registered.
    if (framework::mainWindow() == this) framework::setMainWindow(nullptr);
}

QMdiSubWindow* MainWindow::addForm(QWidget* form, bool titleBar) {
    for (QMdiSubWindow* existing : m_area->subWindowList()) {
        if (existing->widget() == form) return existing;
    }
    QMdiSubWindow* frame = m_area->addSubWindow(
        form, titleBar ? Qt::SubWindow : Qt::SubWindow | Qt::FramelessWindowHint);
    // An MDI area marks a new frame for deletion on close; without this line, closing the frame
    // would destroy the form inside it.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    // The frame goes with its form.
    connect(form, &QObject::destroyed, frame, &QObject::deleteLater);
    return frame;
}

void MainWindow::fitForm(QMdiSubWindow* frame) {
    if (!frame || frame->mdiArea() != m_area || frame->isMaximized()) return;
    const QRect wanted = frame->geometry();
    // right() is left + width - 1, hence the + 1: a frame at 7, 300 wide, in an area of 290 needs
    // 307 - 290 = 17 more pixels.
    const int extraWidth = std::max(0, wanted.right() + 1 - m_area->width());
    const int extraHeight = std::max(0, wanted.bottom() + 1 - m_area->height());
    if (extraWidth == 0 && extraHeight == 0) return;
    QSize size = this->size() + QSize(extraWidth, extraHeight);
    if (QScreen* screen = this->screen()) size = size.boundedTo(screen->availableSize());
    resize(size);
    if (auto* layout = this->layout()) layout->activate();  // the area takes its new size now
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (framework::runShutdownHook()) {
        event->ignore();  // the hook ends the program in its own way
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace ui
