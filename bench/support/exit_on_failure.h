// For the benchmarks that build their own tables: a step that fails ends the run at once, with
// what failed on standard error and exit status 1.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "engine/base/error.h"

namespace bench {

// Ends the run with WHAT and the engine's message when S failed.
inline void check(const engine::Status& s, const char* what) {
    if (!s.ok()) {
        std::fprintf(stderr, "%s: %s\n", what, s.error().message.c_str());
        std::exit(1);
    }
}

// Runs TEXT on DB; ends the run with SQLite's message when it failed.
inline void sql(sqlite3* db, const char* text) {
    char* err = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        std::exit(1);
    }
}

}  // namespace bench
