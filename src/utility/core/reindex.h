// "Reindex all files": every index of the product rebuilt from the data dictionary's INDXMAST,
// table by table in opening order, with the progress window.
//
// The four methods are those of the utility window; it holds a Reindexer and forwards to it.
// Every table is opened exclusively; a table another program holds is reported and skipped.
// Table and index names from the dictionary that would reach outside their directory (a
// separator, a drive or ".." in them) are reported and skipped, never opened or written.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utility/core/reindex_progress.h"
#include "utility/core/workspace.h"

namespace utility {

class Reindexer {
public:
    // Answers whether a table of a run directory may be reindexed (AppType::OKToReindex).
    using Permission = std::function<bool(const std::optional<std::string>& runDir)>;
    // Makes the progress window (ReindexDisplay); a NullReindexProgress when not given.
    using ProgressFactory = std::function<std::unique_ptr<ReindexProgress>()>;

    // WS must remain live while the Reindexer is used.
    Reindexer(Workspace& ws, Permission permission, ProgressFactory progress = {});

    void Reindex();
    // REQUIRES: RELATION, INDXMAST and FILEMAST open, the progress window defined.
    void ReindexIndividualFile(std::string_view tcFile);
    void ReindexDisplay();
    void ReindexCleanup();

    // The saved settings, "ON" or "OFF".
    std::string cReindexExact, cReindexDeleted, cReindexUnique;
    ReindexProgress* cReindexDisplayWindow() const { return m_window.get(); }

private:
    struct Related;
    void buildDefinitions(std::string_view file, const std::string& dir, const std::string& alias,
                          const std::string& descrip);
    void inform(const std::string& text);

    Workspace& m_ws;
    Permission m_permission;
    ProgressFactory m_progressFactory;
    std::unique_ptr<ReindexProgress> m_window;
};

// True for the seven dictionary tables that are never reindexed.
bool isDictionaryTable(std::string_view file);

}  // namespace utility
