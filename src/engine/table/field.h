// Field descriptors of a table as the engine sees them, and the field list a new table is
// created from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine {

// Flag bits of a field descriptor (byte 18).
namespace fieldflag {
inline constexpr std::uint8_t kSystem = 0x01;    // hidden column (_NullFlags)
inline constexpr std::uint8_t kNullable = 0x02;  // owns a null bit in _NullFlags
inline constexpr std::uint8_t kBinary = 0x04;    // no code-page translation
inline constexpr std::uint8_t kAutoInc = 0x08;   // autoincrement (written as 0x0C)
}  // namespace fieldflag

struct Field {
    std::string name;          // upper case as stored (the system field keeps "_NullFlags")
    char type = 'C';           // C N F D T L M G P W I B Y V Q 0, or a foreign letter
    std::uint32_t offset = 0;  // displacement in the record; byte 0 is the deletion mark
    std::uint16_t length = 0;  // bytes in the record
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;        // descriptor byte 18 as read
    int nullBit = -1;              // bit in _NullFlags that marks a null value, -1 when none
    int varLengthBit = -1;         // V/Q: bit that says "shorter than the width", -1 when none
    std::int32_t autoIncNext = 0;  // autoincrement: value the next appended record receives
    std::uint8_t autoIncStep = 0;  // autoincrement: step (0 read as 1)

    bool nullable() const { return nullBit >= 0; }
    bool binary() const { return (flags & fieldflag::kBinary) != 0 && !autoIncrement(); }
    bool autoIncrement() const { return (flags & fieldflag::kAutoInc) != 0; }
    bool system() const { return (flags & fieldflag::kSystem) != 0; }
    // M, G, P, W: the record holds a block number into the memo file.
    bool isMemo() const { return type == 'M' || type == 'G' || type == 'P' || type == 'W'; }
    bool isVarLength() const { return type == 'V' || type == 'Q'; }
};

// One field of a table to be created.
struct FieldSpec {
    std::string name;  // upper-cased when the table is written; at most 10 characters
    char type = 'C';
    int length = 0;  // 0 = the type's fixed width (D 8, T 8, L 1, I 4, B 8, Y 8, M 4 or 10)
    int decimals = 0;
    bool nullable = false;
    bool binary = false;         // NOCPTRANS: C, M, V stored without translation
    bool autoIncrement = false;  // I fields only
    std::int32_t autoIncNext = 1;
    int autoIncStep = 1;
};

// Parses a field list such as "NAME C(10), AMOUNT N(12,2) NULL, BORN D, NOTES M NOCPTRANS,
// ID I AUTOINC". Types may be given by letter or by the usual words (Character, Numeric, Date,
// DateTime, Logical, Memo, General, Integer, Double, Currency, Varchar, Varbinary, Blob, Float).
// Error 10 (syntax error) naming the offending text.
Result<std::vector<FieldSpec>> parseFieldList(std::string_view text);

// Checks one field definition (name, type, width, decimals) and fills the default width.
// Error 11 with the field's name on a bad one.
Status normalizeFieldSpec(FieldSpec& fieldSpec);

}  // namespace engine
