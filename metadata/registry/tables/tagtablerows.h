#pragma once

// Row types of the built-in tag tables. The rows themselves are generated from
// the data files under tools/tagtables/ by tools/gen_tagtables.py; the builders
// (tagtables.h) enter them into the registry.

#include "metadata/values/imivartype.h"

#include <cstdint>
#include <span>

namespace ZAVEzi::tagtables {

//! Where a tag's description comes from.
enum class DescriptionSource : std::uint8_t {
    None,   //!< the tag has no description
    Text,   //!< the row's text
    Engine, //!< the metadata engine's description of the same key, looked up at build time
};

//! How the value of an enumerated tag is turned into the number its labels are keyed by.
enum class EnumCombine : std::uint8_t {
    Element0,       //!< element 0
    Pair,           //!< element 0 * 256 + element 1
    BytesBigEndian, //!< the first combineCount elements as one big-endian number
    BitFlags,       //!< the whole value; else the labels of the set flags joined by ", "
};

//! The text callbacks a tag carries; the builder attaches the functions.
enum class TagCallbackSet : std::uint8_t {
    None,
    ExposureTime,
    FNumber,
    VersionBytes,
    ComponentsConfiguration,
    ShutterSpeedApex,
    ApertureApex,
    ExposureBias,
    FocalLength,
    GpsVersionId,
    GpsAltitude,
    GpsTimeStamp,
};

struct TagRow {
    std::uint8_t subgroup;  //!< subgroup number
    std::uint16_t tag;      //!< tag number
    const char* name;
    ImiValueType type;
    std::uint8_t flags;     //!< TagFlag bits
    std::uint32_t minCount;
    std::uint32_t maxCount;
    std::uint16_t firstLabel; //!< index into the table's labels
    std::uint16_t labelCount; //!< 0 for a plain tag
    EnumCombine combine;
    std::uint8_t combineCount; //!< elements combined by BytesBigEndian
    TagCallbackSet callbacks;
    DescriptionSource descriptionSource;
    const char* description; //!< empty unless descriptionSource is Text
};

struct LabelRow {
    std::uint32_t value;
    const char* label;
};

struct SubgroupRow {
    std::uint8_t number;
    const char* name;
    const char* description;
    std::uint16_t firstTag; //!< index into the table's tags
    std::uint16_t tagCount;
};

//! One group's rows: its subgroups in order, their tags, and the labels of
//! the enumerated tags.
struct TagTable {
    std::uint8_t group;
    const char* name;
    const char* description;
    std::span<const SubgroupRow> subgroups;
    std::span<const TagRow> tags;
    std::span<const LabelRow> labels;
};

struct XmpSchemaRow {
    std::uint8_t number;
    const char* name;      //!< subgroup name
    const char* prefix;    //!< the namespace prefix
    const char* altPrefix; //!< another prefix of the same namespace, or empty
    const char* namespaceUri;
    std::uint16_t firstProperty; //!< index into the property rows
    std::uint16_t propertyCount;
};

struct XmpPropertyRow {
    std::uint8_t schema;
    std::uint16_t index;  //!< map index, the tag number
    const char* property; //!< the property name as XMP spells it
    const char* node;     //!< the registry node name; none for a map entry without a tag
    ImiValueType type;    //!< xmptext or xmparray
    DescriptionSource descriptionSource;
};

struct XmpTable {
    std::span<const XmpSchemaRow> schemas;
    std::span<const XmpPropertyRow> properties;
};

const TagTable& FileTagTable();
const TagTable& ExifTagTable();
const TagTable& IptcTagTable();
const XmpTable& XmpTagTable();

} // namespace ZAVEzi::tagtables
