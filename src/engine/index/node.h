// One 512-byte node page of a compact index tree, decoded: interior nodes hold full keys with
// the record number and child page of each child's last entry; leaves hold bit-packed entries
// with prefix- and trailing-compressed keys.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine::index {

namespace attr {
inline constexpr std::uint16_t kRoot = 0x01;
inline constexpr std::uint16_t kLeaf = 0x02;
}  // namespace attr

inline constexpr int kLeafHeader = 24;
inline constexpr int kLeafArea = 488;
inline constexpr int kInteriorArea = 500;

struct Node {
    std::uint16_t attributes = 0;
    std::uint32_t left = 0xFFFFFFFF;
    std::uint32_t right = 0xFFFFFFFF;
    int keyLength = 0;
    std::vector<std::uint8_t> keys;       // count() * keyLength bytes
    std::vector<std::uint32_t> recnos;    // record number of each entry
    std::vector<std::uint32_t> children;  // interior: child page of each entry

    bool leaf() const { return attributes & attr::kLeaf; }
    bool root() const { return attributes & attr::kRoot; }
    int count() const { return static_cast<int>(recnos.size()); }
    std::span<const std::uint8_t> key(int i) const {
        return {keys.data() + static_cast<std::size_t>(i) * keyLength,
                static_cast<std::size_t>(keyLength)};
    }
    void clear() {
        keys.clear();
        recnos.clear();
        children.clear();
    }
};

// Number of bits needed for X (0 needs 0).
int bitWidth(std::uint64_t x);
// Entries of capacity of an interior node with KEYLENGTH-byte keys.
inline int interiorCapacity(int keyLength) { return kInteriorArea / (keyLength + 8); }

// Decodes PAGE into OUT (whose buffers are reused). Fails with the corrupt-index error, naming
// FILE, when any count, width or length is out of bounds.
Status decodeNode(std::span<const std::uint8_t> page, int keyLength, std::uint8_t pad, Node& out,
                  std::string_view file);

// Tracks the bytes a leaf needs while entries are added in order.
class LeafSizer {
public:
    LeafSizer(int keyLength, std::uint8_t pad) : m_keyLength(keyLength), m_pad(pad) {}
    void reset();
    // Bytes the leaf would need with KEY/RECNO appended (does not add it).
    int bytesWith(const std::uint8_t* key, std::uint32_t recno) const;
    void add(const std::uint8_t* key, std::uint32_t recno);
    // Adds KEY/RECNO when the leaf still has room for it (one pass over the key); false, with
    // nothing added, when it does not.
    bool tryAdd(const std::uint8_t* key, std::uint32_t recno, int room);
    int count() const { return m_count; }

private:
    int trailOf(const std::uint8_t* key) const;
    int storedBytes(const std::uint8_t* key, int trail) const;
    int m_keyLength;
    std::uint8_t m_pad;
    int m_count = 0;
    int m_stored = 0;
    std::uint32_t m_maxRecno = 0;
    int m_prevTrail = 0;
    bool m_hasPrev = false;
    std::uint8_t m_prev[256] = {};
};

// Entry width in bytes of a leaf whose largest record number is MAXRECNO.
int leafEntryBytes(int keyLength, std::uint32_t maxRecno);

// Writes the leaf NODE into PAGE (512 bytes). Returns false, leaving PAGE unspecified, when the
// entries do not fit.
bool encodeLeaf(const Node& node, std::uint8_t pad, std::span<std::uint8_t> page);
// The same for raw arrays: N keys of KEYLENGTH bytes at KEYS with their RECNOS.
bool encodeLeafEntries(std::uint16_t attributes, std::uint32_t left, std::uint32_t right,
                       int keyLength, std::uint8_t pad, const std::uint8_t* keys,
                       const std::uint32_t* recnos, int n, std::span<std::uint8_t> page);
// Writes the interior NODE into PAGE. Returns false when it holds too many entries.
bool encodeInterior(const Node& node, std::span<std::uint8_t> page);

}  // namespace engine::index
