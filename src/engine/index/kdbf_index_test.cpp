// The inspector's index commands end to end: kdbf tags, keys, seek, index and check on a copy
// of a corpus table (skipped when the kdbf program has not been built).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/index/test_util.h"

namespace engine::index {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the program could not be started or did not exit normally, so it can't be
// mistaken for a real exit code.
struct KdbfRun {
    int status = -1;
    std::string out;
};

// The command goes through a shell, so callers must quote arguments that hold spaces or operators.
// Error output is merged into out, which lets a failed assertion print it.
KdbfRun kdbf(const std::string& args) {
    KdbfRun r;
    std::string cmd = std::string(KES_BIN_DIR) + "/kdbf " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose returns a wait status, not an exit code, and has to be decoded.
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(KdbfIndexCommands, TagsKeysSeekIndexAndCheck) {
    if (!fs::exists(std::string(KES_BIN_DIR) + "/kdbf")) GTEST_SKIP() << "kdbf not built";
    testing::TempDir dir;
    fs::path src = fs::path(KES_CORPUS_DIR) / "oohg-samples/edit_extended";
    // The commands below write to these files, so they work on a copy. Write permission is added
    // in case the corpus files are read-only.
    for (const char* f : {"test1.dbf", "test1.cdx", "test1.fpt"}) {
        fs::copy_file(src / f, dir.file(f));
        fs::permissions(dir.file(f), fs::perms::owner_write, fs::perm_options::add);
    }
    // Single quotes keep the path one argument for the shell.
    std::string t = "'";
    t += dir.file("test1.dbf");
    t += '\'';

    KdbfRun tags = kdbf("tags " + t + " --json");
    ASSERT_EQ(tags.status, 0) << tags.out;
    EXPECT_NE(tags.out.find("\"name\":\"LAST NAME\""), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("\"key\":\"TEST1->HIREDATE\",\"for\":\"\""), std::string::npos);
    EXPECT_NE(tags.out.find("\"keyType\":\"D\",\"keyLength\":8"), std::string::npos);

    KdbfRun keys = kdbf("keys " + t + " 'HIRE DATE' --json");
    ASSERT_EQ(keys.status, 0) << keys.out;
    // Searching backwards from position 0 can match only at the start, so this checks that record
    // 28 is the very first key.
    EXPECT_EQ(keys.out.rfind("[{\"recno\":28,\"key\":\"1981-05-30\"}", 0), 0u) << keys.out;

    KdbfRun found = kdbf("seek " + t + " 'HIRE DATE' 1981-05-30 --json");
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_NE(found.out.find("\"found\":true,\"eof\":false,\"recno\":28"), std::string::npos);
    KdbfRun missing = kdbf("seek " + t + " 'HIRE DATE' 1900-01-01");
    // A key that isn't found exits with 1, apart from the 2 used for wrong usage.
    EXPECT_EQ(missing.status, 1) << missing.out;

    // Adds a tag to the copied compound file, while the next command writes a separate file.
    KdbfRun built = kdbf("index " + t + " --tag CITY --on 'UPPER(city)' --descending --json");
    ASSERT_EQ(built.status, 0) << built.out;
    EXPECT_NE(built.out.find("\"tag\":\"CITY\""), std::string::npos) << built.out;
    KdbfRun single =
        kdbf("index " + t + " --to '" + dir.file("age.idx") + "' --on age --for 'age > 40'");
    ASSERT_EQ(single.status, 0) << single.out;

    // Runs after both builds, so it checks the indexes as those commands left them, and the
    // expected count depends on the tags made above.
    KdbfRun check = kdbf("check " + t + " --json");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("6 index tags checked"), std::string::npos) << check.out;

    // Gives a key but neither --tag nor --to, so there is no target for the index.
    KdbfRun usage = kdbf("index " + t + " --on age");
    EXPECT_EQ(usage.status, 2) << usage.out;
}

}  // namespace
}  // namespace engine::index
