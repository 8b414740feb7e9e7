/*
 * Builds a toolbar around a workspace it alone owns and a formcolor child, whose Init runs from
 * the toolbar's own Init with an empty argument list, whatever arguments the toolbar received.
 */
#include "ui/qeltoolbar.h"

#include "engine/session/session.h"
#include "framework/factory.h"
#include "ui/formcolor.h"
#include "ui/workspace.h"

namespace ui {

KES_REGISTER_CLASS(qeltoolbar, "baseclass");

qeltoolbar::qeltoolbar(QWidget* parent) : QToolBar(parent), m_workspace(makeToolbarWorkspace()) {
    setWindowTitle(QString());
    m_formColor = new formcolor(this);
    m_formColor->setObjectName(QStringLiteral("Formcolor1"));
}

qeltoolbar::~qeltoolbar() { hide(); }

bool qeltoolbar::Init(const QVariantList&) {
    m_formColor->Init({});
    return true;
}

QObject* qeltoolbar::formColorObject() const { return m_formColor; }

}  // namespace ui
