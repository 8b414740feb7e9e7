/*
 * Times SQLite loading the catalogue's non-system tables into a fresh database file and building
 * matching indexes. The rows are first read into memory off the clock; the timed part then
 * creates, fills and indexes one table after another, commits and closes the file. Index keys and
 * filters pass through a small translator from the dictionary's key language to SQL, which answers
 * with an empty string when it cannot translate. Failures that are detected come back as a time of
 * -1.
 */
#include "sqlite_side.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engine/table/table.h"
#include "sample/catalogue.h"
#include "sqlite_copy.h"

namespace bench {

namespace {

using bench::exec;

namespace fs = std::filesystem;

// A small recursive-descent translation of the key language the dictionary uses:
//   expr := term { '+' term }      term := name | name '(' expr { ',' expr } ')' | '!' term
//                                         | number | string
class Translator {
public:
    explicit Translator(const std::string& text) : m_text(text) {}

    // The whole text must be used up. In "A-B" the parse stops at the minus sign, and the leftover
    // makes the result nullopt rather than a key on A alone.
    std::optional<std::string> run() {
        auto e = expr();
        skip();
        if (!e || m_pos != m_text.size()) return std::nullopt;
        return e;
    }

private:
    void skip() {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ') ++m_pos;
    }
    // Skips blanks even when the character does not match, but consumes nothing else in that case,
    // so callers can try one character after another.
    bool eat(char c) {
        skip();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Reads '+' as joining text: "UPPER(NAME)+ID" becomes "upper(NAME) || ID".
    std::optional<std::string> expr() {
        auto left = term();
        while (left && eat('+')) {
            auto right = term();
            if (!right) return std::nullopt;
            left = *left + " || " + *right;
        }
        return left;
    }
    std::optional<std::string> term() {
        skip();
        // The '!' applies to the next term only, so "!EMPTY(ID)" becomes "NOT ((trim(ID) = ''))".
        if (eat('!')) {
            auto t = term();
            if (!t) return std::nullopt;
            return "NOT (" + *t + ")";
        }
        if (m_pos >= m_text.size()) return std::nullopt;
        // Tested before names, because the name scan below also accepts digits. Only whole numbers
        // are read; "1.5" stops at the point and run() rejects it.
        if (std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            std::size_t start = m_pos;
            while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            return m_text.substr(start, m_pos - start);
        }
        std::size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        std::string name = m_text.substr(start, m_pos - start);
        // A character that starts none of the forms read here, such as a quote, leaves the name
        // empty and ends the translation.
        if (name.empty()) return std::nullopt;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') return std::nullopt;  // alias.field
        if (!eat('(')) return name;
        std::vector<std::string> args;
        // At least one argument is needed: with "F()" the inner expr() meets the closing
        // parenthesis and fails.
        do {
            auto a = expr();
            if (!a) return std::nullopt;
            args.push_back(*a);
        } while (eat(','));
        if (!eat(')')) return std::nullopt;
        if (name == "UPPER" && args.size() == 1) return "upper(" + args[0] + ")";
        // Dates are bound below as their integer value, so the column itself serves as the key and
        // no date text is formed.
        if (name == "DTOS" && args.size() == 1) return args[0];
        if (name == "EMPTY" && args.size() == 1) return "(trim(" + args[0] + ") = '')";
        // The width goes straight into the format: STR(QTY,5) gives printf('%5d', QTY), and
        // STR(QTY,8,2) gives printf('%8.2f', QTY).
        if (name == "STR" && args.size() == 2)
            return "printf('%" + args[1] + "d', " + args[0] + ")";
        if (name == "STR" && args.size() == 3) {
            return "printf('%" + args[1] + "." + args[2] + "f', " + args[0] + ")";
        }
        return std::nullopt;
    }

    // A reference, not a copy: the text must outlive the translator.
    const std::string& m_text;
    std::size_t m_pos = 0;
};

struct LoadedTable {
    // Borrowed from the catalogue, not owned.
    const sample::TableDef* def = nullptr;
    std::vector<engine::Field> fields;
    std::vector<std::vector<engine::Value>> rows;
};

}  // namespace

// An empty result can only mean failure, since each successful translation holds at least one
// character.
std::string sqliteExpression(const std::string& expression) {
    return Translator(expression).run().value_or("");
}

// Returns milliseconds, or -1 on failure. indexMs may be null, and is written only on success.
double runSqlite(const std::string& home, const std::string& dbPath, double* indexMs) {
    // Untimed: the rows, read from the tables into memory.
    std::vector<LoadedTable> tables;
    for (const sample::TableDef& def : sample::productCatalogue().tables) {
        if (def.system) continue;
        fs::path path = fs::path(home) / def.directory() / (def.file + ".DBF");
        engine::OpenMode mode;
        mode.exclusive = false;
        mode.readOnly = true;
        auto t = engine::Table::open(path.string(), mode);
        if (!t) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), t.error().message.c_str());
            return -1;
        }
        LoadedTable lt;
        lt.def = &def;
        lt.fields = (*t)->fields();
        // Record numbers start at 1, so the last one equals recordCount().
        for (std::uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
            if (!(*t)->goTo(r).ok()) return -1;
            std::vector<engine::Value> row;
            for (int i = 0; i < (*t)->fieldCount(); ++i) row.push_back((*t)->value(i).value());
            lt.rows.push_back(std::move(row));
        }
        (void)(*t)->close();
        tables.push_back(std::move(lt));
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::duration indexing{};
    sqlite3* db = nullptr;
    // A file left by an earlier run would make CREATE TABLE fail on tables that already exist.
    fs::remove(dbPath);
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) return -1;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    // No rollback journal and no waiting for the disk. A broken run can leave an unusable file,
    // which is acceptable because each run builds it anew.
    if (!exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN")) return -1;
    for (const LoadedTable& t : tables) {
        std::string create = "CREATE TABLE " + t.def->file + " (";
        std::string insert = "INSERT INTO " + t.def->file + " VALUES (";
        // Fields NAME of type C and QTY of type N give "NAME TEXT, QTY REAL" in one statement and
        // "?, ?" in the other.
        for (std::size_t i = 0; i < t.fields.size(); ++i) {
            const char type = t.fields[i].type;
            create += (i ? ", " : "") + t.fields[i].name +
                      (type == 'N' || type == 'F' || type == 'I' || type == 'B' ? " REAL"
                       : type == 'L'                                            ? " INTEGER"
                                                                                : " TEXT");
            insert += i ? ", ?" : "?";
        }
        if (!exec(db, create + ")")) return -1;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            return -1;
        }
        for (const auto& row : t.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const engine::Value& v = row[i];
                // SQLite numbers its parameters from 1.
                const int at = static_cast<int>(i + 1);
                if (v.null) {
                    sqlite3_bind_null(stmt, at);
                } else if (v.isNumeric()) {
                    sqlite3_bind_double(stmt, at, v.asDouble());
                } else if (v.type == engine::ValueType::Logical ||
                           v.type == engine::ValueType::Date) {
                    sqlite3_bind_int64(stmt, at, v.integer);
                } else {
                    // SQLITE_STATIC avoids a copy; the text stays unchanged in tables until the
                    // row has been stepped.
                    sqlite3_bind_text(stmt, at, v.text.data(), static_cast<int>(v.text.size()),
                                      SQLITE_STATIC);
                }
            }
            if (sqlite3_step(stmt) != SQLITE_DONE) return -1;
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        int n = 0;
        for (const sample::IndexDef& d : t.def->indexes) {
            std::string key = sqliteExpression(d.expression);
            if (key.empty()) continue;  // reads another table: no index equivalent
            // Only translated indexes take a number: if the second of three is skipped, the third
            // is named with _2.
            std::string sql = "CREATE INDEX " + t.def->file + "_" + std::to_string(++n) + " ON " +
                              t.def->file + " (" + key + (d.descend ? " DESC" : "") + ")";
            if (!d.forexpr.empty()) {
                std::string where = sqliteExpression(d.forexpr);
                // A filter that cannot be translated is left off, and the index then covers all
                // rows of the table.
                if (!where.empty()) sql += " WHERE " + where;
            }
            const auto before = Clock::now();
            if (!exec(db, sql)) return -1;
            indexing += Clock::now() - before;
        }
    }
    if (!exec(db, "COMMIT")) return -1;
    // Closes the database before the final clock reading, so the total includes commit and close,
    // while the index figure holds only the CREATE INDEX statements.
    guard.reset();
    if (indexMs) *indexMs = std::chrono::duration<double, std::milli>(indexing).count();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace bench
