// Encoding and decoding of field values in a record image (see header.h for the layout).
//
//   C  bytes, space padded            N F  ASCII decimal, right-aligned, blanks = empty
//   D  "YYYYMMDD", blanks = empty     T    i32 JDN + i32 ms since midnight (LE), zeros = empty
//   L  'T' 't' 'Y' 'y' true           I    i32 LE        B  f64 LE        Y  i64 LE x 10000
//   M G P W  memo block: u32 LE (newer variant) or 10 ASCII digits (older)
//   V Q  like C, but when the varlength bit is set the last byte holds the length
//   null: the field's bit in _NullFlags (bit k in byte k/8, LSB first)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/table/field.h"

namespace engine::dbf {

struct RecordLayout {
    const Field* nullFlags = nullptr;  // nullptr when the table has no _NullFlags field
    bool newer = true;                 // 4-byte binary memo pointers
};

bool fieldIsNull(const Field& f, std::span<const std::uint8_t> record, const RecordLayout& l);
// The value's bytes for C/V/Q (V/Q: their stored length).
std::string_view fieldText(const Field& f, std::span<const std::uint8_t> record,
                           const RecordLayout& l);
// The memo block number of a memo field (0 = empty). Unparsable digits answer 0.
std::uint32_t memoBlock(const Field& f, std::span<const std::uint8_t> record,
                        const RecordLayout& l);
void setMemoBlock(const Field& f, std::span<std::uint8_t> record, const RecordLayout& l,
                  std::uint32_t block);

// The value type a field's values have, as Table::value answers them (and the type of its
// null): C, V and M are Character, binary-flagged (no code-page translation) ones too; Q, G,
// P and W are Binary.
ValueType valueTypeOf(const Field& f);

// Decodes every non-memo type; memo fields decode to their block number as an Integer (the
// table reads the memo itself). Never fails on bad bytes: an unparsable number or date is empty.
Value decodeField(const Field& f, std::span<const std::uint8_t> record, const RecordLayout& l);
// Number fields: the numeric value (fast path for scans); false when the field is not numeric.
bool decodeNumber(const Field& f, std::span<const std::uint8_t> record, double& out);

// Encodes V into the record (not memo fields). Errors 9, 39, 1581 as Table::setValue says;
// on 39 the field is left as it was.
Status encodeField(const Field& f, const Value& v, std::span<std::uint8_t> record,
                   const RecordLayout& l);
// The blank value of a field (appended records): spaces, zeros, empty varlength.
void blankField(const Field& f, std::span<std::uint8_t> record, const RecordLayout& l);
void setNullBit(const Field& f, std::span<std::uint8_t> record, const RecordLayout& l, bool on);

// N/F text for D with WIDTH and DECIMALS, in fixed point; false, OUT untouched, when it does not
// fit (the caller reports numeric overflow).
bool formatNumber(double d, int width, int decimals, std::span<std::uint8_t> out);
// Parses N/F field text; false for asterisks or garbage (OUT is then 0).
bool parseNumber(std::string_view text, double& out);

}  // namespace engine::dbf
