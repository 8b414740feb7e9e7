// mutex: the single-instance guard. Its lock is named by the caption without spaces; a second
// copy finds the lock held (nMutexError 183) and can ask the running copy to come forward.
#pragma once

#include "framework/qelcustom.h"

namespace platform {
class SingleInstance;
}

namespace framework {

inline constexpr int kMutexAlreadyExists = 183;

class mutex : public qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cFormCaption READ cFormCaption)
    Q_PROPERTY(qint64 hMutex READ hMutex)
    Q_PROPERTY(int nMutexError READ nMutexError)

public:
    explicit mutex(QObject* parent = nullptr);
    ~mutex() override;  // Destroy: gives the lock up

    // ARGS: the caption (spaces included). Always succeeds.
    bool Init(const QVariantList& args) override;

    QString cFormCaption() const { return m_formCaption; }
    qint64 hMutex() const { return m_handle; }
    int nMutexError() const { return m_error; }

    Q_INVOKABLE bool MutexAlreadyExists() const { return m_error == kMutexAlreadyExists; }
    // Asks the running copy to restore and raise its window titled cFormCaption; when nothing
    // answers, tells the user to look at the task bar.
    Q_INVOKABLE void DisplayInstance();

    // The name of the lock for CAPTION: every space removed, nothing else changed.
    static QString lockName(const QString& caption);

private:
    QString m_formCaption;
    qint64 m_handle = 0;
    int m_error = 0;
    platform::SingleInstance* m_lock = nullptr;
};

}  // namespace framework
