#include "sqlite_copy.h"

#include <cstdio>
#include <memory>

#include "engine/table/table.h"

namespace bench {

bool exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n  in %s\n", err ? err : "?", sql.substr(0, 300).c_str());
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool copyTable(sqlite3* db, const std::string& path, const std::string& name,
               const std::string& key) {
    engine::OpenMode mode;
    mode.exclusive = false;
    mode.readOnly = true;
    auto t = engine::Table::open(path, mode);
    if (!t) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), t.error().message.c_str());
        return false;
    }
    std::string create = "CREATE TABLE " + name + " (";
    std::string insert = "INSERT INTO " + name + " VALUES (";
    const auto& fields = (*t)->fields();
    int columns = 0;
    for (const engine::Field& f : fields) {
        if (f.system()) continue;
        create += (columns ? ", " : "") + f.name + (f.type == 'N' ? " REAL" : " TEXT");
        insert += columns ? ", ?" : "?";
        ++columns;
    }
    if (!exec(db, create + ")")) return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        return false;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(stmt, sqlite3_finalize);
    for (std::uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        if (!(*t)->goTo(r).ok()) return false;
        int at = 0;
        for (int i = 0; i < (*t)->fieldCount(); ++i) {
            if (fields[static_cast<std::size_t>(i)].system()) continue;
            ++at;
            const engine::Value v = (*t)->value(i).value();
            if (v.null) {
                sqlite3_bind_null(stmt, at);
            } else if (v.isNumeric()) {
                sqlite3_bind_double(stmt, at, v.asDouble());
            } else {
                std::string text = v.text;
                while (!text.empty() && text.back() == ' ') text.pop_back();
                sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) return false;
        sqlite3_reset(stmt);
    }
    return exec(db, "CREATE INDEX " + name + "_ID ON " + name + " (" + key + ")");
}

}  // namespace bench
