// The data session the utility objects act in (the selected work area of changealias, the exact
// comparison of AScanObjects). The program installs it; until then a default session of this
// module's own is used.
#pragma once

#include <functional>

namespace engine {
class Session;
}

namespace framework {

void setCurrentWorkspace(std::function<engine::Session*()> provider);
// Never null.
engine::Session& currentWorkspace();

// Makes SESSION the current workspace until destroyed (for a form's method that works in the
// form's private workspace). Scopes nest.
class WorkspaceScope {
public:
    explicit WorkspaceScope(engine::Session& session);
    ~WorkspaceScope();
    WorkspaceScope(const WorkspaceScope&) = delete;
    WorkspaceScope& operator=(const WorkspaceScope&) = delete;

private:
    engine::Session* m_previous;
};

}  // namespace framework
