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
    switch (tag->GetType()) {
    case ImiTypeByte:
        return new CImiVarByte(n, 0);
    case ImiTypeAscii:
        if (isOneOf(id, dateTimeIds))
            return new CImiVarExifDateTime();
        return new CImiVarAscii(n, '\0');
    case ImiTypeShort:
        return new CImiVarShort(n, 0);
    case ImiTypeLong:
        return new CImiVarLong(n, 0);
    case ImiTypeRational:
        if (isOneOf(id, gpsCoordIds))
            return new CImiVarExifGpsCoord();
        return new CImiVarRational(n, CImiURational { 0, 1 });
    case ImiTypeUndefined:
        if (id == userCommentId)
            return new CImiVarExifComment();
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

CImiVarRef CreateVarForType(CImiVarType type)
{
    switch (type.GetCode()) {
    case ImiTypeByte:
        return new CImiVarByte();
    case ImiTypeAscii:
        return new CImiVarAscii();
    case ImiTypeShort:
        return new CImiVarShort();
    case ImiTypeLong:
        return new CImiVarLong();
    case ImiTypeRational:
        return new CImiVarRational();
    case ImiTypeUndefined:
        return new CImiVarUndefined();
    case ImiTypeSLong:
        return new CImiVarSLong();
    case ImiTypeSRational:
        return new CImiVarSRational();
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

} // namespace ZAVEzi
