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
// A CSV cell (RFC 4180) of UTF-8 TEXT: in double quotes, inner ones doubled, when it holds a
// comma, a quote, a line break or blanks at either end, or reads as NULL.
std::string csvQuote(std::string_view text);
// The CSV form, as `create --from` reads it back: text (memos whole), numbers with the field's
// decimals, dates yyyy-mm-dd, datetimes yyyy-mm-ddThh:mm:ss, T/F, an unquoted NULL for null,
// binary as hex.
std::string csvValue(const engine::Value& v, const engine::Field& f, int codepage);
// TEXT with every byte that is not part of a UTF-8 sequence written \xNN (keys and values in
// messages come in the table's code page).
std::string escapeNonUtf8(std::string_view text);
// The type as a declaration reads: C(10), N(12,2), D, M ...
std::string fieldDeclaration(const engine::Field& f);

}  // namespace kdbf
