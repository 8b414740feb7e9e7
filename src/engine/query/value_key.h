// How the query layer compares values: equal keys for joins, NOT IN and DISTINCT, and the order
// of ORDER BY.
#pragma once

#include <string>

#include "engine/base/value.h"

namespace engine::query {

// Appends to OUT the bytes that stand for V as a key: two values of one kind give the same bytes
// exactly when they are equal (text without trailing blanks, numbers of every numeric type by
// value, dates, date-times and logicals by value). Answers false for null, which equals nothing;
// OUT is then unchanged.
bool appendKey(const Value& v, std::string& out);

// As appendKey, but null gets bytes of its own (DISTINCT treats nulls as one value).
void appendRowKey(const Value& v, std::string& out);

// Order of A and B: negative, zero or positive. Nulls first; text compares in byte order as if
// blank-padded to one length; numbers by value; dates with date-times; values of different kinds
// by kind.
int compareForOrder(const Value& a, const Value& b);

}  // namespace engine::query
