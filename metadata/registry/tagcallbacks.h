#pragma once

// Text callbacks of the EXIF tags that show their values in photographic
// units: exposure time as a fraction of a second, apertures as f-numbers,
// version fields as the characters they hold, the GPS time as a clock time.
//
// A text callback takes the value and an output text and returns success; it
// fails, leaving the text untouched, when the value is not of the class it
// expects, has the wrong number of elements, or holds a quotient that is
// infinite or too large to show (the caller then shows its text for a missing
// value). Quotients are computed in double precision.
//
// A parse callback takes the slot holding the new, empty value made for the
// tag and the text; it fills that value and returns success. It fails, leaving
// the value as it was, for text that does not read, and for negative, infinite
// or out-of-range numbers.

#include "metadata/values/imivar.h"

#include <string>
#include <string_view>

namespace ZAVEzi {

//! "1/%d sec" for times above 0 and below 0.25001 s, else "%.2f sec"
//! (CImiVarRational).
bool FormatExposureTime(const CImiVarRef& value, std::string& out);
//! "f/%.1f" (CImiVarRational).
bool FormatFNumber(const CImiVarRef& value, std::string& out);
//! The bytes as characters up to the first zero byte ("0220")
//! (CImiVarUndefined); display and edit text.
bool FormatVersionBytes(const CImiVarRef& value, std::string& out);
//! Exactly four characters become the four bytes (CImiVarUndefined).
bool ParseVersionBytes(CImiVarRef& slot, std::string_view text);
//! "Y", "Cb", "Cr", "R", "G", "B" per byte, nothing for 0 and "?" for others
//! (CImiVarUndefined).
bool FormatComponentsConfiguration(const CImiVarRef& value, std::string& out);
//! The APEX time value as "1/%.0f s" or "%.1f s" (CImiVarSRational).
bool FormatShutterSpeedApex(const CImiVarRef& value, std::string& out);
//! The APEX aperture value as "f/%.1f" (CImiVarRational).
bool FormatApertureApex(const CImiVarRef& value, std::string& out);
//! "%.1f EV" (CImiVarSRational).
bool FormatExposureBias(const CImiVarRef& value, std::string& out);
//! "%.2f mm" (CImiVarRational).
bool FormatFocalLength(const CImiVarRef& value, std::string& out);
//! "%u.%u.%u.%u" of exactly four bytes (CImiVarByte).
bool FormatGpsVersionId(const CImiVarRef& value, std::string& out);
//! Reads the edit text "2.2.0.0" back (four decimal numbers 0..255 between
//! dots), so that exported version ids import again; other text is read by
//! the byte value's own text form (CImiVarByte).
bool ParseGpsVersionId(CImiVarRef& slot, std::string_view text);
//! "%.2f m" (CImiVarRational); display and edit text.
bool FormatGpsAltitude(const CImiVarRef& value, std::string& out);
//! One number of metres, optionally followed by "m", stored with two decimals
//! as one rational (CImiVarRational).
bool ParseGpsAltitude(CImiVarRef& slot, std::string_view text);
//! "HH:MM:SS" or "HH:MM:SS.ss" of exactly three elements, the time rounded to
//! hundredths of a second with the carry taken into minutes and hours; at
//! most two decimals, a trailing zero dropped ("10:30:07.5"). Display and edit
//! text (CImiVarRational).
bool FormatGpsTimeStamp(const CImiVarRef& value, std::string& out);
//! "h:m:s" into three rationals: hours and minutes truncated to whole numbers,
//! seconds with two decimals (CImiVarRational).
bool ParseGpsTimeStamp(CImiVarRef& slot, std::string_view text);

} // namespace ZAVEzi
