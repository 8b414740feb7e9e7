// The 1024-byte header of a compact index: the single-index file header, the compound file's
// tag directory header and every tag header share this layout. Offsets are byte offsets into
// the file, multiples of 512; 0xFFFFFFFF is "none".
//
//   off  size  meaning
//   0    4     u32 LE  offset of the root node
//   4    4     u32 LE  first free page (0 or 0xFFFFFFFF: none; writers here leave 0)
//   8    4     u32 BE  change counter, bumped by shared writers so other handles drop caches
//   12   2     u16 LE  key length in bytes, 1..240 (the tag directory: 10)
//   14   1     u8      options (option:: below)
//   15   1     u8      signature, 1
//   16   478           reserved (zeros)
//   494  8     ASCII   collating sequence, NUL padded; all zeros = MACHINE
//   502  2     u16 LE  1 = descending (keys are stored ascending either way)
//   504  2     u16 LE  offset of the FOR expression in the pool
//   506  2     u16 LE  length of the FOR expression with its NUL (1: none)
//   508  2     u16 LE  offset of the key expression in the pool (0)
//   510  2     u16 LE  length of the key expression with its NUL
//   512  512   ASCII   expression pool: key expression, NUL, FOR expression, NUL
//
// A compound file (CDX) starts with the tag directory: a header (options 0xE0) whose tree maps
// each tag name (10 bytes, space padded) to the offset of that tag's header (as the "record
// number"). Node pages follow in any order (node.h); the key bytes are in key_encoding.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/base/error.h"

namespace engine::index {

inline constexpr std::uint32_t kPageSize = 512;
inline constexpr std::uint32_t kHeaderSize = 1024;
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;
inline constexpr int kMaxKeyLength = 240;

// Field offsets of the header (see the table above).
namespace header {
inline constexpr std::size_t kRoot = 0;
inline constexpr std::size_t kFreeList = 4;
inline constexpr std::size_t kChangeCounter = 8;
inline constexpr std::size_t kKeyLength = 12;
inline constexpr std::size_t kOptions = 14;
inline constexpr std::size_t kSignature = 15;
inline constexpr std::size_t kCollation = 494;
inline constexpr std::size_t kCollationSize = 8;
inline constexpr std::size_t kDescending = 502;
inline constexpr std::size_t kForOffset = 504;
inline constexpr std::size_t kForLength = 506;
inline constexpr std::size_t kKeyOffset = 508;
inline constexpr std::size_t kKeyExprLength = 510;
inline constexpr std::size_t kPool = 512;
inline constexpr std::size_t kPoolSize = 512;
}  // namespace header

// Option bits at header::kOptions.
namespace option {
inline constexpr std::uint8_t kUnique = 0x01;     // one entry per distinct key (lowest record)
inline constexpr std::uint8_t kNullable = 0x02;   // keys carry the null prefix byte
inline constexpr std::uint8_t kCandidate = 0x04;  // uniqueness is a constraint
inline constexpr std::uint8_t kHasFor = 0x08;     // a FOR clause selects the records
inline constexpr std::uint8_t kCompact = 0x20;    // compact format: always set
inline constexpr std::uint8_t kCompound = 0x40;   // every header of a CDX
inline constexpr std::uint8_t kDirectory = 0x80;  // the CDX tag directory itself
}  // namespace option

struct IndexHeader {
    std::uint32_t root = kNone;
    std::uint32_t freeList = 0;
    std::uint32_t version = 0;  // change counter, big-endian on disk
    int keyLength = 0;
    std::uint8_t options = option::kCompact;
    std::uint8_t signature = 1;
    std::string collation;  // empty = MACHINE
    bool descending = false;
    std::string keyExpression;
    std::string forExpression;

    bool unique() const { return options & option::kUnique; }
    bool candidate() const { return options & option::kCandidate; }
    bool nullable() const { return options & option::kNullable; }
    bool machine() const { return collation.empty() || collation == "MACHINE"; }
};

// Reads a header from its 1024 bytes. Fails (corrupt index) when the key length or the
// expression pool is out of bounds.
Result<IndexHeader> parseHeader(std::span<const std::uint8_t> bytes, std::string_view file);

// The 1024 bytes of H. REQUIRES: key + FOR expression text fit the 512-byte pool.
std::array<std::uint8_t, kHeaderSize> serializeHeader(const IndexHeader& h);

// The index error for a damaged file FILE, with what was wrong.
Error corruptIndex(std::string_view file, std::string_view detail);

}  // namespace engine::index
