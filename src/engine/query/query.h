// Temporary results built from open tables: selection by expression, joins on equal keys, NOT IN
// against another table, DISTINCT and ordering, written into a temporary cursor of the session.
//
//   engine::query::Select q;
//   q.from = "PFCOMP";
//   q.joins = {{"PRTFLIO", "PFCOMP.PFID", "PRTFLIO.PFID"}};
//   q.notIn = {{"PFCOMP.COMPANY_ID", "VY_CI", "VY_CI.COMPANY_ID"}};
//   q.columns = {{"PORTFOLIO", "PRTFLIO.PORTFOLIO"}, {"TICKER", "PFCOMP.TICKER"}};
//   q.orderBy = {{"UPPER(PRTFLIO.PORTFOLIO)"}, {"PFCOMP.TICKER"}};
//   auto cursor = engine::query::selectInto(session, q, "COMPANY");
//
// Every text is an expression of the engine's language, compiled once against the session; the
// query itself is plain data, never parsed from a statement text. Keys are looked up through an
// open index tag of the other table whose key is the same expression, otherwise through a hash
// built in one pass over that table: no pair of whole tables is ever compared row by row.
//
// Rows follow SET DELETED (a deleted record takes part only when it is OFF); filters of the work
// areas are not applied, and relations of the source areas do not move their children while the
// query runs (join the related table instead). Every source area is back on its record after.
// The query moves through the source tables as SCAN does, so a buffered row change of one of them
// is written when the query leaves that row, as any move would write it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"

namespace engine {
class Session;
class WorkArea;
}  // namespace engine

namespace engine::query {

// One column of the result: a field NAME (at most ten characters) and the expression it holds.
// The field's type follows the values; text keeps the width of a field it comes straight from.
struct Column {
    std::string name;
    std::string expression;
};

// INNER JOIN alias ON leftKey = rightKey. LEFT_KEY is evaluated on the rows joined so far,
// RIGHT_KEY on the joined table. Keys are equal when they are of one kind and the same: text
// without its trailing blanks byte for byte, numbers of any numeric type by value, dates, times
// and logicals by value. A null key matches nothing.
struct Join {
    std::string alias;
    std::string leftKey;
    std::string rightKey;
};

// key NOT IN (SELECT otherKey FROM alias): a row stays only when no row of ALIAS has an equal
// key (equal as for joins). A null KEY keeps the row.
struct Exclude {
    std::string key;
    std::string alias;
    std::string otherKey;
};

struct OrderTerm {
    std::string expression;  // evaluated on the joined source rows
    bool descending = false;
};

struct Select {
    std::string from;  // alias (or work-area letter or number) of an open table
    std::vector<Join> joins;
    std::string where;  // "" = every row; otherwise a logical expression (null is false)
    std::vector<Exclude> notIn;
    std::vector<Column> columns;  // at least one
    // Rows equal in every column are kept once: the first in the result's order.
    bool distinct = false;
    // Text in byte order without regard to trailing blanks, numbers by value, nulls first; rows
    // that tie keep the order of the FROM table (then of the joined tables' records).
    std::vector<OrderTerm> orderBy;
};

// Runs QUERY and writes its rows into a new temporary cursor CURSOR_ALIAS (a table of the
// session, removed when its area is closed or the session ends), in the lowest free work area,
// which becomes the selected one with the pointer on its first row. A table open under that alias
// is closed first. Index tags may be built on the cursor like on any exclusive table. Errors: the
// compiler's for a bad expression (with its position), 13 for an alias that is not open, 11 for
// a query without columns or with an invalid field name, 9 when a column's values change kind.
Result<WorkArea*> selectInto(Session& session, const Select& query, std::string_view cursorAlias);

}  // namespace engine::query
