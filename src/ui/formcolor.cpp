/*
 * Turns palette colours into a scheme text and back into colour values, and paints a parent widget
 * with them. ScanColor asks WindowsForeColor and WindowsBackColor, which build the text with
 * colorSchemeText and parse one half of it; toQColor then unpacks the number for the palette. Init
 * triggers this once, and the parent must be a widget for it to have an effect.
 */
#include "ui/formcolor.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include "framework/factory.h"

namespace ui {

KES_REGISTER_CLASS(formcolor, "baseclass");

namespace {

// A missing or unreadable number counts as 0, and the clamp keeps each part within its own byte:
// "999", "x", "5" gives 255 + 0 + 5 * 65536.
int colorValue(const QStringList& numbers) {
    auto part = [&numbers](int i) {
        bool ok = false;
        const int value = numbers.value(i).trimmed().toInt(&ok);
        return ok ? std::clamp(value, 0, 255) : 0;
    };
    return part(0) + part(1) * 256 + part(2) * 65536;
}

// Must pair up with backRole, so that text and background come from the same kind of element. Pair
// 2 takes the default branch.
QPalette::ColorRole foreRole(int pair) {
    switch (pair) {
        case 1:
            return QPalette::HighlightedText;
        case 3:
            return QPalette::ButtonText;
        case 4:
            return QPalette::ToolTipText;
        default:
            return QPalette::WindowText;
    }
}

QPalette::ColorRole backRole(int pair) {
    switch (pair) {
        case 1:
            return QPalette::Highlight;
        case 3:
            return QPalette::Button;
        case 4:
            return QPalette::ToolTipBase;
        default:
            return QPalette::Window;
    }
}

}  // namespace

QString colorSchemeText(int lnColorSet, int lnColorPair) {
    // QApplication::palette() is asked only when the running application is a QApplication; with
    // none, or a lesser kind, a default palette serves.
    const QPalette palette = qobject_cast<QApplication*>(QCoreApplication::instance())
                                 ? QApplication::palette()
                                 : QPalette();
    const QColor fore = palette.color(foreRole(lnColorPair));
    const QColor back = palette.color(backRole(lnColorPair));
    return QStringLiteral("RGB(%1,%2,%3,%4,%5,%6)")
        .arg(fore.red())
        .arg(fore.green())
        .arg(fore.blue())
        .arg(back.red())
        .arg(back.green())
        .arg(back.blue());
}

int schemeForeColor(const QString& schemeText) {
    // From the fifth character up to the character before the third comma.
    const QString body = schemeText.mid(4);
    return colorValue(body.split(u',').mid(0, 3));
}

int schemeBackColor(const QString& schemeText) {
    // After the third comma, without the closing parenthesis.
    QStringList parts = schemeText.split(u',');
    // Fewer than four pieces means that no background part follows the third comma.
    if (parts.size() < 4) return 0;
    QString tail = parts.mid(3).join(u',');
    // Removes the last character whatever it is: "4,5,6)" becomes "4,5,6", but an unclosed "1,2"
    // becomes "1," and yields only red 1.
    tail.chop(1);
    return colorValue(tail.split(u','));
}

// Undoes the packing of colorValue: 197121 is 1 + 2 * 256 + 3 * 65536 and gives red 1, green 2,
// blue 3.
QColor toQColor(int colorValue) {
    return QColor(colorValue & 0xFF, (colorValue >> 8) & 0xFF, (colorValue >> 16) & 0xFF);
}

formcolor::formcolor(QObject* parent) : qelcustom(parent) {}

bool formcolor::Init(const QVariantList&) {
    ScanColor();
    return true;
}

void formcolor::ScanColor() {
    if (!m_lActive) return;
    auto* target = qobject_cast<QWidget*>(parent());
    if (!target) return;
    // Works on a copy of the target's palette, so roles not set below keep their colours.
    QPalette palette = target->palette();
    // The disabled group keeps the desktop's colours, so disabled controls look disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, toQColor(WindowsForeColor(1, 2)));
        palette.setColor(group, QPalette::Window, toQColor(WindowsBackColor(1, 2)));
    }
    target->setPalette(palette);
}

int formcolor::WindowsForeColor(int lnColorSet, int lnColorPair) const {
    return schemeForeColor(colorSchemeText(lnColorSet, lnColorPair));
}

int formcolor::WindowsBackColor(int lnColorSet, int lnColorPair) const {
    return schemeBackColor(colorSchemeText(lnColorSet, lnColorPair));
}

}  // namespace ui
