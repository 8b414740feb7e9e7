// Record numbers by key bytes, for the lookups a query makes many times over. An open-addressed
// table of slots (a slice of each key's hash beside where the key is kept) points into one block
// that holds every distinct key with its first record; further records of a key are chained in
// the order they were added. A probe reads one slot, and for a key that is there one entry.
// Adding and finding allocate only when the table grows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::query {

class KeyTable {
public:
    // Room for about RECORDS records without growing.
    void reserve(std::size_t records);

    // Adds RECNO under KEY, after the records KEY holds already.
    void add(std::string_view key, std::uint32_t recno);

    // The distinct key KEY as a handle for records(), or -1 when no record has it.
    std::int64_t find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) >= 0; }

    // The records of the key FOUND (a handle from find()) into OUT, in the order they were added.
    void records(std::int64_t found, std::vector<std::uint32_t>& out) const;

private:
    // An entry of m_entries: first record, head and tail of the further records (kEnd: none),
    // the key's length, then its bytes.
    struct EntryHead {
        std::uint32_t first;
        std::uint32_t moreHead;
        std::uint32_t moreTail;
        std::uint32_t length;
    };
    static constexpr std::uint32_t kEnd = 0xFFFF'FFFFu;

    static std::uint64_t hashOf(std::string_view key);
    // The slot holding KEY, or the empty slot where it would go.
    std::size_t slotOf(std::uint64_t hash, std::string_view key) const;
    EntryHead head(std::size_t offset) const;
    void place(std::uint64_t slot);
    void grow();

    std::vector<std::uint64_t> m_slots;  // 0: empty; else hash bits | (entry offset + 1)
    std::size_t m_keys = 0;
    std::string m_entries;
    std::vector<std::uint32_t> m_moreRecnos;
    std::vector<std::uint32_t> m_moreNext;  // the next further record of the key, kEnd: none
};

}  // namespace engine::query
