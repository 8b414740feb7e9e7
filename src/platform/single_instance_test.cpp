/*
 * Exercises the lock and the raise request inside one process, with KESTRINE_LOCK_DIR naming a new
 * temporary directory for each test. Several SingleInstance objects play the part of several
 * program copies.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("KESTRINE_LOCK_DIR", m_dir.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("KESTRINE_LOCK_DIR"); }
    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, SecondLockOfTheSameNameIsRefusedUntilReleased) {
    platform::SingleInstance first(QStringLiteral("KestrineUtilities"));
    EXPECT_NE(first.create(), 0);
    EXPECT_EQ(first.lastError(), 0);
    EXPECT_TRUE(first.owned());

    // The refused object still gets a non-zero handle, because the lock exists; only the error
    // code and owned() tell the two apart.
    platform::SingleInstance second(QStringLiteral("KestrineUtilities"));
    EXPECT_NE(second.create(), 0);
    EXPECT_EQ(second.lastError(), platform::kErrorAlreadyExists);
    EXPECT_FALSE(second.owned());

    platform::SingleInstance otherCase(QStringLiteral("kestrineutilities"));
    otherCase.create();
    EXPECT_EQ(otherCase.lastError(), 0) << "names are case-sensitive";

    first.release();
    // The second object is still alive here with the file open, which shows that a refused copy
    // does not hold the lock.
    platform::SingleInstance third(QStringLiteral("KestrineUtilities"));
    third.create();
    EXPECT_EQ(third.lastError(), 0);
}

TEST_F(SingleInstanceTest, RaiseRequestWithoutHolderAnswersFalse) {
    EXPECT_FALSE(platform::SingleInstance::requestRaise(QStringLiteral("NobodyHome"),
                                                        QStringLiteral("Nobody Home"), 200));
}

TEST_F(SingleInstanceTest, UnusableLockDirectoryIsAFailureNotAnotherCopy) {
    // Directories cannot be created under /proc, so opening the lock file fails and create()
    // answers 0. TearDown() removes this value too.
    qputenv("KESTRINE_LOCK_DIR", "/proc/no-such-dir/locks");
    platform::SingleInstance guard(QStringLiteral("KestrineUtilities"));
    EXPECT_EQ(guard.create(), 0);
    EXPECT_NE(guard.lastError(), 0);
    EXPECT_NE(guard.lastError(), platform::kErrorAlreadyExists);
}

}  // namespace
