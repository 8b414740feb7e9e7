#include "engine/index/tag_tree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "engine/index/bytes.h"

namespace engine::index {

namespace {

std::uint64_t bigEndian8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

std::uint32_t bigEndian4(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

// memcmp's sign for N bytes; 8 to 16 bytes (most keys) as two overlapping words, 4 to 7 as two
// overlapping half words, fewer byte by byte, without a call.
[[gnu::always_inline]] inline int compareBytes(const std::uint8_t* a, const std::uint8_t* b,
                                               std::size_t n) {
    if (n < 8) {
        if (n >= 4) {
            // Two overlapping words of four bytes.
            std::uint32_t x = bigEndian4(a), y = bigEndian4(b);
            if (x == y) {
                x = bigEndian4(a + n - 4);
                y = bigEndian4(b + n - 4);
            }
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        return 0;
    }
    if (n > 16) return std::memcmp(a, b, n);
    std::uint64_t x = bigEndian8(a), y = bigEndian8(b);
    if (x == y) {
        x = bigEndian8(a + n - 8);
        y = bigEndian8(b + n - 8);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

int compareEntry(std::span<const std::uint8_t> a, std::uint32_t ra, std::span<const std::uint8_t> b,
                 std::uint32_t rb, bool full) {
    std::size_t n = std::min(a.size(), b.size());
    int c = compareBytes(a.data(), b.data(), n);
    if (c != 0 || !full) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

namespace {

// Entry I of NODE against (KEY, RECNO), on the key's first N bytes, then record numbers when
// FULL.
[[gnu::always_inline]] inline int compareAt(const Node& node, int i, const std::uint8_t* key,
                                            std::size_t n, std::uint32_t recno, bool full) {
    const int c =
        compareBytes(node.keys.data() + static_cast<std::size_t>(i) * node.keyLength, key, n);
    if (c != 0 || !full) return c;
    const std::uint32_t r = node.recnos[i];
    return r < recno ? -1 : (r > recno ? 1 : 0);
}

// First entry of NODE that is >= (KEY, RECNO) (or > when STRICT).
int lowerBound(const Node& node, std::span<const std::uint8_t> key, std::uint32_t recno,
               bool strict) {
    const bool full = static_cast<int>(key.size()) >= node.keyLength;
    const std::size_t n = std::min<std::size_t>(key.size(), node.keyLength);
    int lo = 0;
    int hi = node.count();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = compareAt(node, mid, key.data(), n, recno, full);
        if (strict ? c <= 0 : c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Generations are drawn from one count for the whole process: a tree made anew when its file
// was read again (another process changed it) never takes up a number a position of the tree
// before it still holds.
std::uint64_t nextGeneration() {
    static std::atomic<std::uint64_t> count{0};
    return ++count;
}

}  // namespace

TagTree::TagTree(PageFile& file, std::uint32_t headerOffset, IndexHeader header)
    : m_file(file), m_headerOffset(headerOffset), m_header(std::move(header)), m_page(kPageSize) {
    m_generation = nextGeneration();
}

Status TagTree::reload() {
    std::vector<std::uint8_t> b(kHeaderSize);
    KES_RETURN_IF_ERROR(m_file.read(m_headerOffset, b));
    auto h = parseHeader(b, m_file.path());
    if (!h.ok()) return h.status();
    m_header = std::move(*h);
    m_generation = nextGeneration();
    return {};
}

Status TagTree::load(std::uint32_t offset, Node& out) {
    if (offset < kPageSize) return corruptIndex(m_file.path(), "node offset inside the header");
    auto page = m_file.page(offset);
    if (!page.ok()) return page.status();
    return decodeNode({*page, kPageSize}, m_header.keyLength, m_pad, out, m_file.path());
}

Status TagTree::store(std::uint32_t offset, const Node& node) {
    bool ok = node.leaf() ? encodeLeaf(node, m_pad, m_page) : encodeInterior(node, m_page);
    if (!ok) return corruptIndex(m_file.path(), "node does not fit its page");
    return m_file.write(offset, m_page);
}

Status TagTree::loadLeaf(std::uint32_t offset, Cursor& c) {
    c.decoding.first = 0;
    c.decoding.decoded = 0;
    c.leafPage = kNone;
    if (offset < kPageSize) return corruptIndex(m_file.path(), "node offset inside the header");
    auto page = m_file.page(offset);
    if (!page.ok()) return page.status();
    // The copy stays with the cursor as its leaf's page (what a leaf taken lazily decodes).
    std::memcpy(c.raw.data(), *page, kPageSize);
    KES_RETURN_IF_ERROR(
        decodeNode({c.raw.data(), kPageSize}, m_header.keyLength, m_pad, c.leaf, m_file.path()));
    c.decoding.decoded = c.leaf.count();
    stamp(c, offset);
    return {};
}

Status TagTree::decodeRest(Cursor& c) { return decodeUpTo(c, c.leaf.count()); }

Status TagTree::decodeUpTo(Cursor& c, int upTo) {
    LeafDecoding& d = c.decoding;
    if (d.first > 0) {
        // Only the entries from FIRST on have their keys: the leaf is decoded from its start.
        upTo = std::max(upTo, d.decoded);
        d.first = 0;
        d.decoded = 0;
        d.pos = static_cast<int>(kPageSize);
    }
    if (d.decoded >= upTo) return {};
    Status s = decodeLeaf(c.raw.data(), m_pad, c.leaf, d, upTo, m_file.path());
    if (!s.ok()) c.page = kNone;
    return s;
}

Status TagTree::leafAtEdge(Cursor& c, bool leftmost) {
    std::uint32_t off = m_header.root;
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxDepth) return corruptIndex(m_file.path(), "index tree too deep");
        KES_RETURN_IF_ERROR(loadLeaf(off, c));
        if (c.leaf.leaf()) break;
        if (c.leaf.count() == 0) return corruptIndex(m_file.path(), "empty interior node");
        off = c.leaf.children[leftmost ? 0 : c.leaf.count() - 1];
    }
    c.page = off;
    c.steps = 0;
    c.pos = leftmost ? 0 : c.leaf.count() - 1;
    if (c.leaf.count() == 0) {
        // An empty leaf is normal only as the root of an empty tree; step past any other.
        if (c.leaf.root()) {
            c.page = kNone;
            return {};
        }
        return stepLeaf(c, leftmost);
    }
    return {};
}

Status TagTree::first(Cursor& c) { return leafAtEdge(c, true); }
Status TagTree::last(Cursor& c) { return leafAtEdge(c, false); }

Status TagTree::stepLeaf(Cursor& c, bool forward) {
    KES_RETURN_IF_ERROR(decodeRest(c));
    bool haveEdge = c.leaf.count() > 0;
    if (haveEdge) {
        int i = forward ? c.leaf.count() - 1 : 0;
        auto k = c.leaf.key(i);
        c.edgeKey.assign(k.begin(), k.end());
        c.edgeRecno = c.leaf.recnos[i];
    }
    // Empty leaves are stepped over; more hops than the file has pages means a loop.
    std::uint64_t maxHops = m_file.size() / kPageSize + 1;
    for (std::uint64_t hops = 0;;) {
        std::uint32_t off = forward ? c.leaf.right : c.leaf.left;
        if (off == kNone || off == 0) {
            c.page = kNone;
            c.pos = -1;
            return {};
        }
        if (++hops > maxHops) return corruptIndex(m_file.path(), "leaf chain loops");
        KES_RETURN_IF_ERROR(loadLeaf(off, c));
        if (!c.leaf.leaf()) return corruptIndex(m_file.path(), "leaf chain reaches a non-leaf");
        c.page = off;
        if (c.leaf.count() == 0) continue;
        c.pos = forward ? 0 : c.leaf.count() - 1;
        if (haveEdge) {
            int order =
                compareEntry(c.leaf.key(c.pos), c.leaf.recnos[c.pos], c.edgeKey, c.edgeRecno, true);
            if (forward ? order <= 0 : order >= 0) {
                return corruptIndex(m_file.path(), "leaf chain out of key order");
            }
        }
        return {};
    }
}

Status TagTree::next(Cursor& c) {
    if (c.page == kNone) return {};
    if (++c.pos < c.leaf.count()) {
        if (c.pos < c.decoding.decoded) return {};
        // Forwards only the entries after the last decoded one are needed.
        Status s = decodeLeaf(c.raw.data(), m_pad, c.leaf, c.decoding, c.pos + 1, m_file.path());
        if (!s.ok()) c.page = kNone;
        return s;
    }
    return stepLeaf(c, true);
}

Status TagTree::prev(Cursor& c) {
    if (c.page == kNone) return {};
    if (--c.pos >= 0) return c.pos < c.decoding.first ? decodeUpTo(c, c.pos + 1) : Status{};
    return stepLeaf(c, false);
}

Status TagTree::takeLeaf(Cursor& c, std::uint32_t offset, const std::uint8_t* page) {
    std::memcpy(c.raw.data(), page, kPageSize);
    c.page = kNone;
    c.leafPage = kNone;
    KES_RETURN_IF_ERROR(
        startLeaf(c.raw.data(), m_header.keyLength, c.leaf, c.decoding, m_file.path()));
    stamp(c, offset);
    return {};
}

Result<bool> TagTree::seekNear(Cursor& c, std::span<const std::uint8_t> key, std::uint32_t recno,
                               bool strict) {
    if (!holdsLeaf(c)) return false;
    LeafDecoding& d = c.decoding;
    if (c.leaf.count() == 0 || d.decoded <= d.first) return false;
    const bool full = static_cast<int>(key.size()) >= m_header.keyLength;
    const std::size_t len = std::min<std::size_t>(key.size(), m_header.keyLength);
    // Whether entry I of the leaf comes before the one sought.
    struct Below {
        const Node& leaf;
        const std::uint8_t* key;
        std::size_t len;
        std::uint32_t recno;
        bool full, strict;
        [[gnu::always_inline]] bool operator()(int i) const {
            const int cmp = compareAt(leaf, i, key, len, recno, full);
            return strict ? cmp <= 0 : cmp < 0;
        }
    };
    const Below below{c.leaf, key.data(), len, recno, full, strict};
    // Every entry of the leaves before lies below the first one here, and every entry after
    // above the last. The entry sought is here or further on when a decoded entry of the leaf
    // is below it; or it is the leaf's first when there is no leaf before.
    const bool leftmost = c.leaf.left == kNone || c.leaf.left == 0;
    if (!below(d.first)) {
        if (d.first != 0 || !leftmost) return false;
        c.page = c.leafPage;
        c.pos = 0;
        return true;
    }
    int lo = d.first + 1;  // the first entry that may be the one sought
    int hint = c.page == c.leafPage ? c.pos : -1;
    int chunks = 0;  // decoded here: a seek far ahead in the leaf searches it afresh
    for (bool sibling = false;;) {
        const int n = c.leaf.count();
        if (lo < d.decoded && !below(d.decoded - 1)) {
            // Entries LO .. DECODED - 1 hold it. From where the seek before landed, it is
            // usually the next one.
            int hi = d.decoded - 1;
            if (hint >= lo && hint <= hi) {
                if (below(hint)) {
                    for (int i = hint + 1; i <= hi && i <= hint + 4; ++i) {
                        if (below(i)) continue;
                        lo = hi = i;
                        break;
                    }
                    if (lo != hi) lo = std::min(hint + 5, hi);
                } else if (hint == lo || below(hint - 1)) {
                    lo = hi = hint;
                } else {
                    hi = hint - 1;
                }
            }
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (below(mid)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            c.page = c.leafPage;
            c.pos = lo;
            return true;
        }
        lo = std::max(lo, d.decoded);
        if (d.decoded < n) {
            // Keys are decoded a few at a time as a walk in key order comes to them.
            if (++chunks > 2) return false;
            Status s = decodeLeaf(c.raw.data(), m_pad, c.leaf, d, std::min(n, d.decoded + 8),
                                  m_file.path());
            if (!s.ok()) {
                c.page = kNone;
                c.leafPage = kNone;
                return s;
            }
            continue;
        }
        // Every entry is below. Without a leaf after it none is at or past the one sought.
        const std::uint32_t right = c.leaf.right;
        if (right == kNone || right == 0) {
            c.page = kNone;
            c.pos = -1;
            return true;
        }
        if (sibling) return false;
        // A walk in key order goes on in the leaf after; its first entry must follow this
        // leaf's last (the chain is sound), else the tree is descended.
        sibling = true;
        auto last = c.leaf.key(n - 1);
        c.edgeKey.assign(last.begin(), last.end());
        c.edgeRecno = c.leaf.recnos[n - 1];
        if (right < kPageSize) return false;
        auto page = m_file.page(right);
        if (!page.ok()) return page.status();
        KES_RETURN_IF_ERROR(takeLeaf(c, right, *page));
        if (!c.leaf.leaf() || c.leaf.count() == 0) return false;
        KES_RETURN_IF_ERROR(
            decodeLeaf(c.raw.data(), m_pad, c.leaf, d, std::min(c.leaf.count(), 8), m_file.path()));
        if (compareEntry(c.leaf.key(0), c.leaf.recnos[0], c.edgeKey, c.edgeRecno, true) <= 0)
            return false;
        if (!below(0)) {
            c.page = right;
            c.pos = 0;
            return true;
        }
        lo = 1;
        hint = -1;
    }
}

Status TagTree::locate(Cursor& c, std::span<const std::uint8_t> key, std::uint32_t recno,
                       bool strict) {
    {
        Result<bool> near = seekNear(c, key, recno, strict);
        if (!near.ok()) return near.status();
        if (*near) return {};
    }
    // A seek that lands again on the leaf the cursor held (seeks at random in a small tree)
    // decodes it whole, so the seeks after it find their entries in it.
    const std::uint32_t before = holdsLeaf(c) ? c.leafPage : kNone;
    std::uint32_t off = m_header.root;
    c.steps = 0;
    const int k = m_header.keyLength;
    const bool full = static_cast<int>(key.size()) >= k;
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxDepth) return corruptIndex(m_file.path(), "index tree too deep");
        if (off < kPageSize) return corruptIndex(m_file.path(), "node offset inside the header");
        auto page = m_file.page(off);
        if (!page.ok()) return page.status();
        const std::uint8_t* p = *page;
        if (!(readLe16(p + node::kAttributes) & attr::kLeaf)) {
            // Interior nodes are searched in place: fixed-size entries, nothing to decode.
            int n = readLe16(p + node::kCount);
            if (n > interiorCapacity(k))
                return corruptIndex(m_file.path(), "interior node overflows");
            int lo = 0;
            int hi = n;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                const std::uint8_t* e = p + node::kInteriorEntries + mid * (k + 8);
                int cmp = compareEntry({e, static_cast<std::size_t>(k)}, readBe32(e + k), key,
                                       recno, full);
                if (strict ? cmp <= 0 : cmp < 0) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            if (lo == n) {
                c.page = kNone;
                c.pos = -1;
                return {};
            }
            off = readBe32(p + node::kInteriorEntries + lo * (k + 8) + k + 4);
            continue;
        }
        int i = 0;
        if (off == before) {
            // Decodes what is not decoded yet.
            Status s = decodeUpTo(c, c.leaf.count());
            if (!s.ok()) {
                c.leafPage = kNone;
                return s;
            }
            i = lowerBound(c.leaf, key, recno, strict);
        } else {
            // A leaf is searched without decoding the keys before the entry found.
            KES_RETURN_IF_ERROR(takeLeaf(c, off, p));
            const LeafStop stop{key, recno, strict};
            KES_RETURN_IF_ERROR(
                searchLeaf(c.raw.data(), m_pad, c.leaf, c.decoding, stop, i, m_file.path()));
        }
        c.page = off;
        c.pos = i;
        if (i < c.leaf.count()) return {};
        return stepLeaf(c, true);
    }
}

Status TagTree::seek(Cursor& c, std::span<const std::uint8_t> key, std::uint32_t recno) {
    return locate(c, key, recno, false);
}

Status TagTree::seekLast(Cursor& c, std::span<const std::uint8_t> key) {
    KES_RETURN_IF_ERROR(locate(c, key, 0xFFFFFFFF, true));
    if (!c.valid()) return last(c);
    return prev(c);
}

Result<bool> TagTree::contains(std::span<const std::uint8_t> key) {
    Cursor c;
    KES_RETURN_IF_ERROR(seek(c, key, 0));
    return c.valid() && std::memcmp(c.key().data(), key.data(), key.size()) == 0;
}

Status TagTree::descend(std::span<const std::uint8_t> key, std::uint32_t recno, bool clampLast,
                        int& depth) {
    std::uint32_t off = m_header.root;
    for (depth = 0;; ++depth) {
        if (depth >= kMaxDepth) return corruptIndex(m_file.path(), "index tree too deep");
        Node& n = m_nodes[depth];
        KES_RETURN_IF_ERROR(load(off, n));
        m_pages[depth] = off;
        if (n.leaf()) return {};
        if (n.count() == 0) return corruptIndex(m_file.path(), "empty interior node");
        int i = lowerBound(n, key, recno, false);
        if (i == n.count()) {
            if (!clampLast) return corruptIndex(m_file.path(), "key is not in the index");
            i = n.count() - 1;
        }
        m_index[depth] = i;
        off = n.children[i];
    }
}

Status TagTree::setRoot(std::uint32_t root) {
    std::uint8_t b[4];
    writeLe32(b, root);
    KES_RETURN_IF_ERROR(m_file.write(m_headerOffset + header::kRoot, b));
    m_header.root = root;
    return {};
}

Status TagTree::patchSibling(std::uint32_t offset, bool leftPointer, std::uint32_t value) {
    auto page = m_file.page(offset);
    if (!page.ok()) return page.status();
    std::uint8_t b[4];
    writeLe32(b, value);
    return m_file.write(std::uint64_t{offset} + (leftPointer ? node::kLeft : node::kRight), b);
}

namespace {

void setEntry(Node& n, int i, std::span<const std::uint8_t> key, std::uint32_t recno) {
    std::memcpy(n.keys.data() + static_cast<std::size_t>(i) * n.keyLength, key.data(), n.keyLength);
    n.recnos[i] = recno;
}

void insertEntry(Node& n, int i, std::span<const std::uint8_t> key, std::uint32_t recno,
                 std::uint32_t child) {
    std::size_t at = static_cast<std::size_t>(i) * n.keyLength;
    n.keys.insert(n.keys.begin() + static_cast<std::ptrdiff_t>(at), key.begin(),
                  key.begin() + n.keyLength);
    n.recnos.insert(n.recnos.begin() + i, recno);
    if (!n.leaf()) n.children.insert(n.children.begin() + i, child);
}

void eraseEntry(Node& n, int i) {
    std::size_t at = static_cast<std::size_t>(i) * n.keyLength;
    n.keys.erase(n.keys.begin() + static_cast<std::ptrdiff_t>(at),
                 n.keys.begin() + static_cast<std::ptrdiff_t>(at + n.keyLength));
    n.recnos.erase(n.recnos.begin() + i);
    if (!n.leaf()) n.children.erase(n.children.begin() + i);
}

}  // namespace

Status TagTree::insert(std::span<const std::uint8_t> key, std::uint32_t recno) {
    if (static_cast<int>(key.size()) != m_header.keyLength) {
        return corruptIndex(m_file.path(), "key of the wrong length");
    }
    int depth = 0;
    KES_RETURN_IF_ERROR(descend(key, recno, true, depth));
    Node& leaf = m_nodes[depth];
    insertEntry(leaf, lowerBound(leaf, key, recno, false), key, recno, 0);
    m_generation = nextGeneration();
    return commit(depth);
}

Status TagTree::commit(int d) {
    Node& n = m_nodes[d];
    bool fits = n.leaf() ? encodeLeaf(n, m_pad, m_page) : encodeInterior(n, m_page);
    if (fits) {
        KES_RETURN_IF_ERROR(m_file.write(m_pages[d], m_page));
        if (d == 0 || n.count() == 0) return {};
        Node& parent = m_nodes[d - 1];
        int i = m_index[d - 1];
        int last = n.count() - 1;
        if (std::memcmp(parent.key(i).data(), n.key(last).data(), n.keyLength) == 0 &&
            parent.recnos[i] == n.recnos[last]) {
            return {};
        }
        setEntry(parent, i, n.key(last), n.recnos[last]);
        return commit(d - 1);
    }
    if (n.count() < 2) return corruptIndex(m_file.path(), "key does not fit a node");
    // Split: the upper half moves to a new page to the right.
    int half = n.count() / 2;
    Node right;
    right.keyLength = n.keyLength;
    right.attributes = static_cast<std::uint16_t>(n.attributes & ~attr::kRoot);
    right.keys.assign(n.keys.begin() + static_cast<std::ptrdiff_t>(half) * n.keyLength,
                      n.keys.end());
    right.recnos.assign(n.recnos.begin() + half, n.recnos.end());
    if (!n.leaf()) right.children.assign(n.children.begin() + half, n.children.end());
    n.keys.resize(static_cast<std::size_t>(half) * n.keyLength);
    n.recnos.resize(half);
    if (!n.leaf()) n.children.resize(half);
    auto newOff = m_file.append();
    if (!newOff.ok()) return newOff.status();
    std::uint32_t oldRight = n.right;
    right.left = m_pages[d];
    right.right = oldRight;
    n.right = *newOff;
    bool wasRoot = n.root();
    n.attributes = static_cast<std::uint16_t>(n.attributes & ~attr::kRoot);
    KES_RETURN_IF_ERROR(store(m_pages[d], n));
    KES_RETURN_IF_ERROR(store(*newOff, right));
    if (oldRight != kNone && oldRight != 0) {
        KES_RETURN_IF_ERROR(patchSibling(oldRight, true, *newOff));
    }
    if (wasRoot || d == 0) {
        Node root;
        root.keyLength = n.keyLength;
        root.attributes = attr::kRoot;
        insertEntry(root, 0, n.key(n.count() - 1), n.recnos.back(), m_pages[d]);
        insertEntry(root, 1, right.key(right.count() - 1), right.recnos.back(), *newOff);
        auto rootOff = m_file.append();
        if (!rootOff.ok()) return rootOff.status();
        KES_RETURN_IF_ERROR(store(*rootOff, root));
        return setRoot(*rootOff);
    }
    Node& parent = m_nodes[d - 1];
    int i = m_index[d - 1];
    setEntry(parent, i, n.key(n.count() - 1), n.recnos.back());
    insertEntry(parent, i + 1, right.key(right.count() - 1), right.recnos.back(), *newOff);
    return commit(d - 1);
}

Status TagTree::remove(std::span<const std::uint8_t> key, std::uint32_t recno) {
    if (static_cast<int>(key.size()) != m_header.keyLength) {
        return corruptIndex(m_file.path(), "key of the wrong length");
    }
    int depth = 0;
    KES_RETURN_IF_ERROR(descend(key, recno, false, depth));
    Node& leaf = m_nodes[depth];
    int i = lowerBound(leaf, key, recno, false);
    if (i >= leaf.count() || compareEntry(leaf.key(i), leaf.recnos[i], key, recno, true) != 0) {
        return corruptIndex(m_file.path(),
                            "key of record " + std::to_string(recno) + " is not in the index");
    }
    eraseEntry(leaf, i);
    m_generation = nextGeneration();
    if (leaf.count() == 0 && depth > 0) return removeFromParent(depth);
    return commit(depth);
}

Status TagTree::removeFromParent(int d) {
    Node& n = m_nodes[d];
    if (n.left != kNone && n.left != 0) KES_RETURN_IF_ERROR(patchSibling(n.left, false, n.right));
    if (n.right != kNone && n.right != 0) KES_RETURN_IF_ERROR(patchSibling(n.right, true, n.left));
    Node& parent = m_nodes[d - 1];
    eraseEntry(parent, m_index[d - 1]);
    if (parent.count() > 0) return commit(d - 1);
    if (d - 1 > 0) return removeFromParent(d - 1);
    // The whole tree is empty again: the root becomes an empty leaf.
    parent.clear();
    parent.attributes = attr::kRoot | attr::kLeaf;
    parent.left = parent.right = kNone;
    return store(m_pages[0], parent);
}

Status TagTree::clear() {
    Node root;
    root.keyLength = m_header.keyLength;
    root.attributes = attr::kRoot | attr::kLeaf;
    auto off = m_file.append();
    if (!off.ok()) return off.status();
    KES_RETURN_IF_ERROR(store(*off, root));
    m_generation = nextGeneration();
    return setRoot(*off);
}

}  // namespace engine::index
