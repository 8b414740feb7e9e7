// The message service over Qt Widgets: QMessageBox, QFileDialog, QPrintDialog and the main
// window's status bar.
#pragma once

#include "platform/message_service.h"

namespace platform {

class QtMessageService final : public MessageService {
public:
    using MessageService::messageBox;
    Answer messageBox(const MessageBoxRequest& request) override;
    void notice(const QString& text, int timeoutMs) override;
    void statusMessage(const QString& text) override;
    QString currentStatusMessage() const override;
    void bell() override;
    QString fileDialog(const FileDialogRequest& request) override;
    bool printDialog(const QString& title) override;
};

}  // namespace platform
