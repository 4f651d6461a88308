#pragma once

// Rational records, their conversions, and the rational array values
// (value types urational and srational).

#include "metadata/values/imivar.h"

#include <cstdint>
#include <vector>

namespace ZAVEzi {

//! An unsigned rational: 32-bit numerator and denominator. A denominator of 0
//! stands for an infinite (or, with numerator 0, undefined) quotient.
struct CImiURational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;

    //! 0 when the numerator is 0 (whatever the denominator), +infinity for n/0.
    double ToDouble() const;
    float ToFloat() const { return static_cast<float>(ToDouble()); }
    //! Divides both by their greatest common divisor; n/0 stays as it is.
    void Reduce();
    //! Sets the record to the shortest decimal fraction that reads back as x,
    //! with at most nine decimals (rounded), reduced. Returns false, leaving
    //! the record unchanged, for a negative, infinite or NaN x or one whose
    //! whole part does not fit 32 bits.
    bool FromFloat(float x);

    bool operator==(const CImiURational&) const = default;
};

//! A signed rational: 32-bit signed numerator and denominator.
struct CImiSRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;

    //! 0 when the numerator is 0; +/-infinity for n/0 by the sign of n.
    double ToDouble() const;
    float ToFloat() const { return static_cast<float>(ToDouble()); }
    //! Divides both by their greatest common divisor, each keeping its sign
    //! (-2/6 gives -1/3, 4/-8 gives 1/-2); n/0 stays as it is.
    void Reduce();
    //! As CImiURational::FromFloat, for magnitudes up to 2147483647; false for
    //! infinite, NaN or too large x.
    bool FromFloat(float x);

    bool operator==(const CImiSRational&) const = default;
};

//! value rounded to `decimals` places (0 to 9; more are taken as 9) over a
//! denominator of 10 to that power, not reduced; an exact half rounds down
//! (2.5 with 0 decimals gives 2/1). Returns false, leaving result unchanged,
//! for a negative, infinite or NaN value or a numerator beyond 32 bits.
bool DoubleToRational(double value, int decimals, CImiURational& result);

namespace detail {

//! The shared body of the two rational array values.
template <class Record, ImiValueType Code>
class CImiVarRationalArray : public CImiVar {
public:
    //! Element `index`, or 0/1 for an index outside the elements.
    Record GetAt(int index) const;
    //! False, changing nothing, for an index outside the elements.
    bool SetAt(const Record& record, int index);
    //! Empties the array, then appends count copies (none for 0 or less).
    void Fill(int count, const Record& record);
    const std::vector<Record>& GetElements() const { return elements_; }

    //! At least one element.
    bool IsValid() const override;
    int GetCount() const override;
    std::size_t GetByteSize() const override;
    //! By the exact number of element 0 with the other numeric classes (n/0 is
    //! infinite, 0/0 is 0); CompareKind with other classes.
    int Compare(const CImiVar& other) const override;
    //! Stores the records as read, numerator first, not reduced.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! Reduced "n/d" per element separated by blanks, "<infinite>" for a zero
    //! denominator; a cut list ends with "  ...". Fails without elements.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! Reads "n/d" tokens (between blanks, commas, tabs, newlines) as stored,
    //! and "<infinite>" as 0/0, into elements 0, 1, ..., growing the array.
    //! Any other token fails the parse, leaving the value unchanged. Fails
    //! when the value ends without elements.
    bool FromText(std::string_view text, int maxCount = 0) override;
    //! ToText with at most 16 elements.
    bool ToDisplayText(std::string& out) const override;

protected:
    CImiVarRationalArray() : CImiVar(Code) {}
    CImiVarRationalArray(int count, const Record& fill);
    CImiVarRationalArray(const CImiVarRationalArray&) = default;
    CImiVarRationalArray& operator=(const CImiVarRationalArray&) = default;

    ImiValueType GetCompareKindCode() const override { return ImiTypeByte; }

    std::vector<Record> elements_;
};

} // namespace detail

//! An array of unsigned rationals (value type urational).
class CImiVarRational : public detail::CImiVarRationalArray<CImiURational, ImiTypeRational> {
    IMI_DECLARE_VAR(CImiVarRational)

public:
    CImiVarRational() = default;
    CImiVarRational(int count, const CImiURational& fill) : CImiVarRationalArray(count, fill) {}
};

//! An array of signed rationals (value type srational).
class CImiVarSRational : public detail::CImiVarRationalArray<CImiSRational, ImiTypeSRational> {
    IMI_DECLARE_VAR(CImiVarSRational)

public:
    CImiVarSRational() = default;
    CImiVarSRational(int count, const CImiSRational& fill) : CImiVarRationalArray(count, fill) {}
};

} // namespace ZAVEzi
