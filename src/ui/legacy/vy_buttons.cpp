/*
 * Registers the legacy buttons and toolbar with the class factory and gives them their captions
 * and click behaviour. A button's clicked signal runs Click, so a derived button changes its
 * action by overriding that alone. The cancel button releases its owning form, and Esc within that
 * form takes the same path through an animated click.
 */
#include "ui/legacy/vy_buttons.h"

#include <QShortcut>

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "platform/help.h"
#include "ui/legacy/vy_forms.h"

namespace ui::legacy {

KES_REGISTER_CLASS(vycommandbutton, "legacy");
KES_REGISTER_CLASS(vycancel, "legacy");
KES_REGISTER_CLASS(vyhelpbutton, "legacy");
KES_REGISTER_CLASS(vylargecommandbutton, "legacy");
KES_REGISTER_CLASS(vytoolbarbutton, "legacy");
KES_REGISTER_CLASS(vyvcrbutton, "legacy");
KES_REGISTER_CLASS(vytoolbar, "legacy");

vycommandbutton::vycommandbutton(QWidget* parent) : QPushButton(parent) {
    setText(QStringLiteral("Command1"));
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

// ---- vycancel

vycancel::vycancel(QWidget* parent) : vycommandbutton(parent) { setText(QStringLiteral("Cancel")); }

void vycancel::showEvent(QShowEvent* event) {
    vycommandbutton::showEvent(event);
    // Every form inside the main window shares its top-level window, so the shortcut belongs to
    // the form itself: Esc presses the cancel button of the form that has the focus.
    QWidget* form = owningForm(this);
    // Runs at each show, but the shortcut is remade only when the button has come to another form;
    // two for one button would make Esc ambiguous.
    if (!form || (m_escape && m_escape->parent() == form)) return;
    delete m_escape.data();
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), form);
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (isVisible() && isEnabled()) animateClick();
    });
}

void vycancel::Click() {
    QWidget* form = owningForm(this);
    if (!form) return;
    if (framework::hasMethod(form, QStringLiteral("Release"))) {
        (void)framework::callMethod(form, QStringLiteral("Release"));
    } else {
        // Deletion waits for the event loop, since the form holds the button whose click is still
        // running.
        form->hide();
        form->deleteLater();
    }
}

// ---- vyhelpbutton

vyhelpbutton::vyhelpbutton(QWidget* parent) : vycommandbutton(parent) {
    setText(QStringLiteral("Help"));
    setToolTip(QStringLiteral("Bring up Help screen"));
}

void vyhelpbutton::Click() {
    QWidget* form = owningForm(this);
    platform::showHelp(std::nullopt, form ? form->windowTitle() : QString());
}

vylargecommandbutton::vylargecommandbutton(QWidget* parent) : vycommandbutton(parent) {
    setText(QString());
}

// ---- vytoolbar

vytoolbar::vytoolbar(QWidget* parent) : QToolBar(parent) {
    setWindowTitle(QStringLiteral("Toolbar1"));
}

// Hidden while still a live toolbar, so visibilityChanged(false) reaches its listeners before it
// goes.
vytoolbar::~vytoolbar() { hide(); }

void vytoolbar::Release() {
    hide();
    deleteLater();
}

}  // namespace ui::legacy
