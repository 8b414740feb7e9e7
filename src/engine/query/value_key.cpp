/*
 * Turns values into byte keys for equality tests and ranks them for sorting. Both paths first
 * reduce a value to a one-letter kind, so types of one kind meet on a common form: text without
 * trailing blanks, numbers as doubles, dates and date-times as milliseconds. Keys and ordering
 * have to use the same forms, or DISTINCT and ORDER BY would disagree about which values are
 * equal.
 */
#include "engine/query/value_key.h"

#include <algorithm>
#include <cstring>

namespace engine::query {

namespace {

// The kinds that compare with each other.
char kindOf(const Value& v) {
    switch (v.type) {
        case ValueType::Character:
        case ValueType::Binary:
            return 'C';
        case ValueType::Number:
        case ValueType::Integer:
        case ValueType::Currency:
            return 'N';
        case ValueType::Date:
        case ValueType::DateTime:
            return 'T';
        case ValueType::Logical:
            return 'L';
    }
    return '?';
}

std::string_view withoutTrailingBlanks(std::string_view s) {
    std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Dates and date-times on one scale: milliseconds since the start of the Julian day count.
std::int64_t timeOf(const Value& v) {
    // A date holds a day number, so day 2 becomes 172,800,000 and equals the date-time at the very
    // start of that day.
    return v.type == ValueType::Date ? v.integer * std::int64_t{86'400'000} : v.integer;
}

void appendBytes(const void* p, std::size_t n, std::string& out) {
    out.append(static_cast<const char*>(p), n);
}

}  // namespace

bool appendKey(const Value& v, std::string& out) {
    if (v.null) return false;
    const char kind = kindOf(v);
    // The kind letter leads, so a number and a text never share a key.
    out.push_back(kind);
    switch (kind) {
        case 'C':
            out.append(withoutTrailingBlanks(v.text));
            // Keeps "AB" + next key apart from "A" + "B..." when keys are concatenated.
            out.push_back('\0');
            break;
        case 'N': {
            double d = v.asDouble();
            if (d == 0) d = 0;  // -0 and 0 are one key
            // The bytes are in the machine's own layout: good for testing equality, not for
            // sorting keys. Their fixed size makes a terminator unnecessary.
            appendBytes(&d, sizeof d, out);
            break;
        }
        case 'T': {
            std::int64_t t = timeOf(v);
            appendBytes(&t, sizeof t, out);
            break;
        }
        default:
            out.push_back(v.asBool() ? 'T' : 'F');
            break;
    }
    return true;
}

void appendRowKey(const Value& v, std::string& out) {
    // 'X' is not a kind letter, so a null cannot be mistaken for the start of a value's key.
    if (!appendKey(v, out)) out.push_back('X');
}

int compareForOrder(const Value& a, const Value& b) {
    if (a.null || b.null) return (a.null ? 0 : 1) - (b.null ? 0 : 1);
    const char ka = kindOf(a);
    const char kb = kindOf(b);
    // The letters themselves give the order: text, logicals, numbers, then times.
    if (ka != kb) return ka < kb ? -1 : 1;
    switch (ka) {
        case 'C': {
            std::string_view x = withoutTrailingBlanks(a.text);
            std::string_view y = withoutTrailingBlanks(b.text);
            // Blank padding: a shorter text compares as if it went on with blanks.
            const std::size_t n = std::min(x.size(), y.size());
            // An empty view may hold a null pointer, which memcmp must not be given even for zero
            // bytes.
            if (int c = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n); c != 0) {
                return c < 0 ? -1 : 1;
            }
            if (x.size() == y.size()) return 0;
            std::string_view rest = x.size() > n ? x.substr(n) : y.substr(n);
            // The longer text is measured against blanks. For "AB" and "AB" plus a tab, sign is -1
            // and the tab sorts below a blank, so the result is 1: the shorter text comes later.
            const int sign = x.size() > n ? 1 : -1;
            for (char c : rest) {
                if (static_cast<unsigned char>(c) != ' ')
                    return static_cast<unsigned char>(c) < ' ' ? -sign : sign;
            }
            return 0;
        }
        case 'N': {
            double x = a.asDouble(), y = b.asDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 'T': {
            std::int64_t x = timeOf(a), y = timeOf(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        default:
            return static_cast<int>(a.asBool()) - static_cast<int>(b.asBool());
    }
}

}  // namespace engine::query
