// Replacing the files of a user table as one unit: a restore that puts copies from a backup in
// place, and a pack that rewrites the table together with its structural index.
//
// A table's DBF, memo (FPT) and structural index (CDX) must always belong together. Both
// operations write the new files first (under temporary names beside the targets, or in a
// staging directory beside the table), sync them, and then commit through the engine's rewrite
// marker (engine/table/pack_files.h): a marker "<table>.dbf.kpm" lists every rename still to do
// and ends with "END" once it is complete. recoverTableFiles() finishes the renames of a complete
// marker and removes the new files of an incomplete one, so after a failure or a kill at any
// moment every table has either all its old files or all its new ones. The engine does the same
// when it opens a table that has a marker.
//
// Temporary names: "<target>.kpk" beside each target (restore); the staging directory
// "<table>.kps/" beside the table (pack). Both are removed by the recovery when no complete
// marker needs them.
//
// While the files are replaced the table is held exclusively (its open-mode lock), and the new
// DBF is locked the same way before it takes the table's name, so no other program ever opens a
// half-replaced table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/error.h"

namespace utility {

// One file to put in place: a copy of SOURCE becomes TARGET (native paths).
struct FileCopy {
    std::string source;
    std::string target;
};

// Replaces the files of the table whose DBF is TARGET_DBF by copies: COPIES name the table's
// files (its DBF among them). Fails with 108 when another program has the table open; nothing
// is changed then, nor when a copy fails.
engine::Status replaceTableFiles(const std::string& targetDbf, const std::vector<FileCopy>& copies);

// Removes the deleted records of the table DBF and rebuilds its structural index, the new DBF,
// FPT and CDX committed together. Fails with 108 when another program has the table open.
engine::Status packTableFiles(const std::string& dbf);

// Finishes or undoes every interrupted replacement in directory DIR (native path).
engine::Status recoverTableFiles(const std::string& dir);

// Copies FROM to TO in pieces and, with SYNC, forces it to the disk (TO is replaced).
engine::Status copyFileSynced(const std::string& from, const std::string& to, bool sync = true);

// For tests: a function called before every step that changes a file (each piece copied, each
// sync, rename and marker write), so that a test can stop the process at any of them.
void setFileStepHook(std::function<void()> hook);

}  // namespace utility
