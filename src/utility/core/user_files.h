// The user tables as the data dictionary lists them (FILEMAST rows whose run directory is
// "~oAppType.cUserDataPath"), which of them are complete in a directory, and whether a drive has
// room for a set of files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utility/core/workspace.h"

namespace utility {

inline constexpr const char* kUserRunDir = "~oAppType.cUserDataPath";

// CollectUserFiles: the user tables of the catalogue and which are complete in a directory. A
// table is complete when the directory holds its table file and its structural index file and,
// when DATADICT lists a memo field (field_type "M") for it, its memo file. Names on disk are
// matched without regard to case.
class CollectUserFiles {
public:
    struct UserFile {
        std::string name;         // table name, trimmed
        std::string description;  // as stored
        std::string upperDescription;
    };

    // TL_ALL_PARTS: the index and memo names of complete tables follow each table name in
    // aFilesFound. TC_SOURCE_DIRECTORY: the directory examined (trimmed, a backslash added);
    // "USER\" when not given. Null (creation refused) when the catalogue holds no user table.
    static std::unique_ptr<CollectUserFiles> create(
        Workspace& ws, std::optional<bool> tlAllParts = {},
        std::optional<std::string> tcSourceDirectory = {});

    // Fills aUserFiles from FILEMAST, deleted rows excluded, by upper-cased description; true
    // when at least one row was found.
    bool GetUserFileNames();

    std::vector<UserFile> aUserFiles;
    int nFilesFound = 0;
    std::vector<std::string> aFilesFound;  // "name.dbf", "name.cdx", "name.fpt"
    int nFilesNotFound = 0;
    std::vector<std::string> aFilesNotFound;  // trimmed descriptions

    std::string directory;  // the product path examined, ending in a backslash
    bool allParts = false;

private:
    explicit CollectUserFiles(Workspace& ws) : m_ws(ws) {}
    // The tables (upper case) DATADICT lists a memo field for, read in one pass.
    std::set<std::string> tablesWithMemoFields() const;
    Workspace& m_ws;
};

// The names of the index files other than the structural one that INDXMAST gives each table,
// keyed by the upper-cased table name, INDXMAST read once: "<INDFILE>.CDX" for a tag,
// "<INDFILE>.IDX" for a single index.
std::map<std::string, std::vector<std::string>> otherIndexFilesByTable(Workspace& ws);

// The drive of DESTINATION, as the messages name it ("D:"): its first two characters when the
// second is ':', otherwise the default drive (the drive of the product's home directory).
std::string driveOf(const Workspace& ws, std::string_view destination);
std::string defaultDrive(const Workspace& ws);
// The drive whose directory holds the native path PATH most closely ("D:"); C: otherwise.
std::string driveOfNative(const Workspace& ws, const std::string& path);

// DiskRoom: true when the free space of DESTINATION's drive is at least the room the files
// TA_FILES_TO_TEST (native paths; missing files count 0; a file listed twice is written twice)
// take there, each rounded up to whole blocks of that file system. A destination without a
// drive letter is measured on the default drive.
bool DiskRoom(const Workspace& ws, const std::vector<std::string>& taFilesToTest,
              std::string_view tcDestination);

// The free bytes of the file system holding the native path PATH (the nearest existing parent
// is measured). Tests may replace the measurement.
// The block size of that file system is what blockSizeAt() answers (4096 when it cannot be
// read).
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::string& path)>;
std::uint64_t blockSizeAt(const std::string& path);
std::optional<std::uint64_t> freeSpaceAt(const std::string& path);
void setFreeSpaceProbe(FreeSpaceProbe probe);

}  // namespace utility
