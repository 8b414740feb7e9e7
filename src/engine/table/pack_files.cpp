#include "engine/table/pack_files.h"

#include <fstream>
#include <sstream>

#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"

namespace engine {

std::string packTempPath(const std::string& target) { return target + ".kpk"; }

std::string packMarkerPath(const std::string& dbfPath) { return dbfPath + ".kpm"; }

Status commitRewrite(const std::string& dbfPath,
                     const std::vector<std::pair<std::string, std::string>>& renames) {
    std::string marker = packMarkerPath(dbfPath);
    std::string dir = io::directoryOf(dbfPath);
    std::string text;
    for (const auto& [from, to] : renames) text += from + "\t" + to + "\n";
    text += "END\n";
    {
        Result<io::File> f = io::File::open(marker, io::Access::Create);
        if (!f) return f.status();
        KES_RETURN_IF_ERROR(
            f->writeAt(0, std::span<const std::uint8_t>(
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        KES_RETURN_IF_ERROR(f->sync());
    }
    KES_RETURN_IF_ERROR(io::syncDirectory(dir));
    for (const auto& [from, to] : renames) KES_RETURN_IF_ERROR(io::renameFile(from, to));
    KES_RETURN_IF_ERROR(io::syncDirectory(dir));
    KES_RETURN_IF_ERROR(io::removeFile(marker));
    return io::syncDirectory(dir);
}

Status recoverRewrite(const std::string& dbfPath, bool& changed) {
    changed = false;
    std::string marker = packMarkerPath(dbfPath);
    std::string dir = io::directoryOf(dbfPath);
    bool removed = false;
    if (io::fileExists(marker)) {
        std::ifstream in(io::fsPath(marker));
        std::string line;
        std::vector<std::pair<std::string, std::string>> renames;
        bool complete = false;
        while (std::getline(in, line)) {
            if (line == "END") {
                complete = true;
                break;
            }
            std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            renames.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
        // The marker ends with END; without it step 2 did not finish and the originals are
        // still complete.
        if (complete) {
            for (const auto& [from, to] : renames) {
                if (!io::fileExists(from)) continue;
                Status st = io::renameFile(from, to);
                // Another opener may have finished the same rename a moment ago.
                if (!st.ok() && io::fileExists(from)) return st;
                changed = true;
            }
        }
        KES_RETURN_IF_ERROR(io::syncDirectory(dir));
        (void)io::removeFile(marker);
        for (const auto& [from, to] : renames) (void)io::removeFile(from);
        removed = true;
    }
    // Temporary files of a rewrite that never reached its commit point (a torn marker may not
    // list them all).
    for (const std::string& ext : {std::string(".fpt"), std::string(".dbt"), std::string(".FPT"),
                                   std::string(".DBT"), std::string(".cdx"), std::string(".CDX")}) {
        std::string tmp = packTempPath(io::withExtension(dbfPath, ext));
        if (io::fileExists(tmp)) removed = io::removeFile(tmp).ok() || removed;
    }
    std::string tmp = packTempPath(dbfPath);
    if (io::fileExists(tmp)) removed = io::removeFile(tmp).ok() || removed;
    return removed ? io::syncDirectory(dir) : Status();
}

}  // namespace engine
