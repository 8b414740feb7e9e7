#include "data/cursors.h"

#include "data/database_container.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "statements/routine.h"

namespace data {

KES_REGISTER_CLASS(qelCursor, "baseclass");
KES_REGISTER_CLASS(qelDatabaseCursor, "baseclass");

void registerWithContainer(QObject* member) {
    QObject* container = member->parent();
    if (!container || !framework::hasMethod(container, QStringLiteral("AddToArray"))) return;
    (void)framework::callMethod(container, QStringLiteral("AddToArray"),
                                {QVariant::fromValue<QObject*>(member)});
}

qelCursor::qelCursor(QObject* parent) : Cursor(parent) {}

void qelCursor::created() {
    m_cursorSource = m_cPath.trimmed() + QLatin1Char('\\') + m_cFile;
    registerWithContainer(this);
}

void qelCursor::Release() { delete this; }

qelDatabaseCursor::qelDatabaseCursor(QObject* parent) : Cursor(parent) {}

void qelDatabaseCursor::created() {
    m_database = m_cDatabase;
    m_cursorSource = m_cFile;
    registerWithContainer(this);
}

bool qelDatabaseCursor::tablePath(QString& path, errors::Routine& routine) {
    const QString statement =
        QStringLiteral("USE %1!%2").arg(m_database.trimmed(), m_cursorSource.trimmed());
    engine::Result<std::string> file = containerTablePath(m_database.trimmed().toStdString(),
                                                          m_cursorSource.trimmed().toStdString());
    if (!file) {
        routine.raise(__LINE__, statement, file.error());
        return false;
    }
    path = QString::fromStdString(*file);
    return true;
}

void qelDatabaseCursor::Release() { delete this; }

}  // namespace data
