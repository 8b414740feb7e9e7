// The query executor: walks the FROM table, follows each join through a key lookup of the joined
// table, keeps the rows that pass WHERE and NOT IN, evaluates the columns and order keys, sorts,
// drops duplicates and writes the cursor.
#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_set>

#include "engine/bind/compiled_expr.h"
#include "engine/query/key_lookup.h"
#include "engine/query/query.h"
#include "engine/query/value_key.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"

namespace engine::query {

namespace {

// Where a source area was, to put it back.
struct Position {
    WorkArea* area = nullptr;
    std::uint32_t recno = 0;
    bool eof = false;
};

// One join made ready to run: the key on the FROM side, and the lookup that finds the record
// numbers in the joined table with that key.
struct CompiledJoin {
    WorkArea* area = nullptr;
    bind::CompiledExpr leftKey;
    std::unique_ptr<KeyLookup> lookup;
    std::vector<std::uint32_t> matches;
};

struct CompiledExclude {
    bind::CompiledExpr key;
    std::unique_ptr<KeyLookup> lookup;
};

// Both lists are evaluated while the source tables stand on the right records, so sorting,
// dropping duplicates and writing need no table position.
struct Row {
    std::vector<Value> columns;
    std::vector<Value> order;
};

// The field a column's values fit in.
struct ColumnShape {
    bool any = false;  // a non-null value was seen
    bool nullSeen = false;
    ValueType type = ValueType::Logical;
    // These three are maxima over the non-null values, raised by shape() row by row.
    std::size_t textLength = 0;
    int numberWidth = 0;
    int decimals = 0;
};

// Wider text goes to a memo field: a width of 254 still gives a C field, 255 gives M.
constexpr std::size_t kMaxCharWidth = 254;
// Stands in when no value of the column reported a width, as in an empty result.
constexpr int kDefaultNumberWidth = 20;

// Serves a single run(): compile() appends to the member lists and nothing clears them. Session
// and query are held by reference and must outlive the object. The query's columns, m_columns,
// m_shapes and Row::columns share one index, and so do orderBy, m_order and Row::order.
class Executor {
public:
    Executor(Session& session, const Select& query) : m_session(session), m_query(query) {}

    Result<WorkArea*> run(std::string_view cursorAlias) {
        KES_RETURN_IF_ERROR(compile());
        // The status is held back until the positions are restored, so a failed walk also puts the
        // source tables back.
        Status walked = walk();
        restorePositions();
        KES_RETURN_IF_ERROR(walked);
        // Sorting comes before dropping duplicates, so the row that survives is the first one in
        // the final order.
        order();
        if (m_query.distinct) dropDuplicates();
        return write(cursorAlias);
    }

private:
    // The open area ALIAS names. A table takes one part in a query: the same area a second time
    // (a self-join) must be the table opened again under another alias.
    Result<WorkArea*> area(const std::string& alias) {
        Result<WorkArea*> a = m_session.resolveArea(alias);
        if (!a) return a.status();
        // resolveArea() also answers for a letter or number whose area has no table open, so that
        // case has to be caught here.
        if (!(*a)->used()) return Status::fail(err::kAliasNotFound, alias);
        for (const Position& p : m_positions) {
            if (p.area == *a) {
                return makeErrorDetail(err::kInvalidArgument, alias,
                                       "a table takes one part in a query; open it AGAIN");
            }
        }
        remember(**a);
        return *a;
    }

    void remember(WorkArea& a) {
        for (const Position& p : m_positions) {
            if (p.area == &a) return;
        }
        // The position must be taken now, because walk() and join() later move the table
        // underneath the area.
        m_positions.push_back({&a, a.recno(), a.eof()});
    }

    void restorePositions() {
        for (const Position& p : m_positions) (void)p.area->moveTo(p.recno, p.eof);
    }

    Result<bind::CompiledExpr> compileIn(WorkArea& a, const std::string& text) {
        return bind::compileFor(m_session, a.number(), text);
    }

    // Prepares all that walk() needs, so a bad alias or expression is reported before the first
    // row is read. Left join keys, NOT IN keys, WHERE, columns and order keys are compiled in the
    // FROM area; only the key belonging to a joined or excluded table is compiled in that table's
    // own area.
    Status compile() {
        if (m_query.columns.empty()) return Status::fail(err::kInvalidArgument, "columns");
        Result<WorkArea*> from = area(m_query.from);
        if (!from) return from.status();
        m_from = *from;
        for (const Join& j : m_query.joins) {
            Result<WorkArea*> other = area(j.alias);
            if (!other) return other.status();
            Result<bind::CompiledExpr> left = compileIn(*m_from, j.leftKey);
            if (!left) return left.status();
            Result<bind::CompiledExpr> right = compileIn(**other, j.rightKey);
            if (!right) return right.status();
            Result<std::unique_ptr<KeyLookup>> lookup =
                KeyLookup::make(**other, j.rightKey, std::move(*right));
            if (!lookup) return lookup.status();
            // The index in m_joins is the nesting level used by join(), so joins run in the order
            // the query lists them.
            m_joins.push_back({*other, std::move(*left), std::move(*lookup), {}});
        }
        for (const Exclude& e : m_query.notIn) {
            Result<WorkArea*> other = area(e.alias);
            if (!other) return other.status();
            Result<bind::CompiledExpr> key = compileIn(*m_from, e.key);
            if (!key) return key.status();
            Result<bind::CompiledExpr> otherKey = compileIn(**other, e.otherKey);
            if (!otherKey) return otherKey.status();
            Result<std::unique_ptr<KeyLookup>> lookup =
                KeyLookup::make(**other, e.otherKey, std::move(*otherKey));
            if (!lookup) return lookup.status();
            m_excludes.push_back({std::move(*key), std::move(*lookup)});
        }
        if (!m_query.where.empty()) {
            Result<bind::CompiledExpr> where = compileIn(*m_from, m_query.where);
            if (!where) return where.status();
            m_where = std::make_unique<bind::CompiledExpr>(std::move(*where));
        }
        for (const Column& c : m_query.columns) {
            Result<bind::CompiledExpr> e = compileIn(*m_from, c.expression);
            if (!e) return e.status();
            m_columns.push_back(std::move(*e));
        }
        for (const OrderTerm& o : m_query.orderBy) {
            Result<bind::CompiledExpr> e = compileIn(*m_from, o.expression);
            if (!e) return e.status();
            m_order.push_back(std::move(*e));
        }
        // One shape for each column must exist before shape() indexes the list, and fieldSpecs()
        // counts on them even when no row turns up.
        m_shapes.resize(m_columns.size());
        return {};
    }

    // Goes by record number and follows no index, so without ORDER BY the rows come out in record
    // order of the FROM table, and for one record in the order of its matches.
    Status walk() {
        Table& t = m_from->table();
        const bool skipDeleted = m_session.settings().deleted;
        const std::uint32_t n = t.recordCount();
        for (std::uint32_t r = 1; r <= n; ++r) {
            KES_RETURN_IF_ERROR(t.goTo(r));
            // Only the FROM record is tested here; joined records are taken as their lookup gives
            // them.
            if (skipDeleted && t.isDeleted()) continue;
            KES_RETURN_IF_ERROR(join(0));
        }
        return {};
    }

    // The rows of join I onwards for the records the tables before it are on.
    Status join(std::size_t i) {
        // Each join now stands on a record, so the row is complete. A query without joins gets
        // here at once with i = 0.
        if (i == m_joins.size()) return emit();
        CompiledJoin& j = m_joins[i];
        KES_RETURN_IF_ERROR(j.leftKey.evalInto(m_scratch));
        // Each level has its own list, kept between rows: the deeper levels use theirs meanwhile.
        std::vector<std::uint32_t>& matches = j.matches;
        // m_scratch is done with once the matches are filled, so deeper levels and emit() are free
        // to overwrite it.
        KES_RETURN_IF_ERROR(j.lookup->find(m_scratch, matches));
        // An empty list produces no row, so a record without a match drops out. With 2 matches
        // here and 3 at the next level for each of them, emit() runs 6 times.
        for (std::uint32_t r : matches) {
            KES_RETURN_IF_ERROR(j.area->table().goTo(r));
            KES_RETURN_IF_ERROR(join(i + 1));
        }
        return {};
    }

    // Tests the row before evaluating it: a rejected row costs no column evaluation, cannot fail
    // there, and leaves the column shapes alone.
    Status emit() {
        if (m_where) {
            Result<bool> keep = m_where->evalBool();
            if (!keep) return keep.status();
            if (!*keep) return {};
        }
        // The other tables of NOT IN take no other part in the query (area() makes sure), so
        // their lookups leave the row's tables where they are.
        for (CompiledExclude& e : m_excludes) {
            KES_RETURN_IF_ERROR(e.key.evalInto(m_scratch));
            // A null key equals nothing, so this NOT IN term cannot reject the row.
            if (m_scratch.null) continue;
            Result<bool> present = e.lookup->contains(m_scratch);
            if (!present) return present.status();
            if (*present) return {};
        }
        Row row;
        row.columns.resize(m_columns.size());
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            KES_RETURN_IF_ERROR(m_columns[c].evalInto(row.columns[c]));
        }
        row.order.resize(m_order.size());
        for (std::size_t o = 0; o < m_order.size(); ++o) {
            KES_RETURN_IF_ERROR(m_order[o].evalInto(row.order[o]));
        }
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            KES_RETURN_IF_ERROR(shape(c, row.columns[c]));
        }
        m_rows.push_back(std::move(row));
        return {};
    }

    // Widens the shape of column C to take V. The first non-null value fixes the type and a later
    // one of another type fails the query, even Integer after Number, which compareForOrder()
    // would treat as one kind. Nulls only mark the column as nullable.
    Status shape(std::size_t c, const Value& v) {
        ColumnShape& s = m_shapes[c];
        if (v.null) {
            s.nullSeen = true;
            if (!s.any) s.type = v.type;
            return {};
        }
        if (s.any && s.type != v.type) {
            return makeErrorDetail(err::kDataTypeMismatch, {},
                                   "column " + m_query.columns[c].name + " changes type");
        }
        s.any = true;
        s.type = v.type;
        s.textLength = std::max(s.textLength, v.text.size());
        s.numberWidth = std::max<int>(s.numberWidth, v.width);
        s.decimals = std::max<int>(s.decimals, v.decimals);
        return {};
    }

    void order() {
        if (m_order.empty()) return;
        // A stable sort keeps rows with equal keys in the order walk() found them.
        std::stable_sort(m_rows.begin(), m_rows.end(), [this](const Row& a, const Row& b) {
            for (std::size_t o = 0; o < m_order.size(); ++o) {
                int c = compareForOrder(a.order[o], b.order[o]);
                // The first key that differs decides. Nulls rank lowest, so they lead an ascending
                // term and end a descending one.
                if (c != 0) return m_query.orderBy[o].descending ? c > 0 : c < 0;
            }
            return false;
        });
    }

    void dropDuplicates() {
        std::unordered_set<std::string> seen;
        std::vector<Row> kept;
        std::string key;
        // Keeps the first row of each set of equals, which preserves the sort order. Text counts
        // without its trailing blanks, so "AB" and "AB  " are duplicates.
        for (Row& row : m_rows) {
            key.clear();
            for (const Value& v : row.columns) appendRowKey(v, key);
            if (seen.insert(key).second) kept.push_back(std::move(row));
        }
        m_rows = std::move(kept);
    }

    // Derives the cursor's fields from the values seen. A column without a non-null value takes
    // its type from the compiled expression, so an empty result still gets typed fields.
    std::vector<FieldSpec> fieldSpecs() const {
        std::vector<FieldSpec> specs;
        for (std::size_t c = 0; c < m_shapes.size(); ++c) {
            const ColumnShape& s = m_shapes[c];
            FieldSpec f;
            f.name = m_query.columns[c].name;
            f.nullable = s.nullSeen;
            ValueType type = s.any ? s.type : m_columns[c].type();
            switch (type) {
                case ValueType::Character: {
                    // The longest text or the expression's own width, whichever is larger, but at
                    // least 1 so that a column of empty texts still has a field.
                    std::size_t width = std::max<std::size_t>(
                        {s.textLength, static_cast<std::size_t>(m_columns[c].width()), 1});
                    if (width > kMaxCharWidth) {
                        f.type = 'M';
                    } else {
                        f.type = 'C';
                        f.length = static_cast<int>(width);
                    }
                    break;
                }
                case ValueType::Binary:
                    f.type = 'M';
                    f.binary = true;
                    break;
                case ValueType::Number: {
                    f.type = 'N';
                    f.decimals = std::min(s.decimals, 18);
                    int width = s.numberWidth > 0 ? s.numberWidth : kDefaultNumberWidth;
                    // Leaves two places beside the decimals and stops at 20: width 3 with 4
                    // decimals becomes 6. Capping the decimals at 18 above makes sure that both
                    // limits can hold.
                    f.length = std::min(std::max(width, f.decimals + 2), 20);
                    break;
                }
                case ValueType::Integer:
                    f.type = 'I';
                    break;
                case ValueType::Currency:
                    f.type = 'Y';
                    break;
                case ValueType::Date:
                    f.type = 'D';
                    break;
                case ValueType::DateTime:
                    f.type = 'T';
                    break;
                case ValueType::Logical:
                    f.type = 'L';
                    break;
            }
            specs.push_back(std::move(f));
        }
        return specs;
    }

    Result<WorkArea*> write(std::string_view cursorAlias) {
        const std::vector<FieldSpec> specs = fieldSpecs();
        // The rows and field specs are in memory by now, so a query may replace a cursor it has
        // read from. The old one has to go first, since createCursor() refuses an alias in use.
        if (WorkArea* old = m_session.findAlias(cursorAlias)) {
            KES_RETURN_IF_ERROR(m_session.closeArea(old->number()));
        }
        Result<WorkArea*> cursor = m_session.createCursor(cursorAlias, specs);
        if (!cursor) return cursor.status();
        WorkArea& out = **cursor;
        Table& t = out.table();
        Status st;
        for (const Row& row : m_rows) {
            st = t.appendBlank();
            for (std::size_t c = 0; st.ok() && c < row.columns.size(); ++c) {
                st = t.setValue(static_cast<int>(c), row.columns[c]);
            }
            if (!st.ok()) break;
        }
        if (st.ok()) st = t.flush();
        // The new cursor becomes the selected area and is left on its first record.
        if (st.ok()) st = m_session.select(out.number());
        if (st.ok()) st = out.goTop();
        // Closing the area also removes the cursor's temporary directory, so a failed write leaves
        // no partly filled cursor open.
        if (!st.ok()) {
            (void)m_session.closeArea(out.number());
            return st;
        }
        return &out;
    }

    Session& m_session;
    const Select& m_query;
    WorkArea* m_from = nullptr;
    std::vector<Position> m_positions;
    std::vector<CompiledJoin> m_joins;
    std::vector<CompiledExclude> m_excludes;
    std::unique_ptr<bind::CompiledExpr> m_where;
    std::vector<bind::CompiledExpr> m_columns;
    std::vector<bind::CompiledExpr> m_order;
    std::vector<ColumnShape> m_shapes;
    std::vector<Row> m_rows;
    // Key buffer shared by join() and emit(). Its content counts only from an evaluation to the
    // lookup that follows it.
    Value m_scratch;
};

}  // namespace

Result<WorkArea*> selectInto(Session& session, const Select& query, std::string_view cursorAlias) {
    Executor executor(session, query);
    return executor.run(cursorAlias);
}

}  // namespace engine::query
