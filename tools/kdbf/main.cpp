// kdbf: inspect and repair tables. `kdbf help` lists the commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "engine/io/fault_layer.h"
#include "progress.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include "engine/io/path_text.h"
#endif

namespace {

// KES_FAULT=KIND@N makes the N-th file-changing call of the command fail the way a disk does
// (fail: that write fails, short: it stops half-way, full: the disk is full from it on,
// failing: it and every later one fail, kill: the process ends just before it, status 86,
// stop: just before it the process says "stopped" on standard error and waits to be killed),
// so tests can stop a command at every point from outside.
std::optional<std::pair<engine::io::Fault, int>> faultFromEnvironment() {
    const char* text = std::getenv("KES_FAULT");
    if (text == nullptr || *text == 0) return std::nullopt;
    const char* at = std::strchr(text, '@');
    if (at == nullptr) return std::nullopt;
    const std::string kind(text, at);
    const int n = std::atoi(at + 1);
    using engine::io::Fault;
    const std::pair<const char*, Fault> kinds[] = {
        {"fail", Fault::FailWrite},     {"short", Fault::ShortWrite}, {"full", Fault::DiskFull},
        {"failing", Fault::WritesFail}, {"kill", Fault::Kill},        {"stop", Fault::Stop}};
    for (const auto& [name, fault] : kinds)
        if (kind == name && n > 0) return std::make_pair(fault, n);
    return std::nullopt;
}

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
    if (auto fault = faultFromEnvironment()) {
        static engine::io::FaultLayer layer;
        engine::io::setFileLayer(&layer);
        layer.arm(fault->first, fault->second);
        const int status = command->run(args);
        engine::io::setFileLayer(nullptr);
        return status;
    }
    return command->run(args);
}
