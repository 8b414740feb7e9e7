#include "utility/core/user_files.h"

#include <algorithm>
#include <filesystem>
#include <set>

#ifndef _WIN32
#include <sys/statvfs.h>
#endif

#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "utility/core/field_read.h"
#include "utility/core/product_path.h"
#include "utility/core/text.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

// Opens table NAME for a lookup unless it is open; closes it again when this opened it.
class DictionaryTable {
public:
    DictionaryTable(Workspace& ws, const char* name) : m_ws(ws) {
        m_area = ws.session.findAlias(name);
        if (m_area) return;
        engine::Result<engine::WorkArea*> opened = ws.open(name, {}, 0);
        if (opened) {
            m_area = *opened;
            m_opened = true;
        }
    }
    ~DictionaryTable() {
        if (m_opened) (void)m_ws.session.closeArea(m_area->number());
    }
    DictionaryTable(const DictionaryTable&) = delete;
    DictionaryTable& operator=(const DictionaryTable&) = delete;
    engine::WorkArea* get() const { return m_area; }

private:
    Workspace& m_ws;
    engine::WorkArea* m_area = nullptr;
    bool m_opened = false;
};

FreeSpaceProbe& probe() {
    static FreeSpaceProbe p;
    return p;
}

}  // namespace

std::unique_ptr<CollectUserFiles> CollectUserFiles::create(
    Workspace& ws, std::optional<bool> tlAllParts, std::optional<std::string> tcSourceDirectory) {
    std::unique_ptr<CollectUserFiles> c(new CollectUserFiles(ws));
    c->allParts = tlAllParts.value_or(false);
    c->directory = tcSourceDirectory ? std::string(trimmed(*tcSourceDirectory)) + "\\" : "USER\\";
    if (!c->GetUserFileNames()) return nullptr;

    engine::Result<std::string> native = toNativePath(c->directory, ws.drives, ws.home);
    const std::string dir = native ? findExisting(*native).value_or(*native) : std::string();
    auto present = [&](const std::string& file) -> std::optional<std::string> {
        if (dir.empty()) return std::nullopt;
        std::string found = engine::io::findFileNoCase(dir, file);
        if (found.empty()) return std::nullopt;
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(dir) / found, ec)) return std::nullopt;
        return found;
    };
    const std::set<std::string> withMemo = c->tablesWithMemoFields();
    for (const UserFile& f : c->aUserFiles) {
        const std::string dbf = f.name + ".dbf";
        const std::string cdx = f.name + ".cdx";
        const std::string fpt = f.name + ".fpt";
        const bool memo = withMemo.count(upper(f.name)) > 0;
        const bool complete = present(dbf) && present(cdx) && (!memo || present(fpt));
        if (!complete) {
            c->aFilesNotFound.emplace_back(trimmed(f.description));
            continue;
        }
        c->aFilesFound.push_back(dbf);
        if (c->allParts) {
            c->aFilesFound.push_back(cdx);
            if (memo) c->aFilesFound.push_back(fpt);
        }
    }
    c->nFilesFound = static_cast<int>(c->aFilesFound.size());
    c->nFilesNotFound = static_cast<int>(c->aFilesNotFound.size());
    return c;
}

bool CollectUserFiles::GetUserFileNames() {
    aUserFiles.clear();
    DictionaryTable filemast(m_ws, "FILEMAST");
    engine::WorkArea* fm = filemast.get();
    if (!fm) return false;
    engine::Table& t = fm->table();
    for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
        if (!t.goTo(n).ok() || t.isDeleted()) continue;
        if (upper(trimmed(fieldText(*fm, "RUN_DIR"))) != upper(kUserRunDir)) continue;
        std::string name(trimmed(fieldText(*fm, "FILE")));
        if (!isPlainName(name)) continue;  // never a path out of the directory
        std::string description = fieldText(*fm, "DESCRIP");
        aUserFiles.push_back({name, description, upper(description)});
    }
    std::stable_sort(aUserFiles.begin(), aUserFiles.end(),
                     [](const UserFile& a, const UserFile& b) {
                         return a.upperDescription < b.upperDescription;
                     });
    return !aUserFiles.empty();
}

std::set<std::string> CollectUserFiles::tablesWithMemoFields() const {
    std::set<std::string> out;
    DictionaryTable datadict(m_ws, "DATADICT");
    engine::WorkArea* dd = datadict.get();
    if (!dd) return out;
    engine::Table& t = dd->table();
    for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
        if (!t.goTo(n).ok() || t.isDeleted()) continue;
        if (upper(trimmed(fieldText(*dd, "FIELD_TYPE"))) == "M") {
            out.insert(upper(trimmed(fieldText(*dd, "FILE"))));
        }
    }
    return out;
}

std::map<std::string, std::vector<std::string>> otherIndexFilesByTable(Workspace& ws) {
    std::map<std::string, std::vector<std::string>> out;
    DictionaryTable indxmast(ws, "INDXMAST");
    engine::WorkArea* im = indxmast.get();
    if (!im) return out;
    engine::Table& t = im->table();
    for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
        if (!t.goTo(n).ok() || t.isDeleted()) continue;
        const std::string table = upper(trimmed(fieldText(*im, "FILE")));
        const std::string file = upper(trimmed(fieldText(*im, "INDFILE")));
        if (file.empty() || file == table || !isPlainName(file)) continue;
        const std::string name = file + (trimmed(fieldText(*im, "TAG")).empty() ? ".IDX" : ".CDX");
        std::vector<std::string>& files = out[table];
        if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
    }
    return out;
}

std::string defaultDrive(const Workspace& ws) { return driveOfNative(ws, ws.home); }

std::string driveOfNative(const Workspace& ws, const std::string& path) {
    char best = 'C';
    std::size_t bestLength = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<std::string> root = ws.drives.root(letter);
        if (!root) continue;
        std::string r = *root;
        if (r.size() > 1 && r.back() == '/') r.pop_back();
        const bool inside =
            path == r || r == "/" ||
            (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/');
        if (inside && r.size() > bestLength) {
            best = letter;
            bestLength = r.size();
        }
    }
    return std::string(1, best) + ":";
}

std::string driveOf(const Workspace& ws, std::string_view destination) {
    if (destination.size() >= 2 && destination[1] == ':')
        return std::string(destination.substr(0, 2));
    return defaultDrive(ws);
}

void setFreeSpaceProbe(FreeSpaceProbe p) { probe() = std::move(p); }

namespace {

// The nearest existing part of PATH.
std::string existingPart(const std::string& path) {
    std::error_code ec;
    fs::path p = path.empty() ? fs::path(".") : fs::path(path);
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    if (p.empty()) p = ".";
    return p.string();
}

}  // namespace

std::uint64_t blockSizeAt(const std::string& path) {
#ifndef _WIN32
    struct statvfs st {};
    if (::statvfs(existingPart(path).c_str(), &st) == 0 && st.f_frsize > 0) return st.f_frsize;
#else
    (void)path;
#endif
    return 4096;
}

std::optional<std::uint64_t> freeSpaceAt(const std::string& path) {
    if (probe()) return probe()(path);
    engine::Result<std::uint64_t> free = engine::io::freeSpace(existingPart(path));
    if (!free) return std::nullopt;
    return *free;
}

bool DiskRoom(const Workspace& ws, const std::vector<std::string>& taFilesToTest,
              std::string_view tcDestination) {
    // The drive's directory: the destination itself when it names a drive or is a native
    // absolute path (its nearest existing part is measured), otherwise the home directory's.
    std::string where = ws.home;
    if (!tcDestination.empty() && tcDestination[0] == '/') {
        where = std::string(tcDestination);
    } else if (tcDestination.size() >= 2 && tcDestination[1] == ':') {
        engine::Result<std::string> native = toNativePath(tcDestination, ws.drives, ws.home);
        if (!native) return false;  // a drive that cannot be read has no room
        where = *native;
    }
    const std::uint64_t block = blockSizeAt(where);
    std::uint64_t total = 0;
    for (const std::string& file : taFilesToTest) {
        std::error_code ec;
        std::uintmax_t size = fs::file_size(file, ec);
        if (!ec) total += (size + block - 1) / block * block;
    }
    std::optional<std::uint64_t> free = freeSpaceAt(where);
    return free && *free >= total;
}

}  // namespace utility
