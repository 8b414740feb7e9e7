// The seam through which forms and toolbars reach the window side of error routing: their error
// table, FindErrorHandler, SetError, HandleError and ResetError all live in the error subsystem,
// which installs itself here together with the error router.
//
// Until then the built-in one keeps no table: SetError records nothing, FindErrorHandler finds
// nothing, and HandleError shows the last-resort message box.
#pragma once

#include <QString>
#include <QVariantList>

class QObject;

namespace framework {

// A window's error table as its properties show it.
struct WindowErrorTable {
    QVariantList aErrorInfo;  // one row per recorded error, each a list of twelve entries
    int nLastError = 1;       // the row of the current error, from 1
    bool lErrorOccurred = false;
    bool lErrorInfoSaved = false;
};

class WindowErrorRouting {
public:
    virtual ~WindowErrorRouting() = default;

    virtual QObject* findErrorHandler(QObject* window, QObject* toObject) = 0;
    // INFO: the platform's seven entries of the error information.
    virtual bool setError(QObject* window, const QString& method, int line,
                          const QVariantList& info) = 0;
    virtual QString handleError(QObject* window) = 0;
    virtual bool resetError(QObject* window) = 0;
    virtual WindowErrorTable table(QObject* window) = 0;
    virtual void setErrorInfoSaved(QObject* window, bool saved) = 0;
};

// Installs ROUTING (null restores the built-in one), which must outlive its use; answers the one
// that was in force.
WindowErrorRouting* setWindowErrorRouting(WindowErrorRouting* routing);
// Never null.
WindowErrorRouting& windowErrorRouting();

// An error table of one row of twelve empty entries.
WindowErrorTable emptyWindowErrorTable();

}  // namespace framework
