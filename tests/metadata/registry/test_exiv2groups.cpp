/*
 * Checks the two-way map between Exiv2's Exif group names and the registry's Exif subgroup
 * numbers, against the Exiv2 library the tests link with. SubgroupFromExiv2Group turns a group
 * name into a number. Exiv2GroupFromSubgroup gives back the usual name, and Exiv2GroupsOfSubgroup
 * gives every name. Numbers below FirstExtraExifSubgroup are registry subgroups. Other groups
 * Exiv2 knows are numbered from FirstExtraExifSubgroup up, and unknown or empty names map to 0.
 */
#include "metadata/registry/exiv2groups.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace ZAVEzi;

namespace {

// Collects Exiv2's Exif group names. It stops at a null entry, at a null or empty name, or at
// Exiv2's end-marker entry, which is not a real group.
std::set<std::string> installedExifGroups()
{
    std::set<std::string> names;
    for (const Exiv2::GroupInfo* g = Exiv2::ExifTags::groupList(); g && g->groupName_ && *g->groupName_;
         ++g) {
        const std::string name = g->groupName_;
        if (name == "(Last IFD item)") // the end marker of the list
            break;
        names.insert(name);
    }
    return names;
}

} // namespace

TEST(AnExiv2GroupMap, filesFNumberUnderPhotoNotThumbnail)
{
    const Exiv2::ExifKey key("Exif.Photo.FNumber");
    EXPECT_EQ(SubgroupFromExiv2Group(key.groupName()), 2);
    EXPECT_EQ(SubgroupFromExiv2Group("Thumbnail"), 5);
    EXPECT_EQ(SubgroupFromExiv2Group(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude").groupName()), 3);
    EXPECT_EQ(SubgroupFromExiv2Group(Exiv2::ExifKey("Exif.Canon.ModelID").groupName()), 12);
}

TEST(AnExiv2GroupMap, namesOnlyGroupsTheInstalledExiv2Knows)
{
    const std::set<std::string> installed = installedExifGroups();
    ASSERT_FALSE(installed.empty());
    // Scans 100 numbers past the first extra one so that numbers given to newer groups are covered
    // too. Every registry subgroup must have a name, and each name found must be installed in
    // Exiv2 and map back to the same number.
    for (int subgroup = 1; subgroup < FirstExtraExifSubgroup + 100; ++subgroup) {
        const std::string name = Exiv2GroupFromSubgroup(subgroup);
        if (subgroup < FirstExtraExifSubgroup) {
            ASSERT_FALSE(name.empty()) << subgroup;
        }
        if (name.empty())
            continue;
        EXPECT_TRUE(installed.count(name)) << subgroup << " " << name;
        EXPECT_EQ(SubgroupFromExiv2Group(name), subgroup) << name;
    }
}

// The reverse direction: no group Exiv2 lists may be left at 0.
TEST(AnExiv2GroupMap, numbersEveryInstalledGroup)
{
    for (const std::string& name : installedExifGroups())
        EXPECT_NE(SubgroupFromExiv2Group(name), 0) << name;
}

TEST(AnExiv2GroupMap, mapsBothSonyFormsToTheSonySubgroup)
{
    // Both Sony forms share subgroup 50, and the reverse map gives the first form, so a round trip
    // from Sony2 ends at Sony1.
    EXPECT_EQ(SubgroupFromExiv2Group("Sony1"), 50);
    EXPECT_EQ(SubgroupFromExiv2Group("Sony2"), 50);
    EXPECT_EQ(Exiv2GroupFromSubgroup(50), "Sony1");
}

TEST(AnExiv2GroupMap, listsEveryFormOfADirectoryWithTheUsualOneFirst)
{
    using Groups = std::vector<std::string>;
    // The usual form comes first, so this list starts with what Exiv2GroupFromSubgroup returns.
    EXPECT_EQ(Exiv2GroupsOfSubgroup(50), (Groups { "Sony1", "Sony2" }));
    EXPECT_EQ(Exiv2GroupsOfSubgroup(48), (Groups { "Pentax", "PentaxDng" }));
    EXPECT_EQ(Exiv2GroupsOfSubgroup(2), Groups { "Photo" });
    EXPECT_EQ(Exiv2GroupsOfSubgroup(FirstExtraExifSubgroup), Groups { Exiv2GroupFromSubgroup(FirstExtraExifSubgroup) });
    EXPECT_TRUE(Exiv2GroupsOfSubgroup(0).empty());
}

TEST(AnExiv2GroupMap, keepsNewerDirectoriesOutOfTheRegistrysSubgroups)
{
    const int nikonVr = SubgroupFromExiv2Group("NikonVr");
    // Groups beyond the registry's tables get extra numbers, which must still fit in the TagId's
    // one subgroup byte.
    EXPECT_GE(nikonVr, FirstExtraExifSubgroup);
    EXPECT_FALSE(IsRegistryExifSubgroup(nikonVr));
    EXPECT_LE(nikonVr, 255);
    EXPECT_EQ(SubgroupFromExiv2Group("NoSuchGroup"), 0);
    EXPECT_EQ(SubgroupFromExiv2Group(""), 0);
    // 0 and 255 name no group.
    EXPECT_EQ(Exiv2GroupFromSubgroup(0), "");
    EXPECT_EQ(Exiv2GroupFromSubgroup(255), "");
}

TEST(AnExiv2GroupMap, givesTheGroupsOfTheStandardDirectories)
{
    const struct {
        int subgroup;
        const char* group;
    } cases[] = { { 1, "Image" }, { 2, "Photo" }, { 3, "GPSInfo" }, { 4, "Iop" }, { 5, "Thumbnail" },
        { 11, "MakerNote" }, { 12, "Canon" }, { 13, "CanonCs" }, { 27, "NikonPreview" }, { 33, "OlympusRd2" },
        { 48, "Pentax" } };
    for (const auto& c : cases)
        EXPECT_EQ(Exiv2GroupFromSubgroup(c.subgroup), c.group);
}
