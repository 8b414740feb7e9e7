// The workspace the utility's operations run in: a data session, the directories that bare
// table names are looked for in, the names that directory references may reach, and the title
// of the messages they show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "utility/core/drive_map.h"
#include "utility/core/name_scope.h"

namespace engine {
class Session;
class WorkArea;
}  // namespace engine

namespace utility {

struct Workspace {
    // HOME_DIR is made absolute (the working directory when empty): index files are named to the
    // engine by full path.
    Workspace(engine::Session& s, const NameScope& n, std::string homeDir = {});

    engine::Session& session;
    const NameScope& names;
    std::string home;  // native product home directory, absolute
    DriveMap drives = currentDrives();
    std::vector<std::string> searchPath;  // product directories, in search order
    std::string caption;                  // title of the operations' messages
    std::string mainTitle;                // the main window's title

    // Makes DIRECTORIES (product paths) the search path of the workspace and of its session.
    void setSearchPath(const std::vector<std::string>& directories);

    // The native path of PRODUCT_PATH, matched without regard to case when it exists.
    std::string native(std::string_view productPath) const;
    // The native path of table NAME (".DBF" added when it has no extension): in DIR when DIR is
    // given (a product path), otherwise in the home directory and then along the search path.
    // Nothing when no such file exists.
    std::optional<std::string> findTable(std::string_view name,
                                         std::optional<std::string_view> dir = {}) const;

    // USE NAME [IN 0] [ALIAS alias] [EXCLUSIVE | SHARED]: opens table NAME, found by
    // findTable(), in the lowest free work area. EXCLUSIVE: -1 as SET EXCLUSIVE says, 0 shared,
    // 1 exclusive. Error 1 when there is no such file.
    engine::Result<engine::WorkArea*> open(std::string_view name, std::string_view alias = {},
                                           int exclusive = -1,
                                           std::optional<std::string_view> dir = {});
};

// Saves the selected work area, SET EXACT and SET DELETED, and puts them back when destroyed.
class SessionStateGuard {
public:
    explicit SessionStateGuard(engine::Session& session);
    ~SessionStateGuard();
    SessionStateGuard(const SessionStateGuard&) = delete;
    SessionStateGuard& operator=(const SessionStateGuard&) = delete;

private:
    engine::Session& m_session;
    int m_selected;
    bool m_exact;
    bool m_deleted;
};

}  // namespace utility
