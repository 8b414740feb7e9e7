// The procedure module WindowsColors: the foreground and background colour of a colour pair of
// the system colour scheme, as colour values (red + green * 256 + blue * 65536).
//
// On Windows the scheme is read from the system colours, elsewhere from the desktop's palette.
// Either way the colours pass through the scheme text "RGB(r,g,b,r,g,b)" and are parsed from it.
#pragma once

#include <QString>

namespace ui::legacy {

// The scheme text of LNCOLORSET and LNCOLORPAIR. Pair 1: selected text; 2: window text on the
// window background; 3: buttons; 4: tool tips.
QString systemSchemeText(int lncolorset, int lncolorpair);

int WindowsForeColor(int lncolorset, int lncolorpair);
int WindowsBackColor(int lncolorset, int lncolorpair);

// Makes the module's procedures callable by name ("WindowsForeColor", "WindowsBackColor").
// Loading it again changes nothing.
void loadWindowsColors();

}  // namespace ui::legacy
