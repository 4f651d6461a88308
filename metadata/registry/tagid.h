#pragma once

// Tag identifiers: one 32-bit number that names a group, a subgroup or a tag.
//
//   tag id       group << 24 | subgroup << 16 | tag number   (bits 16-31 not zero)
//   subgroup id  group << 8  | subgroup                      (bits 16-31 zero, 8-15 not)
//   group id     group                                       (everything else, 0 too)

#include <cstdint>
#include <string>

namespace ZAVEzi {

using TagId = std::uint32_t;

//! Id of the registry's root container; never looked up by id.
inline constexpr TagId RootTagId = 0xFFFFFFFFu;

enum TagGroup : int {
    TagGroupFile = 1,
    TagGroupExif = 2,
    TagGroupIptc = 3,
    TagGroupXmp = 4,
};

//! Flag bits of a tag node.
enum TagFlag : std::uint32_t {
    Mandatory = 1,  //!< IIM mandatory indicator (informational)
    Repeatable = 2, //!< IIM repeatable indicator (informational)
    ReadOnly = 4,   //!< never written to an image nor imported from XML
    System = 8,     //!< never exported, imported or written; shown on request only
};

//! A tag's path by node names ("/Exif/Image/Make").
using TagPath = std::string;
//! A tag path with "_" for "/" ("_Exif_Image_Make"), for spreadsheet columns.
using TagColumnName = std::string;

constexpr TagId MakeTagId(int group, int subgroup, int tag)
{
    return (TagId(group & 0xFF) << 24) | (TagId(subgroup & 0xFF) << 16) | TagId(tag & 0xFFFF);
}

constexpr TagId MakeSubgroupId(int group, int subgroup)
{
    return (TagId(group & 0xFF) << 8) | TagId(subgroup & 0xFF);
}

constexpr TagId MakeGroupId(int group)
{
    return TagId(group);
}

constexpr bool IsTagId(TagId id)
{
    return (id & 0xFFFF0000u) != 0;
}

constexpr bool IsSubgroupId(TagId id)
{
    return (id & 0xFFFF0000u) == 0 && (id & 0xFF00u) != 0;
}

constexpr bool IsGroupId(TagId id)
{
    return (id & 0xFFFFFF00u) == 0;
}

//! The group of a tag, subgroup or group id.
constexpr int TagGroupOfTag(TagId id)
{
    if (IsTagId(id))
        return int(id >> 24);
    if (IsSubgroupId(id))
        return int((id >> 8) & 0xFF);
    return int(id & 0xFF);
}

//! The subgroup of a tag or subgroup id; -1 for a group id.
constexpr int TagSubgroupOfTag(TagId id)
{
    if (IsTagId(id))
        return int((id >> 16) & 0xFF);
    if (IsSubgroupId(id))
        return int(id & 0xFF);
    return -1;
}

//! The tag number of a tag id; -1 for subgroup and group ids.
constexpr int TagNumberOfTag(TagId id)
{
    return IsTagId(id) ? int(id & 0xFFFF) : -1;
}

} // namespace ZAVEzi
