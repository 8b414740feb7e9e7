// The calculation order of the custom fields: the work list of the definitions that have a
// formula, the references each formula makes to other custom fields, and the passes that place
// every field after the fields it reads.
//
//   std::vector<CustomFieldDefinition> defs = ...;        // UDFLDS in record order
//   CalculationOrder o = orderCustomFields(defs);
//   if (o.ordered) calculate(o.sequence);                  // else: a cyclic relation
//
// No Qt; the window that calculates the fields keeps the rows in its CalcUdf cursor.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace screening {

// A formula names another custom field by this text followed by the field's two digits. Only
// this exact upper-case form counts as a reference.
inline constexpr std::string_view kCustomFieldReference = "VY_UDF.UDEF";
// Width of the references column: at most 84 references of three characters each are kept.
inline constexpr std::size_t kParentWidth = 254;

struct CustomFieldDefinition {
    std::string udfno;    // "UDEF01"
    std::string formula;  // blank: defined but not calculated
};

// One row of the work list.
struct CalcUdfRow {
    std::string udefname;  // the definition's udfno
    int udfnum = 0;        // the number in characters 5 and 6 of udfno
    std::string parent;    // "03,07,": the fields referred to, in the order they occur
    int order = 0;         // 1 upwards; 0 while not placed
};

struct CalculationOrder {
    std::vector<CalcUdfRow> rows;       // in ascending udfnum
    bool ordered = false;               // false: a pass placed nothing while rows were unplaced
    std::vector<std::string> sequence;  // udefnames in calculation order (when ordered)
};

// True when TEXT holds nothing but blanks, tabs, carriage returns and line feeds.
bool isBlankFormula(std::string_view text);
// The number in characters 5 and 6 of UDFNO, read as VAL reads a text (0 when none).
int udfNumber(std::string_view udfno);
// The references of FORMULA as the parent column holds them, cut to kParentWidth.
std::string referencedFields(std::string_view formula);

// The work list of DEFINITIONS (record order) with its calculation order. Definitions without
// references come first, in record order; the others are placed by passes in ascending udfnum,
// each placing the rows whose references all name rows placed already (earlier in the same pass
// included), until every row is placed or a pass places none.
CalculationOrder orderCustomFields(std::span<const CustomFieldDefinition> definitions);

// What CheckOverflow keeps of a formula's result text: false when it begins with "*" (a number
// too wide for its text) or the number at its start lies outside -9999999.99 to 99999999.99.
bool keepsResult(std::string_view text);

// Fits a result TEXT into a text column of WIDTH characters without changing the number it
// shows: leading blanks go first, then decimals; false when even the integer part does not fit
// (cutting it would store another number).
bool fitToColumn(std::string& text, std::size_t width);

}  // namespace screening
