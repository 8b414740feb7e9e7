// The 1024-byte header of a compact index: the single-index file header, the compound file's
// tag directory header and every tag header share this layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/base/error.h"

namespace engine::index {

inline constexpr std::uint32_t kPageSize = 512;
inline constexpr std::uint32_t kHeaderSize = 1024;
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;
inline constexpr int kMaxKeyLength = 240;

namespace option {
inline constexpr std::uint8_t kUnique = 0x01;
inline constexpr std::uint8_t kNullable = 0x02;
inline constexpr std::uint8_t kCandidate = 0x04;
inline constexpr std::uint8_t kHasFor = 0x08;
inline constexpr std::uint8_t kCompact = 0x20;
inline constexpr std::uint8_t kCompound = 0x40;
inline constexpr std::uint8_t kDirectory = 0x80;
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
