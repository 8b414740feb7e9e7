#include "engine/index/key_sorter.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <utility>

#include "engine/index/key_bytes.h"

namespace engine::index {

namespace {

// A run file holds one sorted batch: each entry is the key's bytes then its record number (4
// bytes, native order), written and read back in blocks of whole entries. The file is unlinked
// as soon as it is made and lives only as long as the sort.
constexpr std::size_t kRunBuffer = 1 << 16;

// Bytes of one block of a run: as many whole entries of ENTRY bytes as fit in the buffer.
std::size_t runBlockBytes(std::size_t entry) {
    return std::max<std::size_t>(kRunBuffer / entry, 1) * entry;
}

// Up to this many entries a bucket is finished by insertion sort.
constexpr std::size_t kSmallBucket = 24;

// How many entries ahead a stored key is fetched when keys are read in sorted order.
constexpr std::size_t kAhead = 16;

// The first batch buffer when no count is expected, and the most one buffer may hold (keys are
// found by 32-bit offsets).
constexpr std::size_t kFirstBuffer = std::size_t{1} << 16;
constexpr std::size_t kMaxBuffer = std::size_t{0xFFFFFFF0};

// The 8 key bytes from OFFSET on as a big-endian word, zero past the key's end (the padding
// compares equal, so word order is byte order).
std::uint64_t wordAt(const std::uint8_t* key, std::size_t len, std::size_t offset) {
    if (offset + 8 <= len) {
        std::uint64_t v;
        std::memcpy(&v, key + offset, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        v = (v << 8) | (offset + i < len ? key[offset + i] : 0);
    }
    return v;
}

}  // namespace

// One batch of entries in a single buffer of at most the budget: the entries (sort word, record
// number, where the key is) grow from the front, keys longer than 8 bytes are stored from the
// back. A stored key is kept short: the bytes it shares with the batch's first key and its
// trailing pad bytes are left out, so it takes
//   [shared: 1 byte][kept: 1 byte][the kept bytes]
// and the key is the first key's SHARED bytes, the KEPT bytes, then pad to the key length.
// Keys longer than 8 bytes that arrive in order are not given entries while they do: they go
// to a stream at the front, each as
//   [dup: 1 byte][kept: 1 byte][the kept bytes][record number: 4 bytes, native order]
// (the key before's DUP bytes, the KEPT bytes, then pad), which is read back as it is. The
// first key out of order turns the stream into stored keys (with their record numbers after
// them) and entries.
class SortBatch {
public:
    SortBatch(int keyLength, std::uint8_t pad)
        : m_k(static_cast<std::size_t>(keyLength)),
          m_pad(pad),
          m_first(m_k, pad),
          m_last(m_k > 8 ? m_k : 0, pad),
          m_end(m_k > 8 ? 0 : m_k) {}

    // Adds the entry when the buffer has room for it; false, with nothing added, when not.
    bool tryAdd(const std::uint8_t* key, std::uint32_t recno) {
        if (m_k <= 8) {
            if ((m_n + 1) * sizeof(Item) > m_cap) return false;
            const std::uint64_t word = wordAt(key, m_k, 0);
            if (m_inOrder && m_n > 0) {
                const Item& last = m_items[m_n - 1];
                m_inOrder = last.word < word || (last.word == word && last.recno <= recno);
            }
            m_items[m_n++] = {word, recno, 0};
            return true;
        }
        const int k = static_cast<int>(m_k);
        const std::size_t end = m_k - static_cast<std::size_t>(trailingPadBytes(key, k, m_pad));
        if (m_n == 0) {
            copyKeyBytes(m_first.data(), key, m_k);
            m_common = m_k;
        }
        if (m_inOrder) {
            // Keys of records appended in key order (ids, dates) arrive sorted already: they
            // are kept in the order they came, each without the bytes it shares with the key
            // before and with its record number, and need no entry.
            std::size_t dup = 0;
            bool inOrder = true;
            if (m_n > 0) {
                const int d = sharedBytes(m_last.data(), key, k);
                inOrder = d == k ? m_lastRecno <= recno : m_last[d] < key[d];
                dup = std::min(static_cast<std::size_t>(d), end);
            }
            if (inOrder) {
                const std::size_t kept = end - dup;
                if (m_stream + 2 + kept + 4 > m_cap) return false;
                std::uint8_t* b = bytes() + m_stream;
                b[0] = static_cast<std::uint8_t>(dup);
                b[1] = static_cast<std::uint8_t>(kept);
                copyKeyBytes(b + 2, key + dup, kept);
                std::memcpy(b + 2 + kept, &recno, 4);
                m_stream += 2 + kept + 4;
                ++m_n;
                m_end = std::max(m_end, end);
                copyKeyBytes(m_last.data(), key, m_k);
                m_lastRecno = recno;
                return true;
            }
            if (!unstream()) return false;
        }
        const std::size_t shared = sharedWithFirst(key, end);
        const std::size_t kept = end - shared;
        const std::size_t need = 2 + kept;
        if ((m_n + 1) * sizeof(Item) + m_store + need > m_cap) return false;
        m_end = std::max(m_end, end);
        m_store += need;
        std::size_t at = m_cap - m_store;
        std::uint8_t* b = bytes() + at;
        b[0] = static_cast<std::uint8_t>(shared);
        b[1] = static_cast<std::uint8_t>(kept);
        copyKeyBytes(b + 2, key + shared, kept);
        m_items[m_n++] = {wordAt(key, m_k, 0), recno, static_cast<std::uint32_t>(at)};
        return true;
    }
    std::size_t size() const { return m_n; }
    std::size_t capacityBytes() const { return m_cap; }
    // Past this many bytes every key of the batch is pad.
    std::size_t contentEnd() const { return m_end; }
    // Most bytes one entry may take.
    static std::size_t entryBytes(int k) {
        return sizeof(Item) + (k > 8 ? 2 + static_cast<std::size_t>(k) : 0);
    }
    // Grows the buffer to BYTES (never past kMaxBuffer), keeping what it holds; false when it
    // cannot grow.
    bool grow(std::size_t want) {
        const std::size_t cap = std::min(want, kMaxBuffer) / sizeof(Item) * sizeof(Item);
        if (cap <= m_cap) return false;
        std::unique_ptr<Item[]> fresh(new Item[cap / sizeof(Item)]);
        auto* freshBytes = reinterpret_cast<std::uint8_t*>(fresh.get());
        if (streaming()) {
            if (m_stream != 0) std::memcpy(fresh.get(), m_items.get(), m_stream);
        } else if (m_n != 0) {
            std::memcpy(fresh.get(), m_items.get(), m_n * sizeof(Item));
        }
        if (m_store != 0)
            std::memcpy(freshBytes + cap - m_store, bytes() + m_cap - m_store, m_store);
        const auto shift = static_cast<std::uint32_t>(cap - m_cap);
        if (m_k > 8 && !streaming()) {
            for (std::size_t i = 0; i < m_n; ++i) fresh[i].index += shift;
        }
        m_items = std::move(fresh);
        m_cap = cap;
        return true;
    }
    // Sorts the entries in place.
    void sort() {
        if (m_inOrder) return;  // the entries are in order, or there are none but the stream
        // Every key agrees before OFFSET, so the words start there.
        std::size_t offset = 0;
        if (m_k > 8 && m_common > 0 && m_n > 1) {
            offset = std::min(m_common, m_k);
            for (std::size_t i = 0; i < m_n; ++i) m_items[i].word = wordOf(m_items[i], offset);
        }
        // When every key ends within the word, the words spell the keys; the sort then leaves
        // them as they are, and the keys need not be read back from where they are stored.
        if (m_k > 8 && m_end <= offset + 8) {
            m_wordsHoldKeys = true;
            m_wordOffset = offset;
        }
        if (inOrder(offset)) return;
        if (offset >= m_end) {
            std::sort(m_items.get(), m_items.get() + m_n,
                      [](const Item& a, const Item& b) { return a.recno < b.recno; });
            return;
        }
        radix(0, m_n, offset, 7);
    }
    // The key of the Ith entry, spelt into SCRATCH (key length bytes). Entries are read in
    // sorted order, which is not the order their keys lie in, so the key a few entries on is
    // fetched ahead.
    const std::uint8_t* keyAt(std::size_t i, std::uint8_t* scratch) const {
        const Item& it = m_items[i];
        if (m_k <= 8) {
            std::uint64_t be = __builtin_bswap64(it.word);
            std::memcpy(scratch, &be, m_k);
            return scratch;
        }
        if (m_wordsHoldKeys) {
            // The first key's bytes before the word, the word, pad after it.
            const std::size_t before = std::min(m_wordOffset, m_k);
            std::memcpy(scratch, m_first.data(), before);
            if (before < m_k) {
                std::uint64_t be = __builtin_bswap64(it.word);
                const std::size_t in = std::min<std::size_t>(8, m_k - before);
                std::memcpy(scratch + before, &be, in);
                std::memset(scratch + before + in, m_pad, m_k - before - in);
            }
            return scratch;
        }
        if (i + kAhead < m_n) __builtin_prefetch(bytes() + m_items[i + kAhead].index);
        const std::uint8_t* b = bytes() + it.index;
        const std::size_t shared = b[0], kept = b[1];
        copyKeyBytes(scratch, m_first.data(), shared);
        copyKeyBytes(scratch + shared, b + 2, kept);
        fillKeyBytes(scratch + shared + kept, m_pad, m_k - shared - kept);
        return scratch;
    }
    // Reads the sorted batch from the start: each call gives the next key (spelt into SCRATCH,
    // key length bytes) and record number; false after the last.
    // KEY points into SCRATCH, or, for keys read from the stream, into the reader.
    struct Reader {
        std::size_t i = 0;
        std::size_t at = 0;             // in the stream
        std::vector<std::uint8_t> key;  // the stream's key before
    };
    bool next(Reader& r, std::uint8_t* scratch, const std::uint8_t*& key,
              std::uint32_t& recno) const {
        if (r.i >= m_n) return false;
        if (streaming()) {
            if (r.key.size() != m_k) r.key.assign(m_k, m_pad);
            at(r.at, r.key.data(), recno);
            key = r.key.data();
        } else {
            key = keyAt(r.i, scratch);
            recno = m_items[r.i].recno;
        }
        ++r.i;
        return true;
    }
    // The smallest and the largest key of the sorted batch, which is not empty.
    void bounds(std::uint8_t* first, std::uint8_t* last) const {
        if (streaming()) {
            copyKeyBytes(first, m_first.data(), m_k);
            copyKeyBytes(last, m_last.data(), m_k);
            return;
        }
        keyAt(0, first);
        keyAt(m_n - 1, last);
    }
    // Sorts and hands every entry to SINK in order.
    Status emit(const KeySorter::Sink& sink) {
        sort();
        std::vector<std::uint8_t> scratch(m_k);
        Reader r;
        const std::uint8_t* key = nullptr;
        std::uint32_t recno = 0;
        while (next(r, scratch.data(), key, recno)) KES_RETURN_IF_ERROR(sink(key, recno));
        return {};
    }
    void clear() {
        m_n = 0;
        m_store = 0;
        m_stream = 0;
        m_inOrder = true;
        m_wordsHoldKeys = false;
        if (m_k > 8) m_end = 0;
    }
    void release() {
        clear();
        m_items.reset();
        m_cap = 0;
    }

private:
    struct Item {
        std::uint64_t word;  // 8 key bytes from the offset the sort has reached, big-endian
        std::uint32_t recno;
        std::uint32_t index;  // where the stored key starts in the buffer
    };

    // Keys longer than 8 bytes that have come in order so far are only in the stream.
    bool streaming() const { return m_k > 8 && m_inOrder; }

    // The stream becomes entries of the sort: its keys move to the buffer's end, where
    // stored keys are, and an entry for each is made at the front. False, with nothing
    // changed, when both do not fit.
    bool unstream() {
        // The keys are stored again from the end, after the first key now, each with its
        // record number (the stream is left as it was until they all fit).
        std::vector<std::uint8_t> key(m_k, m_pad);
        std::size_t common = m_common;
        std::size_t from = 0;
        std::size_t store = 0;
        for (std::size_t i = 0; i < m_n; ++i) {
            std::uint32_t recno = 0;
            const std::size_t end = at(from, key.data(), recno);
            const std::size_t shared = sharedWithFirst(key.data(), end, common);
            const std::size_t kept = end - shared;
            if (m_stream + store + 2 + kept + 4 > m_cap) return false;
            store += 2 + kept + 4;
            std::uint8_t* b = bytes() + m_cap - store;
            b[0] = static_cast<std::uint8_t>(shared);
            b[1] = static_cast<std::uint8_t>(kept);
            copyKeyBytes(b + 2, key.data() + shared, kept);
            std::memcpy(b + 2 + kept, &recno, 4);
        }
        if (m_n * sizeof(Item) + store > m_cap) return false;
        // An entry for each, over the stream: the last key is stored lowest.
        std::size_t pos = m_cap - store;
        for (std::size_t i = m_n; i-- > 0;) {
            const std::uint8_t* b = bytes() + pos;
            Item it{0, 0, static_cast<std::uint32_t>(pos)};
            std::memcpy(&it.recno, b + 2 + b[1], 4);
            pos += 2 + b[1] + 4;
            it.word = wordOf(it, 0);
            m_items[i] = it;
        }
        m_common = common;
        m_store = store;
        m_stream = 0;
        m_inOrder = false;
        return true;
    }

    // Reads the stream's key at AT into KEY, which holds the key before, and its record
    // number; moves AT on and answers where the key's trailing pad starts.
    std::size_t at(std::size_t& at, std::uint8_t* key, std::uint32_t& recno) const {
        const std::uint8_t* b = bytes() + at;
        const std::size_t dup = b[0], kept = b[1];
        copyKeyBytes(key + dup, b + 2, kept);
        fillKeyBytes(key + dup + kept, m_pad, m_k - dup - kept);
        std::memcpy(&recno, b + 2 + kept, 4);
        at += 2 + kept + 4;
        return dup + kept;
    }

    // Bytes KEY (with trailing pad from END on) shares with the batch's first key; lowers
    // COMMON, the prefix every key shares, to fit it.
    std::size_t sharedWithFirst(const std::uint8_t* key, std::size_t end,
                                std::size_t& common) const {
        const std::uint8_t* first = m_first.data();
        std::size_t shared =
            static_cast<std::size_t>(sharedBytes(key, first, static_cast<int>(end)));
        std::size_t same = shared;
        if (shared == end) {
            while (same < m_k && first[same] == m_pad) ++same;
        }
        common = std::min(common, same);
        return shared;
    }
    std::size_t sharedWithFirst(const std::uint8_t* key, std::size_t end) {
        return sharedWithFirst(key, end, m_common);
    }

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(m_items.get()); }
    const std::uint8_t* bytes() const {
        return reinterpret_cast<const std::uint8_t*>(m_items.get());
    }

    // The 8 key bytes of IT from OFFSET on as a big-endian word (zero past the key's end).
    std::uint64_t wordOf(const Item& it, std::size_t offset) const {
        const std::uint8_t* b = bytes() + it.index;
        const std::size_t shared = b[0], kept = b[1];
        if (offset >= shared && offset + 8 <= shared + kept) {
            std::uint64_t v;
            std::memcpy(&v, b + 2 + (offset - shared), 8);
            return __builtin_bswap64(v);
        }
        std::uint64_t v = 0;
        for (std::size_t j = offset; j < offset + 8; ++j) {
            std::uint8_t c = j < shared          ? m_first[j]
                             : j < shared + kept ? b[2 + (j - shared)]
                             : j < m_k           ? m_pad
                                                 : 0;
            v = (v << 8) | c;
        }
        return v;
    }

    // Full comparison of two entries whose keys agree before OFFSET.
    bool less(const Item& a, const Item& b, std::size_t offset) const {
        if (a.word != b.word) return a.word < b.word;
        for (std::size_t at = offset + 8; at < m_end; at += 8) {
            std::uint64_t x = wordOf(a, at), y = wordOf(b, at);
            if (x != y) return x < y;
        }
        return a.recno < b.recno;
    }

    bool inOrder(std::size_t offset) const {
        for (std::size_t i = 1; i < m_n; ++i) {
            if (less(m_items[i], m_items[i - 1], offset)) return false;
        }
        return true;
    }

    void insertionSort(std::size_t lo, std::size_t hi, std::size_t offset) {
        Item* items = m_items.get();
        for (std::size_t i = lo + 1; i < hi; ++i) {
            Item x = items[i];
            std::size_t j = i;
            while (j > lo && less(x, items[j - 1], offset)) {
                items[j] = items[j - 1];
                --j;
            }
            items[j] = x;
        }
    }

    // Most-significant-digit radix sort of [LO, HI) on byte BYTE (7 is the word's highest) of
    // the words, which hold the key from OFFSET on; buckets are permuted in place.
    void radix(std::size_t lo, std::size_t hi, std::size_t offset, int byte) {
        Item* items = m_items.get();
        while (true) {
            if (hi - lo <= kSmallBucket) return insertionSort(lo, hi, offset);
            if (byte < 0) {
                // The word is spent: the key's next 8 bytes, or the record numbers.
                offset += 8;
                if (offset >= m_end) {
                    std::sort(items + lo, items + hi,
                              [](const Item& a, const Item& b) { return a.recno < b.recno; });
                    return;
                }
                for (std::size_t i = lo; i < hi; ++i) {
                    if (i + kAhead < hi) __builtin_prefetch(bytes() + items[i + kAhead].index);
                    items[i].word = wordOf(items[i], offset);
                }
                byte = 7;
            }
            int shift = byte * 8;
            std::array<std::uint32_t, 256> count{};
            for (std::size_t i = lo; i < hi; ++i) ++count[(items[i].word >> shift) & 0xff];
            // One bucket holds everything (a shared prefix): go straight to the next byte.
            if (count[(items[lo].word >> shift) & 0xff] == hi - lo) {
                --byte;
                continue;
            }
            std::array<std::uint32_t, 256> head{}, tail{};
            auto at = static_cast<std::uint32_t>(lo);
            for (int d = 0; d < 256; ++d) {
                head[d] = at;
                at += count[d];
                tail[d] = at;
            }
            for (int d = 0; d < 256; ++d) {
                while (head[d] < tail[d]) {
                    Item x = items[head[d]];
                    auto dx = static_cast<int>((x.word >> shift) & 0xff);
                    while (dx != d) {
                        std::swap(x, items[head[dx]++]);
                        dx = static_cast<int>((x.word >> shift) & 0xff);
                    }
                    items[head[d]++] = x;
                }
            }
            std::size_t start = lo;
            for (int d = 0; d < 256; ++d) {
                std::size_t end = start + count[d];
                if (count[d] > 1) radix(start, end, offset, byte - 1);
                start = end;
            }
            return;
        }
    }

    std::size_t m_k;
    std::uint8_t m_pad;
    std::size_t m_common = 0;           // length of the prefix all keys added so far share
    std::vector<std::uint8_t> m_first;  // the batch's first key, in full
    bool m_inOrder = true;              // entries arrived in (key, recno) order so far
    std::vector<std::uint8_t> m_last;   // the last key added while they did
    std::uint32_t m_lastRecno = 0;
    // Past this many bytes every key is pad (the key length for keys of up to 8 bytes).
    std::size_t m_end;
    bool m_wordsHoldKeys = false;  // after the sort, each word is its key from m_wordOffset on
    std::size_t m_wordOffset = 0;
    std::unique_ptr<Item[]> m_items;  // the buffer
    std::size_t m_cap = 0;            // its bytes
    std::size_t m_n = 0;              // entries
    std::size_t m_store = 0;          // bytes of stored keys at the buffer's end
    std::size_t m_stream = 0;         // bytes of the stream at its front
};

std::size_t KeySorter::entryBytes(int keyLength) { return SortBatch::entryBytes(keyLength); }

KeySorter::KeySorter(int keyLength, std::uint8_t pad, std::size_t memoryBudget, std::string tempDir)
    : m_keyLength(keyLength),
      m_budget(std::max<std::size_t>(memoryBudget, 64 * entryBytes(keyLength))),
      m_tempDir(std::move(tempDir)),
      m_batch(std::make_unique<SortBatch>(keyLength, pad)) {}

KeySorter::~KeySorter() {
    for (std::FILE* f : m_runs) std::fclose(f);
}

void KeySorter::expect(std::size_t count) {
    std::size_t most = entryBytes(m_keyLength);
    std::size_t bytes = count > m_budget / most ? m_budget : count * most;
    if (m_batch->grow(bytes)) m_peak = std::max(m_peak, m_batch->capacityBytes());
}

Status KeySorter::add(const std::uint8_t* key, std::uint32_t recno) {
    while (!m_batch->tryAdd(key, recno)) {
        // Grow within the budget, never past it; a full batch goes to a run.
        std::size_t cap = m_batch->capacityBytes();
        if (cap < m_budget && m_batch->grow(std::min(m_budget, std::max(cap * 2, kFirstBuffer)))) {
            m_peak = std::max(m_peak, m_batch->capacityBytes());
        } else {
            KES_RETURN_IF_ERROR(spill());
        }
    }
    return {};
}

Status KeySorter::addBlock(const std::uint8_t* keys, std::uint32_t first, std::uint32_t count) {
    const auto k = static_cast<std::size_t>(m_keyLength);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint8_t* key = keys + j * k;
        if (!m_batch->tryAdd(key, first + j)) KES_RETURN_IF_ERROR(add(key, first + j));
    }
    return {};
}

Status KeySorter::spill() {
    if (m_batch->size() == 0) return {};
    std::string pattern = m_tempDir + "/kesrunXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return makeErrorDetail(err::kAccessDenied, m_tempDir, "cannot create a sort run");
    ::unlink(name.data());
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        return makeErrorDetail(err::kAccessDenied, m_tempDir, "cannot open a sort run");
    }
    m_runs.push_back(f);
    // Entries go out in whole blocks of whole entries, the size the merge reads them back in.
    const std::size_t k = static_cast<std::size_t>(m_keyLength);
    const std::size_t entry = k + 4;
    std::vector<std::uint8_t> buf(runBlockBytes(entry));
    std::size_t used = 0;
    auto flushBuf = [&]() -> Status {
        if (used != 0 && std::fwrite(buf.data(), 1, used, f) != used) {
            return makeErrorDetail(err::kAccessDenied, m_tempDir, "sort run write failed");
        }
        used = 0;
        return {};
    };
    m_batch->sort();
    m_contentEnd = std::max(m_contentEnd, m_batch->contentEnd());
    SortBatch::Reader reader;
    const std::uint8_t* key = nullptr;
    std::uint32_t recno = 0;
    std::vector<std::uint8_t> first(k);
    bool isFirst = true;
    while (m_batch->next(reader, buf.data() + used, key, recno)) {
        if (key != buf.data() + used) std::memcpy(buf.data() + used, key, k);
        if (isFirst) std::memcpy(first.data(), buf.data() + used, k);
        isFirst = false;
        std::memcpy(buf.data() + used + k, &recno, 4);
        used += entry;
        if (used == buf.size()) KES_RETURN_IF_ERROR(flushBuf());
    }
    // The last entry written is still in the buffer, whether or not it has just gone out.
    noteBounds(first.data(), buf.data() + (used == 0 ? buf.size() : used) - entry);
    KES_RETURN_IF_ERROR(flushBuf());
    std::fflush(f);
    std::rewind(f);
    m_batch->clear();
    return {};
}

void KeySorter::noteBounds(const std::uint8_t* first, const std::uint8_t* last) {
    const int k = m_keyLength;
    std::size_t shared = static_cast<std::size_t>(sharedBytes(first, last, k));
    if (m_prefixKey.empty()) {
        m_prefixKey.assign(first, first + k);
        m_prefixLength = shared;
        return;
    }
    shared = std::min(shared, static_cast<std::size_t>(sharedBytes(first, m_prefixKey.data(), k)));
    m_prefixLength = std::min(m_prefixLength, shared);
}

Status KeySorter::finish(const Sink& sink) {
    if (m_runs.empty()) {
        KES_RETURN_IF_ERROR(m_batch->emit(sink));
        m_batch->clear();
        return {};
    }
    // The last batch stays in memory and joins the merge as one more source, after the runs.
    // Each run is read back a block at a time; a source's current entry is a pointer into its
    // block (or into the batch), so nothing is copied while merging.
    m_batch->sort();
    const std::size_t k = static_cast<std::size_t>(m_keyLength);
    const std::size_t entry = k + 4;
    const std::size_t n = m_runs.size();
    if (m_batch->size() > 0) {
        std::vector<std::uint8_t> first(k), last(k);
        m_batch->bounds(first.data(), last.data());
        noteBounds(first.data(), last.data());
        m_contentEnd = std::max(m_contentEnd, m_batch->contentEnd());
    }
    // Keys are compared from the first byte where they may differ, a word of 8 bytes first,
    // up to where they are all pad.
    const std::size_t offset = m_prefixLength;
    const std::size_t end = std::min(m_contentEnd, k);
    struct Source {
        const std::uint8_t* key = nullptr;
        std::uint64_t word = 0;
        std::uint32_t recno = 0;
        std::vector<std::uint8_t> block;
        std::size_t at = 0, end = 0;
    };
    std::vector<Source> sources(n + 1);
    SortBatch::Reader inMemory;
    std::vector<std::uint8_t> scratch(k);
    for (std::size_t r = 0; r < n; ++r) {
        sources[r].block.resize(runBlockBytes(entry));
        std::setvbuf(m_runs[r], nullptr, _IONBF, 0);
    }
    // Moves source R to its next entry; false when it has none left.
    auto advance = [&](std::size_t r, bool& more) -> Status {
        Source& src = sources[r];
        if (r == n) {
            more = m_batch->next(inMemory, scratch.data(), src.key, src.recno);
            if (more) src.word = wordAt(src.key, k, offset);
            return {};
        }
        src.at += entry;
        if (src.at >= src.end) {
            src.end = std::fread(src.block.data(), 1, src.block.size(), m_runs[r]);
            src.at = 0;
            if (src.end % entry != 0 || std::ferror(m_runs[r])) {
                return makeErrorDetail(err::kAccessDenied, m_tempDir, "sort run read failed");
            }
        }
        more = src.at < src.end;
        if (more) {
            src.key = src.block.data() + src.at;
            std::memcpy(&src.recno, src.key + k, 4);
            src.word = wordAt(src.key, k, offset);
        }
        return {};
    };
    auto greater = [&](std::size_t a, std::size_t b) {
        const Source& x = sources[a];
        const Source& y = sources[b];
        if (x.word != y.word) return x.word > y.word;
        if (offset + 8 < end) {
            int c = std::memcmp(x.key + offset + 8, y.key + offset + 8, end - offset - 8);
            if (c != 0) return c > 0;
        }
        return x.recno > y.recno;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
    for (std::size_t r = 0; r <= n; ++r) {
        sources[r].at = sources[r].end = 0;
        bool more = false;
        KES_RETURN_IF_ERROR(advance(r, more));
        if (more) heap.push(r);
    }
    while (!heap.empty()) {
        std::size_t r = heap.top();
        heap.pop();
        KES_RETURN_IF_ERROR(sink(sources[r].key, sources[r].recno));
        bool more = false;
        KES_RETURN_IF_ERROR(advance(r, more));
        if (more) heap.push(r);
    }
    m_batch->release();
    return {};
}

}  // namespace engine::index
