#include "framework/utility/workspace_access.h"

#include "engine/session/session.h"

namespace framework::utility {
namespace {

std::function<engine::Session*()>& provider() {
    static std::function<engine::Session*()> fn;
    return fn;
}

}  // namespace

void setCurrentWorkspace(std::function<engine::Session*()> p) { provider() = std::move(p); }

engine::Session& currentWorkspace() {
    if (provider()) {
        if (engine::Session* s = provider()()) return *s;
    }
    static engine::Session fallback(engine::Session::Kind::Default);
    return fallback;
}

}  // namespace framework::utility
