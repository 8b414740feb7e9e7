#include "statements/resolution.h"

#include <gtest/gtest.h>

namespace errors {
namespace {

TEST(ResolutionTest, Vetting) {
    struct Case {
        QVariant word;
        const char* member;
        const char* window;
    };
    const Case cases[] = {
        {QStringLiteral("Continue"), "Continue", "Continue"},
        {QStringLiteral("Retry"), "Retry", "Retry"},
        {QStringLiteral("Cancel"), "Cancel", "Cancel"},
        {QStringLiteral("Debug"), "Debug", "Debug"},
        {ccMSG_CLOSEFORM, "Continue", "CloseForm"},  // only windows know the close-form word
        {QStringLiteral("Quit"), "Continue", "Continue"},
        {QStringLiteral("retry"), "Continue", "retry"},  // windows compare in capitals
        {QStringLiteral(""), "Continue", "Continue"},
        {QStringLiteral("Bogus"), "Continue", "Continue"},
        {QVariant(), "Continue", "Continue"},
        {QVariant(3), "Continue", "Continue"},
        {QVariant(true), "Continue", "Continue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vetMemberResolution(c.word), c.member) << c.word.toString().toStdString();
        EXPECT_EQ(vetWindowResolution(c.word), c.window) << c.word.toString().toStdString();
    }
}

}  // namespace
}  // namespace errors
