#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "engine/expr/number_text.h"

namespace engine::expr {
namespace {

TEST(NumberText, StrWidthsRoundingAndOverflow) {
    struct Row {
        double value;
        int width, decimals;
        bool integer;
        const char* expected;
    };
    const Row rows[] = {
        {12.345, 6, 1, false, "  12.3"},    {-999.94, 6, 1, false, "-999.9"},
        {-999.96, 6, 1, false, "  -1E+03"}, {0, 6, 1, false, "   0.0"},
        {0.05, 6, 1, false, "   0.1"},      {-0.04, 6, 1, false, "   0.0"},
        {99999.9, 6, 1, false, "100000"},   {1234567, 6, 1, false, "1.2E+06"},
        {123456, 4, 0, true, "****"},       {HUGE_VAL, 6, 1, false, "******"},
        {std::nan(""), 3, 0, false, "***"}, {5, 0, 0, false, ""},
    };
    std::string out;
    for (const Row& r : rows) {
        formatStr(r.value, r.width, r.decimals, r.integer, out);
        if (std::string(r.expected).size() <= static_cast<size_t>(r.width)) {
            EXPECT_EQ(out, r.expected) << r.value << "," << r.width << "," << r.decimals;
        }
        EXPECT_EQ(out.size(), static_cast<size_t>(r.width)) << r.value;
    }
}

TEST(NumberText, ReadNumberStopsAtFirstNonNumber) {
    EXPECT_EQ(readNumber("  12.5abc"), 12.5);
    EXPECT_EQ(readNumber("-3"), -3);
    EXPECT_EQ(readNumber("1.25E3"), 1250);
    EXPECT_EQ(readNumber("abc"), 0);
    EXPECT_EQ(readNumber(""), 0);
    EXPECT_EQ(readNumber("inf"), 0);
    EXPECT_EQ(readNumber("0x10"), 0);
    bool currency = false;
    EXPECT_EQ(readNumber("$12.5", &currency), 12.5);
    EXPECT_TRUE(currency);
}

}  // namespace
}  // namespace engine::expr

namespace engine::expr {
namespace {

// The printf-free paths must print exactly what printf prints for the rounded value.
TEST(NumberText, FixedFormattingAgreesWithPrintf) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> magnitude(-12, 16);
    std::uniform_int_distribution<int> places(0, 9);
    std::string ours;
    char theirs[512];
    for (int i = 0; i < 200000; ++i) {
        const double sign = (rng() & 1) ? -1.0 : 1.0;
        const double v = sign * std::pow(10.0, magnitude(rng));
        const int d = places(rng);
        formatFixed(v, d, ours);
        double r = roundHalfAway(v, d);
        if (r == 0) r = 0;
        std::snprintf(theirs, sizeof theirs, "%.*f", d, r);
        ASSERT_EQ(ours, theirs) << v << " with " << d;
    }
}

// STR() writes what printf writes for the value rounded at the most decimals that fit.
TEST(NumberText, StrAgreesWithPrintfOfTheRoundedValue) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> magnitude(-8, 16);
    std::string ours;
    char theirs[512];
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        const double sign = (rng() & 1) ? -1.0 : 1.0;
        double v = sign * std::pow(10.0, magnitude(rng));
        if (i % 4 == 0) v = std::round(v * 100) / 100;  // what N(x,2) fields hold
        if (i % 97 == 0) v = sign * (static_cast<double>(rng() % 1000) + 0.5) / 100;  // ties
        const int width = 1 + static_cast<int>(rng() % 20);
        const int decimals = std::min(width, static_cast<int>(rng() % 10));
        formatStr(v, width, decimals, false, ours);
        ASSERT_EQ(ours.size(), static_cast<size_t>(width)) << v;
        for (int d = decimals; d >= 0; --d) {
            double r = roundHalfAway(v, d);
            if (r == 0) r = 0;
            const int n = std::snprintf(theirs, sizeof theirs, "%.*f", d, r);
            if (n <= width) {
                ASSERT_EQ(ours, std::string(static_cast<size_t>(width - n), ' ') + theirs)
                    << v << " in " << width << "," << decimals;
                ++compared;
                break;
            }
        }
    }
    EXPECT_GT(compared, 100000);
}

// A number field's text reads as VAL() reads it, bit for bit, in the general reading and in the
// reader made for its width and decimals: plain digits, blanks, overflow asterisks, exponents,
// stray bytes.
TEST(NumberText, FieldNumbersReadAsReadNumber) {
    // Whatever decimals the field is declared with.
    auto same = [](const std::string& text) {
        const double general = readNumber(text);
        for (int decimals = 0; decimals <= 9; ++decimals) {
            const double fast = readFieldNumber(text.data(), text.size(), decimals);
            if (std::memcmp(&fast, &general, sizeof fast) != 0) return false;
            // And the reader made for a field of this width and these decimals.
            const FieldNumberReader reader =
                fieldNumberReader(static_cast<unsigned>(text.size()), decimals);
            const double made = reader(text.data(), text.size(), decimals);
            if (std::memcmp(&made, &general, sizeof made) != 0) return false;
        }
        return true;
    };
    const char* texts[] = {"    12.50",
                           "   -3.25",
                           "        0",
                           "         ",
                           "  1234567",
                           "  .5     ",
                           "*********",
                           " 1.5E+03 ",
                           "123456789012345678",
                           "  -0.00",
                           "-",
                           "  -  5",
                           "+5",
                           "5.",
                           ".",
                           "\t5",
                           "$12",
                           "12 34",
                           "1.2.3",
                           "-.5",
                           "",
                           "9999999999999.99",
                           "0000012.340",
                           "   -12.345",
                           "  12.345 ",
                           "1234567890123456",
                           "-123456789012345",
                           " 123456789012345",
                           "  -1234.56",
                           "    - 1.00",
                           "   --1.00",
                           "  1-234.56",
                           "   12.3.45",
                           "      0.00",
                           "       .25",
                           "      -.25",
                           ". 918063",
                           "        12345.67",
                           "       -12345.67",
                           "12345678.12"};
    for (const char* t : texts) EXPECT_TRUE(same(t)) << '"' << t << '"';
    std::mt19937_64 rng(3);
    const std::string alphabet = "   --..0123456789012345678901234567890123456789*eE+$";
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        if (i % 2 == 0) {
            // Right-aligned as fields are written: blanks, a sign, digits, a point, digits.
            const int width = 1 + static_cast<int>(rng() % 20);
            const int places = static_cast<int>(rng() % 6);
            char buf[64];
            const double v =
                static_cast<double>(static_cast<std::int64_t>(rng() % 100000000000ULL) -
                                    50000000000LL) /
                std::pow(10.0, static_cast<double>(rng() % 9));
            std::snprintf(buf, sizeof buf, "%*.*f", width, places, v);
            text = buf;
        } else {
            const size_t width = 1 + rng() % 20;
            for (size_t k = 0; k < width; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
        }
        ASSERT_TRUE(same(text)) << '"' << text << '"';
    }
    // Nearly what fields hold: blanks, then digits with a stray sign, point, blank or asterisk.
    for (int i = 0; i < 200000; ++i) {
        const size_t width = 8 + rng() % 9;
        std::string text(width, ' ');
        for (size_t k = rng() % (width + 1); k < width; ++k) {
            const unsigned r = static_cast<unsigned>(rng() % 24);
            text[k] = r < 20 ? static_cast<char>('0' + r % 10) : " -.*"[r - 20];
        }
        if (rng() % 2) text[width - 1 - rng() % 4] = '.';
        ASSERT_TRUE(same(text)) << '"' << text << '"';
    }
}

TEST(NumberText, DecimalReadingAgreesWithStrtod) {
    std::mt19937_64 rng(11);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        const int intDigits = static_cast<int>(rng() % 10);
        const int fracDigits = static_cast<int>(rng() % 7);
        const std::uint64_t a = rng() % 10'000'000'000ULL;
        const std::uint64_t b = rng() % 10'000'000ULL;
        std::snprintf(text, sizeof text, "%s%.*llu.%0*llu", (rng() & 1) ? "-" : " ", intDigits,
                      static_cast<unsigned long long>(a % (intDigits ? 10'000'000'000ULL : 1)),
                      fracDigits, static_cast<unsigned long long>(b % 1'000'000ULL));
        ASSERT_EQ(readNumber(text), std::strtod(text, nullptr)) << text;
    }
}

}  // namespace
}  // namespace engine::expr
