// The seven operations of the utility window, in list order: list text, description, the
// window method that performs the operation, and the caption of the action button.
#pragma once

#include <array>

namespace utility {

struct UtilityItem {
    const char* listText;
    const char* description;
    const char* method;
    const char* button;
};

inline constexpr std::array<UtilityItem, 7> kUtilityItems{{
    {"Backup user files",
     "Copies current user files to a specified location, creating a new directory if needed.",
     "BackupUserFiles", "Backup"},
    {"Restore user files", "Restores a previously backed up set of user files to Kestrine.",
     "RestoreUserFiles", "Restore"},
    // The description ends with a blank.
    {"Pack user files",
     "Removes deleted record from user files. This reduces file size and improves access. ", "Pack",
     "Pack"},
    {"Calculate all custom fields",
     "Calculates all custom fields. This should be done after restoring user files and after "
     "reinstalling Kestrine.",
     "CalculateCustomFields", "Calculate"},
    {"Check portfolios",
     "Removes company entries that are no longer tracked by Kestrine from user portfolios. "
     "Should be done after installing each new edition.",
     "CheckPortfolios", "Check"},
    {"Load predefined data",
     "Loads a set of predefined set of user data (provided by Quorvel) into Kestrine's user "
     "files.",
     "LoadPredefinedData", "Load"},
    {"Reindex all files",
     "Rebuilds index files that may be damaged or out of sync with their respective tables.",
     "Reindex", "Reindex"},
}};

}  // namespace utility
