#include "ui/qelform.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/utility/workspace_access.h"
#include "ui/buttons.h"
#include "ui/formcolor.h"
#include "ui/main_window.h"
#include "ui/workspace.h"

namespace ui {

KES_REGISTER_CLASS(qelform, "baseclass");
KES_REGISTER_CLASS(qelformtop, "baseclass");

namespace {

bool& modalWait() {
    static bool enabled = true;
    return enabled;
}

}  // namespace

void setModalWaitEnabled(bool enabled) { modalWait() = enabled; }
bool modalWaitEnabled() { return modalWait(); }

qelform::qelform(QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window), m_workspace(makeFormWorkspace()) {
    trackInput();
    setAttribute(Qt::WA_AlwaysShowToolTips);  // tool tips shown
    m_formColor = new formcolor(this);
    m_formColor->setObjectName(QStringLiteral("FormColor"));
}

qelform::~qelform() {
    if (m_modalLoop) m_modalLoop->quit();
    if (m_lAttachDataEnvironment && m_dataEnvironment) {
        (void)framework::callMethod(m_dataEnvironment, QStringLiteral("CloseTables"));
    }
    if (m_dataEnvironment && m_dataEnvironment->parent() == this) delete m_dataEnvironment.data();
    // Members go while the workspace they may be bound to still exists.
    m_formColor = nullptr;
    const QObjectList members = children();
    for (QObject* member : members) delete member;
}

void qelform::load() {
    if (!m_lAttachDataEnvironment) return;
    // Created and opened in the form's private workspace.
    framework::utility::WorkspaceScope scope(workspace());
    QObject* environment = framework::createObject(m_cDataEnvironment);
    m_dataEnvironment = environment;
    if (!environment) return;
    if (!environment->parent()) environment->setParent(this);
    (void)framework::callMethod(environment, QStringLiteral("OpenTables"));
}

bool qelform::Init(const QVariantList&) {
    load();
    m_formColor->Init({});
    setNBorderStyle(m_nBorderStyle);
    return true;
}

QObject* qelform::formColorObject() const { return m_formColor; }

QWidget* qelform::frameWidget() const {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) return frame;
    return const_cast<qelform*>(this);
}

void qelform::setNBorderStyle(int style) {
    m_nBorderStyle = style;
    QWidget* frame = frameWidget();
    const bool visible = frame->isVisible();
    frame->setWindowFlag(Qt::FramelessWindowHint, style == 0);
    if (visible) {
        applyFixedSize();
        frame->show();
    }
}

void qelform::applyFixedSize() {
    // Only the user is kept from resizing a fixed border: the program still sets Width and
    // Height, and the size is fixed when the form is shown.
    QWidget* frame = frameWidget();
    if (m_nBorderStyle == 3) {
        frame->setMinimumSize(0, 0);
        frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        frame->setFixedSize(frame->size());
    }
}

void qelform::setFormWidth(int width) {
    QWidget* frame = frameWidget();
    if (m_nBorderStyle != 3 && frame->minimumSize() == frame->maximumSize()) {
        frame->setFixedWidth(width);
    } else {
        frame->resize(width, frame->height());
    }
}

void qelform::setFormHeight(int height) {
    QWidget* frame = frameWidget();
    if (m_nBorderStyle != 3 && frame->minimumSize() == frame->maximumSize()) {
        frame->setFixedHeight(height);
    } else {
        frame->resize(frame->width(), height);
    }
}

void qelform::Show() {
    auto* main = qobject_cast<MainWindow*>(framework::mainWindow());
    if (m_showWindow == kInMainWindow && main && !parentWidget()) {
        const QSize size = this->size();
        QMdiSubWindow* frame = main->addForm(this, m_titleBar);
        frame->resize(size + (frame->size() - frame->widget()->size()));
        setNBorderStyle(m_nBorderStyle);
    } else {
        setWindowFlag(Qt::WindowMaximizeButtonHint, m_maxButton);
        setWindowFlag(Qt::WindowMinimizeButtonHint, m_minButton);
        if (m_windowType == kModal && isWindow()) setWindowModality(Qt::ApplicationModal);
    }
    QWidget* frame = frameWidget();
    if (m_autoCenter) {
        QRect area;
        if (frame != this && frame->parentWidget()) {
            area = frame->parentWidget()->rect();
        } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
            area = screen->availableGeometry();
        }
        if (area.isValid()) frame->move(area.center() - frame->rect().center());
    }
    applyFixedSize();
    frame->show();
    show();
    if (m_windowType == kModal && !m_modalLoop && modalWaitEnabled()) {
        QEventLoop loop;
        m_modalLoop = &loop;
        QPointer<qelform> self(this);
        loop.exec();
        if (self) m_modalLoop = nullptr;
    }
}

void qelform::Release() {
    Hide();
    if (m_modalLoop) m_modalLoop->quit();
    deleteLater();
}

void qelform::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_modalLoop) m_modalLoop->quit();
}

void qelform::closeEvent(QCloseEvent* event) {
    if (!QueryUnload()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void qelform::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

// ---- qelformtop

namespace {
// The member Cancel button of a top-level form: its press is the form's close request.
class CloseRequestButton : public qelcancelbutton {
public:
    using qelcancelbutton::qelcancelbutton;
    void Click() override { window()->close(); }
};
}  // namespace

qelformtop::qelformtop(QWidget* parent) : qelform(parent) {
    m_showWindow = kTopLevel;
    m_windowType = kModeless;
    m_cmdCancel = new CloseRequestButton(this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
}

QObject* qelformtop::cancelButton() const { return m_cmdCancel; }

bool qelformtop::QueryUnload() {
    if (!framework::procedureExists(framework::kExitApplication)) return true;
    (void)framework::callProcedure(framework::kExitApplication);
    return false;
}

}  // namespace ui
