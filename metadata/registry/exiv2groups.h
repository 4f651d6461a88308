#pragma once

// The EXIF directories of the registry (its subgroups) and the group names by
// which the installed Exiv2 names the same directories.

#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

//! First of the numbers given to directories that only newer Exiv2 versions
//! know; the registry has no subgroup for them (their tags are unknown).
inline constexpr int FirstExtraExifSubgroup = 51;

//! The subgroup of an Exiv2 EXIF group name ("Photo" -> 2, "GPSInfo" -> 3,
//! "Sony1" and "Sony2" -> 50), a number from 51 up for directories newer than
//! the registry, or 0 for names Exiv2 0.27 does not use.
int SubgroupFromExiv2Group(std::string_view groupName);
//! The Exiv2 group name of a subgroup 1..50 or an extra number from 51 up;
//! empty for numbers without one.
std::string Exiv2GroupFromSubgroup(int subgroup);
//! The Exiv2 group names of a subgroup: the usual one first, then those of
//! other forms of the same directory ("Sony1", "Sony2" for 50; "Pentax",
//! "PentaxDng" for 48). Empty for numbers without one.
std::vector<std::string> Exiv2GroupsOfSubgroup(int subgroup);
//! True for the registry's EXIF subgroups 1..50.
constexpr bool IsRegistryExifSubgroup(int subgroup)
{
    return subgroup >= 1 && subgroup < FirstExtraExifSubgroup;
}

} // namespace ZAVEzi
