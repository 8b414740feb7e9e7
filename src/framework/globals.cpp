#include "framework/globals.h"

#include <QHash>
#include <QPointer>

namespace framework {

namespace {

struct Entry {
    QVariant value;
    QPointer<QObject> object;
    bool isObject = false;
};

QHash<QString, Entry>& table() {
    static QHash<QString, Entry> globals;
    return globals;
}

QString fold(const QString& name) { return name.trimmed().toCaseFolded(); }

}  // namespace

void setGlobal(const QString& name, const QVariant& value) {
    Entry entry;
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        entry.isObject = true;
        entry.object = value.value<QObject*>();
    } else {
        entry.value = value;
    }
    table().insert(fold(name), entry);
}

void setGlobalObject(const QString& name, QObject* object) {
    Entry entry;
    entry.isObject = true;
    entry.object = object;
    table().insert(fold(name), entry);
}

QVariant global(const QString& name) {
    const auto it = table().constFind(fold(name));
    if (it == table().constEnd()) return {};
    if (it->isObject) return QVariant::fromValue<QObject*>(it->object.data());
    return it->value;
}

QObject* globalObject(const QString& name) {
    const auto it = table().constFind(fold(name));
    return it != table().constEnd() && it->isObject ? it->object.data() : nullptr;
}

bool globalExists(const QString& name) { return table().contains(fold(name)); }

void releaseGlobal(const QString& name) { table().remove(fold(name)); }

}  // namespace framework
