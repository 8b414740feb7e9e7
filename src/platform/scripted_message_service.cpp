#include "platform/scripted_message_service.h"

namespace platform {

QList<MessageBoxRequest> ScriptedMessageService::boxes() const {
    QList<MessageBoxRequest> result;
    for (const Shown& item : m_shown) {
        if (item.kind == Kind::MessageBox) result << item.box;
    }
    return result;
}

QList<FileDialogRequest> ScriptedMessageService::dialogs() const {
    QList<FileDialogRequest> result;
    for (const Shown& item : m_shown) {
        if (item.kind == Kind::OpenFile || item.kind == Kind::SaveFile ||
            item.kind == Kind::Directory) {
            result << item.dialog;
        }
    }
    return result;
}

void ScriptedMessageService::clear() {
    m_shown.clear();
    m_answers.clear();
    m_files.clear();
    m_prints.clear();
    m_unexpected = 0;
}

Answer ScriptedMessageService::messageBox(const MessageBoxRequest& request) {
    Answer answer = defaultAnswer(request);
    if (!m_answers.isEmpty()) {
        answer = m_answers.dequeue();
    } else if (buttonsOf(request.buttons).size() > 1) {
        ++m_unexpected;  // a real question nobody planned an answer for
    }
    m_shown.append({Kind::MessageBox, request, answer, {}});
    return answer;
}

void ScriptedMessageService::record(Kind kind, const QString& text, const QString& title) {
    MessageBoxRequest box;
    box.text = text;
    box.title = title;
    m_shown.append({kind, box, Answer::Ok, {}});
}

void ScriptedMessageService::notice(const QString& text, int) { record(Kind::Notice, text, {}); }
void ScriptedMessageService::statusMessage(const QString& text) {
    m_status = text;
    record(Kind::Status, text, {});
}
QString ScriptedMessageService::currentStatusMessage() const { return m_status; }
void ScriptedMessageService::bell() { record(Kind::Bell, {}, {}); }

QString ScriptedMessageService::fileDialog(const FileDialogRequest& request) {
    QString path;
    if (!m_files.isEmpty()) {
        path = m_files.dequeue();
    } else {
        ++m_unexpected;
    }
    const Kind kind = request.kind == FileDialogRequest::Kind::Open   ? Kind::OpenFile
                      : request.kind == FileDialogRequest::Kind::Save ? Kind::SaveFile
                                                                      : Kind::Directory;
    record(kind, path, request.title);
    m_shown.last().dialog = request;
    return path;
}

bool ScriptedMessageService::printDialog(const QString& title) {
    bool print = false;
    if (!m_prints.isEmpty()) {
        print = m_prints.dequeue();
    } else {
        ++m_unexpected;
    }
    record(Kind::Print, {}, title);
    return print;
}

}  // namespace platform
