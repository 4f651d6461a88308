/*
 * Tests for ImiDateTime and ImiTimeSpan: the default value, the calendar and range checks on
 * construction, arithmetic across day, month and year ends, the splitting of spans, and formatting
 * and parsing by locale. An invalid value behaves the same way everywhere: its parts read -1, it
 * formats as an empty string, and arithmetic with it stays invalid. Each locale's Format output
 * must parse back with Parse. Format without a locale reads QLocale's application default, so the
 * test that changes that default restores it.
 */
#include "platform/datetime/imidatetime.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

using namespace ZAVEzi;

TEST(AnImiDateTime, startsAtDayZeroAndIsValid)
{
    // A default-constructed value is day zero, and day zero counts as a valid date.
    const ImiDateTime dayZero;
    EXPECT_TRUE(dayZero.IsValid());
    EXPECT_EQ(dayZero.FormatPattern("%Y-%m-%d %H:%M:%S"), "1899-12-30 00:00:00");
    EXPECT_EQ(dayZero, ImiDateTime(1899, 12, 30));
}

TEST(AnImiDateTime, acceptsOnlyRealDatesOfYears100To9999)
{
    // One construction's six parts, and whether the value built from them must be valid.
    struct Case {
        int y, mo, d, h, mi, s;
        bool valid;
    };
    // The rows cover the Gregorian leap rules (2000 is a leap year because it divides by 400; 1900
    // is not, because it divides by 100), a 31st in a 30-day month, both edges of the 100..9999
    // year range, and each clock field one past its top or below zero.
    const Case cases[] = {
        {2008, 6, 5, 14, 3, 9, true},
        {2000, 2, 29, 0, 0, 0, true}, // leap year by 400
        {1900, 2, 29, 0, 0, 0, false}, // no leap year by 100
        {2009, 4, 31, 0, 0, 0, false},
        {100, 1, 1, 0, 0, 0, true},
        {99, 12, 31, 23, 59, 59, false},
        {9999, 12, 31, 23, 59, 59, true},
        {10000, 1, 1, 0, 0, 0, false},
        {0, 0, 0, 0, 0, 0, false},
        {2008, 13, 1, 0, 0, 0, false},
        {2008, 1, 1, 24, 0, 0, false},
        {2008, 1, 1, 0, 60, 0, false},
        {2008, 1, 1, 0, 0, 60, false},
        {2008, 1, 1, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        const ImiDateTime value(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(value.IsValid(), c.valid) << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
        if (c.valid) {
            EXPECT_EQ(value.GetYear(), c.y);
            EXPECT_EQ(value.GetMonth(), c.mo);
            EXPECT_EQ(value.GetDay(), c.d);
            EXPECT_EQ(value.GetHour(), c.h);
            EXPECT_EQ(value.GetMinute(), c.mi);
            EXPECT_EQ(value.GetSecond(), c.s);
        } else {
            // An invalid value keeps none of the rejected input: its year reads -1 and it formats
            // as an empty string.
            EXPECT_EQ(value.GetYear(), -1);
            EXPECT_EQ(value.FormatPattern("%Y"), "");
        }
    }
}

TEST(AnImiDateTime, addsAndSubtractsSpansAcrossMonthAndYearEnds)
{
    const ImiDateTime newYear(2009, 1, 1, 0, 30, 0);
    // 00:30 on 1 January minus one hour crosses both the day and the year, landing on 23:30 of 31
    // December.
    EXPECT_EQ(newYear - ImiTimeSpan(0, 1, 0, 0), ImiDateTime(2008, 12, 31, 23, 30, 0));
    // 23:00 on 31 December plus 1 day 2 hours is 26 hours later, which is 01:00 on 2 January.
    EXPECT_EQ(ImiDateTime(2008, 12, 31, 23, 0, 0) + ImiTimeSpan(1, 2, 0, 0), ImiDateTime(2009, 1, 2, 1, 0, 0));
    // 2008 is a leap year, so one day after 28 February is 29 February, not 1 March.
    EXPECT_EQ(ImiDateTime(2008, 2, 28, 12, 0, 0) + ImiTimeSpan(1, 0, 0, 0), ImiDateTime(2008, 2, 29, 12, 0, 0));
    // Dates before day 0 count backwards correctly.
    EXPECT_EQ(ImiDateTime(1899, 12, 30) - ImiTimeSpan(0, 0, 0, 1), ImiDateTime(1899, 12, 29, 23, 59, 59));
    // 2008 has 366 days, so the difference between the two New Year dates is exactly 366 days.
    EXPECT_EQ(ImiDateTime(2009, 1, 1) - ImiDateTime(2008, 1, 1), ImiTimeSpan(366, 0, 0, 0));
    EXPECT_LT(ImiDateTime(2008, 1, 1), ImiDateTime(2008, 1, 1, 0, 0, 1));

    // Stepping past either end of the year range gives an invalid value rather than one that wraps
    // around.
    EXPECT_FALSE((ImiDateTime(9999, 12, 31, 23, 59, 59) + ImiTimeSpan(0, 0, 0, 1)).IsValid());
    EXPECT_FALSE((ImiDateTime(100, 1, 1) - ImiTimeSpan(0, 0, 0, 1)).IsValid());
    EXPECT_FALSE((ImiDateTime::Invalid() + ImiTimeSpan()).IsValid());
    EXPECT_FALSE((ImiDateTime() + ImiTimeSpan::Invalid()).IsValid());
    // An invalid value orders before the earliest valid date.
    EXPECT_LT(ImiDateTime::Invalid(), ImiDateTime(100, 1, 1));
}

TEST(AnImiTimeSpan, splitsIntoDaysAndClockParts)
{
    const ImiTimeSpan span(1, 2, 3, 4);
    // The span's parts are days, hours, minutes and seconds: 86400 + 7200 + 180 + 4 = 93784
    // seconds.
    EXPECT_EQ(span.GetTotalSeconds(), 86400 + 7200 + 184);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);
    EXPECT_EQ(span.Format("+ %D / %H:%M:%S"), "+ 1 / 02:03:04");
    // Oversized parts carry over: 61 minutes is 1 h 1 min, giving 26 h 1 min, which is 1 day
    // 02:01:00. %H and %M are zero-padded.
    EXPECT_EQ(ImiTimeSpan(0, 25, 61, 0).Format("%D / %H:%M:%S"), "1 / 02:01:00");
    // A negative span splits with every part negative: -1 day -2 hours reads as -1 and -2, not as
    // -2 days plus 22 hours.
    EXPECT_EQ(ImiTimeSpan(-1, -2, 0, 0).GetDays(), -1);
    EXPECT_EQ(ImiTimeSpan(-1, -2, 0, 0).GetHours(), -2);
    // A total in seconds that cannot be held makes the span invalid; INT64_MAX days times 86400
    // seconds overflows.
    EXPECT_FALSE(ImiTimeSpan(INT64_MAX, 0, 0, 0).IsValid());
    EXPECT_FALSE(ImiTimeSpan(0, INT64_MIN, 0, 0).IsValid());
    EXPECT_EQ(ImiTimeSpan::Invalid().Format("%D"), "");
}

TEST(AnImiDateTime, formatsWithTheLocaleAlwaysWithFourDigitYearAndSeconds)
{
    const ImiDateTime value(2008, 6, 5, 14, 3, 9);
    const ImiDateTime early(105, 1, 2, 3, 4, 5);
    struct Case {
        const char* locale;
        ImiDateTimeParts parts;
        const ImiDateTime* value;
        const char* text;
    };
    // en_US uses a 12-hour clock with AM/PM, de_DE puts the day first and pads to two digits, and
    // fi_FI separates the time with dots. Seconds are always shown, and year 105 is padded to
    // 0105.
    const Case cases[] = {
        {"en_US", ImiDateTimeParts::DateAndTime, &value, "6/5/2008 2:03:09 PM"},
        {"en_US", ImiDateTimeParts::DateOnly, &value, "6/5/2008"},
        {"en_US", ImiDateTimeParts::TimeOnly, &value, "2:03:09 PM"},
        {"en_US", ImiDateTimeParts::DateAndTime, &early, "1/2/0105 3:04:05 AM"},
        {"de_DE", ImiDateTimeParts::DateAndTime, &value, "05.06.2008 14:03:09"},
        {"de_DE", ImiDateTimeParts::DateOnly, &value, "05.06.2008"},
        {"de_DE", ImiDateTimeParts::TimeOnly, &value, "14:03:09"},
        {"de_DE", ImiDateTimeParts::DateAndTime, &early, "02.01.0105 03:04:05"},
        {"fi_FI", ImiDateTimeParts::TimeOnly, &value, "14.03.09"},
    };
    for (const Case& c : cases) {
        const QLocale locale(c.locale);
        EXPECT_EQ(c.value->Format(c.parts, locale), c.text) << c.locale;
        // back starts invalid, so the round-trip check can only pass if Parse wrote a value.
        ImiDateTime back = ImiDateTime::Invalid();
        ASSERT_TRUE(ImiDateTime::Parse(c.text, c.parts, locale, back)) << c.locale << " " << c.text;
        // The check compares text rather than values, because a TimeOnly parse puts the clock on
        // day zero and loses the original date.
        EXPECT_EQ(back.Format(c.parts, locale), c.text);
    }
    EXPECT_EQ(ImiDateTime::Invalid().Format(ImiDateTimeParts::DateAndTime, QLocale("en_US")), "");
}

TEST(AnImiDateTime, parsesWhatUsersTypeForTheLocale)
{
    struct Case {
        const char* locale;
        ImiDateTimeParts parts;
        const char* text;
        bool ok;
        const char* iso; // "%Y-%m-%d %H:%M:%S" of the result
    };
    // The rows show what Parse accepts: missing seconds, extra spaces, a date without a time (read
    // as midnight), and the year-first form with dashes or colons even in en_US. It rejects
    // impossible dates, plain words, a month-first slash date in de_DE, and a two-digit year,
    // which is read literally. A TimeOnly parse puts the clock on day zero.
    const Case cases[] = {
        {"en_US", ImiDateTimeParts::DateAndTime, "6/5/2008 2:03 PM", true, "2008-06-05 14:03:00"},
        {"en_US", ImiDateTimeParts::DateAndTime, "  6/5/2008   2:03:09 PM ", true, "2008-06-05 14:03:09"},
        {"en_US", ImiDateTimeParts::DateAndTime, "6/5/2008", true, "2008-06-05 00:00:00"},
        {"en_US", ImiDateTimeParts::DateAndTime, "2008-06-05 14:03:09", true, "2008-06-05 14:03:09"},
        {"en_US", ImiDateTimeParts::DateAndTime, "2008:06:05 14:03:09", true, "2008-06-05 14:03:09"},
        {"en_US", ImiDateTimeParts::DateAndTime, "2/30/2008 1:00:00 PM", false, ""},
        {"en_US", ImiDateTimeParts::DateAndTime, "Tuesday", false, ""},
        {"en_US", ImiDateTimeParts::DateAndTime, "", false, ""},
        {"en_US", ImiDateTimeParts::TimeOnly, "10:20:30 AM", true, "1899-12-30 10:20:30"},
        {"de_DE", ImiDateTimeParts::DateAndTime, "05.06.2008 14:03", true, "2008-06-05 14:03:00"},
        {"de_DE", ImiDateTimeParts::DateAndTime, "5.6.2008 14:03:09", true, "2008-06-05 14:03:09"},
        {"de_DE", ImiDateTimeParts::DateAndTime, "06/05/2008 14:03:09", false, ""},
        {"de_DE", ImiDateTimeParts::DateOnly, "31.12.2008", true, "2008-12-31 00:00:00"},
        {"de_DE", ImiDateTimeParts::DateOnly, "31.12.08", false, ""}, // year 8 is out of range
        // A time that a daylight-saving change skips in some zones is still a clock time here.
        {"de_DE", ImiDateTimeParts::DateAndTime, "30.03.2008 02:30:00", true, "2008-03-30 02:30:00"},
    };
    for (const Case& c : cases) {
        ImiDateTime out(2000, 1, 1);
        EXPECT_EQ(ImiDateTime::Parse(c.text, c.parts, QLocale(c.locale), out), c.ok) << c.locale << " " << c.text;
        EXPECT_EQ(out.FormatPattern("%Y-%m-%d %H:%M:%S"), c.ok ? c.iso : "2000-01-01 00:00:00") << c.text;
    }
}

TEST(AnImiDateTime, usesTheApplicationDefaultLocaleWhenNoneIsGiven)
{
    // A default-constructed QLocale copies the current application default, so restoring it at the
    // end leaves other tests unaffected.
    const QLocale saved;
    QLocale::setDefault(QLocale("de_DE"));
    // Format with no arguments gives both date and time in the application default locale.
    EXPECT_EQ(ImiDateTime(2008, 12, 31, 23, 59, 0).Format(), "31.12.2008 23:59:00");
    QLocale::setDefault(QLocale("en_US"));
    EXPECT_EQ(ImiDateTime(2008, 12, 31, 23, 59, 0).Format(), "12/31/2008 11:59:00 PM");
    QLocale::setDefault(saved);
}

TEST(AnImiDateTime, takesTheClockTimeOfAQDateTime)
{
    // 30 March 2008 is a daylight-saving change day in some zones, yet only the clock fields are
    // taken.
    const QDateTime local(QDate(2008, 3, 30), QTime(14, 3, 9));
    EXPECT_EQ(ImiDateTime::FromQDateTime(local), ImiDateTime(2008, 3, 30, 14, 3, 9));
    // A null QDateTime and year 50, which is below the range, both give an invalid value.
    EXPECT_FALSE(ImiDateTime::FromQDateTime(QDateTime()).IsValid());
    EXPECT_FALSE(ImiDateTime::FromQDateTime(QDateTime(QDate(50, 1, 1), QTime(0, 0))).IsValid());
}
