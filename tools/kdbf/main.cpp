// kdbf: inspect and repair tables. `kdbf help` lists the commands.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "progress.h"

int main(int argc, char** argv) {
    const kdbf::Registry& registry = kdbf::Registry::instance();
    std::string name = argc > 1 ? argv[1] : "help";
    if (name == "help" || name == "--help" || name == "-h") {
        std::printf("usage: kdbf <command> [arguments]\n\ncommands:\n");
        for (const kdbf::Command& c : registry.commands())
            std::printf("  %-8s %s\n           kdbf %s\n", c.name.c_str(), c.summary.c_str(),
                        c.usage.c_str());
        // Help that was asked for succeeds; running without a command prints the same list but
        // counts as a usage error.
        return argc > 1 ? 0 : 2;
    }
    const kdbf::Command* command = registry.find(name);
    if (!command) {
        std::fprintf(stderr, "kdbf: unknown command '%s' (try kdbf help)\n", name.c_str());
        return 2;
    }
    // Starting at argv + 2 is valid because a missing command name became "help" and returned
    // above.
    std::vector<std::string> tokens(argv + 2, argv + argc);
    kdbf::Args args(std::move(tokens), command->valueOptions);
    // Quiet mode is set before the command runs, so it covers the whole run.
    kdbf::setQuiet(args.flag("--quiet"));
    // Returns on the first entry, so a command never runs with an option lacking its value.
    for (const std::string& u : args.unknown()) {
        std::fprintf(stderr, "kdbf: option %s needs a value\n", u.c_str());
        return kdbf::usage(*command);
    }
    return command->run(args);
}
