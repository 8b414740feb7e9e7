// Every table of the corpus reads as its inventory says: record and deletion counts,
// the field list, and every memo pointer; damaged tables give engine errors and check finds
// their problems.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dbf/check.h"
#include "engine/table/table.h"

namespace {

// Turns INVENTORY.md in the corpus directory into expectations and holds the engine to them. A
// single pass over the Markdown builds one Entry per summary row, then fills in the detail from
// that table's own section further down, so the summary must come first. The tests parse the file
// afresh and walk the entries: the first compares the inventory with itself, the second runs
// checkTable and Table::open on the file named by the entry. Damaged tables must be refused; the
// others are compared field by field and record by record.
struct FieldRow {
    std::string name;
    char type;
    int length, decimals;
};

// The fields count comes from the summary row and fieldRows from the table's section, so one can
// be checked against the other. readable stays 0 when the section gives no such figure, and
// records then holds the expected count.
struct Entry {
    std::string table;
    int version = 0;
    std::uint32_t records = 0, deleted = 0, fields = 0;
    std::string memo, status;
    std::uint32_t readable = 0;
    std::uint32_t memoPointers = 0;
    std::vector<FieldRow> fieldRows;
    std::vector<std::string> problems;
};

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell;
    // Drops the text before the leading bar, so out[0] is the first column: "| `a.dbf` | 30 |"
    // gives "a.dbf" and "30". Nothing follows the closing bar, so it adds no empty cell.
    std::getline(ss, cell, '|');
    while (std::getline(ss, cell, '|')) {
        std::size_t a = cell.find_first_not_of(" `"), b = cell.find_last_not_of(" `");
        // A cell of nothing but blanks and backticks has no first character to keep and becomes an
        // empty string, which holds its column's place.
        out.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    return out;
}

std::vector<Entry> readInventory() {
    std::ifstream in(std::string(KES_CORPUS_DIR) + "/INVENTORY.md");
    std::vector<Entry> entries;
    std::map<std::string, std::size_t> byName;
    std::string line;
    // Points into entries. That holds because rows are added only while section is null, so the
    // vector cannot reallocate under a live pointer.
    Entry* section = nullptr;
    bool inFields = false;
    while (std::getline(in, line)) {
        // Field rows can begin the same way; the test for no current section keeps them from being
        // taken for tables.
        if (line.rfind("| `", 0) == 0 && !section) {
            std::vector<std::string> c = cells(line);
            if (c.size() < 8) continue;
            Entry e;
            e.table = c[0];
            // The version is written in hexadecimal: "30" becomes 48.
            e.version = std::stoi(c[1], nullptr, 16);
            e.records = static_cast<std::uint32_t>(std::stoul(c[2]));
            e.deleted = static_cast<std::uint32_t>(std::stoul(c[3]));
            e.fields = static_cast<std::uint32_t>(std::stoul(c[4]));
            e.memo = c[5];
            e.status = c[7];
            byName[e.table] = entries.size();
            entries.push_back(e);
        } else if (line.rfind("## `", 0) == 0) {
            // Takes the name between the backticks: in "## `a.dbf`" the second one is at 9, so 9 -
            // 4 = 5 characters from position 4.
            std::string name = line.substr(4, line.find('`', 4) - 4);
            auto it = byName.find(name);
            // A heading that names no known table clears the section, so its lines are not
            // credited to the table before it.
            section = it == byName.end() ? nullptr : &entries[it->second];
            inFields = false;
        } else if (section && line.rfind("- version", 0) == 0) {
            std::size_t p = line.find("(readable ");
            if (p != std::string::npos)
                section->readable = static_cast<std::uint32_t>(std::stoul(line.substr(p + 10)));
        } else if (section && line.rfind("- memo: ok", 0) == 0) {
            std::size_t p = line.find(" pointers");
            // Searches backwards from " pointers" for the comma before the number, so ", 12
            // pointers" gives 12 whatever stands earlier in the line.
            std::size_t s = line.rfind(", ", p);
            section->memoPointers = static_cast<std::uint32_t>(std::stoul(line.substr(s + 2)));
        } else if (section && line.rfind("- PROBLEM:", 0) == 0) {
            section->problems.push_back(line.substr(11));
        } else if (section && line.rfind("| field |", 0) == 0) {
            inFields = true;
        } else if (section && inFields && line.rfind("|---", 0) == 0) {
            continue;
        } else if (section && inFields && line.rfind("| ", 0) == 0) {
            std::vector<std::string> c = cells(line);
            if (c.size() >= 4)
                section->fieldRows.push_back(
                    {c[0], c[1].empty() ? '?' : c[1][0], std::stoi(c[2]), std::stoi(c[3])});
        } else if (inFields && line.empty()) {
            // A blank line ends the field list; later tables in the same section are not read as
            // fields.
            inFields = false;
        }
    }
    return entries;
}

// The inventory prints names read byte by byte as Latin-1, with trailing white space (which
// in Latin-1 includes 0xA0) stripped.
std::string latin1(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Code points 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\xC2\xA0") == 0)
        out.resize(out.size() - 2);
    return out;
}

std::string upper(std::string s) {
    // toupper needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Tables whose problem is in the table or memo file itself do not open; problems of their
// index files are the index half's business.
bool tableDamaged(const Entry& e) {
    // The search is case-sensitive and relies on the inventory's spelling of both words.
    for (const std::string& p : e.problems)
        if (p.find("memo") != std::string::npos || p.find("TRUNCATED") != std::string::npos)
            return true;
    return false;
}

TEST(Corpus, InventoryIsRead) {
    std::vector<Entry> entries = readInventory();
    // An inventory that parsed to nothing would let the loops over its entries pass without
    // testing a table.
    ASSERT_GE(entries.size(), 40u);
    for (const Entry& e : entries) EXPECT_EQ(e.fieldRows.size(), e.fields) << e.table;
}

TEST(Corpus, EveryTableReadsAsItsInventorySays) {
    for (const Entry& e : readInventory()) {
        SCOPED_TRACE(e.table);
        std::string path = std::string(KES_CORPUS_DIR) + "/" + e.table;
        // The check has to give a report for damaged tables too, so it runs before the table is
        // opened.
        engine::Result<engine::dbf::CheckReport> report = engine::dbf::checkTable(path);
        ASSERT_TRUE(report.ok()) << report.error().message;
        auto t = engine::Table::open(path, engine::OpenMode{false, true});
        if (tableDamaged(e)) {
            ASSERT_FALSE(t.ok()) << "a damaged table opened";
            int n = t.error().number;
            EXPECT_TRUE(n == engine::err::kNotATable || n == engine::err::kMemoFileInvalid) << n;
            EXPECT_FALSE(report->problems.empty());
            continue;
        }
        ASSERT_TRUE(t.ok()) << t.error().message;
        engine::Table& table = **t;
        EXPECT_EQ(table.version(), e.version);
        EXPECT_EQ(table.recordCount(), e.readable ? e.readable : e.records);
        // The descriptor list, _NullFlags included, in order.
        std::vector<FieldRow> rows = e.fieldRows;
        std::size_t user = 0;
        for (const FieldRow& r : rows) {
            // Rows of type '0' are not among table.fields(), so user advances only on the others.
            // The comparison after the loop catches fields the inventory does not list.
            if (r.type == '0') continue;
            ASSERT_LT(user, table.fields().size());
            const engine::Field& f = table.fields()[user++];
            EXPECT_EQ(upper(latin1(f.name)), upper(r.name));
            EXPECT_EQ(f.type, r.type) << r.name;
            // The inventory lists the length byte; long C fields keep their high byte apart.
            EXPECT_EQ(f.type == 'C' ? f.length % 256 : f.length, r.length) << r.name;
            // Decimals are left out for C fields, whose length may exceed one byte: 300 is listed
            // as 300 % 256 = 44.
            if (f.type != 'C') {
                EXPECT_EQ(f.decimals, r.decimals) << r.name;
            }
        }
        EXPECT_EQ(user, table.fields().size());
        std::uint32_t deleted = 0;
        // Record numbers start at 1, and deleted records are visited as well. Reading every value
        // makes a bad memo pointer show up as an error.
        for (std::uint32_t n = 1; n <= table.recordCount(); ++n) {
            ASSERT_TRUE(table.goTo(n).ok());
            deleted += table.isDeleted();
            for (int i = 0; i < table.fieldCount(); ++i) {
                engine::Result<engine::Value> v = table.value(i);
                ASSERT_TRUE(v.ok())
                    << "record " << n << " field " << i << ": " << v.error().message;
            }
        }
        EXPECT_EQ(deleted, e.deleted);
        if (e.memo == "ok") {
            EXPECT_TRUE(table.hasMemo());
            EXPECT_EQ(report->memoPointers, e.memoPointers);
        }
        // The wording of a problem is not compared; an entry with a problem of its own or the
        // status "quirk" accepts whatever check reports.
        for (const std::string& p : report->problems) {
            // Index-only problems are not ours; everything else the inventory must know too.
            bool known = !e.problems.empty() || e.status == "quirk";
            EXPECT_TRUE(known) << "check reports: " << p;
        }
    }
}

}  // namespace
