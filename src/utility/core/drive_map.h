// Drive letters of product paths on a system without drives.
//
// The product writes directories with a drive ("D:\static" on the CD, "C:\KESTRINE\BACKUP" typed
// by a user). Each letter stands for a directory given by the setting KESTRINE_DRIVES, a list of
// LETTER=DIRECTORY entries separated by ';' (for example "D=/media/cdrom;E=/mnt/usb"). Letters are
// matched without regard to case. C stands for "/" unless the setting says otherwise; every other
// letter without an entry names a drive that cannot be read. See docs/drive-letters.md.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace utility {

inline constexpr const char* kDriveSettingName = "KESTRINE_DRIVES";

class DriveMap {
public:
    // C mapped to "/", nothing else.
    DriveMap();

    // The default map with the entries of SETTING on top; malformed entries are ignored.
    static DriveMap parse(std::string_view setting);
    // parse() of the environment variable KESTRINE_DRIVES (the default map when unset).
    static DriveMap fromEnvironment();

    // LETTER must be A-Z or a-z; anything else is ignored. An empty DIRECTORY removes the entry.
    void set(char letter, std::string directory);
    // The directory for LETTER, or nothing when the drive is not mapped.
    std::optional<std::string> root(char letter) const;

private:
    std::array<std::string, 26> m_roots;  // empty = not mapped
};

// The map used by the program: fromEnvironment() on first use unless replaced.
const DriveMap& currentDrives();
void setCurrentDrives(DriveMap map);

}  // namespace utility
