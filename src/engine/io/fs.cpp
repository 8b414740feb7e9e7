// POSIX implementation of the file-system helpers; fs_windows.cpp is the Windows one and
// fs_path.cpp holds the path helpers both share.
#include "engine/io/fs.h"

#include "engine/io/path_text.h"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/base/ascii.h"
#include "engine/io/file.h"

namespace engine::io {
namespace {

Error fsError(int number, std::string_view path, std::string_view what) {
    if (errno == ENOSPC || errno == EDQUOT) return makeNoRoomError(path);
    return makeErrorDetail(number, path, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Result<std::vector<DirEntry>> listDirectory(std::string_view dir) {
    if (FileNames* names = currentFileLayer().names()) return names->list(std::string(dir));
    std::string d(dir.empty() ? "." : dir);
    DIR* h = ::opendir(d.c_str());
    if (!h) {
        if (errno == ENOENT || errno == ENOTDIR) return fsError(err::kFileNotFound, dir, "list");
        return fsError(err::kAccessDenied, dir, "list");
    }
    std::vector<DirEntry> out;
    while (dirent* e = ::readdir(h)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        entry.name = std::string(name);
        struct stat st {};
        if (::stat(joinPath(d, name).c_str(), &st) == 0) {
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.directory = S_ISDIR(st.st_mode);
            entry.modifiedUnix = st.st_mtime;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(h);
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
    struct stat st {};
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(std::string_view path) {
    if (currentFileLayer().names()) return true;
    struct stat st {};
    return ::stat(std::string(path.empty() ? "." : path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string findFileNoCase(std::string_view dir, std::string_view name) {
    if (FileNames* names = currentFileLayer().names()) {
        for (const DirEntry& e : names->list(std::string(dir)))
            if (equalsNoCase(e.name, name)) return e.name;
        return {};
    }
    if (fileExists(joinPath(dir, name))) return std::string(name);
    std::string d(dir.empty() ? "." : dir);
    DIR* h = ::opendir(d.c_str());
    if (!h) return {};
    std::string found;
    while (dirent* e = ::readdir(h)) {
        if (equalsNoCase(e->d_name, name) && fileExists(joinPath(dir, e->d_name))) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(h);
    return found;
}

std::string resolveNoCase(std::string_view path) {
    if (fileExists(path)) return std::string(path);
    std::string dir = directoryOf(path);
    std::string name = findFileNoCase(dir, fileNameOf(path));
    if (name.empty()) return {};
    return joinPath(dir, name);
}

Status copyFile(std::string_view from, std::string_view to) {
    Result<File> in = File::open(from, Access::Read);
    if (!in) return in.status();
    Result<File> out = File::open(to, Access::Create);
    if (!out) return out.status();
    std::vector<std::uint8_t> buf(1 << 16);
    std::uint64_t off = 0;
    while (true) {
        Result<std::size_t> n = in->readAt(off, buf);
        if (!n) return n.status();
        if (*n == 0) break;
        KES_RETURN_IF_ERROR(out->writeAt(off, std::span<const std::uint8_t>(buf.data(), *n)));
        off += *n;
    }
    return out->sync();
}

Status makeDirectory(std::string_view dir) {
    std::error_code ec;
    std::filesystem::create_directories(fsPath(dir), ec);
    if (ec && !directoryExists(dir))
        return makeErrorDetail(err::kAccessDenied, dir, "mkdir: " + ec.message());
    return {};
}

Status removeFile(std::string_view path) {
    if (FileNames* names = currentFileLayer().names()) return names->remove(std::string(path));
    if (::unlink(std::string(path).c_str()) != 0 && errno != ENOENT)
        return fsError(err::kAccessDenied, path, "remove");
    return {};
}

Status renameFile(std::string_view from, std::string_view to) {
    KES_RETURN_IF_ERROR(currentFileLayer().beforeRename(std::string(from)));
    if (FileNames* names = currentFileLayer().names())
        return names->rename(std::string(from), std::string(to));
    if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0)
        return fsError(err::kAccessDenied, from, "rename");
    return {};
}

Status syncDirectory(std::string_view dir) {
    if (currentFileLayer().names()) return {};
    std::string d(dir.empty() ? "." : dir);
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fsError(err::kAccessDenied, dir, "open directory");
    int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) return fsError(err::kAccessDenied, dir, "sync directory");
    return {};
}

Result<std::uint64_t> freeSpace(std::string_view path) {
    struct statvfs st {};
    if (::statvfs(std::string(path.empty() ? "." : path).c_str(), &st) != 0)
        return fsError(err::kFileNotFound, path, "statvfs");
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

Result<std::string> makeTempDirectory(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = joinPath(base && *base ? base : "/tmp", std::string(prefix) + "XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return fsError(err::kAccessDenied, tmpl, "mkdtemp");
    return std::string(buf.data());
}

Status removeTree(std::string_view dir) {
    std::error_code ec;
    std::filesystem::remove_all(fsPath(dir), ec);
    if (ec) return makeErrorDetail(err::kAccessDenied, dir, "remove: " + ec.message());
    return {};
}

}  // namespace engine::io

#endif  // !_WIN32
