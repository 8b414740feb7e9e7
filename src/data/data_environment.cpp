#include "data/data_environment.h"

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "statements/routine.h"

namespace data {

KES_REGISTER_CLASS(qelDataEnvironment, "baseclass");

qelDataEnvironment::qelDataEnvironment(QObject* parent) : DataEnvironment(parent) {
    setProperty("AutoOpenTables", false);
}

void qelDataEnvironment::OpenTables() {
    if (openedIn()) return;
    openAll();
    if (!m_lAnyCursors) return;
    errors::Routine r(*this, QStringLiteral("OpenTables"));
    for (const QPointer<QObject>& cursor : m_aCursors) {
        if (!cursor) continue;
        QObject* object = cursor.data();
        if (!KES_RUN(r, framework::callMethod(object, QStringLiteral("OnOpen")))) return;
    }
}

void qelDataEnvironment::AddToArray(const QVariant& toObject) {
    QObject* object = framework::toObject(toObject);
    if (!object) return;
    auto add = [object](QList<QPointer<QObject>>& array, bool& any) {
        if (any) {
            array << object;
        } else {
            array = {object};
            any = true;
        }
    };
    if (qobject_cast<Cursor*>(object)) {
        add(m_aCursors, m_lAnyCursors);
    } else if (qobject_cast<Relation*>(object)) {
        add(m_aRelations, m_lAnyRelations);
    }
}

void qelDataEnvironment::Release() { delete this; }

}  // namespace data
