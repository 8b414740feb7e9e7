// Read access to the system-wide configuration store ("registry").
//
// On Windows the values come from the Windows registry. Elsewhere, and on Windows too when the
// environment variable KESTRINE_REGISTRY is set, they come from a text file that mirrors the
// registry's key paths (format in docs/registry.md): the file KESTRINE_REGISTRY names, or
// /etc/kestrine/registry.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace platform {

// Root keys, with the values the Windows headers give them.
inline constexpr qint64 kHkeyClassesRoot = 0x80000000LL;
inline constexpr qint64 kHkeyCurrentUser = 0x80000001LL;
inline constexpr qint64 kHkeyLocalMachine = 0x80000002LL;

// Error codes of a read, as the Windows registry functions answer them.
inline constexpr int kErrorSuccess = 0;       // ERROR_SUCCESS
inline constexpr int kErrorFileNotFound = 2;  // ERROR_FILE_NOT_FOUND: key or value missing
inline constexpr int kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED: store not readable
inline constexpr int kErrorBadFormat = 11;    // ERROR_BAD_FORMAT: store file malformed

// The name of the file-backed store in use on this system.
QString registryFilePath();

// A registry accessor: a key path and reads of named values below it.
class Registry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString cAppPathKey READ cAppPathKey WRITE setCAppPathKey)

public:
    explicit Registry(QObject* parent = nullptr);

    QString cAppPathKey() const { return m_appPathKey; }
    void setCAppPathKey(const QString& key) { m_appPathKey = key; }

    // Reads value TCOPTNAME under TCKEYPATH (the accessor's cAppPathKey when empty) of root
    // NUSERKEY into TCOPTVAL. Answers kErrorSuccess when read; TCOPTVAL is untouched otherwise.
    int GetRegKey(const QString& tcOptName, QString& tcOptVal, const QString& tcKeyPath = {},
                  qint64 nUserKey = kHkeyLocalMachine) const;

    // By-name form for scripts: the value under cAppPathKey of HKEY_LOCAL_MACHINE, or a null
    // variant when it cannot be read.
    Q_INVOKABLE QVariant GetRegValue(const QString& tcOptName) const;

private:
    QString m_appPathKey;
};

}  // namespace platform
