// How an object's Error call travels: from a member up its containership to the nearest object
// that handles errors, on to its window (form or toolbar), from there to the window's own error
// manager or goError, and how the resolution is vetted and carried out on the way down.
//
// installErrorRouting() puts this into the framework's router, which every framework object's
// Error calls, and into the framework's window seam, which the forms' and toolbars' own
// FindErrorHandler, SetError, HandleError, ResetError and error-table properties call; a program
// that links this file has it installed at start-up. Members take the member variant; forms and
// toolbars (classes named qelform or qeltoolbar, or derived from them) the window variant, whose
// error table lives here.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "statements/error_info.h"

namespace errors {

class qelErrorManager;

// Installs the routing into the framework's error router, and the last-resort message box for
// plain procedures that reach no hook.
void installErrorRouting();

// The error table and flags of a window.
struct WindowErrorState {
    std::vector<ErrorRow> aErrorInfo = std::vector<ErrorRow>(1);  // rows numbered from 1
    int nLastError = 1;
    bool lErrorOccurred = false;
    bool lErrorInfoSaved = false;
    QPointer<qelErrorManager> oError;  // the window's own manager, used before goError

    const ErrorRow& current() const;
};

// True when OBJECT is a form or toolbar of the framework.
bool isErrorWindow(const QObject* object);
// The form or toolbar OBJECT sits on (its nearest such ancestor), or null.
QObject* errorWindowOf(const QObject* object);
// The error state of WINDOW, created on first use and destroyed with the window.
// REQUIRES: window != nullptr
WindowErrorState& windowErrors(QObject* window);
// The window's own manager: its "oError" property when that holds a manager, else the one set in
// its state; null when none.
qelErrorManager* windowManager(QObject* window);
// goError, when it holds a manager.
qelErrorManager* globalManager();

// The window variant's operations.
QObject* FindErrorHandler(QObject* window, QObject* toObject);
bool SetError(QObject* window, const QString& tcMethod, int tnLine, const PlatformError& taError);
QString HandleError(QObject* window);
bool ResetError(QObject* window);

// The two variants of Error. Answer the resolution for a handed-up error ("member.method"),
// else carry it out and answer an empty text.
QString memberError(QObject* object, int tnError, const QString& tcMethod, int tnLine);
QString windowError(QObject* window, int tnError, const QString& tcMethod, int tnLine);

}  // namespace errors
