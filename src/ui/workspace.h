// A window's private workspace: its own data session with the settings every form starts with.
#pragma once

#include <memory>

namespace engine {
class Session;
}

namespace ui {

// A private data session set to: no talk, no overwrite confirmation, deleted records hidden, full
// paths, exact comparison, unique-only indexes off, four-digit years.
std::unique_ptr<engine::Session> makeFormWorkspace();
// A private data session whose only change is four-digit years (toolbars).
std::unique_ptr<engine::Session> makeToolbarWorkspace();

}  // namespace ui
