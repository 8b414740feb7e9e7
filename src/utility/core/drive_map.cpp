#include "utility/core/drive_map.h"

#include <cstdlib>
#include <utility>

namespace utility {

namespace {

int letterIndex(char letter) {
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    return -1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

DriveMap& programDrives() {
    static DriveMap map = DriveMap::fromEnvironment();
    return map;
}

}  // namespace

DriveMap::DriveMap() { m_roots[2].assign(1, '/'); }

DriveMap DriveMap::parse(std::string_view setting) {
    DriveMap map;
    while (!setting.empty()) {
        std::size_t end = setting.find(';');
        std::string_view entry = trim(setting.substr(0, end));
        setting = end == std::string_view::npos ? std::string_view{} : setting.substr(end + 1);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view letter = trim(entry.substr(0, eq));
        // "D" and "D:" are both accepted as the letter.
        if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
        if (letter.size() != 1 || letterIndex(letter[0]) < 0) continue;
        map.set(letter[0], std::string(trim(entry.substr(eq + 1))));
    }
    return map;
}

DriveMap DriveMap::fromEnvironment() {
    const char* setting = std::getenv(kDriveSettingName);
    return setting ? parse(setting) : DriveMap();
}

void DriveMap::set(char letter, std::string directory) {
    int idx = letterIndex(letter);
    if (idx < 0) return;
    m_roots[static_cast<std::size_t>(idx)] = std::move(directory);
}

std::optional<std::string> DriveMap::root(char letter) const {
    int idx = letterIndex(letter);
    if (idx < 0 || m_roots[static_cast<std::size_t>(idx)].empty()) return std::nullopt;
    return m_roots[static_cast<std::size_t>(idx)];
}

const DriveMap& currentDrives() { return programDrives(); }

void setCurrentDrives(DriveMap map) { programDrives() = std::move(map); }

}  // namespace utility
