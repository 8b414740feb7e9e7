#include "platform/console_message_service.h"

#include <cstdio>

namespace platform {

namespace {

void printLine(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

const char* answerName(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return "OK";
        case Answer::Cancel:
            return "Cancel";
        case Answer::Abort:
            return "Abort";
        case Answer::Retry:
            return "Retry";
        case Answer::Ignore:
            return "Ignore";
        case Answer::Yes:
            return "Yes";
        case Answer::No:
            return "No";
    }
    return "OK";
}

}  // namespace

Answer ConsoleMessageService::messageBox(const MessageBoxRequest& request) {
    if (request.text == m_lastText && request.title == m_lastTitle) {
        ++m_repeats;
    } else {
        m_lastText = request.text;
        m_lastTitle = request.title;
        m_repeats = 0;
    }
    Answer answer = defaultAnswer(request);
    // Nobody can put the CD in or free the file: a default of Retry would only ask again.
    if (answer == Answer::Retry || m_repeats >= kRepeatsBeforeWayOut) {
        const QList<Answer> buttons = buttonsOf(request.buttons);
        for (Answer wayOut : {Answer::Cancel, Answer::No, Answer::Abort}) {
            if (buttons.contains(wayOut)) {
                answer = wayOut;
                break;
            }
        }
    }
    QString text = request.text;
    text.replace(u'\r', u'\n');
    printLine(QStringLiteral("%1: %2 [%3]")
                  .arg(request.title, text, QString::fromLatin1(answerName(answer))));
    return answer;
}

void ConsoleMessageService::notice(const QString& text, int) {
    if (!text.isEmpty()) printLine(text);
}

void ConsoleMessageService::statusMessage(const QString& text) {
    if (!text.isEmpty()) printLine(text);
}

void ConsoleMessageService::bell() {}

QString ConsoleMessageService::fileDialog(const FileDialogRequest& request) {
    const bool directory = request.kind == FileDialogRequest::Kind::Directory;
    printLine(
        QStringLiteral("%1: no %2 chosen (no display)")
            .arg(request.title, directory ? QStringLiteral("directory") : QStringLiteral("file")));
    return {};
}

bool ConsoleMessageService::printDialog(const QString& title) {
    printLine(QStringLiteral("%1: not printed (no display)").arg(title));
    return false;
}

}  // namespace platform
