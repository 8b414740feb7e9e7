// One B+tree of a compact index (a CDX tag, the CDX tag directory, or an IDX file): cursors in
// key order, seeks, and single-key inserts and deletes that split and unlink nodes as needed.
// Keys are stored ascending; a descending tag is walked backwards by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/index_header.h"
#include "engine/index/node.h"
#include "engine/index/page_file.h"

namespace engine::index {

struct Cursor {
    Node leaf;
    std::uint32_t page = kNone;
    int pos = -1;
    // Of a leaf reached by a seek only the entry found is decoded; the others are decoded from
    // this copy of its page as the cursor moves on. Entry POS is always decoded.
    LeafDecoding decoding;
    std::array<std::uint8_t, kPageSize> raw;
    std::uint64_t steps = 0;  // unused; kept for callers that reset it
    // The page LEAF was copied from (it stays when the cursor runs off the end), and the
    // tree's generation and its file's version then: while both stand, the copy is the page as
    // the file holds it, and a seek whose entry lies past an entry decoded already is answered
    // from it without descending the tree.
    std::uint32_t leafPage = kNone;
    std::uint64_t generation = 0;
    std::uint64_t version = 0;
    // The entry at the edge of the leaf last left: the next leaf must continue the order
    // strictly, which is how a damaged sibling chain (a loop) is caught.
    std::vector<std::uint8_t> edgeKey;
    std::uint32_t edgeRecno = 0;

    bool valid() const { return page != kNone && pos >= 0 && pos < leaf.count(); }
    std::span<const std::uint8_t> key() const { return leaf.key(pos); }
    std::uint32_t recno() const { return leaf.recnos[pos]; }
};

class TagTree {
public:
    TagTree(PageFile& file, std::uint32_t headerOffset, IndexHeader header);

    const IndexHeader& header() const { return m_header; }
    std::uint32_t headerOffset() const { return m_headerOffset; }
    int keyLength() const { return m_header.keyLength; }
    std::uint8_t pad() const { return m_pad; }
    // Character keys pad with spaces under MACHINE; set by the owner once the key type is known.
    void setPad(std::uint8_t pad) { m_pad = pad; }
    PageFile& file() { return m_file; }

    Status first(Cursor& c);
    Status last(Cursor& c);
    // The first entry >= (KEY, RECNO). KEY may be shorter than the key length: then entries are
    // compared on their first KEY.size() bytes and RECNO is ignored. Invalid cursor when none.
    Status seek(Cursor& c, std::span<const std::uint8_t> key, std::uint32_t recno = 0);
    // The last entry whose first KEY.size() bytes are <= KEY. Invalid cursor when none.
    Status seekLast(Cursor& c, std::span<const std::uint8_t> key);
    Status next(Cursor& c);
    Status prev(Cursor& c);

    Status insert(std::span<const std::uint8_t> key, std::uint32_t recno);
    // Fails with the index-mismatch error when (KEY, RECNO) is not in the tree.
    Status remove(std::span<const std::uint8_t> key, std::uint32_t recno);
    // Is there an entry with exactly KEY (any record)?
    Result<bool> contains(std::span<const std::uint8_t> key);
    // Replaces the tree by one empty root leaf (the old pages are left unused).
    Status clear();

    // Re-reads the header (after another process changed the file).
    Status reload();
    // Changes with every insert, delete or reload; a cursor older than this must re-seek.
    std::uint64_t generation() const { return m_generation; }

private:
    static constexpr int kMaxDepth = 24;
    Status load(std::uint32_t offset, Node& out);
    Status store(std::uint32_t offset, const Node& node);
    Status descend(std::span<const std::uint8_t> key, std::uint32_t recno, bool clampLast,
                   int& depth);
    Status commit(int depth);
    Status removeFromParent(int depth);
    Status setRoot(std::uint32_t root);
    Status patchSibling(std::uint32_t offset, bool leftPointer, std::uint32_t value);
    Status leafAtEdge(Cursor& c, bool leftmost);
    Status locate(Cursor& c, std::span<const std::uint8_t> key, std::uint32_t recno, bool strict);
    // Answers the seek from C's leaf when it still holds the page and the entry sought lies
    // after an entry of it already decoded, in it or in the leaf after it; false when the tree
    // must be descended.
    Result<bool> seekNear(Cursor& c, std::span<const std::uint8_t> key, std::uint32_t recno,
                          bool strict);
    // Marks C's leaf as copied from page OFFSET now.
    void stamp(Cursor& c, std::uint32_t offset) const {
        c.leafPage = offset;
        c.generation = m_generation;
        c.version = m_file.version();
    }
    // Whether C's leaf is a leaf page as the file holds it.
    bool holdsLeaf(const Cursor& c) const {
        return c.leafPage != kNone && c.generation == m_generation &&
               c.version == m_file.version() && c.leaf.leaf();
    }
    // Copies the leaf PAGE at OFFSET into C, none of its keys decoded yet.
    Status takeLeaf(Cursor& c, std::uint32_t offset, const std::uint8_t* page);
    Status stepLeaf(Cursor& c, bool forward);
    // Loads the leaf at OFFSET into C, decoded whole.
    Status loadLeaf(std::uint32_t offset, Cursor& c);
    // Decodes the rest of C's leaf; up to entry UPTO (exclusive), and every entry before it.
    Status decodeRest(Cursor& c);
    Status decodeUpTo(Cursor& c, int upTo);

    PageFile& m_file;
    std::uint32_t m_headerOffset;
    IndexHeader m_header;
    std::uint8_t m_pad = 0;
    std::uint64_t m_generation = 0;
    // The path of the last descent: node and page at each level, and the entry taken.
    Node m_nodes[kMaxDepth];
    std::uint32_t m_pages[kMaxDepth] = {};
    int m_index[kMaxDepth] = {};
    std::vector<std::uint8_t> m_page;
};

// memcmp of the first N bytes of A and B, then record numbers (only when FULL).
int compareEntry(std::span<const std::uint8_t> a, std::uint32_t ra, std::span<const std::uint8_t> b,
                 std::uint32_t rb, bool full);

}  // namespace engine::index
