// NewObj: creating an object of a class, optionally from a named class library that is opened
// for the occasion; and the list of open class libraries it consults.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace utility::objects {

// The open class libraries, in the order they were opened (names in capitals).
QStringList openClassLibraries();
// The list as the platform shows it: the names joined by commas.
QString classLibraryList();
// Opens LIBRARY in addition to those open (nothing when it is open already). False when no
// such library exists.
bool openClassLibrary(const QString& library);
void closeClassLibrary(const QString& library);

// TCCLASS is "class" or "library,class" (any case, blanks around the parts ignored). A library
// whose name occurs in the open list is used as it is; otherwise it is opened for this call and
// closed again afterwards. ARGS (at most four are passed) go to the object's Init. Answers the
// object (owned by the caller), or null when the class is unknown or its Init refused.
QObject* NewObj(const QString& tcClass, const QVariantList& args = {});

}  // namespace utility::objects
