/*
 * Creates Private engine sessions, adjusts their settings before anyone can use them, and passes
 * ownership to the caller.
 */
#include "ui/workspace.h"

#include "engine/session/session.h"

namespace ui {

std::unique_ptr<engine::Session> makeFormWorkspace() {
    auto session = std::make_unique<engine::Session>(engine::Session::Kind::Private);
    // Must stay a reference: with a copy, the assignments below would not reach the session being
    // returned.
    engine::Settings& settings = session->settings();
    settings.talk = false;
    settings.safety = false;
    settings.deleted = true;
    settings.fullPath = true;
    settings.exact = true;
    settings.unique = false;
    settings.century = true;
    return session;
}

std::unique_ptr<engine::Session> makeToolbarWorkspace() {
    auto session = std::make_unique<engine::Session>(engine::Session::Kind::Private);
    session->settings().century = true;
    return session;
}

}  // namespace ui
