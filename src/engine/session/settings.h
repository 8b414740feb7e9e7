// The SET values a data session keeps, with the platform's defaults. Plain data so a caller can
// save a copy and put it back.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct Settings {
    bool exact = false;
    bool deleted = false;
    bool nearSeek = false;  // SET NEAR
    bool unique = false;
    bool safety = true;
    bool talk = true;
    bool century = false;
    bool fullPath = true;
    bool confirm = false;
    bool multiLocks = false;
    bool escape = true;
    bool exclusive = true;  // ON in the default session, OFF in private ones
    std::string collate = "MACHINE";
    std::string path;     // SET PATH text as given: directories separated by ',' or ';'
    int codepage = 1252;  // CPCURRENT()
    int reprocess = 0;    // SET REPROCESS: 0 = retry automatic locks until they succeed
};

// Directories of a SET PATH text: separated by commas or semicolons, each optionally in double
// or single quotes, blanks inside names kept, blanks around them dropped.
std::vector<std::string> splitSearchPath(const std::string& text);

}  // namespace engine
