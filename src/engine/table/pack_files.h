// Replacing a table's files by rewritten ones so that a crash at any moment leaves either the
// old or the new table complete:
//   1. the new files are written beside the originals under temporary names and synced;
//   2. a marker file lists "temporary<TAB>target" lines and is synced (the commit point);
//   3. each temporary file is renamed over its target, the memo file first;
//   4. the marker is removed.
// An open finding the marker (after a crash in 3) finishes the renames; temporary files without
// a marker (a crash in 1) are removed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"

namespace engine {

std::string packTempPath(const std::string& target);
std::string packMarkerPath(const std::string& dbfPath);

// Steps 2-4 for RENAMES (temporary, target), in order.
Status commitRewrite(const std::string& dbfPath,
                     const std::vector<std::pair<std::string, std::string>>& renames);

// Completes or cleans up an interrupted rewrite of DBF_PATH. REQUIRES: the caller holds a lock
// on the table that a rewriting process would hold (so no rewrite is running). Sets CHANGED
// when files were renamed.
Status recoverRewrite(const std::string& dbfPath, bool& changed);

}  // namespace engine
