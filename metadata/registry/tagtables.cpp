/*
 * Fills the process-wide registry with the built-in File, Exif, Iptc and Xmp tag tables.
 * buildTable and BuildXmpTags set the root as current, push one container for the group and one
 * per subgroup or schema, add that subgroup's rows, and pop back out in reverse order. Each row
 * becomes a plain tag or, when it has labels, an enum node with its labels. It can also get value
 * callbacks and, for Exif and Iptc, a lazy engine description. XMP descriptions are fetched from
 * the engine all at once and cached for the process.
 */
#include "metadata/registry/tagtables.h"

#include "metadata/registry/enginedescriptions.h"
#include "metadata/registry/tables/tagtablerows.h"
#include "metadata/registry/tagcallbacks.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/xmppropertymap.h"

#include <string>
#include <vector>

namespace ZAVEzi {

namespace {

using namespace tagtables;

// The engine's descriptions of the XMP properties, by row index; looked up
// once per process, since a script may build one registry per line.
using EngineTexts = std::vector<std::string>;

// The EXIF and IPTC rows ask the engine when their description is first
// wanted: most runs never show one.
std::string exifEngineDescription(const void* row)
{
    const auto& tag = *static_cast<const TagRow*>(row);
    return EngineExifDescription(tag.subgroup, tag.tag);
}

std::string iptcEngineDescription(const void* row)
{
    const auto& tag = *static_cast<const TagRow*>(row);
    return EngineIptcDescription(tag.subgroup, tag.tag);
}

const EngineTexts& xmpEngineTexts()
{
    // The lambda runs once per process on first call; the vector is sized to the whole property
    // table, so texts[i] lines up with table.properties[i] and stays empty for rows whose
    // description is not from the engine.
    static const EngineTexts texts = [] {
        const XmpTable& table = XmpTagTable();
        EngineTexts result(table.properties.size());
        for (const XmpSchemaRow& schema : table.schemas)
            for (std::size_t i = schema.firstProperty; i < std::size_t(schema.firstProperty + schema.propertyCount);
                 ++i)
                if (table.properties[i].descriptionSource == DescriptionSource::Engine)
                    result[i] = EngineXmpDescription(schema.namespaceUri, table.properties[i].property);
        return result;
    }();
    return texts;
}

std::string_view descriptionOf(const TagRow& row)
{
    // Rows whose text comes from the engine get an empty description here; the engine text is
    // attached later through SetDescriptionLookup.
    return row.descriptionSource == DescriptionSource::Text ? row.description : std::string_view();
}

void attachCallbacks(CTagsRegNodeTag& node, TagCallbackSet set)
{
    // Most sets give only the third callback and leave the first two null; the version, GPS
    // version, altitude and time stamp sets give all three, with the same formatter as first and
    // third.
    switch (set) {
    case TagCallbackSet::None:
        break;
    case TagCallbackSet::ExposureTime:
        node.SetCallbacks(nullptr, nullptr, FormatExposureTime);
        break;
    case TagCallbackSet::FNumber:
        node.SetCallbacks(nullptr, nullptr, FormatFNumber);
        break;
    case TagCallbackSet::VersionBytes:
        node.SetCallbacks(FormatVersionBytes, ParseVersionBytes, FormatVersionBytes);
        break;
    case TagCallbackSet::ComponentsConfiguration:
        node.SetCallbacks(nullptr, nullptr, FormatComponentsConfiguration);
        break;
    case TagCallbackSet::ShutterSpeedApex:
        node.SetCallbacks(nullptr, nullptr, FormatShutterSpeedApex);
        break;
    case TagCallbackSet::ApertureApex:
        node.SetCallbacks(nullptr, nullptr, FormatApertureApex);
        break;
    case TagCallbackSet::ExposureBias:
        node.SetCallbacks(nullptr, nullptr, FormatExposureBias);
        break;
    case TagCallbackSet::FocalLength:
        node.SetCallbacks(nullptr, nullptr, FormatFocalLength);
        break;
    case TagCallbackSet::GpsVersionId:
        node.SetCallbacks(FormatGpsVersionId, ParseGpsVersionId, FormatGpsVersionId);
        break;
    case TagCallbackSet::GpsAltitude:
        node.SetCallbacks(FormatGpsAltitude, ParseGpsAltitude, FormatGpsAltitude);
        break;
    case TagCallbackSet::GpsTimeStamp:
        node.SetCallbacks(FormatGpsTimeStamp, ParseGpsTimeStamp, FormatGpsTimeStamp);
        break;
    }
}

void addLabels(CTagsRegNodeEnum& node, const TagRow& row, const TagTable& table)
{
    // Element0 keeps the default key mode. The other modes change how the enum builds its key from
    // the value elements before any label is added.
    switch (row.combine) {
    case EnumCombine::Element0:
        break;
    case EnumCombine::Pair:
        // e0 * 256 + e1: the big-endian number of the first two elements.
        node.SetKeyMode(EnumKeyMode::CombinedElements, 2);
        break;
    case EnumCombine::BytesBigEndian:
        // The number of combined elements comes from the row, not fixed at two as for Pair.
        node.SetKeyMode(EnumKeyMode::CombinedElements, row.combineCount);
        break;
    case EnumCombine::BitFlags:
        node.SetBitFlags(true);
        break;
    }
    // The labels of one row are a contiguous slice of the table's shared label array: firstLabel
    // 40 with labelCount 3 adds labels 40, 41 and 42.
    for (const LabelRow& label : table.labels.subspan(row.firstLabel, row.labelCount))
        node.AddValue(std::int64_t(label.value), label.label);
}

void addTag(CTagsRegistryServer& registry, const TagRow& row, const TagTable& table,
    CTagsRegNode::DescriptionLookup engine)
{
    const std::string_view description = descriptionOf(row);
    const int minCount = int(row.minCount);
    const int maxCount = int(row.maxCount);
    CTagsRegNodeTag* node = nullptr;
    // A row with at least one label becomes an enum node; any other row becomes a plain tag node.
    if (row.labelCount > 0) {
        CTagsRegNodeEnum* enumNode =
            registry.AddEnum(row.tag, row.name, row.type, row.flags, minCount, maxCount, description);
        if (enumNode)
            addLabels(*enumNode, row, table);
        node = enumNode;
    } else {
        node = registry.AddTag(row.tag, row.name, row.type, row.flags, minCount, maxCount, description);
    }
    // A null node means the registry added nothing for this row; the row is skipped without
    // callbacks or description.
    if (!node)
        return;
    attachCallbacks(*node, row.callbacks);
    // The lookup is handed the row's address, which exifEngineDescription and
    // iptcEngineDescription cast back to a TagRow to read its subgroup and tag. File tags pass no
    // lookup, so they keep the static text only.
    if (row.descriptionSource == DescriptionSource::Engine && engine)
        node->SetDescriptionLookup(engine, &row);
}

// Enters a group in the building order of the registry: the root current,
// the group pushed, each subgroup pushed with its tags, then popped.
void buildTable(const TagTable& table, CTagsRegNode::DescriptionLookup engine)
{
    CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return;
    // The current container is reset to the root first, so each table lands at the top level
    // whatever the previous builder left current.
    registry->SetCurrentContainer(registry->GetRoot());
    registry->PushContainer(registry->AddContainer(table.group, table.name, table.description));
    for (const SubgroupRow& subgroup : table.subgroups) {
        registry->PushContainer(registry->AddContainer(subgroup.number, subgroup.name, subgroup.description));
        // Tags of a subgroup are a contiguous slice of table.tags: firstTag 12 with tagCount 3
        // adds rows 12, 13 and 14.
        for (std::size_t i = subgroup.firstTag; i < std::size_t(subgroup.firstTag + subgroup.tagCount); ++i)
            addTag(*registry, table.tags[i], table, engine);
        registry->PopContainer();
    }
    // Pops the group container pushed before the loop, balancing each push made in this function.
    registry->PopContainer();
}

} // namespace

void BuildFileTags()
{
    buildTable(FileTagTable(), nullptr);
}

void BuildExifTags()
{
    buildTable(ExifTagTable(), exifEngineDescription);
}

void BuildIptcTags()
{
    buildTable(IptcTagTable(), iptcEngineDescription);
}

void BuildXmpTags()
{
    // The property maps must be filled before GetXmpPropertyMap is asked for a tag number below.
    FillXmpPropertyMaps();
    CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return;
    const XmpTable& table = XmpTagTable();
    const EngineTexts& engine = xmpEngineTexts();
    registry->SetCurrentContainer(registry->GetRoot());
    registry->PushContainer(registry->AddContainer(TagGroupXmp, "Xmp"));
    for (const XmpSchemaRow& schema : table.schemas) {
        registry->PushContainer(registry->AddContainer(schema.number, schema.name));
        const XmpPropertyMap& map = GetXmpPropertyMap(schema.number);
        for (std::size_t i = schema.firstProperty; i < std::size_t(schema.firstProperty + schema.propertyCount); ++i) {
            const XmpPropertyRow& row = table.properties[i];
            std::uint16_t index = 0;
            // The tag number is the property's index in its schema map, not its position in the
            // table. Rows with no node name, or names the map lacks, are skipped.
            if (!row.node || !map.Lookup(row.property, index))
                continue; // a map entry without a tag ("Thumbnails")
            // XMP tags get no flags and zero counts. The description is the cached engine text,
            // which is empty unless the row takes its description from the engine.
            registry->AddTag(index, row.node, row.type, 0, 0, 0, engine[i]);
        }
        registry->PopContainer();
    }
    registry->PopContainer();
}

} // namespace ZAVEzi
