// The resolution words that tell failing code how to go on, the labels of error texts, and the
// vetting of a word that came back from a handler.
#pragma once

#include <QString>
#include <QVariant>

namespace errors {

// Captions of the error dialog's buttons; the manager returns the caption pressed.
inline const QString ccMSG_CONTINUE = QStringLiteral("Continue");
inline const QString ccMSG_RETRY = QStringLiteral("Retry");
inline const QString ccMSG_CANCEL = QStringLiteral("Cancel");
inline const QString ccMSG_QUIT = QStringLiteral("Quit");
inline const QString ccMSG_DEBUG = QStringLiteral("Debug");
// Asks the window to release itself; produced only by the routing, never by the manager.
inline const QString ccMSG_CLOSEFORM = QStringLiteral("CloseForm");

// Labels shared by the error dialog and the text log.
inline const QString ccMSG_ERROR_NUM = QStringLiteral("Error #: ");
inline const QString ccMSG_MESSAGE = QStringLiteral("Message: ");
inline const QString ccMSG_LINE_NUM = QStringLiteral("Line: ");
inline const QString ccMSG_CODE = QStringLiteral("Code: ");
inline const QString ccMSG_METHOD = QStringLiteral("Method: ");
inline const QString ccMSG_OBJECT = QStringLiteral("Object: ");
inline const QString ccMSG_MODULE = QStringLiteral("Module: ");
inline const QString ccMSG_WORKAREA = QStringLiteral("Work area: ");
inline const QString ccMSG_OLESERVER = QStringLiteral("Automation server: ");
inline const QString ccMSG_TRIGGER = QStringLiteral("Trigger: ");
inline const QString ccMSG_OTHER_INFO = QStringLiteral("Other information: ");
inline const QString ccMSG_DATETIME = QStringLiteral("Date/time: ");
inline const QString ccMSG_USER = QStringLiteral("User: ");

// The member objects' vetting: a non-empty text that occurs, case-sensitively, within
// "ContinueRetryCancelDebug"; anything else becomes "Continue".
QString vetMemberResolution(const QVariant& resolution);
// The windows' vetting: a non-empty text whose capitals occur within the capitals of
// "Continue", "Retry", "Cancel", the close-form word and "Debug" joined; else "Continue".
// The text is returned as given (not in capitals).
QString vetWindowResolution(const QVariant& resolution);

}  // namespace errors
