// qelCursor and qelDatabaseCursor: the framework's cursors. A qelCursor names its table by
// directory and file, a qelDatabaseCursor by database container and the table's name in it.
// Both register with their container on creation and offer OnOpen, run once the container's
// tables are all open.
#pragma once

#include "data/base_kinds.h"

namespace data {

class qelCursor : public Cursor {
    Q_OBJECT
    Q_PROPERTY(QString cPath MEMBER m_cPath)
    Q_PROPERTY(QString cFile MEMBER m_cFile)

public:
    explicit qelCursor(QObject* parent = nullptr);

    // Empty; subclasses override it for work that needs the open table.
    Q_INVOKABLE virtual void OnOpen() {}
    Q_INVOKABLE void Release();

protected:
    // The table path is the trimmed cPath, a backslash and cFile; then the cursor registers.
    void created() override;

    QString m_cPath;
    QString m_cFile;
};

class qelDatabaseCursor : public Cursor {
    Q_OBJECT
    Q_PROPERTY(QString cDatabase MEMBER m_cDatabase)
    Q_PROPERTY(QString cFile MEMBER m_cFile)

public:
    explicit qelDatabaseCursor(QObject* parent = nullptr);

    Q_INVOKABLE virtual void OnOpen() {}
    Q_INVOKABLE void Release();

protected:
    // cDatabase becomes the container and cFile the table's name in it; then it registers.
    void created() override;
    // The file the container lists for the table.
    bool tablePath(QString& path, errors::Routine& routine) override;

    QString m_cDatabase;
    QString m_cFile;
};

// Registers MEMBER with its container through the container's AddToArray, when it has one.
void registerWithContainer(QObject* member);

}  // namespace data
