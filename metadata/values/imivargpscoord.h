#pragma once

// A GPS latitude or longitude: degrees, minutes and seconds as three unsigned
// rationals (value type urational). The hemisphere is kept in other tags.

#include "metadata/values/imivar.h"
#include "metadata/values/imivarrational.h"

#include <vector>

namespace ZAVEzi {

//! Degrees, minutes and seconds; complete (valid) with exactly three elements.
//! Compares only with other coordinates, by their degrees; a coordinate
//! without degrees (see ToDegrees) sorts below one with degrees. Other classes
//! are ordered by CImiVar::CompareKind.
class CImiVarExifGpsCoord : public CImiVar {
    IMI_DECLARE_VAR(CImiVarExifGpsCoord)

public:
    //! No elements.
    CImiVarExifGpsCoord() : CImiVar(ImiTypeRational) {}
    CImiVarExifGpsCoord(const CImiURational& degrees, const CImiURational& minutes,
                        const CImiURational& seconds);

    //! Element `index` (0 degrees, 1 minutes, 2 seconds), or 0/1 for an index
    //! outside the elements.
    CImiURational GetAt(int index) const;
    //! False, changing nothing, for an index outside the elements.
    bool SetAt(const CImiURational& record, int index);

    //! degrees + (minutes + seconds / 60) / 60. Returns false, leaving degrees
    //! unchanged, unless the value has three elements and none of them is a
    //! non-zero number over 0 (an element with numerator 0 counts 0).
    bool ToDegrees(double& degrees) const;

    //! degrees/1, minutes/1 and the seconds in thousandths. Fails, changing
    //! nothing, for degrees above 180, minutes above 60, or seconds outside 0
    //! to 60 (NaN included).
    bool SetDms(unsigned degrees, unsigned minutes, double seconds);
    //! degrees/1, the minutes in thousandths and 0/1 seconds. Fails, changing
    //! nothing, for degrees above 180 or minutes outside 0 to 60.
    bool SetDm(unsigned degrees, double minutes);
    //! SetDm with the whole degrees and the fraction times 60 as minutes.
    //! Fails, changing nothing, outside 0 to 180 (NaN included).
    bool SetDegrees(double degrees);

    //! Exactly three elements.
    bool IsValid() const override;
    int GetCount() const override;
    std::size_t GetByteSize() const override;
    int Compare(const CImiVar& other) const override;
    //! Reads count records, numerator first, each reduced; any count is read
    //! (a count other than 3 gives a value that is not valid).
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! "D° M' S\"" when the seconds are not 0, else "D° M'". Whole degrees and
    //! minutes print as integers, others with six decimals, as do the seconds
    //! and the minutes of the second form. maxCount is not used. Fails, leaving
    //! out unchanged, when the value has no degrees (see ToDegrees).
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! Reads up to three numbers separated by blanks, degree signs,
    //! apostrophes and double quotes; reading stops at a token that does not
    //! begin with a number, and a token that begins with one must be a whole
    //! decimal number. One number is SetDegrees; with two or three, each
    //! number is kept exactly (fractions of degrees and minutes too), the last
    //! one in at least thousandths. Fails, changing nothing, without numbers,
    //! on a malformed number, a negative number, degrees above 180, or
    //! minutes or seconds above 60.
    bool FromText(std::string_view text, int maxCount = 0) override;

private:
    std::vector<CImiURational> elements_;
};

} // namespace ZAVEzi
