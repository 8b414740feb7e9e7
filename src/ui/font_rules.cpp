/*
 * Sets a widget's weight from its own font and the system version; the version test holds only on
 * Windows, whatever the version text elsewhere.
 */
#include "ui/font_rules.h"

#include <QSysInfo>
#include <QWidget>

namespace ui {

bool oldShellVersion() {
    return QSysInfo::productVersion().contains(QStringLiteral("3.")) &&
           QSysInfo::productType() == QLatin1String("windows");
}

void applyBoldRule(QWidget* widget, bool onlyOldShell) {
    QFont font = widget->font();
    const bool bold = onlyOldShell ? oldShellVersion() : (font.bold() || oldShellVersion());
    font.setBold(bold);
    widget->setFont(font);
}

}  // namespace ui
