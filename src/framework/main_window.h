// The program's main application window, as far as the framework needs it: its title follows the
// application object's caption, and the single-instance guard brings it forward.
#pragma once

#include <QString>

class QWidget;

namespace framework {

// The main window, or null before one exists (and in programs without one).
QWidget* mainWindow();
// WINDOW becomes the main window (null: none); it takes the caption set so far.
void setMainWindow(QWidget* window);

// The main window's caption; kept even while no window exists.
QString mainWindowCaption();
void setMainWindowCaption(const QString& caption);

// Restores WINDOW when minimised, then brings it to the top. Answers false for null.
bool bringForward(QWidget* window);

}  // namespace framework
