/*
 * Parses and formats the date and time values: EXIF date-times that hold either an absolute
 * date-time or a signed shift, IPTC dates and times with a zone, and read-only file times. Raw
 * buffers are read with BoundedScanner, which imitates scanf fields but never reads past the given
 * size, because file data carries no terminating zero. Text goes through ImiDateTime's locale
 * parsing and formatting, and shift text through ParseTimeShift and FormatTimeShift. Each parser
 * builds its result in locals and assigns members only after all fields check out, so a failed
 * read leaves the value as it was.
 */
#include "metadata/values/imivardatetime.h"

#include <climits>
#include <cstring>

namespace ZAVEzi {

namespace {

// The six characters isspace accepts in the C locale, tested without depending on the current
// locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads fields the way the C library's scanf does, but only within
// [pos, end): raw buffers from files carry no terminating zero.
class BoundedScanner {
public:
    BoundedScanner(const char* data, std::size_t size) : pos_(data), end_(data + size) {}
    explicit BoundedScanner(std::string_view text) : BoundedScanner(text.data(), text.size()) {}

    // "%Nd" (width 0: unlimited): blanks, then an optional sign and digits,
    // at most width characters together; at least one digit.
    bool Int(int& out, int width = 0)
    {
        SkipBlanks();
        // Width caps the characters after the skipped blanks, sign included: with width 2, "2024"
        // yields 20 and pos_ stops before "24". A width longer than what remains is clamped to
        // end_.
        const char* const limit = width > 0 && end_ - pos_ > width ? pos_ + width : end_;
        const char* p = pos_;
        bool negative = false;
        if (p < limit && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        const char* const digits = p;
        long long value = 0;
        for (; p < limit && IsDigit(*p); ++p) {
            value = value * 10 + (*p - '0');
            // Stopping above INT_MAX keeps the later cast in range; a longer digit run fails
            // instead of wrapping.
            if (value > INT_MAX)
                return false;
        }
        // A bare sign or no digit fails; by then pos_ has moved only past the blanks, since it is
        // set to p on success alone.
        if (p == digits)
            return false;
        out = static_cast<int>(negative ? -value : value);
        pos_ = p;
        return true;
    }

    // "%c": the next character, blanks included.
    bool Char(char& out)
    {
        // Unlike Int, no blanks are skipped, so a blank here is itself returned as the character.
        if (pos_ == end_)
            return false;
        out = *pos_++;
        return true;
    }

    // A literal character of the format: must be the next character.
    bool Literal(char c)
    {
        // No blanks are skipped: "12 :" fails at the blank before the colon.
        if (pos_ == end_ || *pos_ != c)
            return false;
        ++pos_;
        return true;
    }

    // A blank in the format: any number of blanks, also none.
    void SkipBlanks()
    {
        while (pos_ < end_ && IsBlank(*pos_))
            ++pos_;
    }

private:
    const char* pos_;
    const char* end_;
};

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view Trim(std::string_view text)
{
    text = TrimLeft(text);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The date part of a date-time (00:00:00); invalid stays invalid.
ImiDateTime DateOnly(const ImiDateTime& value)
{
    // Rebuilding from year, month and day drops the clock part, e.g. 6 May 2024 13:45 becomes 6
    // May 2024 00:00.
    return value.IsValid() ? ImiDateTime(value.GetYear(), value.GetMonth(), value.GetDay()) : value;
}

// The clock time of a date-time, on day 0; invalid stays invalid.
ImiDateTime TimeOnly(const ImiDateTime& value)
{
    // The time is set on a default-constructed value, so all IPTC times share one day and compare
    // by clock alone.
    ImiDateTime time;
    if (!value.IsValid() || !time.SetTime(value.GetHour(), value.GetMinute(), value.GetSecond()))
        return ImiDateTime::Invalid();
    return time;
}

// The shift signed by its mode.
ImiTimeSpan SignedShift(ImiDateTimeMode mode, const ImiTimeSpan& shift)
{
    // Makes shifts summable: mode '-' with 1 day gives minus 1 day, mode '+' leaves the span as it
    // is.
    return mode == ImiDateTimeSubtract ? -shift : shift;
}

// 23:59 in seconds, the largest zone; zones are kept non-negative with the sign stored apart.
constexpr std::int64_t MaxZoneSeconds = 23 * 3600 + 59 * 60;

bool ZoneIsValid(const ImiTimeSpan& zone)
{
    return zone.IsValid() && zone.GetTotalSeconds() >= 0 && zone.GetTotalSeconds() <= MaxZoneSeconds;
}

// A zone at the end of an IPTC time text: " + HH:MM", "- HH:MM", "+HHMM"...
// On success, text is shortened to what lies before the sign.
bool SplitZone(std::string_view& text, int& sign, ImiTimeSpan& zone)
{
    // The last '+' or '-' is taken as the zone's sign. E.g. "10:30:00 + 02:00": at is the '+',
    // digits is "02:00", hours 2, minutes 0, and text becomes "10:30:00".
    const std::size_t at = text.find_last_of("+-");
    if (at == std::string_view::npos)
        return false;
    const std::string_view digits = Trim(text.substr(at + 1));
    int hours = 0;
    int minutes = 0;
    const auto two = [](std::string_view s, int& out) {
        if (s.size() != 2 || !IsDigit(s[0]) || !IsDigit(s[1]))
            return false;
        out = (s[0] - '0') * 10 + (s[1] - '0');
        return true;
    };
    // Only "HH:MM" (5 characters) or "HHMM" (4) pass; "+2:00" fails, leaving text, sign and zone
    // untouched.
    const bool parsed = digits.size() == 5 && digits[2] == ':'
        ? two(digits.substr(0, 2), hours) && two(digits.substr(3, 2), minutes)
        : digits.size() == 4 && two(digits.substr(0, 2), hours) && two(digits.substr(2, 2), minutes);
    if (!parsed || hours > 23 || minutes > 59)
        return false;
    // Outputs are written only after the digits and ranges check out.
    sign = text[at];
    zone = ImiTimeSpan(0, hours, minutes, 0);
    text = Trim(text.substr(0, at));
    return true;
}

void WriteTwoDigits(char* out, int value)
{
    // The tens and units digits of value; e.g. 7 gives "07".
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

} // namespace

// Date text helpers

bool FormatLocaleDateTime(const ImiDateTime& dateTime, std::string& out)
{
    if (!dateTime.IsValid())
        return false;
    out = dateTime.Format(ImiDateTimeParts::DateAndTime);
    return true;
}

bool FormatTimeShift(const ImiTimeSpan& span, int sign, std::string& out)
{
    if ((sign != ImiDateTimeAdd && sign != ImiDateTimeSubtract) || !span.IsValid())
        return false;
    // The pattern's leading sign and blank match what ParseTimeShift reads back: the first
    // character is the sign and blanks before the day count are skipped.
    out = span.Format(sign == ImiDateTimeAdd ? "+ %D / %H:%M:%S" : "- %D / %H:%M:%S");
    return true;
}

bool ParseLocaleDateTime(std::string_view text, ImiDateTime& out)
{
    return ImiDateTime::Parse(text, ImiDateTimeParts::DateAndTime, out);
}

bool ParseTimeShift(std::string_view text, ImiTimeSpan& span, int& sign)
{
    // The first character is taken as the sign without checking it; FromText calls this only for
    // text that starts with '+' or '-'.
    BoundedScanner scan(text);
    char first = 0;
    int days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // E.g. "+ 1 / 02:03:04": first is '+', Int skips the blank and reads 1, SkipBlanks passes the
    // blank before '/', then hours 02, minutes 03, seconds 04. Anything after the seconds is not
    // examined.
    if (!scan.Char(first) || !scan.Int(days))
        return false;
    scan.SkipBlanks();
    if (!scan.Literal('/') || !scan.Int(hours, 2) || !scan.Literal(':') || !scan.Int(minutes, 2)
        || !scan.Literal(':') || !scan.Int(seconds, 2))
        return false;
    // The sign says the direction; a negative field would silently reverse it.
    if (days < 0 || hours < 0 || minutes < 0 || seconds < 0)
        return false;
    const ImiTimeSpan parsed(days, hours, minutes, seconds);
    if (!parsed.IsValid())
        return false;
    span = parsed;
    // Through unsigned char, a byte above 0x7F becomes a positive int rather than a negative one.
    sign = static_cast<unsigned char>(first);
    return true;
}

// CImiVarExifDateTime

bool CImiVarExifDateTime::SetDateTime(const ImiDateTime& dateTime)
{
    dateTime_ = dateTime;
    mode_ = ImiDateTimeSet;
    return true;
}

bool CImiVarExifDateTime::SetShift(ImiDateTimeMode mode, const ImiTimeSpan& shift)
{
    // The mode is stored as given; IsValid, ToText and AssignTo treat any code other than '=', '+'
    // or '-' as invalid.
    mode_ = mode;
    shift_ = shift;
    return true;
}

bool CImiVarExifDateTime::IsValid() const
{
    return mode_ == ImiDateTimeSet || mode_ == ImiDateTimeAdd || mode_ == ImiDateTimeSubtract;
}

void CImiVarExifDateTime::AssignTo(CImiAutoRef<CImiVar>& target) const
{
    // A missing target, or one whose class is not exactly this one, gets a full clone, mode and
    // shift included.
    if (!target.IsValid() || !target->IsA(classInfo)) {
        target = Clone();
        return;
    }
    // IsA above matched the exact class this cast names.
    auto& own = static_cast<CImiVarExifDateTime&>(*target);
    switch (mode_) {
    case ImiDateTimeSet:
        own.SetDateTime(dateTime_);
        break;
    case ImiDateTimeAdd:
    case ImiDateTimeSubtract:
        if (own.mode_ == ImiDateTimeAdd || own.mode_ == ImiDateTimeSubtract) {
            // A shift has no date to move: its day 0 would be written as a
            // date. Two shifts add up to one.
            const ImiTimeSpan sum = SignedShift(own.mode_, own.shift_) + SignedShift(mode_, shift_);
            // E.g. target '+' 2 hours, this '-' 5 hours: the sum is minus 3 hours, so the target
            // becomes '-' 3 hours. A zero sum gives '+' with a zero shift.
            own.SetShift(sum < ImiTimeSpan() ? ImiDateTimeSubtract : ImiDateTimeAdd,
                sum < ImiTimeSpan() ? -sum : sum);
        } else {
            // Any target not in a shift mode, '=' or an invalid code, has its date-time moved by
            // the signed shift and is set to mode '='.
            own.SetDateTime(own.dateTime_ + SignedShift(mode_, shift_));
        }
        break;
    // An invalid mode in this value leaves the target unchanged.
    default:
        break;
    }
}

int CImiVarExifDateTime::Compare(const CImiVar& other) const
{
    // Only dateTime_ is compared; mode and shift are ignored, so two shifts of different spans can
    // compare equal.
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return ImiSign(dateTime_, static_cast<const CImiVarExifDateTime&>(other).dateTime_);
}

bool CImiVarExifDateTime::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder)
{
    // count may exceed 19, e.g. when it includes a terminating zero; the scanner is bounded by
    // count, which must not exceed size.
    if (!data || count < 19 || size < static_cast<unsigned long>(count))
        return false;
    BoundedScanner scan(static_cast<const char*>(data), static_cast<std::size_t>(count));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Widths keep fields from running together: "2024:05:06" yields 2024, 5 and 6. A blank-padded
    // field such as " 5" still passes, since Int skips blanks.
    if (!scan.Int(year, 4) || !scan.Literal(':') || !scan.Int(month, 2) || !scan.Literal(':') || !scan.Int(day, 2))
        return false;
    // Any number of blanks, none included, may separate date and time: "2024:05:0613:45:00" also
    // reads.
    scan.SkipBlanks();
    if (!scan.Int(hour, 2) || !scan.Literal(':') || !scan.Int(minute, 2) || !scan.Literal(':')
        || !scan.Int(second, 2))
        return false;
    const ImiDateTime read(year, month, day, hour, minute, second);
    // The constructor decides validity; only on success is dateTime_ replaced, and mode_ stays as
    // it was, even a shift.
    if (!read.IsValid())
        return false;
    dateTime_ = read;
    return true;
}

bool CImiVarExifDateTime::WriteRaw(void* buffer, std::size_t size, ImiByteOrder) const
{
    // A shift has no date-time of its own to write; every failure leaves the buffer untouched.
    if (!buffer || size < GetByteSize() || mode_ != ImiDateTimeSet || !dateTime_.IsValid())
        return false;
    const std::string text = dateTime_.FormatPattern("%Y:%m:%d %H:%M:%S");
    // Keeps the fixed 19-byte layout: formatted text of any other length is not written.
    if (text.size() != GetByteSize())
        return false;
    std::memcpy(buffer, text.data(), text.size());
    return true;
}

bool CImiVarExifDateTime::ToText(std::string& out, int) const
{
    switch (mode_) {
    case ImiDateTimeSet: return FormatLocaleDateTime(dateTime_, out);
    case ImiDateTimeAdd:
    case ImiDateTimeSubtract: return FormatTimeShift(shift_, mode_, out);
    default: return false;
    }
}

bool CImiVarExifDateTime::FromText(std::string_view text, int)
{
    // The trimmed text goes to the parsers, so blanks before a sign do not
    // become the mode.
    const std::string_view trimmed = TrimLeft(text);
    // Empty or all-blank text fails before a first character is examined.
    if (trimmed.empty())
        return false;
    // The first character alone picks the parser, since a shift always starts with its sign.
    if (IsDigit(trimmed.front())) {
        ImiDateTime parsed;
        if (!ParseLocaleDateTime(trimmed, parsed))
            return false;
        // A typed date is a date, also in a value that held a shift.
        return SetDateTime(parsed);
    }
    if (trimmed.front() == '+' || trimmed.front() == '-') {
        ImiTimeSpan shift;
        int sign = 0;
        if (!ParseTimeShift(trimmed, shift, sign))
            return false;
        // sign is '+' or '-' here: it is the trimmed text's first character, already checked
        // above.
        return SetShift(sign, shift);
    }
    return false;
}

// CImiVarIptcDate

void CImiVarIptcDate::SetDate(const ImiDateTime& date)
{
    date_ = DateOnly(date);
}

int CImiVarIptcDate::Compare(const CImiVar& other) const
{
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return ImiSign(date_, static_cast<const CImiVarIptcDate&>(other).date_);
}

bool CImiVarIptcDate::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder)
{
    // The size must be exactly 8; count is only required to be non-negative.
    if (!data || size != GetByteSize() || count < 0)
        return false;
    BoundedScanner scan(static_cast<const char*>(data), size);
    int year = 0, month = 0, day = 0;
    // With no separators the widths split "20240506" into 2024, 05 and 06.
    if (!scan.Int(year, 4) || !scan.Int(month, 2) || !scan.Int(day, 2))
        return false;
    const ImiDateTime read(year, month, day);
    if (!read.IsValid())
        return false;
    date_ = read;
    return true;
}

bool CImiVarIptcDate::WriteRaw(void* buffer, std::size_t size, ImiByteOrder) const
{
    if (!buffer || size < GetByteSize() || !date_.IsValid())
        return false;
    // The pattern needs exactly 8 characters; any other length is refused below without writing.
    const std::string text = date_.FormatPattern("%Y%m%d");
    if (text.size() != GetByteSize())
        return false;
    std::memcpy(buffer, text.data(), text.size());
    return true;
}

bool CImiVarIptcDate::ToText(std::string& out, int) const
{
    if (!date_.IsValid())
        return false;
    out = date_.Format(ImiDateTimeParts::DateOnly);
    return true;
}

bool CImiVarIptcDate::FromText(std::string_view text, int)
{
    ImiDateTime parsed;
    if (!ImiDateTime::Parse(text, ImiDateTimeParts::DateOnly, parsed))
        return false;
    date_ = parsed;
    return true;
}

// CImiVarIptcTime

void CImiVarIptcTime::SetTime(const ImiDateTime& time)
{
    time_ = TimeOnly(time);
}

bool CImiVarIptcTime::SetZone(int sign, const ImiTimeSpan& zone)
{
    if ((sign != '+' && sign != '-') || !ZoneIsValid(zone))
        return false;
    sign_ = sign;
    zone_ = zone;
    return true;
}

bool CImiVarIptcTime::IsValid() const
{
    // Validity rests only on the zone sign: a default value with sign 0 is invalid although its
    // time is 00:00:00.
    return sign_ == '+' || sign_ == '-';
}

int CImiVarIptcTime::Compare(const CImiVar& other) const
{
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return ImiSign(time_, static_cast<const CImiVarIptcTime&>(other).time_);
}

bool CImiVarIptcTime::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder)
{
    // Exactly 11 bytes; e.g. "134500+0200" reads 13, 45, 00, sign '+', and a zone of 2 hours 0
    // minutes.
    if (!data || size != GetByteSize() || count < 0)
        return false;
    BoundedScanner scan(static_cast<const char*>(data), size);
    int hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
    char sign = 0;
    // Char takes the byte after the seconds as the sign without skipping blanks.
    if (!scan.Int(hour, 2) || !scan.Int(minute, 2) || !scan.Int(second, 2) || !scan.Char(sign)
        || !scan.Int(zoneHours, 2) || !scan.Int(zoneMinutes, 2))
        return false;
    ImiDateTime read;
    // Only the time is checked here; sign and zone are stored as read, and WriteRaw later refuses
    // a sign IsValid rejects or a zone outside 0 to 23:59.
    if (!read.SetTime(hour, minute, second))
        return false;
    time_ = read;
    sign_ = static_cast<unsigned char>(sign);
    zone_ = ImiTimeSpan(0, zoneHours, zoneMinutes, 0);
    return true;
}

bool CImiVarIptcTime::WriteRaw(void* buffer, std::size_t size, ImiByteOrder) const
{
    if (!buffer || size < GetByteSize() || !IsValid() || !time_.IsValid() || !ZoneIsValid(zone_))
        return false;
    // 11 characters, no terminating zero: HHMMSS at 0 to 5, the sign at 6, zone HHMM at 7 to 10.
    char text[11];
    WriteTwoDigits(text, time_.GetHour());
    WriteTwoDigits(text + 2, time_.GetMinute());
    WriteTwoDigits(text + 4, time_.GetSecond());
    text[6] = static_cast<char>(sign_);
    // Zone hours from total seconds: 5 h 30 min is 19800 s, giving "05"; the minutes 30 come from
    // GetMinutes.
    WriteTwoDigits(text + 7, static_cast<int>(zone_.GetTotalSeconds() / 3600));
    WriteTwoDigits(text + 9, zone_.GetMinutes());
    std::memcpy(buffer, text, sizeof text);
    return true;
}

bool CImiVarIptcTime::ToText(std::string& out, int) const
{
    if (!time_.IsValid() || !zone_.IsValid())
        return false;
    // The zone is written as " + HH:MM" or " - HH:MM", a form SplitZone reads back in FromText.
    out = time_.Format(ImiDateTimeParts::TimeOnly) + (sign_ == '+' ? " + " : " - ") + zone_.Format("%H:%M");
    return true;
}

bool CImiVarIptcTime::FromText(std::string_view text, int)
{
    std::string_view timeText = Trim(text);
    int sign = sign_;
    ImiTimeSpan zone = zone_;
    // When the text carries no zone, a value that already has a sign keeps its sign and zone.
    if (!SplitZone(timeText, sign, zone) && !IsValid()) {
        // A value of the factory has no zone yet; without one it is never saved.
        sign = '+';
        zone = ImiTimeSpan();
    }
    ImiDateTime parsed;
    // Parse sees only the text before the zone's sign when a zone was split off.
    if (!ImiDateTime::Parse(timeText, ImiDateTimeParts::TimeOnly, parsed))
        return false;
    time_ = parsed;
    sign_ = sign;
    zone_ = zone;
    return true;
}

// CImiVarSysDateTime

int CImiVarSysDateTime::Compare(const CImiVar& other) const
{
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return ImiSign(dateTime_, static_cast<const CImiVarSysDateTime&>(other).dateTime_);
}

bool CImiVarSysDateTime::ReadRaw(const void*, std::size_t, long, ImiByteOrder)
{
    return false;
}

bool CImiVarSysDateTime::WriteRaw(void*, std::size_t, ImiByteOrder) const
{
    return false;
}

bool CImiVarSysDateTime::ToText(std::string& out, int) const
{
    if (!dateTime_.IsValid())
        return false;
    // A fixed day-first pattern, independent of the locale, unlike the EXIF and IPTC text forms.
    out = dateTime_.FormatPattern("%d.%m.%Y %H:%M:%S");
    return true;
}

bool CImiVarSysDateTime::FromText(std::string_view, int)
{
    return false;
}

} // namespace ZAVEzi
