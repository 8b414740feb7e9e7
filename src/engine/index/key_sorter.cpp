#include "engine/index/key_sorter.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

namespace engine::index {

namespace {

constexpr std::size_t kRunBuffer = 1 << 16;

std::uint64_t prefixOf(const std::uint8_t* key, int len) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | (i < len ? key[i] : 0);
    return v;
}

// Keys up to 64 bytes are sorted inline, zero-padded to a fixed width (the padding compares
// equal, so the order is that of the keys); longer ones through an index with an 8-byte prefix.
int inlineWidth(int keyLength) {
    if (keyLength <= 8) return 0;  // the prefix holds the whole key
    if (keyLength <= 16) return 16;
    if (keyLength <= 32) return 32;
    if (keyLength <= 64) return 64;
    return 0;
}

}  // namespace

class SortBatch {
public:
    virtual ~SortBatch() = default;
    virtual void add(const std::uint8_t* key, std::uint32_t recno) = 0;
    virtual std::size_t size() const = 0;
    virtual std::size_t capacity() const = 0;
    virtual void reserve(std::size_t n) = 0;
    virtual std::size_t capacityBytes() const = 0;
    // Sorts and hands every entry to SINK in order.
    virtual Status emit(const KeySorter::Sink& sink) = 0;
    virtual void clear() = 0;
    virtual void release() = 0;
};

namespace {

template <std::size_t N>
class InlineBatch final : public SortBatch {
public:
    explicit InlineBatch(int keyLength) : m_k(static_cast<std::size_t>(keyLength)) {}
    void add(const std::uint8_t* key, std::uint32_t recno) override {
        Entry& e = m_v.emplace_back();
        std::memcpy(e.key.data(), key, m_k);
        std::memset(e.key.data() + m_k, 0, N - m_k);
        e.recno = recno;
    }
    std::size_t size() const override { return m_v.size(); }
    std::size_t capacity() const override { return m_v.capacity(); }
    void reserve(std::size_t n) override { m_v.reserve(n); }
    std::size_t capacityBytes() const override { return m_v.capacity() * sizeof(Entry); }
    Status emit(const KeySorter::Sink& sink) override {
        auto less = [](const Entry& a, const Entry& b) {
            // Big-endian words compare like the bytes, without a call per comparison.
            for (std::size_t w = 0; w < N / 8; ++w) {
                std::uint64_t x, y;
                std::memcpy(&x, a.key.data() + w * 8, 8);
                std::memcpy(&y, b.key.data() + w * 8, 8);
                if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
            }
            return a.recno < b.recno;
        };
        // Keys of records appended in key order (ids, dates) arrive sorted already.
        if (!std::is_sorted(m_v.begin(), m_v.end(), less)) std::sort(m_v.begin(), m_v.end(), less);
        for (const Entry& e : m_v) KES_RETURN_IF_ERROR(sink(e.key.data(), e.recno));
        return {};
    }
    void clear() override { m_v.clear(); }
    void release() override { std::vector<Entry>().swap(m_v); }
    static constexpr std::size_t kEntryBytes = N + 4;

private:
    struct Entry {
        std::array<std::uint8_t, N> key;
        std::uint32_t recno;
    };
    std::size_t m_k;
    std::vector<Entry> m_v;
};

class IndirectBatch final : public SortBatch {
public:
    explicit IndirectBatch(int keyLength) : m_k(keyLength) {}
    void add(const std::uint8_t* key, std::uint32_t recno) override {
        m_items.push_back({prefixOf(key, m_k), recno, static_cast<std::uint32_t>(m_items.size())});
        m_keys.insert(m_keys.end(), key, key + m_k);
    }
    std::size_t size() const override { return m_items.size(); }
    std::size_t capacity() const override { return m_items.capacity(); }
    void reserve(std::size_t n) override {
        m_items.reserve(n);
        m_keys.reserve(n * static_cast<std::size_t>(m_k));
    }
    std::size_t capacityBytes() const override {
        return m_keys.capacity() + m_items.capacity() * sizeof(Item);
    }
    Status emit(const KeySorter::Sink& sink) override {
        const std::uint8_t* keys = m_keys.data();
        std::size_t k = static_cast<std::size_t>(m_k);
        if (k <= 8) {
            std::sort(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
                return a.prefix != b.prefix ? a.prefix < b.prefix : a.recno < b.recno;
            });
        } else {
            std::sort(m_items.begin(), m_items.end(), [keys, k](const Item& a, const Item& b) {
                if (a.prefix != b.prefix) return a.prefix < b.prefix;
                int c = std::memcmp(keys + a.index * k + 8, keys + b.index * k + 8, k - 8);
                return c != 0 ? c < 0 : a.recno < b.recno;
            });
        }
        for (const Item& it : m_items) KES_RETURN_IF_ERROR(sink(keys + it.index * k, it.recno));
        return {};
    }
    void clear() override {
        m_items.clear();
        m_keys.clear();
    }
    void release() override {
        std::vector<Item>().swap(m_items);
        std::vector<std::uint8_t>().swap(m_keys);
    }
    static std::size_t entryBytes(int k) { return static_cast<std::size_t>(k) + sizeof(Item); }

private:
    struct Item {
        std::uint64_t prefix;  // the first 8 key bytes, big-endian
        std::uint32_t recno;
        std::uint32_t index;  // into m_keys
    };
    int m_k;
    std::vector<std::uint8_t> m_keys;
    std::vector<Item> m_items;
};

std::unique_ptr<SortBatch> makeBatch(int keyLength) {
    switch (inlineWidth(keyLength)) {
        case 16:
            return std::make_unique<InlineBatch<16>>(keyLength);
        case 32:
            return std::make_unique<InlineBatch<32>>(keyLength);
        case 64:
            return std::make_unique<InlineBatch<64>>(keyLength);
        default:
            return std::make_unique<IndirectBatch>(keyLength);
    }
}

}  // namespace

std::size_t KeySorter::entryBytes(int keyLength) {
    switch (inlineWidth(keyLength)) {
        case 16:
            return InlineBatch<16>::kEntryBytes;
        case 32:
            return InlineBatch<32>::kEntryBytes;
        case 64:
            return InlineBatch<64>::kEntryBytes;
        default:
            return IndirectBatch::entryBytes(keyLength);
    }
}

KeySorter::KeySorter(int keyLength, std::size_t memoryBudget, std::string tempDir)
    : m_keyLength(keyLength),
      m_budget(std::max<std::size_t>(memoryBudget, 64 * entryBytes(keyLength))),
      m_tempDir(std::move(tempDir)),
      m_batch(makeBatch(keyLength)) {}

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
    std::vector<std::uint8_t> buf;
    buf.reserve(kRunBuffer + m_keyLength + 4);
    auto flushBuf = [&]() -> Status {
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
            return makeErrorDetail(err::kAccessDenied, m_tempDir, "sort run write failed");
        }
        buf.clear();
        return {};
    };
    KES_RETURN_IF_ERROR(m_batch->emit([&](const std::uint8_t* key, std::uint32_t recno) -> Status {
        buf.insert(buf.end(), key, key + m_keyLength);
        const auto* r = reinterpret_cast<const std::uint8_t*>(&recno);
        buf.insert(buf.end(), r, r + 4);
        if (buf.size() >= kRunBuffer) return flushBuf();
        return {};
    }));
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
    KES_RETURN_IF_ERROR(spill());
    m_batch->release();
    // k-way merge of the runs, one current entry per run.
    std::size_t entry = m_keyLength + 4;
    std::size_t n = m_runs.size();
    std::vector<std::uint8_t> current(n * entry);
    for (std::FILE* f : m_runs) std::setvbuf(f, nullptr, _IOFBF, kRunBuffer);
    auto readNext = [&](std::size_t r) {
        return std::fread(current.data() + r * entry, 1, entry, m_runs[r]) == entry;
    };
    auto recnoOf = [&](std::size_t r) {
        std::uint32_t v;
        std::memcpy(&v, current.data() + r * entry + m_keyLength, 4);
        return v;
    };
    auto greater = [&](std::size_t a, std::size_t b) {
        int c = std::memcmp(current.data() + a * entry, current.data() + b * entry, m_keyLength);
        return c != 0 ? c > 0 : recnoOf(a) > recnoOf(b);
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
    for (std::size_t r = 0; r < n; ++r) {
        if (readNext(r)) heap.push(r);
    }
    while (!heap.empty()) {
        std::size_t r = heap.top();
        heap.pop();
        KES_RETURN_IF_ERROR(sink(current.data() + r * entry, recnoOf(r)));
        if (readNext(r)) heap.push(r);
    }
    return {};
}

}  // namespace engine::index
