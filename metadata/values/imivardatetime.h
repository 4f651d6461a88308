#pragma once

// Date and time values: EXIF date-times (absolute or a shift), IPTC dates and
// times, and the file's own times.

#include "metadata/values/imivar.h"
#include "platform/datetime/imidatetime.h"

#include <string>
#include <string_view>

namespace ZAVEzi {

//! '=' an absolute date-time, '+' a shift forward, '-' a shift back.
using ImiDateTimeMode = int;
inline constexpr ImiDateTimeMode ImiDateTimeSet = '=';
inline constexpr ImiDateTimeMode ImiDateTimeAdd = '+';
inline constexpr ImiDateTimeMode ImiDateTimeSubtract = '-';

//! The locale's date and time (four-digit year, seconds) of QLocale().
//! Returns false, leaving out unchanged, for an invalid date-time.
bool FormatLocaleDateTime(const ImiDateTime& dateTime, std::string& out);
//! "+ D / HH:MM:SS" for sign '+', "- D / HH:MM:SS" for '-'; any other sign
//! returns false and leaves out unchanged.
bool FormatTimeShift(const ImiTimeSpan& span, int sign, std::string& out);
//! Parses the locale's date and time (QLocale()); false, leaving out
//! unchanged, when the text is none.
bool ParseLocaleDateTime(std::string_view text, ImiDateTime& out);
//! Reads "<sign><days> / <hh>:<mm>:<ss>" (blanks allowed before each number
//! and before the slash), as FormatTimeShift writes it. The sign is the first
//! character. False, with the outputs unchanged, unless all five fields are
//! read and the numbers are not negative.
bool ParseTimeShift(std::string_view text, ImiTimeSpan& span, int& sign);

//! An EXIF date-time tag (ascii, 19 characters "YYYY:MM:DD HH:MM:SS"), or a
//! shift that moves the date-time of the value it is assigned to.
class CImiVarExifDateTime : public CImiVar {
    IMI_DECLARE_VAR(CImiVarExifDateTime)

public:
    //! 30 December 1899 00:00:00, mode '=', zero shift.
    CImiVarExifDateTime() : CImiVar(ImiTypeAscii) {}
    explicit CImiVarExifDateTime(const ImiDateTime& dateTime) : CImiVar(ImiTypeAscii), dateTime_(dateTime) {}

    const ImiDateTime& GetDateTime() const { return dateTime_; }
    const ImiTimeSpan& GetShift() const { return shift_; }
    ImiDateTimeMode GetMode() const { return mode_; }
    //! Sets the date-time and mode '='; returns true.
    bool SetDateTime(const ImiDateTime& dateTime);
    //! Sets mode and shift, the date-time unchanged; returns true.
    bool SetShift(ImiDateTimeMode mode, const ImiTimeSpan& shift);

    //! True for the modes '=', '+' and '-'.
    bool IsValid() const override;
    //! Onto another EXIF date-time: '=' sets its date-time; '+' and '-' move
    //! its own date-time by the shift and leave it in mode '='. A target that
    //! is itself a shift takes the sum of both shifts. Any other target
    //! becomes a clone (mode and shift included).
    void AssignTo(CImiAutoRef<CImiVar>& target) const override;
    int GetCount() const override { return 19; }
    std::size_t GetByteSize() const override { return 19; }
    //! By date-time against another EXIF date-time; other classes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! Reads "YYYY:MM:DD HH:MM:SS" within the first count bytes (count at
    //! least 19, at most size). Fails, unchanged, unless the six numbers form
    //! a valid date-time; the mode is not changed.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! 19 characters "YYYY:MM:DD HH:MM:SS", zero-padded, no terminating zero.
    //! Fails, writing nothing, for a shift (it has no date of its own) and for
    //! an invalid date-time.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! '=': FormatLocaleDateTime; '+', '-': FormatTimeShift. Fails otherwise.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! After leading blanks, a digit starts a locale date-time (which sets
    //! mode '='), '+' or '-' a shift; anything else fails.
    bool FromText(std::string_view text, int maxCount = 0) override;

private:
    ImiDateTime dateTime_;
    ImiDateTimeMode mode_ = ImiDateTimeSet;
    ImiTimeSpan shift_;
};

//! An IPTC date (raw form CCYYMMDD), at 00:00:00.
class CImiVarIptcDate : public CImiVar {
    IMI_DECLARE_VAR(CImiVarIptcDate)

public:
    //! 30 December 1899.
    CImiVarIptcDate() : CImiVar(ImiTypeIptcDate) {}
    explicit CImiVarIptcDate(const ImiDateTime& date) : CImiVar(ImiTypeIptcDate) { SetDate(date); }

    const ImiDateTime& GetDate() const { return date_; }
    //! Keeps the date part only.
    void SetDate(const ImiDateTime& date);

    bool IsValid() const override { return true; }
    int GetCount() const override { return 1; }
    std::size_t GetByteSize() const override { return 8; }
    //! By date against another iptcdate; other codes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! Exactly 8 bytes "CCYYMMDD" forming a valid date; else fails, unchanged.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! "CCYYMMDD"; fails, writing nothing, for an invalid date.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! The locale's date (four-digit year); fails for an invalid date.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! The locale's date; fails, unchanged, for anything else.
    bool FromText(std::string_view text, int maxCount = 0) override;

private:
    ImiDateTime date_;
};

//! An IPTC time with its zone offset (raw form HHMMSS+HHMM).
class CImiVarIptcTime : public CImiVar {
    IMI_DECLARE_VAR(CImiVarIptcTime)

public:
    //! 00:00:00 without a zone sign (not valid until a sign is set).
    CImiVarIptcTime() : CImiVar(ImiTypeIptcTime) {}

    //! The time on day 0.
    const ImiDateTime& GetTime() const { return time_; }
    //! '+', '-', or 0 when none was set.
    int GetSign() const { return sign_; }
    //! The zone offset, hours and minutes.
    const ImiTimeSpan& GetZone() const { return zone_; }
    //! Keeps the clock time only.
    void SetTime(const ImiDateTime& time);
    //! False, changing nothing, unless sign is '+' or '-' and the zone lies
    //! within 0 to 23:59.
    bool SetZone(int sign, const ImiTimeSpan& zone);

    //! True when the sign is '+' or '-'.
    bool IsValid() const override;
    int GetCount() const override { return 1; }
    std::size_t GetByteSize() const override { return 11; }
    //! By time against another iptctime; other codes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! Exactly 11 bytes "HHMMSS", a sign, "HHMM"; fails, unchanged, unless
    //! the time is valid.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! The 11 characters of the raw form; fails, writing nothing, without a sign.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! The locale's time with seconds, then " + " or " - " and the zone "HH:MM".
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! The locale's time, optionally followed by a zone " + HH:MM",
    //! " - HH:MM", "+HH:MM" or "+HHMM". Without a zone the value keeps its
    //! own, or takes "+00:00" when it has none. Fails, unchanged, otherwise.
    bool FromText(std::string_view text, int maxCount = 0) override;

private:
    ImiDateTime time_;
    int sign_ = 0;
    ImiTimeSpan zone_;
};

//! A file's creation, access or modification time; read-only.
class CImiVarSysDateTime : public CImiVar {
    IMI_DECLARE_VAR(CImiVarSysDateTime)

public:
    CImiVarSysDateTime() : CImiVar(ImiTypeSysDateTime) {}
    explicit CImiVarSysDateTime(const ImiDateTime& dateTime) : CImiVar(ImiTypeSysDateTime), dateTime_(dateTime) {}

    const ImiDateTime& GetDateTime() const { return dateTime_; }
    void SetDateTime(const ImiDateTime& dateTime) { dateTime_ = dateTime; }

    bool IsValid() const override { return true; }
    int GetCount() const override { return 1; }
    std::size_t GetByteSize() const override { return 8; }
    //! By date-time against another sysdatetime; other codes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! Always fails: no raw form.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! "DD.MM.YYYY HH:MM:SS"; fails for an invalid date-time.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! Always fails: the value cannot be edited.
    bool FromText(std::string_view text, int maxCount = 0) override;

private:
    ImiDateTime dateTime_;
};

} // namespace ZAVEzi
