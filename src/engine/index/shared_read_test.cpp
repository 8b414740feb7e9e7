// Seeks in a shared index while another process rewrites it in a loop the way other programs of
// the format do: under the index lock (a plain POSIX lock of the byte at 0x7FFFFFFE), every page
// written in turn, the change counter at offset 8 moved last. The reads take that lock only
// when their cache no longer belongs to the file, so each answer must come whole from one of the
// two versions the writer alternates between, never from a mix of them.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;

constexpr int kKeys = 4000;

std::string keyOf(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%06d", i);
    return b;
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool lockIndex(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFE;
    fl.l_len = 1;
    while (::fcntl(fd, F_SETLKW, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// One change of the other program: the whole file rewritten as V under the index lock.
bool rewrite(int fd, const std::vector<std::uint8_t>& v, std::uint32_t counter) {
    if (!lockIndex(fd, F_WRLCK)) return false;
    // The pages from the last to the first, with pauses between them: a reader that used what
    // it found on the way would mix the two versions.
    for (std::size_t at = v.size(); at > 512;) {
        at -= 512;
        if (::pwrite(fd, v.data() + at, 512, static_cast<off_t>(at)) != 512) return false;
        if (at % 4096 == 0) sched_yield();
    }
    if (::pwrite(fd, v.data(), 8, 0) != 8) return false;
    if (::pwrite(fd, v.data() + 12, 500, 12) != 500) return false;
    const std::uint8_t be[4] = {
        static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
        static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    if (::pwrite(fd, be, 4, 8) != 4) return false;
    return lockIndex(fd, F_UNLCK);
}

// The other program: rewrites the file as A, then as B, and so on, until a byte comes through
// STOP: then it writes the version the byte names ('A' or 'B') once more and ends.
[[noreturn]] void writeUntilStopped(const std::string& path, const std::vector<std::uint8_t>& a,
                                    const std::vector<std::uint8_t>& b, int stop) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) ::_exit(3);
    ::fcntl(stop, F_SETFL, O_NONBLOCK);
    std::uint32_t counter = 1000;
    for (unsigned round = 0;; ++round) {
        char last = 0;
        if (::read(stop, &last, 1) == 1) {
            ::_exit(rewrite(fd, last == 'A' ? a : b, ++counter) ? 0 : 5);
        }
        if (!rewrite(fd, round % 2 ? a : b, ++counter)) ::_exit(5);
        // Now and then the file stands still for a while, as between a user's changes.
        if (round % 8 == 7) ::usleep(2000);
    }
}

TEST_F(IndexedTable, SeeksBesideAWriterInAnotherProcessAnswerFromOneVersion) {
    // Version A: key i in record i. Version B: key i in record kKeys + 1 - i.
    std::vector<std::vector<Value>> forward, backward;
    for (int i = 1; i <= kKeys; ++i) {
        forward.push_back({Value::character(keyOf(i))});
        backward.push_back({Value::character(keyOf(kKeys + 1 - i))});
    }
    makeTable("a.dbf", "K C(8)", forward);
    makeTable("b.dbf", "K C(8)", backward);
    ok(indexOn(open("a.dbf", 1), tag("K", "K")));
    ok(indexOn(open("b.dbf", 2), tag("K", "K")));
    ok(m_session.closeAll());
    const std::vector<std::uint8_t> a = bytesOf(m_dir.file("a.cdx"));
    const std::vector<std::uint8_t> b = bytesOf(m_dir.file("b.cdx"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 8u * 512);

    WorkArea& area = open("a.dbf", 1, 0);
    ok(setOrder(area, "K"));
    ok(seek(area, Value::character(keyOf(1))));  // the cache is filled under the lock

    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) writeUntilStopped(m_dir.file("a.cdx"), a, b, stop[0]);
    ::close(stop[0]);
    // A test that stops early takes the writer with it.
    struct Reaper {
        pid_t pid;
        bool reaped = false;
        ~Reaper() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{writer};

    using Clock = std::chrono::steady_clock;
    std::set<int> versions;
    long seeks = 0;
    long switches = 0;
    int last = -1;
    std::string failure;
    // A while, and long enough to see the writer change the file a number of times (on a busy
    // machine it gets its turns late).
    const auto start = Clock::now();
    auto more = [&] {
        const auto now = Clock::now();
        return now < start + std::chrono::milliseconds(1000) ||
               (switches < 6 && now < start + std::chrono::seconds(8));
    };
    auto saw = [&](int version) {
        versions.insert(version);
        if (version != last) ++switches;
        last = version;
    };
    for (int i = 1; more() && failure.empty(); i = i % kKeys + 1) {
        Status s = seek(area, Value::character(keyOf(i)));
        ++seeks;
        if (!s.ok()) {
            failure = "seek of " + keyOf(i) + ": " + s.error().message;
        } else if (!area.found()) {
            failure = keyOf(i) + " not found";
        } else if (area.recno() == static_cast<std::uint32_t>(i)) {
            saw(0);
        } else if (area.recno() == static_cast<std::uint32_t>(kKeys + 1 - i)) {
            saw(1);
        } else {
            failure = keyOf(i) + " in record " + std::to_string(area.recno());
        }
        // Walks too, from the top (a walk goes on by the keys the index gave it; after a seek
        // it would find its place by the record's own key, which only version A agrees with).
        // A change between two steps may switch versions; in either, each step reaches the key
        // it stood on or the next.
        if (failure.empty() && i % 64 == 0) {
            int at = 1;
            Status st = area.goTop();
            for (int step = 0; step < 40 && st.ok() && failure.empty(); ++step) {
                const int r = static_cast<int>(area.recno());
                if (r == at || r == at + 1) {
                    at = r;
                } else if (kKeys + 1 - r == at || kKeys + 1 - r == at + 1) {
                    at = kKeys + 1 - r;
                } else {
                    failure =
                        "walk from key " + std::to_string(at) + " to record " + std::to_string(r);
                }
                st = area.skip(1);
            }
            if (!st.ok()) failure = "walk: " + st.error().message;
        }
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(versions.size(), 2u) << seeks << " seeks saw one version only";
    // The writer's last change is to the version the reads do not answer from now: the next
    // read must see it (a cache trusted for ever would not).
    ok(seek(area, Value::character(keyOf(2))));
    const bool nowA = area.recno() == 2;
    const char finalVersion = nowA ? 'B' : 'A';
    ASSERT_EQ(::write(stop[1], &finalVersion, 1), 1);
    int status = 0;
    ::waitpid(writer, &status, 0);
    reaper.reaped = true;
    ::close(stop[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    ok(seek(area, Value::character(keyOf(2))));
    EXPECT_EQ(area.recno(), nowA ? static_cast<std::uint32_t>(kKeys - 1) : 2u)
        << switches << " changes of version seen in " << seeks << " seeks";
    ok(m_session.closeAll());
}

// A program outside the format that cuts a shared index file short under a reader: the reader's
// view of the file's head no longer reaches the counter. The next seek is an error, the process
// goes on.
TEST_F(IndexedTable, AnIndexCutShortUnderASharedReaderIsAnErrorNotAStop) {
    std::vector<std::vector<Value>> rows;
    for (int i = 1; i <= kKeys; ++i) rows.push_back({Value::character(keyOf(i))});
    makeTable("a.dbf", "K C(8)", rows);
    ok(indexOn(open("a.dbf", 1), tag("K", "K")));
    ok(m_session.closeAll());

    WorkArea& area = open("a.dbf", 1, 0);
    ok(setOrder(area, "K"));
    ok(seek(area, Value::character(keyOf(1))));  // the cache is filled, the head is viewed
    ok(seek(area, Value::character(keyOf(2))));
    ASSERT_EQ(::truncate(m_dir.file("a.cdx").c_str(), 0), 0);
    EXPECT_FALSE(seek(area, Value::character(keyOf(3))).ok());
    (void)m_session.closeAll();
}

}  // namespace
}  // namespace engine::index

#endif
