#include "screening/custom_field_order.h"

#include <algorithm>

#include "engine/expr/number_text.h"

namespace screening {
namespace {

constexpr double kLowest = -9999999.99;
constexpr double kHighest = 99999999.99;

// The row with number N that a seek on the udfnum tag finds: the first of equal numbers.
const CalcUdfRow* findRow(const std::vector<CalcUdfRow>& rows, int n) {
    auto it = std::lower_bound(rows.begin(), rows.end(), n,
                               [](const CalcUdfRow& r, int v) { return r.udfnum < v; });
    return it != rows.end() && it->udfnum == n ? &*it : nullptr;
}

bool referencesPlaced(const std::vector<CalcUdfRow>& rows, const CalcUdfRow& row) {
    for (std::size_t at = 0; at < row.parent.size(); at += 3) {
        const int n = static_cast<int>(engine::expr::readNumber(row.parent.substr(at, 2)));
        const CalcUdfRow* target = findRow(rows, n);
        if (!target || target->order == 0) return false;
    }
    return true;
}

}  // namespace

bool isBlankFormula(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

int udfNumber(std::string_view udfno) {
    if (udfno.size() <= 4) return 0;
    return static_cast<int>(engine::expr::readNumber(udfno.substr(4, 2)));
}

std::string referencedFields(std::string_view formula) {
    std::string parent;
    std::size_t at = formula.find(kCustomFieldReference);
    while (at != std::string_view::npos && parent.size() + 3 <= kParentWidth) {
        const std::size_t digits = at + kCustomFieldReference.size();
        parent.append(formula.substr(digits, 2));
        parent.push_back(',');
        at = formula.find(kCustomFieldReference, digits);
    }
    return parent;
}

CalculationOrder orderCustomFields(std::span<const CustomFieldDefinition> definitions) {
    CalculationOrder result;
    int counter = 1;
    for (const CustomFieldDefinition& def : definitions) {
        if (isBlankFormula(def.formula)) continue;
        CalcUdfRow row;
        row.udefname = def.udfno;
        row.udfnum = udfNumber(def.udfno);
        row.parent = referencedFields(def.formula);
        if (row.parent.empty()) row.order = counter++;
        result.rows.push_back(std::move(row));
    }
    // The udfnum tag: ascending numbers, equal ones in record order.
    std::stable_sort(result.rows.begin(), result.rows.end(),
                     [](const CalcUdfRow& a, const CalcUdfRow& b) { return a.udfnum < b.udfnum; });
    bool placedLast = true;
    const int count = static_cast<int>(result.rows.size());
    while (placedLast && counter <= count) {
        placedLast = false;
        for (CalcUdfRow& row : result.rows) {
            if (row.order != 0 || !referencesPlaced(result.rows, row)) continue;
            row.order = counter++;
            placedLast = true;
        }
    }
    result.ordered = placedLast;
    if (!result.ordered) return result;
    std::vector<const CalcUdfRow*> byOrder;
    for (const CalcUdfRow& row : result.rows) byOrder.push_back(&row);
    std::stable_sort(byOrder.begin(), byOrder.end(),
                     [](const CalcUdfRow* a, const CalcUdfRow* b) { return a->order < b->order; });
    for (const CalcUdfRow* row : byOrder) result.sequence.push_back(row->udefname);
    return result;
}

bool keepsResult(std::string_view text) {
    if (!text.empty() && text.front() == '*') return false;
    const double n = engine::expr::readNumber(text);
    return n >= kLowest && n <= kHighest;
}

bool fitToColumn(std::string& text, std::size_t width) {
    if (text.size() <= width) return true;
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    if (text.size() <= width) return true;
    const std::size_t point = text.find('.');
    if ((point == std::string::npos ? text.size() : point) > width) return false;
    text.resize(width);
    if (text.back() == '.') text.pop_back();
    return true;
}

}  // namespace screening
