// Byte scans over fixed-length keys that the bulk build runs once per key, eight bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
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
        if (w != padWord) {
            if constexpr (std::endian::native == std::endian::little) {
                // The key's last bytes are the word's highest.
                return t + std::countl_zero(w ^ padWord) / 8;
            }
            break;
        }
        t += 8;
    }
    if constexpr (std::endian::native == std::endian::little) {
        if (k >= 8 && t < k) {
            // Fewer than 8 bytes are left, [0, k - t): the key's first word holds them, and
            // its bytes past them are pad already.
            std::uint64_t w;
            std::memcpy(&w, key, 8);
            const std::uint64_t diff = w ^ padWord;
            if (diff == 0) return k;
            return t + std::countl_zero(diff) / 8 - (8 - (k - t));
        }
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
        if (cap >= 8 && d < cap) {
            // The last word, overlapping what is known to be equal.
            std::uint64_t x, y;
            std::memcpy(&x, a + cap - 8, 8);
            std::memcpy(&y, b + cap - 8, 8);
            if (x == y) return cap;
            return cap - 8 + std::countr_zero(x ^ y) / 8;
        }
    }
    while (d < cap && a[d] == b[d]) ++d;
    return d;
}

// Copies N bytes; the few bytes a key usually keeps or shares go without a library call.
inline void copyKeyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(to, from, n);
            return;
        }
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Sets N bytes to PAD, the same way.
inline void fillKeyBytes(std::uint8_t* to, std::uint8_t pad, std::size_t n) {
    if (n > 16) {
        std::memset(to, pad, n);
        return;
    }
    const std::uint64_t w = 0x0101010101010101ULL * pad;
    if (n >= 8) {
        std::memcpy(to, &w, 8);
        std::memcpy(to + n - 8, &w, 8);
    } else if (n >= 4) {
        std::memcpy(to, &w, 4);
        std::memcpy(to + n - 4, &w, 4);
    } else if (n > 0) {
        to[0] = pad;
        to[n / 2] = pad;
        to[n - 1] = pad;
    }
}

}  // namespace engine::index
