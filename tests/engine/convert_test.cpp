// The four text <-> number conversions, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/convert.h"
#include "engine/fault.h"

using convert::LeadingNumber;
using convert::LocaleNumber;
using convert::NumberText;
using convert::RoundToInt16;
using fault::CalcError;

namespace {

struct TextValue {
    const char *text;
    double value;
};

double Bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

} // namespace

TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
    // clang-format off
    const TextValue cases[] = {
        {"1200mm", 1200},
        {" 12.50", 12.5},
        {"1,200", 1},
        {" ", 0},
        {"", 0},
        {"    1615 198th Street N.E.", 1615198},
        {" 2 45 7", 2457},
        {"1\t2\n3", 123},
        {"- 5", -5},
        {"+7", 7},
        {"1e 3", 1000},
        {"1.1.1", 1.1},
        {"1e1.5", 10},
        {"50.5%", 50.5},
        {"1e", 1},
        {"1e+", 1},
        {"1eA", 1},
        {"1D2", 100},
        {"2.5d-1", 0.25},
        {"1E+3", 1000},
        {".5", 0.5},
        {"12.", 12},
        {".", 0},
        {"-", 0},
        {"abc", 0},
        {".e5", 0},
        {"--5", 0},
        {"0x10", 0},
        {"inf", 0},
        {"nan", 0},
        {"1\r2", 1},
        {"1\xC2\xA0" "2", 1},       // no-break space ends the number
        {"1\xE3\x80\x80" "2", 1},   // ideographic space too
        {"\xEF\xBC\x91", 0},        // a full-width digit is no digit
        {"1e-400", 0},
        {"0.1", 0.1},
        {"7.850000000000001", 7.850000000000001},
        {"12.5", 12.5},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(LeadingNumber, ReadsHexAndOctalLiteralsAsTypedIntegers) {
    // clang-format off
    const TextValue cases[] = {
        {"&H10", 16},      {"&h1f", 31},       {"&HFFFF", -1},     {"&H8000", -32768},
        {"&H7FFF", 32767}, {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"&H0FFFF", -1},
        {"&H 1 0", 16},    {"& H10", 16},      {"&O17", 15},       {"&o177777", -1},
        {"&O200000", 65536}, {"&H", 0},        {"&", 0},           {"&X12", 0},
        {"&H1G", 1},       {"&O8", 0},         {"-&H10", 0},       {"&H000000000001", 1},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(LeadingNumber, OverflowIsAFailure) {
    for (const char *text : {"1e400", "-1e309", "&H100000000", "&O40000000000",
                             "1797693134862315799999e288", "99999999e99999999999999999999"})
        EXPECT_THROW(LeadingNumber(text), CalcError) << text;
    EXPECT_EQ(LeadingNumber("1.7976931348623157e308"), std::numeric_limits<double>::max());
    EXPECT_EQ(LeadingNumber("4.9e-324"), std::numeric_limits<double>::denorm_min());
}

TEST(RoundToInt16, RoundsHalvesToEvenAndChecksTheRange) {
    // clang-format off
    const struct {
        double value;
        int expected;
    } cases[] = {{0.5, 0},     {1.5, 2},       {2.5, 2},         {12.5, 12},  {13.5, 14},
                 {-36.5, -36}, {-0.5, 0},      {0.49999999999999994, 0},      {12.4, 12},
                 {32767, 32767}, {32767.4, 32767}, {-32768.5, -32768}, {-32768, -32768}};
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(RoundToInt16(c.value), c.expected) << c.value;
    for (double v :
         {32767.5, 32768.0, -32769.0, -32768.6, 1e300, std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(RoundToInt16(v), CalcError) << v;
}

TEST(NumberText, WritesFifteenSignificantDigits) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {12, "12"},
        {1200, "1200"},
        {12.5, "12.5"},
        {-7.25, "-7.25"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.5e15, "1.5E+15"},
        {1e15, "1E+15"},
        {999999999999999, "999999999999999"},
        {999999999999999.75, "1E+15"},
        {99999.99999999999, "100000"},
        {9.999999999999999e-05, "0.0001"},
        {0.30000000000000004, "0.3"},
        {0.761036556656023, "0.761036556656023"},
        {0.7610365566560234, "0.761036556656023"},
        {7.850000000000001, "7.85"},
        {1e100, "1E+100"},
        {-1.25e-100, "-1.25E-100"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232E+308"},
        {123456789012345.6, "123456789012346"},
        {0.000123456789012345678, "0.000123456789012346"},
        {1000000, "1000000"},
        {-1000000, "-1000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberText(c.value), c.text) << c.value;
    EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), CalcError);
    EXPECT_THROW(NumberText(std::numeric_limits<double>::quiet_NaN()), CalcError);
}

TEST(NumberText, AgreesWithPrintfG15OnRandomDoubles) {
    // %.15G in the C locale is the reference form; only "-0" differs.
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 200000; ++i) {
        const double v = Bits(rng());
        if (!std::isfinite(v)) continue;
        char ref[64];
        std::snprintf(ref, sizeof ref, "%.15G", v);
        ASSERT_EQ(NumberText(v), std::string(ref) == "-0" ? "0" : ref) << ref;
    }
}

TEST(LocaleNumber, AcceptsWholeNumbersOnly) {
    // clang-format off
    const TextValue numbers[] = {
        {"16", 16},         {" 16 ", 16},      {"+16", 16},      {"-12", -12},
        {"10,000", 10000},  {"1,000.5", 1000.5}, {"1,2,3", 123}, {".5", 0.5},
        {"12.", 12},        {"1e3", 1000},     {"1E+3", 1000},   {"2.5e-1", 0.25},
        {"1e-400", 0},      {"12.5", 12.5},    {"7.85", 7.85},   {"0", 0},
    };
    // clang-format on
    for (const auto &c : numbers) {
        const auto v = LocaleNumber(c.text);
        ASSERT_TRUE(v.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(*v, c.value) << '"' << c.text << '"';
    }
    for (const char *text : {"",     " ",   ".",     "-",       "+",
                             "1e",   "1e+", "1e1.5", "45 Help", "1 000",
                             "0x10", "inf", "nan",   "&H10",    "(16)",
                             "$16",  "16$", ",16",   "1D3",     "\xEF\xBC\x91\xEF\xBC\x96",
                             "1\t",  "\t1", "1..2",  "--1",     "e5"})
        EXPECT_FALSE(LocaleNumber(text).has_value()) << '"' << text << '"';
}

TEST(LocaleNumber, OverflowIsAFailure) {
    EXPECT_THROW(LocaleNumber("1e400"), CalcError);
    EXPECT_THROW(LocaleNumber("1.79769313486232E+308"), CalcError);
    EXPECT_THROW(LocaleNumber("-1,000e306"), CalcError);
}

TEST(LocaleNumber, ReadsBackEveryTextNumberTextWrites) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const double v = Bits(rng());
        if (!std::isfinite(v)) continue;
        const std::string text = NumberText(v);
        if (std::fabs(v) >= 1.797693134862315e308) continue; // rounds up past the largest double
        const auto back = LocaleNumber(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(NumberText(*back), text);
        EXPECT_EQ(*back, LeadingNumber(text)) << text;
    }
}
