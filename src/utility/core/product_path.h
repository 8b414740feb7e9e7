// Product paths on this system.
//
// The dictionary writes directories with backslashes ("data files\static", "D:\static"), names in
// upper case, and the files on disk may be in any case. A product path is turned into a native
// one by taking both separators, mapping a drive letter through the DriveMap, and placing a
// relative path under the product's home directory. Looking a file up takes the exact name first
// and otherwise matches each part of the path without regard to case, as the product's own
// platform does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "utility/core/drive_map.h"

namespace utility {

// The native form of PRODUCT_PATH: '\' becomes '/', "X:" is replaced by the drive's directory,
// a relative path is put under HOME (when HOME is not empty). Fails with "Invalid path or file
// name." when the drive is not mapped.
engine::Result<std::string> toNativePath(std::string_view productPath, const DriveMap& drives,
                                         std::string_view home = {});

// The existing file or directory that NATIVE_PATH names: itself when it exists, otherwise the
// path whose parts match it without regard to case (the first in name order when several do).
std::optional<std::string> findExisting(std::string_view nativePath);

// How many entries of NATIVE_PATH's directory match its last part without regard to case.
int countMatches(std::string_view nativePath);

// The native path of PRODUCT_PATH that exists on disk, or the native path as written when
// nothing matches (for files about to be created). Fails like toNativePath().
engine::Result<std::string> resolvePath(std::string_view productPath, const DriveMap& drives,
                                        std::string_view home = {});

// DIR, a backslash unless DIR is empty or already ends in a separator, then NAME.
std::string joinProductPath(std::string_view dir, std::string_view name);

// True when NAME (a table or index name from the dictionary) stays inside its directory: not
// empty once trimmed, and no separator, drive colon or ".." in it.
bool isPlainName(std::string_view name);

}  // namespace utility
