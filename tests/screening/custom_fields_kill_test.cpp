// A calculation killed while it writes leaves VY_UDF a readable table whose indexes pass
// `kdbf check`, and a later run calculates every field again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "custom_fields_fixture.h"

namespace screeningtest {
namespace {

const std::string kDriver = std::string(KES_BIN_DIR) + "/screening_custom_fields_driver";
const std::string kKdbf = std::string(KES_BIN_DIR) + "/kdbf";

// The defaults stand for a driver that could not be started: startDriver returns them when the
// pipe fails.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// The driver's standard output becomes the pipe. The parent closes its own copy of the write end,
// otherwise reading would never reach the end of the output. A failed exec shows as exit code 127.
Child startDriver(const std::string& home) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(kDriver.c_str(), kDriver.c_str(), home.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, ::fdopen(fds[0], "r")};
}

// The next line the driver writes ("" at the end of its output).
std::string nextLine(FILE* out) {
    char line[256];
    if (!std::fgets(line, sizeof line, out)) return {};
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status, to be taken apart with WIFSIGNALED, WIFEXITED and WEXITSTATUS.
    return status;
}

class CustomFieldsKillTest : public CustomFieldsTest {
protected:
    void SetUp() override { setUpInstallation(800, false); }
};

TEST_F(CustomFieldsKillTest, AKillWhileWritingLeavesAReadableTableWithSoundIndexes) {
    ASSERT_TRUE(std::filesystem::exists(kDriver)) << kDriver;
    Child child = startDriver(m_home);
    ASSERT_GT(child.pid, 0);
    ASSERT_NE(child.out, nullptr);
    // Blocks until the driver reports, so the kill falls after the start of the work. The line is
    // checked only once the child is reaped and the pipe closed, so a failure leaves no process
    // behind.
    const std::string first = nextLine(child.out);
    ::kill(child.pid, SIGKILL);
    const int status = waitFor(child.pid);
    std::fclose(child.out);
    ASSERT_EQ(first, "working") << "the calculation ended before it could be interrupted";
    ASSERT_TRUE(WIFSIGNALED(status));

    int records = 0;
    eachRecord("dbfs/VY_UDF.DBF", [&](engine::Table& t) {
        ++records;
        for (int i = 0; i < t.fieldCount(); ++i) EXPECT_TRUE(t.value(i).ok()) << t.recno();
    });
    EXPECT_EQ(records, 800);
    const std::string check = kKdbf + " check " + path("dbfs/VY_UDF.DBF") + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;

    // Run again to its end: every field calculated.
    child = startDriver(m_home);
    ASSERT_GT(child.pid, 0);
    // The output is drained before waiting; a driver blocked on a full pipe would never exit. An
    // empty line would also end this loop.
    std::string line, last;
    while (!(line = nextLine(child.out)).empty()) last = line;
    std::fclose(child.out);
    const int again = waitFor(child.pid);
    EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << again;
    EXPECT_EQ(last, "done");
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
    int values = 0;
    // Adds one for each company whose value is not null; some of the 800 may stay null.
    for (const auto& [id, v] : udfColumn("UDEF07")) values += v.has_value();
    EXPECT_GT(values, 500);
}

}  // namespace
}  // namespace screeningtest
