// "Reindex all files": every index of the product rebuilt from the data dictionary's INDXMAST,
// table by table in opening order, with the progress window.
//
// The four methods are those of the utility window; it holds a Reindexer and forwards to it.
// Every table is opened exclusively; a table another program holds is reported and skipped.
// Table and index names from the dictionary that would reach outside their directory (a
// separator, a drive or ".." in them) are reported and skipped, never opened or written.
//
// Run-time errors (a dictionary table missing or damaged, a build that fails) go through the
// window's error routing to goError; the failures the operation expects keep their messages.
// A table is held exclusively from the moment its structural-index flag is cleared until it is
// rebuilt, and ends either with its old index files or with a complete new set: the old files
// are set aside while the new ones are built and put back, with the flag as it was, when the
// table cannot be opened or a build fails. Old files a killed run left set aside are removed by
// the next full run, in a directory whose tables all came out whole (see removeLeftovers).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/pack_files.h"
#include "utility/core/operation_routines.h"
#include "utility/core/reindex_progress.h"
#include "utility/core/workspace.h"

namespace engine {
class WorkArea;
}

namespace utility {

namespace ops {
struct IndexRequest;
}

class Reindexer {
public:
    // Answers whether a table of a run directory may be reindexed (AppType::OKToReindex).
    using Permission = std::function<bool(const std::optional<std::string>& runDir)>;
    // Makes the progress window (ReindexDisplay); a NullReindexProgress when not given.
    using ProgressFactory = std::function<std::unique_ptr<ReindexProgress>()>;

    // WS must remain live while the Reindexer is used.
    // ROUTINES: where the statements' run-time errors go (the utility window).
    Reindexer(Workspace& ws, Permission permission, ProgressFactory progress = {},
              OperationRoutines routines = {});

    void Reindex();
    // Every index of the tables FILES (dictionary names), rebuilt as Reindex rebuilds them.
    void ReindexTables(const std::vector<std::string>& files);
    // REQUIRES: RELATION, INDXMAST and FILEMAST open, the progress window defined.
    void ReindexIndividualFile(std::string_view tcFile);
    void ReindexDisplay();
    void ReindexCleanup();

    // The index files other than the structural one that INDXMAST defines for table FILE, built
    // over the staged copy STAGED_DBF into its directory, for a replacement that commits them
    // with the table. The related tables named in STAGED (upper-case table name -> DBF) are read
    // from those copies. Answers each file built with the file it is to replace; an error when a
    // definition could not be built (reported already) or the run was abandoned.
    engine::Result<engine::Renames> BuildAside(std::string_view file, const std::string& stagedDbf,
                                               const std::map<std::string, std::string>& staged);

    // Checks, without changing anything, every table FILEMAST names (header, record count, memo
    // pointers) and every tag INDXMAST defines for it, against its definition (expression, FOR,
    // direction, uniqueness) and against the records. One line per problem:
    // "TABLE, FILE: what differs". Empty when everything is sound (reindex_verify.cpp).
    std::vector<std::string> Verify();

    // The saved settings, "ON" or "OFF".
    std::string cReindexExact, cReindexDeleted, cReindexUnique;
    ReindexProgress* cReindexDisplayWindow() const { return m_window.get(); }

private:
    struct Related;
    class IndexFiles;
    // What the tables of a full run came to, by the directory each table lives in.
    struct RunOutcome {
        struct Directory {
            std::vector<std::string> tables;  // the table files
            bool whole = true;                // every one of them rebuilt completely
        };
        std::map<std::string, Directory> directories;
        std::vector<std::string> visited;  // upper-case names
        bool everyDirectoryKnown = true;
    };
    void noteOutcome(std::string_view file, const std::optional<std::string>& dbf, bool whole);
    // Removes the old files a killed run left set aside in the directories whose tables were all
    // rebuilt whole, while holding those tables.
    static void removeLeftovers(const RunOutcome& outcome);
    struct Definition;
    struct Relations;
    // Builds every definition of FILE; false when a build failed or the run is abandoned.
    bool buildDefinitions(errors::Routine& r, std::string_view file, const std::string& dir,
                          const std::string& alias, IndexFiles& files);
    // Its steps, for one table NAME (upper case) of DIR:
    // the INDXMAST rows of NAME in the order of the FILE tag (false: the run is abandoned);
    bool definitionRows(errors::Routine& r, const std::string& name,
                        std::vector<std::uint32_t>& rows);
    // the definition at INDXMAST's current row, and the old files its names replace once they
    // have been found usable;
    Definition readDefinition(engine::WorkArea& im) const;
    std::vector<std::string> oldFiles(const Definition& d, const std::string& name,
                                      const std::string& dir) const;
    // while BuildAside runs, those names moved into its staging directory (noted as built);
    void stageAside(std::vector<std::string>& targets);
    // its old files set aside (false, reported, when one cannot be moved);
    bool makeWay(const Definition& d, const std::string& name, IndexFiles& files);
    // the tables its key or filter names opened and related to TABLE (false: abandoned);
    bool relateTables(errors::Routine& r, const Definition& d, const std::string& name,
                      engine::WorkArea& table, Relations& out);
    void letRelatedGo(engine::WorkArea& table, const Relations& relations);
    // its index built with its collation (false: the build failed or the run is abandoned).
    bool buildIndex(errors::Routine& r, const Definition& d, const std::string& name,
                    engine::WorkArea& table);
    void inform(const std::string& text);
    // Saves EXACT, DELETED and UNIQUE for ReindexCleanup and sets them as reindexing needs them.
    void saveSettings();
    // Opens RELATION, INDXMAST (by FILE) and FILEMAST for the statements of R: FILEMAST's area,
    // null when one of them failed.
    engine::WorkArea* openDictionary(errors::Routine& r);

    Workspace& m_ws;
    Permission m_permission;
    ProgressFactory m_progressFactory;
    OperationRoutines m_routines;
    std::unique_ptr<ReindexProgress> m_window;
    RunOutcome* m_outcome = nullptr;  // while Reindex runs
    // While BuildAside runs: where the files go instead of the table's directory.
    struct Aside {
        std::string staging;                               // native directory
        const std::map<std::string, std::string>* staged;  // related tables' copies
        engine::Renames built;                             // staged file -> target
    };
    Aside* m_aside = nullptr;
    // While Verify runs: the table at hand and the problems found; nothing is built or moved.
    struct Checking {
        std::string table;       // upper-case name
        std::string structural;  // its structural index file's name
        std::vector<std::string>* problems;
        void note(const std::string& file, const std::string& what) const {
            problems->push_back(table + ", " + file + ": " + what);
        }
    };
    Checking* m_verify = nullptr;
    // The definition REQ (key, FOR, direction, uniqueness, tag, file) against the tag the area
    // has of that name, and that tag against the records.
    void verifyDefinition(engine::WorkArea& area, const ops::IndexRequest& req);
    // buildDefinitions of FILE in its checking mode.
    void checkDefinitions(errors::Routine& r, std::string_view file, const std::string& dir,
                          const std::string& alias);
};

// True for the seven dictionary tables that are never reindexed.
bool isDictionaryTable(std::string_view file);

}  // namespace utility
