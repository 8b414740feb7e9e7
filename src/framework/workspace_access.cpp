#include "framework/workspace_access.h"

#include "engine/session/session.h"

namespace framework {
namespace {

std::function<engine::Session*()>& provider() {
    static std::function<engine::Session*()> fn;
    return fn;
}

engine::Session*& scoped() {
    static engine::Session* session = nullptr;
    return session;
}

}  // namespace

void setCurrentWorkspace(std::function<engine::Session*()> p) { provider() = std::move(p); }

WorkspaceScope::WorkspaceScope(engine::Session& session) : m_previous(scoped()) {
    scoped() = &session;
}

WorkspaceScope::~WorkspaceScope() { scoped() = m_previous; }

engine::Session& currentWorkspace() {
    if (scoped() != nullptr) return *scoped();
    if (provider()) {
        if (engine::Session* s = provider()()) return *s;
    }
    static engine::Session fallback(engine::Session::Kind::Default);
    return fallback;
}

}  // namespace framework
