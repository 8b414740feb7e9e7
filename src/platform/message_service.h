// One service through which the system talks to the user: message boxes, the transient notice
// window, the status-bar message, the bell, and the file, directory and print dialogs.
//
// The program installs the Qt implementation, or the console one when no display is available;
// tests install ScriptedMessageService. Everything runs on the user-interface thread.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

// Button sets, icons and default buttons carry the numbers of the classic message-box type
// argument, so a type written as a sum (48 + 4 + 256) decomposes with fromType().
enum class Buttons : int {
    Ok = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
};
enum class Icon : int { None = 0, Stop = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class DefaultButton : int { First = 0, Second = 256, Third = 512 };

// The button chosen, as the classic message box answers it.
enum class Answer : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    DefaultButton defaultButton = DefaultButton::First;

    // Splits a classic type number (buttons + icon + default button) into its parts.
    static MessageBoxRequest fromType(const QString& text, int type, const QString& title);
};

// The buttons of SET, in display order.
QList<Answer> buttonsOf(Buttons set);
// The answer of the default button of REQUEST (the first button when the default is out of range).
Answer defaultAnswer(const MessageBoxRequest& request);

// What a file-open, file-save or directory dialog is opened with.
struct FileDialogRequest {
    enum class Kind { Open, Save, Directory };
    Kind kind = Kind::Open;
    // Open: the window's caption. Save and Directory: the prompt.
    QString title;
    // Open and Directory: the starting directory. Save: the proposed name (it may hold a path).
    QString start;
    // Extensions without dots ("dbf", "txt"); empty means all files. Not for Directory.
    QStringList extensions;
    // Open: the label of the file-name box, and the caption of the confirming button.
    QString labelText;
    QString selectCaption;
    // Open: the button set (0: OK and Cancel).
    int buttonType = 0;

    // Extensions as a caller writes them ("DBF;TXT", "*.dbf, *.txt", "dbf|txt"): a list of
    // lower-case extensions without dots; blank means all files.
    static QStringList parseExtensions(const QString& text);
};

class MessageService {
public:
    virtual ~MessageService() = default;

    // Shows a modal message box and answers the button chosen.
    virtual Answer messageBox(const MessageBoxRequest& request) = 0;
    // The transient notice window: TEXT shown for TIMEOUTMS milliseconds (0: until a key). A new
    // notice replaces the one shown; an empty TEXT only removes it.
    virtual void notice(const QString& text, int timeoutMs) = 0;
    // The status-bar message of the main window; an empty text clears it. It stays while the
    // menus and the toolbar show their own hints there, and comes back after them.
    virtual void statusMessage(const QString& text) = 0;
    // The status-bar message in force (empty where there is no status bar).
    virtual QString currentStatusMessage() const { return {}; }
    virtual void bell() = 0;
    // The file-open, file-save and directory dialogs: the chosen full path, or an empty text
    // when the user cancelled.
    virtual QString fileDialog(const FileDialogRequest& request) = 0;
    // The print dialog: true when the user chose to print.
    virtual bool printDialog(const QString& title) = 0;

    Answer messageBox(const QString& text, int type, const QString& title) {
        return messageBox(MessageBoxRequest::fromType(text, type, title));
    }
    // FILTER is a list of extensions without dots ("dbf"); empty means all files.
    QString getOpenFile(const QString& title, const QString& directory, const QStringList& filter);
    QString getSaveFile(const QString& title, const QString& suggested, const QStringList& filter);
    QString getDirectory(const QString& title, const QString& directory);
};

// The service in force. Never null: until one is installed, a ConsoleMessageService answers.
MessageService& messageService();
// Installs SERVICE and answers the one it replaces (null for the built-in console service).
std::unique_ptr<MessageService> setMessageService(std::unique_ptr<MessageService> service);

// True when windows can be shown: a display is available and the windowing platform is not one
// that draws nowhere ("offscreen", "minimal").
bool displayAvailable();

}  // namespace platform
