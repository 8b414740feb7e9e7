// kdbf: inspect and repair tables. `kdbf help` lists the commands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "progress.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include "engine/io/path_text.h"
#endif

namespace {

// The words of the command line in UTF-8. Windows hands a narrow main its arguments in the ANSI
// code page, which has no place for most names: they are read wide there.
std::vector<std::string> commandLine(int argc, char** argv) {
#ifdef _WIN32
    int n = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        std::vector<std::string> words;
        for (int i = 0; i < n; ++i) words.push_back(engine::io::utf8Text(wide[i]));
        LocalFree(wide);
        // What we print is UTF-8 as well.
        SetConsoleOutputCP(CP_UTF8);
        return words;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace

int main(int argcIn, char** argvIn) {
    const std::vector<std::string> words = commandLine(argcIn, argvIn);
    const int argc = static_cast<int>(words.size());
    const kdbf::Registry& registry = kdbf::Registry::instance();
    std::string name = argc > 1 ? words[1] : "help";
    if (name == "help" || name == "--help" || name == "-h") {
        std::printf("usage: kdbf <command> [arguments]\n\ncommands:\n");
        for (const kdbf::Command& c : registry.commands())
            std::printf("  %-8s %s\n           kdbf %s\n", c.name.c_str(), c.summary.c_str(),
                        c.usage.c_str());
        return argc > 1 ? 0 : 2;
    }
    const kdbf::Command* command = registry.find(name);
    if (!command) {
        std::fprintf(stderr, "kdbf: unknown command '%s' (try kdbf help)\n", name.c_str());
        return 2;
    }
    std::vector<std::string> tokens(words.begin() + std::min(argc, 2), words.end());
    kdbf::Args args(std::move(tokens), command->valueOptions);
    kdbf::setQuiet(args.flag("--quiet"));
    for (const std::string& u : args.unknown()) {
        std::fprintf(stderr, "kdbf: option %s needs a value\n", u.c_str());
        return kdbf::usage(*command);
    }
    return command->run(args);
}
