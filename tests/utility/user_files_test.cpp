// Backup, restore and pack of the user files on a sample installation: the operations' questions
// and refusals answered through the scripted message service and a scripted directory window;
// processes killed at every step of a restore and of a pack, after which each user table must be
// whole (old or new, never mixed); and a backup taken while another process appends.
#include "utility/core/user_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "engine/dbf/check.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "framework/factory.h"
#include "framework/framework_object.h"
#include "framework/test_application.h"
#include "installation_fixture.h"
#include "kdbf/listing.h"
#include "statements/error_hook.h"
#include "statements/runtime.h"
#include "utility/core/engine_ops.h"
#include "utility/core/reindex.h"
#include "utility/core/table_files.h"
#include "utility/core/text.h"
#include "utility/core/user_file_operations.h"

namespace kestest {

// What the directory window of the next backup does.
struct DirectoryScript {
    // When set, Show queues the window for deletion, which is how a user's cancel looks to the
    // backup. When clear, the object lives on and the backup can ask it for a value.
    bool cancel = false;
    // Handed over as it stands by GetValue. Empty with cancel false means that the window was
    // confirmed without a directory, which the backup must tell apart from a cancelled window.
    QString value;
    QString title;  // the title it was created with
    int shown = 0;
};
// Global because the registered factory creates the form without arguments, so a test has no other
// way to reach the instance. SetUp clears it for each test, and a test that loops over cases must
// clear it itself or carry over the previous answer.
DirectoryScript g_directory;

// Stands in for the directory-selection window: answers from g_directory.
class ScriptedDirectoryForm : public QObject, public framework::FrameworkObject {
    Q_OBJECT
public:
    bool Init(const QVariantList& args) override {
        // QVariantList::value gives an invalid QVariant when the index is out of range, so a call
        // without arguments records an empty title instead of failing here. BackupDestinations
        // compares the title.
        g_directory.title = args.value(0).toString();
        return true;
    }
    QObject* asObject() override { return this; }
    Q_INVOKABLE void Show() {
        ++g_directory.shown;
        // deleteLater only queues the deletion for the event loop, so the object is still valid
        // while Show returns to its caller. A plain delete would destroy the object inside its own
        // method.
        if (g_directory.cancel) deleteLater();
    }
    Q_INVOKABLE QVariant GetValue() const { return g_directory.value; }
    Q_INVOKABLE void Release() { deleteLater(); }
};

namespace {

namespace fs = std::filesystem;

// The names are upper case and get ".DBF" appended, matching the case of the table files on disk.
// CollectUserFilesArguments expects the same number, 8, from the sample's dictionary, so a user
// table added to the sample means a change in both places.
constexpr const char* kUserTables[] = {"PRTFLIO", "PFCOMP", "PRJCT",   "SCRNHD",
                                       "SCRNDT",  "USRPTS", "USRPTDT", "UDFLDS"};

// The contents of a table: every record's bytes and memo texts, in record order.
std::string contents(const std::string& dbf) {
    // Opens the table shared and read-only, so that comparing never alters it. Failures come back
    // as text instead of stopping the test: a table that cannot be opened yields "cannot open:
    // ...", which differs from the contents of a healthy table and makes the comparison in the
    // caller fail with something to read.
    engine::OpenMode mode;
    mode.exclusive = false;
    mode.readOnly = true;
    auto t = engine::Table::open(dbf, mode);
    if (!t) return "cannot open: " + t.error().message;
    std::string out;
    engine::Table& table = **t;
    for (std::uint32_t n = 1; n <= table.recordCount(); ++n) {
        if (!table.goTo(n).ok()) return "cannot read";
        auto rec = table.record();
        // The raw bytes include the deletion flag that starts every DBF record, so marking a
        // record deleted changes the result even though no field value changes. makeChangedBackup
        // relies on this for the tables in which it deletes record 1.
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        for (int i = 0; i < table.fieldCount(); ++i) {
            // For a memo field the record holds only a reference into the memo file. The text has
            // to be fetched separately, or a table paired with the wrong memo file could look
            // unchanged.
            if (table.fields()[static_cast<std::size_t>(i)].type != 'M') continue;
            auto memo = table.memoBytes(i);
            out += memo ? *memo : std::string("?");
        }
        out += '\n';
    }
    (void)table.close();
    return out;
}

// The live records only (what a pack keeps).
std::string liveContents(const std::string& dbf) {
    // Compares field values as text and leaves out record numbers and raw bytes, because a pack
    // moves records to new positions. The result is therefore the same before and after a correct
    // pack, and one expected string serves both outcomes of a killed pack.
    engine::OpenMode mode;
    mode.exclusive = false;
    mode.readOnly = true;
    auto t = engine::Table::open(dbf, mode);
    if (!t) return "cannot open";
    std::string out;
    engine::Table& table = **t;
    for (std::uint32_t n = 1; n <= table.recordCount(); ++n) {
        if (!table.goTo(n).ok()) return "cannot read";
        // With records 1, 3 and 5 of five marked deleted, the loop lists 2 and 4. After the pack
        // these are records 1 and 2 and give the same text in the same order.
        if (table.isDeleted()) continue;
        for (int i = 0; i < table.fieldCount(); ++i) {
            auto v = table.value(i);
            out += v ? v->text : std::string("?");
            out += '|';
        }
        out += '\n';
    }
    (void)table.close();
    return out;
}

// What `kdbf check` checks: the table file, its memo pointers and every tag against the table.
std::vector<std::string> checkTable(const std::string& dbf) {
    // Two stages: the file check first, then every tag verified against an opened table. A file
    // that cannot be checked or opened ends the work early with a single entry, since the later
    // steps need it. An empty result means that no problem was found.
    std::vector<std::string> problems;
    auto report = engine::dbf::checkTable(dbf);
    if (!report) return {dbf + ": " + report.error().message};
    for (const std::string& p : report->problems) problems.push_back(dbf + ": " + p);
    engine::Session session;
    auto area = kdbf::openForInspection(session, dbf, {}, false);
    if (!area) return {dbf + ": " + area.error().message};
    engine::index::AreaIndexes* ix = engine::index::AreaIndexes::find(**area);
    // A table without any tag counts as a problem here, because the user tables used in these
    // tests all have an index. Otherwise a lost .CDX would pass, there being no tag left to
    // verify.
    if (!ix || ix->tagCount() == 0) problems.push_back(dbf + ": no index");
    for (int i = 0; ix && i < ix->tagCount(); ++i) {
        engine::Status s = engine::index::verifyTag(**area, i);
        if (!s.ok()) problems.push_back(dbf + ": " + s.error().message);
    }
    return problems;
}

// Runs `kdbf check` itself on DBF.
bool kdbfCheck(const std::string& dbf) {
    // Only the exit status counts, so the listing is thrown away. The tool runs as its own process
    // and opens the files afresh, independent of whatever this process has open.
    const std::string cmd = std::string(KES_BIN_DIR) + "/kdbf check '" + dbf + "' >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Lists the working files that an interrupted operation can leave in DIR, without descending into
// subdirectories. Names are upper-cased before the comparison, so PFNAMES.CDX.kes-tmp is found as
// well. Tests expect an empty list once recovery has run.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = utility::upper(e.path().filename().string());
        for (const char* ext : {".KPK", ".KPM", ".KPS", ".KES-TMP"}) {
            if (name.size() > 4 && name.find(ext) != std::string::npos) out.push_back(name);
        }
        // Twelve characters, as in _PLQ46JB.BAK: an underscore, seven more characters and the
        // extension. This is looser than what recovery removes: _PLQ46JW.BAK would be listed here,
        // although TheStartRemovesOnlyTheExactNamesKilledRunsLeave expects it to stay.
        if (name.size() == 12 && name[0] == '_' && name.substr(8) == ".BAK") out.push_back(name);
    }
    return out;
}

// Gives each test the sample installation, the operations under test with recording hooks, and a
// scripted directory window. The hooks capture this, so everything registered outside the fixture
// has to be taken back in TearDown.
class UserFilesTest : public InstallationTest {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        InstallationTest::SetUp();
        // The class is registered under this library and name so that the backup, which creates
        // its window through the factory, gets the scripted form. The form answers from
        // g_directory at the time of the call, so tests may set the answer after SetUp.
        framework::registerClass(QStringLiteral("buttonselect"),
                                 QStringLiteral("qelDirectorySelectForm"),
                                 []() -> QObject* { return new ScriptedDirectoryForm; });
        g_directory = {};
        m_errors.clear();
        // The old hook is kept so that TearDown can put it back; the new one captures this and
        // must not outlive the fixture. Each run-time error becomes "number message", for example
        // "108 ..." or "1705 ...", and tests match on that prefix. The empty QVariant returned is
        // no decision by the user.
        m_previousHook = errors::runtime().replaceErrorHook(errors::ErrorHook(
            QStringLiteral("recording"), errors::ErrorHook::Kind::Procedure,
            [this](const errors::ErrorHook::Call& call) {
                m_errors.push_back(std::to_string(call.number) + " " + call.message.toStdString());
                return QVariant();
            }));
        utility::UserFileOperations::Hooks hooks;
        // Reads the member at the time of the call, so a test can switch between the interactive
        // and the command-line pack without building m_ops again.
        hooks.packFlagGiven = [this] { return m_packFlag; };
        hooks.calculateCustomFields = [this] { ++m_calculations; };
        // Created before m_ops because the buildAside hook below calls into it. The lambda
        // dereferences m_reindexer when it runs, so the reindexer has to exist for as long as an
        // operation can start.
        m_reindexer = std::make_unique<utility::Reindexer>(
            *m_ws, [](const std::optional<std::string>&) { return true; },
            [this] { return std::make_unique<RecordingProgress>(&m_progress); });
        hooks.buildAside = [this](const std::string& table, const std::string& stagedDbf,
                                  const std::map<std::string, std::string>& staged) {
            return m_reindexer->BuildAside(table, stagedDbf, staged);
        };
        m_ops = std::make_unique<utility::UserFileOperations>(*m_ws, utility::OperationRoutines(),
                                                              hooks);
        utility::setFreeSpaceProbe({});
    }
    void TearDown() override {
        // Probe and step hook are set through free functions and live outside the fixture. A test
        // may have installed lambdas that capture its local variables, and these must be gone
        // before the next test or the rest of the teardown performs a file step.
        utility::setFreeSpaceProbe({});
        utility::setFileStepHook({});
        errors::runtime().replaceErrorHook(m_previousHook);
        // The operations go before the reindexer, since their buildAside hook uses it, and both go
        // before the base class takes down the installation that *m_ws belongs to.
        m_ops.reset();
        m_reindexer.reset();
        InstallationTest::TearDown();
    }

    // EXT has to be in the case used on disk, since the path goes straight to the file system: the
    // sample has .DBF and .CDX in upper case but .fpt in lower case.
    std::string user(const std::string& table, const char* ext = ".DBF") const {
        return path("user/" + table + ext);
    }
    // A copy of the user directory at REL, changed so that every table differs from the user's.
    std::string makeChangedBackup(const std::string& rel) {
        // REL may lie inside the user directory, as "user/backup" does: only regular files are
        // copied, so the target folder is not copied into itself. copy_file throws when the target
        // file exists, so a test that builds the same backup again has to remove the old one
        // first.
        const std::string dir = path(rel);
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(path("user"))) {
            if (e.is_regular_file())
                fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
        }
        utility::ops::installEngine();
        for (const char* table : kUserTables) {
            engine::Session session;
            engine::UseOptions use;
            use.exclusive = 1;
            auto area = session.use(dir + "/" + table + ".DBF", use);
            EXPECT_TRUE(area.ok()) << table;
            if (!area.ok()) continue;
            engine::Table& t = (*area)->table();
            EXPECT_TRUE(t.goTo(1).ok());
            // PFCOMP's PFNAMES key reads PRTFLIO: its rows stay live, their notes change.
            if (std::string_view(table) != "PRTFLIO") {
                EXPECT_TRUE(t.deleteRecord().ok());
            }
            // Every memo field of record 1 gets the same new text. For PRTFLIO this is the only
            // change, so its two versions can be told apart only because contents reads the memos
            // too.
            for (int i = 0; i < t.fieldCount(); ++i) {
                const char type = t.fields()[static_cast<std::size_t>(i)].type;
                if (type == 'M') {
                    EXPECT_TRUE(t.setValue(i, engine::Value::character("restored note")).ok());
                }
            }
            EXPECT_TRUE(session.closeAll().ok());
        }
        return dir;
    }
    // Every other record of each user table deleted; SPARED keeps its records.
    void deleteSomeRecords(std::string_view spared = {}) {
        utility::ops::installEngine();
        for (const char* table : kUserTables) {
            // The default empty view equals no table name, so without an argument every table
            // loses records.
            if (table == spared) continue;
            engine::Session session;
            engine::UseOptions use;
            use.exclusive = 1;
            auto area = session.use(user(table), use);
            ASSERT_TRUE(area.ok()) << table;
            engine::Table& t = (*area)->table();
            // Takes records 1, 3, 5 and so on. deleteRecord only marks a record, so recordCount
            // stays the same during the loop and the numbers do not shift; the records leave the
            // file only with a pack.
            for (std::uint32_t n = 1; n <= t.recordCount(); n += 2) {
                ASSERT_TRUE(t.goTo(n).ok());
                ASSERT_TRUE(t.deleteRecord().ok());
            }
            ASSERT_TRUE(session.closeAll().ok());
        }
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : m_messages->boxes()) out.push_back(b.text.toStdString());
        return out;
    }

    std::unique_ptr<utility::UserFileOperations> m_ops;
    std::unique_ptr<utility::Reindexer> m_reindexer;
    std::vector<std::string> m_progress;
    std::vector<std::string> m_errors;
    errors::ErrorHook m_previousHook;
    bool m_packFlag = false;
    int m_calculations = 0;
};

// ---- kill points

// Runs BODY in a child process that is stopped at its KILL_AT-th file step (0: never). Answers
// the number of steps the child reached when it ran to its end, or -1 when it was stopped.
int runChild(int killAt, const std::function<void()>& body) {
    // The child has its own copy of this process's memory, so whatever BODY does to m_errors,
    // m_messages or counters is lost with it and only changes to files remain. Every run therefore
    // starts from the same memory state, and scripted answers queued inside BODY do not pile up in
    // the parent. A failed pipe gives -2.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        int steps = 0;
        utility::setFileStepHook([&] {
            // _exit ends the process on the spot, without destructors or flushing of stdio
            // buffers, so no clean-up code gets a chance to tidy the files. Steps count from 1, so
            // KILL_AT 0 never matches. Status 77 must stay distinct from the 3 that the bodies use
            // to report that their own work failed.
            if (++steps == killAt) ::_exit(77);
        });
        body();
        (void)!::write(pipeFds[1], &steps, sizeof steps);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int steps = -1;
    // The read comes back without data when the child ended early, because the child's write end
    // closes with it. That works only since the parent has already closed its own copy of that
    // end; with it open the read would wait forever.
    const bool told = ::read(pipeFds[0], &steps, sizeof steps) == sizeof steps;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Success needs both the exit status and the count. A KILL_AT beyond the last step lets BODY
    // finish and gives a count instead of -1, so the callers' comparison with -1 also proves that
    // the chosen step was reached.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && told) return steps;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return -1;
    return -3;  // the work itself failed
}

// The kill points to try, at least 100: every step when there are at most 150 (topped up with
// random ones), else a seeded random choice of 150.
std::vector<int> killPoints(int steps, unsigned seed) {
    // STEPS must be at least 1, or the distribution below has no valid range; the callers first
    // assert more than 20. For 40 steps the answer is 1 to 40 and 60 random repeats, for 120 steps
    // it is 1 to 120, and for 400 steps it is 150 different steps in shuffled order.
    std::vector<int> points;
    for (int i = 1; i <= steps; ++i) points.push_back(i);
    // Seeded by the caller, so a failing step number turns up again on the next run with the same
    // standard library.
    std::mt19937 rng(seed);
    if (points.size() > 150) {
        std::shuffle(points.begin(), points.end(), rng);
        points.resize(150);
    }
    std::uniform_int_distribution<int> any(1, steps);
    while (points.size() < 100) points.push_back(any(rng));
    return points;
}

TEST_F(UserFilesTest, RestoreKilledAtAnyStepLeavesEveryTableOldOrNew) {
    const std::string backup = makeChangedBackup("backup");
    std::map<std::string, std::string> before, after;
    for (const char* t : kUserTables) {
        before[t] = contents(user(t));
        after[t] = contents(backup + "/" + t + ".DBF");
        // If the two versions of a table were equal, the check for old or new further down could
        // not tell a mixed state from a whole one.
        ASSERT_NE(before[t], after[t]) << t;
    }
    // The restore's copies, table by table, as RestoreUserFiles makes them.
    auto collect = utility::CollectUserFiles::create(*m_ws, true, backup);
    ASSERT_TRUE(collect);
    ASSERT_EQ(collect->nFilesNotFound, 0);
    // Runs in the child. A failure leaves with status 3, which runChild turns into -3, so it is
    // not mistaken for a kill.
    auto restore = [&] {
        std::map<std::string, std::vector<std::string>> tables;
        for (const std::string& name : collect->aFilesFound) {
            // Groups the files by upper-cased stem: PRTFLIO.dbf, PRTFLIO.cdx and PRTFLIO.fpt all
            // land under PRTFLIO and are replaced together. The ordered map also keeps the
            // sequence of tables the same in every run, so step N means the same place in the work
            // each time.
            tables[utility::upper(fs::path(name).stem().string())].push_back(name);
        }
        for (const auto& [stem, names] : tables) {
            std::string dbf;
            // tableCopies fills in dbf, the table that replaceTableFiles then works on, so the two
            // calls have to stay in this order.
            auto copies = utility::tableCopies(backup, path("user"), names, dbf);
            if (!utility::replaceTableFiles(dbf, copies).ok()) ::_exit(3);
        }
    };
    // The untouched copy sits beside the user directory, not in it, so it does not count as a
    // leftover and survives resetUser. Each kill then starts from identical files.
    const std::string pristine = path("pristine");
    fs::copy(path("user"), pristine, fs::copy_options::recursive);
    auto resetUser = [&] {
        fs::remove_all(path("user"));
        fs::copy(pristine, path("user"), fs::copy_options::recursive);
    };

    // A full run without a kill supplies the number of steps. The lower bound of 20 shows that the
    // step hook is really called; without it the kill points would prove nothing. The run has
    // changed the user files, hence the reset.
    const int steps = runChild(0, restore);
    ASSERT_GT(steps, 20);
    resetUser();
    int killed = 0;
    const std::vector<int> points = killPoints(steps, 17);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int at = points[i];
        ASSERT_EQ(runChild(at, restore), -1) << "step " << at;
        ++killed;
        // The next start.
        ASSERT_TRUE(utility::recoverTableFiles(path("user")).ok());
        // Recovery must either finish or undo the interrupted replacement; in both cases no
        // working file may remain.
        EXPECT_TRUE(leftovers(path("user")).empty()) << "step " << at;
        int restored = 0;
        for (const char* t : kUserTables) {
            for (const std::string& p : checkTable(user(t)))
                ADD_FAILURE() << "step " << at << ": " << p;
            const std::string now = contents(user(t));
            // The check is per table: after a kill some tables may already be the restored ones
            // and others still the old ones. What may not occur is a table that matches neither
            // version, such as new records with old memo texts.
            EXPECT_TRUE(now == before[t] || now == after[t]) << "step " << at << ": " << t;
            if (now == after[t]) ++restored;
        }
        // Every run of kdbf is a process of its own, so it is started only at each 25th point.
        // With 100 points that is i = 0, 25, 50 and 75, or 32 runs for the eight tables instead of
        // 800.
        if (i % 25 == 0) {
            for (const char* t : kUserTables) EXPECT_TRUE(kdbfCheck(user(t))) << t;
        }
        resetUser();
    }
    EXPECT_GE(killed, 100);
}

TEST_F(UserFilesTest, PackKilledAtAnyStepLeavesEveryTableWhole) {
    deleteSomeRecords();
    std::map<std::string, std::string> live;
    // One expected text per table is enough, because the live records read the same before and
    // after a pack. Whether the file itself is whole, with memo and index matching, is left to
    // checkTable.
    for (const char* t : kUserTables) live[t] = liveContents(user(t));
    auto pack = [&] {
        for (const char* t : kUserTables) {
            if (!utility::packTableFiles(user(t)).ok()) ::_exit(3);
        }
    };
    const std::string pristine = path("pristine");
    fs::copy(path("user"), pristine, fs::copy_options::recursive);
    auto resetUser = [&] {
        fs::remove_all(path("user"));
        fs::copy(pristine, path("user"), fs::copy_options::recursive);
    };
    const int steps = runChild(0, pack);
    ASSERT_GT(steps, 20);
    // The child has packed the real files, so the parent can examine the result of a complete run
    // here, before the reset. This makes sure that the interrupted runs are compared with a pack
    // that keeps the right records.
    for (const char* t : kUserTables) EXPECT_EQ(liveContents(user(t)), live[t]) << t;
    resetUser();

    const std::vector<int> points = killPoints(steps, 29);
    ASSERT_GE(points.size(), 100u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int at = points[i];
        ASSERT_EQ(runChild(at, pack), -1) << "step " << at;
        ASSERT_TRUE(utility::recoverTableFiles(path("user")).ok());
        EXPECT_TRUE(leftovers(path("user")).empty()) << "step " << at;
        for (const char* t : kUserTables) {
            for (const std::string& p : checkTable(user(t)))
                ADD_FAILURE() << "step " << at << ": " << p;
            EXPECT_EQ(liveContents(user(t)), live[t]) << "step " << at << ": " << t;
        }
        if (i % 25 == 0) {
            for (const char* t : kUserTables) EXPECT_TRUE(kdbfCheck(user(t))) << t;
        }
        resetUser();
    }
}

// A kill at a random moment, not only at a step: the engine's own writes inside the pack of the
// staged copy are interrupted too.
TEST_F(UserFilesTest, PackKilledAtRandomMomentsLeavesEveryTableWhole) {
    deleteSomeRecords();
    std::map<std::string, std::string> live;
    for (const char* t : kUserTables) live[t] = liveContents(user(t));
    const std::string pristine = path("pristine");
    fs::copy(path("user"), pristine, fs::copy_options::recursive);
    auto packAll = [&] {
        for (const char* t : kUserTables) (void)utility::packTableFiles(user(t));
    };
    // Times one complete pack in this process to learn how long the window for a kill is. The loop
    // restores the files before each round, so this run leaves no trace in the later ones.
    auto started = std::chrono::steady_clock::now();
    packAll();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
    std::mt19937 rng(41);
    // If the pack took 80000 microseconds, the delays are spread over 0 to 80000. The lower limit
    // of 1 keeps the range valid should the measured time round down to 0.
    std::uniform_int_distribution<long> delay(0, std::max<long>(1, took));
    for (int i = 0; i < 30; ++i) {
        fs::remove_all(path("user"));
        fs::copy(pristine, path("user"), fs::copy_options::recursive);
        const pid_t pid = ::fork();
        if (pid == 0) {
            packAll();
            ::_exit(0);
        }
        // The child may be finished before the signal arrives. That does no harm: an ended child
        // keeps its process number until waitpid collects it, so the signal cannot hit another
        // process, and the checks below hold for a completed pack as well.
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(utility::recoverTableFiles(path("user")).ok());
        EXPECT_TRUE(leftovers(path("user")).empty()) << i;
        for (const char* t : kUserTables) {
            for (const std::string& p : checkTable(user(t))) ADD_FAILURE() << i << ": " << p;
            EXPECT_EQ(liveContents(user(t)), live[t]) << i << ": " << t;
        }
    }
}

// ---- backup while another process writes

TEST_F(UserFilesTest, BackupCopiesATableThatAnotherProcessAppendsTo) {
    // The writer sends one byte through this pipe after its first append, so the first backup
    // starts only when the table is really being changed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string table = user("PRTFLIO");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        utility::ops::installEngine();
        engine::Session session;
        engine::UseOptions use;
        // Shared use, because the parent must be able to open the same table for its backup while
        // the writer keeps it open.
        use.exclusive = 0;
        auto area = session.use(table, use);
        if (!area) ::_exit(2);
        engine::Table& t = (*area)->table();
        const int notes = t.fieldIndex("NOTES");
        bool told = false;
        // The bound makes the writer end by itself if the test fails before it sends the kill.
        // With a pause of 500 microseconds after each append, 100000 successful rounds last at
        // least 50 seconds, far more than five backups should need.
        for (int i = 0; i < 100000; ++i) {
            auto got = t.lockFile();
            if (!got) ::_exit(3);
            // An error ends the child, but a lock that is merely refused is normal here: somebody
            // else, such as the backup, holds the table, and the writer tries again.
            if (!*got) continue;
            // Append, field values and flush all happen under one file lock. Whoever gets the lock
            // next finds a finished record with its memo and index keys, not a half-written one.
            if (!t.appendBlank().ok()) ::_exit(4);
            char ticker[16];
            std::snprintf(ticker, sizeof ticker, "P%d", i);
            (void)t.setValue(0, engine::Value::character(ticker));
            if (notes >= 0)
                (void)t.setValue(notes, engine::Value::character(std::string(300, 'n')));
            (void)t.flush();
            (void)t.unlockAll();
            // The pause comes after the unlock and leaves a gap in which the backup can take the
            // lock. Without it the writer would ask for the lock again almost at once.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (!told) {
                char c = 1;
                (void)!::write(ready[1], &c, 1);
                told = true;
            }
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // If the child exits before its first append, the pipe closes and the read gives 0, so the
    // test fails instead of hanging. For that the parent has to close its own write end first.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // From the second round on, the backup replaces an earlier one while the source is still
    // growing. Each result must be consistent in itself; how many of the appended records it holds
    // is left open.
    for (int round = 0; round < 5; ++round) {
        m_ops->BackupUserFilesAutomated();
        EXPECT_TRUE(m_errors.empty()) << m_errors.front();
        for (const std::string& p : checkTable(path("user/backup/PRTFLIO.DBF"))) {
            ADD_FAILURE() << "round " << round << ": " << p;
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(kdbfCheck(path("user/backup/PRTFLIO.DBF")));
    EXPECT_TRUE(m_messages->boxes().isEmpty());
}

TEST_F(UserFilesTest, BackupOfATableHeldByAnotherProgramGoesToTheErrorManager) {
    // A short wait lets the backup give up on the locked table quickly. The setting is not part of
    // the fixture, so the last line of the test puts 10000 back for the tests that follow.
    utility::setBackupLockWait(50);
    engine::Session other;
    engine::UseOptions use;
    use.exclusive = 0;
    auto area = other.use(user("SCRNHD"), use);
    ASSERT_TRUE(area.ok());
    // lockFile answers a result that holds a bool: the outer star takes the bool out, and it is
    // true only when the lock was granted. The separate session stands in for the other program
    // and keeps the lock until the end of the test.
    ASSERT_TRUE(*(*area)->table().lockFile());
    g_directory.value = QString::fromStdString(path("elsewhere"));
    // The destination does not exist yet, so the backup first asks whether to create it; this is
    // the answer to that question.
    m_messages->answer(platform::Answer::Yes);
    m_ops->BackupUserFiles();
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find("108"), std::string::npos) << m_errors[0];
    for (const std::string& text : boxTexts()) {
        EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
    }
    utility::setBackupLockWait(10000);
}

TEST_F(UserFilesTest, ABackupWhoseCopyFailsAndIsAnsweredContinueIsNotASuccess) {
    const std::string dest = path("elsewhere");
    fs::create_directories(dest);
    // Once the copying has begun (what a killed run left has been cleared by then), a directory
    // that is not empty stands where each table's copy is written: the next table's copy fails,
    // even for root.
    bool planted = false;
    // The flag makes the hook act on the first step only. The obstacles cannot be set up before
    // the call, because the backup clears away the leftovers of an earlier run before it starts to
    // copy.
    utility::setFileStepHook([&] {
        if (planted) return;
        planted = true;
        for (const char* table : kUserTables) {
            fs::create_directories(dest + "/" + table + ".DBF.kpk/held");
        }
    });
    g_directory.value = QString::fromStdString(dest);
    // The recording hook answers nothing, which the routine takes as Continue.
    m_ops->BackupUserFiles();
    utility::setFileStepHook({});
    // Proves that the hook ran. Without this check a backup that performed no file step would skip
    // the obstacles.
    ASSERT_TRUE(planted);
    ASSERT_EQ(m_errors.size(), 1u);
    for (const std::string& text : boxTexts()) {
        EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
    }
    // No table may show up under its final name, not even one whose copy was finished before the
    // failure. The copies have to be put in place only when all of them have succeeded.
    for (const char* table : kUserTables) {
        EXPECT_FALSE(fs::exists(dest + "/" + table + ".DBF")) << table;
    }
}

// ---- the interactive backup

TEST_F(UserFilesTest, BackupDestinations) {
    struct Case {
        const char* name;
        std::string destination;  // "" with CANCEL false: an empty answer
        bool cancel;
        std::vector<platform::Answer> answers;
        std::string message;  // the last message shown
        bool copied;          // the user files arrive in the destination
    };
    // Two levels deep, so the backup has to create the parent as well: the loop removes "fresh"
    // with everything in it before each case.
    const std::string fresh = path("fresh/set");
    // The user directory is refused in any letter case and with a trailing slash, while a folder
    // inside it is accepted. The refusal therefore has to compare whole paths without regard to
    // case, and must not merely test whether the destination begins with the user directory.
    const std::vector<Case> cases = {
        {"user directory",
         path("user"),
         false,
         {},
         "You have selected Kestrine's user directory. Please choose another directory",
         false},
        {"user directory, other case",
         path("USER") + "/",
         false,
         {},
         "You have selected Kestrine's user directory. Please choose another directory",
         false},
        {"home directory",
         m_home,
         false,
         {},
         "You have selected Kestrine's home directory. Please choose another directory",
         false},
        {"backup folder inside the user directory",
         path("user/backup"),
         false,
         {},
         "User files backed up successfully.",
         true},
        {"new directory, created",
         fresh,
         false,
         {platform::Answer::Yes},
         "User files backed up successfully.",
         true},
        {"new directory, declined",
         fresh,
         false,
         {platform::Answer::No},
         "Backup cancelled.",
         false},
        {"no destination",
         "",
         false,
         {},
         "There is no destination specified. Backup not completed.",
         false},
        {"window cancelled", "", true, {}, "Backup cancelled.", false},
    };
    fs::create_directories(path("user/backup"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path("fresh"));
        // Empties the backup folder but keeps the folder itself, so that files from an earlier
        // case cannot make a later one look successful.
        for (const auto& e : fs::directory_iterator(path("user/backup"))) fs::remove(e.path());
        m_messages->clear();
        g_directory = {};
        g_directory.cancel = c.cancel;
        g_directory.value = QString::fromStdString(c.destination);
        // The answers are queued before the call because the backup asks its questions while it
        // runs. A case with no question queues none.
        for (platform::Answer a : c.answers) m_messages->answer(a);
        m_ops->BackupUserFiles();
        EXPECT_EQ(g_directory.title, QStringLiteral("Select a backup directory"));
        std::vector<std::string> texts = boxTexts();
        ASSERT_FALSE(texts.empty());
        // Only the last message is compared, since the cases with a new directory show the
        // question about creating it first.
        EXPECT_EQ(texts.back(), c.message);
        EXPECT_EQ(m_messages->unexpected(), 0);
        const std::string dest = c.destination == fresh ? fresh : path("user/backup");
        if (c.copied) {
            EXPECT_EQ(contents(dest + "/PRTFLIO.DBF"), contents(user("PRTFLIO")));
            // This index does not bear the name of its table: it belongs to PFCOMP. Its presence
            // shows that the backup also takes index files which cannot be found from the table
            // names alone.
            EXPECT_TRUE(fs::exists(dest + "/PFNAMES.CDX"));
            EXPECT_TRUE(checkTable(dest + "/PFCOMP.DBF").empty());
        } else if (c.destination == fresh) {
            // Answering No must leave no trace, so the directory may not be created before the
            // question is answered.
            EXPECT_FALSE(fs::exists(fresh));
        }
        for (const auto& b : m_messages->boxes()) {
            EXPECT_EQ(b.title, QStringLiteral("Kestrine Utilities"));
        }
    }
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(UserFilesTest, NewDirectoryQuestionAndRoomCheck) {
    const std::string fresh = path("new");
    g_directory.value = QString::fromStdString(fresh);
    m_messages->answer(platform::Answer::No);
    m_ops->BackupUserFiles();
    ASSERT_EQ(m_messages->boxes().size(), 2);
    const platform::MessageBoxRequest question = m_messages->boxes()[0];
    EXPECT_EQ(
        question.text.toStdString(),
        "The directory \"" + fresh + "/\" currently does not exist. Would you like to create it?");
    EXPECT_EQ(question.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(question.icon, platform::Icon::None);
    EXPECT_EQ(m_messages->boxes()[1].icon, platform::Icon::Exclamation);

    // Too little room: the drive of the destination is named.
    struct Case {
        std::string destination;
        std::string drive;
    };
    // Maps drive D: to a folder of the installation, so that a destination in drive notation leads
    // to a real place. A path without a drive letter is reported as C:, as the third case shows.
    m_ws->drives.set('D', path("d-drive"));
    fs::create_directories(path("d-drive"));
    // Claims 100 bytes free for every location, far less than the user files need, so the outcome
    // does not depend on the disk of the test machine.
    utility::setFreeSpaceProbe([](const std::string&) { return std::uint64_t{100}; });
    // The message repeats the drive letter as it was typed: "D:\backup" gives "D:" and "d:\x"
    // gives "d:".
    for (const Case& c : std::vector<Case>{{"D:\\backup", "D:"}, {"d:\\x", "d:"}, {fresh, "C:"}}) {
        m_messages->clear();
        g_directory.value = QString::fromStdString(c.destination);
        m_ops->BackupUserFiles();
        // A single box although none of the destinations exists: the test for room comes before
        // the question about creating the directory. Asking first would bring up a second box and
        // could leave an empty directory behind.
        ASSERT_EQ(m_messages->boxes().size(), 1) << c.destination;
        EXPECT_EQ(m_messages->boxes()[0].text.toStdString(),
                  "There is not enough room on your " + c.drive +
                      " drive to hold your user files. Please choose another location.");
    }
    EXPECT_FALSE(fs::exists(path("d-drive/backup")));
}

// ---- restore

TEST_F(UserFilesTest, RestoreOfACompleteSetCopiesEveryPartAndOffersTheCalculation) {
    const std::string backup = makeChangedBackup("backup");
    // The restore runs this converter from the installation's own directory and reports an error
    // when it is not there, so a test that expects no errors has to supply it.
    fs::copy_file(std::string(KES_BIN_DIR) + "/uprev35", path("uprev35"));
    m_messages->answerFile(QString::fromStdString(backup));
    m_messages->answer(platform::Answer::Yes);  // restore
    m_messages->answer(platform::Answer::Yes);  // recalculate
    m_ops->RestoreUserFiles();
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    const auto boxes = m_messages->boxes();
    // boxes() holds only the message boxes. The choice of the directory goes through the same
    // service but is recorded in shown(), which is why it is checked there further down.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text.toStdString(), "A complete set of user files was found in " + backup +
                                               "/. Do you wish to restore these files now?");
    EXPECT_EQ(boxes[0].icon, platform::Icon::Question);
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral(
        "User files restored successfully\r\rThe custom field definition file was restored.")));
    EXPECT_EQ(m_calculations, 1);
    const auto& asked = m_messages->shown().front();
    EXPECT_EQ(asked.kind, platform::ScriptedMessageService::Kind::Directory);
    EXPECT_EQ(asked.box.title, QStringLiteral("Specify location of user files"));
    for (const char* t : kUserTables) {
        EXPECT_EQ(contents(user(t)), contents(backup + "/" + t + ".DBF")) << t;
        EXPECT_TRUE(checkTable(user(t)).empty()) << t;
        // Equal sizes speak for an index copied along with its table. Whether its keys match the
        // records is checked separately by checkTable.
        EXPECT_EQ(fs::file_size(user(t, ".CDX")), fs::file_size(backup + "/" + t + ".CDX")) << t;
    }
    // Files are replaced in the case they have on disk, never doubled in another case.
    for (const auto& e : fs::directory_iterator(path("user"))) {
        // Compares two bools that have to differ. For X.fpt they are true and false, which passes;
        // for X.FPT both are true, which fails; for X.DBF they are false and true, which passes.
        // So only a memo file with an extension in another case is reported.
        EXPECT_NE(utility::upper(e.path().extension().string()) == ".FPT",
                  e.path().extension() != ".fpt")
            << e.path();
    }
    EXPECT_TRUE(leftovers(path("user")).empty());
    for (const std::string& p : verifyAllIndexes()) ADD_FAILURE() << p;
}

TEST_F(UserFilesTest, RestoreRefusalsAndIncompleteSets) {
    const std::string backup = makeChangedBackup("backup");
    fs::copy_file(std::string(KES_BIN_DIR) + "/uprev35", path("uprev35"));
    const std::string before = contents(user("PRTFLIO"));
    const std::string empty = path("empty");
    fs::create_directories(empty);
    struct Case {
        std::string answer;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"", "No user file location was specified.\r\rRestoration not completed."},
             {path("user"),
              "You have chosen Kestrine's user directory - user files cannot be restored to "
              "themselves.\r\rRestoration not completed."},
             {empty, "No user files were found in " + empty + "/.\r\rRestoration not completed."},
         }) {
        m_messages->clear();
        m_messages->answerFile(QString::fromStdString(c.answer));
        m_ops->RestoreUserFiles();
        // A single box means that the refusal comes at once, without first asking whether to
        // restore.
        ASSERT_EQ(m_messages->boxes().size(), 1) << c.answer;
        EXPECT_EQ(m_messages->boxes()[0].text.toStdString(), c.message);
        EXPECT_EQ(m_messages->boxes()[0].icon, platform::Icon::Exclamation);
    }
    EXPECT_EQ(contents(user("PRTFLIO")), before);

    // One table without its index: listed; answering No copies nothing.
    fs::remove(backup + "/SCRNHD.CDX");
    m_messages->clear();
    m_messages->answerFile(QString::fromStdString(backup));
    m_messages->answer(platform::Answer::No);
    m_ops->RestoreUserFiles();
    ASSERT_EQ(m_messages->boxes().size(), 1);
    EXPECT_EQ(m_messages->boxes()[0].text.toStdString(),
              "These user files were not found in the location you specified:\r\rScreens\r\r\r"
              "Restoring from this location may corrupt your current data. Do you wish to restore "
              "anyway?");
    // The second button, No, is preselected, because going on may damage the current data:
    // pressing Enter without reading does not start the restore.
    EXPECT_EQ(m_messages->boxes()[0].defaultButton, platform::DefaultButton::Second);
    EXPECT_EQ(contents(user("PRTFLIO")), before);

    // Without UDFLDS and answered Yes: the rest is restored, no calculation offered.
    fs::remove(backup + "/UDFLDS.DBF");
    m_messages->clear();
    m_messages->answerFile(QString::fromStdString(backup));
    m_messages->answer(platform::Answer::Yes);
    m_ops->RestoreUserFiles();
    ASSERT_EQ(m_messages->boxes().size(), 2);
    // Both gaps are listed now, SCRNHD still lacking its index from the step before, and the
    // descriptions appear in alphabetical order.
    EXPECT_NE(m_messages->boxes()[0].text.indexOf(QStringLiteral("Custom fields\rScreens\r")), -1);
    EXPECT_EQ(m_messages->boxes()[1].text, QStringLiteral("User files restored successfully."));
    EXPECT_EQ(contents(user("PRTFLIO")), contents(backup + "/PRTFLIO.DBF"));
    // The backup still has SCRNHD.DBF, yet the table is not restored: when one part is absent,
    // none of its files is copied, or the user's index would end up beside a foreign table.
    EXPECT_NE(contents(user("SCRNHD")), contents(backup + "/SCRNHD.DBF"));
    // The calculation depends on the custom field definitions having been restored. UDFLDS was
    // left out, so the hook may not be called.
    EXPECT_EQ(m_calculations, 0);
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(UserFilesTest, IncompleteListStopsBeforeOneHundredCharacters) {
    const std::string backup = path("backup");
    fs::create_directories(backup);
    fs::copy_file(user("SCRNDT"), backup + "/SCRNDT.DBF");
    fs::copy_file(user("SCRNDT", ".CDX"), backup + "/SCRNDT.CDX");
    // More user tables with long descriptions, so that not all of them fit.
    for (int i = 1; i <= 4; ++i) {
        // Each description has 33 characters and takes 34 with its carriage return. Three of them
        // need 102, so the four added tables alone go past the limit of 100. The files do not
        // exist, so the tables count as not found.
        appendRow("FILEMAST", {{"FILE", "XTRA" + std::to_string(i)},
                               {"DESCRIP", "Watch list of the research team " + std::to_string(i)},
                               {"RUN_DIR", "~oAppType.cUserDataPath"}});
    }
    auto collect = utility::CollectUserFiles::create(*m_ws, true, backup);
    ASSERT_TRUE(collect);
    std::string expected;
    for (const std::string& d : collect->aFilesNotFound) {
        // Builds the expected list independently of the message: 90 characters plus a description
        // of 9 and its carriage return make exactly 100 and still fit, while one of 10 stops the
        // list. Stopping means that a shorter description later on is not tried either.
        if (expected.size() + d.size() + 1 > 100) break;
        expected += d + "\r";
    }
    m_messages->answerFile(QString::fromStdString(backup));
    m_messages->answer(platform::Answer::No);
    m_ops->RestoreUserFiles();
    ASSERT_EQ(m_messages->boxes().size(), 1);
    const std::string text = m_messages->boxes()[0].text.toStdString();
    const std::string head = "These user files were not found in the location you specified:\r\r";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    // Every listed description ends with a carriage return, and two more precede "Restoring". The
    // search hits the first of the three, so adding 1 keeps the one that belongs to the last
    // description.
    const std::string list =
        text.substr(head.size(), text.find("\r\r\rRestoring") + 1 - head.size());
    EXPECT_LE(list.size(), 100u);
    EXPECT_EQ(list, expected);
    // The next description would have passed 100 characters.
    std::size_t listed = static_cast<std::size_t>(std::count(list.begin(), list.end(), '\r'));
    ASSERT_LT(listed, collect->aFilesNotFound.size());
    // Together with the upper limit checked above, this shows that the list is as long as it may
    // be: it did not end early while the next entry would still have fitted.
    EXPECT_GT(list.size() + collect->aFilesNotFound[listed].size() + 1, 100u);
}

TEST_F(UserFilesTest, MissingOrFailingConverterIsReportedAndTheRestoreStillSaysWhatItCopied) {
    const std::string backup = makeChangedBackup("backup");
    // Without the custom field table the restore offers no calculation. Each case then has one
    // question, one answer and the short success message.
    fs::remove(backup + "/UDFLDS.DBF");
    struct Case {
        const char* name;
        const char* script;  // "" = no converter
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"missing", "", "1 File 'uprev35' does not exist."},
             {"failing", "#!/bin/sh\nexit 3\n", "(exit status 3)"},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove(path("uprev35"));
        if (*c.script) {
            // The temporary stream is closed at the end of this statement, so the script is
            // complete on disk before it is made executable and started.
            std::ofstream(path("uprev35")) << c.script;
            fs::permissions(path("uprev35"), fs::perms::owner_all);
        }
        m_errors.clear();
        m_messages->clear();
        m_messages->answerFile(QString::fromStdString(backup));
        m_messages->answer(platform::Answer::Yes);
        m_ops->RestoreUserFiles();
        ASSERT_EQ(m_errors.size(), 1u);
        EXPECT_NE(m_errors[0].find(c.error), std::string::npos) << m_errors[0];
        // The converter's failure is reported through the error hook and does not undo the
        // restore: question and success message appear as usual, and the table contents below
        // confirm the copy.
        ASSERT_EQ(m_messages->boxes().size(), 2);
        EXPECT_EQ(m_messages->boxes()[1].text, QStringLiteral("User files restored successfully."));
        EXPECT_EQ(contents(user("PRTFLIO")), contents(backup + "/PRTFLIO.DBF"));
    }
}

// ---- pack

TEST_F(UserFilesTest, PackRemovesDeletedRecordsAndRebuildsTheIndexes) {
    deleteSomeRecords();
    std::map<std::string, std::string> live;
    for (const char* t : kUserTables) live[t] = liveContents(user(t));
    m_ops->Pack();
    ASSERT_EQ(m_messages->boxes().size(), 1);
    EXPECT_EQ(m_messages->boxes()[0].text, QStringLiteral("User files successfully packed."));
    EXPECT_EQ(m_messages->boxes()[0].icon, platform::Icon::Information);
    // The notice shows while the tables are packed and is gone before the message on the outcome.
    const auto& shown = m_messages->shown();
    // shown() also records notices, in the order of the calls, so it can prove that the notice is
    // taken away before the outcome appears. boxes() alone would not reveal the order.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].kind, platform::ScriptedMessageService::Kind::Notice);
    EXPECT_EQ(shown[0].box.text, QStringLiteral("Packing user files..."));
    EXPECT_EQ(shown[1].kind, platform::ScriptedMessageService::Kind::Notice);
    EXPECT_EQ(shown[1].box.text, QString()) << "an empty notice removes the one shown";
    EXPECT_EQ(shown[2].kind, platform::ScriptedMessageService::Kind::MessageBox);
    for (const char* t : kUserTables) {
        EXPECT_EQ(liveContents(user(t)), live[t]) << t;
        // contents ends each record with a newline, so the character after one is normally the
        // next record's deletion flag, which is an asterisk for a deleted record.
        EXPECT_EQ(contents(user(t)).find("\n*"), std::string::npos) << t;  // no deleted record
        EXPECT_TRUE(checkTable(user(t)).empty()) << t;
    }
    EXPECT_TRUE(leftovers(path("user")).empty());
    EXPECT_TRUE(m_errors.empty());
    // Every index of the installation still matches its table, PFCOMP's PFNAMES.CDX included.
    for (const std::string& p : verifyAllIndexes()) ADD_FAILURE() << p;

    // From the command line (flag u): nothing shown.
    m_messages->clear();
    // The packFlagGiven hook reads this member during the next call. The tables have already been
    // packed by then, so this also runs a pack that has nothing to remove.
    m_packFlag = true;
    m_ops->Pack();
    EXPECT_TRUE(m_messages->boxes().isEmpty());
}

TEST_F(UserFilesTest, PackRefusals) {
    // A table without its index file.
    fs::rename(user("SCRNDT", ".CDX"), path("SCRNDT.CDX"));
    // Two tables without their index make the "2 of the user files" expected in the message. The
    // files are only moved out of the directory, so they can be put back for the next part of the
    // test.
    fs::rename(user("USRPTS", ".CDX"), path("USRPTS.CDX"));
    const std::string before = contents(user("PRTFLIO"));
    m_ops->Pack();
    ASSERT_EQ(m_messages->boxes().size(), 1);
    EXPECT_EQ(m_messages->boxes()[0].text.toStdString(),
              "2 of the user files in the Kestrine user directory (user) are missing or "
              "incomplete.\r\rTry reindexing first, but if after that you get this message again, "
              "you may need to restore your user files from a backup.");
    EXPECT_EQ(m_messages->boxes()[0].icon, platform::Icon::Exclamation);
    fs::rename(path("SCRNDT.CDX"), user("SCRNDT", ".CDX"));
    fs::rename(path("USRPTS.CDX"), user("USRPTS", ".CDX"));

    // No room for a copy of a table on the home drive.
    m_messages->clear();
    utility::setFreeSpaceProbe([](const std::string&) { return std::uint64_t{0}; });
    m_ops->Pack();
    ASSERT_EQ(m_messages->boxes().size(), 1);
    EXPECT_EQ(m_messages->boxes()[0].text.toStdString(),
              "One or more of the user files could not be packed, due to lack of dick space. "
              "\r\rPlease delete some files from your C: drive (Kestrine's home drive) and try "
              "again.");
    EXPECT_EQ(contents(user("PRTFLIO")), before);
    utility::setFreeSpaceProbe({});

    // A table another program has open: a run-time error, and no success message.
    m_messages->clear();
    engine::Session other;
    engine::UseOptions use;
    use.exclusive = 0;
    // The result is dropped, but the session keeps the table open until the end of the test.
    // Shared use is already enough to stand in the way of the exclusive use that the pack needs.
    ASSERT_TRUE(other.use(user("PRJCT"), use).ok());
    m_ops->Pack();
    ASSERT_EQ(m_errors.size(), 1u);
    // The space after the number matters: it makes sure that the error is 108 and not a longer
    // number beginning with the same digits.
    EXPECT_EQ(m_errors[0].rfind("108 ", 0), 0u) << m_errors[0];
    EXPECT_TRUE(m_messages->boxes().isEmpty());
}

TEST_F(UserFilesTest, WithoutUserTablesInTheDictionaryRestoreAndPackRefuse) {
    const std::string backup = makeChangedBackup("backup");
    {
        utility::ops::installEngine();
        engine::Session session;
        engine::UseOptions use;
        use.exclusive = 1;
        auto area = session.use(*m_ws->findTable("FILEMAST"), use);
        ASSERT_TRUE(area.ok());
        engine::Table& t = (*area)->table();
        for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
            ASSERT_TRUE(t.goTo(n).ok());
            auto dir = t.value("RUN_DIR");
            // The value is trimmed and upper-cased first, since character fields are padded with
            // blanks and the rows may be written in mixed case. Deleting these rows leaves a
            // dictionary without a table in the user directory, while the table files themselves
            // remain.
            if (dir && utility::upper(utility::trimmed(dir->text)) == "~OAPPTYPE.CUSERDATAPATH") {
                ASSERT_TRUE(t.deleteRecord().ok());
            }
        }
        ASSERT_TRUE(session.closeAll().ok());
    }
    // The later refusals rest on this: an empty answer means that the dictionary knows no user
    // table, which is different from tables whose files cannot be found.
    EXPECT_FALSE(utility::CollectUserFiles::create(*m_ws));
    m_messages->answerFile(QString::fromStdString(backup));
    m_ops->RestoreUserFiles();
    m_ops->Pack();
    EXPECT_EQ(boxTexts(),
              (std::vector<std::string>{
                  "No user files were found in the data dictionary.\r\rRestoration not completed.",
                  "No user files could be found in the data dictionary. Pack not completed."}));
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(UserFilesTest, CollectUserFilesArguments) {
    auto none = utility::CollectUserFiles::create(*m_ws);
    ASSERT_TRUE(none);
    // Without a directory argument the name is upper case. A directory that is given keeps its
    // case but loses the surrounding blanks, so "  user  " becomes "user\"; either way a backslash
    // ends it.
    EXPECT_EQ(none->directory, "USER\\");
    EXPECT_FALSE(none->allParts);
    EXPECT_EQ(none->nFilesFound, 8);
    EXPECT_EQ(none->nFilesNotFound, 0);
    // Ordered by upper-cased description; table names only.
    EXPECT_EQ(none->aFilesFound.front(), "UDFLDS.dbf");  // "Custom fields"
    auto all = utility::CollectUserFiles::create(*m_ws, true, std::string("  user  "));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->directory, "user\\");
    // PRTFLIO has memo fields: its .fpt follows.
    auto at = std::find(all->aFilesFound.begin(), all->aFilesFound.end(), "PRTFLIO.dbf");
    ASSERT_NE(at, all->aFilesFound.end());
    // The parts of one table stand next to each other in the order table, index, memo, which the
    // checks by position rely on.
    EXPECT_EQ(*(at + 1), "PRTFLIO.cdx");
    EXPECT_EQ(*(at + 2), "PRTFLIO.fpt");
    ASSERT_TRUE(fs::remove(user("PRTFLIO", ".fpt")));
    auto memoless = utility::CollectUserFiles::create(*m_ws, true, std::string("user"));
    // Taking away only the memo file makes the whole table count as not found, and it is named by
    // its description, not by its file.
    EXPECT_EQ(memoless->nFilesNotFound, 1);
    EXPECT_EQ(memoless->aFilesNotFound, std::vector<std::string>{"Portfolios"});
}

TEST_F(UserFilesTest, OtherIndexFilesAreListedPerTableInOnePass) {
    // Rows of two tables interleaved: a tag file, a single index, the same file twice, the
    // structural file itself and a name that is a path; table names matched in any case.
    const std::vector<std::array<const char*, 3>> rows = {
        {"zztab", "zzsort", "BYNAME"}, {"YYTAB", "yyone", ""},      {"ZZTAB", "ZZTAB", "MAIN"},
        {"ZZTAB", "zzone", ""},        {"ZZTAB", "ZZSORT", "BYNO"}, {"ZZTAB", "../ZZOUT", ""},
        {"  YyTab ", "YYSORT", "X"}};
    for (const auto& [file, indfile, tag] : rows) {
        appendRow("INDXMAST", {{"FILE", file}, {"INDFILE", indfile}, {"TAG", tag}});
    }
    const auto all = utility::otherIndexFilesByTable(*m_ws);
    ASSERT_TRUE(all.count("ZZTAB"));
    ASSERT_TRUE(all.count("YYTAB"));
    // The two rows for ZZSORT with different tags give one entry. A row with a tag means a .CDX
    // and a row without one an .IDX. The table's own ZZTAB.CDX and the path ../ZZOUT are left out,
    // the latter so that no file outside the directory is taken in. Entries keep the order of
    // their first row.
    EXPECT_EQ(all.at("ZZTAB"), (std::vector<std::string>{"ZZSORT.CDX", "ZZONE.IDX"}));
    EXPECT_EQ(all.at("YYTAB"), (std::vector<std::string>{"YYONE.IDX", "YYSORT.CDX"}));
    // Keys are always upper case and trimmed: "zztab" and "  YyTab " are merged into ZZTAB and
    // YYTAB, so callers have to look up the upper-cased name.
    EXPECT_FALSE(all.count("zztab"));
    // The sample's own tables are listed as before: none names its structural file.
    for (const auto& [table, files] : all) {
        for (const std::string& f : files) EXPECT_NE(f, table + ".CDX") << table;
    }
}

// ---- failures: links, damaged sources, full disks, kills of whole operations

// Every table of DIR as its contents, by name.
std::map<std::string, std::string> tablesOf(const std::string& dir) {
    // Lets a test compare a whole set at once: two maps are equal only if every table agrees, so a
    // mixture of old and new tables matches neither.
    std::map<std::string, std::string> out;
    for (const char* t : kUserTables) out[t] = contents(dir + "/" + t + ".DBF");
    return out;
}

TEST_F(UserFilesTest, ARestoreFromASetThatFailsChangesNothingAndNamesTheFile) {
    fs::copy_file(std::string(KES_BIN_DIR) + "/uprev35", path("uprev35"));
    const std::map<std::string, std::string> before = tablesOf(path("user"));
    // Names and sizes of all entries, with 0 for directories. Comparing this map afterwards also
    // detects files that were added or lost, which tablesOf does not look at.
    std::map<std::string, std::uintmax_t> sizes;
    for (const auto& e : fs::directory_iterator(path("user")))
        sizes[e.path().filename().string()] = e.is_regular_file() ? fs::file_size(e.path()) : 0;
    struct Case {
        const char* name;
        std::function<void(const std::string& backup)> spoil;
        std::string named;  // the file the message names
    };
    // Each case spoils one file of an otherwise complete backup. All names are still present, so
    // the question comes up as usual and the fault has to be found by looking into the files. When
    // memo or index is damaged, the message names the table they belong to.
    const std::vector<Case> cases = {
        {"a link to a file outside the folder",
         [&](const std::string& b) {
             std::ofstream(path("outside.txt")) << "not a table at all\n";
             fs::remove(b + "/PFCOMP.DBF");
             fs::create_symlink(path("outside.txt"), b + "/PFCOMP.DBF");
         },
         "PFCOMP.DBF - not a file of that folder."},
        {"a table that is text",
         [&](const std::string& b) { std::ofstream(b + "/PFCOMP.DBF") << "plain text\n"; },
         "PFCOMP.DBF - "},
        {"a memo pointer past the memo file",
         [&](const std::string& b) { fs::resize_file(b + "/PRTFLIO.fpt", 512); }, "PRTFLIO.DBF - "},
        {"a structural index that is not one",
         [&](const std::string& b) { std::ofstream(b + "/SCRNHD.CDX") << "garbage"; },
         "SCRNHD.DBF - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case has spoiled its backup, and makeChangedBackup cannot copy over
        // existing files, so each case starts from an empty place.
        fs::remove_all(path("backup"));
        const std::string backup = makeChangedBackup("backup");
        c.spoil(backup);
        m_errors.clear();
        m_messages->clear();
        m_messages->answerFile(QString::fromStdString(backup));
        m_messages->answer(platform::Answer::Yes);
        m_ops->RestoreUserFiles();
        const std::vector<std::string> texts = boxTexts();
        // The first box is the question, answered Yes, and the second the refusal. The files are
        // thus examined after the consent but before the first user table is touched.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1].rfind("The user files in " + backup + "/ were not restored: ", 0), 0u)
            << texts[1];
        EXPECT_NE(texts[1].find(c.named), std::string::npos) << texts[1];
        EXPECT_NE(texts[1].find("\r\rRestoration not completed."), std::string::npos);
        EXPECT_TRUE(m_errors.empty()) << m_errors.front();
        EXPECT_EQ(tablesOf(path("user")), before);
        std::map<std::string, std::uintmax_t> now;
        for (const auto& e : fs::directory_iterator(path("user")))
            now[e.path().filename().string()] = e.is_regular_file() ? fs::file_size(e.path()) : 0;
        EXPECT_EQ(now, sizes) << "nothing added, removed or changed in the user directory";
    }
    for (const std::string& p : verifyAllIndexes()) ADD_FAILURE() << p;
}

TEST_F(UserFilesTest, TheStartRemovesOnlyTheExactNamesKilledRunsLeave) {
    fs::create_directories(path("user/backup"));
    struct Case {
        const char* name;
        bool removed;
    };
    // The names to be kept are near misses: another last character, one character too few, no
    // underscore in front, lower case, or nothing before the extension. Such a file may belong to
    // the user, so recovery has to match the full pattern and not just the extension.
    const std::vector<Case> cases = {
        {"PFNAMES.CDX.kes-tmp", true}, {"_PLQ46JB.BAK", true},     {"_0000000.BAK", true},
        {"_PLQ46JW.BAK", false},       {"_PLQ46J.BAK", false},     {"PLQ46JBX.BAK", false},
        {"_plq46jb.BAK", false},       {"NOTES.BAK", false},       {".kes-tmp", false},
        {"PFNAMES.CDX.kpk", true},     {"KESTRINE.SET.kpm", true}, {"KEEP.TXT", false},
    };
    // Recovery has to clean both places, because a backup into user/backup leaves its working
    // files there and not in the user directory.
    for (const char* dir : {"user", "user/backup"}) {
        for (const Case& c : cases) std::ofstream(path(dir) + "/" + c.name) << "x";
    }
    m_ops->RecoverUserFiles();
    for (const char* dir : {"user", "user/backup"}) {
        for (const Case& c : cases) {
            EXPECT_EQ(fs::exists(path(dir) + "/" + c.name), !c.removed) << dir << "/" << c.name;
        }
    }
    // While another program holds a user table, no rebuild's files are touched.
    std::ofstream(path("user/_PLQ46JB.BAK")) << "x";
    engine::Session other;
    engine::UseOptions use;
    use.exclusive = 0;
    ASSERT_TRUE(other.use(user("PRJCT"), use).ok());
    m_ops->RecoverUserFiles();
    // The file has a name that was removed above, so only the open table can be the reason why it
    // stays. An open table may mean that a rebuild is still running and needs the file.
    EXPECT_TRUE(fs::exists(path("user/_PLQ46JB.BAK")));
    ASSERT_TRUE(other.closeAll().ok());
    for (const std::string& p : verifyAllIndexes()) ADD_FAILURE() << p;
}

TEST_F(UserFilesTest, BackupKilledAtAnyStepLeavesThePreviousOrTheNewBackupWhole) {
    // The previous backup differs from the user files in every table.
    const std::string backup = makeChangedBackup("user/backup");
    const std::map<std::string, std::string> previous = tablesOf(backup);
    const std::map<std::string, std::string> fresh = tablesOf(path("user"));
    const std::string pristine = path("pristine-backup");
    fs::copy(backup, pristine, fs::copy_options::recursive);
    auto resetBackup = [&] {
        fs::remove_all(backup);
        fs::copy(pristine, backup, fs::copy_options::recursive);
    };
    // m_errors is empty in the parent, and each child starts with a copy of it, so an entry here
    // can only come from this very run.
    auto run = [&] {
        m_ops->BackupUserFilesAutomated();
        if (!m_errors.empty()) ::_exit(3);
    };
    const int steps = runChild(0, run);
    ASSERT_GT(steps, 20);
    EXPECT_EQ(tablesOf(backup), fresh);
    resetBackup();
    int previousSeen = 0, freshSeen = 0;
    for (int at : killPoints(steps, 53)) {
        ASSERT_EQ(runChild(at, run), -1) << "step " << at;
        m_ops->RecoverUserFiles();
        EXPECT_TRUE(leftovers(backup).empty()) << "step " << at;
        const std::map<std::string, std::string> now = tablesOf(backup);
        // Stricter than the test of the restore: the backup has to change over as one set. A
        // folder with some tables from the previous backup and some from the new one is a failure,
        // even if each table is whole.
        EXPECT_TRUE(now == previous || now == fresh) << "step " << at << ": a mixed backup";
        previousSeen += now == previous;
        freshSeen += now == fresh;
        for (const char* t : kUserTables) {
            for (const std::string& p : checkTable(backup + "/" + t + ".DBF"))
                ADD_FAILURE() << "step " << at << ": " << p;
        }
        resetBackup();
    }
    // Both outcomes must have occurred, so the kill points lay on either side of the moment at
    // which the new set takes over. If only one had been seen, the changeover itself would not
    // have been tested.
    EXPECT_GT(previousSeen, 0);
    EXPECT_GT(freshSeen, 0);
}

// The whole operation (copies, the relation index built beside PFCOMP, the commits) killed at
// every step; the next start leaves every table with all its indexes and no stray file.
TEST_F(UserFilesTest, PackAndRestoreKilledAtAnyStepLeaveEveryIndexInPlace) {
    fs::copy_file(std::string(KES_BIN_DIR) + "/uprev35", path("uprev35"));
    const std::string backup = makeChangedBackup("backup");
    // PFNAMES reads the portfolio of each company: the portfolios stay, so that a pack stopped
    // between the two tables leaves keys that match either way.
    deleteSomeRecords("PRTFLIO");
    const std::string pristine = path("pristine");
    fs::copy(path("user"), pristine, fs::copy_options::recursive);
    auto resetUser = [&] {
        fs::remove_all(path("user"));
        fs::copy(pristine, path("user"), fs::copy_options::recursive);
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The functions run in the child, so their scripted answers are queued afresh for each kill
    // point. The No at the end declines the recalculation.
    const std::vector<Case> cases = {
        {"pack",
         [&] {
             m_ops->Pack();
             if (!m_errors.empty()) ::_exit(3);
         }},
        {"restore",
         [&] {
             m_messages->answerFile(QString::fromStdString(backup));
             m_messages->answer(platform::Answer::Yes);
             m_messages->answer(platform::Answer::No);
             m_ops->RestoreUserFiles();
             if (!m_errors.empty()) ::_exit(3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int steps = runChild(0, c.run);
        ASSERT_GT(steps, 20);
        resetUser();
        std::vector<int> points = killPoints(steps, 61);
        points.resize(50);
        for (int at : points) {
            ASSERT_EQ(runChild(at, c.run), -1) << "step " << at;
            m_ops->RecoverUserFiles();
            EXPECT_TRUE(leftovers(path("user")).empty()) << "step " << at;
            // PFCOMP has two index files, its own and PFNAMES.CDX. Losing one of them would leave
            // a table that can still be opened, so their presence is checked by name before the
            // keys are verified.
            EXPECT_TRUE(fs::exists(user("PFCOMP", ".CDX"))) << "step " << at;
            EXPECT_TRUE(fs::exists(path("user/PFNAMES.CDX"))) << "step " << at;
            for (const std::string& p : verifyAllIndexes()) ADD_FAILURE() << "step " << at << p;
            resetUser();
        }
    }
}

// A real small file system: a tmpfs mounted in a mount namespace of a child process.
class SmallDisk {
public:
    // Runs BODY in a child with a tmpfs of SIZE bytes mounted on DIR; answers what BODY
    // answered, or nullopt when the machine lets no test mount one.
    static std::optional<std::string> run(const std::string& dir, std::size_t size,
                                          const std::function<std::string()>& body) {
        // The child sends its whole answer back as text through this pipe, because test failures
        // recorded in its copy of the memory would never reach the parent.
        int fds[2];
        if (::pipe(fds) != 0) return std::nullopt;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // Root needs only a mount namespace of its own. Any other user needs a new user
            // namespace as well, in which the process has the rights to mount.
            const bool root = ::geteuid() == 0;
            std::string answer;
            // The order matters: first the separate namespace, then all mounts made private so
            // that nothing spreads to the rest of the system, and only then the tmpfs. It hides
            // what DIR held before, but for this child alone, and disappears with it.
            if (::unshare(root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", dir.c_str(), "tmpfs", 0,
                        ("size=" + std::to_string(size)).c_str()) != 0) {
                // Marks a machine that does not allow the mount. BODY must never answer exactly
                // this character; an empty string, on the other hand, is a valid answer.
                answer = "\x01";
            } else {
                answer = body();
            }
            (void)!::write(fds[1], answer.data(), answer.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string got;
        char buf[4096];
        // Reads until the child closes the pipe, since an answer can be longer than one buffer.
        // This comes before waitpid: a child blocked on a full pipe would never end if the parent
        // were already waiting for it.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (got == "\x01") return std::nullopt;
        return got;
    }
};

// Adds a memo of BYTES to the first record of PRTFLIO, so that its files outgrow a small disk.
void growPortfolios(const std::string& dbf, std::size_t bytes) {
    utility::ops::installEngine();
    engine::Session session;
    engine::UseOptions use;
    use.exclusive = 1;
    auto area = session.use(dbf, use);
    ASSERT_TRUE(area.ok());
    engine::Table& t = (*area)->table();
    ASSERT_TRUE(t.goTo(1).ok());
    ASSERT_TRUE(
        t.setValue(t.fieldIndex("NOTES"), engine::Value::character(std::string(bytes, 'n'))).ok());
    ASSERT_TRUE(session.closeAll().ok());
}

TEST_F(UserFilesTest, ABackupThatFindsTheDiskFullSaysSoAndKeepsThePreviousBackup) {
    const std::string backup = path("user/backup");
    fs::create_directories(backup);
    // The limit is 2097152 bytes and holds for the backup folder only, as the user directory stays
    // on the ordinary disk. The note of 3145728 bytes can therefore be written to the source but
    // does not fit into the backup.
    std::optional<std::string> report = SmallDisk::run(backup, 2 << 20, [&]() -> std::string {
        // The first backup fits; the second, with the grown memo file, does not.
        m_ops->BackupUserFilesAutomated();
        if (!m_errors.empty()) return "first backup: " + m_errors.front();
        const std::map<std::string, std::string> first = tablesOf(backup);
        growPortfolios(user("PRTFLIO"), 3 << 20);
        m_ops->BackupUserFilesAutomated();
        std::string out;
        for (const std::string& e : m_errors) out += "error: " + e + "\n";
        // The failed second backup must leave the first one as it was, although the two share the
        // same small disk. The table checks that follow make sure that it is still usable.
        if (tablesOf(backup) != first) out += "the previous backup changed\n";
        for (const char* t : kUserTables) {
            for (const std::string& p : checkTable(backup + "/" + t + ".DBF")) out += p + "\n";
        }
        for (const std::string& l : leftovers(backup)) out += "left: " + l + "\n";
        return out;
    });
    if (!report) GTEST_SKIP() << "no tmpfs can be mounted here";
    // The report is compared as a whole, so any further line, such as a second error, a changed
    // table or a file left behind, makes the test fail.
    EXPECT_EQ(*report,
              "error: 1705 Not enough room on drive C: to write " + backup + "/PRTFLIO.fpt.\n");
}

TEST_F(UserFilesTest, RoomIsCountedInWholeBlocksOfEveryFileWritten) {
    std::uint64_t bytes = 0, blocks = 0;
    const std::uint64_t block = utility::blockSizeAt(path("user"));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(path("user"))) {
        if (!e.is_regular_file()) continue;
        files.push_back(e.path().string());
        bytes += fs::file_size(e.path());
        // Rounds up to whole blocks: with blocks of 4096 bytes a file of 4097 takes (4097 + 4095)
        // / 4096 = 2, one of 4096 takes 1 and an empty one takes 0.
        blocks += (fs::file_size(e.path()) + block - 1) / block;
    }
    // If every file filled its blocks exactly, both sums would be equal and the cases below could
    // not show which of them DiskRoom uses.
    ASSERT_LT(bytes, blocks * block);
    struct Case {
        std::uint64_t free;
        bool room;
    };
    // The sum of the bytes is not enough, nor is one byte less than the blocks need; exactly the
    // blocks is enough. The limit itself thus counts as room.
    for (const Case& c :
         std::vector<Case>{{bytes, false}, {blocks * block - 1, false}, {blocks * block, true}}) {
        utility::setFreeSpaceProbe([&](const std::string&) { return c.free; });
        EXPECT_EQ(utility::DiskRoom(*m_ws, files, path("elsewhere")), c.room) << c.free;
    }
}

TEST_F(UserFilesTest, APackWithoutRoomForEveryFileItWritesSaysSoAndKeepsTheTable) {
    deleteSomeRecords();
    // The long note goes to record 1, which is already marked deleted, so the packed memo file
    // would be much smaller. The refusal expected below means that room is counted by the present
    // size of the files.
    growPortfolios(user("PRTFLIO"), 1 << 20);
    const std::string before = contents(user("PRTFLIO"));
    const std::uintmax_t memo = fs::file_size(user("PRTFLIO", ".fpt"));
    // Room for the table file twice over, not for its memo file.
    utility::setFreeSpaceProbe([&](const std::string&) { return std::uint64_t{memo}; });
    m_ops->Pack();
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("One or more of the user files could not be packed, due to lack of "
                             "dick space.",
                             0),
              0u);
    EXPECT_EQ(contents(user("PRTFLIO")), before);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    // A refusal for lack of room comes without a copy having been left behind, so there is nothing
    // for a later recovery to clear.
    EXPECT_TRUE(leftovers(path("user")).empty());
}

// The user directory itself on a small disk: the pack's room test measures the real file system
// and counts every file it writes; the restore meets the full disk while it copies aside.
TEST_F(UserFilesTest, PackAndRestoreOnAFullDiskChangeNothingAndSaySo) {
    fs::copy_file(std::string(KES_BIN_DIR) + "/uprev35", path("uprev35"));
    const std::string backup = makeChangedBackup("backup");
    growPortfolios(backup + "/PRTFLIO.DBF", 3 << 20);
    growPortfolios(user("PRTFLIO"), 1 << 20);
    deleteSomeRecords();
    // The tmpfs will cover the user directory, so its files are put aside first and copied onto
    // the small disk from inside the child.
    const std::string saved = path("saved");
    fs::copy(path("user"), saved, fs::copy_options::recursive);
    // About 1 MiB of user files on a 2 MiB disk: a second copy of PRTFLIO's memo does not fit.
    std::optional<std::string> report = SmallDisk::run(path("user"), 2 << 20, [&]() -> std::string {
        for (const auto& e : fs::directory_iterator(saved)) {
            if (e.is_regular_file())
                fs::copy_file(e.path(), path("user") + "/" + e.path().filename().string());
        }
        std::string out;
        std::string portfolios = contents(user("PRTFLIO"));
        // Adds leftovers, errors and message texts to the report with the name of the operation in
        // front, then clears errors and messages. Without the clearing, the lines of the pack
        // would appear again under the restore.
        auto state = [&](const char* what) {
            for (const std::string& l : leftovers(path("user")))
                out += what + std::string(": left ") + l + "\n";
            for (const std::string& e : m_errors) out += what + std::string(": error ") + e + "\n";
            for (const std::string& b : boxTexts())
                out += what + std::string(": says ") + b.substr(0, 60) + "\n";
            m_errors.clear();
            m_messages->clear();
        };
        m_ops->Pack();
        state("pack");
        if (contents(user("PRTFLIO")) != portfolios) out += "pack: PRTFLIO changed\n";
        // The restore is compared with the state after the pack, so each of the two operations
        // answers only for its own changes.
        const std::map<std::string, std::string> packed = tablesOf(path("user"));
        m_messages->answerFile(QString::fromStdString(backup));
        // Only the question whether to restore needs an answer, because the full disk ends the
        // operation before a recalculation could be offered.
        m_messages->answer(platform::Answer::Yes);
        m_ops->RestoreUserFiles();
        state("restore");
        if (tablesOf(path("user")) != packed) out += "restore: the tables changed\n";
        return out;
    });
    if (!report) GTEST_SKIP() << "no tmpfs can be mounted here";
    // The report keeps the first 60 characters of each message, so the text searched for, 54
    // characters long, must not grow beyond that.
    EXPECT_NE(report->find("pack: says One or more of the user files could not be packed, due"),
              std::string::npos)
        << *report;
    // The path ends before the extension, which leaves open which of PRTFLIO's files meets the
    // full disk first.
    EXPECT_NE(report->find("restore: error 1705 Not enough room on drive C: to write " +
                           path("user") + "/PRTFLIO"),
              std::string::npos)
        << *report;
    // "changed" and ": left " are words that the child itself writes when a table differs or a
    // working file remains, so their absence stands for checks made on the small disk, which this
    // process cannot see.
    EXPECT_EQ(report->find("changed"), std::string::npos) << *report;
    EXPECT_EQ(report->find(": left "), std::string::npos) << *report;
}

}  // namespace
}  // namespace kestest

#include "user_files_test.moc"
