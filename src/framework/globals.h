// The program's named global variables (goApp, goError, oAppType, goVy_Util ...).
//
// Names compare without case. A global holding an object keeps a guarded reference: once the
// object is destroyed the global reads as null.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace framework {

inline const QString kGoApp = QStringLiteral("goApp");
inline const QString kGoError = QStringLiteral("goError");
inline const QString kOAppType = QStringLiteral("oAppType");
inline const QString kGoVyUtil = QStringLiteral("goVy_Util");

// Declares or assigns global NAME. A QObject* inside VALUE is held by guarded reference.
void setGlobal(const QString& name, const QVariant& value);
void setGlobalObject(const QString& name, QObject* object);
// The value of NAME: an object as QVariant<QObject*> (null once destroyed), an invalid variant
// when NAME was never declared.
QVariant global(const QString& name);
QObject* globalObject(const QString& name);
bool globalExists(const QString& name);
void releaseGlobal(const QString& name);

}  // namespace framework
