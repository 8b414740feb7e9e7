// How the bytes of the fixed-width field types are read (the layout: dbf/field_codec.h), one
// way for the table's decoding and for the evaluator, which reads bound fields straight from
// the record (expr/vm.cpp). Inline and without allocation: the evaluator calls these per record.
// The digits of N and F fields are read by each side with its own reader: the table's
// parseNumber() answers 0 for text that is not a number, the evaluator reads them as VAL() does.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/date.h"

namespace engine::field_bytes {

template <typename T>
inline T littleEndian(const std::uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        T v{};
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    } else {
        std::uint64_t v = 0;
        for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) v = (v << 8) | bytes[i];
        if constexpr (sizeof(T) == 4) {
            return static_cast<T>(static_cast<std::uint32_t>(v));
        } else {
            return std::bit_cast<T>(v);
        }
    }
}

inline std::int32_t integer(const std::uint8_t* bytes) { return littleEndian<std::int32_t>(bytes); }
inline std::int64_t currencyUnits(const std::uint8_t* bytes) {
    return littleEndian<std::int64_t>(bytes);
}
inline double binaryDouble(const std::uint8_t* bytes) { return littleEndian<double>(bytes); }
inline bool logical(std::uint8_t c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }
// The Julian Day Number of a D field's WIDTH bytes; 0 for blanks and for anything unreadable.
inline std::int32_t date(const std::uint8_t* bytes, std::size_t width) {
    return julianFromDtos(std::string_view(reinterpret_cast<const char*>(bytes), width))
        .value_or(0);
}

}  // namespace engine::field_bytes
