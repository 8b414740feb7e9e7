#include "framework/mutex.h"

#include <QApplication>
#include <QWidget>

#include "framework/factory.h"
#include "framework/main_window.h"
#include "platform/message_service.h"
#include "platform/single_instance.h"

namespace framework {

KES_REGISTER_CLASS(mutex, "baseclass");

namespace {

constexpr int kRaiseTimeoutMs = 1000;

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
    if (platform::SingleInstance::requestRaise(lockName(m_formCaption), m_formCaption,
                                               kRaiseTimeoutMs)) {
        return;
    }
    platform::MessageBoxRequest request;
    request.text = QStringLiteral(
        "There is already a copy of this application running. Please check your task bar.");
    request.title = mainWindowCaption();
    request.icon = platform::Icon::Exclamation;
    platform::messageService().messageBox(request);
}

}  // namespace framework
