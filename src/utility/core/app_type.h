// AppType: the logic of the application-type object (SetApplicationType): where the four data
// directories are, and whether the static data is read from the product CD.
//
// One registry value decides, in this order: missing or unreadable -> the development tree;
// beginning with "C" -> the hard-disk installation (static, dbfs, user, datadict); otherwise it is
// the CD drive's letter and the CD must carry the installation's data edition (MatchingSetup);
// when none applies, creation is refused. Directories are product paths relative to the product's
// home directory and carry no trailing backslash.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/core/drive_map.h"
#include "utility/core/name_scope.h"

namespace utility {

inline constexpr const char* kStaticDataLocationValue = "StaticDataLocation";
inline constexpr int kErrorSuccess = 0;  // ERROR_SUCCESS of the registry accessor

// What reading a SETUP table's monthdate found.
struct SetupDate {
    enum class Kind : std::uint8_t { Missing, NoDateField, Date };
    Kind kind = Kind::Missing;
    std::int32_t monthdate = 0;  // Julian day, 0 = empty; meaningful for Kind::Date
};

// What the application type needs from the program around it.
class AppTypeHost {
public:
    virtual ~AppTypeHost() = default;
    // GetRegKey of "StaticDataLocation" under the accessor's key path: an error code,
    // kErrorSuccess when VALUE was read.
    virtual int readStaticDataLocation(std::string& value) = 0;
    // The running program's file name.
    virtual std::string programFile() = 0;
    // A Retry/Cancel question (exclamation icon, the main window's title); true for Retry.
    virtual bool askRetry(const std::string& message) = 0;
    // The monthdate of the SETUP table in NATIVE_PATH (a .dbf file).
    virtual SetupDate readSetupDate(const std::string& nativePath) = 0;
    // The run time's short date form of JULIAN (0 = empty date).
    virtual std::string shortDate(std::int32_t julian) = 0;
    // Makes DIRECTORIES (product paths, in order) the table search path.
    virtual void setSearchPath(const std::vector<std::string>& directories) = 0;
};

class AppType final : public PropertySource {
public:
    // Init: nothing when creation is refused. HOST must remain live while the object is used.
    // HOME is the product's home directory (native; empty = the working directory).
    static std::unique_ptr<AppType> create(AppTypeHost& host, std::string home = {},
                                           DriveMap drives = currentDrives());

    AppType(const AppType&) = delete;
    AppType& operator=(const AppType&) = delete;

    const std::string& cStaticDataPath() const { return m_static; }
    const std::string& cDynamicDataPath() const { return m_dynamic; }
    const std::string& cUserDataPath() const { return m_user; }
    const std::string& cDictionaryDataPath() const { return m_dictionary; }
    const std::string& cPath() const { return m_path; }
    bool lDevelop() const { return m_develop; }
    bool lUsingCD() const { return m_usingCD; }
    const std::string& home() const { return m_home; }
    const DriveMap& drives() const { return m_drives; }

    // TCPATH, or cPath when it is empty, becomes the table search path.
    void SetPath(std::string_view tcPath = {}) const;
    // The CD check: true when the CD in the drive of TC_DRIVE_LETTER's first character carries
    // the installation's data edition. Asks Retry/Cancel until it does or the user cancels.
    bool MatchingSetup(const std::optional<std::string>& tcDriveLetter);
    // False only when the CD is in use and TC_RUN_DIR names the static directory variable.
    bool OKToReindex(const std::optional<std::string>& tcRunDir) const;

    // The directories of a path text such as cPath: quotes removed, split at commas.
    static std::vector<std::string> splitPath(std::string_view path);

    // Properties by name, for directory references "~oAppType.<name>".
    std::optional<engine::Value> property(std::string_view name) const override;

private:
    AppType(AppTypeHost& host, std::string home, DriveMap drives);
    bool init();

    AppTypeHost& m_host;
    std::string m_home;
    DriveMap m_drives;
    std::string m_static, m_dynamic, m_user, m_dictionary, m_path;
    bool m_develop = false;
    bool m_usingCD = false;
};

// The texts of the CD check, for the drive ("D:\") and the installation's date.
std::string missingDiscMessage(std::string_view drive, std::string_view date);
std::string missingIdFileMessage(std::string_view drive, std::string_view date);
std::string missingDateFieldMessage(std::string_view drive, std::string_view date);
std::string dateMismatchMessage(std::string_view drive, std::string_view date);

}  // namespace utility
