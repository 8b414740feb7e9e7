#include "framework/meta_access.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <array>
#include <cstring>
#include <vector>

#include "framework/globals.h"

namespace framework {

namespace {

using engine::makeError;
namespace err = engine::err;

std::string upper(const QString& name) { return name.toUpper().toStdString(); }

// Qt's own classes (QObject, QWidget, QMainWindow ...) are named "Q" and a capital, outside any
// namespace; the program's classes never are. A Qt class never derives from a program class, so
// the program's members are those from the first class below Qt's own on.
bool isToolkitClass(const QMetaObject* meta) {
    const char* name = meta->className();
    return name[0] == 'Q' && name[1] >= 'A' && name[1] <= 'Z' && std::strstr(name, "::") == nullptr;
}

const QMetaObject* firstProgramClass(const QMetaObject* meta) {
    const QMetaObject* program = nullptr;
    for (const QMetaObject* up = meta; up && !isToolkitClass(up); up = up->superClass()) {
        program = up;
    }
    return program;
}

// The first property and method index of the program's own classes (past the end when the
// object is of a toolkit class alone).
int firstProgramProperty(const QMetaObject* meta) {
    const QMetaObject* program = firstProgramClass(meta);
    return program ? program->propertyOffset() : meta->propertyCount();
}
int firstProgramMethod(const QMetaObject* meta) {
    const QMetaObject* program = firstProgramClass(meta);
    return program ? program->methodOffset() : meta->methodCount();
}

int findProperty(const QMetaObject* meta, const QString& name) {
    for (int i = firstProgramProperty(meta); i < meta->propertyCount(); ++i) {
        if (name.compare(QLatin1String(meta->property(i).name()), Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QByteArray findDynamic(const QObject* object, const QString& name) {
    for (const QByteArray& dynamic : object->dynamicPropertyNames()) {
        if (name.compare(QLatin1String(dynamic), Qt::CaseInsensitive) == 0) return dynamic;
    }
    return {};
}

// Only the program's declared Q_INVOKABLE methods are called by name: never a slot or signal,
// nor anything of the toolkit's own classes (deleteLater, close, hide, setParent ...).
bool nameMatches(const QMetaMethod& method, const QString& name) {
    if (method.access() != QMetaMethod::Public) return false;
    if (method.methodType() != QMetaMethod::Method) return false;
    return name.compare(QLatin1String(method.name()), Qt::CaseInsensitive) == 0;
}

QVariant wrapObject(QVariant value) {
    // Pointers to QObject subclasses read back uniformly as QObject*.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        return QVariant::fromValue<QObject*>(value.value<QObject*>());
    }
    return value;
}

}  // namespace

QObject* toObject(const QVariant& value) {
    if (!value.metaType().flags().testFlag(QMetaType::PointerToQObject)) return nullptr;
    return value.value<QObject*>();
}

bool hasProperty(const QObject* object, const QString& name) {
    return object &&
           (findProperty(object->metaObject(), name) >= 0 || !findDynamic(object, name).isEmpty());
}

bool hasMethod(const QObject* object, const QString& name) {
    if (!object) return false;
    const QMetaObject* meta = object->metaObject();
    for (int i = firstProgramMethod(meta); i < meta->methodCount(); ++i) {
        if (nameMatches(meta->method(i), name)) return true;
    }
    return false;
}

QObject* member(const QObject* object, const QString& name) {
    if (!object || name.isEmpty()) return nullptr;
    for (QObject* child : object->children()) {
        if (name.compare(child->objectName(), Qt::CaseInsensitive) == 0) return child;
    }
    for (QObject* child : object->children()) {
        if (QObject* found = member(child, name)) return found;
    }
    return nullptr;
}

engine::Result<QVariant> getProperty(const QObject* object, const QString& name) {
    if (!object) return makeError(err::kNotAnObject, upper(name));
    const int index = findProperty(object->metaObject(), name);
    if (index >= 0) return wrapObject(object->metaObject()->property(index).read(object));
    const QByteArray dynamic = findDynamic(object, name);
    if (!dynamic.isEmpty()) return wrapObject(object->property(dynamic.constData()));
    if (QObject* child = member(object, name)) return QVariant::fromValue<QObject*>(child);
    if (hasMethod(object, name)) return makeError(err::kIsMethodOrObject, upper(name));
    return makeError(err::kPropertyNotFound, upper(name));
}

engine::Status setProperty(QObject* object, const QString& name, const QVariant& value) {
    if (!object) return makeError(err::kNotAnObject, upper(name));
    const int index = findProperty(object->metaObject(), name);
    if (index >= 0) {
        QMetaProperty property = object->metaObject()->property(index);
        if (!property.isWritable()) return makeError(err::kReadOnlyProperty, upper(name));
        if (!property.write(object, value)) return makeError(err::kDataTypeMismatch, upper(name));
        return {};
    }
    const QByteArray dynamic = findDynamic(object, name);
    if (!dynamic.isEmpty()) {
        object->setProperty(dynamic.constData(), value);
        return {};
    }
    if (member(object, name)) return makeError(err::kIsMethodOrObject, upper(name));
    return makeError(err::kPropertyNotFound, upper(name));
}

engine::Result<QVariant> callMethod(QObject* object, const QString& name,
                                    const QVariantList& args) {
    if (!object) return makeError(err::kNotAnObject, upper(name));
    constexpr int kMaxArgs = 10;  // what QMetaMethod::invoke takes
    if (args.size() > kMaxArgs) return makeError(err::kTooManyArguments);

    const QMetaObject* meta = object->metaObject();
    int best = -1;
    bool anyByName = false;
    const int first = firstProgramMethod(meta);
    for (int i = meta->methodCount() - 1; i >= first; --i) {  // derived classes first
        const QMetaMethod method = meta->method(i);
        if (!nameMatches(method, name)) continue;
        anyByName = true;
        if (method.parameterCount() == args.size()) {
            best = i;
            break;
        }
    }
    if (best < 0) {
        if (!anyByName) {
            return hasProperty(object, name)
                       ? engine::Result<QVariant>(makeError(err::kNotAMethod, upper(name)))
                       : engine::Result<QVariant>(makeError(err::kUnknownMember, upper(name)));
        }
        return makeError(err::kInvalidArgument);
    }

    const QMetaMethod method = meta->method(best);
    std::vector<QVariant> converted(args.begin(), args.end());
    std::array<QGenericArgument, kMaxArgs> generic{};
    for (int i = 0; i < method.parameterCount(); ++i) {
        const QMetaType type = method.parameterMetaType(i);
        QVariant& arg = converted[static_cast<size_t>(i)];
        if (type.id() == QMetaType::QVariant) {
            generic[static_cast<size_t>(i)] = QGenericArgument("QVariant", &arg);
            continue;
        }
        if (arg.metaType() != type) {
            if (!arg.isValid() || arg.isNull()) {
                arg = QVariant(type);  // null argument: the type's empty value
            } else if (!arg.convert(type)) {
                return makeError(err::kDataTypeMismatch);
            }
        }
        generic[static_cast<size_t>(i)] = QGenericArgument(type.name(), arg.constData());
    }

    const QMetaType returnType = method.returnMetaType();
    QVariant result;
    bool invoked = false;
    if (returnType.id() == QMetaType::Void) {
        invoked = method.invoke(object, Qt::DirectConnection, generic[0], generic[1], generic[2],
                                generic[3], generic[4], generic[5], generic[6], generic[7],
                                generic[8], generic[9]);
        result = true;
    } else if (returnType.id() == QMetaType::QVariant) {
        invoked =
            method.invoke(object, Qt::DirectConnection, QGenericReturnArgument("QVariant", &result),
                          generic[0], generic[1], generic[2], generic[3], generic[4], generic[5],
                          generic[6], generic[7], generic[8], generic[9]);
    } else {
        result = QVariant(returnType);
        invoked = method.invoke(object, Qt::DirectConnection,
                                QGenericReturnArgument(returnType.name(), result.data()),
                                generic[0], generic[1], generic[2], generic[3], generic[4],
                                generic[5], generic[6], generic[7], generic[8], generic[9]);
    }
    if (!invoked) return makeError(err::kInvalidArgument);
    return wrapObject(result);
}

engine::Result<QVariant> resolvePath(const QString& path) {
    const QStringList parts = path.split(u'.');
    const QString head = parts.front().trimmed();
    if (!globalExists(head)) return makeError(err::kVariableNotFound, upper(head));
    QVariant value = global(head);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QObject* object = toObject(value);
        if (!object) return makeError(err::kNotAnObject, upper(parts[i - 1].trimmed()));
        engine::Result<QVariant> next = getProperty(object, parts[i].trimmed());
        if (!next) return next;
        value = std::move(next).value();
    }
    return value;
}

engine::Status assignPath(const QString& path, const QVariant& value) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) {
        setGlobal(path.trimmed(), value);
        return {};
    }
    engine::Result<QVariant> owner = resolvePath(path.left(dot));
    if (!owner) return owner.status();
    QObject* object = toObject(owner.value());
    if (!object) return makeError(err::kNotAnObject, upper(path.left(dot)));
    return setProperty(object, path.mid(dot + 1).trimmed(), value);
}

}  // namespace framework
