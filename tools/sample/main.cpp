// kestrine-sample DIR [--companies N] [--seed S] [--no-indexes] [--udf-cycle]
//
// Writes a complete sample installation of the product into DIR: the static, dbfs, user and
// datadict directories with every table and index, DIR/registry.ini for KESTRINE_REGISTRY, and
// the data loader vy_load and the user file converter uprev35, copied from beside this program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "sample/installation.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kestrine-sample DIR [--companies N] [--seed S] [--no-indexes] "
                 "[--udf-cycle] [--quiet]\n");
    return 2;
}

bool parseNumber(const char* text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    sample::InstallationOptions options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        long long n = 0;
        if (a == "--companies" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 1, 1000000, n)) return usage();
            options.companies = static_cast<int>(n);
        } else if (a == "--seed" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 0, 0x7FFFFFFFFFFFFFFFLL, n)) return usage();
            options.seed = static_cast<std::uint64_t>(n);
        } else if (a == "--no-indexes") {
            options.buildIndexes = false;
        } else if (a == "--udf-cycle") {
            options.customFieldCycle = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = std::string(a);
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    {
        // The loader is built into the same directory as this program.
        std::error_code ec;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) self = std::filesystem::absolute(argv[0], ec);
#ifdef _WIN32
        const char* loaderName = "vy_load.exe";
#else
        const char* loaderName = "vy_load";
#endif
        std::filesystem::path loader = self.parent_path() / loaderName;
        if (std::filesystem::is_regular_file(loader, ec)) {
            options.loader = loader.string();
        } else {
            std::fprintf(stderr, "kestrine-sample: no %s beside this program; not copied\n",
                         loaderName);
        }
    }
    if (!quiet) {
        options.progress = [](const std::string& what) {
            std::fprintf(stderr, "  %s\n", what.c_str());
        };
    }
    engine::Status s = sample::writeInstallation(dir, options);
    if (!s.ok()) {
        std::fprintf(stderr, "kestrine-sample: %s\n", s.error().message.c_str());
        return 1;
    }
    // The restore runs the converter from the home directory.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path converter = self.parent_path() / "uprev35";
    if (!ec && std::filesystem::exists(converter, ec)) {
        std::filesystem::copy_file(converter, std::filesystem::path(dir) / "uprev35",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) std::fprintf(stderr, "kestrine-sample: uprev35: %s\n", ec.message().c_str());
    }
    if (!quiet) std::fprintf(stderr, "Sample installation written to %s\n", dir.c_str());
    return 0;
}
