// "Pack user files" and batch flag u: every user table packed in its staging directory, its
// structural index rebuilt by the pack and its other index files built beside it, all committed
// with the table as one unit.
//
// Room is tested per table before it is packed: the copy and the packed files it is rewritten
// to, DBF, FPT and indexes, each in whole blocks of the user directory's file system. A table
// without that room, or whose pack finds the disk full, keeps its files and is named in the
// message on the lack of space at the end.
#include <filesystem>
#include <map>

#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "utility/core/dictionary.h"
#include "utility/core/product_path.h"
#include "utility/core/table_files.h"
#include "utility/core/text.h"
#include "utility/core/user_file_operations.h"
#include "utility/core/user_file_support.h"
#include "utility/core/user_files.h"

namespace utility {

namespace fs = std::filesystem;
using namespace userfiles;

namespace {

// The files a pack of DBF writes twice over (the staged copy and the packed files): the table,
// its memo and structural index, and the other index files INDXMAST gives it.
std::vector<std::string> packedFiles(const std::string& dbf,
                                     const std::vector<std::string>& otherIndexes) {
    std::vector<std::string> files;
    const std::string dir = engine::io::directoryOf(dbf);
    const std::string stem = engine::io::stemOf(dbf);
    std::vector<std::string> names = {stem + ".dbf", stem + ".fpt", stem + ".cdx"};
    for (const std::string& other : otherIndexes) names.push_back(other);
    for (const std::string& name : names) {
        const std::string found = engine::io::findFileNoCase(dir, name);
        if (found.empty()) continue;
        files.push_back(engine::io::joinPath(dir, found));
        files.push_back(files.back());
    }
    return files;
}

}  // namespace

bool UserFileOperations::buildAside(const std::string& table, StagedTable& staged,
                                    const std::map<std::string, std::string>& copies) {
    if (!m_hooks.buildAside) return true;
    engine::Result<engine::Renames> built = m_hooks.buildAside(table, staged.stagedDbf, copies);
    if (!built) return false;
    // An index build forces its file to the disk when it completes.
    for (const auto& [from, to] : *built) addStagedFile(staged, from, to, true);
    return true;
}

void UserFileOperations::Pack() {
    errors::Routine r = m_routines.method(QStringLiteral("Pack"));
    SettingsGuard settings(m_ws.session);
    if (!KES_RUN(r, m_ws.session.closeAll())) return;
    const std::string caption = m_ws.caption;
    const std::string dir = userDirectory();
    const std::string native = userNative();

    std::unique_ptr<CollectUserFiles> found = CollectUserFiles::create(m_ws, false, dir);
    if (!found) {
        return refuse("No user files could be found in the data dictionary. Pack not completed.",
                      caption);
    }
    if (found->nFilesNotFound > 0) {
        return refuse(std::to_string(found->nFilesNotFound) +
                          " of the user files in the Kestrine user directory (" + dir +
                          ") are missing or incomplete.\r\rTry reindexing first, but if after "
                          "that you get this message again, you may need to restore your user "
                          "files from a backup.",
                      caption);
    }
    bool skipped = false;
    bool packed = true;
    // The tables' commits share the last sync of the directory, at the end of the pack (or of
    // this function, whichever way it is left).
    PendingCommits pending;
    struct Finish {
        PendingCommits& p;
        errors::Routine& r;
        ~Finish() { (void)KES_RUN(r, finishCommits(p)); }
    } finish{pending, r};
    {
        // The notice stays while the tables are packed, and goes before any message on the outcome.
        struct Notice {
            Notice() {
                platform::messageService().notice(QStringLiteral("Packing user files..."), 0);
            }
            ~Notice() { platform::messageService().notice(QString(), 0); }
            Notice(const Notice&) = delete;
            Notice& operator=(const Notice&) = delete;
        } notice;
        const std::map<std::string, std::vector<std::string>> otherIndexes =
            otherIndexFilesByTable(m_ws);
        for (const std::string& name : found->aFilesFound) {
            std::string onDisk = engine::io::findFileNoCase(native, name);
            const std::string dbf = engine::io::joinPath(native, onDisk.empty() ? name : onDisk);
            const std::string table = engine::io::stemOf(name);
            auto others = otherIndexes.find(upper(table));
            // Measured where the pack writes: the user directory's file system.
            if (!DiskRoom(m_ws,
                          packedFiles(dbf, others == otherIndexes.end() ? std::vector<std::string>()
                                                                        : others->second),
                          native)) {
                skipped = true;
                continue;
            }
            bool builtAside = true;
            auto packOne = [&]() -> engine::Status {
                builtAside = true;
                engine::Status s = packTableFiles(
                    dbf,
                    [&](StagedTable& t) -> engine::Status {
                        if (buildAside(table, t, {{upper(table), t.stagedDbf}})) return {};
                        builtAside = false;
                        return engine::Status::fail(engine::err::kUserError);
                    },
                    &pending);
                if (!builtAside) return {};  // reported by the build
                if (isNoRoom(s)) {
                    skipped = true;
                    return {};
                }
                return s;
            };
            engine::Status s;
            if (!KES_RUN(r, s = packOne())) return;
            if (!s.ok() || !builtAside) packed = false;
            if (r.abandoned()) return;
        }
    }
    if (skipped) {
        return refuse(
            "One or more of the user files could not be packed, due to lack of dick space. "
            "\r\rPlease delete some files from your " +
                defaultDrive(m_ws) + " drive (Kestrine's home drive) and try again.",
            caption);
    }
    if (!packed) return;
    if (!(m_hooks.packFlagGiven && m_hooks.packFlagGiven())) {
        inform("User files successfully packed.", caption);
    }
}

}  // namespace utility
