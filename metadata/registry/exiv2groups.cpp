#include "metadata/registry/exiv2groups.h"

#include <array>

namespace ZAVEzi {

namespace {

struct GroupEntry {
    int subgroup;
    std::string_view exiv2Group;
};

// The registry's subgroup numbers are those of the old Exiv2 directory ids;
// Exiv2 0.27 renumbered them, so the mapping goes by group name. Where two
// Exiv2 groups share one subgroup, the first is the subgroup's name.
constexpr std::array<GroupEntry, 52> registryGroups{{
    {1, "Image"},        {2, "Photo"},         {3, "GPSInfo"},      {4, "Iop"},
    {5, "Thumbnail"},    {6, "Image2"},        {7, "SubImage1"},    {8, "SubImage2"},
    {9, "SubImage3"},    {10, "SubImage4"},    {11, "MakerNote"},   {12, "Canon"},
    {13, "CanonCs"},     {14, "CanonSi"},      {15, "CanonCf"},     {16, "CanonPi"},
    {17, "CanonPa"},     {18, "Fujifilm"},     {19, "Minolta"},     {20, "MinoltaCs5D"},
    {21, "MinoltaCs7D"}, {22, "MinoltaCsOld"}, {23, "MinoltaCsNew"}, {24, "Nikon1"},
    {25, "Nikon2"},      {26, "Nikon3"},       {27, "NikonPreview"}, {28, "Olympus"},
    {29, "Olympus2"},    {30, "OlympusCs"},    {31, "OlympusEq"},   {32, "OlympusRd"},
    {33, "OlympusRd2"},  {34, "OlympusIp"},    {35, "OlympusFi"},   {36, "OlympusFe1"},
    {37, "OlympusFe2"},  {38, "OlympusFe3"},   {39, "OlympusFe4"},  {40, "OlympusFe5"},
    {41, "OlympusFe6"},  {42, "OlympusFe7"},   {43, "OlympusFe8"},  {44, "OlympusFe9"},
    {45, "OlympusRi"},   {46, "Panasonic"},    {47, "PanasonicRaw"}, {48, "Pentax"},
    {49, "Sigma"},       {50, "Sony1"},
    // Same tag lists as the subgroup: Sony's two maker-note forms, and the
    // Pentax maker note as stored in DNG files.
    {50, "Sony2"},       {48, "PentaxDng"},
}};

// Directories of Exiv2 0.27 that the registry does not have (names of still
// newer versions are unknown: 0), numbered from 51
// in this fixed order. New names go at the end so numbers never move.
constexpr std::array<std::string_view, 56> extraGroups{{
    "Image3",       "MpfInfo",        "SubImage5",     "SubImage6",     "SubImage7",
    "SubImage8",    "SubImage9",      "SubThumb1",     "CanonTi",       "CanonFi",
    "CanonPr",      "Casio",          "Casio2",        "NikonVr",       "NikonPc",
    "NikonWt",      "NikonIi",        "NikonAf",       "NikonAf2",      "NikonAf22",
    "NikonAFT",     "NikonFi",        "NikonMe",       "NikonFl1",      "NikonFl2",
    "NikonFl3",     "NikonSiD80",     "NikonSiD40",    "NikonSiD300a",  "NikonSiD300b",
    "NikonSi02xx",  "NikonSi01xx",    "NikonCb1",      "NikonCb2",      "NikonCb2a",
    "NikonCb2b",    "NikonCb3",       "NikonCb4",      "NikonLd1",      "NikonLd2",
    "NikonLd3",     "NikonLd4",       "Samsung2",      "SamsungPreview", "SamsungPictureWizard",
    "SonyMinolta",  "Sony1Cs",        "Sony1Cs2",      "Sony1MltCs7D",  "Sony1MltCsOld",
    "Sony1MltCsNew", "Sony1MltCsA100", "Sony2Cs",      "Sony2Cs2",      "Sony2Fp",
    "Sony2010e",
}};

} // namespace

int SubgroupFromExiv2Group(std::string_view groupName)
{
    for (const GroupEntry& entry : registryGroups) {
        if (entry.exiv2Group == groupName)
            return entry.subgroup;
    }
    for (std::size_t i = 0; i < extraGroups.size(); ++i) {
        if (extraGroups[i] == groupName)
            return FirstExtraExifSubgroup + int(i);
    }
    return 0;
}

std::vector<std::string> Exiv2GroupsOfSubgroup(int subgroup)
{
    std::vector<std::string> groups;
    for (const GroupEntry& entry : registryGroups) {
        if (entry.subgroup == subgroup)
            groups.emplace_back(entry.exiv2Group);
    }
    if (groups.empty()) {
        if (std::string extra = Exiv2GroupFromSubgroup(subgroup); !extra.empty())
            groups.push_back(std::move(extra));
    }
    return groups;
}

std::string Exiv2GroupFromSubgroup(int subgroup)
{
    for (const GroupEntry& entry : registryGroups) {
        if (entry.subgroup == subgroup)
            return std::string(entry.exiv2Group);
    }
    const int extra = subgroup - FirstExtraExifSubgroup;
    if (extra >= 0 && extra < int(extraGroups.size()))
        return std::string(extraGroups[std::size_t(extra)]);
    return {};
}

} // namespace ZAVEzi
