/*
 * Fills one leaf at a time and holds each finished leaf back until the next has an offset, because
 * its header names its right sibling. The entry records wait as well: the largest record number in
 * the leaf sets the width of them all, so flushLeaf() packs them when the leaf closes. add()
 * closes a leaf that is full, and finish() closes the last one, then turns the three parallel m_up
 * lists into one interior level after another until a single page is left. Pages pass through a
 * write batch that finish() flushes at the end, and one builder makes one tree.
 */
#include "engine/index/tree_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/index/bytes.h"
#include "engine/index/index_header.h"
#include "engine/index/key_bytes.h"

namespace engine::index {

namespace {

constexpr std::size_t kWriteBatch = 128 * kPageSize;

}  // namespace

// A key of pad bytes alone has a trailing count equal to the key length, so the count fields must
// hold that value itself: length 10 takes 4 bits.
TreeBuilder::TreeBuilder(PageFile& file, int keyLength, std::uint8_t pad)
    : m_file(file),
      m_keyLength(keyLength),
      m_pad(pad),
      m_fieldBits(bitWidth(static_cast<std::uint64_t>(keyLength))),
      m_page(kPageSize, 0),
      m_last(static_cast<std::size_t>(keyLength), pad) {}

Status TreeBuilder::writePage(std::uint32_t offset, const std::uint8_t* page) {
    // Pages arrive at consecutive offsets, so they are batched into one write.
    if (!m_out.empty() && offset != m_outStart + m_out.size()) KES_RETURN_IF_ERROR(flushWrites());
    if (m_out.empty()) m_outStart = offset;
    // The page is copied, so the caller may reuse its buffer at once, as finish() does for the
    // interior nodes.
    m_out.insert(m_out.end(), page, page + kPageSize);
    if (m_out.size() >= kWriteBatch) return flushWrites();
    return {};
}

Status TreeBuilder::flushWrites() {
    if (m_out.empty()) return {};
    Status s = m_file.write(m_outStart, m_out);
    // The batch is dropped even when the write failed; the returned status is the only trace of
    // it.
    m_out.clear();
    return s;
}

// With 4-bit counts, a largest record number of 200 needs 8 + 8 = 16 bits, so 2 bytes; 256 needs 9
// + 8 = 17 bits, so 3 bytes.
int TreeBuilder::entryWidth(std::uint32_t maxRecno) const {
    int bits = std::max(static_cast<int>(std::bit_width(maxRecno)), 1) + 2 * m_fieldBits;
    return (bits + 7) / 8;
}

// DUP + TRAIL must not exceed the key length, or TAKE would be negative; add() keeps to this by
// capping the shared count.
void TreeBuilder::place(const std::uint8_t* key, std::uint32_t recno, int dup, int trail) {
    const int take = m_keyLength - dup - trail;
    m_keyBytes += take;
    copyKeyBytes(&m_page[kPageSize - static_cast<std::size_t>(m_keyBytes)], key + dup,
                 static_cast<std::size_t>(take));
    m_recnos[m_entries] = recno;
    m_dups[m_entries] = static_cast<std::uint8_t>(dup);
    m_trails[m_entries] = static_cast<std::uint8_t>(trail);
    ++m_entries;
    m_maxRecno = std::max(m_maxRecno, recno);
    copyKeyBytes(m_last.data(), key, static_cast<std::size_t>(m_keyLength));
    m_lastTrail = trail;
    ++m_count;
}

Status TreeBuilder::add(const std::uint8_t* key, std::uint32_t recno) {
    const int trail = trailingPadBytes(key, m_keyLength, m_pad);
    if (m_entries > 0) {
        // Bytes shared with the key before are not stored again; a leaf's first key keeps all.
        const int dup = sharedBytes(key, m_last.data(), m_keyLength - std::max(trail, m_lastTrail));
        // The cap above leaves out the pad of either key: "SMITH " after "SMITH " shares 5 bytes,
        // trails 1 and stores none.
        const int take = m_keyLength - dup - trail;
        // A larger record number also widens the entries already in the leaf, so the fit is tested
        // with the new width for all of them.
        const int width = entryWidth(std::max(m_maxRecno, recno));
        if ((m_entries + 1) * width + m_keyBytes + take <= kLeafArea) {
            place(key, recno, dup, trail);
            return {};
        }
        KES_RETURN_IF_ERROR(flushLeaf(false));
    }
    // A fresh leaf always has room for one key of any length.
    place(key, recno, 0, trail);
    return {};
}

Status TreeBuilder::flushLeaf(bool last) {
    auto off = m_file.reserve(1);
    if (!off.ok()) return off.status();
    // The previous leaf learns its right sibling now.
    if (m_prevLeaf != kNoPage) {
        writeLe32(&m_prevPage[node::kRight], *off);
        KES_RETURN_IF_ERROR(writePage(m_prevLeaf, m_prevPage.data()));
    }
    std::uint16_t attributes = attr::kLeaf;
    if (last && m_prevLeaf == kNoPage) attributes |= attr::kRoot;
    const int n = m_entries;
    const int entryBytes = entryWidth(m_maxRecno);
    // Bits left over from rounding up to whole bytes go to the record number, up to 32: 3-byte
    // entries with 4-bit counts leave it 16.
    const int recBits = std::min(entryBytes * 8 - 2 * m_fieldBits, 32);
    const int floor = kLeafHeader + n * entryBytes;
    const int pos = static_cast<int>(kPageSize) - m_keyBytes;
    // Entries grow up from the header and key bytes down from the page's end; they may meet but
    // not overlap.
    if (pos < floor) {
        return makeErrorDetail(err::kIndexMismatch, m_file.path(), "leaf packing overflow");
    }
    std::uint8_t* p = m_page.data();
    writeLe16(&p[node::kAttributes], attributes);
    writeLe16(&p[node::kCount], static_cast<std::uint16_t>(n));
    writeLe32(&p[node::kLeft], m_prevLeaf);
    writeLe32(&p[node::kRight], kNone);
    writeLe16(&p[node::kFreeBytes], static_cast<std::uint16_t>(pos - floor));
    // Shifting a 32-bit value by 32 is undefined, so the full mask is chosen separately.
    writeLe32(&p[node::kRecnoMask], recBits == 32 ? 0xFFFFFFFFU : ((1U << recBits) - 1));
    const auto fieldMask = static_cast<std::uint8_t>((1U << m_fieldBits) - 1);
    p[node::kDupMask] = fieldMask;
    p[node::kTrailMask] = fieldMask;
    p[node::kRecnoBits] = static_cast<std::uint8_t>(recBits);
    p[node::kDupBits] = static_cast<std::uint8_t>(m_fieldBits);
    p[node::kTrailBits] = static_cast<std::uint8_t>(m_fieldBits);
    p[node::kEntryBytes] = static_cast<std::uint8_t>(entryBytes);
    std::uint8_t* e = p + kLeafHeader;
    for (int i = 0; i < n; ++i, e += entryBytes) {
        // The record number is lowest, then the shared count, then the trailing count. With 16 and
        // 4 bits, record 5, shared 3, trailing 2 give 0x230005, stored as 05 00 23.
        std::uint64_t v = m_recnos[i] | (std::uint64_t{m_dups[i]} << recBits) |
                          (std::uint64_t{m_trails[i]} << (recBits + m_fieldBits));
        for (int b = 0; b < entryBytes; ++b) e[b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    if (n > 0) {
        m_upKeys.insert(m_upKeys.end(), m_last.begin(), m_last.end());
        m_upRecnos.push_back(m_recnos[n - 1]);
    } else {
        // Reached when finish() is called with no entries; the filler keeps the three lists
        // equally long, and no interior level is built from it.
        m_upKeys.insert(m_upKeys.end(), static_cast<std::size_t>(m_keyLength), m_pad);
        m_upRecnos.push_back(0);
    }
    m_upPages.push_back(*off);
    m_prevLeaf = *off;
    m_prevPage.swap(m_page);
    // The gap between entries and key bytes is not written by flushLeaf(), so it must start out as
    // zeros.
    m_page.assign(kPageSize, 0);
    m_entries = 0;
    m_keyBytes = 0;
    m_maxRecno = 0;
    return {};
}

Result<std::uint32_t> TreeBuilder::finish() {
    // A tree without entries still gets one empty leaf as its root.
    if (m_entries > 0 || m_prevLeaf == kNoPage) KES_RETURN_IF_ERROR(flushLeaf(true));
    if (m_upPages.size() == 1) {
        // A single leaf is the root.
        m_prevPage[0] |= attr::kRoot;
    }
    KES_RETURN_IF_ERROR(writePage(m_prevLeaf, m_prevPage.data()));
    // Interior levels, each from the list of the one below.
    int capacity = interiorCapacity(m_keyLength);
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> recnos;
    std::vector<std::uint32_t> pages;
    std::vector<std::uint8_t> page(kPageSize);
    Node node;
    node.keyLength = m_keyLength;
    while (m_upPages.size() > 1) {
        keys.swap(m_upKeys);
        recnos.swap(m_upRecnos);
        pages.swap(m_upPages);
        m_upKeys.clear();
        m_upRecnos.clear();
        m_upPages.clear();
        std::size_t total = pages.size();
        std::size_t nodes = (total + capacity - 1) / capacity;
        // Reserving the whole level in one run lets each node compute its siblings' offsets before
        // they are written.
        auto first = m_file.reserve(static_cast<std::uint32_t>(nodes));
        if (!first.ok()) return first.status();
        for (std::size_t j = 0; j < nodes; ++j) {
            // Spread entries evenly so that no node of the level is nearly empty.
            std::size_t from = total * j / nodes;
            // Ten entries with a capacity of 4 make 3 nodes, holding entries 0-2, 3-5 and 6-9.
            std::size_t to = total * (j + 1) / nodes;
            std::uint32_t off = *first + static_cast<std::uint32_t>(j * kPageSize);
            node.attributes = nodes == 1 ? attr::kRoot : 0;
            node.left = j == 0 ? kNone : off - kPageSize;
            node.right = j + 1 == nodes ? kNone : off + kPageSize;
            node.keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(from * m_keyLength),
                             keys.begin() + static_cast<std::ptrdiff_t>(to * m_keyLength));
            node.recnos.assign(recnos.begin() + static_cast<std::ptrdiff_t>(from),
                               recnos.begin() + static_cast<std::ptrdiff_t>(to));
            node.children.assign(pages.begin() + static_cast<std::ptrdiff_t>(from),
                                 pages.begin() + static_cast<std::ptrdiff_t>(to));
            encodeInterior(node, page);
            KES_RETURN_IF_ERROR(writePage(off, page.data()));
            m_upKeys.insert(m_upKeys.end(), node.keys.end() - m_keyLength, node.keys.end());
            m_upRecnos.push_back(node.recnos.back());
            m_upPages.push_back(off);
        }
    }
    KES_RETURN_IF_ERROR(flushWrites());
    return m_upPages.front();
}

}  // namespace engine::index
