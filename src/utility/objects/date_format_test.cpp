#include "utility/objects/date_format.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace utility::objects {
namespace {

class DateFormatTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(DateFormatTest, Tokens) {
    // Monday, the 5th of March 2001, 09:04:07; and a Wednesday afternoon in 2004.
    const QDateTime morning(QDate(2001, 3, 5), QTime(9, 4, 7));
    const QDateTime afternoon(QDate(2004, 1, 7), QTime(13, 45, 30));
    const QDateTime midnight(QDate(2010, 12, 25), QTime(0, 0, 0));
    const QDateTime noon(QDate(2010, 12, 25), QTime(12, 0, 0));
    struct Case {
        QDateTime when;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {morning, "{MMMM} {d}, {yyyy}", "March 5, 2001"},
        {afternoon, "{dd}.{MM}.{yy}", "07.01.04"},
        {morning, "{d}/{dd}/{M}/{MM}", "5/05/3/03"},
        {morning, "{ddd} {dddd} {MMM}", "Mon Monday Mar"},
        {afternoon, "{dddd}", "Wednesday"},
        {morning, "{h}:{mm}:{ss} {tt}", "9:04:07 am"},
        {morning, "{hh}{H}{HH}{m}{s}{t}", "0990947a"},
        {afternoon, "{h} {hh} {H} {HH} {t} {tt}", "1 01 13 13 p pm"},
        {midnight, "{h} {hh} {H} {HH} {tt}", "12 12 0 00 am"},
        {noon, "{h} {tt}", "12 pm"},
        {afternoon, "no tokens", "no tokens"},
        {afternoon, "", ""},
        {afternoon, "{ddd", ""},  // unclosed: cut before the brace
        {afternoon, "at {yyyy} {MM", "at 2004 "},
        {afternoon, "{bogus}", ""},       // not in the table: vanishes
        {afternoon, "{DD}{Y}{}", ""},     // tokens are case-sensitive
        {afternoon, "a}b{yy}", "a}b04"},  // a stray closing brace stays
        {afternoon, "{{yy}}", "}"},       // the token is "{yy", not in the table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateFormat(c.when, QString::fromLatin1(c.pattern)).toStdString(), c.expected)
            << c.pattern;
    }
}

TEST_F(DateFormatTest, PlainDateHasNoTime) {
    EXPECT_EQ(DateFormat(QDate(2001, 3, 5), "{MMMM} {d}, {yyyy}"), "March 5, 2001");
    EXPECT_EQ(DateFormat(QDate(2001, 3, 5), "[{hh}:{mm}{tt}]"), "[:]");
    EXPECT_EQ(DateFormat(QDate(), "{d}"), "");
}

TEST(ValidateDateTest, Cases) {
    struct Case {
        const char* year;
        const char* month;
        const char* day;
        bool valid;
    };
    const Case cases[] = {
        {"2000", "02", "29", true},  // divisible by 400
        {"1900", "02", "29", true},  // every year divisible by 4 counts
        {"2100", "02", "29", true},
        {"2001", "02", "29", false},
        {"2001", "02", "28", true},
        {"2004", "02", "30", false},
        {"0099", "01", "01", false},  // below 100
        {"0100", "01", "01", true},
        {"2999", "12", "31", true},
        {"3000", "01", "01", false},  // first character not one of 012
        {"2001", "04", "31", false},
        {"2001", "04", "30", true},
        {"2001", "06", "31", false},
        {"2001", "09", "31", false},
        {"2001", "11", "31", false},
        {"2001", "07", "31", true},
        {"2001", "08", "31", true},
        {"2001", "12", "32", false},  // "32" passes the character test, not the range
        {"2001", "13", "01", false},
        {"2001", "00", "01", false},
        {"2001", "01", "00", false},
        {"2001", "20", "01", false},  // month must start with 0 or 1
        {"2001", "01", "40", false},  // day must start with 0..3
        {"20a1", "01", "01", false},
        {"2001", "1a", "01", false},
        {"2001", "1", "01", false},  // too short
        {"201", "01", "01", false},
        {"", "", "", false},
        {"2001xyz", "01zz", "05 ", true},  // later characters are not examined
        {" 2001", "01", "01", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidateDate(c.year, c.month, c.day), c.valid)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

}  // namespace
}  // namespace utility::objects
