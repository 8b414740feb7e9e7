// Sorts (key, record number) entries for a bulk index build within a memory budget: entries
// are sorted in memory, and when the budget is reached each sorted batch is spilled to a
// temporary run file; the runs and the last batch, kept in memory, are merged while the tree
// is packed. Keys are kept without the bytes they share with the batch's first key and without
// their trailing pad, so that a batch holds as many as it can; keys that arrive in order (ids,
// dates appended in order) are kept as they came, each without what it shares with the key
// before, and are not sorted at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error.h"

namespace engine::index {

class SortBatch;

class KeySorter {
public:
    using Sink = std::function<Status(const std::uint8_t* key, std::uint32_t recno)>;

    // Keys are KEYLENGTH bytes padded with PAD; run files go to TEMPDIR.
    KeySorter(int keyLength, std::uint8_t pad, std::size_t memoryBudget, std::string tempDir);
    ~KeySorter();
    KeySorter(const KeySorter&) = delete;
    KeySorter& operator=(const KeySorter&) = delete;

    Status add(const std::uint8_t* key, std::uint32_t recno);
    // Adds the COUNT keys at KEYS, one after another, of records FIRST, FIRST + 1, ...
    Status addBlock(const std::uint8_t* keys, std::uint32_t first, std::uint32_t count);
    // Sets memory aside for COUNT entries at once (within the budget), sparing the copies of
    // growing step by step.
    void expect(std::size_t count);
    // Hands every entry to SINK in ascending (key, recno) order.
    Status finish(const Sink& sink);

    std::size_t peakBytes() const { return m_peak; }
    int runCount() const { return static_cast<int>(m_runs.size()); }
    // The most memory one entry takes while it waits to be sorted.
    static std::size_t entryBytes(int keyLength);

private:
    Status spill();
    // Notes the smallest and largest key of a sorted run or batch: every key between them
    // shares their prefix, so the merge compares keys from where the prefixes of all differ.
    void noteBounds(const std::uint8_t* first, const std::uint8_t* last);

    int m_keyLength;
    std::size_t m_budget;
    std::string m_tempDir;
    std::unique_ptr<SortBatch> m_batch;
    std::vector<std::FILE*> m_runs;
    std::vector<std::uint8_t> m_prefixKey;  // a key of the first run noted
    std::size_t m_prefixLength = 0;         // bytes every key noted so far shares with it
    std::size_t m_contentEnd = 0;           // past this many bytes every key so far is pad
    std::size_t m_peak = 0;
};

}  // namespace engine::index
