/*
 * Gives a Value its type letter, its equality test and its readable form. Each of the three looks
 * at the null flag first, since a null's content means nothing, and then lets the type decide
 * which of text, number and integer holds the content.
 */
#include "engine/base/value.h"

#include <cstdio>

#include "engine/base/date.h"

namespace engine {

// Integer is reported as a number. The other types rely on their enumerators being the very
// letters to return, so changing an enumerator's value changes this result.
char Value::varType() const {
    if (null) return 'X';
    switch (type) {
        case ValueType::Integer:
            return 'N';
        default:
            return static_cast<char>(type);
    }
}

// Types must match before contents count, so Integer 7 and Number 7.0 differ, and so do nulls of
// two types. Decimals and width are not compared; a caller that cares must check them itself.
bool Value::sameAs(const Value& other) const {
    if (type != other.type || null != other.null) return false;
    if (null) return true;
    switch (type) {
        case ValueType::Character:
        case ValueType::Binary:
            return text == other.text;
        case ValueType::Number:
            return number == other.number;
        default:
            return integer == other.integer;
    }
}

std::string describe(const Value& v) {
    if (v.null) return "null";
    char buf[64];
    switch (v.type) {
        case ValueType::Character:
            return "C \"" + v.text + "\"";
        case ValueType::Binary:
            return "Q " + std::to_string(v.text.size()) + " bytes";
        case ValueType::Number:
            std::snprintf(buf, sizeof buf, "N %.*f", v.decimals, v.number);
            return buf;
        case ValueType::Integer:
            return "I " + std::to_string(v.integer);
        case ValueType::Currency:
            std::snprintf(buf, sizeof buf, "Y %.4f", static_cast<double>(v.integer) / 10000.0);
            return buf;
        case ValueType::Logical:
            return v.integer ? "L .T." : "L .F.";
        case ValueType::Date: {
            // Zero means empty and must be caught before the conversion, which would turn it into
            // a calendar day.
            if (v.integer == 0) return "D {}";
            const CivilDate c = civilFromJulian(static_cast<std::int32_t>(v.integer));
            std::snprintf(buf, sizeof buf, "D %04d-%02d-%02d", c.year, c.month, c.day);
            return buf;
        }
        case ValueType::DateTime: {
            if (v.integer == 0) return "T {}";
            // The quotient is the day and the remainder the time. A remainder of 30,599,999 ms
            // prints as 08:29:59, because the divisions drop the fraction of a second.
            const auto jdn = static_cast<std::int32_t>(v.integer / kMsPerDay);
            const std::int64_t ms = v.integer % kMsPerDay;
            const CivilDate c = civilFromJulian(jdn);
            std::snprintf(buf, sizeof buf, "T %04d-%02d-%02d %02d:%02d:%02d", c.year, c.month,
                          c.day, static_cast<int>(ms / 3'600'000),
                          static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60));
            return buf;
        }
    }
    return "?";
}

}  // namespace engine
