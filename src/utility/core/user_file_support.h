// What the backup, restore and pack of the user files share: their questions and refusals, the
// directories they compare, the files of a directory they copy, the settings they switch off,
// and how they say that a disk is full.
#pragma once

#include <string>
#include <vector>

#include "engine/base/error.h"
#include "platform/message_service.h"
#include "utility/core/workspace.h"

namespace engine {
class Session;
}

namespace utility::userfiles {

platform::Answer ask(const std::string& text, const std::string& caption, platform::Buttons buttons,
                     platform::Icon icon,
                     platform::DefaultButton def = platform::DefaultButton::First);
void inform(const std::string& text, const std::string& caption);
// A refusal the operation expects: shown, and noted as a failure for the exit status.
void refuse(const std::string& text, const std::string& caption);

// Native directories compared as the product compares them: without regard to case, with or
// without a trailing separator.
std::string comparable(const std::string& nativeDir);

// The plain files of DIR by name, without the files killed runs leave (isRunLeftover).
std::vector<std::string> filesOf(const std::string& dir);

std::string lowerText(std::string s);

// True when S failed because the disk was full.
bool isNoRoom(const engine::Status& s);
// S, a full disk said as "Not enough room on drive X: to write FILE." with its number kept.
engine::Status sayNoRoom(const Workspace& ws, engine::Status s);

// The settings an operation switches off, put back when it ends on any path.
class SettingsGuard {
public:
    explicit SettingsGuard(engine::Session& s);
    ~SettingsGuard();
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    engine::Session& m_s;
    bool m_safety;
    bool m_talk;
};

}  // namespace utility::userfiles
