#include "platform/qt_message_service.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace platform {

namespace {

QMessageBox::StandardButton standardButton(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return QMessageBox::Ok;
        case Answer::Cancel:
            return QMessageBox::Cancel;
        case Answer::Abort:
            return QMessageBox::Abort;
        case Answer::Retry:
            return QMessageBox::Retry;
        case Answer::Ignore:
            return QMessageBox::Ignore;
        case Answer::Yes:
            return QMessageBox::Yes;
        case Answer::No:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon messageIcon(Icon icon) {
    switch (icon) {
        case Icon::Stop:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Exclamation:
            return QMessageBox::Warning;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget)) return window;
    }
    return nullptr;
}

QString nameFilter(const QStringList& extensions) {
    if (extensions.isEmpty()) return {};
    QStringList patterns;
    for (const QString& ext : extensions) patterns << QStringLiteral("*.") + ext;
    return QStringLiteral("(%1)").arg(patterns.join(u' '));
}

}  // namespace

Answer QtMessageService::messageBox(const MessageBoxRequest& request) {
    // The system's texts break lines with carriage returns, which Qt's labels do not show.
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QMessageBox box(messageIcon(request.icon), request.title, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    const QList<Answer> answers = buttonsOf(request.buttons);
    for (Answer answer : answers) box.addButton(standardButton(answer));
    box.setDefaultButton(standardButton(defaultAnswer(request)));
    const int chosen = box.exec();
    for (Answer answer : answers) {
        if (chosen == standardButton(answer)) return answer;
    }
    // Closed without a button (Esc on a box without Cancel): the box's escape button counts.
    return answers.contains(Answer::Cancel) ? Answer::Cancel : answers.back();
}

void QtMessageService::notice(const QString& text, int timeoutMs) {
    static QPointer<QLabel> shown;
    if (shown) shown->close();
    if (text.isEmpty()) return;
    auto* label = new QLabel(text, nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setMargin(8);
    label->adjustSize();
    if (QWidget* window = QApplication::activeWindow()) {
        label->move(window->geometry().topRight() - QPoint(label->width() + 8, -8));
    }
    label->show();
    shown = label;
    QTimer::singleShot(timeoutMs > 0 ? timeoutMs : 3000, label, &QWidget::close);
}

namespace {

// The program's message is a label of the status bar rather than a temporary message, which
// the hint of every menu entry the mouse passes would wipe out for good; the hints cover the
// label while they show.
QLabel* statusLine(bool create) {
    QMainWindow* window = mainWindow();
    if (!window) return nullptr;
    QStatusBar* bar = window->statusBar();
    auto* line = bar->findChild<QLabel*>(QStringLiteral("StatusLine"), Qt::FindDirectChildrenOnly);
    if (!line && create) {
        line = new QLabel(bar);
        line->setObjectName(QStringLiteral("StatusLine"));
        line->setTextFormat(Qt::PlainText);
        bar->addWidget(line, 1);
    }
    return line;
}

}  // namespace

void QtMessageService::statusMessage(const QString& text) {
    if (QLabel* line = statusLine(!text.isEmpty())) line->setText(text);
}

QString QtMessageService::currentStatusMessage() const {
    const QLabel* line = statusLine(false);
    return line ? line->text() : QString();
}

void QtMessageService::bell() { QApplication::beep(); }

QString QtMessageService::fileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    switch (request.kind) {
        case FileDialogRequest::Kind::Open:
            dialog.setWindowTitle(request.title);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            if (!request.start.isEmpty()) dialog.setDirectory(request.start);
            if (!request.labelText.isEmpty()) {
                dialog.setLabelText(QFileDialog::FileName, request.labelText);
            }
            if (!request.selectCaption.isEmpty()) {
                dialog.setLabelText(QFileDialog::Accept, request.selectCaption);
            }
            break;
        case FileDialogRequest::Kind::Save:
            dialog.setWindowTitle(request.title);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            if (!request.start.isEmpty()) dialog.selectFile(request.start);
            break;
        case FileDialogRequest::Kind::Directory:
            dialog.setWindowTitle(request.title);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            if (!request.start.trimmed().isEmpty()) dialog.setDirectory(request.start.trimmed());
            break;
    }
    if (request.kind != FileDialogRequest::Kind::Directory) {
        const QString filter = nameFilter(request.extensions);
        if (!filter.isEmpty()) dialog.setNameFilter(filter);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.first());
}

bool QtMessageService::printDialog(const QString& title) {
    QPrinter printer;
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace platform
