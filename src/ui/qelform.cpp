#include "ui/qelform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>

#include "engine/session/session.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/workspace_access.h"
#include "ui/buttons.h"
#include "ui/formcolor.h"
#include "ui/main_window.h"
#include "ui/modal_wait.h"
#include "ui/workspace.h"

namespace ui {

KES_REGISTER_CLASS(qelform, "baseclass");
KES_REGISTER_CLASS(qelformtop, "baseclass");

namespace {

bool& modalWait() {
    static bool enabled = true;
    return enabled;
}

void initMemberTree(QObject* parent) {
    QList<QPointer<QObject>> members;
    for (QObject* child : parent->children()) members.append(child);
    for (const QPointer<QObject>& member : members) {
        if (!member || qobject_cast<qelform*>(member)) continue;  // a form initialises itself
        initMemberTree(member);
        if (!member || member->property(framework::kInitialisedMark).toBool()) continue;
        if (auto* object = dynamic_cast<framework::FrameworkObject*>(member.data())) {
            member->setProperty(framework::kInitialisedMark, true);
            (void)object->Init({});
        }
    }
}

}  // namespace

void setModalWaitEnabled(bool enabled) { modalWait() = enabled; }
bool modalWaitEnabled() { return modalWait(); }

qelform* formOf(const QObject* object) {
    for (QObject* up = object ? object->parent() : nullptr; up; up = up->parent()) {
        if (auto* form = qobject_cast<qelform*>(up)) return form;
    }
    return nullptr;
}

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
    QList<QPointer<QObject>> members;
    for (QObject* member : children()) members.append(member);
    for (const QPointer<QObject>& member : members) delete member.data();  // one may take another
}

void qelform::load() {
    if (!m_lAttachDataEnvironment) return;
    // Created and opened in the form's private workspace.
    framework::WorkspaceScope scope(workspace());
    if (!framework::classExists(m_cDataEnvironment)) {
        // A run-time error of the form, as the failing statement that creates it would give.
        const std::string name = m_cDataEnvironment.trimmed().toStdString();
        (void)framework::raiseError(*this, engine::makeError(engine::err::kClassNotFound, name),
                                    QStringLiteral("Load"),
                                    QStringLiteral("CREATEOBJECT(\"%1\")").arg(m_cDataEnvironment));
        return;
    }
    QObject* environment = framework::createObject(m_cDataEnvironment);
    m_dataEnvironment = environment;
    if (!environment) return;
    environment->setProperty(framework::kInitialisedMark, true);
    if (!environment->parent()) environment->setParent(this);
    (void)framework::callMethod(environment, QStringLiteral("OpenTables"));
}

bool qelform::Init(const QVariantList&) {
    load();
    initMembers();
    setNBorderStyle(m_nBorderStyle);
    return true;
}

void qelform::initMembers() { initMemberTree(this); }

QObject* qelform::formColorObject() const { return m_formColor; }

QWidget* qelform::frameWidget() const {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) return frame;
    return const_cast<qelform*>(this);
}

void qelform::setNBorderStyle(int style) {
    m_nBorderStyle = style;
    QWidget* frame = frameWidget();
    const bool visible = frame->isVisible();
    applyWindowFlags();
    if (visible) {
        applyFixedSize();
        frame->show();
    }
}

void qelform::applyWindowFlags() {
    QWidget* frame = frameWidget();
    const bool inMain = frame != this;
    if (!inMain && !isWindow()) return;  // a form placed inside another widget
    Qt::WindowFlags flags = inMain ? Qt::WindowFlags(Qt::SubWindow) : Qt::WindowFlags(Qt::Window);
    if (!m_titleBar || m_nBorderStyle == 0) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_controlBox) {
            flags |= Qt::WindowSystemMenuHint;
            if (m_minButton) flags |= Qt::WindowMinimizeButtonHint;
            if (m_maxButton) flags |= Qt::WindowMaximizeButtonHint;
            if (m_closable) flags |= Qt::WindowCloseButtonHint;
        }
    }
    if (m_alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (frame->windowFlags() == flags) return;
    const bool visible = frame->isVisible();
    frame->setWindowFlags(flags);  // hides the frame
    if (visible) frame->show();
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

QSize qelform::frameChrome() const {
    QWidget* frame = frameWidget();
    if (frame == this) return {0, 0};
    const QMargins margins = frame->contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void qelform::fitFrame(const QSize& size) {
    QWidget* frame = frameWidget();
    if (frame == this) return;
    frame->ensurePolished();
    const QSize outer = size + frameChrome();
    frame->setMinimumSize(0, 0);
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    frame->resize(outer);
    resize(size);
}

void qelform::setFormWidth(int width) {
    QWidget* frame = frameWidget();
    const int outer = width + frameChrome().width();
    if (m_nBorderStyle != 3 && frame->minimumSize() == frame->maximumSize()) {
        frame->setFixedWidth(outer);
    } else {
        frame->resize(outer, frame->height());
    }
}

void qelform::setFormHeight(int height) {
    QWidget* frame = frameWidget();
    const int outer = height + frameChrome().height();
    if (m_nBorderStyle != 3 && frame->minimumSize() == frame->maximumSize()) {
        frame->setFixedHeight(outer);
    } else {
        frame->resize(frame->width(), outer);
    }
}

void qelform::setTop(int top) { placeFrame({left(), top}); }
void qelform::setLeft(int left) { placeFrame({left, top()}); }

void qelform::placeFrame(const QPoint& at) {
    QWidget* frame = frameWidget();
    m_placing = true;
    frame->move(at);
    m_placing = false;
    m_placedAt = frame->pos();
    if (auto* main = qobject_cast<MainWindow*>(framework::mainWindow()); main && frame != this) {
        main->fitForm(static_cast<QMdiSubWindow*>(frame));
    }
}

void qelform::Show() {
    auto* main = qobject_cast<MainWindow*>(framework::mainWindow());
    const bool embedded = qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr;
    if (m_showWindow == kInMainWindow && main && (!parentWidget() || embedded)) {
        if (!embedded) {
            // The designed size, taken before the frame's layout gets hold of the form.
            const QSize designed = size();
            QMdiSubWindow* frame = main->addForm(this, m_titleBar);
            frame->installEventFilter(this);
            applyWindowFlags();
            fitFrame(designed);
        }
    } else {
        applyWindowFlags();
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
        if (area.isValid()) placeFrame(area.center() - frame->rect().center());
    } else {
        m_placedAt = frame->pos();
    }
    applyFixedSize();
    frame->show();
    show();
    if (frame != this) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && sub->mdiArea()) {
            sub->mdiArea()->setActiveSubWindow(sub);
        }
        if (main) main->fitForm(static_cast<QMdiSubWindow*>(frame));
    }
    if (m_windowType == kModal && !m_modalLoop && modalWaitEnabled()) waitModal();
}

void qelform::waitModal() {
    QWidget* frame = frameWidget();
    if (QWidget* focus = QApplication::focusWidget(); !focus || !isAncestorOf(focus)) {
        focusNextChild();
    }
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<qelform> self(this);
    waitModally(frame, loop);
    if (self) m_modalLoop = nullptr;
}

bool qelform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frameWidget() && watched != this && event->type() == QEvent::Move &&
        !m_movable && !m_placing) {
        auto* frame = static_cast<QWidget*>(watched);
        if (frame->pos() != m_placedAt) {
            m_placing = true;
            frame->move(m_placedAt);  // the user may not move this form
            m_placing = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void qelform::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    auto usable = [this](QPushButton* button) {
        return button && button->isVisible() && button->isEnabled() && formOf(button) == this;
    };
    QPushButton* press = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (!usable(press)) {
        press = nullptr;
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && usable(button)) {
                press = button;
                break;
            }
        }
    }
    if (!press) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    press->animateClick();
}

void qelform::Release() {
    m_releasing = true;
    Hide();
    if (m_modalLoop) m_modalLoop->quit();
    deleteLater();
}

bool qelform::Close() {
    if (m_releasing) return true;
    if (!QueryUnload()) return false;
    Release();
    return true;
}

void qelform::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_modalLoop) m_modalLoop->quit();
}

void qelform::closeEvent(QCloseEvent* event) {
    if (m_releasing) {
        QWidget::closeEvent(event);
        return;
    }
    // Without Closable the user cannot close the form; the program releases it.
    if (!m_closable || !QueryUnload()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // Closed as the platform closes a form: released, so its tables and locks go with it.
    Release();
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
    void Click() override {
        if (qelform* form = formOf(this)) {
            (void)form->Close();
        } else {
            window()->close();
        }
    }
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
