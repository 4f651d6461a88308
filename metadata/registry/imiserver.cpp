/*
 * Answers names, titles, descriptions, types, flags and printed values of tag ids. Each CImiServer
 * joins a process-wide list when constructed and leaves it when destroyed, and GetInstance returns
 * the newest one still alive; construction runs the table builders, then resets the registry's
 * container stack. Queries first look for a node through CTagsRegistryServer; without one, EXIF
 * and IPTC ids are asked of Exiv2, XMP ids get fixed texts, and an empty name or title becomes an
 * "Unknown tag" text.
 */
#include "metadata/registry/imiserver.h"

#include "metadata/registry/exiv2groups.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <sstream>

namespace ZAVEzi {

namespace {

std::mutex& ownersMutex()
{
    // Allocated and never destroyed, like the list below, so the destructor of a static owner can
    // still lock it at program exit.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<CImiServer*>& owners()
{
    // Never destroyed: an owner that lives in a static object may outlive it.
    static auto* list = new std::vector<CImiServer*>();
    return *list;
}

constexpr const char* undefinedText = "<undefined>";
constexpr const char* xmpUnknownTitle = "XMP_UNKOWN_TAG";
constexpr const char* xmpUnknownName = "xmp unknown tag";

// Example: id 0x1234 gives "Unknown tag [00001234]".
std::string unknownTagText(TagId id)
{
    char text[32];
    std::snprintf(text, sizeof text, "Unknown tag [%08x]", unsigned(id));
    return text;
}

bool startsWith0x(const std::string& text)
{
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Every Exiv2 question goes through here: an Exiv2 or library exception gives
// the empty answer.
template <class Ask> std::string askExiv2(Ask ask)
{
    try {
        return ask();
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return {};
}

// Exiv2's key of an EXIF tag of a registry subgroup; false for directories
// Exiv2 has no group name for.
bool exifGroupOf(TagId id, std::string& group)
{
    group = Exiv2GroupFromSubgroup(TagSubgroupOfTag(id));
    return !group.empty();
}

// Exiv2's title (tagLabel) or description (tagDesc) of an EXIF tag; empty
// when Exiv2 has no entry for it (its name then is the "0x" number).
std::string exiv2ExifText(TagId id, std::string (Exiv2::ExifKey::*text)() const)
{
    std::string group;
    if (!IsTagId(id) || !exifGroupOf(id, group))
        return {};
    return askExiv2([&] {
        Exiv2::ExifKey key(std::uint16_t(TagNumberOfTag(id)), group);
        if (startsWith0x(key.tagName()))
            return std::string();
        // text points to a member function of ExifKey, so one body serves both tagLabel and
        // tagDesc.
        return (key.*text)();
    });
}

std::string exiv2ExifTitle(TagId id)
{
    return exiv2ExifText(id, &Exiv2::ExifKey::tagLabel);
}

std::string exiv2ExifDescription(TagId id)
{
    return exiv2ExifText(id, &Exiv2::ExifKey::tagDesc);
}

std::string exiv2IptcName(TagId id)
{
    if (!IsTagId(id))
        return {};
    return askExiv2([&] {
        // The id's subgroup is passed to Exiv2 as the IIM record and its tag number as the
        // dataset.
        return Exiv2::IptcDataSets::dataSetName(
            std::uint16_t(TagNumberOfTag(id)), std::uint16_t(TagSubgroupOfTag(id)));
    });
}

std::string exiv2IptcTitle(TagId id)
{
    if (!IsTagId(id))
        return {};
    return askExiv2([&] {
        return std::string(Exiv2::IptcDataSets::dataSetTitle(
            std::uint16_t(TagNumberOfTag(id)), std::uint16_t(TagSubgroupOfTag(id))));
    });
}

std::string exiv2IptcDescription(TagId id)
{
    if (!IsTagId(id))
        return {};
    return askExiv2([&] {
        return std::string(Exiv2::IptcDataSets::dataSetDesc(
            std::uint16_t(TagNumberOfTag(id)), std::uint16_t(TagSubgroupOfTag(id))));
    });
}

// Exiv2's printed form of an EXIF value of a tag the registry lacks.
std::string exiv2ExifPrint(TagId id, const CImiVar& value)
{
    // The value is written as raw little-endian bytes and read back by an Exiv2 value of the
    // matching type, so Exiv2 prints it as for a tag of that group; an empty value, an id without
    // an Exiv2 group or a type with no Exiv2 counterpart give empty.
    const std::size_t size = value.GetByteSize();
    std::string group;
    if (size == 0 || !IsTagId(id) || !exifGroupOf(id, group))
        return {};
    std::vector<unsigned char> bytes(size);
    if (!value.WriteRaw(bytes.data(), bytes.size(), ImiLittleEndian))
        return {};
    Exiv2TypeId exiv2Type = 0;
    if (!ValueTypeToExiv2(value.GetType().GetCode(), exiv2Type))
        return {};
    return askExiv2([&] {
        auto exiv2Value = Exiv2::Value::create(Exiv2::TypeId(exiv2Type));
        if (exiv2Value->read(bytes.data(), long(bytes.size()), Exiv2::littleEndian) != 0)
            return std::string();
        Exiv2::Exifdatum datum(Exiv2::ExifKey(std::uint16_t(TagNumberOfTag(id)), group), exiv2Value.get());
        std::ostringstream out;
        datum.write(out, nullptr);
        return out.str();
    });
}

CTagsRegNodeTag* findTagNode(TagId id)
{
    if (!IsTagId(id))
        return nullptr;
    return ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(id));
}

} // namespace

CImiServer::CImiServer(std::initializer_list<TableBuilder> builders)
{
    {
        std::lock_guard lock(ownersMutex());
        // Registered before the builders run, so GetInstance already returns this server while its
        // tables are built.
        owners().push_back(this);
    }
    build(std::vector<TableBuilder>(builders));
}

CImiServer::~CImiServer()
{
    std::lock_guard lock(ownersMutex());
    auto& list = owners();
    // After removal GetInstance falls back to the newest earlier server still alive.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CImiServer::build(const std::vector<TableBuilder>& builders)
{
    // Builders run in the order given; empty ones are skipped.
    for (TableBuilder builder : builders) {
        if (builder)
            builder();
    }
    // Whatever a builder left on the stack, lookups start at the root again.
    registry_.SetCurrentContainer(registry_.GetRoot());
    while (registry_.GetContainerDepth() > 1)
        registry_.PopContainer();
}

CImiServer* CImiServer::GetInstance()
{
    std::lock_guard lock(ownersMutex());
    const auto& list = owners();
    // The most recently constructed live server wins; null when none exists.
    return list.empty() ? nullptr : list.back();
}

CTagsRegNode* CImiServer::FindNode(TagId id)
{
    // Nodes come from CTagsRegistryServer::GetInstance; with no such server every lookup gives
    // null.
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    return registry ? registry->FindNodeByTagId(id) : nullptr;
}

bool CImiServer::IsKnownTag(TagId id)
{
    if (FindNode(id))
        return true;
    std::string name;
    switch (TagGroupOfTag(id)) {
    case TagGroupExif:
        name = exiv2ExifTitle(id);
        break;
    case TagGroupIptc:
        name = exiv2IptcName(id);
        break;
    case TagGroupXmp:
        // Every XMP id missing from the registry counts as known, since this fixed name is not
        // empty.
        name = xmpUnknownName;
        break;
    default:
        break;
    }
    // Exiv2 names tags it does not list by their 0x number, so such a name counts as unknown.
    return !name.empty() && !startsWith0x(name);
}

std::string CImiServer::GetTagName(TagId id)
{
    std::string name;
    if (const CTagsRegNode* node = FindNode(id))
        name = node->GetName();
    else if (TagGroupOfTag(id) == TagGroupExif)
        name = exiv2ExifTitle(id);
    else if (TagGroupOfTag(id) == TagGroupIptc)
        name = exiv2IptcName(id);
    // XMP and other groups missing from the registry go straight to the "Unknown tag" text.
    return name.empty() ? unknownTagText(id) : name;
}

std::string CImiServer::GetTagTitle(TagId id)
{
    std::string title;
    if (const CTagsRegNode* node = FindNode(id)) {
        // A node without a title shows its name.
        title = node->GetTitle().empty() ? std::string(node->GetName()) : node->GetTitle();
    } else {
        switch (TagGroupOfTag(id)) {
        case TagGroupExif:
            title = exiv2ExifTitle(id);
            break;
        case TagGroupIptc:
            title = exiv2IptcTitle(id);
            break;
        case TagGroupXmp:
            title = xmpUnknownTitle;
            break;
        default:
            break;
        }
    }
    return title.empty() ? unknownTagText(id) : title;
}

std::string CImiServer::GetTagDescription(TagId id)
{
    // A registry description is returned even when empty; Exiv2 is asked only for ids without a
    // node, and XMP ids get no description.
    if (const CTagsRegNode* node = FindNode(id))
        return node->GetDescription();
    switch (TagGroupOfTag(id)) {
    case TagGroupExif:
        return exiv2ExifDescription(id);
    case TagGroupIptc:
        return exiv2IptcDescription(id);
    default:
        return {};
    }
}

ImiValueType CImiServer::GetTagType(TagId id)
{
    const CTagsRegNodeTag* node = findTagNode(id);
    return node ? node->GetType() : ImiValueType(ImiTypeInvalid);
}

std::uint16_t CImiServer::GetTagFlags(TagId id)
{
    const CTagsRegNodeTag* node = findTagNode(id);
    // Only the low 16 bits of the node's flags are kept; an id without a tag node gives 0.
    return node ? std::uint16_t(node->GetFlags() & 0xFFFFu) : 0;
}

std::string CImiServer::FormatTagValue(TagId id, const CImiVarRef& value)
{
    // An empty reference prints as <undefined>.
    if (!value)
        return undefinedText;
    if (IsTagId(id)) {
        if (CTagsRegNode* node = FindNode(id)) {
            std::string text;
            const auto* tag = ImiCast<CTagsRegNodeTag>(node);
            // GetDisplayText is virtual: enumerations show their labels.
            if (tag && tag->GetDisplayText(value, text))
                return text;
            // A registry node that is not a tag node, or whose display text fails, prints as
            // <undefined> without trying Exiv2.
            return undefinedText;
        }
    }
    std::string text;
    // Only EXIF values go to Exiv2; other groups, and EXIF values Exiv2 cannot print, use the
    // value's own text.
    if (TagGroupOfTag(id) == TagGroupExif)
        text = exiv2ExifPrint(id, *value);
    if (text.empty())
        value->ToText(text, 0);
    return text;
}

} // namespace ZAVEzi
