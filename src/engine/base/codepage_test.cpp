#include "engine/base/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::text {
namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

struct Case {
    int codepage;
    const char* text;  // UTF-8
    std::string stored;
};

TEST(Codepage, TextComesBackAsTheCodePageHoldsIt) {
    const Case cases[] = {
        {1252, "Café €uro “quoted” …",
         bytes({0x43, 0x61, 0x66, 0xE9, 0x20, 0x80, 0x75, 0x72, 0x6F, 0x20,
                0x93, 0x71, 0x75, 0x6F, 0x74, 0x65, 0x64, 0x94, 0x20, 0x85})},
        {1250, "Šibenik Łódź",
         bytes({0x8A, 0x69, 0x62, 0x65, 0x6E, 0x69, 0x6B, 0x20, 0xA3, 0xF3, 0x64, 0x9F})},
        {1251, "Отчёт Ж", bytes({0xCE, 0xF2, 0xF7, 0xB8, 0xF2, 0x20, 0xC6})},
        {866, "Жук ё", bytes({0x86, 0xE3, 0xAA, 0x20, 0xF1})},
        {437, "Müller", bytes({0x4D, 0x81, 0x6C, 0x6C, 0x65, 0x72})},
        {10000, "Müller", bytes({0x4D, 0x9F, 0x6C, 0x6C, 0x65, 0x72})},
        {895, "Čech", bytes({0x80, 0x65, 0x63, 0x68})},
        {620, "Łódź", bytes({0x9C, 0xA2, 0x64, 0xA6})},
        {932, "日本語テキスト",
         bytes(
             {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x83, 0x65, 0x83, 0x4C, 0x83, 0x58, 0x83, 0x67})},
        {936, "中文", bytes({0xD6, 0xD0, 0xCE, 0xC4})},
        {949, "한국어", bytes({0xC7, 0xD1, 0xB1, 0xB9, 0xBE, 0xEE})},
        {950, "繁體", bytes({0xC1, 0x63, 0xC5, 0xE9})},
        {kRaw, "Müller", "Müller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + c.text);
        Result<std::string> stored = fromUtf8(c.text, c.codepage);
        ASSERT_TRUE(stored.ok()) << stored.error().message;
        EXPECT_EQ(*stored, c.stored);
        EXPECT_EQ(toUtf8(c.stored, c.codepage), c.text);
    }
}

TEST(Codepage, WhatDoesNotFitIsAnErrorNotAQuestionMark) {
    const struct {
        int codepage;
        const char* text;
        const char* shown;
    } cases[] = {
        {1252, "Łódź", "'Ł' (U+0141) has no place in code page 1252"},
        {1251, "€ and Ł", "'Ł' (U+0141)"},
        {866, "x€", "'€' (U+20AC)"},
        {1250, "Ж", "'Ж' (U+0416)"},
        {932, "Ł", "'Ł' (U+0141)"},
        {1252, "\xC3", "not UTF-8 text at byte 1"},
        {1252, "ab\xC0\xAF", "not UTF-8 text at byte 3"},    // overlong '/'
        {1252, "\xED\xA0\x80", "not UTF-8 text at byte 1"},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result<std::string> r = fromUtf8(c.text, c.codepage, "NAME");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().number, err::kInvalidArgument);
        EXPECT_EQ(r.error().parameter, "NAME");
        EXPECT_NE(r.error().message.find(c.shown), std::string::npos) << r.error().message;
    }
    EXPECT_EQ(fromUtf8Lossy("Łódź", 1252),
              "?\xF3"
              "d?");
}

TEST(Codepage, EveryByteOfASingleBytePageComesBack) {
    for (int cp : {437,  620,  737,  850,  852,  857,  861,  865,   866,   874,   895,  1250,
                   1251, 1252, 1253, 1254, 1255, 1256, 1257, 10000, 10006, 10007, 10029}) {
        SCOPED_TRACE(cp);
        ASSERT_TRUE(isSupported(cp));
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            const std::string shown = toUtf8(one, cp);
            if (shown == "\xEF\xBF\xBD") continue;  // no character: U+FFFD
            Result<std::string> back = fromUtf8(shown, cp);
            ASSERT_TRUE(back.ok()) << b;
            EXPECT_EQ(*back, one) << b;
        }
    }
    // 1252's bytes without a character travel as control characters and come back.
    EXPECT_EQ(toUtf8("\x81", 1252), "\xC2\x81");
    EXPECT_EQ(*fromUtf8("\xC2\x81", 1252), "\x81");
    EXPECT_FALSE(fromUtf8("\xC2\x80", 1252).ok());  // 0x80 is the euro sign there
}

TEST(Codepage, MarksAndTheSessionsCodePage) {
    EXPECT_EQ(codepageOfMark(0x03), 1252);
    EXPECT_EQ(codepageOfMark(0xC8), 1250);
    EXPECT_EQ(codepageOfMark(0x7B), 932);
    EXPECT_EQ(codepageOfMark(0x57), 1252);  // a dBASE language driver
    EXPECT_EQ(markOfCodepage(1252), 0x03);
    EXPECT_EQ(markOfCodepage(866), 0x65);
    EXPECT_EQ(codepageOfTable(0x00), 1252);
    EXPECT_TRUE(setSessionCodepage(1251));
    EXPECT_EQ(codepageOfTable(0x00), 1251);
    EXPECT_EQ(codepageOfTable(0xC8), 1250);
    EXPECT_FALSE(setSessionCodepage(12345));
    EXPECT_EQ(sessionCodepage(), 1251);
    EXPECT_TRUE(setSessionCodepage(1252));
}

TEST(Codepage, LettersFollowTheCodePage) {
    const struct {
        int codepage;
        const char* lower;
        const char* upper;
    } cases[] = {
        {1252, "müller café œ š ÿ ß", "MÜLLER CAFÉ Œ Š Ÿ ß"},
        {1250, "łódź šibenik ťava", "ŁÓDŹ ŠIBENIK ŤAVA"},
        {1251, "отчёт жук", "ОТЧЁТ ЖУК"},
        {866, "жук ёж", "ЖУК ЁЖ"},
        {852, "łódź", "ŁÓDŹ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        const Letters& l = letters(c.codepage);
        std::string s = *fromUtf8(c.lower, c.codepage);
        l.toUpper(s);
        EXPECT_EQ(toUtf8(s, c.codepage), c.upper);
        l.toLower(s);
        EXPECT_EQ(toUtf8(s, c.codepage), c.lower);
    }
    const Letters& l1251 = letters(1251);
    const auto zhe = static_cast<unsigned char>(fromUtf8("Ж", 1251)->at(0));
    EXPECT_TRUE(l1251.isLetter(zhe));
    EXPECT_TRUE(l1251.isUpper(zhe));
    EXPECT_FALSE(l1251.isLower(zhe));
    EXPECT_FALSE(letters(1252).isLetter(0x80));  // the euro sign
    EXPECT_TRUE(letters(1250).isLower(0x9A));    // š
    EXPECT_FALSE(letters(1252).isLetter('1'));
}

TEST(Codepage, DoubleBytePagesLeaveTheSecondByteOfAPairAlone) {
    // テキスト: the second bytes are 'e', 'L', 'X', 'g'.
    const std::string stored = *fromUtf8("テキスト ab", 932);
    std::string s = stored;
    letters(932).toUpper(s);
    EXPECT_EQ(toUtf8(s, 932), "テキスト AB");
    letters(932).toLower(s);
    EXPECT_EQ(s, stored);
    EXPECT_EQ(letters(932).width(0x83), 2);
    EXPECT_EQ(letters(932).width('a'), 1);
    EXPECT_TRUE(isDoubleByte(936));
}

}  // namespace
}  // namespace engine::text
