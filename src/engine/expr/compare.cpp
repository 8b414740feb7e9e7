/*
 * Compares two values and reports either their order as -1, 0 or 1 or the truth of one relation.
 * orderValues looks for a family of types that both values belong to and fails when there is none;
 * relate builds on it, except for text, where the EXACT setting can make different strings count
 * as equal. Nothing here looks at null flags, so callers deal with nulls first.
 */
#include "engine/expr/compare.h"

#include <cstring>

#include "engine/base/date.h"

namespace engine::expr {
namespace {

// Acts as if the shorter text were filled up with blanks: "ab" equals "ab  ", but is greater than
// "ab" plus a tab, since a tab sorts below a blank.
int paddedCompare(std::string_view a, std::string_view b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    // An empty view may have a null data pointer, which memcmp must not be given.
    const int c = common ? std::memcmp(a.data(), b.data(), common) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
    for (char ch : rest) {
        const auto u = static_cast<unsigned char>(ch);
        if (u != ' ') {
            const bool aLonger = a.size() > common;
            return (u > ' ') == aLonger ? 1 : -1;
        }
    }
    return 0;
}

bool isDateLike(ValueType t) { return t == ValueType::Date || t == ValueType::DateTime; }

std::int64_t asMs(const Value& v) {
    return v.type == ValueType::Date ? v.integer * kMsPerDay : v.integer;
}

bool isText(ValueType t) { return t == ValueType::Character || t == ValueType::Binary; }

}  // namespace

// With exact off an empty right side equals any left side, and the sides cannot be swapped:
// "Smith" = "Sm" holds, "Sm" = "Smith" does not.
bool textEquals(std::string_view left, std::string_view right, bool exact) {
    if (!exact) {
        if (right.size() > left.size()) return false;
        return std::memcmp(left.data(), right.data(), right.size()) == 0;
    }
    return paddedCompare(left, right) == 0;
}

Status orderValues(const Value& a, const Value& b, int& order) {
    if (isText(a.type) && isText(b.type)) {
        order = paddedCompare(a.text, b.text);
        return {};
    }
    if (a.isNumeric() && b.isNumeric()) {
        // Two currency values are compared as integers, because a double cannot hold every integer
        // beyond 2^53.
        if (a.type == ValueType::Currency && b.type == ValueType::Currency) {
            order = a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
            return {};
        }
        const double x = a.asDouble(), y = b.asDouble();
        order = x < y ? -1 : x > y ? 1 : 0;
        return {};
    }
    if (isDateLike(a.type) && isDateLike(b.type)) {
        // A date counts as midnight, so it equals a date-time of that day at 0:00.
        const std::int64_t x = asMs(a), y = asMs(b);
        order = x < y ? -1 : x > y ? 1 : 0;
        return {};
    }
    if (a.type == ValueType::Logical && b.type == ValueType::Logical) {
        order = static_cast<int>(a.integer != 0) - static_cast<int>(b.integer != 0);
        return {};
    }
    return Status::fail(err::kDataTypeMismatch);
}

Status relate(const Value& a, const Value& b, Relation relation, bool exact, bool& result) {
    if (isText(a.type) && isText(b.type)) {
        if (relation == Relation::EqExact) {
            result = a.text == b.text;
            return {};
        }
        const bool eq = textEquals(a.text, b.text, exact);
        // Equality overrules order: with exact off, "abc" against "ab" satisfies =, <= and >= but
        // not >, though padded it sorts higher.
        const int order = eq ? 0 : paddedCompare(a.text, b.text);
        switch (relation) {
            case Relation::Eq:
                result = eq;
                break;
            case Relation::Ne:
                result = !eq;
                break;
            case Relation::Lt:
                result = !eq && order < 0;
                break;
            case Relation::Le:
                result = eq || order < 0;
                break;
            case Relation::Gt:
                result = !eq && order > 0;
                break;
            case Relation::Ge:
                result = eq || order > 0;
                break;
            case Relation::EqExact:
                break;
        }
        return {};
    }
    int order = 0;
    KES_RETURN_IF_ERROR(orderValues(a, b, order));
    switch (relation) {
        case Relation::Eq:
        case Relation::EqExact:
            result = order == 0;
            break;
        case Relation::Ne:
            result = order != 0;
            break;
        case Relation::Lt:
            result = order < 0;
            break;
        case Relation::Le:
            result = order <= 0;
            break;
        case Relation::Gt:
            result = order > 0;
            break;
        case Relation::Ge:
            result = order >= 0;
            break;
    }
    return {};
}

}  // namespace engine::expr
