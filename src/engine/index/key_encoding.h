// Sortable key bytes of the compact index files: every key compares as an unsigned byte string
// (memcmp), ties broken by record number. These functions write into a caller's buffer so that
// building keys for a million records does not allocate.
//
//   type                 length  bytes                                              pad
//   C (MACHINE)          width   the text's bytes in the table's code page, space    0x20
//                                padded to the key length (binary fields raw)
//   N F B, numbers       8       sortable double: the IEEE bits big-endian, the      0x00
//                                sign bit set for x >= 0, every bit inverted for
//                                x < 0 (-0 first made +0); 1.5 = BF F8 00 .. 00
//   I                    4       u32 BE of value XOR 0x80000000; 1 = 80 00 00 01     0x00
//   Y                    8       u64 BE of value * 10000 XOR 0x8000000000000000      0x00
//   D                    8       sortable double of the Julian day (empty: 0)        0x00
//   T                    8       sortable double of (JDN * 86400 + seconds) / 86400  0x00
//                                with (1.0 / 86400) as the last factor, milliseconds
//                                rounded to the second (empty: 0)
//   L                    1       'T' or 'F' (empty: 'F')                             0x00
//   nullable key         +1      0x80 then the key above; null: every byte 0x00
//
// Other writers make I and Y keys as sortable doubles (key length 8 for I; for Y the tag's
// keys tell, see AreaIndexes), T keys with the plain sum JDN + seconds / 86400 (one unit in the
// last place apart for about a quarter of all seconds) or with the milliseconds kept, and
// tags on nullable fields without the null prefix (null keyed as blank): TagKey reads and
// keeps them in their own encoding, comparing datetime keys at one second.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/base/value.h"

namespace engine::index {

// What a key is made from; decides its length and its compression pad byte.
enum class KeyType : char {
    Character = 'C',  // raw bytes, space padded, pad 0x20
    Number = 'N',     // 8-byte sortable double (N, F, B fields, numeric expressions)
    Integer = 'I',    // 4 bytes
    Currency = 'Y',   // 8 bytes
    Date = 'D',       // 8-byte sortable double of the Julian day
    DateTime = 'T',   // 8-byte sortable double of day + seconds / 86400
    Logical = 'L',    // 1 byte 'T' or 'F'
};

// Key length of a non-character key type (character keys take the expression's width).
int fixedKeyLength(KeyType type);

// The 8 sortable bytes of X (negative zero normalised to zero).
void encodeDouble(double x, std::uint8_t* out);
double decodeDouble(const std::uint8_t* in);
void encodeInt32(std::int32_t x, std::uint8_t* out);
std::int32_t decodeInt32(const std::uint8_t* in);
void encodeCurrency(std::int64_t units, std::uint8_t* out);
std::int64_t decodeCurrency(const std::uint8_t* in);
// JDN plus milliseconds rounded to the second, as the days value the files sort by.
double dateTimeDays(std::int32_t jdn, std::int64_t msOfDay);
void encodeDate(std::int32_t jdn, std::uint8_t* out);
void encodeDateTime(std::int32_t jdn, std::int64_t msOfDay, std::uint8_t* out);

// Character key: TEXT cut or space padded to OUT's size.
void encodeCharacter(std::string_view text, std::span<std::uint8_t> out);

// The key bytes of V for a key of TYPE; OUT's size is the key length (nullable keys include
// their prefix byte). A null value gives all zero bytes in a nullable key. Returns false when V
// cannot make a key of that type (type mismatch, or null in a key that cannot hold it).
bool encodeValue(const Value& v, KeyType type, bool nullable, std::span<std::uint8_t> out);

// The value a key holds, for tools and checks. Character keys come back with their padding.
Value decodeKey(std::span<const std::uint8_t> key, KeyType type, bool nullable);

// The byte that trailing compression removes: space for MACHINE character keys, else zero.
inline std::uint8_t padByte(KeyType type, bool machineCollation) {
    return type == KeyType::Character && machineCollation ? 0x20 : 0x00;
}

}  // namespace engine::index
