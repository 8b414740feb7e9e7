// Text cells of the command line and of CSV files as field values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/table/field.h"

namespace kdbf {

std::string trim(const std::string& s);

// RAW (UTF-8) as a value of field F whose text is in CODEPAGE (Table::fieldCodepage): numbers,
// dates as yyyy-mm-dd, yyyymmdd or mm/dd/yyyy, datetimes as a date and hh:mm[:ss], logicals as
// T/Y/1 or F/N/0, text converted to the code page; NULL for null when the field takes it.
// Error 9 naming the field when the text does not read as its type, 11 when a character has no
// place in the code page.
engine::Result<engine::Value> cellValue(const engine::Field& f, const std::string& raw,
                                        int codepage);
// A CSV cell: as cellValue, except that a QUOTED "NULL" is that text, not null.
engine::Result<engine::Value> csvCellValue(const engine::Field& f, const std::string& raw,
                                           bool quoted, int codepage);

// "NAME=Smith, AMOUNT=12.5": pairs of field name and text, split at commas outside double quotes
// (NAME="Smith, John"). The name is trimmed; the text is everything after "=", blanks included,
// or what lies between the double quotes. Error 11 for a part without "=".
engine::Result<std::vector<std::pair<std::string, std::string>>> parseAssignments(
    std::string_view text);

// TEXT of a FIELD=VALUE pair as the value of F is given: memo text as it stands, character text
// with the trailing blanks its width cannot hold dropped (the rest of the width is blank
// anyway), other types trimmed.
std::string assignedText(const engine::Field& f, const std::string& text);

}  // namespace kdbf
