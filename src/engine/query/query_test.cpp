#include "engine/query/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/bind/compiled_expr.h"
#include "engine/index/index.h"
#include "engine/io/fs.h"
#include "engine/query/key_lookup.h"
#include "engine/query/key_table.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::query {
namespace {

namespace fs = std::filesystem;

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        index::installIndexSupport();
        m_dir = fs::temp_directory_path() /
                ("kquery_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        (void)m_session.closeAll();
        fs::remove_all(m_dir);
    }

    // Creates NAME.dbf with FIELDS and ROWS (a row's last value true = deleted when DELETED
    // is given), opens it in a new area and answers the area.
    WorkArea& table(const std::string& name, const std::string& fields,
                    const std::vector<std::vector<Value>>& rows,
                    const std::vector<bool>& deleted = {}) {
        auto specs = parseFieldList(fields);
        EXPECT_TRUE(specs.ok());
        const std::string path = (m_dir / (name + ".dbf")).string();
        auto t = Table::create(path, *specs);
        EXPECT_TRUE(t.ok()) << t.error().message;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_TRUE((*t)->appendBlank().ok());
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                Status s = (*t)->setValue(static_cast<int>(i), rows[r][i]);
                EXPECT_TRUE(s.ok()) << s.error().message;
            }
            if (r < deleted.size() && deleted[r]) {
                EXPECT_TRUE((*t)->deleteRecord().ok());
            }
        }
        EXPECT_TRUE((*t)->close().ok());
        UseOptions o;
        o.area = -1;
        o.exclusive = 1;
        auto a = m_session.use(path, o);
        EXPECT_TRUE(a.ok()) << a.error().message;
        return **a;
    }

    void tag(WorkArea& area, const std::string& name, const std::string& key,
             const std::string& forExpr = {}, bool descending = false) {
        index::IndexOnOptions o;
        o.key = key;
        o.tag = name;
        o.forExpr = forExpr;
        o.descending = descending;
        bool talk = m_session.settings().talk;
        m_session.settings().talk = false;
        Status s = index::indexOn(area, o);
        m_session.settings().talk = talk;
        ASSERT_TRUE(s.ok()) << s.error().message;
        ASSERT_TRUE(index::setOrder(area, "").ok());
    }

    // Every row of the cursor, each field as describe() shows it.
    static std::vector<std::vector<std::string>> rowsOf(WorkArea& cursor) {
        std::vector<std::vector<std::string>> out;
        Table& t = cursor.table();
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            EXPECT_TRUE(t.goTo(r).ok());
            std::vector<std::string> row;
            for (int i = 0; i < t.fieldCount(); ++i) row.push_back(describe(*t.value(i)));
            out.push_back(row);
        }
        return out;
    }

    bool lookupIndexed(WorkArea& area, const std::string& key) {
        auto e = bind::compileFor(m_session, area.number(), key);
        EXPECT_TRUE(e.ok());
        auto l = KeyLookup::make(area, key, std::move(*e));
        EXPECT_TRUE(l.ok());
        return l.ok() && (*l)->indexed();
    }

    Session m_session;
    fs::path m_dir;
};

Value text(const char* s) { return Value::character(s); }
Value num(double d, int decimals = 0) { return Value::num(d, decimals); }

// The portfolio check's query, on a fixture that has its traps: a company in two portfolios,
// keys with trailing blanks, a deleted entry, a portfolio whose name sorts differently in upper
// case, and a tracked company.
TEST_F(QueryTest, JoinNotInAndOrderBuildTheUntrackedList) {
    m_session.settings().deleted = true;
    table(
        "prtflio", "PFID C(6), PORTFOLIO C(20)",
        {{text("P1"), text("growth")}, {text("P2"), text("Blue chips")}, {text("P3"), text("b")}});
    table("pfcomp", "PFID C(6), TICKER C(6), COMPANY_ID C(8)",
          {{text("P1"), text("ZZZ"), text("900001")},
           {text("P2"), text("ZZZ"), text("900001")},
           {text("P1"), text("AAA"), text("000001")},
           {text("P2"), text("OLD"), text("900002")},
           {text("P3"), text("DEL"), text("900003")},
           {text("P9"), text("ORP"), text("900004")}},
          {false, false, false, false, true, false});
    WorkArea& ci = table("vy_ci", "COMPANY_ID C(6)", {{text("000001")}, {text("000002")}});
    tag(ci, "COMPANY_ID", "COMPANY_ID");

    Select q;
    q.from = "PFCOMP";
    q.joins = {{"PRTFLIO", "PFCOMP.PFID", "PRTFLIO.PFID"}};
    q.notIn = {{"PFCOMP.COMPANY_ID", "VY_CI", "COMPANY_ID"}};
    q.columns = {{"PORTFOLIO", "PRTFLIO.PORTFOLIO"},
                 {"SORTEXP", "UPPER(PRTFLIO.PORTFOLIO)"},
                 {"TICKER", "PFCOMP.TICKER"},
                 {"COMPANY_ID", "PFCOMP.COMPANY_ID"}};
    q.orderBy = {{"UPPER(PRTFLIO.PORTFOLIO)"}, {"PFCOMP.TICKER"}};
    auto cursor = selectInto(m_session, q, "Company");
    ASSERT_TRUE(cursor.ok()) << cursor.error().message;
    EXPECT_EQ(m_session.selected(), (*cursor)->number());
    EXPECT_EQ((*cursor)->alias(), "COMPANY");
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(rowsOf(**cursor), (Rows{{"C \"Blue chips          \"", "C \"BLUE CHIPS          \"",
                                       "C \"OLD   \"", "C \"900002  \""},
                                      {"C \"Blue chips          \"", "C \"BLUE CHIPS          \"",
                                       "C \"ZZZ   \"", "C \"900001  \""},
                                      {"C \"growth              \"", "C \"GROWTH              \"",
                                       "C \"ZZZ   \"", "C \"900001  \""}}));

    // The field widths follow the source fields.
    const auto& f = (*cursor)->table().fields();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].length, 20);
    EXPECT_EQ(f[3].length, 8);
}

TEST_F(QueryTest, CursorCarriesTagsAndGoesAwayWithItsArea) {
    table("t", "N N(3)", {{num(3)}, {num(1)}, {num(2)}});
    Select q;
    q.from = "T";
    q.columns = {{"N", "N"}, {"TWICE", "N * 2"}};
    auto cursor = selectInto(m_session, q, "C1");
    ASSERT_TRUE(cursor.ok()) << cursor.error().message;
    const std::string path = (*cursor)->table().path();
    tag(**cursor, "N", "N");
    ASSERT_TRUE(index::setOrder(**cursor, "N").ok());
    ASSERT_TRUE((*cursor)->goTop().ok());
    EXPECT_EQ((*cursor)->recno(), 2u);
    ASSERT_TRUE(index::seek(**cursor, num(3)).ok());
    EXPECT_TRUE((*cursor)->found());
    EXPECT_EQ(describe(*(*cursor)->table().value("TWICE")), "N 6");

    // A second query into the same alias replaces the first cursor.
    q.where = "N > 1";
    auto again = selectInto(m_session, q, "C1");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_FALSE(io::fileExists(path));
    EXPECT_EQ((*again)->table().recordCount(), 2u);
    const std::string second = (*again)->table().path();
    ASSERT_TRUE(m_session.closeAll().ok());
    EXPECT_FALSE(io::fileExists(second));
    EXPECT_FALSE(io::directoryExists(io::directoryOf(second)));

    // A session that ends takes its cursors with it.
    std::string inOther;
    {
        Session other;
        UseOptions o;
        o.exclusive = 0;
        ASSERT_TRUE(other.use((m_dir / "t.dbf").string(), o).ok());
        auto c = selectInto(other, q, "C2");
        ASSERT_TRUE(c.ok()) << c.error().message;
        inOther = (*c)->table().path();
        EXPECT_TRUE(io::fileExists(inOther));
    }
    EXPECT_FALSE(io::fileExists(inOther));
}

TEST_F(QueryTest, ErrorsNameWhatIsWrong) {
    WorkArea& t = table("t", "N N(3)", {{num(1)}});
    const std::uint32_t before = t.recno();
    struct Case {
        const char* label;
        Select query;
        int error;
    };
    Select noColumns;
    noColumns.from = "T";
    Select unknownAlias;
    unknownAlias.from = "NOPE";
    unknownAlias.columns = {{"N", "1"}};
    Select badExpression;
    badExpression.from = "T";
    badExpression.columns = {{"N", "N +"}};
    Select unknownField;
    unknownField.from = "T";
    unknownField.columns = {{"N", "MISSING"}};
    Select selfJoin;
    selfJoin.from = "T";
    selfJoin.joins = {{"T", "N", "N"}};
    selfJoin.columns = {{"N", "N"}};
    Select badName;
    badName.from = "T";
    badName.columns = {{"TOO LONG NAME", "N"}};
    const Case cases[] = {
        {"no columns", noColumns, err::kInvalidArgument},
        {"alias not open", unknownAlias, err::kAliasNotFound},
        {"syntax", badExpression, 10},
        {"unknown field", unknownField, err::kFieldNotFound},
        {"self-join in one area", selfJoin, err::kInvalidArgument},
        {"invalid field name", badName, err::kInvalidArgument},
    };
    for (const Case& c : cases) {
        auto r = selectInto(m_session, c.query, "OUT");
        ASSERT_FALSE(r.ok()) << c.label;
        EXPECT_EQ(r.error().number, c.error) << c.label << ": " << r.error().message;
        EXPECT_EQ(m_session.findAlias("OUT"), nullptr) << c.label;
    }
    EXPECT_EQ(t.recno(), before);
}

TEST_F(QueryTest, LookupUsesAMatchingTagAndNoOther) {
    WorkArea& r = table("r", "ID N(4), NAME C(6)", {{num(1), text("a")}, {num(2), text("b")}});
    auto lookupOn = [&](const std::string& key) {
        auto e = bind::compileFor(m_session, r.number(), key);
        EXPECT_TRUE(e.ok());
        auto l = KeyLookup::make(r, key, std::move(*e));
        EXPECT_TRUE(l.ok());
        return std::move(*l);
    };
    EXPECT_FALSE(lookupOn("ID")->indexed());
    tag(r, "IDF", "ID", "ID > 1");  // leaves records out: unusable
    tag(r, "UNAME", "UPPER(NAME)");
    EXPECT_FALSE(lookupOn("ID")->indexed());
    EXPECT_TRUE(lookupOn("upper( r.name )")->indexed());
    tag(r, "ID", "ID");
    auto byId = lookupOn("R.ID");
    ASSERT_TRUE(byId->indexed());
    std::vector<std::uint32_t> rows;
    ASSERT_TRUE(byId->find(Value::int32(2), rows).ok());
    EXPECT_EQ(rows, std::vector<std::uint32_t>{2});
    ASSERT_TRUE(byId->find(Value::nullOf(ValueType::Number), rows).ok());
    EXPECT_TRUE(rows.empty());
    auto byName = lookupOn("UPPER(NAME)");
    EXPECT_TRUE(*byName->contains(text("B   ")));
    EXPECT_FALSE(*byName->contains(text("BB")));
}

// ---- random tables against a plain model

struct LRow {
    int id;
    std::string grp;
    double val;
    std::optional<int> ref;
    bool deleted;
};
struct RRow {
    int id;
    std::string name;
    bool deleted;
};
struct XRow {
    int id;
    bool deleted;
};

std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

TEST_F(QueryTest, RandomQueriesMatchAPlainModel) {
    std::mt19937 rng(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* groups[] = {"a", "b", "ab", "B", ""};
    const char* names[] = {"x", "y", "xy", "Y", "z"};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        (void)m_session.closeAll();
        std::vector<LRow> ls(static_cast<std::size_t>(pick(0, 30)));
        std::vector<RRow> rs(static_cast<std::size_t>(pick(0, 12)));
        std::vector<XRow> xs(static_cast<std::size_t>(pick(0, 6)));
        for (LRow& l : ls) {
            l = {pick(1, 8), groups[pick(0, 4)], pick(0, 400) / 4.0, std::nullopt, pick(0, 5) == 0};
            if (pick(0, 6) != 0) l.ref = pick(1, 8);
        }
        for (RRow& r : rs) r = {pick(1, 8), names[pick(0, 4)], pick(0, 5) == 0};
        for (XRow& x : xs) x = {pick(1, 8), pick(0, 3) == 0};
        const bool hideDeleted = pick(0, 1) == 1;
        const bool indexed = pick(0, 1) == 1;
        const bool distinct = pick(0, 2) == 0;
        const bool withExclude = pick(0, 1) == 1;
        const double threshold = pick(0, 100);
        const bool descending = pick(0, 1) == 1;
        m_session.settings().deleted = hideDeleted;

        std::vector<std::vector<Value>> lv, rv, xv;
        std::vector<bool> ld, rd, xd;
        for (const LRow& l : ls) {
            lv.push_back({num(l.id), text(l.grp.c_str()), num(l.val, 2),
                          l.ref ? num(*l.ref) : Value::nullOf(ValueType::Number)});
            ld.push_back(l.deleted);
        }
        for (const RRow& r : rs) {
            rv.push_back({num(r.id), text(r.name.c_str())});
            rd.push_back(r.deleted);
        }
        for (const XRow& x : xs) {
            xv.push_back({num(x.id)});
            xd.push_back(x.deleted);
        }
        WorkArea& la = table("l", "ID N(4), GRP C(4), VAL N(7,2), REF N(4) NULL", lv, ld);
        WorkArea& ra = table("r", "ID N(4), NAME C(6)", rv, rd);
        WorkArea& xa = table("x", "ID N(4)", xv, xd);
        if (indexed) {
            // Descending tags hold the same entries; the lookup walks them as well.
            tag(ra, "ID", "ID", {}, pick(0, 1) == 1);
            tag(xa, "ID", "ID", {}, pick(0, 1) == 1);
            EXPECT_TRUE(lookupIndexed(ra, "R.ID"));
        }
        ASSERT_TRUE(la.goTop().ok());
        const std::uint32_t lBefore = la.recno();

        Select q;
        q.from = "L";
        q.joins = {{"R", "L.REF", "R.ID"}};
        q.where = "L.VAL >= " + std::to_string(static_cast<int>(threshold));
        if (withExclude) q.notIn = {{"L.ID", "X", "X.ID"}};
        q.columns = {{"GRP", "L.GRP"}, {"NAME", "UPPER(R.NAME)"}, {"VAL", "L.VAL"}};
        q.orderBy = {{"UPPER(R.NAME)", descending}, {"L.GRP"}};
        q.distinct = distinct;
        auto cursor = selectInto(m_session, q, "OUT");
        ASSERT_TRUE(cursor.ok()) << cursor.error().message;
        std::vector<std::vector<std::string>> got = rowsOf(**cursor);
        EXPECT_EQ(la.recno(), lBefore);

        // The model: nested loops over the vectors, a stable sort, first of each duplicate.
        struct Out {
            std::string grp, name;
            double val;
        };
        std::vector<Out> want;
        for (const LRow& l : ls) {
            if (hideDeleted && l.deleted) continue;
            for (const RRow& r : rs) {
                if (hideDeleted && r.deleted) continue;
                if (!l.ref || *l.ref != r.id) continue;
                if (l.val < threshold) continue;
                if (withExclude && std::any_of(xs.begin(), xs.end(), [&](const XRow& x) {
                        return !(hideDeleted && x.deleted) && x.id == l.id;
                    })) {
                    continue;
                }
                std::string upper = r.name;
                for (char& c : upper) c = static_cast<char>(std::toupper(c));
                want.push_back({l.grp, upper, l.val});
            }
        }
        std::stable_sort(want.begin(), want.end(), [&](const Out& a, const Out& b) {
            if (a.name != b.name) return descending ? a.name > b.name : a.name < b.name;
            return a.grp < b.grp;
        });
        if (distinct) {
            std::set<std::tuple<std::string, std::string, double>> seen;
            std::vector<Out> kept;
            for (const Out& o : want) {
                if (seen.insert({o.grp, o.name, o.val}).second) kept.push_back(o);
            }
            want = kept;
        }
        std::vector<std::vector<std::string>> expected;
        // Text columns take the widest value or the source field's width.
        std::size_t nameWidth = 1;
        for (const Out& o : want) nameWidth = std::max(nameWidth, o.name.size());
        if (!want.empty()) nameWidth = std::max<std::size_t>(nameWidth, 6);
        for (const Out& o : want) {
            char val[32];
            std::snprintf(val, sizeof val, "N %.2f", o.val);
            expected.push_back(
                {"C \"" + padded(o.grp, 4) + "\"", "C \"" + padded(o.name, nameWidth) + "\"", val});
        }
        EXPECT_EQ(got, expected) << "indexed " << indexed << " distinct " << distinct << " deleted "
                                 << hideDeleted;
    }
}

// Every way the query finds keys answers the same rows in the same order: a hash of the other
// table, a tag whose entries hold the whole key, a tag whose entries are checked against their
// records, and a tag that answers the first seeks and then gives way to a hash. The tables have
// deleted records on every side, null keys, keys with trailing blanks and in other case, keys
// longer than the other side's field, and filters on every area (a query applies none).
TEST_F(QueryTest, EveryWayOfFindingKeysAnswersTheSameRows) {
    std::mt19937 rng(20270105);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // -1 stands for null.
    const char* codes[] = {"A", "AB", "ab", "AB  ", "ABCD", "abcd", "", "Z", "ABCDE", "ABCDEFGH"};
    auto code = [&](int maxIndex) { return pick(0, 9) == 0 ? -1 : pick(0, maxIndex); };
    auto value = [&](int c) {
        return c < 0 ? Value::nullOf(ValueType::Character) : text(codes[c]);
    };
    auto trimmed = [](std::string s, bool upper) {
        s.erase(s.find_last_not_of(' ') + 1);
        if (upper)
            for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    for (int round = 0; round < 8; ++round) {
        // Past the seeks after which a tag gives way to a hash, or short of them.
        const int fromRows = round % 2 ? 1500 : 200;
        const bool upper = (round / 2) % 2 == 1;
        const bool hideDeleted = round / 4 == 1;
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::vector<Value>> lv, rv, xv;
        std::vector<bool> ld, rd, xd;
        std::vector<int> lc, rc, xc;
        for (int i = 0; i < fromRows; ++i) {
            lc.push_back(code(9));
            lv.push_back({num(i + 1), value(lc.back())});
            ld.push_back(pick(0, 6) == 0);
        }
        for (int i = 0; i < 60; ++i) {
            rc.push_back(code(7));  // the field holds four characters
            rv.push_back({value(rc.back()), text(pick(0, 1) ? "x" : "y")});
            rd.push_back(pick(0, 4) == 0);
        }
        for (int i = 0; i < 3; ++i) {
            xc.push_back(code(7));
            xv.push_back({value(xc.back())});
            xd.push_back(pick(0, 1) == 0);
        }
        m_session.settings().deleted = hideDeleted;

        // The model: nested loops, then a stable sort on the name.
        auto same = [&](int a, int b) {
            return a >= 0 && b >= 0 && trimmed(codes[a], upper) == trimmed(codes[b], upper);
        };
        struct Out {
            int id;
            std::string name;
            int rrec;
        };
        std::vector<Out> want;
        for (int l = 0; l < fromRows; ++l) {
            if (hideDeleted && ld[l]) continue;
            for (int r = 0; r < 60; ++r) {
                if ((hideDeleted && rd[r]) || !same(lc[l], rc[r])) continue;
                bool excluded = false;
                for (int x = 0; x < 3; ++x)
                    excluded |= !(hideDeleted && xd[x]) && same(lc[l], xc[x]);
                if (!excluded) want.push_back({l + 1, rv[r][1].text, r + 1});
            }
        }
        std::stable_sort(want.begin(), want.end(),
                         [](const Out& a, const Out& b) { return a.name < b.name; });
        std::vector<std::vector<std::string>> expected;
        for (const Out& o : want) {
            expected.push_back({"N " + std::to_string(o.id), "C \"" + padded(o.name, 6) + "\"",
                                "N " + std::to_string(o.rrec)});
        }

        const std::string key = upper ? "UPPER(CODE)" : "CODE";
        auto in = [&](const char* alias) {
            return upper ? "UPPER(" + std::string(alias) + ".CODE)" : std::string(alias) + ".CODE";
        };
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(way == 0 ? "hash" : way == 1 ? "tags" : "tags and filters");
            (void)m_session.closeAll();
            WorkArea& la = table("l", "ID N(5), CODE C(8) NULL", lv, ld);
            WorkArea& ra = table("r", "CODE C(4) NULL, NAME C(6)", rv, rd);
            WorkArea& xa = table("x", "CODE C(4) NULL", xv, xd);
            if (way > 0) {
                tag(ra, "K", key);
                tag(xa, "K", key);
                EXPECT_TRUE(lookupIndexed(ra, in("R")));
            }
            if (way == 2) {
                ASSERT_TRUE(bind::setFilter(la, "ID < 3").ok());
                ASSERT_TRUE(bind::setFilter(ra, "NAME = 'x'").ok());
                ASSERT_TRUE(bind::setFilter(xa, ".F.").ok());
            }
            Select q;
            q.from = "L";
            q.joins = {{"R", in("L"), in("R")}};
            q.notIn = {{in("L"), "X", in("X")}};
            q.columns = {{"ID", "L.ID"}, {"NAME", "R.NAME"}, {"RREC", "RECNO('R')"}};
            q.orderBy = {{"R.NAME"}};
            auto cursor = selectInto(m_session, q, "OUT");
            ASSERT_TRUE(cursor.ok()) << cursor.error().message;
            EXPECT_EQ(rowsOf(**cursor), expected);
        }
    }
}

// The key table against a map: keys of every length (empty, sharing long prefixes, differing in
// their last byte only), many records under one key, and a table that grows from nothing past
// the room it was given.
TEST(KeyTable, AnswersWhatAMapAnswers) {
    std::mt19937 rng(7);
    const std::size_t reserved[] = {0, 10, 5000};
    for (std::size_t room : reserved) {
        SCOPED_TRACE("reserved " + std::to_string(room));
        KeyTable keys;
        keys.reserve(room);
        std::map<std::string, std::vector<std::uint32_t>> model;
        auto someKey = [&] {
            std::string k(std::uniform_int_distribution<int>(0, 40)(rng), 'k');
            if (!k.empty()) k.back() = static_cast<char>('a' + rng() % 30);
            if (rng() % 3 == 0 && !k.empty()) k[0] = '\0';
            return k;
        };
        for (std::uint32_t r = 1; r <= 3000; ++r) {
            const std::string k = someKey();
            keys.add(k, r);
            model[k].push_back(r);
        }
        std::vector<std::uint32_t> got;
        for (const auto& [k, records] : model) {
            ASSERT_TRUE(keys.contains(k)) << k.size();
            keys.records(keys.find(k), got);
            EXPECT_EQ(got, records) << k.size();
        }
        for (int probe = 0; probe < 2000; ++probe) {
            std::string k = someKey() + (probe % 2 ? "x" : "");
            EXPECT_EQ(keys.contains(k), model.count(k) == 1) << k.size();
        }
        keys.records(keys.find("not there"), got);
        EXPECT_TRUE(got.empty());
    }
}

}  // namespace
}  // namespace engine::query
