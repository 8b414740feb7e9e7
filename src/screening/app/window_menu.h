// The Window popup of the main menu: one entry per open notebook, numbered after the entries the
// menu definition put there, choosing one raises its window (RaiseWindow with the window's name).
// An entry's number is its action's property "nBar"; the menu definition's own entries may carry
// numbers below 0.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace screening {

inline constexpr char kBarNumber[] = "nBar";
inline constexpr char kWindowName[] = "cWindowName";

// The popup named "Window" of the main window's menu bar, or null.
QMenu* windowPopup();
// Appends an entry for window TCNAME with the prompt TCCAPTION and answers it.
QAction* addWindowEntry(QMenu& popup, const QString& tcName, const QString& tcCaption);
// Removes the last entry whose prompt, trimmed and ignoring case, equals the trimmed caption;
// without EXACT a prompt that begins with the caption matches too. Answers whether one went.
bool removeWindowEntry(QMenu& popup, const QString& tcCaption, bool exact);
int barNumber(const QAction* entry);

}  // namespace screening
