// A typed value of the table engine and the expression language, as it crosses their APIs:
// a field's content read or written, a key's source value, an expression's result.
//
// Text is bytes in the table's code page, never converted. Numbers carry the decimal count that
// STR() and display use. Null is a flag beside the type, since a null field keeps its type.
// Hot paths (the evaluator's registers, index key building) may use their own representation;
// this type is for the boundary.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace engine {

enum class ValueType : char {
    Character = 'C',  // also memo text and varchar
    Number = 'N',     // N, F, B fields and numeric expressions (double)
    Integer = 'I',    // I fields (int32)
    Currency = 'Y',   // Y fields: int64 in ten-thousandths
    Date = 'D',       // Julian Day Number, 0 = empty
    DateTime = 'T',   // JDN * 86,400,000 + ms since midnight, 0 = empty
    Logical = 'L',
    Binary = 'Q',  // varbinary, blob, general, picture: bytes
};

struct Value {
    ValueType type = ValueType::Logical;
    bool null = false;
    std::int16_t decimals = 0;  // Number: decimal places carried for display
    std::int16_t width = 0;     // Number: field width when the value came from a field, else 0
    double number = 0.0;        // Number
    std::int64_t integer = 0;   // Integer, Currency, Date, DateTime, Logical (0 or 1)
    std::string text;           // Character, Binary

    static Value character(std::string s) {
        Value v;
        v.type = ValueType::Character;
        v.text = std::move(s);
        return v;
    }
    static Value binary(std::string bytes) {
        Value v = character(std::move(bytes));
        v.type = ValueType::Binary;
        return v;
    }
    static Value num(double d, int decimals = 0, int width = 0) {
        Value v;
        v.type = ValueType::Number;
        v.number = d;
        v.decimals = static_cast<std::int16_t>(decimals);
        v.width = static_cast<std::int16_t>(width);
        return v;
    }
    static Value int32(std::int32_t i) {
        Value v;
        v.type = ValueType::Integer;
        v.integer = i;
        return v;
    }
    // UNITS is the amount in ten-thousandths: $12.34 is 123400.
    static Value currency(std::int64_t units) {
        Value v;
        v.type = ValueType::Currency;
        v.integer = units;
        return v;
    }
    static Value date(std::int32_t jdn) {
        Value v;
        v.type = ValueType::Date;
        v.integer = jdn;
        return v;
    }
    static Value dateTime(std::int64_t ms) {
        Value v;
        v.type = ValueType::DateTime;
        v.integer = ms;
        return v;
    }
    static Value logical(bool b) {
        Value v;
        v.type = ValueType::Logical;
        v.integer = b ? 1 : 0;
        return v;
    }
    // A null of TYPE (.NULL. written alone is a logical null).
    static Value nullOf(ValueType type = ValueType::Logical) {
        Value v;
        v.type = type;
        v.null = true;
        return v;
    }

    // Turns this value into a null of TYPE in place, keeping the text's storage for reuse.
    void setNull(ValueType nullType) {
        type = nullType;
        null = true;
        integer = 0;
        number = 0;
        decimals = 0;
        width = 0;
        text.clear();
    }

    bool isNumeric() const {
        return type == ValueType::Number || type == ValueType::Integer ||
               type == ValueType::Currency;
    }
    // Number, Integer and Currency as a double. REQUIRES: isNumeric()
    double asDouble() const {
        switch (type) {
            case ValueType::Integer:
                return static_cast<double>(integer);
            case ValueType::Currency:
                return static_cast<double>(integer) / 10000.0;
            default:
                return number;
        }
    }
    bool asBool() const { return integer != 0; }
    std::int32_t asJulian() const { return static_cast<std::int32_t>(integer); }

    // The platform's VARTYPE letter: C N Y D T L Q, or X for null.
    char varType() const;
    // Same type, same null flag and same content (numbers compared as doubles, text exactly).
    bool sameAs(const Value& other) const;
};

// A whole-number argument of a function: the integer part of a numeric V. False when V is not a
// number or lies outside the range: strictly within +-10^9 for an int, +-10^15 for a 64-bit one.
template <typename Int>
bool intArg(const Value& v, Int& out) {
    static_assert(std::is_same_v<Int, int> || std::is_same_v<Int, std::int64_t>);
    constexpr double limit = std::is_same_v<Int, int> ? 1e9 : 1e15;
    if (!v.isNumeric()) return false;
    const double d = v.asDouble();
    if (!(d > -limit && d < limit)) return false;
    out = static_cast<Int>(std::trunc(d));
    return true;
}

// A short readable form for tests and tools: C "abc", N 12.50, D 2001-03-05, T 2001-03-05
// 13:04:05, L .T., Y 12.3400, I 7, Q 3 bytes, null.
std::string describe(const Value& v);

}  // namespace engine
