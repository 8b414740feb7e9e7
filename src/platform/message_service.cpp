#include "platform/message_service.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include "platform/console_message_service.h"

namespace platform {

MessageBoxRequest MessageBoxRequest::fromType(const QString& text, int type, const QString& title) {
    MessageBoxRequest request;
    request.text = text;
    request.title = title;
    const int buttons = type & 0x0F;
    request.buttons = buttons <= 5 ? static_cast<Buttons>(buttons) : Buttons::Ok;
    const int icon = type & 0x70;
    request.icon = (icon == 16 || icon == 32 || icon == 48 || icon == 64) ? static_cast<Icon>(icon)
                                                                          : Icon::None;
    const int def = type & 0x300;
    request.defaultButton = def == 256   ? DefaultButton::Second
                            : def == 512 ? DefaultButton::Third
                                         : DefaultButton::First;
    return request;
}

QList<Answer> buttonsOf(Buttons set) {
    switch (set) {
        case Buttons::Ok:
            return {Answer::Ok};
        case Buttons::OkCancel:
            return {Answer::Ok, Answer::Cancel};
        case Buttons::AbortRetryIgnore:
            return {Answer::Abort, Answer::Retry, Answer::Ignore};
        case Buttons::YesNoCancel:
            return {Answer::Yes, Answer::No, Answer::Cancel};
        case Buttons::YesNo:
            return {Answer::Yes, Answer::No};
        case Buttons::RetryCancel:
            return {Answer::Retry, Answer::Cancel};
    }
    return {Answer::Ok};
}

Answer defaultAnswer(const MessageBoxRequest& request) {
    const QList<Answer> answers = buttonsOf(request.buttons);
    const int index = static_cast<int>(request.defaultButton) / 256;
    return index < answers.size() ? answers[index] : answers.front();
}

namespace {
std::unique_ptr<MessageService>& installed() {
    static std::unique_ptr<MessageService> service;
    return service;
}
}  // namespace

MessageService& messageService() {
    static ConsoleMessageService fallback;
    if (installed()) return *installed();
    return fallback;
}

std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> service) {
    std::unique_ptr<MessageService> old = std::move(installed());
    installed() = std::move(service);
    return old;
}

bool displayAvailable() {
    const QString platformName = QGuiApplication::platformName();
    if (!platformName.isEmpty()) {
        return platformName != QLatin1String("offscreen") &&
               platformName != QLatin1String("minimal");
    }
#ifdef Q_OS_WIN
    return true;
#else
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    if (qpa.startsWith("offscreen") || qpa.startsWith("minimal")) return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
#endif
}

QStringList FileDialogRequest::parseExtensions(const QString& text) {
    QStringList result;
    for (QString part :
         text.split(QRegularExpression(QStringLiteral("[;,| ]+")), Qt::SkipEmptyParts)) {
        while (part.startsWith(u'*') || part.startsWith(u'.')) part.remove(0, 1);
        part = part.trimmed().toLower();
        if (!part.isEmpty() && part != QStringLiteral("*") && !result.contains(part)) {
            result << part;
        }
    }
    return result;
}

namespace {

FileDialogRequest fileRequest(FileDialogRequest::Kind kind, const QString& title,
                              const QString& start, const QStringList& extensions) {
    FileDialogRequest request;
    request.kind = kind;
    request.title = title;
    request.start = start;
    request.extensions = extensions;
    return request;
}

}  // namespace

QString MessageService::getOpenFile(const QString& title, const QString& directory,
                                    const QStringList& filter) {
    return fileDialog(fileRequest(FileDialogRequest::Kind::Open, title, directory, filter));
}

QString MessageService::getSaveFile(const QString& title, const QString& suggested,
                                    const QStringList& filter) {
    return fileDialog(fileRequest(FileDialogRequest::Kind::Save, title, suggested, filter));
}

QString MessageService::getDirectory(const QString& title, const QString& directory) {
    return fileDialog(fileRequest(FileDialogRequest::Kind::Directory, title, directory, {}));
}

}  // namespace platform
