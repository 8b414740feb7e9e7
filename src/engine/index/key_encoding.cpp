/*
 * Turns typed values into byte strings that sort under memcmp as the values do, and turns them
 * back. encodeValue handles the null prefix and the length check, then picks the encoder for the
 * key type; decodeKey takes the same steps in reverse. The numeric encoders shift negative values
 * below positive ones and write the highest byte first. Nothing is kept between calls, and the
 * functions that take a bare pointer rely on the caller for 4 bytes (Int32) or 8 (the others).
 */
#include "engine/index/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace engine::index {

int fixedKeyLength(KeyType type) {
    switch (type) {
        case KeyType::Integer:
            return 4;
        case KeyType::Logical:
            return 1;
        case KeyType::Character:
            // Zero means the type sets no length; encodeValue and decodeKey then skip their size
            // check.
            return 0;
        default:
            return 8;
    }
}

void encodeDouble(double x, std::uint8_t* out) {
    if (x == 0.0) x = 0.0;  // -0.0 would sort below every other number
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // Inverting a negative number clears its top bit, which puts it below all positives, and makes
    // larger magnitudes sort lower: -1.5 is BF F8 00 .. 00 and becomes 40 07 FF .. FF.
    if (bits >> 63) {
        bits = ~bits;
    } else {
        bits |= 0x8000000000000000ULL;
    }
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(bits);
        bits >>= 8;
    }
}

static std::uint64_t readBe64(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
    return v;
}

double decodeDouble(const std::uint8_t* in) {
    std::uint64_t bits = readBe64(in);
    // A set top bit marks a number encoded as non-negative, so clearing it restores the bits;
    // otherwise every bit was inverted.
    if (bits >> 63) {
        bits &= 0x7FFFFFFFFFFFFFFFULL;
    } else {
        bits = ~bits;
    }
    return std::bit_cast<double>(bits);
}

void encodeInt32(std::int32_t x, std::uint8_t* out) {
    // Flipping the sign bit moves the signed range onto the unsigned one in order: -1 becomes 7F
    // FF FF FF and 0 becomes 80 00 00 00.
    std::uint32_t u = static_cast<std::uint32_t>(x) ^ 0x80000000U;
    out[0] = static_cast<std::uint8_t>(u >> 24);
    out[1] = static_cast<std::uint8_t>(u >> 16);
    out[2] = static_cast<std::uint8_t>(u >> 8);
    out[3] = static_cast<std::uint8_t>(u);
}

std::int32_t decodeInt32(const std::uint8_t* in) {
    std::uint32_t u = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                      (std::uint32_t{in[2]} << 8) | in[3];
    return static_cast<std::int32_t>(u ^ 0x80000000U);
}

void encodeCurrency(std::int64_t units, std::uint8_t* out) {
    // Units are ten-thousandths, so 1.5 arrives as 15000 and is written 80 00 00 00 00 00 3A 98.
    std::uint64_t u = static_cast<std::uint64_t>(units) ^ 0x8000000000000000ULL;
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(u);
        u >>= 8;
    }
}

std::int64_t decodeCurrency(const std::uint8_t* in) {
    return static_cast<std::int64_t>(readBe64(in) ^ 0x8000000000000000ULL);
}

double dateTimeDays(std::int32_t jdn, std::int64_t msOfDay) {
    // Half a second rounds up, and may carry into the next day: 86,399,500 ms gives 86400 seconds.
    std::int64_t seconds = (msOfDay + 500) / 1000;
    // Keys match byte for byte, so keep the multiplication: dividing by 86400 can round the last
    // bit differently.
    return (static_cast<double>(jdn) * 86400.0 + static_cast<double>(seconds)) * (1.0 / 86400.0);
}

void encodeDate(std::int32_t jdn, std::uint8_t* out) {
    encodeDouble(static_cast<double>(jdn), out);
}

void encodeDateTime(std::int32_t jdn, std::int64_t msOfDay, std::uint8_t* out) {
    encodeDouble(jdn == 0 && msOfDay == 0 ? 0.0 : dateTimeDays(jdn, msOfDay), out);
}

void encodeCharacter(std::string_view text, std::span<std::uint8_t> out) {
    // Longer text is cut, so texts that differ only past the key's width get the same key.
    std::size_t n = std::min(text.size(), out.size());
    std::memcpy(out.data(), text.data(), n);
    std::memset(out.data() + n, ' ', out.size() - n);
}

bool encodeValue(const Value& v, KeyType type, bool nullable, std::span<std::uint8_t> out) {
    if (out.empty()) return false;
    std::span<std::uint8_t> body = out;
    if (nullable) {
        if (v.null) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
            return true;
        }
        // Any prefix above zero sorts values after nulls, whose first byte is 0x00.
        out[0] = 0x80;
        body = out.subspan(1);
    } else if (v.null) {
        return false;
    }
    int fixed = fixedKeyLength(type);
    // The encoders below get only a pointer, so this check keeps their writes inside the buffer.
    if (fixed != 0 && static_cast<int>(body.size()) != fixed) return false;
    switch (type) {
        case KeyType::Character:
            if (v.type != ValueType::Character && v.type != ValueType::Binary) return false;
            encodeCharacter(v.text, body);
            return true;
        case KeyType::Number:
            if (!v.isNumeric()) return false;
            encodeDouble(v.asDouble(), body.data());
            return true;
        case KeyType::Integer:
            if (!v.isNumeric()) return false;
            if (v.type == ValueType::Integer) {
                encodeInt32(static_cast<std::int32_t>(v.integer), body.data());
            } else {
                double d = v.asDouble();
                // Written as a negation so that NaN is refused too. The cast then drops the
                // fraction toward zero: 2.9 is keyed as 2.
                if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
                encodeInt32(static_cast<std::int32_t>(d), body.data());
            }
            return true;
        case KeyType::Currency:
            if (!v.isNumeric()) return false;
            if (v.type == ValueType::Currency) {
                encodeCurrency(v.integer, body.data());
            } else {
                // Rounds to the nearest unit: 1.23456 becomes 12346.
                encodeCurrency(std::llround(v.asDouble() * 10000.0), body.data());
            }
            return true;
        case KeyType::Date:
            if (v.type == ValueType::Date) {
                encodeDate(v.asJulian(), body.data());
            } else if (v.type == ValueType::DateTime) {
                // A datetime's integer counts milliseconds, 86,400,000 to the day, so the division
                // leaves the day number and drops the time.
                encodeDate(static_cast<std::int32_t>(v.integer / 86'400'000), body.data());
            } else {
                return false;
            }
            return true;
        case KeyType::DateTime:
            if (v.type == ValueType::DateTime) {
                encodeDateTime(static_cast<std::int32_t>(v.integer / 86'400'000),
                               v.integer % 86'400'000, body.data());
            } else if (v.type == ValueType::Date) {
                encodeDouble(static_cast<double>(v.asJulian()), body.data());
            } else {
                return false;
            }
            return true;
        case KeyType::Logical:
            if (v.type != ValueType::Logical) return false;
            // 'F' is the lower byte, so false sorts before true.
            body[0] = v.asBool() ? 'T' : 'F';
            return true;
    }
    return false;
}

Value decodeKey(std::span<const std::uint8_t> key, KeyType type, bool nullable) {
    if (nullable) {
        // The first byte alone decides null. The cast needs KeyType and ValueType to use the same
        // codes.
        if (key.empty() || key[0] == 0x00) return Value::nullOf(static_cast<ValueType>(type));
        key = key.subspan(1);
    }
    int fixed = fixedKeyLength(type);
    // Only a key that is too short is refused; extra bytes are ignored, unlike in encodeValue.
    if (fixed != 0 && static_cast<int>(key.size()) < fixed) return Value::nullOf();
    switch (type) {
        case KeyType::Character:
            return Value::character(std::string(key.begin(), key.end()));
        case KeyType::Number:
            return Value::num(decodeDouble(key.data()), 2);
        case KeyType::Integer:
            return Value::int32(decodeInt32(key.data()));
        case KeyType::Currency:
            return Value::currency(decodeCurrency(key.data()));
        case KeyType::Date: {
            double d = decodeDouble(key.data());
            // Converting an infinity or NaN to an integer is undefined, so those give day 0.
            return Value::date(std::isfinite(d) ? static_cast<std::int32_t>(d) : 0);
        }
        case KeyType::DateTime: {
            double d = decodeDouble(key.data());
            if (!std::isfinite(d) || d < 0 || d > 1e8) return Value::dateTime(0);
            // Rounding absorbs the error of the stored day fraction, so keys one unit in the last
            // place apart give the same second.
            std::int64_t sec = std::llround(d * 86400.0);
            return Value::dateTime(sec * 1000);
        }
        case KeyType::Logical:
            return Value::logical(key[0] == 'T');
    }
    return Value::nullOf();
}

}  // namespace engine::index
