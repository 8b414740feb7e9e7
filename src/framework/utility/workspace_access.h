// The data session the utility objects act in (the selected work area of changealias, the exact
// comparison of AScanObjects). The program installs it; until then a default session of this
// module's own is used.
#pragma once

#include <functional>

namespace engine {
class Session;
}

namespace framework::utility {

void setCurrentWorkspace(std::function<engine::Session*()> provider);
// Never null.
engine::Session& currentWorkspace();

}  // namespace framework::utility
