/*
 * Tests number parsing and formatting that must ignore the locale. The suite runs under en_US and
 * de_DE, and SetUp sets both Qt's default locale and the C library's LC_NUMERIC, which TearDown
 * restores. A parser that followed either locale would accept "1,5" under de_DE, or write a comma,
 * and fail the checks. IsWithin is tested once without a locale.
 */
#include "editing/strictnumber.h"
#include "editingtestsupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>

using namespace ZAVEzi;

namespace {

// number is what ParseStrictNumber should yield and whole is what ParseStrictUnsigned should
// yield; nullopt means the text is refused.
struct NumberCase {
    const char* text;
    std::optional<double> number;
    std::optional<unsigned> whole;
};

// Blanks and tabs around the digits and a leading point are accepted. Sign, exponent, hex, comma,
// nan, inf, an inner blank and empty text are refused. 4294967295 is the largest whole taken, and
// one more is still a number but not a whole.
const NumberCase numberCases[] = {
    {" 1.6 ", 1.6, std::nullopt},
    {"\t42\t", 42, 42u},
    {"0", 0, 0u},
    {".5", 0.5, std::nullopt},
    {"1,5", std::nullopt, std::nullopt},
    {"1.000,5", std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
    {"0x1p3", std::nullopt, std::nullopt},
    {"1e3", std::nullopt, std::nullopt},
    {"-1", std::nullopt, std::nullopt},
    {"+1", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"  ", std::nullopt, std::nullopt},
    {".", std::nullopt, std::nullopt},
    {"1.2.3", std::nullopt, std::nullopt},
    {"4294967295", 4294967295.0, 4294967295u},
    {"4294967296", 4294967296.0, std::nullopt},
    {"1 2", std::nullopt, std::nullopt},
};

class AStrictNumber : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        editingtests::Application();
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam())));
        // The C library's locale too, when the system has it; the parser must
        // not care either way.
        std::setlocale(LC_NUMERIC, (std::string(GetParam()) + ".UTF-8").c_str());
    }
    void TearDown() override
    {
        QLocale::setDefault(previous_);
        std::setlocale(LC_NUMERIC, "C");
    }
    QLocale previous_;
};

} // namespace

TEST_P(AStrictNumber, readsOnlyPlainDecimalsWhateverTheLocale)
{
    for (const NumberCase& c : numberCases) {
        // The sentinels -7 and 7 show that a refused text leaves the output unchanged, which
        // value_or compares against.
        double number = -7;
        EXPECT_EQ(ParseStrictNumber(c.text, number), c.number.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(number, c.number.value_or(-7)) << '"' << c.text << '"';
        unsigned whole = 7;
        EXPECT_EQ(ParseStrictUnsigned(c.text, whole), c.whole.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(whole, c.whole.value_or(7)) << '"' << c.text << '"';
    }
}

TEST_P(AStrictNumber, writesWithAPointAndFifteenDigits)
{
    EXPECT_EQ(FormatNumber15(51.4), "51.4");
    // 48 + 51.4/60 is 48.85666…; fifteen significant digits leave two before the point and
    // thirteen after, the last rounded up to 7.
    EXPECT_EQ(FormatNumber15(48 + 51.4 / 60), "48.8566666666667");
    EXPECT_EQ(FormatNumber15(0), "0");
    EXPECT_EQ(FormatFixed6(180), "180.000000");
    EXPECT_EQ(FormatFixed6(0.5), "0.500000");
}

INSTANTIATE_TEST_SUITE_P(Locales, AStrictNumber, ::testing::Values("en_US", "de_DE"));

TEST(AStrictRangeCheck, failsForNaN)
{
    EXPECT_TRUE(IsWithin(90, 0, 90));
    // The upper bound itself is inside, and NaN fails every comparison, so it is outside.
    EXPECT_FALSE(IsWithin(90.0000001, 0, 90));
    EXPECT_FALSE(IsWithin(std::nan(""), 0, 90));
}
