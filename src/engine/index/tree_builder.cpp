#include "engine/index/tree_builder.h"

#include <cstring>

#include "engine/index/bytes.h"
#include "engine/index/index_header.h"

namespace engine::index {

namespace {
constexpr std::size_t kWriteBatch = 128 * kPageSize;
}

TreeBuilder::TreeBuilder(PageFile& file, int keyLength, std::uint8_t pad)
    : m_file(file), m_keyLength(keyLength), m_pad(pad), m_sizer(keyLength, pad) {
    m_keys.reserve(static_cast<std::size_t>(kLeafArea) * 2);
    m_recnos.reserve(kLeafArea);
}

Status TreeBuilder::writePage(std::uint32_t offset, const std::uint8_t* page) {
    // Pages arrive at consecutive offsets, so they are batched into one write.
    if (!m_out.empty() && offset != m_outStart + m_out.size()) KES_RETURN_IF_ERROR(flushWrites());
    if (m_out.empty()) m_outStart = offset;
    m_out.insert(m_out.end(), page, page + kPageSize);
    if (m_out.size() >= kWriteBatch) return flushWrites();
    return {};
}

Status TreeBuilder::flushWrites() {
    if (m_out.empty()) return {};
    Status s = m_file.write(m_outStart, m_out);
    m_out.clear();
    return s;
}

Status TreeBuilder::add(const std::uint8_t* key, std::uint32_t recno) {
    if (!m_sizer.tryAdd(key, recno, kLeafArea)) {
        // A leaf holds at least one key of any length, so a fresh leaf always takes it.
        KES_RETURN_IF_ERROR(flushLeaf(false));
        m_sizer.add(key, recno);
    }
    m_keys.insert(m_keys.end(), key, key + m_keyLength);
    m_recnos.push_back(recno);
    ++m_count;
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
    m_prevPage.resize(kPageSize);
    std::uint16_t attributes = attr::kLeaf;
    if (last && m_prevLeaf == kNoPage) attributes |= attr::kRoot;
    int n = static_cast<int>(m_recnos.size());
    if (!encodeLeafEntries(attributes, m_prevLeaf, kNone, m_keyLength, m_pad, m_keys.data(),
                           m_recnos.data(), n, m_prevPage)) {
        return makeErrorDetail(err::kIndexMismatch, m_file.path(), "leaf packing overflow");
    }
    if (n > 0) {
        m_upKeys.insert(m_upKeys.end(), m_keys.end() - m_keyLength, m_keys.end());
        m_upRecnos.push_back(m_recnos.back());
    } else {
        m_upKeys.insert(m_upKeys.end(), m_keyLength, m_pad);
        m_upRecnos.push_back(0);
    }
    m_upPages.push_back(*off);
    m_prevLeaf = *off;
    m_keys.clear();
    m_recnos.clear();
    m_sizer.reset();
    return {};
}

Result<std::uint32_t> TreeBuilder::finish() {
    if (m_sizer.count() > 0 || m_prevLeaf == kNoPage) KES_RETURN_IF_ERROR(flushLeaf(true));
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
        auto first = m_file.reserve(static_cast<std::uint32_t>(nodes));
        if (!first.ok()) return first.status();
        for (std::size_t j = 0; j < nodes; ++j) {
            // Spread entries evenly so that no node of the level is nearly empty.
            std::size_t from = total * j / nodes;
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
