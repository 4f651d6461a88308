#include "metadata/values/imivarfactory.h"

#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imivardatetime.h"
#include "metadata/values/imivargpscoord.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"
#include "metadata/values/imivartext.h"

#include <algorithm>

namespace ZAVEzi {

namespace {

// Tags whose values get a class of their own (EXIF group 2; Image 1, Photo 2,
// Gps 3).
constexpr TagId dateTimeIds[] = { 0x02010132, 0x02029003, 0x02029004 };
constexpr TagId gpsCoordIds[] = { 0x02030002, 0x02030004, 0x02030014, 0x02030016 };
constexpr TagId userCommentId = 0x02029286;

template <std::size_t N> bool isOneOf(TagId id, const TagId (&ids)[N])
{
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// A value of the type's class with n zero elements (the single-value
// classes ignore the count); none for codes without a class.
CImiVarRef createWithCount(ImiValueType type, int n)
{
    switch (type) {
    case ImiTypeByte:
        return new CImiVarByte(n, 0);
    case ImiTypeAscii:
        return new CImiVarAscii(n, '\0');
    case ImiTypeShort:
        return new CImiVarShort(n, 0);
    case ImiTypeLong:
        return new CImiVarLong(n, 0);
    case ImiTypeRational:
        return new CImiVarRational(n, CImiURational { 0, 1 });
    case ImiTypeUndefined:
        return new CImiVarUndefined(n, 0);
    case ImiTypeSLong:
        return new CImiVarSLong(n, 0);
    case ImiTypeSRational:
        return new CImiVarSRational(n, CImiSRational { 0, 1 });
    case ImiTypeIptcDate:
        return new CImiVarIptcDate();
    case ImiTypeIptcTime:
        return new CImiVarIptcTime();
    case ImiTypeSysDateTime:
        return new CImiVarSysDateTime();
    case ImiTypeXmpText:
        return new CImiVarXmpText();
    case ImiTypeXmpArray:
        return new CImiVarXmpArray();
    default:
        return {};
    }
}

} // namespace

CImiVarRef CreateVarForTag(TagId id)
{
    if (!IsTagId(id))
        return {};
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return {};
    const auto* tag = ImiCast<CTagsRegNodeTag>(
        registry->FindNodeById({ TagGroupOfTag(id), TagSubgroupOfTag(id), TagNumberOfTag(id) }));
    if (!tag)
        return {};
    // A negative minimum count in a table makes an empty value.
    const int n = std::max(tag->GetMinCount(), 0);
    // Tags whose values have a class of their own beside their raw type.
    if (tag->GetType() == ImiTypeAscii && isOneOf(id, dateTimeIds))
        return new CImiVarExifDateTime();
    if (tag->GetType() == ImiTypeRational && isOneOf(id, gpsCoordIds))
        return new CImiVarExifGpsCoord();
    if (tag->GetType() == ImiTypeUndefined && id == userCommentId)
        return new CImiVarExifComment();
    return createWithCount(tag->GetType(), n);
}

CImiVarRef CreateVarForType(CImiVarType type)
{
    return createWithCount(type.GetCode(), 0);
}

} // namespace ZAVEzi
