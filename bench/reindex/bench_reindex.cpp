// bench_reindex [--companies N] [--dir DIR]
//
// "Reindex all files" on a sample installation of N companies (default 10,000), side by side
// with SQLite loading the same tables into a database file and creating the equivalent indexes.
// Each side runs in a child process of its own, so its peak memory is its own; after a warm-up
// each side runs five times and the median counts. Prints both times, the ratio (goal: at most
// 0.35), the ratio against SQLite's CREATE INDEX statements alone, and the peak resident memory
// of each side.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/session.h"
#include "platform/message_service.h"
#include "platform/scripted_message_service.h"
#include "sample/directories.h"
#include "sample/installation.h"
#include "sqlite_side.h"
#include "utility/core/reindex.h"
#include "utility/core/workspace.h"

namespace fs = std::filesystem;

namespace {

double runReindex(const std::string& home) {
    engine::Session session(engine::Session::Kind::Private);
    session.settings().safety = false;
    session.settings().talk = false;
    sample::UtilityWorkspace place(session, home);
    utility::Workspace& ws = place.ws;
    auto* messages = new platform::ScriptedMessageService;
    platform::setMessageService(std::unique_ptr<platform::MessageService>(messages));
    utility::Reindexer reindexer(ws, [](const std::optional<std::string>&) { return true; });
    const auto start = std::chrono::steady_clock::now();
    reindexer.Reindex();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (const auto& box : messages->boxes()) {
        std::fprintf(stderr, "reindex message: %s\n", box.text.toStdString().c_str());
    }
    return messages->boxes().isEmpty() ? ms : -1;
}

struct ChildResult {
    double ms = -1;
    double extraMs = -1;  // a part of MS the side reports on its own
    long peakKb = 0;
};

using Times = std::array<double, 2>;

// Runs WORK in a child process; its answer comes back through a pipe, its peak memory from
// the kernel's accounting of the child.
ChildResult inChild(const std::function<Times()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Times t = work();
        ssize_t written = write(fds[1], t.data(), sizeof t);
        _exit(written == sizeof t ? 0 : 1);
    }
    close(fds[1]);
    ChildResult r;
    Times t{-1, -1};
    if (read(fds[0], t.data(), sizeof t) == sizeof t) {
        r.ms = t[0];
        r.extraMs = t[1];
    }
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) > 0) r.peakKb = usage.ru_maxrss;
    return r;
}

// One warm-up run, then RUNS timed ones; the median of each figure, the largest peak, and ms
// negative when any run failed.
ChildResult medianOf(int runs, const std::function<Times()>& work) {
    (void)inChild(work);
    std::vector<double> ms, extra;
    ChildResult out;
    for (int i = 0; i < runs; ++i) {
        ChildResult r = inChild(work);
        if (r.ms < 0) return r;
        ms.push_back(r.ms);
        extra.push_back(r.extraMs);
        out.peakKb = std::max(out.peakKb, r.peakKb);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(extra.begin(), extra.end());
    out.ms = ms[ms.size() / 2];
    out.extraMs = extra[extra.size() / 2];
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int companies = 10000;
    std::string dir;
    bool reindexOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--companies") == 0 && i + 1 < argc) {
            companies = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--reindex-only") == 0) {
            reindexOnly = true;  // for profiling: one reindex of --dir, in this process
        } else {
            std::fprintf(stderr,
                         "usage: bench_reindex [--companies N] [--dir DIR [--reindex-only]]\n");
            return 2;
        }
    }
    if (reindexOnly) {
        if (dir.empty()) return 2;
        double ms = runReindex(dir);
        std::printf("reindex: %.1f ms\n", ms);
        return ms < 0 ? 1 : 0;
    }
    const bool own = dir.empty();
    if (own)
        dir = (fs::temp_directory_path() / ("kes_bench_reindex_" + std::to_string(getpid())))
                  .string();
    std::fprintf(stderr, "writing a sample installation of %d companies to %s\n", companies,
                 dir.c_str());
    sample::InstallationOptions options;
    options.companies = companies;
    engine::Status written = sample::writeInstallation(dir, options);
    if (!written.ok()) {
        std::fprintf(stderr, "sample installation: %s\n", written.error().message.c_str());
        return 1;
    }

    constexpr int kRuns = 5;
    ChildResult ours = medianOf(kRuns, [&] { return Times{runReindex(dir), 0}; });
    const std::string db = dir + "/bench.sqlite";
    ChildResult sqlite = medianOf(kRuns, [&] {
        double indexMs = -1;
        double ms = bench::runSqlite(dir, db, &indexMs);
        return Times{ms, indexMs};
    });
    fs::remove(db);
    if (own) fs::remove_all(dir);

    if (ours.ms < 0 || sqlite.ms < 0) {
        std::fprintf(stderr, "a side failed (reindex %.1f ms, sqlite %.1f ms)\n", ours.ms,
                     sqlite.ms);
        return 1;
    }
    const double ratio = ours.ms / sqlite.ms;
    std::printf("reindex of %d companies: %.1f ms, peak %ld KiB\n", companies, ours.ms,
                ours.peakKb);
    std::printf("sqlite load and index:   %.1f ms, peak %ld KiB (rows held in memory)\n", sqlite.ms,
                sqlite.peakKb);
    std::printf("  of which CREATE INDEX: %.1f ms\n", sqlite.extraMs);
    std::printf("ratio reindex/sqlite: %.2f (goal <= 0.35: %s)   (median of %d runs each)\n", ratio,
                ratio <= 0.35 ? "met" : "not met", kRuns);
    std::printf("ratio reindex/sqlite CREATE INDEX alone: %.2f\n", ours.ms / sqlite.extraMs);
    return 0;
}
