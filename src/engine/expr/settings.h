// The session settings an expression reads while it runs: text comparison, date display and
// the decimal count of computed numbers.
#pragma once

#include <cstdint>

#include "engine/base/codepage.h"

namespace engine::expr {

enum class DateFormat : std::uint8_t {
    American,  // mm/dd/yy (the default)
    Ansi,      // yy.mm.dd
    British,   // dd/mm/yy (also FRENCH, DMY)
    German,    // dd.mm.yy
    Italian,   // dd-mm-yy
    Japan,     // yy/mm/dd (also TAIWAN, YMD)
    Usa,       // mm-dd-yy
    Mdy,       // mm/dd/yy
};

struct Settings {
    bool exact = false;    // SET EXACT: "=" on text compares whole values
    bool century = false;  // SET CENTURY: four-digit years in DTOC/TTOC
    DateFormat dateFormat = DateFormat::American;
    int decimals = 2;          // SET DECIMALS: minimum decimals shown for divisions, functions
    bool hours24 = false;      // SET HOURS TO 24
    bool seconds = true;       // SET SECONDS
    int centuryRollover = -1;  // two-digit years below it belong to the next century; -1 = now+50
    int firstDayOfWeek = 1;    // SET FDOW, 1 = Sunday
    // The code page of the text evaluated (the bound table's): what UPPER, LOWER, ISALPHA and
    // the case-blind searches take for letters.
    int codepage = text::sessionCodepage();
};

}  // namespace engine::expr
