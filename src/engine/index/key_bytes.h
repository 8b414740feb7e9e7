// Byte scans over fixed-length keys that the bulk build runs once per key, eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace engine::index {

// Trailing PAD bytes of the K bytes at KEY.
inline int trailingPadBytes(const std::uint8_t* key, int k, std::uint8_t pad) {
    const std::uint64_t padWord = 0x0101010101010101ULL * pad;
    int t = 0;
    while (t + 8 <= k) {
        std::uint64_t w;
        std::memcpy(&w, key + k - t - 8, 8);
        if (w != padWord) break;
        t += 8;
    }
    while (t < k && key[k - 1 - t] == pad) ++t;
    return t;
}

// Leading bytes A and B share, at most CAP.
inline int sharedBytes(const std::uint8_t* a, const std::uint8_t* b, int cap) {
    int d = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (d + 8 <= cap) {
            std::uint64_t x, y;
            std::memcpy(&x, a + d, 8);
            std::memcpy(&y, b + d, 8);
            if (x != y) return d + std::countr_zero(x ^ y) / 8;
            d += 8;
        }
    }
    while (d < cap && a[d] == b[d]) ++d;
    return d;
}

}  // namespace engine::index
