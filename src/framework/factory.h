// Creating objects by class name.
//
// Classes register under a class library name ("baseclass", "utility", "KestrineUtilities" ...).
// A class is asked for by its name alone or as "library,class"; names compare without case.
// Registration happens in the class's own source file with KES_REGISTER_CLASS; a program that
// creates classes it never names in code links their libraries whole (see src/utility/entry).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace framework {

using ClassCreator = QObject* (*)();

// Registers class NAME of LIBRARY. Asked for as "library,class", the class of that library is
// created (none when the library lacks it); asked for by name alone, the latest registration of
// the name.
void registerClass(const QString& library, const QString& name, ClassCreator create);

// Creates an object of CLASSSPEC ("class" or "library,class") and runs its Init with ARGS. Answers
// null when the class (or the named library) is unknown or Init refused creation. The caller owns
// the object.
QObject* createObject(const QString& classSpec, const QVariantList& args = {});

bool classExists(const QString& classSpec);
bool libraryExists(const QString& library);
// The registered name of the class of OBJECT, as written when registered ("" when unknown).
QString className(const QObject* object);

template <class T>
struct ClassRegistrar {
    ClassRegistrar(const char* library, const char* name) {
        registerClass(QString::fromLatin1(library), QString::fromLatin1(name),
                      []() -> QObject* { return new T; });
    }
};

}  // namespace framework

// Registers class TYPE (a default-constructible QObject) of LIBRARY under the C++ name of TYPE.
#define KES_REGISTER_CLASS(Type, library) \
    static const ::framework::ClassRegistrar<Type> kesClassRegistrar_##Type(library, #Type)
