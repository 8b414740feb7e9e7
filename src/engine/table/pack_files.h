// Replacing a table's files by rewritten ones so that a crash at any moment leaves either the
// old or the new table complete:
//   1. the new files are written beside the originals (or in a directory of their own) under
//      temporary names and synced, each once when it is complete;
//   2. a marker file lists "temporary<TAB>target" lines and ends with a line "END"; it is
//      written, synced, and the directory synced (the commit point);
//   3. each temporary file is renamed over its target, the memo file first, the table last;
//   4. the directory is synced again and the marker removed.
// An open finding the marker (after a crash in 3) finishes the renames; a marker without its
// END (a crash in 2) and temporary files without a marker (a crash in 1) are removed, the
// originals being still complete.
//
// The marker of a table is "<table>.kpm" beside it, a temporary file "<target>.kpk". A set of
// files that is not one table (a backup of several tables) may commit through a marker of its
// own name; its lines are the same.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"

namespace engine {

using Renames = std::vector<std::pair<std::string, std::string>>;

std::string packTempPath(const std::string& target);
std::string packMarkerPath(const std::string& dbfPath);

// Steps 2-4 for RENAMES (temporary, target), in order, through the marker of DBF_PATH.
Status commitRewrite(const std::string& dbfPath, const Renames& renames);
// The same through the marker MARKER_PATH; the directory synced is the marker's. Without DURABLE
// nothing is synced (files of a scratch copy that a later commit makes durable).
// With KEEP_MARKER it stops after the renames, the marker left in place: the caller syncs the
// directory once for several commits and then removes their markers (a marker that outlives its
// renames only has them finished again).
Status commitRenames(const std::string& markerPath, const Renames& renames, bool durable = true,
                     bool keepMarker = false);

// Step 3 alone, for the files of a scratch copy: nobody opens the copy after a failure (whoever
// commits it discards it whole), so it needs neither marker nor sync.
Status renameScratch(const Renames& renames);

// Completes or cleans up an interrupted rewrite of DBF_PATH. REQUIRES: the caller holds a lock
// on the table that a rewriting process would hold (so no rewrite is running). Sets CHANGED
// when files were renamed.
Status recoverRewrite(const std::string& dbfPath, bool& changed);
// Completes a complete marker MARKER_PATH, or removes it with the temporary files it lists.
Status recoverMarker(const std::string& markerPath, bool& changed);

// For tests: called before every step of a commit that changes a file (the marker's two
// halves, its sync, each rename, the syncs of the directory, the marker's removal), and by
// whoever writes the temporary files before each of their writes, so that a test can stop the
// process at any of them.
void setRewriteStepHook(std::function<void()> hook);
void rewriteStep();

}  // namespace engine
