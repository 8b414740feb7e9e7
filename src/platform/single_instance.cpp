/*
 * Takes a named lock from the operating system and, while holding it, answers one-line raise
 * requests on a local socket. create() starts the listener only once the lock is held, and
 * release() stops it before the lock goes. requestRaise() is the other end and needs no object of
 * its own: it sends a title and waits for a one-line reply. The handler is looked up when a
 * request arrives, so it may be set after create(), but the holder must be running its event loop
 * to reply.
 */
#include "platform/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace platform {

namespace {

constexpr qint64 kMaxRequestBytes = 4096;  // a raise request is one title line

// Holder and requester each work this path out for themselves, so both must see the same
// environment and use the same name.
QString socketPath(const QString& name) {
#ifdef Q_OS_WIN
    return QStringLiteral("Kestrine-") + name;
#else
    return lockDirectory() + u'/' + name + QStringLiteral(".sock");
#endif
}

}  // namespace

QString lockDirectory() {
    const QByteArray env = qgetenv("KESTRINE_LOCK_DIR");
    // An empty variable counts as unset here, and so does an empty XDG_RUNTIME_DIR below.
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return QString::fromLocal8Bit(runtime);
    // A directory of this user's own, so that other users can neither take nor fake the lock.
    const QString dir =
        QDir::tempPath() + QStringLiteral("/kestrine-") + QString::number(::getuid());
    QDir().mkpath(dir);
    // One that someone else made under that name is not used.
    const QFileInfo info(dir);
    // mkpath() also succeeds on a directory that was already there, so the owner is checked
    // afterwards. isDir() and ownerId() look through a link at its target, which is why a link is
    // ruled out separately.
    if (info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid()) {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return dir;
    }
    const QString home = QDir::homePath() + QStringLiteral("/.kestrine");
    QDir().mkpath(home);
    return home;
#endif
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name) {}

SingleInstance::~SingleInstance() { release(); }

qint64 SingleInstance::create() {
#ifdef Q_OS_WIN
    HANDLE mutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(m_name.utf16()));
    // Read at once, before another system call can replace it. A mutex that already existed still
    // yields a handle, so ownership also needs the code to be 0.
    m_lastError = static_cast<int>(GetLastError());
    m_handle = reinterpret_cast<qint64>(mutex);
    m_owned = mutex != nullptr && m_lastError == 0;
#else
    QDir().mkpath(lockDirectory());
    const QByteArray path =
        QFile::encodeName(lockDirectory() + u'/' + m_name + QStringLiteral(".lock"));
    // O_CLOEXEC keeps a program started from this one from inheriting the descriptor and holding
    // the lock after this process has ended.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // Neither code equals kErrorAlreadyExists, so a caller can tell an unusable directory from
        // a running copy.
        m_lastError = errno == EACCES ? 5 : 2;
        m_handle = 0;
        return m_handle;
    }
    m_handle = m_fd + 1;  // never 0 for a lock that exists
    // The lock belongs to this open() of the file, so a second object in the same process is
    // refused as well. A refused object keeps its descriptor, and a non-zero handle, until
    // release().
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_owned = true;
        m_lastError = 0;
    } else {
        m_lastError = errno == EWOULDBLOCK ? kErrorAlreadyExists : 5;
    }
#endif
    if (m_owned) serve();
    return m_handle;
}

void SingleInstance::serve() {
    const QString path = socketPath(m_name);
    // Holding the lock proves that a socket left under this name belongs to a dead copy.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // When listening fails the lock is still held; only raise requests go unanswered.
    if (!m_server->listen(path)) return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->bytesAvailable() > kMaxRequestBytes) {
                    socket->abort();
                    return;
                }
                // A line may arrive in pieces; the next readyRead looks again, with the earlier
                // bytes still buffered.
                if (!socket->canReadLine()) return;
                const QString title = QString::fromUtf8(socket->readLine()).trimmed();
                const bool raised = m_raise && m_raise(title);
                socket->write(raised ? "1\n" : "0\n");
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::requestRaise(const QString& name, const QString& title, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(name));
    // The timeout applies to each wait separately, so the whole call can take longer than
    // timeoutMs.
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(title.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        // A reply is two bytes, "1" or "0" and a line end, so more than 16 waiting bytes cannot be
        // one.
        if (socket.bytesAvailable() > 16) return false;
    }
    return socket.readLine().trimmed() == "1";
}

void SingleInstance::release() {
    // The server goes first: with the lock already free, a new holder could be listening on the
    // same path when this one closes.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
#ifdef Q_OS_WIN
    if (m_handle != 0) {
        HANDLE mutex = reinterpret_cast<HANDLE>(m_handle);
        if (WaitForSingleObject(mutex, 50) == WAIT_TIMEOUT) {
            if (ReleaseMutex(mutex)) CloseHandle(mutex);
        }
        m_handle = 0;
    }
#else
    // The .lock file itself stays on disk; only the lock on it counts, so a leftover file blocks
    // nobody.
    if (m_fd >= 0) {
        if (m_owned) ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
    m_handle = 0;
#endif
    m_owned = false;
}

}  // namespace platform
