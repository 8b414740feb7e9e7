#include "framework/procedures.h"

#include <QHash>

namespace framework {

namespace {
QHash<QString, Procedure>& table() {
    static QHash<QString, Procedure> procedures;
    return procedures;
}
QString& hook() {
    static QString name;
    return name;
}
QVariantList& hookArguments() {
    static QVariantList args;
    return args;
}
QString fold(const QString& name) { return name.trimmed().toCaseFolded(); }
}  // namespace

void registerProcedure(const QString& name, Procedure procedure) {
    table().insert(fold(name), std::move(procedure));
}

void unregisterProcedure(const QString& name) { table().remove(fold(name)); }

bool procedureExists(const QString& name) { return table().contains(fold(name)); }

engine::Result<QVariant> callProcedure(const QString& name, const QVariantList& args) {
    const auto it = table().constFind(fold(name));
    if (it == table().constEnd() || !*it) {
        return engine::makeError(engine::err::kNotAFunction, name.toUpper().toStdString());
    }
    const Procedure procedure = *it;  // a copy: the procedure may unregister itself
    return procedure(args);
}

void setShutdownHook(const QString& procedureName) { setShutdownHook(procedureName, {}); }
void setShutdownHook(const QString& procedureName, const QVariantList& args) {
    hook() = procedureName;
    hookArguments() = args;
}
void clearShutdownHook() {
    hook().clear();
    hookArguments().clear();
}
QString shutdownHook() { return hook(); }
QVariantList shutdownHookArguments() { return hookArguments(); }

bool runShutdownHook() {
    if (hook().isEmpty()) return false;
    (void)callProcedure(hook(), hookArguments());
    return true;
}

}  // namespace framework
