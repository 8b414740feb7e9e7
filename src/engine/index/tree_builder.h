// Packs a sorted stream of (key, record number) entries into a compact tree bottom-up: each key
// is compressed into the leaf being filled as it arrives (its shared and trailing bytes measured
// once, its kept bytes written straight into the page), full leaves are written in sequence,
// then each interior level from the last entries of the level below. The pages are the same,
// byte for byte, as encodeLeafEntries() and encodeInterior() write for the same entries (the
// layout is at the top of node.h).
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
    // Bytes one entry of the leaf takes while its largest record number is MAXRECNO.
    int entryWidth(std::uint32_t maxRecno) const;
    // Puts KEY into the leaf being filled after DUP shared bytes, without the TRAIL pad bytes.
    void place(const std::uint8_t* key, std::uint32_t recno, int dup, int trail);
    Status flushLeaf(bool last);
    Status writePage(std::uint32_t offset, const std::uint8_t* page);
    Status flushWrites();

    PageFile& m_file;
    int m_keyLength;
    std::uint8_t m_pad;
    int m_fieldBits;  // bits of a duplicate count, and of a trailing count
    // The leaf being filled: kept key bytes grow down from the page's end; the entries are
    // written when it is full, once their width is known.
    std::vector<std::uint8_t> m_page;
    int m_entries = 0;
    int m_keyBytes = 0;  // kept key bytes in the page
    std::uint32_t m_maxRecno = 0;
    std::uint32_t m_recnos[kLeafArea];
    std::uint8_t m_dups[kLeafArea];
    std::uint8_t m_trails[kLeafArea];
    std::vector<std::uint8_t> m_last;  // the leaf's last key, in full
    int m_lastTrail = 0;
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
