// For the benchmarks that run SQLite beside the engine: statements run with their errors shown,
// and a table of an installation copied into an SQLite database.
#pragma once

#include <sqlite3.h>

#include <string>

namespace bench {

// Runs SQL (one statement or several) on DB; false, with SQLite's message and the start of the
// statement on standard error, when it failed.
bool exec(sqlite3* db, const std::string& sql);

// Copies the table at PATH into a new table NAME of DB: numeric fields as REAL, the others as TEXT
// without their trailing blanks, system fields left out, null values null; then indexes it on
// KEY (index NAME_ID). False, with the reason on standard error where there is one, when it
// failed.
bool copyTable(sqlite3* db, const std::string& path, const std::string& name,
               const std::string& key = "COMPANY_ID");

}  // namespace bench
