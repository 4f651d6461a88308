// The generated rows of the built-in tag tables: their shape, before any
// registry is built from them.

#include "metadata/registry/tables/tagtablerows.h"
#include "metadata/registry/tagid.h"
#include "tableshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

using namespace ZAVEzi;
using namespace ZAVEzi::tagtables;
using namespace ZAVEzi::testshape;

namespace {

bool IsMakerNoteSubgroup(int number)
{
    return number >= 12 && number <= 50;
}

const TagRow* FindRow(const TagTable& table, std::string_view subgroup, std::string_view name)
{
    const TagRow* found = nullptr;
    for (const SubgroupRow& sg : table.subgroups) {
        if (sg.name != subgroup)
            continue;
        // The span is taken from firstTag and tagCount as stored, so it relies on every subgroup's
        // range lying inside table.tags; the first Exif test checks that the ranges are laid end
        // to end.
        for (const TagRow& row : table.tags.subspan(sg.firstTag, sg.tagCount))
            if (row.name == name)
                found = &row; // the later of two equal names, as lookups find it
    }
    return found;
}

// Copies the row's labels into a vector in table order. A row with labelCount 0 gives an empty
// vector. The helper takes a reference, so callers dereference FindRow's result and need the row
// to exist.
std::vector<LabelRow> LabelsOf(const TagTable& table, const TagRow& row)
{
    auto span = table.labels.subspan(row.firstLabel, row.labelCount);
    return {span.begin(), span.end()};
}

} // namespace

// Walks the subgroups in the same order as kExifShape and checks each against its expected name,
// number, tag count and enumeration count.
TEST(AnExifTagTable, hasEverySubgroupWithItsTagAndEnumerationCounts)
{
    const TagTable& table = ExifTagTable();
    EXPECT_EQ(table.group, TagGroupExif);
    EXPECT_STREQ(table.name, "Exif");
    EXPECT_STREQ(table.description, "EXIF metadata");
    ASSERT_EQ(table.subgroups.size(), std::size(kExifShape));
    // Holds the index where the next subgroup must begin. The first starts at 0, and a subgroup of
    // 10 tags that starts at 0 makes the next one start at 10, so no tag belongs to two subgroups
    // and none lies between them.
    std::size_t next = 0;
    for (std::size_t i = 0; i < table.subgroups.size(); ++i) {
        const SubgroupRow& sg = table.subgroups[i];
        const SubgroupShape& want = kExifShape[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(sg.number, want.number);
        EXPECT_STREQ(sg.name, want.name);
        EXPECT_STREQ(sg.description, "");
        EXPECT_EQ(sg.firstTag, next);
        EXPECT_EQ(sg.tagCount, want.tags);
        auto rows = table.tags.subspan(sg.firstTag, sg.tagCount);
        // An enumeration is any tag row with at least one label; rows with no labels are counted
        // only as tags.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TagRow& r) { return r.labelCount > 0; }),
                  want.enums);
        for (const TagRow& row : rows)
            EXPECT_EQ(row.subgroup, sg.number) << row.name;
        next += sg.tagCount;
    }
    // Once the loop ends, the subgroup ranges must cover every tag row, with none left over at the
    // end.
    EXPECT_EQ(next, table.tags.size());
}

TEST(AnExifTagTable, countsAllTagsEnumerationsAndLabelsWithTheMakerNotesAsASubtotal)
{
    const TagTable& table = ExifTagTable();
    int tags = 0, enums = 0, labels = 0, mnTags = 0, mnEnums = 0, mnLabels = 0;
    // Labels must sit in one run in tag order. Each labelled row must start where the previous
    // labelled row ended, and rows without labels do not move this index.
    std::size_t nextLabel = 0;
    for (const TagRow& row : table.tags) {
        ++tags;
        if (row.labelCount) {
            ++enums;
            EXPECT_EQ(row.firstLabel, nextLabel) << row.name; // labels in table order
            nextLabel += row.labelCount;
        }
        labels += row.labelCount;
        if (IsMakerNoteSubgroup(row.subgroup)) {
            ++mnTags;
            // The bool adds 1 for each maker-note row that has labels.
            mnEnums += row.labelCount > 0;
            mnLabels += row.labelCount;
        }
    }
    EXPECT_EQ(tags, 1002);
    EXPECT_EQ(enums, 277);
    EXPECT_EQ(labels, 2305);
    // Together with the order check above, this equality means the label array has no gaps and no
    // label shared by two rows.
    EXPECT_EQ(std::size_t(labels), table.labels.size());
    EXPECT_EQ(mnTags, 761);
    EXPECT_EQ(mnEnums, 230);
    EXPECT_EQ(mnLabels, 2020);
}

// These checks dereference FindRow's result directly from here on, so each named row must exist or
// the test crashes instead of failing.
TEST(AnExifTagTable, holdsTheTelltaleRowsOfTheStandardDirectories)
{
    const TagTable& t = ExifTagTable();
    const TagRow* version = FindRow(t, "Gps", "VersionID");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->tag, 0x0000);
    EXPECT_EQ(version->type, ImiTypeByte);
    EXPECT_EQ(version->minCount, 4u);
    EXPECT_EQ(version->maxCount, 4u);
    EXPECT_EQ(version->callbacks, TagCallbackSet::GpsVersionId);

    const TagRow* rows = FindRow(t, "Image", "RowsPerStrip");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->minCount, 8u);
    EXPECT_EQ(rows->maxCount, 0u);

    EXPECT_EQ(FindRow(t, "Image", "StripOffsets")->flags, System);
    EXPECT_EQ(FindRow(t, "Image", "SamplesPerPixel")->flags, ReadOnly);
    EXPECT_EQ(FindRow(t, "MakerNote", "ByteOrder")->flags, ReadOnly);
    EXPECT_EQ(FindRow(t, "Photo", "ShutterSpeed")->tag, 0x9201);
    // Tag 0x9201 of Photo is named ShutterSpeed, and no row goes by the longer name.
    EXPECT_EQ(FindRow(t, "Photo", "ShutterSpeedValue"), nullptr);
    EXPECT_EQ(FindRow(t, "Photo", "ShutterSpeed")->type, ImiTypeSRational);
    EXPECT_EQ(FindRow(t, "Photo", "ExposureTime")->descriptionSource, DescriptionSource::Text);
    EXPECT_STREQ(FindRow(t, "Photo", "ExposureTime")->description, "Exposure time, given in seconds (sec).");
    EXPECT_EQ(FindRow(t, "Thumbnail", "Make")->descriptionSource, DescriptionSource::None);
    EXPECT_EQ(FindRow(t, "Image", "Model")->descriptionSource, DescriptionSource::Engine);
    EXPECT_EQ(FindRow(t, "Thumbnail", "GpsIFD")->tag, 0x8825);
    EXPECT_EQ(FindRow(t, "Photo", "CustomRendered")->minCount, 1u);
}

// One spot per populated subgroup comes from kExifSpots. An ASSERT inside the loop stops the test
// at the first spot whose row is missing.
TEST(AnExifTagTable, spotsOneRowOfEveryPopulatedSubgroup)
{
    for (const ExifSpot& s : kExifSpots) {
        SCOPED_TRACE(std::string(s.subgroup) + "/" + s.name);
        const TagRow* row = FindRow(ExifTagTable(), s.subgroup, s.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->tag, s.tag);
        EXPECT_EQ(row->type, s.type);
        EXPECT_EQ(row->labelCount, s.labels);
    }
}

TEST(AnExifTagTable, keepsNamesExactlyAsTheCamerasMakersGaveThem)
{
    const TagTable& t = ExifTagTable();
    // The trailing spaces are part of the names, and the same names without the space must not
    // match.
    for (const char* name : {"AutoBracketRelease ", "NEFCompression ", "HighISONoiseReduction "})
        EXPECT_NE(FindRow(t, "Nikon3MN", name), nullptr) << '"' << name << '"';
    EXPECT_EQ(FindRow(t, "Nikon3MN", "NEFCompression"), nullptr);
    // This row's name is its own hex number, and the comparison is exact, so it must be the
    // lower-case spelling.
    EXPECT_EQ(FindRow(t, "CanonMN", "0x00b5")->tag, 0x00B5);
    EXPECT_NE(FindRow(t, "PentaxMN", "Frame number"), nullptr);
    // Two Minolta5DCS tags share a name; the later one is 0x0054.
    EXPECT_EQ(FindRow(t, "Minolta5DCS", "FreeMemoryCardImages")->tag, 0x0054);
    // Counts by subgroup number 20 and not by name, because FindRow would return only the later of
    // the two rows.
    int dups = 0;
    for (const TagRow& row : t.tags)
        dups += row.subgroup == 20 && std::string_view(row.name) == "FreeMemoryCardImages";
    EXPECT_EQ(dups, 2);
}

TEST(AnExifTagTable, listsEveryLabelOfAValueThatHasSeveral)
{
    const TagTable& t = ExifTagTable();
    auto flash = LabelsOf(t, *FindRow(t, "Photo", "Flash"));
    std::vector<std::string> of32;
    for (const LabelRow& l : flash)
        if (l.value == 32)
            of32.push_back(l.label);
    // Both labels of value 32 are kept, in table order. The table does not collapse a value to one
    // label.
    EXPECT_EQ(of32, (std::vector<std::string>{"No flash function", "No, no flash function"}));

    auto lens = LabelsOf(t, *FindRow(t, "CanonCS", "LensType"));
    EXPECT_EQ(std::count_if(lens.begin(), lens.end(), [](const LabelRow& l) { return l.value == 10; }), 4);
    // find_if returns the first label of value 37 in table order. Later labels of the same value
    // are not checked here.
    auto first37 = std::find_if(lens.begin(), lens.end(), [](const LabelRow& l) { return l.value == 37; });
    ASSERT_NE(first37, lens.end());
    EXPECT_STREQ(first37->label, "Canon EF 35-80mm f/4-5.6L");
}

TEST(AnExifTagTable, carriesTheCorrectedLabelsOfTheMakerNotes)
{
    const TagTable& t = ExifTagTable();
    // Returns the last label whose value matches, because each match overwrites found. It returns
    // an empty string when no label has that value.
    auto label = [&](const char* sg, const char* name, std::uint32_t value) {
        std::string found;
        for (const LabelRow& l : LabelsOf(t, *FindRow(t, sg, name)))
            if (l.value == value)
                found = l.label;
        return found;
    };
    EXPECT_EQ(label("MinoltaMN", "LensID", 128), "TAMRON 18-200, 28-300 | 80-300mm F3.5-6.3");
    EXPECT_EQ(label("MinoltaNewCS", "FlashMetering", 1), "Pre-flash TTL");
    EXPECT_EQ(label("Nikon3MN", "ShootingMode", 4), "PC contro");
    EXPECT_EQ(label("PentaxMN", "Size", 1), "FulL");
    EXPECT_EQ(label("CanonMN", "ModelID", 0x80000175u), "EOS 20D");
    auto processing = LabelsOf(t, *FindRow(t, "PentaxMN", "ImageProcessing"));
    // The positions of the four labels are fixed. The third label's value is 33554432, which is
    // 0x02000000.
    ASSERT_EQ(processing.size(), 4u);
    EXPECT_EQ(processing[2].value, 33554432u);
    EXPECT_STREQ(processing[3].label, "Color Filter");
}

TEST(AnExifTagTable, labelsTheDestinationDistanceInUnitsOfDistance)
{
    const TagTable& t = ExifTagTable();
    auto labels = LabelsOf(t, *FindRow(t, "Gps", "DestDistanceRef"));
    ASSERT_EQ(labels.size(), 3u);
    // An ASCII reference tag is keyed by the character code, so 'K' is the value 75.
    EXPECT_EQ(labels[0].value, unsigned('K'));
    EXPECT_STREQ(labels[0].label, "Kilometers");
    EXPECT_STREQ(labels[1].label, "Miles");
    EXPECT_STREQ(labels[2].label, "Knots");
    EXPECT_STREQ(LabelsOf(t, *FindRow(t, "Gps", "SpeedRef"))[0].label, "Kilometers per hour");
}

TEST(AnExifTagTable, numbersPanasonicTagsAsCamerasWriteThem)
{
    const TagTable& t = ExifTagTable();
    // Each of these Panasonic rows must carry the 0x80xx number given here.
    const std::pair<const char*, int> moved[] = {{"MakerNoteVersion", 0x8000}, {"SceneMode", 0x8001},
                                                 {"WBRedLevel", 0x8004},       {"WBGreenLevel", 0x8005},
                                                 {"WBBlueLevel", 0x8006},      {"BabyAge2", 0x8010}};
    for (auto [name, tag] : moved)
        EXPECT_EQ(FindRow(t, "PanasonicMN", name)->tag, tag) << name;
    const TagRow* scene = FindRow(t, "PanasonicMN", "SceneMode");
    EXPECT_EQ(scene->labelCount, 35);
    EXPECT_STREQ(LabelsOf(t, *scene)[0].label, "Off");
}

TEST(AnExifTagTable, typesAndMarksTagsSoEveryLabelCanBeReached)
{
    const TagTable& t = ExifTagTable();
    const TagRow* pentaxModel = FindRow(t, "PentaxMN", "ModelID");
    EXPECT_EQ(pentaxModel->type, ImiTypeLong);
    auto models = LabelsOf(t, *pentaxModel);
    // 67 model labels have values above 0xFFFF, which a 16-bit type cannot hold. That is why the
    // row must be typed Long.
    EXPECT_EQ(std::count_if(models.begin(), models.end(), [](const LabelRow& l) { return l.value > 0xFFFF; }), 67);

    auto canon = LabelsOf(t, *FindRow(t, "CanonMN", "ModelID"));
    // 13 Canon model labels have the top bit of 32 bits set. The unsigned comparison counts them
    // without any sign trouble.
    EXPECT_EQ(std::count_if(canon.begin(), canon.end(), [](const LabelRow& l) { return l.value > 0x7FFFFFFFu; }),
              13);

    const std::pair<const char*, const char*> flagTags[] = {
        {"CanonCS", "FlashDetails"},      {"CanonSI", "AFPointUsed"},      {"CanonPI", "AFPointsUsed"},
        {"CanonPI", "AFPointsUsed20D"},   {"Nikon3MN", "ShootingMode"},    {"OlympusCsMN", "FlashMode"},
        {"OlympusCsMN", "NoiseReduction"}, {"OlympusRdMN", "NoiseReduction"}, {"OlympusRdMN", "Settings"},
        {"OlimpusRd2MN", "NoiseReduction"}, {"OlympusIpMN", "NoiseReduction"}};
    // The total number of BitFlags rows must equal the length of the list. With the per-row checks
    // below, this makes the list complete: no other row is marked.
    int marked = 0;
    for (const TagRow& row : t.tags)
        marked += row.combine == EnumCombine::BitFlags;
    EXPECT_EQ(marked, int(std::size(flagTags)));
    for (auto [sg, name] : flagTags)
        EXPECT_EQ(FindRow(t, sg, name)->combine, EnumCombine::BitFlags) << sg << "/" << name;

    EXPECT_EQ(FindRow(t, "Image", "YCbCrSubSampling")->combine, EnumCombine::Pair);
    EXPECT_EQ(FindRow(t, "Thumbnail", "YCbCrSubSampling")->combine, EnumCombine::Pair);
    const std::pair<const char*, int> combined[] = {
        {"PictureMode", 3}, {"DriveMode", 4}, {"ImageProcessing", 4}, {"LensType", 2}, {"DynamicRangeExpansion", 4}};
    // Each Pentax row combines combineCount bytes into one big-endian key before it looks up a
    // label.
    for (auto [name, bytes] : combined) {
        const TagRow* row = FindRow(t, "PentaxMN", name);
        EXPECT_EQ(row->combine, EnumCombine::BytesBigEndian) << name;
        EXPECT_EQ(row->combineCount, bytes) << name;
    }
}

TEST(AnExifTagTable, givesCallbacksToTheFourteenPhotographicTags)
{
    const TagTable& t = ExifTagTable();
    // A set of subgroup/name strings is compared as a whole, so any extra or missing tag with
    // callbacks fails the test.
    std::set<std::string> withCallbacks;
    for (const SubgroupRow& sg : t.subgroups)
        for (const TagRow& row : t.tags.subspan(sg.firstTag, sg.tagCount))
            if (row.callbacks != TagCallbackSet::None)
                withCallbacks.insert(std::string(sg.name) + "/" + row.name);
    EXPECT_EQ(withCallbacks,
              (std::set<std::string>{"Photo/ExposureTime", "Photo/FNumber", "Photo/ExifVersion",
                                     "Photo/FlashpixVersion", "Iop/InteroperabilityVersion",
                                     "Photo/ComponentsConfiguration", "Photo/ShutterSpeed", "Photo/Aperture",
                                     "Photo/MaxAperture", "Photo/ExposureBias", "Photo/FocalLength",
                                     "Gps/VersionID", "Gps/Altitude", "Gps/TimeStamp"}));
}

TEST(AnIptcTagTable, holdsTheEnvelopeAndApplicationDatasetsInOrder)
{
    const TagTable& t = IptcTagTable();
    EXPECT_EQ(t.group, TagGroupIptc);
    EXPECT_STREQ(t.description, "");
    ASSERT_EQ(t.subgroups.size(), 2u);
    EXPECT_STREQ(t.subgroups[0].name, "Envelope");
    EXPECT_EQ(t.subgroups[0].tagCount, 15);
    EXPECT_STREQ(t.subgroups[1].name, "Application");
    EXPECT_EQ(t.subgroups[1].number, 2);
    EXPECT_EQ(t.subgroups[1].tagCount, 57);
    EXPECT_EQ(t.tags.size(), 72u);
    EXPECT_STREQ(t.tags[0].name, "FileName");
    EXPECT_EQ(t.tags[0].descriptionSource, DescriptionSource::None);
    EXPECT_STREQ(t.tags[1].name, "ModelVersion");
    EXPECT_EQ(t.tags[1].flags, Mandatory);
    EXPECT_EQ(t.tags[1].descriptionSource, DescriptionSource::Text);

    const TagRow* keywords = FindRow(t, "Application", "Keywords");
    // The expected id reads as group 0x03, subgroup 0x02 and dataset 0x0019, the same layout as
    // the other ids these tests check.
    EXPECT_EQ(MakeTagId(3, keywords->subgroup, keywords->tag), 0x03020019u);
    EXPECT_EQ(keywords->flags, Repeatable);
    EXPECT_EQ(keywords->maxCount, 64u);
    const TagRow* preview = FindRow(t, "Application", "PreviewData");
    EXPECT_EQ(preview->maxCount, 256000u);
    EXPECT_EQ(preview->type, ImiTypeUndefined);
    EXPECT_EQ(FindRow(t, "Envelope", "DateSent")->type, ImiTypeIptcDate);
    EXPECT_EQ(FindRow(t, "Application", "TimeCreated")->type, ImiTypeIptcTime);
    // IPTC datasets carry no labels at all.
    for (const TagRow& row : t.tags)
        EXPECT_EQ(row.labelCount, 0) << row.name;
}

TEST(AFileTagTable, holdsNineReadOnlyTags)
{
    const TagTable& t = FileTagTable();
    EXPECT_STREQ(t.description, "File");
    ASSERT_EQ(t.subgroups.size(), 1u);
    EXPECT_STREQ(t.subgroups[0].description, "File main info");
    ASSERT_EQ(t.tags.size(), 9u);
    EXPECT_STREQ(t.tags[0].name, "FilePath");
    // The type checks address rows by position, so reordering the File rows changes which tag each
    // check covers.
    EXPECT_EQ(t.tags[4].type, ImiTypeLong);
    EXPECT_EQ(t.tags[7].type, ImiTypeSysDateTime);
    for (const TagRow& row : t.tags) {
        EXPECT_EQ(row.flags, ReadOnly);
        EXPECT_EQ(row.descriptionSource, DescriptionSource::None);
    }
}

TEST(AnXmpTagTable, holdsSixteenSchemasWithTheirPropertiesInIndexOrder)
{
    const XmpTable& t = XmpTagTable();
    ASSERT_EQ(t.schemas.size(), 16u);
    EXPECT_EQ(t.properties.size(), 297u);
    int tags = 0;
    for (const XmpSchemaRow& s : t.schemas) {
        auto props = t.properties.subspan(s.firstProperty, s.propertyCount);
        // A property's index is its position within its own schema, counting from 0 in each
        // schema.
        for (std::size_t i = 0; i < props.size(); ++i) {
            EXPECT_EQ(props[i].schema, s.number);
            EXPECT_EQ(props[i].index, i);
            // A null node marks a property that gets no tag. 296 of the 297 properties have a
            // node, and only those are checked for an XMP text or array type.
            if (props[i].node) {
                ++tags;
                EXPECT_TRUE(props[i].type == ImiTypeXmpText || props[i].type == ImiTypeXmpArray);
            }
        }
    }
    EXPECT_EQ(tags, 296);
    EXPECT_STREQ(t.schemas[15].prefix, "MicrosoftPhoto_1_");
    EXPECT_STREQ(t.schemas[15].altPrefix, "MicrosoftPhoto");
    // Schema 1's property at position 10 is Thumbnails, and it is the one property with no node.
    const XmpPropertyRow& thumbs = t.properties[t.schemas[1].firstProperty + 10];
    EXPECT_STREQ(thumbs.property, "Thumbnails");
    EXPECT_EQ(thumbs.node, nullptr);
    const XmpPropertyRow& contributor = t.properties[t.schemas[0].firstProperty];
    EXPECT_STREQ(contributor.property, "contributor");
    EXPECT_STREQ(contributor.node, "Contributor");
    EXPECT_EQ(contributor.type, ImiTypeXmpArray);
}

TEST(TheGeneratedTables, matchTheDataFilesTheyAreMadeFrom)
{
    // The generator's --check compares the committed C++ with what the data
    // files under tools/tagtables/ give now.
    std::string root = TAGSMITH_FIXTURES; // <source>/tests/fixtures, which need not exist
    // Erasing from the last occurrence of the fixtures suffix leaves the source root. If the
    // suffix were absent, rfind would give npos and erase would throw std::out_of_range.
    root.erase(root.rfind("/tests/fixtures"));
    // The system's interpreter, as the other tests run it: a version
    // manager's shim on the PATH starts over a hundred processes to find one.
    const std::string python = "/usr/bin/python3";
    // The test is skipped, and does not fail, when that interpreter is not executable.
    if (::access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::string command = python + " '" + root + "/tools/gen_tagtables.py' --check";
    // Any nonzero status from std::system fails the test, including a shell that could not run the
    // command.
    EXPECT_EQ(std::system(command.c_str()), 0);
}
