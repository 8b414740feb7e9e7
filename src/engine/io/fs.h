// File-system helpers the operations use: directory listings with sizes, copies, directories,
// free space, renames. Paths are the platform's own; no case folding is done here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine::io {

struct DirEntry {
    std::string name;  // file name without directory
    std::uint64_t size = 0;
    bool directory = false;
    std::int64_t modifiedUnix = 0;  // seconds since 1970
};

// Entries of DIR (without "." and ".."), sorted by name. Error 1 when DIR does not exist.
Result<std::vector<DirEntry>> listDirectory(std::string_view dir);
// Entries of DIR whose name matches PATTERN ('*' and '?', case-insensitive), sorted by name.
Result<std::vector<DirEntry>> listMatching(std::string_view dir, std::string_view pattern);

// The names of a file layer that keeps its own files (an in-memory one): the helpers below ask
// it instead of the OS while such a layer is in place (file.h, FileLayer::names).
class FileNames {
public:
    virtual ~FileNames() = default;
    virtual bool exists(const std::string& path) = 0;
    virtual std::vector<DirEntry> list(const std::string& dir) = 0;
    virtual Status remove(const std::string& path) = 0;
    virtual Status rename(const std::string& from, const std::string& to) = 0;
};

bool fileExists(std::string_view path);
bool directoryExists(std::string_view path);
// The name of an existing file in DIR equal to NAME ignoring case ("" when none): tables written
// on Windows arrive with any case.
std::string findFileNoCase(std::string_view dir, std::string_view name);
// PATH itself when it exists, else the same path with its last component matched ignoring case,
// else "".
std::string resolveNoCase(std::string_view path);

// Copies FROM to TO (overwriting), then syncs TO.
Status copyFile(std::string_view from, std::string_view to);
// Creates DIR and missing parents. Succeeds when it exists already.
Status makeDirectory(std::string_view dir);
Status removeFile(std::string_view path);
// Atomic within one file system; replaces TO.
Status renameFile(std::string_view from, std::string_view to);
// Syncs the directory entry list of DIR (after a rename) so the rename survives a crash.
Status syncDirectory(std::string_view dir);
// Bytes available to this user on the file system holding PATH.
Result<std::uint64_t> freeSpace(std::string_view path);

// Path helpers. absolutePath resolves against the current directory without touching the disk.
std::string absolutePath(std::string_view path);
std::string directoryOf(std::string_view path);  // "" when PATH has no directory part
std::string fileNameOf(std::string_view path);   // last component
std::string stemOf(std::string_view path);       // last component without extension
std::string extensionOf(std::string_view path);  // ".dbf", "" when none
std::string withExtension(std::string_view path, std::string_view ext);  // replaces or adds
std::string joinPath(std::string_view dir, std::string_view name);

// A fresh directory under the system's temporary directory; the caller removes it.
Result<std::string> makeTempDirectory(std::string_view prefix);
// Removes DIR and everything below it.
Status removeTree(std::string_view dir);

}  // namespace engine::io
