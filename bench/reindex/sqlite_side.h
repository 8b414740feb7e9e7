// The SQLite side of the reindex benchmark: the product's tables loaded into a database file and
// the dictionary's indexes created on them, with key expressions written in SQLite's terms.
#pragma once

#include <string>

namespace bench {

// An index key or FOR clause of the dictionary as an SQLite expression; "" when it has no
// equivalent (keys that read another table through a relation).
std::string sqliteExpression(const std::string& expression);

// Reads every non-system table of the installation in HOME into memory, then (timed) creates
// them in a new database DBPATH, inserts the rows in one transaction and creates the indexes.
// Answers the timed part in milliseconds, or a negative number on failure (message on stderr);
// INDEX_MS, when given, receives the part of it spent in CREATE INDEX alone.
double runSqlite(const std::string& home, const std::string& dbPath, double* indexMs = nullptr);

}  // namespace bench
