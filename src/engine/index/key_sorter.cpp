#include "engine/index/key_sorter.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <utility>

namespace engine::index {

namespace {

constexpr std::size_t kRunBuffer = 1 << 16;

// Bytes of one block of a run: as many whole entries of ENTRY bytes as fit in the buffer.
std::size_t runBlockBytes(std::size_t entry) {
    return std::max<std::size_t>(kRunBuffer / entry, 1) * entry;
}

// Up to this many entries a bucket is finished by insertion sort.
constexpr std::size_t kSmallBucket = 24;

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

class SortBatch {
public:
    explicit SortBatch(int keyLength) : m_k(static_cast<std::size_t>(keyLength)) {}

    void add(const std::uint8_t* key, std::uint32_t recno) {
        auto index = static_cast<std::uint32_t>(m_items.size());
        m_items.push_back({wordAt(key, m_k, 0), recno, index});
        if (m_k > 8) {
            // How many leading bytes every key shares (a common prefix costs the sort nothing).
            if (index == 0) {
                m_common = m_k;
            } else {
                const std::uint8_t* first = m_keys.data();
                std::size_t i = 0;
                while (i < m_common && key[i] == first[i]) ++i;
                m_common = i;
            }
            m_keys.insert(m_keys.end(), key, key + m_k);
        }
    }
    std::size_t size() const { return m_items.size(); }
    std::size_t capacity() const { return m_items.capacity(); }
    void reserve(std::size_t n) {
        m_items.reserve(n);
        if (m_k > 8) m_keys.reserve(n * m_k);
    }
    std::size_t capacityBytes() const {
        return m_keys.capacity() + m_items.capacity() * sizeof(Item);
    }
    // Sorts and hands every entry to SINK in order.
    // Sorts the entries in place.
    void sort() {
        // Keys of records appended in key order (ids, dates) arrive sorted already.
        if (inOrder()) return;
        std::size_t offset = 0;
        if (m_k > 8 && m_common >= 8) {
            // Sort from the first byte where keys differ; the words are refilled in the order
            // the keys were added, which is the order they lie in memory.
            offset = m_common;
            for (Item& it : m_items) it.word = wordAt(keyOf(it), m_k, offset);
        }
        radix(0, m_items.size(), offset, 7);
    }
    // The key and record number of the Ith entry; a key of up to 8 bytes is spelt into SCRATCH.
    const std::uint8_t* keyAt(std::size_t i, std::uint8_t* scratch) const {
        if (m_k > 8) return keyOf(m_items[i]);
        std::uint64_t be = __builtin_bswap64(m_items[i].word);
        std::memcpy(scratch, &be, 8);
        return scratch;
    }
    std::uint32_t recnoAt(std::size_t i) const { return m_items[i].recno; }
    // Sorts and hands every entry to SINK in order.
    Status emit(const KeySorter::Sink& sink) {
        sort();
        std::uint8_t scratch[8];
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            KES_RETURN_IF_ERROR(sink(keyAt(i, scratch), m_items[i].recno));
        }
        return {};
    }
    void clear() {
        m_items.clear();
        m_keys.clear();
    }
    void release() {
        std::vector<Item>().swap(m_items);
        std::vector<std::uint8_t>().swap(m_keys);
    }
    static std::size_t entryBytes(int k) {
        return sizeof(Item) + (k > 8 ? static_cast<std::size_t>(k) : 0);
    }

private:
    struct Item {
        std::uint64_t word;  // 8 key bytes from the offset the sort has reached, big-endian
        std::uint32_t recno;
        std::uint32_t index;  // into m_keys
    };

    const std::uint8_t* keyOf(const Item& it) const {
        return m_keys.data() + std::size_t{it.index} * m_k;
    }

    // Full comparison of two entries whose keys agree before OFFSET.
    bool less(const Item& a, const Item& b, std::size_t offset) const {
        if (a.word != b.word) return a.word < b.word;
        if (offset + 8 < m_k) {
            int c = std::memcmp(keyOf(a) + offset + 8, keyOf(b) + offset + 8, m_k - offset - 8);
            if (c != 0) return c < 0;
        }
        return a.recno < b.recno;
    }

    bool inOrder() const {
        for (std::size_t i = 1; i < m_items.size(); ++i) {
            if (less(m_items[i], m_items[i - 1], 0)) return false;
        }
        return true;
    }

    void insertionSort(std::size_t lo, std::size_t hi, std::size_t offset) {
        for (std::size_t i = lo + 1; i < hi; ++i) {
            Item x = m_items[i];
            std::size_t j = i;
            while (j > lo && less(x, m_items[j - 1], offset)) {
                m_items[j] = m_items[j - 1];
                --j;
            }
            m_items[j] = x;
        }
    }

    // Most-significant-digit radix sort of [LO, HI) on byte BYTE (7 is the word's highest) of
    // the words, which hold the key from OFFSET on; buckets are permuted in place.
    void radix(std::size_t lo, std::size_t hi, std::size_t offset, int byte) {
        while (true) {
            if (hi - lo <= kSmallBucket) return insertionSort(lo, hi, offset);
            if (byte < 0) {
                // The word is spent: the key's next 8 bytes, or the record numbers.
                offset += 8;
                if (offset >= m_k) {
                    std::sort(m_items.begin() + lo, m_items.begin() + hi,
                              [](const Item& a, const Item& b) { return a.recno < b.recno; });
                    return;
                }
                for (std::size_t i = lo; i < hi; ++i) {
                    m_items[i].word = wordAt(keyOf(m_items[i]), m_k, offset);
                }
                byte = 7;
            }
            int shift = byte * 8;
            std::array<std::uint32_t, 256> count{};
            for (std::size_t i = lo; i < hi; ++i) ++count[(m_items[i].word >> shift) & 0xff];
            // One bucket holds everything (a shared prefix): go straight to the next byte.
            if (count[(m_items[lo].word >> shift) & 0xff] == hi - lo) {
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
                    Item x = m_items[head[d]];
                    auto dx = static_cast<int>((x.word >> shift) & 0xff);
                    while (dx != d) {
                        std::swap(x, m_items[head[dx]++]);
                        dx = static_cast<int>((x.word >> shift) & 0xff);
                    }
                    m_items[head[d]++] = x;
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
    std::size_t m_common = 0;          // length of the prefix all keys added so far share
    std::vector<std::uint8_t> m_keys;  // keys past 8 bytes, in the order they were added
    std::vector<Item> m_items;
};

std::size_t KeySorter::entryBytes(int keyLength) { return SortBatch::entryBytes(keyLength); }

KeySorter::KeySorter(int keyLength, std::size_t memoryBudget, std::string tempDir)
    : m_keyLength(keyLength),
      m_budget(std::max<std::size_t>(memoryBudget, 64 * entryBytes(keyLength))),
      m_tempDir(std::move(tempDir)),
      m_batch(std::make_unique<SortBatch>(keyLength)) {}

KeySorter::~KeySorter() {
    for (std::FILE* f : m_runs) std::fclose(f);
}

void KeySorter::expect(std::size_t count) {
    std::size_t cap = std::min(count, m_budget / entryBytes(m_keyLength));
    if (cap > m_batch->capacity()) {
        m_batch->reserve(cap);
        m_peak = std::max(m_peak, m_batch->capacityBytes());
    }
}

Status KeySorter::add(const std::uint8_t* key, std::uint32_t recno) {
    std::size_t each = entryBytes(m_keyLength);
    if ((m_batch->size() + 1) * each > m_budget) KES_RETURN_IF_ERROR(spill());
    if (m_batch->size() == m_batch->capacity()) {
        // Grow within the budget, never past it.
        std::size_t cap =
            std::min(std::max<std::size_t>(m_batch->capacity() * 2, 1024), m_budget / each);
        m_batch->reserve(cap);
        m_peak = std::max(m_peak, m_batch->capacityBytes());
    }
    m_batch->add(key, recno);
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
    std::uint8_t scratch[8];
    for (std::size_t i = 0; i < m_batch->size(); ++i) {
        std::memcpy(buf.data() + used, m_batch->keyAt(i, scratch), k);
        std::uint32_t recno = m_batch->recnoAt(i);
        std::memcpy(buf.data() + used + k, &recno, 4);
        used += entry;
        if (used == buf.size()) KES_RETURN_IF_ERROR(flushBuf());
    }
    KES_RETURN_IF_ERROR(flushBuf());
    std::fflush(f);
    std::rewind(f);
    m_batch->clear();
    return {};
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
    struct Source {
        const std::uint8_t* key = nullptr;
        std::uint32_t recno = 0;
        std::vector<std::uint8_t> block;
        std::size_t at = 0, end = 0;
    };
    std::vector<Source> sources(n + 1);
    std::size_t inMemory = 0;
    std::uint8_t scratch[8];
    for (std::size_t r = 0; r < n; ++r) {
        sources[r].block.resize(runBlockBytes(entry));
        std::setvbuf(m_runs[r], nullptr, _IONBF, 0);
    }
    // Moves source R to its next entry; false when it has none left.
    auto advance = [&](std::size_t r, bool& more) -> Status {
        Source& src = sources[r];
        if (r == n) {
            more = inMemory < m_batch->size();
            if (more) {
                src.key = m_batch->keyAt(inMemory, scratch);
                src.recno = m_batch->recnoAt(inMemory++);
            }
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
        }
        return {};
    };
    auto greater = [&](std::size_t a, std::size_t b) {
        int c = std::memcmp(sources[a].key, sources[b].key, k);
        return c != 0 ? c > 0 : sources[a].recno > sources[b].recno;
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
