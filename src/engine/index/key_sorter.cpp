#include "engine/index/key_sorter.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

KeySorter::KeySorter(int keyLength, std::size_t memoryBudget, std::string tempDir)
    : m_keyLength(keyLength),
      m_budget(std::max<std::size_t>(memoryBudget, 64 * entryBytes(keyLength))),
      m_tempDir(std::move(tempDir)) {}

KeySorter::~KeySorter() {
    for (std::FILE* f : m_runs) std::fclose(f);
}

void KeySorter::notePeak() {
    m_peak = std::max(m_peak, m_keys.capacity() + m_items.capacity() * sizeof(Item));
}

Status KeySorter::add(const std::uint8_t* key, std::uint32_t recno) {
    if ((m_items.size() + 1) * entryBytes(m_keyLength) > m_budget) KES_RETURN_IF_ERROR(spill());
    if (m_items.size() == m_items.capacity()) {
        // Grow within the budget, never past it.
        std::size_t cap = std::min(std::max<std::size_t>(m_items.capacity() * 2, 1024),
                                   m_budget / entryBytes(m_keyLength));
        m_items.reserve(cap);
        m_keys.reserve(cap * m_keyLength);
    }
    m_items.push_back(
        {prefixOf(key, m_keyLength), recno, static_cast<std::uint32_t>(m_items.size())});
    m_keys.insert(m_keys.end(), key, key + m_keyLength);
    notePeak();
    return {};
}

void KeySorter::sortBatch() {
    const std::uint8_t* keys = m_keys.data();
    int k = m_keyLength;
    if (k <= 8) {
        std::sort(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
            return a.prefix != b.prefix ? a.prefix < b.prefix : a.recno < b.recno;
        });
        return;
    }
    std::sort(m_items.begin(), m_items.end(), [keys, k](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int c = std::memcmp(keys + std::size_t{a.index} * k + 8,
                            keys + std::size_t{b.index} * k + 8, k - 8);
        return c != 0 ? c < 0 : a.recno < b.recno;
    });
}

Status KeySorter::spill() {
    if (m_items.empty()) return {};
    sortBatch();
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
    for (const Item& it : m_items) {
        const std::uint8_t* key = m_keys.data() + std::size_t{it.index} * m_keyLength;
        buf.insert(buf.end(), key, key + m_keyLength);
        const auto* r = reinterpret_cast<const std::uint8_t*>(&it.recno);
        buf.insert(buf.end(), r, r + 4);
        if (buf.size() >= kRunBuffer) {
            if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
                return makeErrorDetail(err::kAccessDenied, m_tempDir, "sort run write failed");
            }
            buf.clear();
        }
    }
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) {
        return makeErrorDetail(err::kAccessDenied, m_tempDir, "sort run write failed");
    }
    std::fflush(f);
    std::rewind(f);
    m_items.clear();
    m_keys.clear();
    return {};
}

Status KeySorter::finish(const Sink& sink) {
    if (m_runs.empty()) {
        sortBatch();
        for (const Item& it : m_items) {
            KES_RETURN_IF_ERROR(
                sink(m_keys.data() + std::size_t{it.index} * m_keyLength, it.recno));
        }
        m_items.clear();
        m_keys.clear();
        return {};
    }
    KES_RETURN_IF_ERROR(spill());
    m_items.shrink_to_fit();
    m_keys.shrink_to_fit();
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
