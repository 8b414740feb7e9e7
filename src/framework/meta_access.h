// Properties, members and methods of framework objects reached by name through Qt's meta-object
// system, as scripts and expressions address them ("goApp.cCaption", "goVy_Util.Reindex()").
//
// Names compare without case. A name is looked up as a declared property, then a dynamic
// property, then a member object (a child whose objectName matches). Only what the program's own
// classes declare is reached: their Q_PROPERTYs and Q_INVOKABLE methods, never a slot, a signal or
// a member of the toolkit's classes (QObject::deleteLater, QWidget::hide, QWidget::visible ...);
// calling anything else is "Unknown member". Objects travel in QVariant as
// QObject*. Failures carry the platform's error numbers (engine/base/error.h).
#pragma once

#include <QObject>
#include <QVariant>

#include "engine/base/error.h"

namespace framework {

bool hasProperty(const QObject* object, const QString& name);
bool hasMethod(const QObject* object, const QString& name);

// The value of property or member NAME of OBJECT.
engine::Result<QVariant> getProperty(const QObject* object, const QString& name);
// Assigns property NAME (declared or dynamic; a dynamic one must exist already).
engine::Status setProperty(QObject* object, const QString& name, const QVariant& value);
// A member object (child by objectName, searched depth-first), or null.
QObject* member(const QObject* object, const QString& name);

// Calls the invokable method NAME with ARGS, converted to the parameter types. A method
// returning nothing answers true, as a procedure call does.
engine::Result<QVariant> callMethod(QObject* object, const QString& name,
                                    const QVariantList& args = {});

// Resolves a dotted path whose first part is a global ("goApp.oRegistry.cAppPathKey").
engine::Result<QVariant> resolvePath(const QString& path);
// Assigns the property at the end of a dotted path.
engine::Status assignPath(const QString& path, const QVariant& value);

// The object inside VALUE, or null.
QObject* toObject(const QVariant& value);

}  // namespace framework
