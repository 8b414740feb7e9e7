#include "ui/control_base.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include "framework/globals.h"
#include "framework/meta_access.h"
#include "ui/qeltextbox.h"

namespace ui {

namespace {

const QString kMenuObjectName = QStringLiteral("loObject");

MenuPresenter& presenter() {
    static MenuPresenter current;
    return current;
}

struct MenuContext {
    QHash<QString, QPointer<QMenu>> menus;
    QPointer<QObject> object;
};

MenuContext& context() {
    static MenuContext state;
    return state;
}

InputState& state() {
    static InputState input;
    return input;
}

class InputFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            // Esc may be taken by a cancel button's shortcut and never arrive as a key press.
            state().lastKey = static_cast<QKeyEvent*>(event)->key();
            state().pressedWidget = nullptr;
        } else if (event->type() == QEvent::MouseButtonPress) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                state().pressedWidget = widget;
                state().lastKey = 0;
            }
        }
        return false;
    }
};

bool hasTrueCancel(const QObject* object) {
    for (; object; object = object->parent()) {
        const QVariant value = object->property("lCancel");
        if (value.metaType().id() == QMetaType::Bool) return value.toBool();
        if (object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow()) break;
    }
    return false;
}

bool readOnly(const QWidget* editor) {
    if (auto* box = qobject_cast<const qeltextbox*>(editor)) return !box->takesEdits();
    if (auto* line = qobject_cast<const QLineEdit*>(editor)) return line->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor)) return plain->isReadOnly();
    if (auto* rich = qobject_cast<const QTextEdit*>(editor)) return rich->isReadOnly();
    return false;
}

// The standard edit commands on whatever editor has the focus. CHANGES: the command changes
// the text, which a read-only editor does not allow.
void editCommand(const char* lineEditSlot, const char* textEditSlot, bool changes) {
    QWidget* focus = QApplication::focusWidget();
    if (changes && readOnly(focus)) return;
    if (qobject_cast<QLineEdit*>(focus)) {
        QMetaObject::invokeMethod(focus, lineEditSlot);
    } else if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) {
        QMetaObject::invokeMethod(focus, textEditSlot);
    }
}

void clearSelection() {
    QWidget* focus = QApplication::focusWidget();
    if (readOnly(focus)) return;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        line->del();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        plain->textCursor().removeSelectedText();
    } else if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
        rich->textCursor().removeSelectedText();
    }
}

}  // namespace

MenuPresenter setMenuPresenter(MenuPresenter next) {
    MenuPresenter old = std::move(presenter());
    presenter() = std::move(next);
    return old;
}

QMenu* shortcutMenu(const QString& name) {
    return context().menus.value(name.toCaseFolded()).data();
}

QObject* menuObject() { return context().object.data(); }

QAction* addMenuItem(QMenu& menu, const QString& prompt) {
    if (prompt == QLatin1String("\\-")) return menu.addSeparator();
    QString text = prompt;
    text.replace(u'&', QStringLiteral("&&"));
    text.replace(QStringLiteral("\\<"), QStringLiteral("&"));
    return menu.addAction(text);
}

void addEditItems(QMenu& menu) {
    QObject::connect(addMenuItem(menu, QStringLiteral("Cu\\<t")), &QAction::triggered,
                     [] { editCommand("cut", "cut", true); });
    QObject::connect(addMenuItem(menu, QStringLiteral("\\<Copy")), &QAction::triggered,
                     [] { editCommand("copy", "copy", false); });
    QObject::connect(addMenuItem(menu, QStringLiteral("\\<Paste")), &QAction::triggered,
                     [] { editCommand("paste", "paste", true); });
    QObject::connect(addMenuItem(menu, QStringLiteral("Cle\\<ar")), &QAction::triggered,
                     [] { clearSelection(); });
    addMenuItem(menu, QStringLiteral("\\-"));
    QObject::connect(addMenuItem(menu, QStringLiteral("Se\\<lect All")), &QAction::triggered,
                     [] { editCommand("selectAll", "selectAll", false); });
}

int wholeLineHeight(int height, int lineHeight, int chrome) {
    if (lineHeight <= 0) return height;
    const int lines = std::max(1, (height - chrome) / lineHeight);
    return chrome + lines * lineHeight;
}

bool placedByHand(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return !parent || !parent->layout() || parent->layout()->indexOf(widget) < 0;
}

void releaseWidget(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

const InputState& inputState() { return state(); }

void trackInput() {
    static QPointer<InputFilter> filter;
    if (filter || !QCoreApplication::instance()) return;
    filter = new InputFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

bool cancelling() {
    if (state().lastKey == Qt::Key_Escape) return true;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (hasTrueCancel(QApplication::widgetAt(QCursor::pos()))) return true;
    }
    return hasTrueCancel(state().pressedWidget.data());
}

void ControlBase::ShowMenu() {
    const QString name = m_cShortcutMenuName.toCaseFolded();
    delete context().menus.take(name).data();  // a menu left under this name is released
    QMenu menu;
    context().menus.insert(name, &menu);
    QPointer<QObject> previousObject = context().object;
    context().object = asObject();
    // Item actions written as expressions reach the object as loObject.
    const QVariant previousGlobal = framework::global(kMenuObjectName);
    framework::setGlobalObject(kMenuObjectName, asObject());

    ShortcutMenu(menu, m_cShortcutMenuName);
    if (m_oHook && framework::hasMethod(m_oHook, QStringLiteral("ShortcutMenu"))) {
        (void)framework::callMethod(m_oHook, QStringLiteral("ShortcutMenu"), {m_cShortcutMenuName});
    }
    if (!menu.actions().isEmpty()) {
        const QPoint pos = QCursor::pos();
        if (presenter()) {
            if (QAction* chosen = presenter()(menu, pos)) chosen->trigger();
        } else {
            menu.exec(pos);  // triggers the chosen action itself
        }
    }
    context().menus.remove(name);
    context().object = previousObject;
    if (previousGlobal.isValid()) {
        framework::setGlobal(kMenuObjectName, previousGlobal);
    } else {
        framework::releaseGlobal(kMenuObjectName);
    }
}

namespace {
// The control taking the focus back after its Validation refused; the control it takes the focus
// from is not left by the user, so that one does not validate.
QPointer<QWidget>& refocusing() {
    static QPointer<QWidget> control;
    return control;
}
}  // namespace

void ControlBase::leaveControl(QWidget* self, QFocusEvent* event) {
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        return;
    }
    if (refocusing() && refocusing() != self) return;
    QTimer::singleShot(0, self, [this, self] {
        if (validateOnLeave()) return;
        if (QApplication::focusWidget() == self) return;  // the focus came back meanwhile
        const QPointer<QWidget> previous = refocusing();
        refocusing() = self;
        self->setFocus(Qt::OtherFocusReason);
        refocusing() = previous;
    });
}

bool ControlBase::validateOnLeave() {
    if (cancelling()) return true;
    return Validation();
}

}  // namespace ui
