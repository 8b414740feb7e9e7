/*
 * Cuts a search path text into directory names in one pass from left to right. Each round takes
 * one entry and steps over its separator, so empty entries give nothing.
 */
#include "engine/session/settings.h"

namespace engine {

std::vector<std::string> splitSearchPath(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) break;
        std::string dir;
        if (text[i] == '"' || text[i] == '\'') {
            char q = text[i++];
            std::size_t end = text.find(q, i);
            // An unclosed quote takes in the rest of the text.
            if (end == std::string::npos) end = n;
            dir = text.substr(i, end - i);
            i = end < n ? end + 1 : n;
            while (i < n && text[i] != ',' && text[i] != ';') ++i;
        } else {
            std::size_t end = text.find_first_of(",;", i);
            if (end == std::string::npos) end = n;
            // Blanks before the separator go, but those inside the name stay.
            dir = text.substr(i, end - i);
            while (!dir.empty() && (dir.back() == ' ' || dir.back() == '\t')) dir.pop_back();
            i = end;
        }
        if (!dir.empty()) out.push_back(dir);
        if (i < n) ++i;  // separator
    }
    return out;
}

}  // namespace engine
