// Font weight at initialisation: some controls turn bold when the operating system's version text
// contains "3." (the old shell's look).
#pragma once

class QWidget;

namespace ui {

// True when the operating system's version text contains "3.".
bool oldShellVersion();
// Makes WIDGET bold when DESIGNEDBOLD or oldShellVersion(); with ONLYOLDSHELL, bold exactly when
// oldShellVersion().
void applyBoldRule(QWidget* widget, bool onlyOldShell);

}  // namespace ui
