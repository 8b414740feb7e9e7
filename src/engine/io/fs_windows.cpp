// Windows implementation of the file-system helpers (std::filesystem and the Win32 calls it
// lacks).
#include "engine/io/fs.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>

#include "engine/base/ascii.h"
#include "engine/io/file.h"
#include "engine/io/path_text.h"

namespace engine::io {
namespace {

namespace fs = std::filesystem;

fs::path toPath(std::string_view s) { return fsPath(s); }

std::string fromPath(const fs::path& p) { return utf8Of(p); }

Error fsError(int number, std::string_view path, const std::error_code& ec) {
    if (ec == std::errc::no_space_on_device) return makeNoRoomError(path);
    return makeErrorDetail(number, path, ec.message());
}

}  // namespace

Result<std::vector<DirEntry>> listDirectory(std::string_view dir) {
    if (FileNames* names = currentFileLayer().names()) return names->list(std::string(dir));
    std::error_code ec;
    fs::directory_iterator it(toPath(dir.empty() ? "." : dir), ec);
    if (ec) return fsError(err::kFileNotFound, dir, ec);
    std::vector<DirEntry> out;
    for (const fs::directory_entry& e : it) {
        DirEntry d;
        d.name = fromPath(e.path().filename());
        d.directory = e.is_directory(ec);
        if (!d.directory) d.size = e.file_size(ec);
        out.push_back(std::move(d));
    }
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

Result<std::vector<DirEntry>> listMatching(std::string_view dir, std::string_view pattern) {
    Result<std::vector<DirEntry>> all = listDirectory(dir);
    if (!all) return all;
    std::vector<DirEntry> out;
    for (DirEntry& e : *all)
        if (wildMatch(pattern, e.name)) out.push_back(std::move(e));
    return out;
}

bool fileExists(std::string_view path) {
    if (FileNames* names = currentFileLayer().names()) return names->exists(std::string(path));
    std::error_code ec;
    return fs::is_regular_file(toPath(path), ec);
}

bool directoryExists(std::string_view path) {
    if (currentFileLayer().names()) return true;
    std::error_code ec;
    return fs::is_directory(toPath(path.empty() ? "." : path), ec);
}

std::string findFileNoCase(std::string_view dir, std::string_view name) {
    if (FileNames* names = currentFileLayer().names()) {
        for (const DirEntry& e : names->list(std::string(dir)))
            if (equalsNoCase(e.name, name)) return e.name;
        return {};
    }
    // Windows file names ignore case already.
    return fileExists(joinPath(dir, name)) ? std::string(name) : std::string();
}

std::string resolveNoCase(std::string_view path) {
    return fileExists(path) ? std::string(path) : std::string();
}

Status copyFile(std::string_view from, std::string_view to) {
    std::error_code ec;
    fs::copy_file(toPath(from), toPath(to), fs::copy_options::overwrite_existing, ec);
    if (ec) return fsError(err::kAccessDenied, from, ec);
    return {};
}

Status makeDirectory(std::string_view dir) {
    std::error_code ec;
    fs::create_directories(toPath(dir), ec);
    if (ec && !directoryExists(dir)) return fsError(err::kAccessDenied, dir, ec);
    return {};
}

Status removeFile(std::string_view path) {
    if (FileNames* names = currentFileLayer().names()) return names->remove(std::string(path));
    std::error_code ec;
    fs::remove(toPath(path), ec);
    if (ec) return fsError(err::kAccessDenied, path, ec);
    return {};
}

Status renameFile(std::string_view from, std::string_view to) {
    KES_RETURN_IF_ERROR(currentFileLayer().beforeRename(std::string(from)));
    if (FileNames* names = currentFileLayer().names())
        return names->rename(std::string(from), std::string(to));
    std::wstring a = widePath(from), b = widePath(to);
    if (!MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return makeNoRoomError(to);
        return makeErrorDetail(err::kAccessDenied, from,
                               "rename: Windows error " + std::to_string(code));
    }
    return {};
}

// MOVEFILE_WRITE_THROUGH already makes the rename durable.
Status syncDirectory(std::string_view) { return {}; }

Result<std::uint64_t> freeSpace(std::string_view path) {
    std::error_code ec;
    fs::space_info s = fs::space(toPath(path.empty() ? "." : path), ec);
    if (ec) return fsError(err::kFileNotFound, path, ec);
    return static_cast<std::uint64_t>(s.available);
}

Result<std::string> makeTempDirectory(std::string_view prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return fsError(err::kAccessDenied, "temp", ec);
    std::mt19937_64 rng(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / (std::string(prefix) + std::to_string(rng() % 1000000000ull));
        if (fs::create_directory(p, ec)) return fromPath(p);
    }
    return makeErrorDetail(err::kAccessDenied, fromPath(base), "no temporary directory");
}

Status removeTree(std::string_view dir) {
    std::error_code ec;
    fs::remove_all(toPath(dir), ec);
    if (ec) return fsError(err::kAccessDenied, dir, ec);
    return {};
}

}  // namespace engine::io

#endif  // _WIN32
