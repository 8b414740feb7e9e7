// The index part of `kdbf check`: the structural flag against the files beside the table, every
// tag of the structural file and of each --index file against the table's records, and, when the
// table cannot be opened (another program holds it, or it is damaged), each index file on its
// own: readable, every tag walkable, every record number one the table has.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/index_file.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "listing.h"
#include "progress.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kStructuralFlag = 0x01;

// FILE read on its own: each tag walked to its end, each record number within RECORDS. While
// another program has the table open a record number beyond it may be an append under way:
// a note then (INUSE), not a problem.
void checkFileAlone(const std::string& file, std::uint32_t records, bool inUse,
                    engine::dbf::CheckReport& report) {
    const std::string name = engine::io::fileNameOf(file);
    auto ix = engine::index::IndexFile::open(file, true);
    if (!ix.ok()) {
        report.problems.push_back(name + ": " + ix.error().message);
        return;
    }
    for (int t = 0; t < (*ix)->tagCount(); ++t) {
        const std::string tag = name + " tag " + (*ix)->tagName(t);
        engine::index::TagTree& tree = (*ix)->tag(t);
        engine::index::Cursor c;
        engine::Status s = tree.first(c);
        std::uint64_t n = 0;
        for (; s.ok() && c.valid(); s = tree.next(c)) {
            ++n;
            if (c.recno() < 1 || c.recno() > records) {
                std::string what = tag + ": key " + std::to_string(n) + " names record " +
                                   std::to_string(c.recno()) + ", the table has " +
                                   std::to_string(records);
                if (inUse && c.recno() > records)
                    report.notes.push_back(what + " (the other program may be appending)");
                else
                    report.problems.push_back(what);
                break;
            }
            if (n > 4ull * records + 1024) {
                report.problems.push_back(tag + ": the walk does not end");
                break;
            }
        }
        if (!s.ok()) report.problems.push_back(tag + ": " + s.error().message);
    }
    report.notes.push_back(name + ": " + std::to_string((*ix)->tagCount()) +
                           " tags checked on their own");
}

void checkIndexes(const std::string& path, const std::vector<std::string>& extra,
                  engine::dbf::CheckReport& report) {
    if (!report.headerOk) return;
    const std::optional<fs::path> structural = kdbf::structuralFileOf(path);
    const bool flagged = (report.header.flags & kStructuralFlag) != 0;
    // A flag without its file the table's own check reports.
    if (!flagged && structural) {
        report.problems.push_back("the header does not announce the structural index " +
                                  engine::io::utf8Of(structural->filename()) + " beside the table");
    }
    // No index file to check: the table need not be opened for them.
    if (!structural && extra.empty()) return;

    // The table alone first: when it does not open, its indexes are read on their own.
    engine::OpenMode shared;
    shared.exclusive = false;
    shared.readOnly = true;
    auto table = engine::Table::open(path, shared);
    if (!table.ok()) {
        const int n = table.error().number;
        const bool inUse = n == engine::err::kFileInUse || n == engine::err::kFileInUseByAnother;
        if (inUse) {
            report.notes.push_back("the table is in use by another program (" +
                                   table.error().message + "): its indexes are read on their own");
        }
        const std::uint32_t records = std::max(report.header.recordCount, report.recordsInFile);
        std::vector<std::string> files = extra;
        if (structural) files.insert(files.begin(), structural->string());
        for (const std::string& f : files) checkFileAlone(f, records, inUse, report);
        return;
    }
    (void)(*table)->close();

    // Index files that cannot be read are named as such; the rest is checked against the table.
    std::vector<std::string> files = extra;
    if (structural) files.insert(files.begin(), structural->string());
    for (const std::string& f : files) {
        auto ix = engine::index::IndexFile::open(f, true);
        if (!ix.ok()) {
            report.problems.push_back(engine::io::fileNameOf(f) + ": " + ix.error().message);
            return;
        }
    }

    engine::Session session;
    auto area = kdbf::openForInspection(session, path, extra, false);
    if (!area.ok()) {
        if (area.error().number == engine::err::kStructuralCdxMissing) return;  // reported
        report.problems.push_back(area.error().message);
        return;
    }
    engine::index::AreaIndexes* ix = engine::index::AreaIndexes::find(**area);
    if (!ix) return;
    const std::uint64_t records = (*area)->table().recordCount();
    kdbf::Progress progress("check", records * static_cast<std::uint64_t>(ix->tagCount()), false);
    for (int i = 0; i < ix->tagCount(); ++i) {
        engine::Status s = engine::index::verifyTag(**area, i);
        if (!s.ok()) report.problems.push_back(s.error().message);
        progress.tick(records * static_cast<std::uint64_t>(i + 1));
    }
    progress.end();
    if (ix->tagCount() > 0) {
        report.notes.push_back(std::to_string(ix->tagCount()) + " index tags checked");
    }
}

const kdbf::CheckRegistrar checkReg(checkIndexes);

}  // namespace
