#include "ui/modal_wait.h"

#include <QApplication>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Drop:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return true;
        default:
            return false;
    }
}

class ModalGuard : public QObject {
public:
    explicit ModalGuard(QWidget* frame) : m_frame(frame) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) m_blocked.append(top);
        }
        guards().append(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ModalGuard() override { guards().removeAll(this); }
    ModalGuard(const ModalGuard&) = delete;
    ModalGuard& operator=(const ModalGuard&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (guards().isEmpty() || guards().last() != this || !isInput(event->type())) return false;
        QObject* target = watched;
        if (!target->isWidgetType() && target->parent()) target = target->parent();  // shortcuts
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget) return false;
        if (m_frame && (widget == m_frame || m_frame->isAncestorOf(widget))) return false;
        QWidget* window = widget->window();
        for (const QPointer<QWidget>& blocked : m_blocked) {
            if (blocked == window) return true;
        }
        return false;
    }

private:
    static QList<ModalGuard*>& guards() {
        static QList<ModalGuard*> stack;
        return stack;
    }
    QPointer<QWidget> m_frame;
    QList<QPointer<QWidget>> m_blocked;
};

}  // namespace

void waitModally(QWidget* frame, QEventLoop& loop) {
    ModalGuard guard(frame);
    loop.exec();
}

}  // namespace ui
