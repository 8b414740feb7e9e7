// The single-byte code pages' tables (codepage_tables.cpp, written by
// tools/codepages/make_tables.py from published mapping tables). Bytes below 0x80 are ASCII in
// every one of them.
#pragma once

#include <cstdint>
#include <iterator>

namespace engine::text::detail {

struct SingleByteTable {
    int codepage;
    char16_t high[128];       // character of byte 0x80 + i, 0 when the byte has none
    std::uint8_t upper[128];  // byte of its upper-case form (the byte itself when none)
    std::uint8_t lower[128];
    std::uint8_t kind[128];  // 1 letter, 2 upper case, 4 lower case
};

extern const SingleByteTable kSingleByteTables[];
extern const int kSingleByteTableCount;

}  // namespace engine::text::detail
