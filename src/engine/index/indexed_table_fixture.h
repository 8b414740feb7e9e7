// The fixture of the index tests over real tables: a temporary directory, a session, tables
// made from rows, and walks of an area in its current order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/test_util.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::index::testing {

namespace fs = std::filesystem;

class IndexedTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any table is opened, so that the session's tables work with indexes.
        // Progress talk is turned off, and the tests that check it turn it on again.
        installIndexSupport();
        m_session.settings().talk = false;
    }
    // Closes the tables while the temporary directory still exists. The result is dropped because
    // several tests have already closed everything themselves.
    void TearDown() override { (void)m_session.closeAll(); }

    // Values go to fields by position, and a row shorter than the field list leaves the rest
    // blank. The table is closed at the end so that a test can open it through the session. A
    // failed assertion leaves only this helper, not the calling test.
    void makeTable(const std::string& file, const std::string& fields,
                   const std::vector<std::vector<Value>>& rows) {
        auto specs = parseFieldList(fields);
        ASSERT_TRUE(specs.ok()) << specs.error().message;
        auto table = Table::create(m_dir.file(file), *specs);
        ASSERT_TRUE(table.ok()) << table.error().message;
        for (const auto& row : rows) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            for (std::size_t i = 0; i < row.size(); ++i) {
                Status s = (*table)->setValue(static_cast<int>(i), row[i]);
                ASSERT_TRUE(s.ok()) << s.error().message;
            }
        }
        ASSERT_TRUE((*table)->close().ok());
    }

    // A path that starts with a slash is used as it is; others are taken inside the temporary
    // directory, and an empty path is not allowed. On failure the test is marked failed and the
    // plain area is returned, so the reference is valid either way.
    WorkArea& open(const std::string& path, int area = 1, int exclusive = 1) {
        UseOptions o;
        o.area = area;
        o.exclusive = exclusive;
        auto a = m_session.use(path.front() == '/' ? path : m_dir.file(path), o);
        EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
        return a.ok() ? **a : m_session.area(area);
    }

    // A fatal assertion inside a helper ends the helper alone, so the test goes on after a failed
    // status.
    static void ok(const Status& s) { ASSERT_TRUE(s.ok()) << s.error().message; }

    // Record numbers in the area's current order, from GO TOP to EOF.
    static std::vector<std::uint32_t> walk(WorkArea& a) {
        std::vector<std::uint32_t> out;
        Status s = a.goTop();
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
        // The cap ends the loop if a damaged index leads round in a circle.
        while (s.ok() && !a.eof() && out.size() < 100000) {
            out.push_back(a.recno());
            s = a.skip(1);
            EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
        }
        return out;
    }
    static std::vector<std::uint32_t> walkBack(WorkArea& a) {
        std::vector<std::uint32_t> out;
        Status s = a.goBottom();
        // An empty table stops at once on eof, other tables on bof after the first record.
        while (s.ok() && !a.eof() && !a.bof() && out.size() < 100000) {
            out.push_back(a.recno());
            s = a.skip(-1);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    // With no file named, the tag goes into the table's structural compound file.
    IndexOnOptions tag(std::string key, std::string name) {
        IndexOnOptions o;
        o.key = std::move(key);
        o.tag = std::move(name);
        return o;
    }

    // Declared before the session, so it is destroyed after it and the files outlive their users.
    TempDir m_dir;
    Session m_session{Session::Kind::Private};
};

// The tests write expected orders as record numbers, so changing, adding or moving a row alters
// them. Records 1 and 5 tie on the first three fields and differ in VIP and ID.
inline std::vector<std::vector<Value>> people() {
    auto row = [](const char* name, double amount, int jdn, bool vip, int id) {
        return std::vector<Value>{Value::character(name), Value::num(amount, 2), Value::date(jdn),
                                  Value::logical(vip), Value::int32(id)};
    };
    return {row("SMITH", 10.5, 2451545, true, 3), row("ADAMS", -2, 2451000, false, -7),
            row("SMYTHE", 0, 0, true, 12), row("jones", 1e6, 2460000, false, 0),
            row("SMITH", 10.5, 2451545, false, 5)};
}
// The order and types must match the values that row() builds.
inline constexpr const char* kPeopleFields = "NAME C(10), AMOUNT N(10,2), BORN D, VIP L, ID I";

}  // namespace engine::index::testing
