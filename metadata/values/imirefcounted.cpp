/*
 * Reference counting and class-record checks for the shared base; IsKindOf climbs parent records
 * from the object's own record.
 */
#include "metadata/values/imirefcounted.h"

namespace ZAVEzi {

const CImiClassInfo& CImiRefCounted::GetClassInfo() const
{
    return classInfo;
}

void CImiRefCounted::Release()
{
    if (--refCount_ == 0)
        delete this;
}

bool CImiRefCounted::IsKindOf(const CImiClassInfo& info) const
{
    // The chain ends at CImiRefCounted, whose parent is null.
    for (const CImiClassInfo* record = &GetClassInfo(); record; record = record->parent) {
        if (record == &info)
            return true;
    }
    return false;
}

} // namespace ZAVEzi
