// One 512-byte node page of a compact index tree, decoded: interior nodes hold full keys with
// the record number and child page of each child's last entry; leaves hold bit-packed entries
// with prefix- and trailing-compressed keys. Pages are addressed by byte offset in the file.
//
// Every node starts with
//   off  size  meaning
//   0    2     u16 LE  attributes: 0x01 root, 0x02 leaf
//   2    2     u16 LE  number of entries
//   4    4     u32 LE  left sibling on the same level, 0xFFFFFFFF none
//   8    4     u32 LE  right sibling on the same level, 0xFFFFFFFF none
//
// Interior node: from byte 12, entries of key length + 8 bytes, at most 500 / (key length + 8)
//   0         key length  the key, whole
//   key len   4           u32 BE  record number of the last entry below the child
//   key len+4 4           u32 BE  offset of the child node
// The entry names the last (highest) key and record number of its child's subtree; a search
// descends into the first child whose (key, record number) is not below the one sought.
//
// Leaf:
//   12   2     u16 LE  free bytes: 488 - count * entry bytes - stored key bytes
//   14   4     u32 LE  record number mask, (1 << record bits) - 1
//   18   1     u8      duplicate count mask
//   19   1     u8      trailing count mask
//   20   1     u8      record bits
//   21   1     u8      duplicate bits
//   22   1     u8      trailing bits
//   23   1     u8      entry bytes (1..8)
//   24   488           packed entries grow forward from 24, stored key bytes backward from 512
// Entry i is the little-endian integer of its entry bytes at 24 + i * entry bytes: from the
// low end the record number, the duplicate count, the trailing count. Duplicate and trailing
// bits are the bits of the key length; record bits fill the rest of the entry bytes.
//
// Key compression (LeafKeyCut below, the one rule every reader and writer here uses): of each
// key the trailing pad bytes (key_encoding.h: space for MACHINE character keys, zero else) are
// dropped, and the leading bytes it shares with the previous key of the leaf, counted up to
// key length - max(own trailing count, previous trailing count) and none for a leaf's first
// key; the bytes between are stored. Entries are in ascending (key bytes, record number) order.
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

// Offsets of the node fields (see the table above).
namespace node {
inline constexpr int kAttributes = 0;
inline constexpr int kCount = 2;
inline constexpr int kLeft = 4;
inline constexpr int kRight = 8;
inline constexpr int kInteriorEntries = 12;
inline constexpr int kFreeBytes = 12;
inline constexpr int kRecnoMask = 14;
inline constexpr int kDupMask = 18;
inline constexpr int kTrailMask = 19;
inline constexpr int kRecnoBits = 20;
inline constexpr int kDupBits = 21;
inline constexpr int kTrailBits = 22;
inline constexpr int kEntryBytes = 23;
}  // namespace node

inline constexpr int kLeafHeader = 24;
inline constexpr int kLeafArea = 488;
inline constexpr int kInteriorArea = 500;

// How one leaf key is stored: DUP leading bytes come from the previous key, TRAIL trailing pad
// bytes are implied, the rest is stored.
struct LeafKeyCut {
    int dup = 0;
    int trail = 0;
    int stored(int keyLength) const { return keyLength - dup - trail; }
};
// Trailing PAD bytes of KEY.
int trailingPad(const std::uint8_t* key, int keyLength, std::uint8_t pad);
// The cut of KEY (with TRAIL trailing pad bytes) after PREV (nullptr for a leaf's first key,
// with PREVTRAIL trailing pad bytes).
LeafKeyCut cutLeafKey(const std::uint8_t* key, int trail, const std::uint8_t* prev, int prevTrail,
                      int keyLength);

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

// How far a leaf has been decoded: its entries are decoded in order (each key continues the
// one before). A search decodes only the entry it finds; a cursor decodes the entries after it
// as it moves on, and the ones before it (all of them again) once it moves back past it.
struct LeafDecoding {
    int first = 0;    // the keys of entries FIRST .. DECODED - 1 are in the node
    int decoded = 0;  // (the record numbers of entries 0 .. DECODED - 1)
    int pos = 0;      // where the stored bytes of entry DECODED - 1 begin
    std::uint32_t recMask = 0, dupMask = 0, trailMask = 0;
    int recBits = 0, dupBits = 0, entryBytes = 1;
};
// What a search of a leaf looks for: the first entry >= (KEY, RECNO), or > when STRICT. A KEY
// shorter than the key length compares on its own bytes and ignores RECNO.
struct LeafStop {
    std::span<const std::uint8_t> key;
    std::uint32_t recno = 0;
    bool strict = false;
};
// Reads the header of the leaf PAGE (512 bytes) into OUT, sized for all its entries with none
// decoded yet; fails like decodeNode on a bad layout.
Status startLeaf(const std::uint8_t* page, int keyLength, Node& out, LeafDecoding& d,
                 std::string_view file);
// Decodes the entries of the leaf PAGE started by startLeaf up to entry UPTO (exclusive); the
// earlier ones too when only some from FIRST on are decoded. An entry out of bounds fails with
// the corrupt-index error.
Status decodeLeaf(const std::uint8_t* page, std::uint8_t pad, Node& out, LeafDecoding& d, int upTo,
                  std::string_view file);
// Finds STOP in the leaf PAGE just started by startLeaf, reading the entries before it without
// decoding their keys: FOUND receives the entry found, which alone is decoded, or the entry
// count when every entry is below (then all are decoded).
Status searchLeaf(const std::uint8_t* page, std::uint8_t pad, Node& out, LeafDecoding& d,
                  const LeafStop& stop, int& found, std::string_view file);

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
