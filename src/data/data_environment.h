// qelDataEnvironment: the framework's data environment. Its tables open only when OpenTables is
// called; the cursor and relation members register with it as they are created, and every
// registered cursor's OnOpen runs once all tables are open.
#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>

#include "data/base_kinds.h"

namespace data {

class qelDataEnvironment : public DataEnvironment {
    Q_OBJECT

public:
    explicit qelDataEnvironment(QObject* parent = nullptr);

    // The platform's opening of all members, then OnOpen of every registered cursor in
    // registration order.
    Q_INVOKABLE void OpenTables() override;
    // Registers TOOBJECT: a cursor is appended to aCursors, a relation to aRelations; the first
    // of each kind takes the array's single empty slot. Anything else is ignored.
    Q_INVOKABLE void AddToArray(const QVariant& toObject);
    // Destroys the object.
    Q_INVOKABLE void Release();

    // The registered members; each array holds one empty slot until the first registration.
    const QList<QPointer<QObject>>& aCursors() const { return m_aCursors; }
    const QList<QPointer<QObject>>& aRelations() const { return m_aRelations; }
    bool lAnyCursors() const { return m_lAnyCursors; }
    bool lAnyRelations() const { return m_lAnyRelations; }

private:
    QList<QPointer<QObject>> m_aCursors{QPointer<QObject>()};
    QList<QPointer<QObject>> m_aRelations{QPointer<QObject>()};
    bool m_lAnyCursors = false;
    bool m_lAnyRelations = false;
};

}  // namespace data
