/*
 * Creates objects by class name and keeps one process-wide list of open class libraries. NewObj
 * splits off an optional library name, opens that library when the list lacks it, creates the
 * object and then undoes its own opening.
 */
#include "utility/objects/new_obj.h"

#include "framework/factory.h"

namespace utility::objects {
namespace {

QStringList& libraries() {
    static QStringList open;
    return open;
}

}  // namespace

QStringList openClassLibraries() { return libraries(); }

QString classLibraryList() { return libraries().join(QLatin1Char(',')); }

bool openClassLibrary(const QString& library) {
    // Trimming and capitals make " utility" and "UTILITY" the same entry, which the duplicate test
    // below relies on.
    const QString name = library.trimmed().toUpper();
    if (name.isEmpty() || !framework::libraryExists(name)) return false;
    if (!libraries().contains(name)) libraries().append(name);
    return true;
}

void closeClassLibrary(const QString& library) {
    libraries().removeAll(library.trimmed().toUpper());
}

QObject* NewObj(const QString& tcClass, const QVariantList& args) {
    const QString text = tcClass.toUpper();
    QString library;
    QString cls = text.trimmed();
    const qsizetype comma = text.indexOf(u',');
    if (comma > 0) {
        library = text.left(comma).trimmed();
        cls = text.mid(comma + 1).trimmed();
    }
    bool openedHere = false;
    if (!library.isEmpty()) {
        if (!classLibraryList().contains(library)) {
            openedHere = openClassLibrary(library);
            if (!openedHere) return nullptr;
        }
    }
    // "utility, getname" has become library UTILITY and class GETNAME, and is passed on as
    // "UTILITY,GETNAME".
    const QString create = library.isEmpty() ? cls : library + QLatin1Char(',') + cls;
    QObject* object = framework::createObject(create, args.mid(0, 4));
    // Only a library opened by this call is closed, also when creation gave null; one opened
    // earlier stays open.
    if (openedHere && libraries().contains(library)) closeClassLibrary(library);
    return object;
}

}  // namespace utility::objects
