// kdbf repair: mends what `kdbf check` names, without ever leaving a table worse than it was.
//
// The table is held exclusively (its open-mode byte and the whole-file lock other programs
// take) from before the first change to the end. Every file the repair changes is written anew
// beside the table and the set is committed as one unit through the engine's rewrite marker
// (engine/table/pack_files.h): a failure before the commit point leaves the original files
// exactly as they were, a crash after it is completed by the next open of the table.
//
// Staging names, beside the table T.dbf (removed by the next repair when a run was killed):
//   T.kpr.dbf, T.kpr.fpt (or .dbt), T.kpr.cdx   the mended table, memo and structural index
//   FILE.kpk                                    each --index FILE rebuilt
// The files replaced are first copied to FILE.orig (numbered FILE.orig.2 ... when one exists).
#pragma once

#include <string>
#include <vector>

namespace kdbf {

struct RepairOptions {
    std::string path;                  // the table
    std::vector<std::string> indexes;  // --index files besides the structural one
    bool dryRun = false;
    bool quiet = false;  // no progress line
};

struct RepairReport {
    std::vector<std::string> repairs;   // one line per repair (written, or with --dry-run, found)
    std::vector<std::string> backups;   // "T.dbf -> T.dbf.orig"
    std::vector<std::string> failures;  // what could not be done
    bool committed = false;             // the mended files took the originals' place
};

// Answers the exit status: 0 nothing needed, 1 repaired (with --dry-run: something to repair),
// 2 not repaired (the table in use elsewhere, a write that failed, damage left).
int repairTable(const RepairOptions& options, RepairReport& report);

}  // namespace kdbf
