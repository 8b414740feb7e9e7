// Comparison of values as the relational operators, MAX/MIN, BETWEEN and INLIST see it.
// Internal to the expression module.
#pragma once

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine::expr {

enum class Relation : unsigned char { Eq, EqExact, Ne, Lt, Le, Gt, Ge };

// "=" on text: with EXACT off the right side is a prefix of the left; with EXACT on trailing
// blanks do not count.
bool textEquals(std::string_view left, std::string_view right, bool exact);

// Orders non-null A and B of comparable types: text blank-padded in byte order, numbers of any
// numeric type, dates with date-times, logicals (.F. first). Error 9 for other pairs.
Status orderValues(const Value& a, const Value& b, int& order);

// A RELATION B for non-null values, with EXACT for "=", "<>" and their neighbours on text.
Status relate(const Value& a, const Value& b, Relation relation, bool exact, bool& result);

}  // namespace engine::expr
