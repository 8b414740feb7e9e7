// The pages of one index file kept in memory: found by page number in a flat table, stored in
// chunks that never move, and once full one page given up in turn for each new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::index {

class PageCache {
public:
    using Page = std::array<std::uint8_t, 512>;

    explicit PageCache(std::size_t maxPages);

    // Raises the number of pages kept to PAGES (never lowers it); pages already cached stay.
    void growTo(std::size_t pages) {
        if (pages > m_max) m_max = pages;
    }
    std::size_t capacity() const { return m_max; }

    // The cached page number N, nullptr when it is not cached.
    std::uint8_t* find(std::uint32_t n) {
        if (n >= m_frameOf.size()) return nullptr;
        std::int32_t f = m_frameOf[n];
        return f < 0 ? nullptr : frame(static_cast<std::size_t>(f));
    }
    // A slot for page N, which must not be cached, for the caller to fill.
    std::uint8_t* insert(std::uint32_t n);
    // Forgets page N (its slot was not filled after all).
    void erase(std::uint32_t n);
    void clear();
    std::size_t size() const { return m_used - m_holes; }

private:
    static constexpr std::size_t kChunkPages = 256;
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;
    std::uint8_t* frame(std::size_t f) { return m_chunks[f / kChunkPages][f % kChunkPages].data(); }

    std::size_t m_max;
    std::vector<std::int32_t> m_frameOf;  // page number -> frame, -1 when not cached
    std::vector<std::uint32_t> m_pageOf;  // frame -> page number, kFree when unused
    std::vector<std::unique_ptr<Page[]>> m_chunks;
    std::size_t m_used = 0;   // frames handed out since the last clear
    std::size_t m_holes = 0;  // of those, frames whose page was erased
    std::size_t m_hand = 0;   // the next frame given up when full
};

}  // namespace engine::index
