// Packs a sorted stream of (key, record number) entries into a compact tree bottom-up: full
// leaves written in sequence, then each interior level from the last entries of the level below.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/node.h"
#include "engine/index/page_file.h"

namespace engine::index {

class TreeBuilder {
public:
    TreeBuilder(PageFile& file, int keyLength, std::uint8_t pad);
    // REQUIRES: entries arrive in ascending (key, recno) order.
    Status add(const std::uint8_t* key, std::uint32_t recno);
    // Writes what is left and the interior levels; answers the root's offset.
    Result<std::uint32_t> finish();
    std::uint64_t count() const { return m_count; }

private:
    Status flushLeaf(bool last);
    Status writePage(std::uint32_t offset, const std::uint8_t* page);
    Status flushWrites();

    PageFile& m_file;
    int m_keyLength;
    std::uint8_t m_pad;
    LeafSizer m_sizer;
    std::vector<std::uint8_t> m_keys;  // entries of the leaf being filled
    std::vector<std::uint32_t> m_recnos;
    std::uint32_t m_prevLeaf = kNoPage;
    std::vector<std::uint8_t> m_prevPage;  // the previous leaf, written once its right is known
    // One entry per node of the level above: last key, recno, page.
    std::vector<std::uint8_t> m_upKeys;
    std::vector<std::uint32_t> m_upRecnos;
    std::vector<std::uint32_t> m_upPages;
    std::vector<std::uint8_t> m_out;  // pages waiting to be written in one go
    std::uint32_t m_outStart = 0;
    std::uint64_t m_count = 0;
    static constexpr std::uint32_t kNoPage = 0xFFFFFFFF;
};

}  // namespace engine::index
