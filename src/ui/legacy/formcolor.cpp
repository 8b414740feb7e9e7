/*
 * Colours the parent widget's text and background with colour pair (1, 2) when Init runs;
 * ScanColor can be called again later to reapply it. A parent that is not a widget is left alone,
 * and Init still succeeds.
 */
#include "ui/legacy/formcolor.h"

#include <QPalette>
#include <QWidget>

#include "ui/formcolor.h"
#include "ui/legacy/windows_colors.h"

namespace ui::legacy {

bool formcolor::Init(const QVariantList&) {
    ScanColor();
    return true;
}

void formcolor::ScanColor() {
    auto* target = qobject_cast<QWidget*>(parent());
    if (!target) return;
    // Works on a copy of the palette, so the roles not set here keep their colours.
    QPalette palette = target->palette();
    palette.setColor(QPalette::WindowText, toQColor(WindowsForeColor(1, 2)));
    palette.setColor(QPalette::Window, toQColor(WindowsBackColor(1, 2)));
    target->setPalette(palette);
}

int formcolor::WindowsForeColor(int lnColorSet, int lnColorPair) const {
    // The qualifier selects the namespace's function; without it the method would call itself
    // endlessly.
    return legacy::WindowsForeColor(lnColorSet, lnColorPair);
}

int formcolor::WindowsBackColor(int lnColorSet, int lnColorPair) const {
    return legacy::WindowsBackColor(lnColorSet, lnColorPair);
}

}  // namespace ui::legacy
