#include "engine/io/path_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace engine::io {

#ifdef _WIN32

namespace {

constexpr std::size_t kLongPath = 248;  // CreateDirectoryW's limit; files have 260

bool hasLongPrefix(std::wstring_view w) {
    return w.size() >= 4 && w[0] == L'\\' && w[1] == L'\\' && w[2] == L'?' && w[3] == L'\\';
}

std::wstring fullPath(const std::wstring& w) {
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
    out.resize(n);
    return out;
}

std::wstring stripPrefix(std::wstring w) {
    if (!hasLongPrefix(w)) return w;
    if (w.compare(4, 4, L"UNC\\") == 0) return L"\\\\" + w.substr(8);
    return w.substr(4);
}

}  // namespace

std::wstring wideText(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string utf8Text(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                            nullptr);
    return s;
}

std::wstring widePath(std::string_view path) {
    std::wstring w = wideText(path);
    if (hasLongPrefix(w)) {
        for (wchar_t& c : w)
            if (c == L'/') c = L'\\';
        return w;
    }
    if (w.size() < kLongPath) return w;
    std::wstring full = fullPath(w);  // absolute, separators and dots resolved
    if (hasLongPrefix(full)) return full;
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::filesystem::path fsPath(std::string_view path) {
    return std::filesystem::path(widePath(path));
}

std::string utf8Of(const std::filesystem::path& p) { return utf8Text(stripPrefix(p.wstring())); }

#else

std::filesystem::path fsPath(std::string_view path) {
    return std::filesystem::path(std::string(path));
}

std::string utf8Of(const std::filesystem::path& p) { return p.string(); }

#endif

}  // namespace engine::io
