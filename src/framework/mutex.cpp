#include "framework/mutex.h"

#include <QApplication>
#include <QWidget>

#include "framework/factory.h"
#include "framework/main_window.h"
#include "platform/message_service.h"
#include "platform/single_instance.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace framework {

KES_REGISTER_CLASS(mutex, "baseclass");

namespace {

[[maybe_unused]] constexpr int kRaiseTimeoutMs = 1000;

// The top-level window titled TITLE, the main window first.
QWidget* windowTitled(const QString& title) {
    if (QWidget* main = mainWindow(); main && main->windowTitle() == title) return main;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->windowTitle() == title) return widget;
    }
    return nullptr;
}

}  // namespace

mutex::mutex(QObject* parent) : qelcustom(parent) {}

mutex::~mutex() {
    delete m_lock;  // waits nothing on this platform: the lock goes at once
}

QString mutex::lockName(const QString& caption) {
    QString name = caption;
    name.remove(u' ');
    return name;
}

bool mutex::Init(const QVariantList& args) {
    m_formCaption = args.value(0).toString();
    m_lock = new platform::SingleInstance(lockName(m_formCaption));
    m_handle = m_lock->create();
    m_error = m_lock->lastError();
    m_lock->setRaiseHandler([](const QString& title) { return bringForward(windowTitled(title)); });
    return true;
}

void mutex::DisplayInstance() {
#ifdef Q_OS_WIN
    // The running copy's main window, found by its exact title, whatever its class.
    if (HWND window = FindWindowW(nullptr, reinterpret_cast<LPCWSTR>(m_formCaption.utf16()))) {
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        BringWindowToTop(window);
        return;
    }
#else
    if (platform::SingleInstance::requestRaise(lockName(m_formCaption), m_formCaption,
                                               kRaiseTimeoutMs)) {
        return;
    }
#endif
    platform::MessageBoxRequest request;
    request.text = QStringLiteral(
        "There is already a copy of this application running. Please check your task bar.");
    request.title = mainWindowCaption();
    request.icon = platform::Icon::Exclamation;
    platform::messageService().messageBox(request);
}

}  // namespace framework
