#include "utility/core/product_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/base/ascii.h"
#include "utility/core/text.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The entries of DIR whose names equal NAME without regard to case, in name order.
std::vector<std::string> caseMatches(const std::string& dir, std::string_view name) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? std::string(".") : dir, ec);
    if (ec) return found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string entry = it->path().filename().string();
        if (engine::equalsNoCase(entry, name)) found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string joinNative(const std::string& dir, std::string_view part) {
    if (dir.empty()) return std::string(part);
    if (dir.back() == '/') return dir + std::string(part);
    return dir + "/" + std::string(part);
}

}  // namespace

engine::Result<std::string> toNativePath(std::string_view productPath, const DriveMap& drives,
                                         std::string_view home) {
    std::string out;
    std::string_view rest = productPath;
    if (rest.size() >= 2 && rest[1] == ':' && isDriveLetter(rest[0])) {
        std::optional<std::string> root = drives.root(rest[0]);
        if (!root) return engine::makeError(engine::err::kInvalidPath, productPath);
        out = *root;
        rest.remove_prefix(2);
        if (!rest.empty() && !isSeparator(rest.front()) && !out.empty() && out.back() != '/') {
            out += '/';
        }
    } else if (!home.empty() && (rest.empty() || !isSeparator(rest.front()))) {
        out = std::string(home);
        if (!rest.empty() && out.back() != '/') out += '/';
    }
    for (char c : rest) {
        char n = c == '\\' ? '/' : c;
        // A drive root ending in '/' followed by a path starting with one: keep a single slash.
        if (n == '/' && !out.empty() && out.back() == '/') continue;
        out += n;
    }
    return out;
}

std::optional<std::string> findExisting(std::string_view nativePath) {
    std::string path(nativePath);
    if (path.empty()) return std::nullopt;
    if (exists(path)) return path;

    std::string current;
    std::size_t pos = 0;
    if (path.front() == '/') {
        current = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        std::string candidate = joinNative(current, part);
        if (part == "." || part == ".." || exists(candidate)) {
            current = std::move(candidate);
            continue;
        }
        std::vector<std::string> matches = caseMatches(current, part);
        if (matches.empty()) return std::nullopt;
        current = joinNative(current, matches.front());
    }
    return current.empty() ? std::nullopt : std::optional<std::string>(current);
}

int countMatches(std::string_view nativePath) {
    std::string path(nativePath);
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return 0;
    if (slash == 0) dir.assign(1, '/');
    if (!dir.empty()) {
        std::optional<std::string> real = findExisting(dir);
        if (!real) return 0;
        dir = *real;
    }
    return static_cast<int>(caseMatches(dir, name).size());
}

engine::Result<std::string> resolvePath(std::string_view productPath, const DriveMap& drives,
                                        std::string_view home) {
    engine::Result<std::string> native = toNativePath(productPath, drives, home);
    if (!native) return native;
    if (std::optional<std::string> real = findExisting(*native)) return *real;
    return native;
}

std::string joinProductPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && !isSeparator(out.back())) out += '\\';
    out += name;
    return out;
}

bool isPlainName(std::string_view name) {
    std::string_view t = trimmed(name);
    if (t.empty()) return false;
    if (t.find("..") != std::string_view::npos) return false;
    for (char c : t) {
        if (isSeparator(c) || c == ':' || c == '\0') return false;
    }
    return true;
}

}  // namespace utility
