// Two programs and the single-instance guard; vy_util without a display.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "framework/factory.h"
#include "framework/test_application.h"
#include "platform/scripted_message_service.h"
#include "utility/entry/app.h"

namespace {

// The directory in which the tests find instance_holder and vy_util; the build must define the
// macro as a string literal.
const QString kBinDir = QStringLiteral(KES_BIN_DIR);

// Creates the utility's application object by name, as start-up does.
std::unique_ptr<QObject> makeApp() {
    { utility::entry::App keepLinked; }  // keeps the class (and its registration) linked
    // The caller owns the object. Null means that start-up was refused, which is what the tests of
    // a second copy expect.
    return std::unique_ptr<QObject>(framework::createObject(QStringLiteral("App")));
}

// Sets two processes against each other: instance_holder as the running copy, and this test or
// vy_util as the second. They meet because KESTRINE_LOCK_DIR names the same temporary directory
// for both, which also keeps them apart from copies running elsewhere.
class TwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("KESTRINE_LOCK_DIR", m_dir.path().toLocal8Bit());
        auto scripted = std::make_unique<platform::ScriptedMessageService>();
        // Taken before the move hands the service over, and valid until TearDown replaces the
        // service.
        m_messages = scripted.get();
        platform::setMessageService(std::move(scripted));
    }
    void TearDown() override {
        // A holder that was never raised would otherwise run on until its own limit of 20 seconds.
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished(5000);
        }
        platform::setMessageService(nullptr);
        qunsetenv("KESTRINE_LOCK_DIR");
    }

    // Starts the holder; answers once it holds the lock.
    void startHolder(const QStringList& args = {}) {
        m_holder.setProcessEnvironment(environment());
        m_holder.start(kBinDir + QStringLiteral("/instance_holder"), args);
        ASSERT_TRUE(m_holder.waitForStarted(10000));
        ASSERT_TRUE(waitForLine("ready"));
    }
    // Output is collected in m_output and never dropped, so a line that arrived together with an
    // earlier one is still found. The newline is part of the match, so a half-received line does
    // not count.
    bool waitForLine(const QByteArray& line, int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!m_output.contains(line + '\n')) {
            if (timer.elapsed() > timeoutMs) return false;
            m_holder.waitForReadyRead(100);
            m_output += m_holder.readAllStandardOutput();
            if (m_holder.state() == QProcess::NotRunning) {
                // The process may have written between the last read and its end, so the rest is
                // fetched before giving the final answer.
                m_output += m_holder.readAllStandardOutput();
                return m_output.contains(line + '\n');
            }
        }
        return true;
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRINE_LOCK_DIR"), m_dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    QStringList texts() const {
        QStringList result;
        for (const platform::MessageBoxRequest& box : m_messages->boxes()) result << box.text;
        return result;
    }

    QTemporaryDir m_dir;
    QProcess m_holder;
    QByteArray m_output;
    platform::ScriptedMessageService* m_messages = nullptr;
};

const QString kOnlyOne =
    QStringLiteral("Only one instance of Kestrine Utilities may be run at once.");
const QString kTaskBar = QStringLiteral(
    "There is already a copy of this application running. Please check your task bar.");

// The holder's window has the application's caption as its title, so the refused copy can bring it
// forward and one message is enough.
TEST_F(TwoProcesses, SecondCopyIsRefusedAndTheFirstIsRaised) {
    startHolder();
    std::unique_ptr<QObject> second = makeApp();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(texts(), QStringList{kOnlyOne});
    EXPECT_TRUE(waitForLine("raised")) << m_output.constData();
    EXPECT_TRUE(m_holder.waitForFinished(5000));
    // The holder ends with 0 when raised, 1 when it gave up waiting and 2 when it was refused the
    // lock itself.
    EXPECT_EQ(m_holder.exitCode(), 0);

    // The lock went with the first process.
    std::unique_ptr<QObject> third = makeApp();
    EXPECT_NE(third, nullptr);
}

// The changed title keeps the second copy from finding the window, so the task bar message follows
// the first one. TearDown then ends the holder, which nobody raised.
TEST_F(TwoProcesses, RunningCopyUnderAnotherTitleGivesTheTaskBarMessage) {
    startHolder({QStringLiteral("Kestrine Utilities - busy")});
    std::unique_ptr<QObject> second = makeApp();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(texts(), (QStringList{kOnlyOne, kTaskBar}));
    EXPECT_FALSE(m_output.contains("raised"));
}

// Runs the real vy_util as a child process and judges it by exit status and standard error. The
// tests are skipped where the program was not built.
class VyUtilRun : public TwoProcesses {
protected:
    void SetUp() override {
        TwoProcesses::SetUp();
        if (!QFileInfo::exists(kBinDir + QStringLiteral("/vy_util"))) GTEST_SKIP();
    }
    // Runs vy_util with no display; answers its standard error. Fails when it does not end.
    QString run(const QStringList& args, int* exitCode) {
        QProcess process;
        QProcessEnvironment env = environment();
        // Both display variables go, and so does the offscreen platform that environment() sets,
        // since with it vy_util would not have to cope with a missing display.
        env.remove(QStringLiteral("DISPLAY"));
        if (!m_display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Names a file in the temporary directory that the tests never create.
        env.insert(QStringLiteral("KESTRINE_REGISTRY"), m_dir.filePath(QStringLiteral("none")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());  // where an error log would be written
        process.start(kBinDir + QStringLiteral("/vy_util"), args);
        EXPECT_TRUE(process.waitForFinished(30000)) << "vy_util did not end";
        // The expectation above does not leave the function, so a program that hangs is still
        // stopped here.
        if (process.state() != QProcess::NotRunning) process.kill();
        *exitCode = process.exitCode();
        return QString::fromLocal8Bit(process.readAllStandardError());
    }
    QString m_display;  // a display to offer; none when empty
};

TEST_F(VyUtilRun, AnswersAtOnceWithoutADisplay) {
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{}, 0},
        {{QStringLiteral("-x")}, 0},
        // No installation here: SETUP is not found, the error is printed and answered Cancel.
        {{QStringLiteral("-w"), QStringLiteral("20240105")}, 2},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects.
        int code = -1;
        QElapsedTimer timer;
        timer.start();
        const QString errors = run(c.args, &code);
        EXPECT_EQ(code, c.code) << errors.toStdString();
        EXPECT_LT(timer.elapsed(), 20000);
        // No holder runs here, so each run must get the lock, including those that follow an
        // earlier run.
        EXPECT_FALSE(errors.contains(QStringLiteral("Only one instance")));
    }
}

// A display is named but cannot be reached, which differs from having none: vy_util must still
// print the error and end by itself.
TEST_F(VyUtilRun, UnreachableDisplayFallsBackToTheConsole) {
    m_display = QStringLiteral(":987");
    int code = -1;
    const QString errors = run({QStringLiteral("-i")}, &code);
    // No dictionary here: the reindex's error is printed and answered Cancel, status 2.
    EXPECT_EQ(code, 2) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("answered Cancel"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Only one instance")));
}

TEST_F(VyUtilRun, SecondCopyShowsTheSingleInstanceMessageAndQuits) {
    startHolder();
    int code = -1;
    const QString errors = run({QStringLiteral("-i")}, &code);
    // Status 1 sets a refused start apart from status 2, with which the same option ends above
    // when the lock was free.
    EXPECT_EQ(code, 1);  // start-up refused
    EXPECT_TRUE(errors.contains(QStringLiteral("Kestrine Utilities: ") + kOnlyOne))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral(
        "Kestrine Utilities: Application object not created - Call Technical Support")))
        << errors.toStdString();
    // The refused copy has no display, yet it still brings the holder's window forward.
    EXPECT_TRUE(waitForLine("raised")) << m_output.constData();
}

}  // namespace
