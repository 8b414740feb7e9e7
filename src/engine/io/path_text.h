// File names between the engine and the operating system. The engine's paths are UTF-8 on every
// platform. On Windows every file call takes them through widePath (UTF-16; past the Win32 limit
// of 260 characters the \\?\ form), and std::filesystem paths are made and read only through
// fsPath and utf8Of, never from or to the ANSI code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace engine::io {

// PATH as the file system's path (the \\?\ form on Windows when it is long), and back.
std::filesystem::path fsPath(std::string_view path);
// The UTF-8 form of P; a \\?\ prefix is left out (\\?\UNC\ becomes \\).
std::string utf8Of(const std::filesystem::path& p);

#ifdef _WIN32
// PATH for a wide Win32 call: UTF-16, and, when it is 248 characters or more, made absolute
// with the \\?\ prefix (\\?\UNC\ for a share). A path given with the prefix is kept as given,
// its slashes turned into backslashes.
std::wstring widePath(std::string_view path);
// Plain conversions, for arguments and texts that are no file names.
std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);
#endif

}  // namespace engine::io
