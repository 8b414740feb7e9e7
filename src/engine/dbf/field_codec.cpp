#include "engine/dbf/field_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/base/date.h"
#include "engine/base/field_bytes.h"

namespace engine::dbf {
namespace {

using field_bytes::integer;
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool bitOf(std::span<const std::uint8_t> record, const RecordLayout& l, int bit) {
    if (!l.nullFlags || bit < 0) return false;
    std::size_t byte = l.nullFlags->offset + static_cast<std::size_t>(bit / 8);
    if (byte >= record.size()) return false;
    return (record[byte] >> (bit % 8)) & 1;
}
void setBit(std::span<std::uint8_t> record, const RecordLayout& l, int bit, bool on) {
    if (!l.nullFlags || bit < 0) return;
    std::size_t byte = l.nullFlags->offset + static_cast<std::size_t>(bit / 8);
    if (byte >= record.size()) return;
    auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    record[byte] = on ? (record[byte] | mask) : (record[byte] & ~mask);
}

std::span<const std::uint8_t> bytesOf(const Field& f, std::span<const std::uint8_t> record) {
    if (f.offset >= record.size()) return {};
    std::size_t n = std::min<std::size_t>(f.length, record.size() - f.offset);
    return record.subspan(f.offset, n);
}
std::span<std::uint8_t> bytesOf(const Field& f, std::span<std::uint8_t> record) {
    if (f.offset >= record.size()) return {};
    std::size_t n = std::min<std::size_t>(f.length, record.size() - f.offset);
    return record.subspan(f.offset, n);
}

Error typeMismatch(const Field& f) { return makeError(err::kDataTypeMismatch, f.name); }

std::int64_t roundToSecondMs(std::int64_t jdn, std::int64_t ms) {
    if (jdn == 0 && ms == 0) return 0;
    std::int64_t sec = (ms + 500) / 1000;
    return jdn * kMsPerDay + sec * 1000;
}

}  // namespace

ValueType valueTypeOf(const Field& f) {
    switch (f.type) {
        case 'C':
        case 'V':
        case 'M':
            return ValueType::Character;
        case 'N':
        case 'F':
        case 'B':
            return ValueType::Number;
        case 'I':
        case '+':
            return ValueType::Integer;
        case 'Y':
            return ValueType::Currency;
        case 'D':
            return ValueType::Date;
        case 'T':
        case '@':
            return ValueType::DateTime;
        case 'L':
            return ValueType::Logical;
        default:
            return ValueType::Binary;
    }
}

bool fieldIsNull(const Field& f, std::span<const std::uint8_t> record, const RecordLayout& l) {
    return f.nullBit >= 0 && bitOf(record, l, f.nullBit);
}

std::string_view fieldText(const Field& f, std::span<const std::uint8_t> record,
                           const RecordLayout& l) {
    std::span<const std::uint8_t> b = bytesOf(f, record);
    std::size_t n = b.size();
    if (f.isVarLength() && f.varLengthBit >= 0 && bitOf(record, l, f.varLengthBit) && n > 0)
        n = std::min<std::size_t>(b[n - 1], n - 1);
    return {reinterpret_cast<const char*>(b.data()), n};
}

std::uint32_t memoBlock(const Field& f, std::span<const std::uint8_t> record,
                        const RecordLayout& l) {
    std::span<const std::uint8_t> b = bytesOf(f, record);
    if (b.size() == 4) return static_cast<std::uint32_t>(integer(b.data()));
    std::uint64_t v = 0;
    bool digits = false;
    for (std::uint8_t c : b) {
        if (c == ' ' || c == 0) {
            if (digits) break;
            continue;
        }
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
        if (v > 0xFFFFFFFFu) return 0;
        digits = true;
    }
    return static_cast<std::uint32_t>(v);
}

void setMemoBlock(const Field& f, std::span<std::uint8_t> record, const RecordLayout& l,
                  std::uint32_t block) {
    std::span<std::uint8_t> b = bytesOf(f, record);
    if (b.size() == 4) {
        put32(b.data(), block);
        return;
    }
    std::memset(b.data(), ' ', b.size());
    if (block == 0) return;
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%u", block);
    if (n > 0 && static_cast<std::size_t>(n) <= b.size())
        std::memcpy(b.data() + b.size() - n, buf, static_cast<std::size_t>(n));
}

bool parseNumber(std::string_view text, double& out) {
    out = 0;
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e && (*p == ' ' || *p == 0)) ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == 0)) --e;
    if (p == e) return true;
    // Fast path for what fields hold: [-]digits[.digits], up to 18 digits.
    {
        const char* q = p;
        bool neg = *q == '-';
        if (neg) ++q;
        std::uint64_t mant = 0;
        const char* dot = nullptr;
        int digits = 0;
        bool plain = true;
        for (; q < e; ++q) {
            unsigned c = static_cast<unsigned char>(*q) - '0';
            if (c <= 9) {
                mant = mant * 10 + c;
                ++digits;
            } else if (*q == '.' && !dot) {
                dot = q;
            } else {
                plain = false;
                break;
            }
        }
        if (plain && digits > 0 && digits <= 18) {
            static constexpr double kPow10[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                1e14, 1e15, 1e16, 1e17, 1e18};
            double d = static_cast<double>(mant);
            if (dot) d /= kPow10[e - dot - 1];
            out = neg ? -d : d;
            return true;
        }
    }
    char buf[64];
    std::size_t n = static_cast<std::size_t>(e - p);
    if (n >= sizeof buf) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == ',') c = '.';
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
        buf[i] = c;
    }
    buf[n] = 0;
    char* end = nullptr;
    double d = std::strtod(buf, &end);
    if (end == buf || *end != 0) return false;
    if (!std::isfinite(d)) return false;
    out = d;
    return true;
}

namespace {

// Fixed-point text of D without printf when the result is certain to be the same: the scaled
// value is small enough to be exact to well below a unit and not close to a rounding tie.
bool formatFixedFast(double d, int width, int decimals, std::span<std::uint8_t> out) {
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals < 0 || decimals > 9 || width > 20 || !std::isfinite(d)) return false;
    double scaled = d * kScale[decimals];
    double mag = std::fabs(scaled);
    if (!(mag < 1e12)) return false;
    double frac = mag - std::floor(mag);
    if (std::fabs(frac - 0.5) < 1e-3) return false;
    auto units = static_cast<std::uint64_t>(std::llround(mag));
    bool neg = scaled < 0 && units != 0;
    char digits[32];
    int n = 0;
    for (int i = 0; i < decimals; ++i) {
        digits[n++] = static_cast<char>('0' + units % 10);
        units /= 10;
    }
    if (decimals > 0) digits[n++] = '.';
    do {
        digits[n++] = static_cast<char>('0' + units % 10);
        units /= 10;
    } while (units != 0);
    if (neg) digits[n++] = '-';
    if (n > width) return false;
    std::size_t pad = static_cast<std::size_t>(width - n);
    std::memset(out.data(), ' ', pad);
    for (int i = 0; i < n; ++i)
        out[pad + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(digits[n - 1 - i]);
    return true;
}

}  // namespace

bool formatNumber(double d, int width, int decimals, std::span<std::uint8_t> out) {
    if (formatFixedFast(d, width, decimals, out)) return true;
    if (!std::isfinite(d) || width <= 0) return false;
    char buf[400];
    if (d == 0) d = 0;  // no "-0.00"
    // Fixed point only: text in exponent form would be read back as another number by the
    // programs that read N fields as plain digits.
    const int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, d);
    if (n != width) return false;
    std::memcpy(out.data(), buf, static_cast<std::size_t>(width));
    return true;
}

bool decodeNumber(const Field& f, std::span<const std::uint8_t> record, double& out) {
    std::span<const std::uint8_t> b = bytesOf(f, record);
    switch (f.type) {
        case 'N':
        case 'F':
            parseNumber({reinterpret_cast<const char*>(b.data()), b.size()}, out);
            return true;
        case 'B':
            if (b.size() < 8) return false;
            out = field_bytes::binaryDouble(b.data());
            return true;
        case 'I':
            if (b.size() < 4) return false;
            out = integer(b.data());
            return true;
        case 'Y':
            if (b.size() < 8) return false;
            out = static_cast<double>(field_bytes::currencyUnits(b.data())) / 10000.0;
            return true;
        default:
            return false;
    }
}

Value decodeField(const Field& f, std::span<const std::uint8_t> record, const RecordLayout& l) {
    if (fieldIsNull(f, record, l)) return Value::nullOf(valueTypeOf(f));
    std::span<const std::uint8_t> b = bytesOf(f, record);
    switch (f.type) {
        case 'C':
        case 'V':
            return Value::character(std::string(fieldText(f, record, l)));
        case 'Q':
            return Value::binary(std::string(fieldText(f, record, l)));
        case 'N':
        case 'F': {
            double d = 0;
            parseNumber({reinterpret_cast<const char*>(b.data()), b.size()}, d);
            return Value::num(d, f.decimals, f.length);
        }
        case 'B': {
            double d = 0;
            decodeNumber(f, record, d);
            return Value::num(d, f.decimals, 0);
        }
        case 'I':
        case '+':
            return Value::int32(b.size() >= 4 ? integer(b.data()) : 0);
        case 'Y':
            return Value::currency(b.size() >= 8 ? field_bytes::currencyUnits(b.data()) : 0);
        case 'D':
            return Value::date(field_bytes::date(b.data(), b.size()));
        case 'T':
        case '@': {
            if (b.size() < 8) return Value::dateTime(0);
            std::int64_t jdn = integer(b.data()), ms = integer(b.data() + 4);
            if (jdn < 0 || ms < 0 || ms >= kMsPerDay || jdn > 5373484) return Value::dateTime(0);
            return Value::dateTime(roundToSecondMs(jdn, ms));
        }
        case 'L': {
            return Value::logical(!b.empty() && field_bytes::logical(b[0]));
        }
        case 'M':
        case 'G':
        case 'P':
        case 'W':
            return Value::int32(static_cast<std::int32_t>(memoBlock(f, record, l)));
        default:
            return Value::binary(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    }
}

void setNullBit(const Field& f, std::span<std::uint8_t> record, const RecordLayout& l, bool on) {
    setBit(record, l, f.nullBit, on);
}

void blankField(const Field& f, std::span<std::uint8_t> record, const RecordLayout& l) {
    std::span<std::uint8_t> b = bytesOf(f, record);
    switch (f.type) {
        case 'T':
        case 'I':
        case 'B':
        case 'Y':
        case '@':
        case '+':
            std::memset(b.data(), 0, b.size());
            break;
        case 'M':
        case 'G':
        case 'P':
        case 'W':
            setMemoBlock(f, record, l, 0);
            break;
        case 'Q':
        case 'V':
            std::memset(b.data(), f.type == 'Q' ? 0 : ' ', b.size());
            if (!b.empty() && f.varLengthBit >= 0) {
                b[b.size() - 1] = 0;
                setBit(record, l, f.varLengthBit, true);
            }
            break;
        default:
            std::memset(b.data(), ' ', b.size());
            break;
    }
    setBit(record, l, f.nullBit, false);
}

Status encodeField(const Field& f, const Value& v, std::span<std::uint8_t> record,
                   const RecordLayout& l) {
    std::span<std::uint8_t> b = bytesOf(f, record);
    if (v.null) {
        if (!f.nullable()) return makeError(err::kNullNotAllowed, f.name);
        blankField(f, record, l);
        if (f.type == 'C' || f.type == 'D' || f.type == 'N' || f.type == 'F' || f.type == 'L')
            std::memset(b.data(), ' ', b.size());
        else if (f.type == 'V')
            std::memset(b.data(), 0, b.size());
        setBit(record, l, f.nullBit, true);
        return {};
    }
    // Binary types of a foreign file may declare a width their encoding does not fit.
    std::size_t need = 0;
    switch (f.type) {
        case 'I':
            need = 4;
            break;
        case 'B':
        case 'Y':
        case 'T':
            need = 8;
            break;
        case 'L':
            need = 1;
            break;
        default:
            break;
    }
    if (b.size() < need)
        return makeErrorDetail(err::kDataTypeMismatch, f.name,
                               "field width " + std::to_string(b.size()));
    switch (f.type) {
        case 'C': {
            if (v.type != ValueType::Character && v.type != ValueType::Binary)
                return typeMismatch(f);
            std::size_t n = std::min(v.text.size(), b.size());
            std::memcpy(b.data(), v.text.data(), n);
            std::memset(b.data() + n, ' ', b.size() - n);
            break;
        }
        case 'V':
        case 'Q': {
            if (v.type != ValueType::Character && v.type != ValueType::Binary)
                return typeMismatch(f);
            std::size_t n = std::min(v.text.size(), b.size());
            std::memset(b.data(), f.type == 'Q' ? 0 : ' ', b.size());
            std::memcpy(b.data(), v.text.data(), n);
            if (f.varLengthBit >= 0) {
                bool shorter = n < b.size();
                if (shorter) b[b.size() - 1] = static_cast<std::uint8_t>(n);
                setBit(record, l, f.varLengthBit, shorter);
            }
            break;
        }
        case 'N':
        case 'F': {
            if (!v.isNumeric()) return typeMismatch(f);
            // Formatted aside, so a number that does not fit leaves the field as it was.
            std::uint8_t text[32];
            std::vector<std::uint8_t> wide;
            std::span<std::uint8_t> into(text, std::min<std::size_t>(b.size(), sizeof text));
            if (b.size() > sizeof text) {
                wide.resize(b.size());
                into = wide;
            }
            if (!formatNumber(v.asDouble(), f.length, f.decimals, into))
                return makeError(err::kNumericOverflow, f.name);
            std::memcpy(b.data(), into.data(), b.size());
            break;
        }
        case 'B': {
            if (!v.isNumeric()) return typeMismatch(f);
            double d = v.asDouble();
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, 8);
            put64(b.data(), bits);
            break;
        }
        case 'I': {
            if (!v.isNumeric()) return typeMismatch(f);
            double d = std::round(v.asDouble());
            if (!(d >= -2147483647.0 && d <= 2147483647.0))
                return makeError(err::kNumericOverflow, f.name);
            put32(b.data(), static_cast<std::uint32_t>(static_cast<std::int32_t>(d)));
            break;
        }
        case 'Y': {
            if (!v.isNumeric()) return typeMismatch(f);
            std::int64_t units = 0;
            if (v.type == ValueType::Currency) {
                units = v.integer;
            } else {
                double d = std::round(v.asDouble() * 10000.0);
                if (!(std::fabs(d) < 9.2233720368547758e18))
                    return makeError(err::kNumericOverflow, f.name);
                units = static_cast<std::int64_t>(d);
            }
            put64(b.data(), static_cast<std::uint64_t>(units));
            break;
        }
        case 'D': {
            std::int32_t jdn = 0;
            if (v.type == ValueType::Date) {
                jdn = v.asJulian();
            } else if (v.type == ValueType::DateTime) {
                jdn = static_cast<std::int32_t>(v.integer / kMsPerDay);
            } else {
                return typeMismatch(f);
            }
            std::string s = dtosFromJulian(jdn);
            std::memset(b.data(), ' ', b.size());
            std::memcpy(b.data(), s.data(), std::min(s.size(), b.size()));
            break;
        }
        case 'T': {
            std::int64_t ms = 0;
            if (v.type == ValueType::DateTime) {
                ms = v.integer;
            } else if (v.type == ValueType::Date) {
                ms = static_cast<std::int64_t>(v.asJulian()) * kMsPerDay;
            } else {
                return typeMismatch(f);
            }
            if (ms < 0) return typeMismatch(f);
            std::int64_t jdn = ms / kMsPerDay, tod = ms % kMsPerDay;
            put32(b.data(), static_cast<std::uint32_t>(jdn));
            put32(b.data() + 4, static_cast<std::uint32_t>(tod));
            break;
        }
        case 'L':
            if (v.type != ValueType::Logical) return typeMismatch(f);
            b[0] = v.asBool() ? 'T' : 'F';
            break;
        default:
            return makeError(err::kInvalidForMemo, f.name);
    }
    setBit(record, l, f.nullBit, false);
    return {};
}

}  // namespace engine::dbf
