#include "engine/index/node.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "engine/index/bytes.h"
#include "engine/index/index_header.h"

namespace engine::index {

int bitWidth(std::uint64_t x) {
    int n = 0;
    while (x) {
        ++n;
        x >>= 1;
    }
    return n;
}

namespace {

// Copies N bytes; the few bytes a leaf entry usually keeps or shares go without a library call.
inline void copyShort(std::uint8_t* to, const std::uint8_t* from, int n) {
    if (n > 16) {
        std::memcpy(to, from, static_cast<std::size_t>(n));
        return;
    }
    if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
        return;
    }
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

// The low N bytes of a word set, N clamped to 0..8.
inline std::uint64_t lowBytes(int n) {
    return n <= 0 ? 0 : n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}

inline std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether A is below (-1), equal to (0) or above (1) B in their first bytes set in MASK.
inline int compareWords(std::uint64_t a, std::uint64_t b, std::uint64_t mask) {
    const std::uint64_t x = (a ^ b) & mask;
    if (x == 0) return 0;
    const int at = std::countr_zero(x) & ~7;
    return ((a >> at) & 0xFF) < ((b >> at) & 0xFF) ? -1 : 1;
}

}  // namespace

Status decodeNode(std::span<const std::uint8_t> p, int k, std::uint8_t pad, Node& out,
                  std::string_view file) {
    if (p.size() < kPageSize || k < 1 || k > kMaxKeyLength) {
        return corruptIndex(file, "bad node page");
    }
    if (!(readLe16(&p[node::kAttributes]) & attr::kLeaf)) {
        out.recnos.clear();
        out.children.clear();
        out.keyLength = k;
        out.attributes = readLe16(&p[node::kAttributes]);
        int n = readLe16(&p[node::kCount]);
        out.left = readLe32(&p[node::kLeft]);
        out.right = readLe32(&p[node::kRight]);
        if (n > interiorCapacity(k)) {
            return corruptIndex(file, "interior node holds " + std::to_string(n) + " keys");
        }
        out.keys.resize(static_cast<std::size_t>(n) * k);
        out.recnos.resize(n);
        out.children.resize(n);
        const std::uint8_t* e = &p[node::kInteriorEntries];
        for (int i = 0; i < n; ++i, e += k + 8) {
            std::memcpy(&out.keys[static_cast<std::size_t>(i) * k], e, k);
            out.recnos[i] = readBe32(e + k);
            out.children[i] = readBe32(e + k + 4);
        }
        return {};
    }
    LeafDecoding d;
    KES_RETURN_IF_ERROR(startLeaf(p.data(), k, out, d, file));
    int upTo = out.count();
    return decodeLeaf(p.data(), pad, out, d, upTo, file);
}

Status startLeaf(const std::uint8_t* p, int k, Node& out, LeafDecoding& d, std::string_view file) {
    // Sizes are set here; every byte kept is overwritten as entries are decoded.
    out.children.clear();
    out.keyLength = k;
    if (k < 1 || k > kMaxKeyLength) return corruptIndex(file, "bad node page");
    out.attributes = readLe16(&p[node::kAttributes]);
    int n = readLe16(&p[node::kCount]);
    out.left = readLe32(&p[node::kLeft]);
    out.right = readLe32(&p[node::kRight]);
    d.recMask = readLe32(&p[node::kRecnoMask]);
    d.dupMask = p[node::kDupMask];
    d.trailMask = p[node::kTrailMask];
    d.recBits = p[node::kRecnoBits];
    d.dupBits = p[node::kDupBits];
    int trailBits = p[node::kTrailBits];
    d.entryBytes = p[node::kEntryBytes];
    if (d.entryBytes < 1 || d.entryBytes > 8 ||
        d.recBits + d.dupBits + trailBits > d.entryBytes * 8 || d.recBits > 32 || d.dupBits > 16 ||
        trailBits > 16) {
        return corruptIndex(file, "leaf entry layout out of range");
    }
    if (n * d.entryBytes > kLeafArea) {
        return corruptIndex(file, "leaf holds " + std::to_string(n) + " keys");
    }
    out.keys.resize(static_cast<std::size_t>(n) * k);
    out.recnos.resize(n);
    d.first = 0;
    d.decoded = 0;
    d.pos = static_cast<int>(kPageSize);
    return {};
}

Status decodeLeaf(const std::uint8_t* p, std::uint8_t pad, Node& out, LeafDecoding& d, int upTo,
                  std::string_view file) {
    const int k = out.keyLength;
    const int n = out.count();
    if (upTo > n) upTo = n;
    const int floor = kLeafHeader + n * d.entryBytes;
    const int entryBytes = d.entryBytes;
    const std::uint32_t recMask = d.recMask;
    const std::uint32_t dupMask = d.dupMask;
    const std::uint32_t trailMask = d.trailMask;
    const int recBits = d.recBits;
    const int dupBits = d.dupBits;
    const std::uint64_t entryMask =
        entryBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * entryBytes)) - 1;
    int pos = d.pos;
    int i = d.decoded;
    // Keys of 8 to 16 bytes are built as two words, at bytes 0 and K - 8 (on little-endian
    // hosts): each key continues the one before, and reading bytes back that were just written
    // piecemeal would wait on those writes.
    const bool narrow = std::endian::native == std::endian::little && k >= 8 && k <= 16;
    const int o1 = k - 8;
    // Shorter keys are built in one word the same way. A key is stored as the whole word while
    // the word ends inside the keys: the bytes it writes past the key belong to keys not
    // decoded yet, which are written in turn.
    const bool short1 = std::endian::native == std::endian::little && k < 8;
    const std::size_t keyBytes = out.keys.size();
    std::uint64_t prev0 = 0, prev1 = 0;
    std::uint64_t pads = 0;
    if (narrow || short1) {
        std::memset(&pads, pad, sizeof pads);
        if (i > 0) {
            const std::uint8_t* last = &out.keys[static_cast<std::size_t>(i - 1) * k];
            if (narrow) {
                prev0 = load8(last);
                prev1 = load8(last + o1);
            } else {
                std::memcpy(&prev0, last, static_cast<std::size_t>(k));
            }
        }
    }
    for (; i < upTo; ++i) {
        const int at = kLeafHeader + i * entryBytes;
        const std::uint8_t* e = &p[at];
        std::uint64_t v = 0;
        if (std::endian::native == std::endian::little && at + 8 <= static_cast<int>(kPageSize)) {
            std::memcpy(&v, e, 8);  // one load; the entry is its low ENTRYBYTES bytes
            v &= entryMask;
        } else {
            for (int b = entryBytes - 1; b >= 0; --b) v = (v << 8) | e[b];
        }
        std::uint32_t recno = static_cast<std::uint32_t>(v & recMask);
        int dup = static_cast<int>((v >> recBits) & dupMask);
        int trail = static_cast<int>((v >> (recBits + dupBits)) & trailMask);
        if (i == 0) dup = 0;
        if (dup + trail > k) {
            d.decoded = i;
            d.pos = pos;
            return corruptIndex(file, "leaf key lengths out of range");
        }
        int take = k - dup - trail;
        pos -= take;
        if (pos < floor) {
            d.decoded = i;
            d.pos = pos + take;
            return corruptIndex(file, "leaf keys overlap the entries");
        }
        std::uint8_t* key = &out.keys[static_cast<std::size_t>(i) * k];
        out.recnos[i] = recno;
        if (narrow) {
            // Byte j of the key: from the previous key below DUP, stored below DUP + TAKE, pad
            // after; stored byte j sits at POS + j - DUP.
            const int end = dup + take;
            std::uint64_t s0, s1;
            if (pos + o1 - dup + 8 <= static_cast<int>(kPageSize)) {
                s0 = load8(&p[pos - dup]);
                s1 = load8(&p[pos - dup + o1]);
            } else {
                std::uint8_t tail[32] = {};
                std::memcpy(tail + 16, &p[pos], static_cast<std::size_t>(take));
                s0 = load8(tail + 16 - dup);
                s1 = load8(tail + 16 - dup + o1);
            }
            const std::uint64_t d0 = lowBytes(dup), e0 = lowBytes(end);
            const std::uint64_t d1 = lowBytes(dup - o1), e1 = lowBytes(end - o1);
            const std::uint64_t w0 = (prev0 & d0) | (s0 & e0 & ~d0) | (pads & ~e0);
            const std::uint64_t w1 = (prev1 & d1) | (s1 & e1 & ~d1) | (pads & ~e1);
            std::memcpy(key, &w0, 8);
            std::memcpy(key + o1, &w1, 8);
            prev0 = w0;
            prev1 = w1;
            continue;
        }
        if (short1) {
            const int end = dup + take;
            std::uint64_t s0;
            if (pos - dup + 8 <= static_cast<int>(kPageSize)) {
                s0 = load8(&p[pos - dup]);
            } else {
                std::uint8_t tail[24] = {};
                std::memcpy(tail + 8, &p[pos], static_cast<std::size_t>(take));
                s0 = load8(tail + 8 - dup);
            }
            const std::uint64_t d0 = lowBytes(dup), e0 = lowBytes(end);
            const std::uint64_t w0 = (prev0 & d0) | (s0 & e0 & ~d0) | (pads & ~e0);
            if (static_cast<std::size_t>(i) * k + 8 <= keyBytes) {
                std::memcpy(key, &w0, 8);
            } else {
                for (int j = 0; j < k; ++j) key[j] = static_cast<std::uint8_t>(w0 >> (8 * j));
            }
            prev0 = w0;
            continue;
        }
        if (dup) copyShort(key, key - k, dup);
        copyShort(key + dup, &p[pos], take);
        if (trail) std::memset(key + dup + take, pad, trail);
    }
    d.decoded = i;
    d.pos = pos;
    return {};
}

Status searchLeaf(const std::uint8_t* p, std::uint8_t pad, Node& out, LeafDecoding& d,
                  const LeafStop& stop, int& found, std::string_view file) {
    const int k = out.keyLength;
    const int n = out.count();
    const int floor = kLeafHeader + n * d.entryBytes;
    const int entryBytes = d.entryBytes;
    const std::uint64_t entryMask =
        entryBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * entryBytes)) - 1;
    const bool full = static_cast<int>(stop.key.size()) >= k;
    const int wantLen = static_cast<int>(std::min<std::size_t>(stop.key.size(), k));
    const std::uint8_t* want = stop.key.data();
    // MATCHED leading bytes of the previous key equal the sought ones, and that key is below the
    // one sought. A key sharing more than MATCHED bytes with it is below as well; any other
    // differs from the sought key at or after its own shared count, in bytes of its own.
    int matched = 0;
    int pos = static_cast<int>(kPageSize);
    int i = 0;
    int dup = 0, take = 0;
    for (; i < n; ++i) {
        const int at = kLeafHeader + i * entryBytes;
        const std::uint8_t* e = &p[at];
        std::uint64_t v = 0;
        if (std::endian::native == std::endian::little && at + 8 <= static_cast<int>(kPageSize)) {
            std::memcpy(&v, e, 8);
            v &= entryMask;
        } else {
            for (int b = entryBytes - 1; b >= 0; --b) v = (v << 8) | e[b];
        }
        const auto recno = static_cast<std::uint32_t>(v & d.recMask);
        dup = i == 0 ? 0 : static_cast<int>((v >> d.recBits) & d.dupMask);
        const int trail = static_cast<int>((v >> (d.recBits + d.dupBits)) & d.trailMask);
        if (dup + trail > k) return corruptIndex(file, "leaf key lengths out of range");
        take = k - dup - trail;
        pos -= take;
        if (pos < floor) return corruptIndex(file, "leaf keys overlap the entries");
        out.recnos[i] = recno;
        if (dup > matched && matched < wantLen) continue;
        int j = std::min(dup, matched);
        const std::uint8_t* stored = &p[pos];  // key byte x (DUP <= x < DUP + TAKE) at x - DUP
        const int storedEnd = std::min(dup + take, wantLen);
        while (j < storedEnd && stored[j - dup] == want[j]) ++j;
        if (j == storedEnd) {
            while (j < wantLen && want[j] == pad) ++j;
        }
        matched = j;
        int c = 0;
        if (j < wantLen) {
            const std::uint8_t got = j < dup + take ? stored[j - dup] : pad;
            c = got < want[j] ? -1 : 1;
        } else if (full) {
            c = recno < stop.recno ? -1 : (recno > stop.recno ? 1 : 0);
        }
        if (stop.strict ? c > 0 : c >= 0) break;
    }
    if (i == n) {
        // Every entry is below: the leaf is decoded whole for the step to the next one.
        found = n;
        d.first = 0;
        d.decoded = 0;
        d.pos = static_cast<int>(kPageSize);
        return decodeLeaf(p, pad, out, d, n, file);
    }
    // The entry found shares its first DUP bytes with the key sought: the rest is its own.
    std::uint8_t* key = &out.keys[static_cast<std::size_t>(i) * k];
    std::memcpy(key, want, static_cast<std::size_t>(dup));
    std::memcpy(key + dup, &p[pos], static_cast<std::size_t>(take));
    std::memset(key + dup + take, pad, static_cast<std::size_t>(k - dup - take));
    found = i;
    d.first = i;
    d.decoded = i + 1;
    d.pos = pos;
    return {};
}

int leafEntryBytes(int keyLength, std::uint32_t maxRecno) {
    int dupBits = bitWidth(static_cast<std::uint64_t>(keyLength));
    int bits = std::max(bitWidth(maxRecno), 1) + 2 * dupBits;
    return (bits + 7) / 8;
}

void LeafSizer::reset() {
    m_count = 0;
    m_stored = 0;
    m_maxRecno = 0;
    m_prevTrail = 0;
    m_hasPrev = false;
}

int trailingPad(const std::uint8_t* key, int keyLength, std::uint8_t pad) {
    int t = 0;
    while (t < keyLength && key[keyLength - 1 - t] == pad) ++t;
    return t;
}

LeafKeyCut cutLeafKey(const std::uint8_t* key, int trail, const std::uint8_t* prev, int prevTrail,
                      int keyLength) {
    LeafKeyCut cut;
    cut.trail = trail;
    if (prev) {
        const int cap = keyLength - std::max(trail, prevTrail);
        while (cut.dup < cap && key[cut.dup] == prev[cut.dup]) ++cut.dup;
    }
    return cut;
}

int LeafSizer::trailOf(const std::uint8_t* key) const {
    return trailingPad(key, m_keyLength, m_pad);
}

int LeafSizer::storedBytes(const std::uint8_t* key, int trail) const {
    return cutLeafKey(key, trail, m_hasPrev ? m_prev : nullptr, m_prevTrail, m_keyLength)
        .stored(m_keyLength);
}

int LeafSizer::bytesWith(const std::uint8_t* key, std::uint32_t recno) const {
    int stored = m_stored + storedBytes(key, trailOf(key));
    return (m_count + 1) * leafEntryBytes(m_keyLength, std::max(m_maxRecno, recno)) + stored;
}

bool LeafSizer::tryAdd(const std::uint8_t* key, std::uint32_t recno, int room) {
    int trail = trailOf(key);
    int stored = storedBytes(key, trail);
    std::uint32_t maxRecno = std::max(m_maxRecno, recno);
    if ((m_count + 1) * leafEntryBytes(m_keyLength, maxRecno) + m_stored + stored > room) {
        return false;
    }
    m_stored += stored;
    m_maxRecno = maxRecno;
    m_prevTrail = trail;
    std::memcpy(m_prev, key, m_keyLength);
    m_hasPrev = true;
    ++m_count;
    return true;
}

void LeafSizer::add(const std::uint8_t* key, std::uint32_t recno) {
    int trail = trailOf(key);
    m_stored += storedBytes(key, trail);
    m_maxRecno = std::max(m_maxRecno, recno);
    m_prevTrail = trail;
    std::memcpy(m_prev, key, m_keyLength);
    m_hasPrev = true;
    ++m_count;
}

bool encodeLeafEntries(std::uint16_t attributes, std::uint32_t left, std::uint32_t right, int k,
                       std::uint8_t pad, const std::uint8_t* keys, const std::uint32_t* recnos,
                       int n, std::span<std::uint8_t> p) {
    std::uint32_t maxRecno = 0;
    for (int i = 0; i < n; ++i) maxRecno = std::max(maxRecno, recnos[i]);
    int dupBits = bitWidth(static_cast<std::uint64_t>(k));
    int entryBytes = leafEntryBytes(k, maxRecno);
    int recBits = std::min(entryBytes * 8 - 2 * dupBits, 32);
    if (n * entryBytes > kLeafArea) return false;
    std::memset(p.data(), 0, kPageSize);
    writeLe16(&p[node::kAttributes], attributes | attr::kLeaf);
    writeLe16(&p[node::kCount], static_cast<std::uint16_t>(n));
    writeLe32(&p[node::kLeft], left);
    writeLe32(&p[node::kRight], right);
    writeLe32(&p[node::kRecnoMask], recBits == 32 ? 0xFFFFFFFFU : ((1U << recBits) - 1));
    p[node::kDupMask] = static_cast<std::uint8_t>((1U << dupBits) - 1);
    p[node::kTrailMask] = static_cast<std::uint8_t>((1U << dupBits) - 1);
    p[node::kRecnoBits] = static_cast<std::uint8_t>(recBits);
    p[node::kDupBits] = static_cast<std::uint8_t>(dupBits);
    p[node::kTrailBits] = static_cast<std::uint8_t>(dupBits);
    p[node::kEntryBytes] = static_cast<std::uint8_t>(entryBytes);
    int pos = static_cast<int>(kPageSize);
    int floor = kLeafHeader + n * entryBytes;
    const std::uint8_t* prev = nullptr;
    int prevTrail = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* key = keys + static_cast<std::size_t>(i) * k;
        const int trail = trailingPad(key, k, pad);
        const LeafKeyCut cut = cutLeafKey(key, trail, prev, prevTrail, k);
        const int dup = cut.dup;
        const int take = cut.stored(k);
        pos -= take;
        if (pos < floor) return false;
        std::memcpy(&p[pos], key + dup, take);
        std::uint64_t v = recnos[i] | (static_cast<std::uint64_t>(dup) << recBits) |
                          (static_cast<std::uint64_t>(trail) << (recBits + dupBits));
        std::uint8_t* e = &p[kLeafHeader + i * entryBytes];
        for (int b = 0; b < entryBytes; ++b) e[b] = static_cast<std::uint8_t>(v >> (8 * b));
        prev = key;
        prevTrail = trail;
    }
    writeLe16(&p[node::kFreeBytes], static_cast<std::uint16_t>(pos - floor));
    return true;
}

bool encodeLeaf(const Node& node, std::uint8_t pad, std::span<std::uint8_t> page) {
    return encodeLeafEntries(node.attributes, node.left, node.right, node.keyLength, pad,
                             node.keys.data(), node.recnos.data(), node.count(), page);
}

bool encodeInterior(const Node& node, std::span<std::uint8_t> p) {
    int k = node.keyLength;
    int n = node.count();
    if (n > interiorCapacity(k)) return false;
    std::memset(p.data(), 0, kPageSize);
    writeLe16(&p[node::kAttributes], static_cast<std::uint16_t>(node.attributes & ~attr::kLeaf));
    writeLe16(&p[node::kCount], static_cast<std::uint16_t>(n));
    writeLe32(&p[node::kLeft], node.left);
    writeLe32(&p[node::kRight], node.right);
    std::uint8_t* e = &p[node::kInteriorEntries];
    for (int i = 0; i < n; ++i, e += k + 8) {
        std::memcpy(e, node.key(i).data(), k);
        writeBe32(e + k, node.recnos[i]);
        writeBe32(e + k + 4, node.children[i]);
    }
    return true;
}

}  // namespace engine::index
