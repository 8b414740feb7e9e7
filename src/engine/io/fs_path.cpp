// Path helpers shared by every platform (no disk access).
#include <filesystem>
#include <string>

#include "engine/io/fs.h"
#include "engine/io/path_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace engine::io {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

std::string absolutePath(std::string_view path) {
#ifdef _WIN32
    // The wide form throughout: a narrow std::filesystem path would be read in the ANSI code
    // page and written back as UTF-8.
    if (path.empty()) return {};
    const std::wstring w = wideText(path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::string(path);
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return utf8Of(std::filesystem::path(full));
#else
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::string(path), ec);
    if (ec) return std::string(path);
    return p.lexically_normal().string();
#endif
}

std::string directoryOf(std::string_view path) {
    std::size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string fileNameOf(std::string_view path) {
    std::size_t slash = path.find_last_of(kSeparators);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extensionOf(std::string_view path) {
    std::string name = fileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot);
}

std::string stemOf(std::string_view path) {
    std::string name = fileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string withExtension(std::string_view path, std::string_view ext) {
    std::string ex = extensionOf(path);
    std::string base(path.substr(0, path.size() - ex.size()));
    return base + std::string(ext);
}

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (std::string_view(kSeparators).find(out.back()) == std::string_view::npos) out += '/';
    out += name;
    return out;
}

}  // namespace engine::io
