#include "utility/core/user_file_operations.h"

#include "utility/core/dictionary.h"
#include "utility/core/text.h"
#include "utility/core/user_files.h"

namespace utility {

UserFileOperations::UserFileOperations(Workspace& ws, OperationRoutines routines, Hooks hooks)
    : m_ws(ws), m_routines(std::move(routines)), m_hooks(std::move(hooks)) {}

std::string UserFileOperations::userDirectory() const {
    std::optional<std::string> dir = resolveRunDir(m_ws.names, kUserRunDir);
    return dir ? std::string(trimmed(*dir)) : std::string("USER");
}

std::string UserFileOperations::userNative() const {
    std::string native = m_ws.native(userDirectory());
    return native.empty() ? m_ws.home + "/user" : native;
}

}  // namespace utility
