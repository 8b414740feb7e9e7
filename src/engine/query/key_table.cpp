#include "engine/query/key_table.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace engine::query {

namespace {

constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << 40) - 1;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

std::uint64_t step(std::uint64_t h, std::uint64_t chunk) {
    return std::rotl(h ^ (chunk * 0x87C37B91114253D5ull), 31) * 0x4CF5AD432745937Full;
}

}  // namespace

std::uint64_t KeyTable::hashOf(std::string_view key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    const char* p = key.data();
    std::size_t n = key.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        h = step(h, chunk);
    }
    if (n > 0) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, p, n);
        h = step(h, chunk);
    }
    return mix(h);
}

KeyTable::EntryHead KeyTable::head(std::size_t offset) const {
    EntryHead h;
    std::memcpy(&h, m_entries.data() + offset, sizeof h);
    return h;
}

void KeyTable::place(std::uint64_t slot) {
    const std::size_t mask = m_slots.size() - 1;
    // The slot's hash bits are the hash's top bits; the position comes from its low bits, which
    // the entry's own key gives again.
    const std::size_t offset = static_cast<std::size_t>((slot & kOffsetMask) - 1);
    const EntryHead h = head(offset);
    std::size_t at =
        hashOf({m_entries.data() + offset + sizeof h, static_cast<std::size_t>(h.length)}) & mask;
    while (m_slots[at] != 0) at = (at + 1) & mask;
    m_slots[at] = slot;
}

void KeyTable::reserve(std::size_t records) {
    std::size_t slots = 16;
    while (slots < records * 2) slots *= 2;
    if (slots <= m_slots.size()) return;
    std::vector<std::uint64_t> old(slots, 0);
    old.swap(m_slots);
    for (std::uint64_t s : old) {
        if (s != 0) place(s);
    }
}

void KeyTable::grow() { reserve(std::max<std::size_t>(m_slots.size(), 8)); }

std::size_t KeyTable::slotOf(std::uint64_t hash, std::string_view key) const {
    const std::size_t mask = m_slots.size() - 1;
    const std::uint64_t bits = hash & ~kOffsetMask;
    std::size_t at = hash & mask;
    for (;;) {
        const std::uint64_t s = m_slots[at];
        if (s == 0) return at;
        if ((s & ~kOffsetMask) == bits) {
            const std::size_t offset = static_cast<std::size_t>((s & kOffsetMask) - 1);
            std::uint32_t length;
            std::memcpy(&length, m_entries.data() + offset + offsetof(EntryHead, length),
                        sizeof length);
            if (length == key.size() &&
                (key.empty() || std::memcmp(m_entries.data() + offset + sizeof(EntryHead),
                                            key.data(), key.size()) == 0)) {
                return at;
            }
        }
        at = (at + 1) & mask;
    }
}

void KeyTable::add(std::string_view key, std::uint32_t recno) {
    // At most half the slots taken, so that probes stay short.
    if ((m_keys + 1) * 2 > m_slots.size()) grow();
    const std::uint64_t hash = hashOf(key);
    const std::size_t at = slotOf(hash, key);
    if (m_slots[at] != 0) {
        const std::size_t offset = static_cast<std::size_t>((m_slots[at] & kOffsetMask) - 1);
        EntryHead h = head(offset);
        const auto more = static_cast<std::uint32_t>(m_moreRecnos.size());
        m_moreRecnos.push_back(recno);
        m_moreNext.push_back(kEnd);
        if (h.moreHead == kEnd) {
            h.moreHead = more;
        } else {
            m_moreNext[h.moreTail] = more;
        }
        h.moreTail = more;
        std::memcpy(m_entries.data() + offset, &h, sizeof h);
        return;
    }
    const std::size_t offset = m_entries.size();
    const EntryHead h{recno, kEnd, kEnd, static_cast<std::uint32_t>(key.size())};
    m_entries.append(reinterpret_cast<const char*>(&h), sizeof h);
    m_entries.append(key);
    // Entries start on four-byte boundaries.
    m_entries.resize((m_entries.size() + 3) & ~std::size_t{3});
    m_slots[at] = (hash & ~kOffsetMask) | (static_cast<std::uint64_t>(offset) + 1);
    ++m_keys;
}

std::int64_t KeyTable::find(std::string_view key) const {
    if (m_slots.empty()) return -1;
    const std::uint64_t s = m_slots[slotOf(hashOf(key), key)];
    return s == 0 ? -1 : static_cast<std::int64_t>((s & kOffsetMask) - 1);
}

void KeyTable::records(std::int64_t found, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (found < 0) return;
    const EntryHead h = head(static_cast<std::size_t>(found));
    out.push_back(h.first);
    for (std::uint32_t m = h.moreHead; m != kEnd; m = m_moreNext[m]) out.push_back(m_moreRecnos[m]);
}

}  // namespace engine::query
