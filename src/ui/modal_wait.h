// The one modal wait of every form, framework and legacy alike.
#pragma once

class QEventLoop;
class QWidget;

namespace ui {

// Runs LOOP until it quits. Meanwhile input for the windows that existed when the wait began
// (the main window with every form inside it, other windows) goes only to FRAME and what it
// holds: the form's frame inside the main window, or the form's own window. Windows opened
// during the wait (message boxes, menus, dialogs) take input as usual. Only the innermost wait
// filters, so a modal form opened from a modal form works.
void waitModally(QWidget* frame, QEventLoop& loop);

}  // namespace ui
