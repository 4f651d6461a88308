/*
 * Stores a date-time as signed seconds from 30 December 1899 00:00:00 and a span as signed
 * seconds, each with a validity flag that every operation carries forward. Civil dates convert to
 * and from day counts, shifted by DayZero so that day 0 is 30 December 1899. Locale formatting and
 * parsing go through QLocale's short patterns, rewritten to a four-digit year and with seconds.
 * Parsing then tries looser patterns and ISO and EXIF forms in turn, and splits date from time at
 * a blank.
 */
#include "platform/datetime/imidatetime.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace ZAVEzi {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;
constexpr int MinYear = 100;
constexpr int MaxYear = 9999;
// Spans beyond this are never the difference of two date-times in range.
constexpr std::int64_t MaxSpanDays = 3'660'000;
// 3,660,000 days times 86,400 is 316,224,000,000 seconds, far inside int64, so sums of a few such
// values cannot overflow.
constexpr std::int64_t MaxSpanSeconds = MaxSpanDays * SecondsPerDay;

// Rounds toward negative infinity, where C++ division truncates toward zero: FloorDiv(-1, 86400)
// is -1, not 0, so a second before day 0 falls on the day before.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // March counts as the first month, so January and February belong to the year before and the
    // leap day ends the year; DaysFromCivil(1970, 1, 1) traces to doe 135,080 and era 4, giving 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of DaysFromCivil: CivilFromDays(0) is 1 January 1970, with the March-based month
// mapped back and the year moved up for January and February.
constexpr Civil CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// 30 December 1899 lies 25,569 days before 1 January 1970, so DayZero is -25,569 and subtracting
// it turns Unix day numbers into day-0-based ones.
constexpr std::int64_t DayZero = DaysFromCivil(1899, 12, 30);
constexpr std::int64_t MinSeconds = (DaysFromCivil(MinYear, 1, 1) - DayZero) * SecondsPerDay;
// One second before 1 January 10000, that is 31 December 9999 23:59:59.
constexpr std::int64_t MaxSeconds = (DaysFromCivil(MaxYear + 1, 1, 1) - DayZero) * SecondsPerDay - 1;

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects month 1 to 12; the table index would be out of bounds otherwise.
    return month == 2 && IsLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool PartsAreValid(int year, int month, int day, int hour, int minute, int second)
{
    // The month is tested before DaysInMonth is called, and && stops at the first false test, so
    // an out-of-range month never reaches the table.
    return year >= MinYear && year <= MaxYear && month >= 1 && month <= 12 && day >= 1
        && day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59
        && second >= 0 && second <= 59;
}

// Writes the sign first and zero-pads only the digits: -5 at width 2 gives "-05", 100 at width 4
// gives "0100". 24 characters hold any int64.
void AppendNumber(std::string& out, std::int64_t value, int width)
{
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
    const bool negative = value < 0;
    if (negative)
        out += '-';
    const std::string_view magnitude = negative ? text.substr(1) : text;
    for (auto n = static_cast<int>(magnitude.size()); n < width; ++n)
        out += '0';
    out += magnitude;
}

// Spaces that some locales put into their patterns (and users do not type).
QString NormaliseSpaces(QString text)
{
    // Narrow and ordinary no-break spaces become plain spaces, and simplified() trims the text and
    // collapses runs of blanks, so patterns and typed text compare alike.
    text.replace(QChar(0x202F), QChar(' '));
    text.replace(QChar(0x00A0), QChar(' '));
    return text.simplified();
}

// Applies edit to each letter run outside quoted literals of a QLocale pattern.
template <class Edit>
QString EditPatternRuns(const QString& pattern, Edit edit)
{
    // A quote toggles quoting and is copied as is. A letter outside quotes extends over the
    // identical letters after it, and any other character is a run of one. "dd.MM.yy" gives the
    // runs "dd", ".", "MM", "." and "yy".
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QChar('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        if (!quoted && c.isLetter())
            while (end < pattern.size() && pattern[end] == c)
                ++end;
        const QString run = pattern.mid(i, end - i);
        // Only unquoted letter runs go through edit, which also sees the output built so far.
        out += quoted || !c.isLetter() ? run : edit(run, out);
        i = end;
    }
    return out;
}

QString DatePattern(const QLocale& locale)
{
    // Any year run, "y", "yy" or "yyyy", becomes "yyyy": "dd.MM.yy" becomes "dd.MM.yyyy".
    return EditPatternRuns(NormaliseSpaces(locale.dateFormat(QLocale::ShortFormat)),
        [](const QString& run, const QString&) { return run[0] == QChar('y') ? QStringLiteral("yyyy") : run; });
}

QString TimePattern(const QLocale& locale)
{
    const QString pattern = NormaliseSpaces(locale.timeFormat(QLocale::ShortFormat));
    // A pattern that already shows seconds is kept as it is.
    if (pattern.contains(QChar('s')))
        return pattern;
    bool added = false;
    // Only the first minutes run gets seconds: "h:mm AP" becomes "h:mm:ss AP", copying the ':'
    // before the minutes; with a letter or nothing before them, ':' is used.
    return EditPatternRuns(pattern, [&added](const QString& run, const QString& before) {
        if (added || run[0] != QChar('m'))
            return run;
        added = true;
        // Seconds follow the minutes with the separator the locale puts before them.
        const QChar separator = !before.isEmpty() && !before.back().isLetterOrNumber() ? before.back() : QChar(':');
        return run + separator + QStringLiteral("ss");
    });
}

// The pattern with single-letter day, month and hour fields, which read one
// or two digits, so "5.6.2008" reads as well as "05.06.2008".
QString WithShortFields(const QString& pattern)
{
    return EditPatternRuns(pattern, [](const QString& run, const QString&) {
        const QChar c = run[0];
        // Only two-letter runs shorten: "dd.MM.yyyy HH:mm" becomes "d.M.yyyy H:mm", while "MMM"
        // and "yyyy" stay.
        const bool shortens = run.size() == 2 && (c == QChar('d') || c == QChar('M') || c == QChar('H') || c == QChar('h'));
        return shortens ? QString(c) : run;
    });
}

QString WithoutSeconds(const QString& timePattern)
{
    QString out = timePattern;
    // Drops "ss" together with the one separator before it: "HH:mm:ss" becomes "HH:mm". The at > 0
    // test keeps at - 1 in range.
    const qsizetype at = out.indexOf(QStringLiteral("ss"));
    if (at > 0)
        out.remove(at - 1, 3);
    return out;
}

ImiDateTime FromQtParts(const QDate& date, const QTime& time)
{
    // The ImiDateTime constructor applies the 100 to 9999 range, so a QDate year outside it gives
    // an invalid result.
    return ImiDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

bool ParseDate(const QString& text, const QLocale& locale, QDate& out)
{
    const QString pattern = DatePattern(locale);
    // The first pattern that yields a valid date wins, so the locale's own form is preferred over
    // its one-digit form and over ISO and EXIF.
    for (const QString& each :
        {pattern, WithShortFields(pattern), QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy:MM:dd")}) {
        const QDate date = locale.toDate(text, each);
        if (date.isValid()) {
            out = date;
            return true;
        }
    }
    return false;
}

bool ParseTime(const QString& text, const QLocale& locale, QTime& out)
{
    const QString pattern = TimePattern(locale);
    const QString lenient = WithShortFields(pattern);
    // Each locale form is tried with and without seconds before the fixed 24-hour fallbacks.
    for (const QString& each : {pattern, WithoutSeconds(pattern), lenient, WithoutSeconds(lenient),
             QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = locale.toTime(text, each);
        if (time.isValid()) {
            out = time;
            return true;
        }
    }
    return false;
}

// The date and the time are parsed apart, at each blank between them, so that
// no time zone (and no daylight-saving gap) takes part.
bool ParseDateAndTime(const QString& text, const QLocale& locale, QDate& date, QTime& time)
{
    // Every blank is a candidate split: for "5 Jun 2008 14:30" the date part fails at "5" and "5
    // Jun" and succeeds at "5 Jun 2008", with "14:30" as the time.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QChar(' '))
            continue;
        if (ParseDate(text.left(i), locale, date) && ParseTime(text.mid(i + 1), locale, time))
            return true;
    }
    return false;
}

} // namespace

// ImiTimeSpan

ImiTimeSpan::ImiTimeSpan(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds)
{
    // Each part is bounded before it is multiplied and summed, so the arithmetic stays inside
    // int64. ImiTimeSpan(1, -1, 0, 0) is 82,800 seconds.
    const auto within = [](std::int64_t part, std::int64_t limit) { return part >= -limit && part <= limit; };
    if (!within(days, MaxSpanDays) || !within(hours, MaxSpanSeconds / 3600) || !within(minutes, MaxSpanSeconds / 60)
        || !within(seconds, MaxSpanSeconds)) {
        *this = Invalid();
        return;
    }
    *this = FromSeconds(days * SecondsPerDay + hours * 3600 + minutes * 60 + seconds);
}

ImiTimeSpan ImiTimeSpan::FromSeconds(std::int64_t seconds)
{
    ImiTimeSpan span;
    // Both ends of the range are allowed; only a magnitude beyond MaxSpanSeconds is invalid.
    if (seconds > MaxSpanSeconds || seconds < -MaxSpanSeconds)
        return Invalid();
    span.seconds_ = seconds;
    return span;
}

ImiTimeSpan ImiTimeSpan::Invalid()
{
    ImiTimeSpan span;
    span.valid_ = false;
    return span;
}

std::int64_t ImiTimeSpan::GetDays() const
{
    // Division and % truncate toward zero, so every part takes the span's sign: -90,061 seconds
    // gives -1 day, -1 hour, -1 minute and -1 second.
    return GetTotalSeconds() / SecondsPerDay;
}

int ImiTimeSpan::GetHours() const
{
    return static_cast<int>(GetTotalSeconds() % SecondsPerDay / 3600);
}

int ImiTimeSpan::GetMinutes() const
{
    return static_cast<int>(GetTotalSeconds() % 3600 / 60);
}

int ImiTimeSpan::GetSeconds() const
{
    return static_cast<int>(GetTotalSeconds() % 60);
}

std::string ImiTimeSpan::Format(std::string_view pattern) const
{
    std::string out;
    if (!valid_)
        return out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that ends the pattern is copied literally. With "%D %H:%M:%S", -90,061 seconds
        // gives "-1 01:01:01".
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'D': AppendNumber(out, GetDays(), 1); break;
        case 'H': AppendNumber(out, std::abs(GetHours()), 2); break;
        case 'M': AppendNumber(out, std::abs(GetMinutes()), 2); break;
        case 'S': AppendNumber(out, std::abs(GetSeconds()), 2); break;
        case '%': out += '%'; break;
        // An unknown directive is kept with its percent sign: "%x" stays "%x".
        default:
            out += '%';
            out += pattern[i];
        }
    }
    return out;
}

ImiTimeSpan ImiTimeSpan::operator-() const
{
    return valid_ ? FromSeconds(-seconds_) : Invalid();
}

ImiTimeSpan ImiTimeSpan::operator+(const ImiTimeSpan& other) const
{
    // A sum whose magnitude passes MaxSpanSeconds becomes invalid through FromSeconds.
    return valid_ && other.valid_ ? FromSeconds(seconds_ + other.seconds_) : Invalid();
}

ImiTimeSpan ImiTimeSpan::operator-(const ImiTimeSpan& other) const
{
    return valid_ && other.valid_ ? FromSeconds(seconds_ - other.seconds_) : Invalid();
}

std::strong_ordering ImiTimeSpan::operator<=>(const ImiTimeSpan& other) const
{
    // An invalid value orders below any valid one, and two invalid values are equal whatever
    // seconds they hold.
    if (valid_ != other.valid_)
        return valid_ ? std::strong_ordering::greater : std::strong_ordering::less;
    return valid_ ? seconds_ <=> other.seconds_ : std::strong_ordering::equal;
}

// ImiDateTime

ImiDateTime::ImiDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

ImiDateTime ImiDateTime::Invalid()
{
    // Uses the private constructor: zero seconds, not valid.
    return {0, false};
}

ImiDateTime ImiDateTime::FromSeconds(std::int64_t seconds)
{
    if (seconds < MinSeconds || seconds > MaxSeconds)
        return Invalid();
    return {seconds, true};
}

ImiDateTime ImiDateTime::FromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return Invalid();
    // Takes the date and time fields as the QDateTime shows them, so its zone offset plays no
    // part.
    return FromQtParts(dateTime.date(), dateTime.time());
}

bool ImiDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!PartsAreValid(year, month, day, hour, minute, second)) {
        *this = Invalid();
        return false;
    }
    // 1 January 1900 is day 2, so 1 January 1900 12:00:00 is 2 × 86,400 + 43,200 = 216,000
    // seconds.
    const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - DayZero;
    seconds_ = days * SecondsPerDay + hour * 3600 + minute * 60 + second;
    valid_ = true;
    return true;
}

bool ImiDateTime::SetDate(int year, int month, int day)
{
    return SetDateTime(year, month, day, 0, 0, 0);
}

bool ImiDateTime::SetTime(int hour, int minute, int second)
{
    // The parts are checked as on day 0, and the date part is day 0 again.
    return SetDateTime(1899, 12, 30, hour, minute, second);
}

int ImiDateTime::GetYear() const
{
    // FloorDiv places negative seconds on the right day: -1 second is 29 December 1899, and
    // GetHour gives (-1 + 86,400) / 3,600 = 23.
    return valid_ ? static_cast<int>(CivilFromDays(FloorDiv(seconds_, SecondsPerDay) + DayZero).year) : -1;
}

int ImiDateTime::GetMonth() const
{
    return valid_ ? static_cast<int>(CivilFromDays(FloorDiv(seconds_, SecondsPerDay) + DayZero).month) : -1;
}

int ImiDateTime::GetDay() const
{
    return valid_ ? static_cast<int>(CivilFromDays(FloorDiv(seconds_, SecondsPerDay) + DayZero).day) : -1;
}

int ImiDateTime::GetHour() const
{
    return valid_ ? static_cast<int>((seconds_ - FloorDiv(seconds_, SecondsPerDay) * SecondsPerDay) / 3600) : -1;
}

int ImiDateTime::GetMinute() const
{
    return valid_ ? static_cast<int>((seconds_ - FloorDiv(seconds_, 3600) * 3600) / 60) : -1;
}

int ImiDateTime::GetSecond() const
{
    return valid_ ? static_cast<int>(seconds_ - FloorDiv(seconds_, 60) * 60) : -1;
}

ImiDateTime ImiDateTime::operator+(const ImiTimeSpan& span) const
{
    return valid_ && span.IsValid() ? FromSeconds(seconds_ + span.GetTotalSeconds()) : Invalid();
}

ImiDateTime ImiDateTime::operator-(const ImiTimeSpan& span) const
{
    return valid_ && span.IsValid() ? FromSeconds(seconds_ - span.GetTotalSeconds()) : Invalid();
}

ImiTimeSpan ImiDateTime::operator-(const ImiDateTime& other) const
{
    return valid_ && other.valid_ ? ImiTimeSpan::FromSeconds(seconds_ - other.seconds_) : ImiTimeSpan::Invalid();
}

std::strong_ordering ImiDateTime::operator<=>(const ImiDateTime& other) const
{
    if (valid_ != other.valid_)
        return valid_ ? std::strong_ordering::greater : std::strong_ordering::less;
    return valid_ ? seconds_ <=> other.seconds_ : std::strong_ordering::equal;
}

std::string ImiDateTime::FormatPattern(std::string_view pattern) const
{
    std::string out;
    if (!valid_)
        return out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        // Years 100 to 999 get a leading zero, as in "0100".
        case 'Y': AppendNumber(out, GetYear(), 4); break;
        case 'm': AppendNumber(out, GetMonth(), 2); break;
        case 'd': AppendNumber(out, GetDay(), 2); break;
        case 'H': AppendNumber(out, GetHour(), 2); break;
        case 'M': AppendNumber(out, GetMinute(), 2); break;
        case 'S': AppendNumber(out, GetSecond(), 2); break;
        case '%': out += '%'; break;
        default:
            out += '%';
            out += pattern[i];
        }
    }
    return out;
}

std::string ImiDateTime::Format(ImiDateTimeParts parts, const QLocale& locale) const
{
    if (!valid_)
        return {};
    // The QDate and QTime are rebuilt from the parts, so no zone conversion takes place.
    const QDate date(GetYear(), GetMonth(), GetDay());
    const QTime time(GetHour(), GetMinute(), GetSecond());
    QString text;
    switch (parts) {
    case ImiDateTimeParts::DateOnly: text = locale.toString(date, DatePattern(locale)); break;
    case ImiDateTimeParts::TimeOnly: text = locale.toString(time, TimePattern(locale)); break;
    case ImiDateTimeParts::DateAndTime:
        // The date and time are joined by one space, which ParseDateAndTime can split at.
        text = locale.toString(date, DatePattern(locale)) + QChar(' ') + locale.toString(time, TimePattern(locale));
        break;
    }
    return text.toStdString();
}

std::string ImiDateTime::Format(ImiDateTimeParts parts) const
{
    return Format(parts, QLocale());
}

bool ImiDateTime::Parse(std::string_view text, ImiDateTimeParts parts, const QLocale& locale, ImiDateTime& out)
{
    // The input is normalised as the patterns are, so a locale's no-break spaces match typed
    // blanks.
    const QString input = NormaliseSpaces(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Defaults for the parts the text leaves out: day 0, midnight.
    QDate date(1899, 12, 30);
    QTime time(0, 0, 0);
    bool parsed = false;
    switch (parts) {
    case ImiDateTimeParts::DateOnly: parsed = ParseDate(input, locale, date); break;
    case ImiDateTimeParts::TimeOnly: parsed = ParseTime(input, locale, time); break;
    case ImiDateTimeParts::DateAndTime:
        // For DateAndTime, a date with no time is accepted as well and keeps 00:00:00.
        parsed = ParseDateAndTime(input, locale, date, time) || ParseDate(input, locale, date);
        break;
    }
    if (!parsed)
        return false;
    // Rechecks the year range, leaving out unchanged when the parsed year is outside it.
    const ImiDateTime result = FromQtParts(date, time);
    if (!result.IsValid())
        return false;
    out = result;
    return true;
}

bool ImiDateTime::Parse(std::string_view text, ImiDateTimeParts parts, ImiDateTime& out)
{
    return Parse(text, parts, QLocale(), out);
}

// Returns the rewritten pattern that Format uses, not the locale's raw short pattern.
std::string ImiDateTime::LocaleDatePattern(const QLocale& locale)
{
    return DatePattern(locale).toStdString();
}

std::string ImiDateTime::LocaleTimePattern(const QLocale& locale)
{
    return TimePattern(locale).toStdString();
}

} // namespace ZAVEzi
