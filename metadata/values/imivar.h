#pragma once

// The abstract metadata value and its contracts.

#include "metadata/values/imiautoref.h"
#include "metadata/values/imiconvert.h"
#include "metadata/values/imivartype.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZAVEzi {

//! One metadata value: an element array, a text, a date or a coordinate with its
//! value type code. Values report failure only through their boolean results;
//! a failed read or parse leaves the value as it was.
class CImiVar : public CImiRefCounted {
    IMI_DECLARE_CLASS(CImiVar, CImiRefCounted)

public:
    CImiVarType GetType() const { return type_; }

    //! True when the value has elements and a valid code (plus class rules).
    virtual bool IsValid() const = 0;
    //! A new value of the same class holding a copy of this one.
    virtual CImiAutoRef<CImiVar> Clone() const = 0;
    //! Copies this value into the target's object in place when it is of the
    //! same class, else replaces the target by a clone.
    virtual void AssignTo(CImiAutoRef<CImiVar>& target) const;
    virtual int GetCount() const = 0;
    virtual std::size_t GetByteSize() const = 0;
    //! Negative, 0 or positive. Antisymmetric across all classes: values that
    //! cannot be compared by content are ordered by CompareKind.
    virtual int Compare(const CImiVar& other) const = 0;
    //! Element `index` as an integer (bytes and shorts zero-extended, text
    //! characters as signed 8-bit). False for an index outside the elements
    //! and for classes without integer access.
    virtual bool GetInt(std::int64_t& value, int index) const;
    //! Stores the low bits of value as element `index`; false as for GetInt.
    virtual bool SetInt(std::int64_t value, int index);
    //! Reads count elements of the raw file form from size bytes at data.
    //! Fails, unchanged, when data is none or holds fewer bytes than needed.
    virtual bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) = 0;
    //! Writes GetByteSize() bytes of raw form; fails when size is smaller.
    virtual bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const = 0;
    //! The text form; maxCount 0 means all of it. Fails, leaving out
    //! unchanged, when the value is not valid.
    virtual bool ToText(std::string& out, int maxCount = 0) const = 0;
    //! Parses the text form in place.
    virtual bool FromText(std::string_view text, int maxCount = 0) = 0;
    //! The GetByteSize() that FromText(text) would give, when the text alone
    //! tells it (a text taken as it is); none when only parsing can tell.
    virtual std::optional<std::size_t> ByteSizeOfText(std::string_view text) const;
    //! The text for display.
    virtual bool ToDisplayText(std::string& out) const;

    //! Orders values of classes that cannot compare their contents: by value
    //! type code, then by class name; 0 only for the same class.
    int CompareKind(const CImiVar& other) const;

protected:
    CImiVar() = default;
    explicit CImiVar(CImiVarType type) : type_(type) {}
    CImiVar(const CImiVar&) = default;
    CImiVar& operator=(const CImiVar&) = default;

    //! Copies other's content into this object; other is exactly this class.
    virtual void CopyFrom(const CImiVar& other) = 0;
    //! The code by which CompareKind ranks this value first: the value's own
    //! code, unless a family of classes that compare with each other by
    //! content shares one code so that every class outside the family sorts
    //! on the same side of all its members.
    virtual ImiValueType GetCompareKindCode() const { return type_.GetCode(); }

private:
    CImiVarType type_;
};

using CImiVarRef = CImiAutoRef<CImiVar>;

//! The sign of a - b as -1, 0 or 1.
template <class T>
constexpr int ImiSign(const T& a, const T& b)
{
    return (b < a) - (a < b);
}

} // namespace ZAVEzi

//! The class record, Clone and CopyFrom of a concrete value class that is
//! copy-constructible and copy-assignable.
#define IMI_DECLARE_VAR(Class)                                                              \
    IMI_DECLARE_CLASS(Class, ::ZAVEzi::CImiVar)                                             \
public:                                                                                     \
    ::ZAVEzi::CImiAutoRef<::ZAVEzi::CImiVar> Clone() const override { return new Class(*this); } \
                                                                                            \
protected:                                                                                  \
    void CopyFrom(const ::ZAVEzi::CImiVar& other) override                                  \
    {                                                                                       \
        *this = static_cast<const Class&>(other);                                           \
    }                                                                                       \
                                                                                            \
private:
