/*
 * Default behaviour of the abstract value: in-place assignment between values of the same class,
 * refusal of integer access and text sizing, and the ordering of unlike classes by kind code, then
 * class name.
 */
#include "metadata/values/imivar.h"

#include <cstring>

namespace ZAVEzi {

void CImiVar::AssignTo(CImiAutoRef<CImiVar>& target) const
{
    // IsA demands the exact class because CopyFrom casts other to the target's class; a derived or
    // different class gets a clone instead.
    if (target.IsValid() && target->IsA(GetClassInfo()))
        target->CopyFrom(*this);
    else
        target = Clone();
}

bool CImiVar::GetInt(std::int64_t&, int) const
{
    return false;
}

bool CImiVar::SetInt(std::int64_t, int)
{
    return false;
}

std::optional<std::size_t> CImiVar::ByteSizeOfText(std::string_view) const
{
    return std::nullopt;
}

bool CImiVar::ToDisplayText(std::string& out) const
{
    return ToText(out, 0);
}

int CImiVar::CompareKind(const CImiVar& other) const
{
    if (const int byCode = ImiSign(GetCompareKindCode(), other.GetCompareKindCode()))
        return byCode;
    // Class names separate classes that share a kind code; strcmp's result is reduced to -1, 0 or
    // 1.
    const int byName = std::strcmp(GetClassInfo().name, other.GetClassInfo().name);
    return (byName > 0) - (byName < 0);
}

} // namespace ZAVEzi
