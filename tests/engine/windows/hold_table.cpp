// hold_table FILE [shared]: opens the table (exclusively unless told otherwise), prints "held"
// and keeps it open until its input ends; the other process of the lock tests under wine.
#include <cstdio>
#include <cstring>

#include "engine/table/table.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "shared") != 0)) {
        std::fprintf(stderr, "usage: hold_table FILE [shared]\n");
        return 2;
    }
    const bool exclusive = argc == 2;
    auto t = engine::Table::open(argv[1], engine::OpenMode{exclusive, false});
    if (!t.ok()) {
        std::fprintf(stderr, "%s\n", t.error().message.c_str());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return (*t)->close().ok() ? 0 : 1;
}
