// The message service used when no display is available: prints what would be shown to standard
// error and takes the default answer at once, so unattended runs never wait for a user. A question
// asked again and again (a Retry that can never succeed unattended) is answered with its way out
// (Cancel, No or Abort) from the fourth time in a row, so such a loop ends.
#pragma once

#include "platform/message_service.h"

namespace platform {

class ConsoleMessageService final : public MessageService {
public:
    using MessageService::messageBox;
    Answer messageBox(const MessageBoxRequest& request) override;
    void notice(const QString& text, int timeoutMs) override;
    void statusMessage(const QString& text) override;
    void bell() override;
    QString fileDialog(const FileDialogRequest& request) override;
    bool printDialog(const QString& title) override;

    static constexpr int kRepeatsBeforeWayOut = 3;

private:
    QString m_lastText;
    QString m_lastTitle;
    int m_repeats = 0;
};

}  // namespace platform
