// Where the program's windows go inside the main window: Cascade and Tile of the Window menu, and
// the place of a window opened after others. Windows are moved, never resized: each keeps the
// size it was designed with (a fixed-size form could not take another), and minimised windows
// stay where they are.
#pragma once

class QMdiArea;
class QMdiSubWindow;

namespace screening {

// Lays the windows over one another, each one title bar down and right of the one below it, the
// active one on top; a window that would leave the area starts a new run at the top.
void cascadeWindows(QMdiArea& area);
// Lays the windows side by side in rows, in the order they were opened; once the rows fill the
// area, the next ones start again near the top, one title bar down and right.
void tileWindows(QMdiArea& area);
// Places FRAME, just opened inside AREA, one title bar down and right of the window opened
// before it, or at the top left when that would leave the area.
void placeAfterLast(QMdiArea& area, QMdiSubWindow& frame);

}  // namespace screening
