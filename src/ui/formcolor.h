// formcolor: colours from the system colour scheme, applied to its parent window.
//
// The scheme answers, for a scheme and a colour pair, a text "RGB(r,g,b,r,g,b)": foreground red,
// green and blue, then background. A colour value holds red in its lowest byte, green in the next
// and blue in the third.
#pragma once

#include <QColor>

#include "framework/qelcustom.h"

namespace ui {

// The scheme text for LNCOLORSET and LNCOLORPAIR, from the desktop's palette. Pair 2 of scheme 1
// is the window text on the window background; other pairs use the palette's other roles.
QString colorSchemeText(int lnColorSet, int lnColorPair);
// Parses the foreground (first three numbers) or background (last three) of a scheme text. Text
// that does not have the shape yields 0 for what is missing.
int schemeForeColor(const QString& schemeText);
int schemeBackColor(const QString& schemeText);
// A colour value (red + green * 256 + blue * 65536) as a QColor.
QColor toQColor(int colorValue);

class formcolor : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(bool lActive MEMBER m_lActive)

public:
    explicit formcolor(QObject* parent = nullptr);

    // Runs ScanColor.
    bool Init(const QVariantList& args) override;
    // With lActive, gives the parent widget the foreground WindowsForeColor(1, 2) and the
    // background WindowsBackColor(1, 2).
    Q_INVOKABLE void ScanColor();
    Q_INVOKABLE int WindowsForeColor(int lnColorSet, int lnColorPair) const;
    Q_INVOKABLE int WindowsBackColor(int lnColorSet, int lnColorPair) const;

private:
    bool m_lActive = true;
};

}  // namespace ui
