// Text and JSON forms of table contents for the inspector's output.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/value.h"
#include "engine/table/field.h"

namespace kdbf {

// BYTES in CODEPAGE (Table::fieldCodepage) as UTF-8, through the engine's codec.
std::string toUtf8(std::string_view bytes, int codepage);
// A JSON string literal of UTF-8 TEXT.
std::string jsonQuote(std::string_view text);
// The display form of V: text trimmed on the right, numbers with the field's decimals,
// dates yyyy-mm-dd, .T./.F., .NULL., binary as "<n bytes>".
std::string displayValue(const engine::Value& v, const engine::Field& f, int codepage);
// The JSON form: strings, numbers, true/false, null, ISO dates ("" when empty), binary as hex.
std::string jsonValue(const engine::Value& v, const engine::Field& f, int codepage);
// The type as a declaration reads: C(10), N(12,2), D, M ...
std::string fieldDeclaration(const engine::Field& f);

}  // namespace kdbf
