// bench_user_files [--companies N] [--rounds R]
//
// The unattended backup (batch flag f) and the pack (batch flag u) of the user files of a sample
// installation of N companies (default 10,000), each side by side in the same run with `cp` of
// the same bytes, and with `cp` followed by `sync` of the copies (both operations make their
// copies durable before they report). Prints the median times and the ratios (goals: the backup
// at most 1.5 and the pack at most 2 times `cp` + `sync`).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "platform/message_service.h"
#include "platform/scripted_message_service.h"
#include "sample/directories.h"
#include "sample/installation.h"
#include "utility/core/engine_ops.h"
#include "utility/core/table_files.h"
#include "utility/core/user_file_operations.h"
#include "utility/core/workspace.h"

namespace fs = std::filesystem;

namespace {

double msOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

// Marks every third record of each user table deleted, so that the pack has work to do.
void deleteSome(const std::string& user) {
    utility::ops::installEngine();
    for (const auto& e : fs::directory_iterator(user)) {
        std::string ext = e.path().extension().string();
        if (ext != ".DBF" && ext != ".dbf") continue;
        engine::Session session;
        engine::UseOptions use;
        use.exclusive = 1;
        auto area = session.use(e.path().string(), use);
        if (!area) continue;
        engine::Table& t = (*area)->table();
        for (std::uint32_t n = 1; n <= t.recordCount(); n += 3) {
            if (t.goTo(n).ok()) (void)t.deleteRecord();
        }
        (void)session.closeAll();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int companies = 10000;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--companies") == 0 && i + 1 < argc) {
            companies = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_user_files [--companies N] [--rounds R]\n");
            return 2;
        }
    }
    const std::string dir =
        (fs::temp_directory_path() / ("kes_bench_user_files_" + std::to_string(::getpid())))
            .string();
    fs::remove_all(dir);
    std::fprintf(stderr, "writing a sample installation of %d companies to %s\n", companies,
                 dir.c_str());
    sample::InstallationOptions options;
    options.companies = companies;
    if (engine::Status s = sample::writeInstallation(dir, options); !s.ok()) {
        std::fprintf(stderr, "sample installation: %s\n", s.error().message.c_str());
        return 1;
    }
    const std::string user = dir + "/user";
    const std::string pristine = dir + "/pristine";
    deleteSome(user);
    fs::copy(user, pristine, fs::copy_options::recursive);
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(user)) {
        if (e.is_regular_file()) bytes += e.file_size();
    }

    engine::Session session(engine::Session::Kind::Private);
    session.settings().safety = false;
    session.settings().talk = false;
    sample::UtilityWorkspace place(session, dir);
    utility::Workspace& ws = place.ws;
    platform::setMessageService(std::make_unique<platform::ScriptedMessageService>());
    utility::UserFileOperations ops(ws, {}, {});

    std::vector<double> backup, pack, cp, cpSync;
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(user);
        fs::copy(pristine, user, fs::copy_options::recursive);
        backup.push_back(msOf([&] { ops.BackupUserFilesAutomated(); }));
        fs::remove_all(user + "/backup");
        pack.push_back(msOf([&] { ops.Pack(); }));
        fs::remove_all(dir + "/cp");
        fs::create_directories(dir + "/cp");
        cp.push_back(msOf([&] { shell("cp -p " + pristine + "/* " + dir + "/cp/"); }));
        fs::remove_all(dir + "/cp");
        fs::create_directories(dir + "/cp");
        cpSync.push_back(msOf(
            [&] { shell("cp -p " + pristine + "/* " + dir + "/cp/ && sync " + dir + "/cp/*"); }));
    }
    const double b = median(backup), p = median(pack), c = median(cp), cs = median(cpSync);
    std::printf("user files: %ju bytes in %s\n", bytes, user.c_str());
    std::printf("backup (flag f):  %8.2f ms\n", b);
    std::printf("pack (flag u):    %8.2f ms\n", p);
    std::printf("cp:               %8.2f ms\n", c);
    std::printf("cp + sync:        %8.2f ms\n", cs);
    std::printf("ratio backup/(cp + sync): %.2f (goal <= 1.5: %s), backup/cp: %.2f\n", b / cs,
                b / cs <= 1.5 ? "met" : "missed", b / c);
    std::printf("ratio pack/(cp + sync):   %.2f (goal <= 2: %s), pack/cp: %.2f\n", p / cs,
                p / cs <= 2.0 ? "met" : "missed", p / c);
    fs::remove_all(dir);
    return 0;
}
