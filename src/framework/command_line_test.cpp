/*
 * Checks the command-line grammar through a table of parse cases, and the answers of get through
 * separate tests. Each table row is parsed with "w" as the only letter that takes a word, and the
 * return count, flag rows and positional words are compared. The remaining tests cover the word
 * limit, parsing twice with one object, and what get does to the caller's array.
 */
#include "framework/command_line.h"

#include <gtest/gtest.h>

namespace {

using framework::CommandLine;

// Stores each literal as a QString variant, the type parse accepts as a word.
QVariantList words(std::initializer_list<const char*> list) {
    QVariantList result;
    for (const char* word : list) result.append(QString::fromUtf8(word));
    return result;
}

struct ParseCase {
    // Becomes part of the test's name through the lambda at the instantiation, so it has to be
    // unique and made of letters, digits or underscores.
    const char* name;
    QVariantList words;
    // Flag rows plus positional words left over; a word taken by a flag is not counted again.
    int count;
    const char* flags;     // letters of the rows, in order
    QVariantList matched;  // column 2 of every row (null: QVariant())
    QStringList positional;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

// Letters and words are gathered in row order, so a word attached to the wrong row fails even when
// the count is right.
TEST_P(CommandLineParse, RowsAndPositionalWords) {
    const ParseCase& c = GetParam();
    CommandLine line;
    EXPECT_EQ(line.parse(c.words, QStringLiteral("w")), c.count);
    QString letters;
    QVariantList matched;
    for (const framework::FlagRow& row : line.flags()) {
        letters += row.letter;
        matched.append(row.word);
    }
    EXPECT_EQ(letters, QString::fromLatin1(c.flags));
    EXPECT_EQ(matched, c.matched);
    EXPECT_EQ(line.positional(), c.positional);
}

// Equals the default word of a flag row that received nothing.
const QVariant kNull;

// In WfDateExtra, "-wf" makes two rows but only w queues, so the date goes to row 0 and "extra"
// stays positional: 2 rows + 1 word = 3. In DateBeforeW the date comes before anything is waiting,
// so it stays positional and w keeps a null. The two cases with a non-text value show that parsing
// stops there and ignores later words.
INSTANTIATE_TEST_SUITE_P(
    Grammar, CommandLineParse,
    ::testing::Values(
        ParseCase{"NoWords", {}, 0, "", {}, {}},
        ParseCase{"LoneHyphen", words({"-"}), 0, "", {}, {}},
        ParseCase{"BareDoubleHyphen", words({"--"}), 1, "", {}, {"-"}},
        ParseCase{"EscapedNumber", words({"--5"}), 1, "", {}, {"-5"}},
        ParseCase{"TwoFlagsInOneWord", words({"-fu"}), 2, "fu", {kNull, kNull}, {}},
        ParseCase{"WWithDate", words({"-w", "20240105"}), 1, "w", {"20240105"}, {}},
        ParseCase{"WWithoutWord", words({"-w"}), 1, "w", {kNull}, {}},
        ParseCase{"DateBeforeW", words({"20240105", "-w"}), 2, "w", {kNull}, {"20240105"}},
        ParseCase{"WfDateExtra",
                  words({"-wf", "20240105", "extra"}),
                  3,
                  "wf",
                  {"20240105", kNull},
                  {"extra"}},
        ParseCase{"TwoWsTwoWords", words({"-ww", "1", "2"}), 2, "ww", {"1", "2"}, {}},
        ParseCase{"CapitalWTakesNothing", words({"-W", "x"}), 2, "W", {kNull}, {"x"}},
        ParseCase{"RepeatedFlag", words({"-f", "-f"}), 2, "ff", {kNull, kNull}, {}},
        ParseCase{"EscapedWordFeedsW", words({"-w", "--x"}), 1, "w", {"-x"}, {}},
        ParseCase{"StopsAtFirstNonText",
                  QVariantList{QStringLiteral("-f"), QVariant(), QStringLiteral("-u")},
                  1,
                  "f",
                  {kNull},
                  {}},
        ParseCase{"NumberIsNotAWord",
                  QVariantList{QStringLiteral("a"), 5, QStringLiteral("b")},
                  1,
                  "",
                  {},
                  {"a"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CommandLine, OnlyTheFirst26WordsCount) {
    QVariantList many;
    // Makes p0 to p29; with 26 words looked at, the last one kept is p25.
    for (int i = 0; i < 30; ++i) many.append(QStringLiteral("p%1").arg(i));
    CommandLine line;
    EXPECT_EQ(line.parse(many, {}), 26);
    EXPECT_EQ(line.positional().back(), QStringLiteral("p25"));
}

TEST(CommandLine, ParseStartsAfresh) {
    CommandLine line;
    line.parse(words({"-f", "x"}), {});
    // The first parse left one row and one word, so without clearing the answer would be 3 instead
    // of 1.
    EXPECT_EQ(line.parse(words({"-u"}), {}), 1);
    EXPECT_EQ(line.positional().size(), 0);
}

TEST(CommandLine, Questions) {
    CommandLine line;
    const QString withWord = QStringLiteral("w");
    // Gives the rows f, w, W, w and the words "a" and "b"; the first w takes the date, and the
    // last finds no word after it.
    line.parse(words({"-fw", "20240105", "a", "b", "-W", "-w"}), withWord);

    QVariantList array{QStringLiteral("untouched")};
    // Flags without a parameter: 1 or 0, the array untouched.
    EXPECT_EQ(line.get(QStringLiteral("f"), &array, withWord), QVariant(1));
    EXPECT_EQ(line.get(QStringLiteral("u"), nullptr, withWord), QVariant(0));
    // Letters are case-sensitive: W is not among the parameter letters, so it is answered as a
    // plain flag and needs no array.
    EXPECT_EQ(line.get(QStringLiteral("W"), nullptr, withWord), QVariant(1));
    EXPECT_EQ(array, QVariantList{QStringLiteral("untouched")});

    // A flag with a parameter: the number of rows, the array filled in order.
    EXPECT_EQ(line.get(QStringLiteral("w"), &array, withWord), QVariant(2));
    // The second w has no word, yet it is counted and keeps its place as a null.
    EXPECT_EQ(array, (QVariantList{QStringLiteral("20240105"), QVariant()}));
    EXPECT_TRUE(line.get(QStringLiteral("w"), nullptr, withWord).isNull());

    // Positional words.
    EXPECT_EQ(line.get(1, &array, withWord), QVariant(1));
    EXPECT_EQ(array, QVariantList{QStringLiteral("a")});
    // A double is accepted as a position as well as an int.
    EXPECT_EQ(line.get(2.0, &array, withWord), QVariant(1));
    EXPECT_EQ(array, QVariantList{QStringLiteral("b")});
    EXPECT_EQ(line.get(3, &array, withWord), QVariant(0));
    // Out of range, the array is still replaced, by a single null, unlike the flag questions that
    // leave it alone.
    EXPECT_EQ(array, QVariantList{QVariant()});
    EXPECT_EQ(line.get(0, &array, withWord), QVariant(0));
    EXPECT_TRUE(line.get(1, nullptr, withWord).isNull());

    // Anything else answers null.
    EXPECT_TRUE(line.get(QVariant(true), &array, withWord).isNull());
    // Neither a boolean nor an empty variant passes as text or number, so no question is
    // recognised.
    EXPECT_TRUE(line.get(QVariant(), &array, withWord).isNull());
}

// With nothing parsed, a parameter flag answers 0 and leaves the array alone, but a missing array
// still gives null rather than 0.
TEST(CommandLine, QuestionsWithoutWords) {
    CommandLine line;
    EXPECT_EQ(line.parse({}, QStringLiteral("w")), 0);
    QVariantList array{QStringLiteral("untouched")};
    EXPECT_EQ(line.get(QStringLiteral("f"), nullptr, QStringLiteral("w")), QVariant(0));
    EXPECT_EQ(line.get(QStringLiteral("w"), &array, QStringLiteral("w")), QVariant(0));
    EXPECT_EQ(array, QVariantList{QStringLiteral("untouched")});
    EXPECT_TRUE(line.get(QStringLiteral("w"), nullptr, QStringLiteral("w")).isNull());
}

}  // namespace
