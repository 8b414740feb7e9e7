#include "platform/registry.h"

#include <QFile>
#include <QVariant>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

namespace {

constexpr qint64 kMaxStoreBytes = 1 << 20;  // a store larger than this is refused

QString rootName(qint64 root) {
    switch (root) {
        case kHkeyClassesRoot:
            return QStringLiteral("HKEY_CLASSES_ROOT");
        case kHkeyCurrentUser:
            return QStringLiteral("HKEY_CURRENT_USER");
        case kHkeyLocalMachine:
            return QStringLiteral("HKEY_LOCAL_MACHINE");
        default:
            return {};
    }
}

// Key paths compare without case and without leading or trailing backslashes, as the registry does.
QString normalKey(QString key) {
    key = key.trimmed();
    while (key.startsWith(u'\\')) key.remove(0, 1);
    while (key.endsWith(u'\\')) key.chop(1);
    return key.toCaseFolded();
}

QString unquote(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.mid(1, text.size() - 2);
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return text;
}

}  // namespace

QString registryFilePath() {
    const QByteArray env = qgetenv("KESTRINE_REGISTRY");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStringLiteral("/etc/kestrine/registry");
}

Registry::Registry(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("oRegistry"));
}

int Registry::GetRegKey(const QString& tcOptName, QString& tcOptVal, const QString& tcKeyPath,
                        qint64 nUserKey) const {
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("KESTRINE_REGISTRY")) {
        if (rootName(nUserKey).isEmpty()) return kErrorFileNotFound;
        const QString key = tcKeyPath.isEmpty() ? m_appPathKey : tcKeyPath;
        HKEY root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(nUserKey));
        wchar_t buffer[1024];
        DWORD size = sizeof(buffer);
        const LSTATUS status = RegGetValueW(root, reinterpret_cast<LPCWSTR>(key.utf16()),
                                            reinterpret_cast<LPCWSTR>(tcOptName.utf16()),
                                            RRF_RT_REG_SZ, nullptr, buffer, &size);
        if (status != ERROR_SUCCESS) return static_cast<int>(status);
        tcOptVal = QString::fromWCharArray(buffer);
        return kErrorSuccess;
    }
#endif
    const QString root = rootName(nUserKey);
    if (root.isEmpty()) return kErrorFileNotFound;
    const QString wantedKey =
        normalKey(root + u'\\' + (tcKeyPath.isEmpty() ? m_appPathKey : tcKeyPath));
    const QString wantedName = tcOptName.trimmed().toCaseFolded();

    QFile file(registryFilePath());
    if (!file.exists()) return kErrorFileNotFound;
    if (!file.open(QIODevice::ReadOnly)) return kErrorAccessDenied;
    if (file.size() > kMaxStoreBytes) return kErrorBadFormat;
    const QString text = QString::fromUtf8(file.read(kMaxStoreBytes));

    bool inKey = false;
    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        const QString line = rawLine.toString().trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return kErrorBadFormat;
            inKey = normalKey(line.mid(1, line.size() - 2)) == wantedKey;
            continue;
        }
        if (!inKey) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) return kErrorBadFormat;
        if (unquote(line.left(eq)).toCaseFolded() == wantedName) {
            tcOptVal = unquote(line.mid(eq + 1));
            return kErrorSuccess;
        }
    }
    return kErrorFileNotFound;
}

QVariant Registry::GetRegValue(const QString& tcOptName) const {
    QString value;
    if (GetRegKey(tcOptName, value) != kErrorSuccess) return {};
    return value;
}

}  // namespace platform
