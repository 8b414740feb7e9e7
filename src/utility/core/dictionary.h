// The data dictionary lookups shared by the utility's operations.
//
// Each one that opens, selects or reorders a dictionary table leaves the caller's environment as
// it found it: the selected work area, a dictionary table's order and record when it was open
// before, SET EXACT and SET DELETED. A dictionary table it opened itself is closed again. Two
// exceptions, as the product has them: GetAlias closes FILEMAST when ALSMAST was not open, and
// PutFDesc leaves DATADICT on the row it looked up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/value.h"
#include "utility/core/workspace.h"

namespace utility {

inline constexpr const char* kDirectoryError = "*ERROR*";
inline constexpr const char* kProductTitle = "Kestrine";

// The directory of table LC_FILE, ending in a backslash: its run directory (a "~" reference is
// resolved by name), or with LL_DEV its development directory. "" when the table is not
// catalogued or its directory is empty; "*ERROR*" (after a message) when the reference names
// nothing.
std::string GetDirec(Workspace& ws, std::string_view lcFile, bool llDev = false);

// With LL_ALIAS false the alias of table LC_FILE; with LL_ALIAS true the table behind alias
// LC_FILE. LC_FILE missing, not text or empty: the current alias (LL_ALIAS false) or the base name
// of the current table's file (LL_ALIAS true).
std::string GetAlias(Workspace& ws, const std::optional<engine::Value>& lcFile,
                     bool llAlias = false);

// The base name of a path: without drive, directories and extension. Non-text gives "".
std::string GetFName(const std::optional<engine::Value>& lcName);
std::string GetFName(std::string_view lcName);

// Stores TX_VALUE in column TC_VALUE (default FIELD_DESC) of the DATADICT row of field TC_FIELD
// (default ACTIVE_FIELD, the field being edited) of the table open under TC_ALIAS (default the
// current alias). DATADICT must be open. True when stored.
bool PutFDesc(Workspace& ws, const std::optional<engine::Value>& txValue,
              const std::optional<engine::Value>& tcField = {},
              const std::optional<engine::Value>& tcAlias = {},
              const std::optional<engine::Value>& tcValue = {}, std::string_view activeField = {});

// Puts the table under TC_ALIAS (default the current one) on record TN_RECNO, or past its end
// when TN_RECNO is not a record of it.
void Reposn(Workspace& ws, std::int64_t tnRecno, const std::optional<std::string>& tcAlias = {});

// LC_MESSAGE with an OK button, the information icon and the title "Kestrine".
void error(std::string_view lcMessage);

// The directory that RUN_DIR stands for: a "~" reference resolved by name (nothing when it
// names no text), otherwise RUN_DIR itself; trimmed, without a trailing backslash added.
std::optional<std::string> resolveRunDir(const NameScope& names, std::string_view runDir);

}  // namespace utility
