#include "engine/index/page_cache.h"

#include <algorithm>

namespace engine::index {

PageCache::PageCache(std::size_t maxPages) : m_max(std::max<std::size_t>(maxPages, 1)) {}

std::uint8_t* PageCache::insert(std::uint32_t n) {
    if (n >= m_frameOf.size()) m_frameOf.resize(static_cast<std::size_t>(n) + 1, -1);
    std::size_t f;
    if (m_used < m_max) {
        f = m_used++;
        if (f / kChunkPages >= m_chunks.size()) {
            m_chunks.push_back(std::make_unique_for_overwrite<Page[]>(kChunkPages));
        }
        m_pageOf.push_back(kFree);
    } else {
        // Full: the frames are given up in turn (the upper levels are read again soon enough).
        f = m_hand;
        m_hand = (m_hand + 1) % m_max;
        if (m_pageOf[f] != kFree) {
            m_frameOf[m_pageOf[f]] = -1;
        } else {
            --m_holes;
        }
    }
    m_pageOf[f] = n;
    m_frameOf[n] = static_cast<std::int32_t>(f);
    return frame(f);
}

void PageCache::erase(std::uint32_t n) {
    if (n >= m_frameOf.size() || m_frameOf[n] < 0) return;
    std::size_t f = static_cast<std::size_t>(m_frameOf[n]);
    m_frameOf[n] = -1;
    m_pageOf[f] = kFree;
    ++m_holes;
}

void PageCache::clear() {
    for (std::size_t f = 0; f < m_used; ++f) {
        if (m_pageOf[f] != kFree) m_frameOf[m_pageOf[f]] = -1;
    }
    m_pageOf.clear();
    m_used = 0;
    m_holes = 0;
    m_hand = 0;
}

}  // namespace engine::index
