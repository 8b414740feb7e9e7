// bench_csv_import [--rows N] [--dir D] [--kdbf PATH]
//
// Writes a CSV file of N rows (default 1,000,000; the goal is stated for 10,000,000) with a
// header and five columns of the kinds users import (a name, an amount, a date, a code, a short
// text), then, each in a child process of its own, imports it:
//   kdbf:   kdbf create T --fields "NAME C(20), AMOUNT N(12,2), BORN D, CODE N(8), NOTE C(12)"
//           --from FILE (the file read row by row);
//   sqlite: sqlite3 DB ".import --csv FILE t" (the Debian shell, a database file with its
//           defaults; the table made from the header row).
// Prints the file's size, each side's time and peak resident memory, and the ratios. The goal
// for kdbf: a peak under 64 MB whatever the file's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

Run runChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execvp(args[0], args.data());
        std::perror(args[0]);
        _exit(127);
    }
    Run r;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void writeCsv(const std::string& path, long rows) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fputs("NAME,AMOUNT,BORN,CODE,NOTE\n", f);
    unsigned seed = 12345;
    for (long i = 0; i < rows; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::fprintf(f, "name %ld,%u.%02u,%04u-%02u-%02u,%ld,\"n, %u\"\n", i, seed % 100000,
                     seed % 100, 1950 + seed % 70, 1 + seed % 12, 1 + seed % 28, i % 99999999,
                     seed % 1000);
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    std::string dir;
    std::string kdbf = KES_KDBF_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows")) rows = std::atol(argv[i + 1]);
        if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
        if (!std::strcmp(argv[i], "--kdbf")) kdbf = argv[i + 1];
    }
    std::error_code ec;
    const bool ownDir = dir.empty();
    if (ownDir) {
        char tmpl[] = "/tmp/kes-bench-csv-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    const std::string csv = dir + "/rows.csv", table = dir + "/rows.dbf", db = dir + "/rows.db";
    writeCsv(csv, rows);
    const auto size = fs::file_size(csv, ec);
    std::printf("CSV import of %ld rows, %.1f MB\n", rows, static_cast<double>(size) / 1e6);
    Run k = runChild({kdbf, "create", table, "--fields",
                      "NAME C(20), AMOUNT N(12,2), BORN D, CODE N(8), NOTE C(12)", "--from", csv,
                      "--quiet"});
    Run s = runChild({"sqlite3", db, ".import --csv " + csv + " t"});
    auto line = [](const char* who, const Run& r) {
        std::printf("  %-7s %8.2f s  peak %8.1f MB  exit %d\n", who, r.seconds,
                    static_cast<double>(r.peakKiB) / 1024.0, r.status);
    };
    line("kdbf", k);
    line("sqlite", s);
    if (k.status == 0 && s.status == 0 && s.seconds > 0 && s.peakKiB > 0) {
        std::printf("  time kdbf/sqlite %.2f, peak memory kdbf/sqlite %.2f, kdbf peak %s 64 MB\n",
                    k.seconds / s.seconds, static_cast<double>(k.peakKiB) / s.peakKiB,
                    k.peakKiB < 64 * 1024 ? "under" : "OVER");
    }
    if (ownDir) fs::remove_all(dir, ec);
    return k.status == 0 && s.status == 0 ? 0 : 1;
}
