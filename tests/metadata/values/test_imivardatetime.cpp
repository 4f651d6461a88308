/*
 * Unit tests for the date and time metadata values: the Exif date-time with its absolute mode '='
 * and its shift modes '+' and '-', the IPTC date and time, and the system date-time, plus
 * byte-level agreement with Exiv2. Most checks go through small helpers that build a value, call
 * ToText or WriteRaw into an exactly sized buffer and compare strings. A failing call inside a
 * helper therefore shows up as an expectation failure there. Locale-dependent text is checked
 * under a PinnedLocale, which must outlive the checks because it restores the previous default
 * only when destroyed. Failed reads and parses are checked to leave the prior value in place.
 */
#include "metadata/values/imivardatetime.h"
#include "metadata/values/imivartext.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace ZAVEzi;

namespace {

// Pins the application's default locale for one test.
class PinnedLocale {
public:
    // Replaces the process-wide default locale; saved_ already holds the old default by then,
    // because members are initialised before the constructor body runs.
    explicit PinnedLocale(const char* name) { QLocale::setDefault(QLocale(name)); }
    // Restores the locale captured in saved_, so a test that pins a locale leaves the default as
    // it found it, even when an ASSERT returns early.
    ~PinnedLocale() { QLocale::setDefault(saved_); }
    // Copying is deleted so that two objects cannot both restore the same saved locale.
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    // A default-constructed QLocale takes the default locale current at construction, before the
    // constructor body changes it.
    QLocale saved_;
};

// A heap block of exactly these bytes: no terminating zero to lean on.
std::unique_ptr<char[]> ExactBuffer(std::string_view bytes)
{
    // Sized to the byte count only, so a read past the end runs off the block instead of finding a
    // terminating zero; an empty view gives a block with no bytes at all.
    auto buffer = std::make_unique<char[]>(bytes.size());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

// Reports a failed ToText as a test failure but still returns whatever ended up in the string, so
// callers can compare it against the expected text either way.
std::string Text(const CImiVar& value)
{
    std::string text;
    EXPECT_TRUE(value.ToText(text, 0));
    return text;
}

std::string Raw(const CImiVar& value)
{
    // The buffer is sized from GetByteSize, so this also checks that the reported size is enough
    // for WriteRaw; for the Exif date that is 19 bytes, without a terminating zero.
    std::string raw(value.GetByteSize(), '\0');
    EXPECT_TRUE(value.WriteRaw(raw.data(), raw.size(), ImiLittleEndian));
    return raw;
}

CImiVarRef ExifDate(int y, int mo, int d, int h, int mi, int s)
{
    // The raw pointer is handed straight to a CImiVarRef; callers never delete it themselves.
    return new CImiVarExifDateTime(ImiDateTime(y, mo, d, h, mi, s));
}

CImiVarRef Shift(ImiDateTimeMode mode, ImiTimeSpan span)
{
    // A default value starts in mode '=' until SetShift sets the mode and span.
    auto* value = new CImiVarExifDateTime;
    value->SetShift(mode, span);
    return value;
}

const CImiVarExifDateTime& AsExif(const CImiVarRef& value)
{
    // Unchecked downcast: the caller must know the value is a CImiVarExifDateTime.
    return static_cast<const CImiVarExifDateTime&>(*value);
}

} // namespace

TEST(ACImiVarExifDateTime, readsAndWritesTheExifForm)
{
    // Twenty bytes: the 19 text characters plus a terminating zero.
    const std::string exif = std::string("2008:06:05 14:03:09") + '\0';
    CImiVarExifDateTime value;
    // A count of 20 matches the terminated form; the count of 18 read below, short of the 19 text
    // characters, is rejected.
    ASSERT_TRUE(value.ReadRaw(exif.data(), exif.size(), 20, ImiLittleEndian));
    EXPECT_EQ(value.GetDateTime(), ImiDateTime(2008, 6, 5, 14, 3, 9));
    // Only 19 bytes come back because GetByteSize reports 19, so no terminator is written.
    EXPECT_EQ(Raw(value), "2008:06:05 14:03:09");
    EXPECT_FALSE(value.ReadRaw(exif.data(), exif.size(), 18, ImiLittleEndian));
}

TEST(ACImiVarExifDateTime, readsOnlyWithinItsBytes)
{
    struct Case {
        const char* name;
        std::string raw;
        long count;
        bool ok;
    };
    // Each case reads from an exact-size block. The count may exceed the byte size, as in "cut
    // seconds" with 18 bytes and count 19, and such a read fails. An unterminated valid date
    // passes, and so does a blank before a single seconds digit.
    const Case cases[] = {
        {"unterminated", "2008:06:05 14:03:09", 19, true},
        {"cut seconds", "2008:06:05 14:03:0", 19, false}, // count above size
        {"single-digit seconds at the end", "2008:06:05 14:03: 9", 19, true},
        {"digits run past count", "2008:06:05 14:03:0", 18, false},
        {"zeros", "0000:00:00 00:00:00", 19, false},
        {"blanks", "                   ", 19, false},
        {"thirtieth of February", "2008:02:30 00:00:00", 19, false},
        {"dashes", "2008-06-05 14:03:09", 19, false},
        {"negative month", "2008:-6:05 14:03:09", 19, false},
    };
    for (const Case& c : cases) {
        // Seeded with 2000-01-01 so that a failed read can be seen to leave the previous date
        // untouched.
        CImiVarExifDateTime value(ImiDateTime(2000, 1, 1));
        const auto exact = ExactBuffer(c.raw);
        EXPECT_EQ(value.ReadRaw(exact.get(), c.raw.size(), c.count, ImiLittleEndian), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(value.GetDateTime(), ImiDateTime(2000, 1, 1)) << c.name;
        }
    }
    CImiVarExifDateTime value;
    // Null data and a negative count are rejected outright.
    EXPECT_FALSE(value.ReadRaw(nullptr, 20, 20, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw("2008:06:05 14:03:09", 19, -1, ImiLittleEndian));
}

TEST(ACImiVarExifDateTime, writesZeroPaddedTextOnlyForAValidAbsoluteDate)
{
    // A year below 1000 is zero-padded to four digits: 105 becomes "0105".
    EXPECT_EQ(Raw(*ExifDate(105, 1, 2, 3, 4, 5)), "0105:01:02 03:04:05");
    EXPECT_EQ(Raw(*ExifDate(9999, 12, 31, 23, 59, 59)), "9999:12:31 23:59:59");

    char buffer[19];
    // Filled with 'x' so the final check proves that none of the three failed writes touched a
    // byte.
    std::memset(buffer, 'x', sizeof buffer);
    const std::string untouched(19, 'x');
    // A shift has no date of its own: writing its day 0 would store 1899:12:30.
    EXPECT_FALSE(Shift('+', ImiTimeSpan(1, 0, 0, 0))->WriteRaw(buffer, 19, ImiLittleEndian));
    // An invalid date fails, and so does an 18-byte buffer, one short of the 19 needed.
    EXPECT_FALSE(CImiVarExifDateTime(ImiDateTime::Invalid()).WriteRaw(buffer, 19, ImiLittleEndian));
    EXPECT_FALSE(ExifDate(2008, 6, 5, 0, 0, 0)->WriteRaw(buffer, 18, ImiLittleEndian));
    EXPECT_EQ(std::string(buffer, 19), untouched);
}

TEST(ACImiVarExifDateTime, formatsAndParsesShifts)
{
    const auto forward = Shift('+', ImiTimeSpan(1, 2, 0, 0));
    // Shift text is the sign, the days, a slash, then two-digit hours, minutes and seconds: one
    // day and two hours prints as "+ 1 / 02:00:00".
    EXPECT_EQ(Text(*forward), "+ 1 / 02:00:00");
    EXPECT_EQ(Text(*Shift('-', ImiTimeSpan(12, 3, 4, 5))), "- 12 / 03:04:05");

    struct Case {
        const char* text;
        bool ok;
        ImiDateTimeMode mode;
        ImiTimeSpan shift;
    };
    // Blanks around the sign, days and slash are optional, as "-3/4:05:06" shows. A missing
    // seconds field, a missing slash, a negative day count or a bare sign is rejected.
    const Case cases[] = {
        {"+ 1 / 02:00:00", true, '+', ImiTimeSpan(1, 2, 0, 0)},
        {"-3/4:05:06", true, '-', ImiTimeSpan(3, 4, 5, 6)},
        {"   + 0 / 00:30:00", true, '+', ImiTimeSpan(0, 0, 30, 0)}, // leading blanks before the sign
        {"+ 1 / 02:00", false, '=', {}},
        {"+ 1 02:00:00", false, '=', {}},
        {"+ -1 / 02:00:00", false, '=', {}},
        {"+", false, '=', {}},
        {"Monday", false, '=', {}},
        {"", false, '=', {}},
    };
    for (const Case& c : cases) {
        CImiVarExifDateTime value;
        // A failed parse leaves the fresh value in mode '=' with an empty shift, and the value
        // stays valid in every case.
        EXPECT_EQ(value.FromText(c.text, 0), c.ok) << c.text;
        EXPECT_EQ(value.GetMode(), c.mode) << c.text;
        EXPECT_EQ(value.GetShift(), c.shift) << c.text;
        EXPECT_TRUE(value.IsValid());
    }
}

TEST(ACImiVarExifDateTime, formatsAndParsesDatesInThePinnedLocale)
{
    struct Case {
        const char* locale;
        const char* text;
    };
    // The expected text follows each locale's short date-time form: month first with a 12-hour
    // clock for en_US, and day first with a 24-hour clock for de_DE.
    const Case cases[] = {
        {"en_US", "6/5/2008 2:03:09 PM"},
        {"de_DE", "05.06.2008 14:03:09"},
    };
    for (const Case& c : cases) {
        // Pinned inside the loop, so each iteration's locale is restored before the next one is
        // set.
        PinnedLocale pinned(c.locale);
        const auto value = ExifDate(2008, 6, 5, 14, 3, 9);
        EXPECT_EQ(Text(*value), c.text);
        CImiVarExifDateTime parsed;
        ASSERT_TRUE(parsed.FromText(c.text, 0)) << c.locale;
        EXPECT_EQ(parsed.Compare(*value), 0);
        EXPECT_EQ(Raw(parsed), "2008:06:05 14:03:09");
    }
    // Under de_DE the en_US text no longer parses, so the parser really follows the pinned locale.
    PinnedLocale german("de_DE");
    CImiVarExifDateTime value;
    EXPECT_FALSE(value.FromText("6/5/2008 2:03:09 PM", 0));
}

TEST(ACImiVarExifDateTime, becomesAnAbsoluteDateWhenADateIsTypedIntoAShift)
{
    PinnedLocale pinned("en_US");
    auto value = Shift('-', ImiTimeSpan(0, 1, 0, 0));
    // Typing a whole date into a value in shift mode turns it into an absolute date and drops the
    // minus-one-hour shift.
    ASSERT_TRUE(value->FromText("12/31/2008 11:30:00 PM", 0));
    EXPECT_EQ(AsExif(value).GetMode(), '=');
    EXPECT_EQ(Raw(*value), "2008:12:31 23:30:00");
}

TEST(ACImiVarExifDateTime, shiftsTheTargetsOwnDateAcrossTheYearEnd)
{
    struct Case {
        const char* name;
        ImiDateTimeMode mode;
        ImiTimeSpan shift;
        ImiDateTime before;
        ImiDateTime after;
    };
    const Case cases[] = {
        {"back one hour", '-', ImiTimeSpan(0, 1, 0, 0), ImiDateTime(2009, 1, 1, 0, 30, 0),
            ImiDateTime(2008, 12, 31, 23, 30, 0)},
        {"forward a day and two hours", '+', ImiTimeSpan(1, 2, 0, 0), ImiDateTime(2008, 12, 31, 23, 0, 0),
            ImiDateTime(2009, 1, 2, 1, 0, 0)},
        {"into a leap day", '+', ImiTimeSpan(0, 0, 0, 1), ImiDateTime(2008, 2, 28, 23, 59, 59),
            ImiDateTime(2008, 2, 29, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Target and sharer hold the same object, so the check below shows that AssignTo changes
        // the target in place instead of rebinding it.
        CImiVarRef target = new CImiVarExifDateTime(c.before);
        const CImiVarRef sharer = target;
        // The shift's span is added to or subtracted from the target's own date, and the target
        // ends up absolute: 2009-01-01 00:30 minus one hour is 2008-12-31 23:30.
        Shift(c.mode, c.shift)->AssignTo(target);
        EXPECT_EQ(target.Get(), sharer.Get()) << c.name;
        EXPECT_EQ(AsExif(target).GetDateTime(), c.after) << c.name;
        EXPECT_EQ(AsExif(target).GetMode(), '=') << c.name;
    }

    // The same shift moves each file's own date.
    const auto back = Shift('-', ImiTimeSpan(0, 1, 0, 0));
    CImiVarRef first = ExifDate(2009, 1, 1, 0, 30, 0);
    CImiVarRef second = ExifDate(2010, 7, 1, 12, 0, 0);
    // One shift object is applied twice, and each target moves one hour from its own date.
    back->AssignTo(first);
    back->AssignTo(second);
    EXPECT_EQ(Raw(*first), "2008:12:31 23:30:00");
    EXPECT_EQ(Raw(*second), "2010:07:01 11:00:00");
}

TEST(ACImiVarExifDateTime, neverWritesAShiftThatFoundNoDate)
{
    const auto back = Shift('-', ImiTimeSpan(0, 1, 0, 0));
    // An empty reference holds no date for the shift to act on.
    CImiVarRef empty;
    // AssignTo fills the empty reference with the shift, mode '-' included, and WriteRaw then
    // refuses it because it has no date of its own.
    back->AssignTo(empty);
    ASSERT_TRUE(empty.IsValid());
    EXPECT_EQ(AsExif(empty).GetMode(), '-');
    char buffer[19];
    EXPECT_FALSE(empty->WriteRaw(buffer, sizeof buffer, ImiLittleEndian));

    // Shifting a shift adds the shifts, still without a date.
    Shift('+', ImiTimeSpan(0, 3, 0, 0))->AssignTo(empty);
    EXPECT_EQ(AsExif(empty).GetMode(), '+');
    EXPECT_EQ(AsExif(empty).GetShift(), ImiTimeSpan(0, 2, 0, 0));
    EXPECT_FALSE(empty->WriteRaw(buffer, sizeof buffer, ImiLittleEndian));

    // A target of another class becomes a clone.
    CImiVarRef text = new CImiVarAscii("2008:06:05 14:03:09");
    back->AssignTo(text);
    // The ASCII target is replaced by an Exif date-time instead of having the shift applied to its
    // text.
    EXPECT_TRUE(text->IsA(CImiVarExifDateTime::classInfo));

    // An absolute date replaces a shift.
    ExifDate(2008, 6, 5, 14, 3, 9)->AssignTo(empty);
    EXPECT_EQ(Raw(*empty), "2008:06:05 14:03:09");
}

TEST(ACImiVarExifDateTime, comparesDatesOnlyWithItsOwnClass)
{
    const auto early = ExifDate(2008, 1, 1, 0, 0, 0);
    const auto late = ExifDate(2008, 1, 1, 0, 0, 1);
    // Compare returns exactly -1, 0 or 1 here, and a one-second difference is enough to order two
    // dates.
    EXPECT_EQ(early->Compare(*late), -1);
    EXPECT_EQ(late->Compare(*early), 1);
    EXPECT_EQ(early->Compare(*ExifDate(2008, 1, 1, 0, 0, 0)), 0);

    const CImiVarAscii ascii("2008:01:01 00:00:00");
    EXPECT_NE(early->Compare(ascii), 0);
    // Against another class the result is non-zero and antisymmetric, so mixed lists still sort
    // consistently.
    EXPECT_EQ(early->Compare(ascii), -ascii.Compare(*early));
}

TEST(ACImiVarIptcDate, readsExactlyEightDigits)
{
    struct Case {
        const char* name;
        std::string raw;
        bool ok;
    };
    const Case cases[] = {
        {"date", "20080605", true},
        {"nine bytes", "200806051", false},
        {"seven bytes", "2008060", false},
        {"thirty-first of April", "20080431", false},
        {"zeros", "00000000", false},
        {"blanks", "        ", false},
    };
    for (const Case& c : cases) {
        CImiVarIptcDate value(ImiDateTime(2000, 1, 1));
        const auto exact = ExactBuffer(c.raw);
        // A count of 1 is one IPTC date. The byte size must be exactly 8, so nine or seven bytes
        // fail, as do an impossible calendar date, zeros and blanks.
        EXPECT_EQ(value.ReadRaw(exact.get(), c.raw.size(), 1, ImiLittleEndian), c.ok) << c.name;
        // A failed read leaves the seeded 2000-01-01; a successful read replaces it.
        EXPECT_EQ(value.GetDate(), c.ok ? ImiDateTime(2008, 6, 5) : ImiDateTime(2000, 1, 1)) << c.name;
    }
    CImiVarIptcDate value;
    EXPECT_FALSE(value.ReadRaw(nullptr, 8, 1, ImiLittleEndian));
}

TEST(ACImiVarIptcDate, writesCcyymmddAndTheLocaleDate)
{
    const CImiVarIptcDate value(ImiDateTime(2008, 12, 31, 14, 0, 0));
    // The time of day is dropped: an input at 14:00 yields the bare date.
    EXPECT_EQ(value.GetDate(), ImiDateTime(2008, 12, 31));
    EXPECT_EQ(Raw(value), "20081231");
    // Year 105 is zero-padded to "0105" in the CCYYMMDD form.
    EXPECT_EQ(Raw(CImiVarIptcDate(ImiDateTime(105, 1, 2))), "01050102");
    char buffer[8];
    EXPECT_FALSE(CImiVarIptcDate(ImiDateTime::Invalid()).WriteRaw(buffer, 8, ImiLittleEndian));
    // An invalid date fails, and so does a seven-byte buffer, one short of the eight needed.
    EXPECT_FALSE(value.WriteRaw(buffer, 7, ImiLittleEndian));

    struct Case {
        const char* locale;
        const char* text;
    };
    for (const Case& c : {Case{"en_US", "12/31/2008"}, Case{"de_DE", "31.12.2008"}}) {
        PinnedLocale pinned(c.locale);
        EXPECT_EQ(Text(value), c.text);
        CImiVarIptcDate parsed;
        ASSERT_TRUE(parsed.FromText(c.text, 0));
        EXPECT_EQ(parsed.Compare(value), 0);
        // A failed parse must leave the date parsed just before intact, which the next Compare
        // checks.
        EXPECT_FALSE(parsed.FromText("yesterday", 0));
        EXPECT_EQ(parsed.Compare(value), 0);
    }
}

TEST(ACImiVarIptcTime, readsAndWritesTheElevenCharacterForm)
{
    CImiVarIptcTime value;
    // A default-constructed IPTC time has no zone sign yet and reports itself invalid until a read
    // sets one.
    EXPECT_FALSE(value.IsValid());
    const auto exact = ExactBuffer("102030-0230");
    // Eleven bytes: hhmmss, a sign, then the zone as hhmm, so "102030-0230" is 10:20:30 at minus
    // two hours thirty.
    ASSERT_TRUE(value.ReadRaw(exact.get(), 11, 1, ImiLittleEndian));
    EXPECT_EQ(value.GetSign(), '-');
    EXPECT_EQ(value.GetZone(), ImiTimeSpan(0, 2, 30, 0));
    EXPECT_TRUE(value.IsValid());
    EXPECT_EQ(Raw(value), "102030-0230");

    // The clone must carry the zone sign as well; without a sign a value is invalid and cannot be
    // written.
    const auto clone = value.Clone();
    EXPECT_TRUE(clone->IsValid());
    EXPECT_EQ(clone->Compare(value), 0);
    EXPECT_EQ(Raw(*clone), "102030-0230");

    struct Case {
        const char* name;
        std::string raw;
        bool ok;
    };
    const Case cases[] = {
        {"twelve bytes", "102030+02300", false},
        {"ten bytes", "102030+023", false},
        {"hour 24", "240000+0000", false},
        {"letters", "ab2030+0230", false},
    };
    // A wrong length, hour 24 or non-digits all fail, and the fresh value keeps sign 0.
    for (const Case& c : cases) {
        CImiVarIptcTime other;
        const auto bytes = ExactBuffer(c.raw);
        EXPECT_EQ(other.ReadRaw(bytes.get(), c.raw.size(), 1, ImiLittleEndian), c.ok) << c.name;
        EXPECT_EQ(other.GetSign(), 0) << c.name;
    }
    char buffer[11];
    EXPECT_FALSE(CImiVarIptcTime().WriteRaw(buffer, 11, ImiLittleEndian)); // no zone sign
    EXPECT_FALSE(value.WriteRaw(buffer, 10, ImiLittleEndian));
}

TEST(ACImiVarIptcTime, readsTheZoneThatItsTextCarries)
{
    struct Case {
        const char* locale;
        const char* text;
        bool ok;
        const char* raw;
    };
    // The zone may be written with or without blanks and a colon, but its hours need two digits
    // below 24, so "+ 2:00" and "+ 24:00" fail. In en_US the AM/PM marker comes before the zone,
    // and 2:03:09 PM is stored as 140309.
    const Case cases[] = {
        {"de_DE", "10:20:30 + 02:00", true, "102030+0200"},
        {"de_DE", "10:20:30 - 02:30", true, "102030-0230"},
        {"de_DE", "10:20:30-0530", true, "102030-0530"},
        {"de_DE", "10:20:30 +05:45", true, "102030+0545"},
        {"de_DE", "10:20:30", true, "102030+0000"}, // no zone: +00:00
        {"en_US", "10:20:30 AM + 01:00", true, "102030+0100"},
        {"en_US", "2:03:09 PM - 11:00", true, "140309-1100"},
        {"de_DE", "10:20:30 + 2:00", false, ""},
        {"de_DE", "10:20:30 + 24:00", false, ""},
        {"de_DE", "noon", false, ""},
    };
    for (const Case& c : cases) {
        PinnedLocale pinned(c.locale);
        CImiVarIptcTime value; // as the factory makes it: no sign yet
        // The parse is what supplies the sign here, so IsValid follows the parse result exactly.
        EXPECT_EQ(value.FromText(c.text, 0), c.ok) << c.text;
        EXPECT_EQ(value.IsValid(), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(Raw(value), c.raw) << c.text;
        // What ToText writes reads back the same.
        CImiVarIptcTime back;
        // The ToText output must parse back to the same raw bytes, zone included.
        ASSERT_TRUE(back.FromText(Text(value), 0)) << Text(value);
        EXPECT_EQ(Raw(back), c.raw);
    }
}

TEST(ACImiVarIptcTime, keepsItsZoneWhenTheTextHasNone)
{
    PinnedLocale pinned("de_DE");
    CImiVarIptcTime value;
    ASSERT_TRUE(value.ReadRaw("102030-0230", 11, 1, ImiLittleEndian));
    EXPECT_EQ(Text(value), "10:20:30 - 02:30");
    // Text without a zone changes only the time; the -02:30 read earlier stays, giving
    // "080000-0230".
    ASSERT_TRUE(value.FromText("08:00:00", 0));
    EXPECT_EQ(Raw(value), "080000-0230");
}

TEST(ACImiVarSysDateTime, showsAFixedFormAndHasNoRawForm)
{
    CImiVarSysDateTime value(ImiDateTime(2008, 6, 5, 14, 3, 9));
    // The day-first form is expected here with no locale pinned.
    EXPECT_EQ(Text(value), "05.06.2008 14:03:09");
    EXPECT_TRUE(value.IsValid());
    char buffer[8];
    // This class has no raw form and no text input: WriteRaw, ReadRaw and FromText all fail, while
    // ToText works for a valid date.
    EXPECT_FALSE(value.WriteRaw(buffer, sizeof buffer, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw("20080605", 8, 1, ImiLittleEndian));
    EXPECT_FALSE(value.FromText("05.06.2008 14:03:09", 0));
    std::string out = "kept";
    // For an invalid date ToText fails and leaves the output string as it was.
    EXPECT_FALSE(CImiVarSysDateTime(ImiDateTime::Invalid()).ToText(out, 0));
    EXPECT_EQ(out, "kept");
}

TEST(DateValues, compareByDateWithinAClassAndAntisymmetricallyAcrossClasses)
{
    const CImiVarSysDateTime sysEarly(ImiDateTime(2008, 1, 1));
    const CImiVarSysDateTime sysLate(ImiDateTime(2009, 1, 1));
    EXPECT_EQ(sysEarly.Compare(sysLate), -1);
    EXPECT_EQ(CImiVarIptcDate(ImiDateTime(2009, 1, 1)).Compare(CImiVarIptcDate(ImiDateTime(2008, 1, 1))), 1);
    CImiVarIptcTime morning;
    // Only the time of day matters here, so both times sit on 1899-12-30.
    morning.SetTime(ImiDateTime(1899, 12, 30, 8, 0, 0));
    CImiVarIptcTime evening;
    evening.SetTime(ImiDateTime(1899, 12, 30, 20, 0, 0));
    EXPECT_TRUE(evening.SetZone('-', ImiTimeSpan(0, 5, 0, 0)));
    // Evening's -05:00 zone does not change the order: 08:00 still sorts before 20:00.
    EXPECT_EQ(morning.Compare(evening), -1); // zones are not compared

    const CImiVarIptcDate date(ImiDateTime(2008, 1, 1));
    const CImiVarExifDateTime exif(ImiDateTime(2008, 1, 1));
    const CImiVarAscii ascii("x");
    const CImiVar* values[] = {&sysEarly, &date, &morning, &exif, &ascii};
    // Each ordered pair of the five values is checked, so none compares equal to another and each
    // pair's two results are negatives of each other.
    for (const CImiVar* a : values)
        for (const CImiVar* b : values)
            if (a != b) {
                EXPECT_NE(a->Compare(*b), 0) << a->GetClassInfo().name << " vs " << b->GetClassInfo().name;
                EXPECT_EQ(a->Compare(*b), -b->Compare(*a)) << a->GetClassInfo().name;
            }
}

TEST(DateValues, haveNoIntegerAccessAndFixedSizes)
{
    CImiVarExifDateTime exif;
    CImiVarIptcDate date;
    CImiVarIptcTime time;
    CImiVarSysDateTime sys;
    struct Case {
        CImiVar* value;
        int count;
        std::size_t size;
    };
    // The Exif value reports a count of 19 with 19 bytes, while the IPTC and system values report
    // one element each; none of them supports GetInt or SetInt.
    for (const Case& c : {Case{&exif, 19, 19}, Case{&date, 1, 8}, Case{&time, 1, 11}, Case{&sys, 1, 8}}) {
        std::int64_t n = 0;
        EXPECT_FALSE(c.value->GetInt(n, 0));
        EXPECT_FALSE(c.value->SetInt(1, 0));
        EXPECT_EQ(c.value->GetCount(), c.count);
        EXPECT_EQ(c.value->GetByteSize(), c.size);
    }
    // A default Exif value holds 1899-12-30 in absolute mode.
    EXPECT_EQ(exif.GetDateTime(), ImiDateTime(1899, 12, 30));
    EXPECT_EQ(exif.GetMode(), '=');
    // The mode 'x' makes the value invalid, after which ToText fails without touching its output.
    exif.SetShift('x', ImiTimeSpan());
    EXPECT_FALSE(exif.IsValid());
    std::string out = "kept";
    EXPECT_FALSE(exif.ToText(out, 0));
    EXPECT_EQ(out, "kept");
}

#include <exiv2/exiv2.hpp>

namespace {

// The bytes Exiv2 copies out of one of its values, as the image reader gets them.
std::string Exiv2Bytes(const Exiv2::Value& value)
{
    // Sized from Exiv2's own byte count, so copy fills the string exactly, using little-endian
    // order.
    std::string bytes(static_cast<std::size_t>(value.size()), '\0');
    value.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

// What Exiv2 reads from our raw form, as its own text.
std::string ReadByExiv2(Exiv2::TypeId type, const std::string& raw)
{
    auto value = Exiv2::Value::create(type);
    // A non-zero return from read means Exiv2 rejected the bytes; the marker text equals no
    // expected date or time, so the comparison fails visibly.
    if (value->read(reinterpret_cast<const Exiv2::byte*>(raw.data()), static_cast<long>(raw.size()),
            Exiv2::littleEndian)
        != 0)
        return "(unread)";
    return value->toString();
}

} // namespace

TEST(IptcDateValues, agreeWithExiv2OnTheRawForm)
{
    auto date = Exiv2::Value::create(Exiv2::date);
    ASSERT_EQ(date->read("2008-12-31"), 0);
    const std::string dateBytes = Exiv2Bytes(*date);
    CImiVarIptcDate ourDate;
    const auto exactDate = ExactBuffer(dateBytes);
    // The element count comes from Exiv2 itself, so this also checks that our reader accepts
    // Exiv2's count for a date.
    ASSERT_TRUE(ourDate.ReadRaw(exactDate.get(), dateBytes.size(), date->count(), ImiLittleEndian));
    EXPECT_EQ(ourDate.GetDate(), ImiDateTime(2008, 12, 31));
    EXPECT_EQ(ReadByExiv2(Exiv2::date, Raw(ourDate)), "2008-12-31");

    auto time = Exiv2::Value::create(Exiv2::time);
    ASSERT_EQ(time->read("10:20:30-02:30"), 0);
    const std::string timeBytes = Exiv2Bytes(*time);
    CImiVarIptcTime ourTime;
    const auto exactTime = ExactBuffer(timeBytes);
    ASSERT_TRUE(ourTime.ReadRaw(exactTime.get(), timeBytes.size(), time->count(), ImiLittleEndian));
    EXPECT_EQ(ourTime.GetSign(), '-');
    // Round trip: bytes written by our value are parsed by Exiv2 and must print back as the
    // original text.
    EXPECT_EQ(ReadByExiv2(Exiv2::time, Raw(ourTime)), "10:20:30-02:30");

    // A time typed without a zone is saved with +00:00, which Exiv2 reads.
    PinnedLocale pinned("de_DE");
    CImiVarIptcTime typed;
    ASSERT_TRUE(typed.FromText("23:59:58", 0));
    EXPECT_EQ(ReadByExiv2(Exiv2::time, Raw(typed)), "23:59:58+00:00");
}
