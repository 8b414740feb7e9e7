// Replacing the files of a user table as one unit: a restore that puts copies from a backup in
// place, and a pack that rewrites the table together with its indexes; and a set of files (a
// backup) put in place as one unit.
//
// A table's DBF, memo (FPT) and indexes must always belong together. Both operations write the
// new files in a staging directory "<table>.kps/" beside the table, under the names they will
// have, sync each once when it is complete, and then commit through the engine's rewrite marker
// (engine/table/pack_files.h): a marker "<table>.kpm" lists every rename still to do and ends
// with "END" once it is complete. recoverTableFiles() finishes the renames of a complete marker
// and removes the new files of an incomplete one, so after a failure or a kill at any moment
// every table has either all its old files or all its new ones. The engine does the same when
// it opens a table that has a marker.
//
// A set commits the same way through one marker of its own, "KESTRINE.SET.kpm", its files
// written beside their targets as "<file>.kpk" first.
//
// While the files are replaced the table is held exclusively (its open-mode lock), and the new
// DBF is locked the same way before it takes the table's name, so no other program ever opens a
// half-replaced table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/io/file.h"
#include "engine/table/pack_files.h"

namespace utility {

// One file to put in place: a copy of SOURCE becomes TARGET (native paths).
struct FileCopy {
    std::string source;
    std::string target;
};

// The table's open-mode byte held exclusively: no other handle has the table open, and none
// opens it until the lock is released. Not held when the file does not exist.
struct TableHold {
    engine::io::File file;
    bool held = false;
};
engine::Result<TableHold> holdTable(const std::string& path);

// The new files of one table, complete and synced in its staging directory, the table held.
struct StagedTable {
    std::string dbf;          // the table's DBF
    std::string staging;      // the staging directory
    std::string stagedDbf;    // the new DBF in it
    engine::Renames renames;  // staged file -> file it replaces, the DBF last
    TableHold hold;
    bool synced = false;               // every staged file is on the disk already
    std::vector<std::string> durable;  // staged files that are on the disk already
};

// Copies COPIES (the table's files, its DBF among them) into the staging directory of the
// table whose DBF is TARGET_DBF. Fails with 108 when another program has the table open;
// nothing of the table is changed.
engine::Result<StagedTable> stageTableCopies(const std::string& targetDbf,
                                             const std::vector<FileCopy>& copies);
// A packed copy of the table DBF (deleted records removed, structural index rebuilt) in its
// staging directory.
engine::Result<StagedTable> stageTablePack(const std::string& dbf);
// Adds the file STAGED (in the staging directory, complete; SYNCED when its writer forced it to
// the disk) to replace TARGET with the table.
void addStagedFile(StagedTable& table, const std::string& staged, const std::string& target,
                   bool synced = false);
// What several commits in one directory leave to do at their end: the directory synced once,
// then their markers and staging directories removed.
struct PendingCommits {
    std::string dir;
    std::vector<std::string> markers;
    std::vector<std::string> stagings;
};
// Puts the staged files in place as one unit (each synced once first) and removes the staging
// directory; with PENDING the marker and the staging directory are left for finishCommits().
engine::Status commitStaged(StagedTable& table, PendingCommits* pending = nullptr);
engine::Status finishCommits(PendingCommits& pending);
// Removes what was staged; the table keeps its files.
void discardStaged(StagedTable& table);

// Stages and commits COPIES in one call (see stageTableCopies).
engine::Status replaceTableFiles(const std::string& targetDbf, const std::vector<FileCopy>& copies);

// Called with the staged table before it is committed: files added with addStagedFile are
// committed with it. A failure leaves the table as it was.
using StageStep = std::function<engine::Status(StagedTable&)>;

// Removes the deleted records of the table DBF and rebuilds its structural index, the new DBF,
// FPT and CDX (and whatever EXTRA adds) committed together. Fails with 108 when another program
// has the table open.
engine::Status packTableFiles(const std::string& dbf, const StageStep& extra = {},
                              PendingCommits* pending = nullptr);

// Puts the temporary files of RENAMES (each complete and synced, "<target>.kpk" beside its
// target in DIR) in place as one unit through the set marker of DIR.
engine::Status commitFileSet(const std::string& dir, const engine::Renames& renames);
std::string setMarkerPath(const std::string& dir);

// Finishes or undoes every interrupted replacement in directory DIR (native path): the markers
// of tables and of a set, staging directories and temporary files.
engine::Status recoverTableFiles(const std::string& dir);

// The names killed runs leave and nothing else writes. An old index file set aside by a
// rebuild: "_XXXXXXX.BAK", seven of the digits 0-9 and A-V.
bool isSetAsideName(std::string_view name);
// That, or an index built beside its file: "<file>.kes-tmp".
bool isBuildLeftover(std::string_view name);
// Those, or the temporary files, markers and staging directories of a replacement: "<file>.kpk",
// "<file>.kpm", "<file>.kps".
bool isRunLeftover(std::string_view name);
// Removes the ".kes-tmp" and "_XXXXXXX.BAK" files of DIR while holding every table of DIR, so
// that no rebuild is under way; nothing when a table is held by another program.
void removeRunLeftovers(const std::string& dir);

// Forces each of FILES to the disk. The syncs run side by side: a journalling file system
// commits them together, where one after another each would wait for a commit of its own.
engine::Status syncFiles(const std::vector<std::string>& files);

// Copies FROM to TO in pieces and, with SYNC, forces it to the disk (TO is replaced).
engine::Status copyFileSynced(const std::string& from, const std::string& to, bool sync = true);

// For tests: a function called before every step that changes a file (each piece copied, each
// sync, rename and marker write), so that a test can stop the process at any of them.
void setFileStepHook(std::function<void()> hook);

}  // namespace utility
