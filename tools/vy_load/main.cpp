// vy_load: loads the predefined set of user data (portfolios, screens and views) into the user
// tables of the installation whose home directory is the working directory. It takes no
// arguments; the utility relies only on its exit status: 0 when the set is loaded (or was there
// already), 1 when it could not be, with the reason on standard error. With --verbose it says
// what it added.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "vy_load/predefined.h"

int main(int argc, char** argv) {
    const bool verbose = argc == 2 && std::strcmp(argv[1], "--verbose") == 0;
    if (argc > 2 || (argc == 2 && !verbose)) {
        std::fprintf(stderr,
                     "usage: vy_load [--verbose] (run from the product's home directory)\n");
        return 1;
    }
    std::error_code ec;
    const std::filesystem::path home = std::filesystem::current_path(ec);
    if (ec) {
        std::fprintf(stderr, "vy_load: no working directory: %s\n", ec.message().c_str());
        return 1;
    }
    engine::Result<vyload::LoadCounts> loaded = vyload::loadPredefined(home.string());
    if (!loaded) {
        std::fprintf(stderr, "vy_load: %s\n", loaded.error().message.c_str());
        return 1;
    }
    if (!verbose) return 0;
    std::printf("vy_load: %d portfolios with %d entries, %d screens, %d views loaded\n",
                loaded->portfolios, loaded->entries, loaded->screens, loaded->views);
    return 0;
}
