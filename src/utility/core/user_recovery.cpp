// What the window does when it starts, before any operation: the replacements an interrupted
// restore, pack or backup left in the user directory and in its backup directory are finished
// or undone, and the files a killed rebuild of an index left there are removed.
#include "utility/core/product_path.h"
#include "utility/core/table_files.h"
#include "utility/core/user_file_operations.h"

namespace utility {

void UserFileOperations::RecoverUserFiles() {
    errors::Routine r = m_routines.method(QStringLiteral("RecoverUserFiles"));
    const std::string user = userNative();
    const std::string backup = findExisting(user + "/backup").value_or(user + "/backup");
    for (const std::string& dir : {user, backup}) {
        if (!KES_RUN(r, recoverTableFiles(dir))) return;
        removeRunLeftovers(dir);
    }
}

}  // namespace utility
