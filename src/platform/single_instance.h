// A per-user named lock that lets one copy of a program run at a time, and the request by which a
// second copy asks the running one to bring its main window forward.
//
// Windows: a named mutex (CreateMutex with initial ownership), window lookup by title.
// Elsewhere: an exclusive flock on <dir>/<name>.lock and a local socket <dir>/<name>.sock served by
// the holder; <dir> is $KESTRINE_LOCK_DIR when set, else the user's runtime directory. Either way a
// lock that is already held answers kErrorAlreadyExists, and the lock goes with the process.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace platform {

inline constexpr int kErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

// The directory holding the lock files and sockets.
QString lockDirectory();

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // NAME is used as is (callers remove spaces from a caption first); case matters.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Creates the lock. Answers the handle (non-zero when the lock object exists, even when
    // another process holds it) and stores the last-error code: 0 when this process holds the lock,
    // kErrorAlreadyExists when another does, another code when the lock could not be made.
    qint64 create();
    qint64 handle() const { return m_handle; }
    int lastError() const { return m_lastError; }
    bool owned() const { return m_owned; }

    // In the holder: RAISE is called with the title a second copy looks for and answers whether a
    // window of that title was brought forward.
    void setRaiseHandler(std::function<bool(const QString& title)> raise) {
        m_raise = std::move(raise);
    }

    // In a second copy: asks the holder of lock NAME to bring its window titled TITLE forward.
    // Answers true when the holder reports that it did, false when nothing answered in time or no
    // such window exists.
    static bool requestRaise(const QString& name, const QString& title, int timeoutMs = 2000);

    // Gives the lock up (also done by the destructor).
    void release();

private:
    void serve();

    QString m_name;
    qint64 m_handle = 0;
    int m_lastError = 0;
    bool m_owned = false;
    int m_fd = -1;
    QLocalServer* m_server = nullptr;
    std::function<bool(const QString&)> m_raise;
};

}  // namespace platform
