#include "engine/table/pack_files.h"

#include <fstream>
#include <span>

#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"

namespace engine {

namespace {

std::function<void()>& stepHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void setRewriteStepHook(std::function<void()> hook) { stepHook() = std::move(hook); }

void rewriteStep() {
    if (stepHook()) stepHook()();
}

std::string packTempPath(const std::string& target) { return target + ".kpk"; }

std::string packMarkerPath(const std::string& dbfPath) { return dbfPath + ".kpm"; }

Status commitRewrite(const std::string& dbfPath, const Renames& renames) {
    return commitRenames(packMarkerPath(dbfPath), renames);
}

Status commitRenames(const std::string& markerPath, const Renames& renames, bool durable,
                     bool keepMarker) {
    const std::string dir = io::directoryOf(markerPath);
    std::string text;
    for (const auto& [from, to] : renames) text += from + "\t" + to + "\n";
    text += "END\n";
    {
        rewriteStep();
        Result<io::File> f = io::File::open(markerPath, io::Access::Create);
        if (!f) return f.status();
        // Written in two parts, so that a marker cut short is one without its END.
        const std::size_t half = text.size() / 2;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        KES_RETURN_IF_ERROR(f->writeAt(0, std::span<const std::uint8_t>(bytes, half)));
        rewriteStep();
        KES_RETURN_IF_ERROR(
            f->writeAt(half, std::span<const std::uint8_t>(bytes + half, text.size() - half)));
        rewriteStep();
        if (durable) KES_RETURN_IF_ERROR(f->sync());
    }
    rewriteStep();
    if (durable) KES_RETURN_IF_ERROR(io::syncDirectory(dir));
    for (const auto& [from, to] : renames) {
        rewriteStep();
        KES_RETURN_IF_ERROR(io::renameFile(from, to));
    }
    if (keepMarker) return {};
    // The renames are on the disk before the marker goes: a marker lost with a rename not yet
    // written would leave old and new files mixed. A marker that outlives its renames only has
    // them finished again.
    rewriteStep();
    if (durable) KES_RETURN_IF_ERROR(io::syncDirectory(dir));
    rewriteStep();
    return io::removeFile(markerPath);
}

Status renameScratch(const Renames& renames) {
    for (const auto& [from, to] : renames) {
        rewriteStep();
        KES_RETURN_IF_ERROR(io::renameFile(from, to));
    }
    return {};
}

Status recoverMarker(const std::string& markerPath, bool& changed) {
    changed = false;
    if (!io::fileExists(markerPath)) return {};
    const std::string dir = io::directoryOf(markerPath);
    std::ifstream in(io::fsPath(markerPath));
    std::string line;
    Renames renames;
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
    in.close();
    // The marker ends with END; without it step 2 did not finish and the originals are still
    // complete.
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
    (void)io::removeFile(markerPath);
    for (const auto& [from, to] : renames) (void)io::removeFile(from);
    return io::syncDirectory(dir);
}

Status recoverRewrite(const std::string& dbfPath, bool& changed) {
    const std::string dir = io::directoryOf(dbfPath);
    const bool hadMarker = io::fileExists(packMarkerPath(dbfPath));
    KES_RETURN_IF_ERROR(recoverMarker(packMarkerPath(dbfPath), changed));
    bool removed = hadMarker;
    // Temporary files of a rewrite that never reached its commit point (a torn marker may not
    // list them all).
    for (const std::string& ext : {std::string(".fpt"), std::string(".dbt"), std::string(".FPT"),
                                   std::string(".DBT"), std::string(".cdx"), std::string(".CDX")}) {
        std::string tmp = packTempPath(io::withExtension(dbfPath, ext));
        if (io::fileExists(tmp)) removed = io::removeFile(tmp).ok() || removed;
    }
    std::string tmp = packTempPath(dbfPath);
    if (io::fileExists(tmp)) removed = io::removeFile(tmp).ok() || removed;
    return removed && !hadMarker ? io::syncDirectory(dir) : Status();
}

}  // namespace engine
