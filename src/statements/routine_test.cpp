#include "statements/routine.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "statements/resolution.h"
#include "statements/runtime.h"

namespace errors {
namespace {

// An object whose Error answers with scripted actions and records what it was given.
struct Scripted {
    QString Name() const { return QStringLiteral("txtName"); }
    void Error(int number, const QString& method, int line) {
        calls << QStringLiteral("%1 %2 %3").arg(number).arg(method).arg(line);
        const QString word = answers.isEmpty() ? ccMSG_CONTINUE : answers.takeFirst();
        if (word == ccMSG_RETRY) runtime().requestRetry();
        if (word == ccMSG_CANCEL) runtime().unwindTo(returnTo);
        if (word == ccMSG_DEBUG) runtime().requestDebug();
    }
    QStringList answers;
    QStringList calls;
    QString returnTo = kMasterRoutine;
};

engine::Status failing(int number, const char* parameter = "") {
    return engine::Status::fail(number, parameter);
}

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override { runtime().resetForTest(); }
    void TearDown() override { runtime().resetForTest(); }
};

TEST_F(RoutineTest, ContinueGoesOnWithTheNextStatement) {
    Scripted obj;
    QStringList done;
    {
        Routine r(obj, QStringLiteral("Valid"));
        EXPECT_TRUE(r.run(10, "one", [&] { done << "one"; }));
        EXPECT_TRUE(r.run(11, "USE nosuch",
                          [&] { return failing(engine::err::kFileNotFound, "nosuch.dbf"); }));
        EXPECT_TRUE(r.run(12, "three", [&] { done << "three"; }));
    }
    EXPECT_EQ(done, QStringList({"one", "three"}));
    ASSERT_EQ(obj.calls.size(), 1);
    EXPECT_EQ(obj.calls[0], "1 Valid 11");
    // The platform's information of the failing statement stays available to the handler.
    const PlatformError& e = runtime().lastError();
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(e.info[2].toString(), "nosuch.dbf");
    EXPECT_TRUE(e.info[3].isNull());
    EXPECT_EQ(e.statement, "USE nosuch");
    EXPECT_EQ(runtime().depth(), 0);
}

TEST_F(RoutineTest, RetryRunsTheFailingStatementAgain) {
    Scripted obj;
    obj.answers = {ccMSG_RETRY, ccMSG_RETRY};
    int attempts = 0;
    bool after = false;
    {
        Routine r(obj, QStringLiteral("Click"));
        EXPECT_TRUE(r.run(5, "lock", [&] {
            ++attempts;
            return attempts < 3 ? failing(engine::err::kRecordInUseByAnother) : engine::Status();
        }));
        after = r.run(6, "after", [] {});
    }
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(obj.calls.size(), 2);
    EXPECT_TRUE(after);
}

TEST_F(RoutineTest, ResultStatementsReportTheirError) {
    Scripted obj;
    Routine r(obj, QStringLiteral("Load"));
    int value = 0;
    EXPECT_TRUE(
        KES_RUN(r, engine::Result<int>(engine::makeError(engine::err::kAliasNotFound, "X"))));
    EXPECT_TRUE(r.run(3, "ok", [&]() -> engine::Result<int> {
        value = 7;
        return 7;
    }));
    EXPECT_EQ(value, 7);
    ASSERT_EQ(obj.calls.size(), 1);
    EXPECT_TRUE(obj.calls[0].startsWith("13 Load "));
    EXPECT_TRUE(runtime().lastError().statement.contains("kAliasNotFound"));
}

// Cancel abandons the routines above the return-to routine; that routine goes on after the call.
TEST_F(RoutineTest, CancelUnwindsToTheReturnToRoutine) {
    struct Case {
        const char* returnTo;
        QStringList expected;
    };
    const Case cases[] = {
        {"MASTER", {"master-before", "inner-before", "master-after"}},
        {"OUTER", {"master-before", "inner-before", "outer-after", "master-after"}},
        {"NOSUCH", {"master-before", "inner-before", "master-after"}},  // unknown: outermost
    };
    for (const Case& c : cases) {
        runtime().resetForTest();
        Scripted obj;
        obj.answers = {ccMSG_CANCEL};
        obj.returnTo = c.returnTo;
        QStringList done;
        {
            Routine master = Routine::master("VY_UTIL");
            master.run(1, "before", [&] { done << "master-before"; });
            master.run(2, "DO outer", [&] {
                Routine outer = Routine::procedure("outer");
                outer.run(1, "DO inner", [&] {
                    Routine inner(obj, QStringLiteral("Click"));
                    inner.run(1, "before", [&] { done << "inner-before"; });
                    EXPECT_FALSE(
                        inner.run(2, "fail", [] { return failing(engine::err::kSyntaxError); }));
                    EXPECT_TRUE(inner.abandoned());
                    inner.run(3, "after", [&] { done << "inner-after"; });
                });
                outer.run(2, "after", [&] { done << "outer-after"; });
            });
            EXPECT_FALSE(runtime().unwinding());
            master.run(3, "after", [&] { done << "master-after"; });
        }
        EXPECT_EQ(done, c.expected) << c.returnTo;
        EXPECT_FALSE(runtime().executionEnded());
    }
}

TEST_F(RoutineTest, CancelWithoutMasterAbandonsEverything) {
    Scripted obj;
    obj.answers = {ccMSG_CANCEL};
    bool after = false;
    {
        Routine r(obj, QStringLiteral("Click"));
        EXPECT_FALSE(r.run(1, "fail", [] { return failing(engine::err::kSyntaxError); }));
        after = r.run(2, "after", [] {});
    }
    EXPECT_FALSE(after);
    EXPECT_FALSE(runtime().unwinding());
    Routine next(obj, QStringLiteral("Click"));
    EXPECT_TRUE(next.run(1, "runs again", [] {}));
}

TEST_F(RoutineTest, EndExecutionAbandonsAllAndCallsTheAction) {
    int ended = 0;
    runtime().setEndProgramAction([&] { ++ended; });
    runtime().setLastResort([](const PlatformError&, const QString&, int) { return ccMSG_CANCEL; });
    QStringList done;
    {
        Routine master = Routine::master("VY_UTIL");
        master.run(1, "DO p", [&] {
            Routine p = Routine::procedure("p");
            p.run(1, "fail", [] { return failing(engine::err::kDivisionByZero); });
            p.run(2, "after", [&] { done << "p-after"; });
        });
        master.run(2, "after", [&] { done << "master-after"; });
    }
    EXPECT_TRUE(done.isEmpty());
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(runtime().executionEnded());
    EXPECT_FALSE(runtime().unwinding());
}

TEST_F(RoutineTest, PlainProcedureReachesTheHook) {
    ErrorHook::Call seen;
    int calls = 0;
    runtime().replaceErrorHook(
        ErrorHook("DO errproc", ErrorHook::Kind::Procedure, [&](const ErrorHook::Call& c) {
            seen = c;
            if (++calls == 1) runtime().requestRetry();
            return QVariant();
        }));
    int attempts = 0;
    bool after = false;
    {
        Routine p = Routine::procedure("GetDirec", "getdirec.cpp");
        EXPECT_TRUE(p.run(42, "SEEK x", [&] {
            ++attempts;
            return failing(engine::err::kVariableNotFound, "LCX");
        }));
        after = p.run(43, "after", [] {});
    }
    EXPECT_EQ(attempts, 2);  // retried once by the hook, then went on
    EXPECT_TRUE(after);
    EXPECT_EQ(seen.method, "PROCEDURE GETDIREC getdirec.cpp");
    EXPECT_EQ(seen.number, 12);
    EXPECT_EQ(seen.line, 42);
    EXPECT_EQ(seen.parameter.toString(), "LCX");
    EXPECT_EQ(seen.message, "Variable 'LCX' is not found.");
}

TEST_F(RoutineTest, HookKinds) {
    auto answer = [](const ErrorHook::Call&) { return QVariant(QStringLiteral("Retry")); };
    EXPECT_EQ(ErrorHook("DO x", ErrorHook::Kind::Procedure, answer).invoke({}).toString(),
              "Continue");
    EXPECT_EQ(ErrorHook("x()", ErrorHook::Kind::Function, answer).invoke({}).toString(), "Retry");
    EXPECT_FALSE(ErrorHook().invoke({}).isValid());
    // Replacing answers the previous hook, so it can be put back.
    runtime().replaceErrorHook(ErrorHook("first", ErrorHook::Kind::Procedure, answer));
    ErrorHook previous = runtime().replaceErrorHook(ErrorHook());
    EXPECT_EQ(previous.text(), "first");
    EXPECT_FALSE(runtime().errorHook().installed());
}

TEST_F(RoutineTest, DebugWithoutDebuggerGoesOn) {
    Scripted obj;
    obj.answers = {ccMSG_DEBUG};
    int debugged = 0;
    bool after = false;
    {
        Routine r(obj, QStringLiteral("Click"));
        EXPECT_TRUE(r.run(1, "fail", [] { return failing(engine::err::kSyntaxError); }));
        runtime().setDebuggerAction([&](const PlatformError& e) { debugged = e.number(); });
        obj.answers = {ccMSG_DEBUG};
        EXPECT_TRUE(r.run(2, "fail", [] { return failing(engine::err::kDataTypeMismatch); }));
        after = r.run(3, "after", [] {});
    }
    EXPECT_EQ(debugged, 9);
    EXPECT_TRUE(after);
}

// An error inside the handler is handled on its own and does not disturb the first one's outcome.
TEST_F(RoutineTest, NestedErrorWhileHandling) {
    struct Outer {
        QString Name() const { return QStringLiteral("outer"); }
        void Error(int, const QString&, int) {
            Scripted inner;
            inner.answers = {ccMSG_CONTINUE};
            Routine r(inner, QStringLiteral("Log"));
            r.run(1, "fail", [] { return failing(engine::err::kFileInUse); });
            runtime().requestRetry();
            ++handled;
        }
        int handled = 0;
    } obj;
    int attempts = 0;
    Routine r(obj, QStringLiteral("Click"));
    EXPECT_TRUE(r.run(1, "twice", [&] {
        return ++attempts < 2 ? failing(engine::err::kSyntaxError) : engine::Status();
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(obj.handled, 1);
    EXPECT_EQ(runtime().depth(), 1);
}

}  // namespace
}  // namespace errors
