#include "framework/factory.h"

#include <QHash>

#include "framework/framework_object.h"

namespace framework {

namespace {

struct ClassEntry {
    QString library;
    QString name;
    ClassCreator create = nullptr;
};

struct Registry {
    QHash<QString, ClassEntry> classes;    // by folded class name: the latest registration
    QHash<QString, ClassEntry> qualified;  // by folded library, comma, folded class name
    QHash<QString, QString> libraries;     // folded name -> name as registered
    QHash<QString, QString> cppNames;      // metaobject class name -> registered name
};

Registry& registry() {
    static Registry instance;
    return instance;
}

QString fold(const QString& name) { return name.trimmed().toCaseFolded(); }

const ClassEntry* find(const QString& classSpec) {
    QString library;
    QString name = classSpec;
    const qsizetype comma = classSpec.indexOf(u',');
    if (comma > 0) {
        library = classSpec.left(comma).trimmed();
        name = classSpec.mid(comma + 1);
    }
    if (!library.isEmpty()) {
        // Libraries may hold classes of the same name: only the named library's own counts.
        const auto own = registry().qualified.constFind(fold(library) + u',' + fold(name));
        return own == registry().qualified.constEnd() ? nullptr : &own.value();
    }
    const auto it = registry().classes.constFind(fold(name));
    return it == registry().classes.constEnd() ? nullptr : &it.value();
}

}  // namespace

void registerClass(const QString& library, const QString& name, ClassCreator create) {
    registry().classes.insert(fold(name), ClassEntry{library, name, create});
    registry().qualified.insert(fold(library) + u',' + fold(name),
                                ClassEntry{library, name, create});
    registry().libraries.insert(fold(library), library);
}

QObject* createObject(const QString& classSpec, const QVariantList& args) {
    const ClassEntry* entry = find(classSpec);
    if (!entry || !entry->create) return nullptr;
    QObject* object = entry->create();
    if (!object) return nullptr;
    registry().cppNames.insert(QString::fromLatin1(object->metaObject()->className()), entry->name);
    if (auto* frameworkObject = dynamic_cast<FrameworkObject*>(object)) {
        if (!frameworkObject->Init(args)) {
            delete object;
            return nullptr;
        }
        object->setProperty(kInitialisedMark, true);
    }
    return object;
}

bool classExists(const QString& classSpec) { return find(classSpec) != nullptr; }

bool libraryExists(const QString& library) { return registry().libraries.contains(fold(library)); }

QString className(const QObject* object) {
    if (!object) return {};
    const QString cppName = QString::fromLatin1(object->metaObject()->className());
    const QString known = registry().cppNames.value(cppName);
    if (!known.isEmpty()) return known;
    const qsizetype colons = cppName.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? cppName.mid(colons + 2) : cppName;
}

}  // namespace framework
