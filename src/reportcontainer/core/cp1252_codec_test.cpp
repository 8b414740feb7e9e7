/*
 * Checks the codec in both directions, over all 256 bytes and over chosen texts at the edges of
 * the mapping.
 */
#include "reportcontainer/core/cp1252_codec.h"

#include <gtest/gtest.h>

namespace reportcontainer {
namespace {

TEST(Cp1252Codec, EveryByteSurvivesTheRoundTrip) {
    Cp1252Codec codec;
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The trip starts from bytes because the other way loses text: several characters share '?'.
    EXPECT_EQ(codec.toAnsi(codec.fromAnsi(all)), all);
}

TEST(Cp1252Codec, MapsTheWindowsRangeAndReplacesTheRest) {
    Cp1252Codec codec;
    // The first case takes the first and last entries of kHigh, 0x80 and 0x9F; the last has an
    // explicit length to keep its NUL.
    struct Case {
        std::u16string text;
        std::string ansi;
    } cases[] = {
        {u"\u20ac\u2122\u0178", "\x80\x99\x9f"},
        {u"\u00e9\u00ff\u00a0", "\xe9\xff\xa0"},
        {u"\u0100\u03a9\u2192", "???"},
        {u"a\U0001F600b", "a?b"},  // a surrogate pair is one character
        {u"x\xD800y", "x?y"},      // a lone surrogate
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(codec.toAnsi(c.text), c.ansi);
    EXPECT_EQ(codec.fromAnsi("\x81\x8d"), u"\u0081\u008d");
}

}  // namespace
}  // namespace reportcontainer
