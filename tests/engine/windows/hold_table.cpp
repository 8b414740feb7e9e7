// hold_table FILE: opens the table exclusively, prints "held" and keeps it open until its
// input ends; the other process of the lock test under wine.
#include <cstdio>

#include "engine/table/table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_table FILE\n");
        return 2;
    }
    auto t = engine::Table::open(argv[1], engine::OpenMode{true, false});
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
