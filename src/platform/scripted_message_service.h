// A message service for tests: records everything shown and answers from queues filled by the
// test. A question with no queued answer takes the default button and is counted as unexpected,
// so a test can assert that nothing it did not plan for was asked.
#pragma once

#include <QList>
#include <QQueue>

#include "platform/message_service.h"

namespace platform {

class ScriptedMessageService final : public MessageService {
public:
    enum class Kind { MessageBox, Notice, Status, Bell, OpenFile, SaveFile, Directory, Print };

    struct Shown {
        Kind kind;
        MessageBoxRequest box;  // for MessageBox; for the others text and title only
        Answer answer = Answer::Ok;
        FileDialogRequest dialog;  // for OpenFile, SaveFile and Directory
    };

    // Queues answers, taken in order by the next questions of their kind. A file or directory
    // answered with an empty text is a cancelled dialog.
    void answer(Answer next) { m_answers.enqueue(next); }
    void answerFile(const QString& path) { m_files.enqueue(path); }
    void answerPrint(bool print) { m_prints.enqueue(print); }

    const QList<Shown>& shown() const { return m_shown; }
    // The message boxes shown, in order.
    QList<MessageBoxRequest> boxes() const;
    // The file and directory dialogs opened, in order.
    QList<FileDialogRequest> dialogs() const;
    int unexpected() const { return m_unexpected; }
    void clear();

    using MessageService::messageBox;
    Answer messageBox(const MessageBoxRequest& request) override;
    void notice(const QString& text, int timeoutMs) override;
    void statusMessage(const QString& text) override;
    QString currentStatusMessage() const override;
    void bell() override;
    QString fileDialog(const FileDialogRequest& request) override;
    bool printDialog(const QString& title) override;

private:
    void record(Kind kind, const QString& text, const QString& title);

    QList<Shown> m_shown;
    QString m_status;  // the status-bar message in force; clearing the record keeps it
    QQueue<Answer> m_answers;
    QQueue<QString> m_files;
    QQueue<bool> m_prints;
    int m_unexpected = 0;
};

}  // namespace platform
