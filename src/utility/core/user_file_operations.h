// "Backup user files", "Restore user files" and "Pack user files" of the utility window, and
// the unattended backup of batch flag f (batch flag u packs).
//
// The window holds one UserFileOperations and forwards its methods to it. Every statement that
// can fail with a run-time error runs through the window's routine, so a table another program
// holds, a copy that fails or a converter that is missing reaches goError; the refusals the
// operations expect are their own messages, titled with the window's caption.
//
// Files of a user table are never left torn: the backup copies each table while holding its
// file lock, so a program writing it cannot change it half-way through the copy, and puts the
// whole set in place as one unit once every copy is complete; the restore and the pack replace
// a table's DBF, CDX, FPT and its other index files together (table_files.h), the restore only
// once every table of the set has been copied and checked; whatever an interrupted run left
// behind is finished or undone when the window starts.
//
// One file per operation: user_backup.cpp, user_restore.cpp, user_pack.cpp, user_recovery.cpp.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "utility/core/operation_routines.h"
#include "utility/core/table_files.h"
#include "utility/core/workspace.h"

namespace utility {

inline constexpr const char* kDirectorySelectForm = "buttonselect,qelDirectorySelectForm";
inline constexpr const char* kConverterName = "uprev35";

class UserFileOperations {
public:
    struct Hooks {
        // GetParameter("u") answered 1: the pack runs from the command line.
        std::function<bool()> packFlagGiven;
        // CalculateCustomFields of the window, when the program has it.
        std::function<void()> calculateCustomFields;
        // Builds the index files other than the structural one of a table (dictionary name) over
        // its staged copy, into the copy's directory (the window's Reindexer::BuildAside); the
        // related tables named are read from their staged copies.
        std::function<engine::Result<engine::Renames>(
            const std::string& table, const std::string& stagedDbf,
            const std::map<std::string, std::string>& staged)>
            buildAside;
        // The utility window's icon, handed to the directory-selection form.
        QString icon;
    };

    // WS must remain live while the object is used.
    UserFileOperations(Workspace& ws, OperationRoutines routines, Hooks hooks);

    void BackupUserFiles();
    void BackupUserFilesAutomated();
    void RestoreUserFiles();
    void Pack();

    // Finishes or undoes the replacements an interrupted restore, pack or backup left in the
    // user directory and its backup directory, and removes the files killed rebuilds left there
    // (run when the window starts).
    void RecoverUserFiles();

private:
    // The user directory as the dictionary names it ("user"), and as a native absolute path.
    std::string userDirectory() const;
    std::string userNative() const;
    // Copies every file of SOURCE_DIR into DEST_DIR, each table under its file lock, and puts
    // them in place as one unit. False when a copy failed or the run was abandoned: DEST_DIR
    // then holds what it held before.
    bool copyUserFiles(errors::Routine& r, const std::string& sourceDir,
                       const std::string& destDir);
    // Runs the converter from the home directory; its failure goes to goError.
    void runConverter(errors::Routine& r);
    // The index files other than the structural one of TABLE, built aside with its staged copy
    // and added to it. False when they could not be built (reported already).
    bool buildAside(const std::string& table, StagedTable& staged,
                    const std::map<std::string, std::string>& copies);

    Workspace& m_ws;
    OperationRoutines m_routines;
    Hooks m_hooks;
};

// The copies that restore one table: each of NAMES (the table's files, as CollectUserFiles lists
// them) from SOURCE_DIR into TARGET_DIR, names matched on both sides without regard to case.
// TARGET_DBF is set to the target of the table file. A source that is not a regular file inside
// SOURCE_DIR (a link out of it, a directory) is named in OUTSIDE and not copied.
std::vector<FileCopy> tableCopies(const std::string& sourceDir, const std::string& targetDir,
                                  const std::vector<std::string>& names, std::string& targetDbf,
                                  std::string* outside = nullptr);

// For tests: how long the backup waits for a table's file lock before it reports the table as
// in use (milliseconds).
void setBackupLockWait(int milliseconds);

}  // namespace utility
