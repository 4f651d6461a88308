#pragma once

// A naive (zone-less) calendar date-time and a signed time span, with a
// validity status, formatted and parsed for a locale.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

class QDateTime;
class QLocale;

namespace ZAVEzi {

//! A signed span of whole seconds with a validity status. A default span is
//! zero and valid.
class ImiTimeSpan {
public:
    constexpr ImiTimeSpan() = default;
    //! days + hours + minutes + seconds; the parts may have any sign and are
    //! not limited to their clock ranges. Invalid when the sum is out of range
    //! (more than about 3.6 million days either way).
    ImiTimeSpan(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds);

    static ImiTimeSpan FromSeconds(std::int64_t seconds);
    static ImiTimeSpan Invalid();

    bool IsValid() const { return valid_; }
    //! The span in seconds; 0 when not valid.
    std::int64_t GetTotalSeconds() const { return valid_ ? seconds_ : 0; }
    //! Whole days, truncated toward zero; 0 when not valid.
    std::int64_t GetDays() const;
    //! Hours, minutes and seconds left over after the whole days (each with
    //! the sign of the span, magnitudes below 24, 60 and 60); 0 when not valid.
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;

    //! The span written through a pattern: %D whole days, %H, %M, %S two-digit
    //! hours, minutes and seconds (magnitudes), %% a percent sign; any other
    //! character as it is. Empty for a span that is not valid.
    std::string Format(std::string_view pattern) const;

    ImiTimeSpan operator-() const;
    ImiTimeSpan operator+(const ImiTimeSpan& other) const;
    ImiTimeSpan operator-(const ImiTimeSpan& other) const;

    //! Invalid spans order before valid ones and equal each other.
    std::strong_ordering operator<=>(const ImiTimeSpan& other) const;
    bool operator==(const ImiTimeSpan& other) const { return (*this <=> other) == 0; }

private:
    std::int64_t seconds_ = 0;
    bool valid_ = true;
};

//! Which parts of a date-time a locale text holds.
enum class ImiDateTimeParts { DateAndTime, DateOnly, TimeOnly };

//! A calendar date and clock time to the second, years 100 to 9999, without
//! a time zone, plus a validity status. The default is 30 December 1899
//! 00:00:00 (day 0), valid. Operations that would leave the range give an
//! invalid date-time.
class ImiDateTime {
public:
    ImiDateTime() = default;
    //! Invalid when the parts do not form a date-time of years 100 to 9999.
    ImiDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    static ImiDateTime Invalid();
    //! The clock time shown by the QDateTime in its own zone; invalid for an
    //! invalid QDateTime or a year out of range.
    static ImiDateTime FromQDateTime(const QDateTime& dateTime);

    //! Sets all parts; returns false and makes the status invalid when the
    //! parts do not form a valid date-time.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second);
    //! The date at 00:00:00.
    bool SetDate(int year, int month, int day);
    //! The time on day 0 (30 December 1899).
    bool SetTime(int hour, int minute, int second);

    bool IsValid() const { return valid_; }
    //! The parts; -1 when not valid.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

    //! Invalid when this or the span is not valid or the result leaves the range.
    ImiDateTime operator+(const ImiTimeSpan& span) const;
    ImiDateTime operator-(const ImiTimeSpan& span) const;
    //! The span from other to this; invalid when either is not valid.
    ImiTimeSpan operator-(const ImiDateTime& other) const;

    //! Invalid date-times order before valid ones and equal each other.
    std::strong_ordering operator<=>(const ImiDateTime& other) const;
    bool operator==(const ImiDateTime& other) const { return (*this <=> other) == 0; }

    //! Written through a pattern: %Y four-digit year, %m %d %H %M %S two
    //! digits, %% a percent sign, other characters as they are. Empty for a
    //! date-time that is not valid.
    std::string FormatPattern(std::string_view pattern) const;

    //! The locale's short date and time forms, always with a four-digit year
    //! and with seconds. The overloads without a locale use QLocale() (the
    //! application default, see QLocale::setDefault). Empty when not valid.
    std::string Format(ImiDateTimeParts parts, const QLocale& locale) const;
    std::string Format(ImiDateTimeParts parts = ImiDateTimeParts::DateAndTime) const;

    //! Parses the locale's date and/or time text (as Format writes it; seconds
    //! and, for dates alone, the time may be left out and then count as 0;
    //! ISO "yyyy-MM-dd HH:mm:ss" and EXIF "yyyy:MM:dd HH:mm:ss" are accepted
    //! too). A time alone lies on day 0, a date alone at 00:00:00. Returns
    //! false, leaving out unchanged, when the text is not such a date-time.
    static bool Parse(std::string_view text, ImiDateTimeParts parts, const QLocale& locale, ImiDateTime& out);
    static bool Parse(std::string_view text, ImiDateTimeParts parts, ImiDateTime& out);

    //! The locale's date and time patterns (QLocale format strings) that
    //! Format uses.
    static std::string LocaleDatePattern(const QLocale& locale);
    static std::string LocaleTimePattern(const QLocale& locale);

private:
    ImiDateTime(std::int64_t seconds, bool valid) : seconds_(seconds), valid_(valid) {}
    static ImiDateTime FromSeconds(std::int64_t seconds);

    std::int64_t seconds_ = 0; // from 30 December 1899 00:00:00
    bool valid_ = true;
};

} // namespace ZAVEzi
