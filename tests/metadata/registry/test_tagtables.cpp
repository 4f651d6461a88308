// The registry built from the four built-in tag tables.

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagcallbacks.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnodeiterator.h"
#include "metadata/registry/tagtables.h"
#include "metadata/registry/xmppropertymap.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"
#include "metadata/values/imivartext.h"
#include "tableshape.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ZAVEzi;
using namespace ZAVEzi::testshape;

namespace {

// Builds one CImiServer before the first test of the suite and destroys it after the last. Every
// test in the suite therefore reads the same registry built once, and none of them changes it.
class TheBuiltInTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<CImiServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    static CTagsRegistryServer& Registry() { return server_->GetRegistry(); }
    static CTagsRegNode* Node(const std::string& path) { return Registry().FindNodeByPath(path); }
    static CTagsRegNodeTag* Tag(const std::string& path) { return Registry().FindTagNodeByPath(path); }
    // ImiCast narrows the node to the wanted kind. Callers test the result for null where a path
    // may name a node of another kind.
    static CTagsRegNodeEnum* Enum(const std::string& path) { return ImiCast<CTagsRegNodeEnum>(Node(path)); }
    static CTagsRegNodeContainer* Container(const std::string& path)
    {
        return ImiCast<CTagsRegNodeContainer>(Node(path));
    }

    // The display text of a value by the tag at path, or "(none)".
    static std::string Display(const std::string& path, CImiVar* value)
    {
        CTagsRegNodeTag* tag = Tag(path);
        if (!tag)
            return "(no tag " + path + ")";
        // The preset text survives whenever GetDisplayText writes nothing, for example for a value
        // with the wrong count. The tests compare against "(none)" to spot that case.
        std::string out = "(none)";
        // Each value helper below returns a newly allocated value, and it is passed straight into
        // a CImiVarRef here.
        tag->GetDisplayText(CImiVarRef(value), out);
        return out;
    }

private:
    static std::unique_ptr<CImiServer> server_;
};

std::unique_ptr<CImiServer> TheBuiltInTables::server_;

// Makes a short value with one element per entry, set by index.
CImiVar* Shorts(std::vector<std::uint16_t> values)
{
    auto* value = new CImiVarShort(int(values.size()), 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        value->SetAt(values[i], int(i));
    return value;
}

// Makes a single-element long value holding n.
CImiVar* Long(std::uint32_t n)
{
    return new CImiVarLong(1, n);
}

// Makes a byte value with the given bytes, of the same length.
CImiVar* Bytes(std::vector<std::uint8_t> bytes)
{
    return new CImiVarByte(bytes.data(), int(bytes.size()));
}

// Makes an undefined value of the same length, filled with the bytes through SetData.
CImiVar* Undefined(std::vector<std::uint8_t> bytes)
{
    auto* value = new CImiVarUndefined();
    value->SetData(bytes.data(), int(bytes.size()));
    return value;
}

// Counts only the direct children of the container that are of the given kind, through IsKindOf.
// Grandchildren are not counted.
int CountKind(const CTagsRegNodeContainer& container, const CImiClassInfo& kind)
{
    int n = 0;
    for (const CTagsRegNodeRef& child : container.GetChildren())
        n += child->IsKindOf(kind);
    return n;
}

} // namespace

TEST_F(TheBuiltInTables, enterTheFourGroupsInOrderAndLeaveTheRootCurrent)
{
    const auto& groups = Registry().GetRoot()->GetChildren();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0]->GetName(), "File");
    EXPECT_EQ(groups[1]->GetName(), "Exif");
    EXPECT_EQ(groups[2]->GetName(), "Iptc");
    EXPECT_EQ(groups[3]->GetName(), "Xmp");
    EXPECT_EQ(groups[1]->GetDescription(), "EXIF metadata");
    EXPECT_EQ(groups[0]->GetDescription(), "File");
    EXPECT_EQ(Node("/File/Main")->GetDescription(), "File main info");
    EXPECT_EQ(groups[2]->GetDescription(), "");
    // Building the tables leaves the registry's current container back at the root, one level
    // deep.
    EXPECT_EQ(Registry().GetContainerDepth(), 1);
    EXPECT_EQ(Registry().GetCurrentContainer(), Registry().GetRoot());
}

// Builds the same totals as the row-level counts, but from the registry's nodes, so any row lost
// or split while building shows up here.
TEST_F(TheBuiltInTables, giveEveryExifSubgroupItsTagsEnumerationsAndLabels)
{
    CTagsRegNodeContainer* exif = Container("/Exif");
    ASSERT_NE(exif, nullptr);
    ASSERT_EQ(exif->GetChildCount(), int(std::size(kExifShape)));
    int tags = 0, enums = 0, labels = 0, mnTags = 0, mnEnums = 0, mnLabels = 0;
    for (std::size_t i = 0; i < std::size(kExifShape); ++i) {
        const SubgroupShape& want = kExifShape[i];
        SCOPED_TRACE(want.name);
        auto* sg = ImiCast<CTagsRegNodeContainer>(exif->GetChildAt(int(i)));
        ASSERT_NE(sg, nullptr);
        EXPECT_EQ(sg->GetName(), want.name);
        EXPECT_EQ(sg->GetId(), want.number);
        // The subgroup's tag id is built from group 2, the Exif group, and the subgroup number.
        EXPECT_EQ(CTagsRegistryServer::GetTagId(sg), MakeSubgroupId(2, want.number));
        EXPECT_EQ(CountKind(*sg, CTagsRegNodeTag::classInfo), want.tags);
        // The tag-kind count equals the child count, so every child is a tag. Enumerations are
        // counted again as a kind of tag.
        EXPECT_EQ(sg->GetChildCount(), want.tags);
        EXPECT_EQ(CountKind(*sg, CTagsRegNodeEnum::classInfo), want.enums);
        int sgLabels = 0;
        for (const CTagsRegNodeRef& child : sg->GetChildren())
            if (auto* e = ImiCast<CTagsRegNodeEnum>(child.Get()))
                sgLabels += e->GetValueCount();
        tags += want.tags;
        enums += want.enums;
        labels += sgLabels;
        // Subgroup numbers 12 through 50, both ends included, form the maker-note subtotal.
        if (want.number >= 12 && want.number <= 50) {
            mnTags += want.tags;
            mnEnums += want.enums;
            mnLabels += sgLabels;
        }
    }
    EXPECT_EQ(tags, 1002);
    EXPECT_EQ(enums, 277);
    EXPECT_EQ(labels, 2305);
    EXPECT_EQ(mnTags, 761);
    EXPECT_EQ(mnEnums, 230);
    EXPECT_EQ(mnLabels, 2020);
}

TEST_F(TheBuiltInTables, findASpotRowOfEverySubgroupByPathAndId)
{
    for (const ExifSpot& s : kExifSpots) {
        const std::string path = std::string("/Exif/") + s.subgroup + "/" + s.name;
        SCOPED_TRACE(path);
        CTagsRegNodeTag* tag = Tag(path);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->GetId(), s.tag);
        EXPECT_EQ(tag->GetType(), s.type);
        EXPECT_EQ(tag->GetTitle(), "");
        auto* e = ImiCast<CTagsRegNodeEnum>(tag);
        EXPECT_EQ(e ? e->GetValueCount() : 0, s.labels);
        // Each spot must round-trip: from the path to the node, from the node to its id, from the
        // id back to the same node, and from the path to the same id.
        const TagId id = CTagsRegistryServer::GetTagId(tag);
        EXPECT_EQ(Registry().FindNodeByTagId(id), tag);
        EXPECT_EQ(Registry().FindTagId(path), id);
    }
    // Worked ids: group 2, subgroup 1 and tag 0x0132 give 0x02010132; group 2, subgroup 2 and tag
    // 0x829D give 0x0202829D.
    EXPECT_EQ(Registry().FindTagId("/Exif/Image/DateTime"), 0x02010132u);
    EXPECT_EQ(Registry().FindTagId("/Exif/Photo/FNumber"), 0x0202829Du);
    // These subgroups exist as containers but hold no tags. The result of Container is
    // dereferenced, so each path must resolve.
    for (const char* empty : {"/Exif/MinoltaOldCS", "/Exif/Nikon Preview", "/Exif/Olympus2MN", "/Exif/OlympusFe9MN",
                              "/Exif/SonyMN", "/Exif/Image2", "/Exif/SubImage4"})
        EXPECT_EQ(Container(empty)->GetChildCount(), 0) << empty;
}

TEST_F(TheBuiltInTables, showTheLastOfSeveralLabelsOfOneValue)
{
    CTagsRegNodeEnum* flash = Enum("/Exif/Photo/Flash");
    ASSERT_NE(flash, nullptr);
    std::vector<std::string> of32;
    for (const EnumValueEntry& entry : flash->GetEntries())
        if (entry.value == 32)
            of32.emplace_back(entry.label);
    EXPECT_EQ(of32, (std::vector<std::string>{"No flash function", "No, no flash function"}));
    // The enumeration keeps both labels of 32, but the display text is the later one.
    EXPECT_EQ(Display("/Exif/Photo/Flash", Shorts({32})), "No, no flash function");

    CTagsRegNodeEnum* lens = Enum("/Exif/CanonCS/LensType");
    std::vector<std::string> of10;
    for (const EnumValueEntry& entry : lens->GetEntries())
        if (entry.value == 10)
            of10.emplace_back(entry.label);
    ASSERT_EQ(of10.size(), 4u);
    // Of the four labels of value 10, the display text shows the last.
    EXPECT_EQ(Display("/Exif/CanonCS/LensType", Shorts({10})), of10.back());
}

TEST_F(TheBuiltInTables, keepNamesAsGivenAndFindTheLaterOfTwoEqualNames)
{
    CTagsRegNode* b5 = Node("/Exif/CanonMN/0x00b5");
    ASSERT_NE(b5, nullptr);
    EXPECT_EQ(b5->GetName(), "0x00b5");
    EXPECT_EQ(b5->GetId(), 0xB5);

    for (const char* name : {"AutoBracketRelease ", "NEFCompression ", "HighISONoiseReduction "}) {
        EXPECT_NE(Tag(std::string("/Exif/Nikon3MN/") + name), nullptr) << name;
        // Drops the trailing space, and expects the shortened name to find no tag.
        EXPECT_EQ(Tag(std::string("/Exif/Nikon3MN/") + std::string(name, std::strlen(name) - 1)), nullptr) << name;
    }
    EXPECT_NE(Tag("/Exif/PentaxMN/Frame number"), nullptr);
    // Path segments may contain parentheses and apostrophes, and the path lookup matches them as
    // written.
    EXPECT_NE(Tag("/Xmp/Iptc/ContactInfoState(Province)"), nullptr);
    EXPECT_NE(Tag("/Xmp/Iptc/Creator'sContactInfo"), nullptr);

    // The name finds the later of the two same-named rows, 0x0054. The hex path 0x0037 reaches the
    // earlier row, which has the same name.
    EXPECT_EQ(Tag("/Exif/Minolta5DCS/FreeMemoryCardImages")->GetId(), 0x0054);
    EXPECT_EQ(Tag("/Exif/Minolta5DCS/0x0037")->GetName(), "FreeMemoryCardImages");
}

TEST_F(TheBuiltInTables, holdTheEdgeRowsOfTheStandardDirectories)
{
    CTagsRegNodeTag* version = Tag("/Exif/Gps/VersionID");
    EXPECT_EQ(version->GetType(), ImiTypeByte);
    EXPECT_EQ(version->GetMinCount(), 4);
    EXPECT_EQ(version->GetMaxCount(), 4);
    EXPECT_EQ(version->GetDisplayTextCallback(), &FormatGpsVersionId);
    EXPECT_EQ(version->GetEditTextCallback(), &FormatGpsVersionId);
    // Four bytes format as dotted numbers. With three bytes the callback writes nothing, so the
    // preset text remains.
    EXPECT_EQ(Display("/Exif/Gps/VersionID", Bytes({2, 2, 0, 0})), "2.2.0.0");
    EXPECT_EQ(Display("/Exif/Gps/VersionID", Bytes({2, 2, 0})), "(none)");

    CTagsRegNodeTag* rows = Tag("/Exif/Image/RowsPerStrip");
    EXPECT_EQ(rows->GetMinCount(), 8);
    EXPECT_EQ(rows->GetMaxCount(), 0);

    // These single values are shown through their enumeration labels and not through a callback.
    EXPECT_EQ(Display("/Exif/Photo/FileSource", Undefined({2})), "Reflexion print scanner");
    EXPECT_EQ(Display("/Exif/Image/Orientation", Shorts({6})), "Rotate 90 CW");
    EXPECT_EQ(Display("/Exif/Thumbnail/Orientation", Shorts({6})), "Rotate 90 CW");
    EXPECT_EQ(Display("/Exif/Thumbnail/YCbCrPositioning", Shorts({2})), "co-sited");
    EXPECT_EQ(Tag("/Exif/Image/StripOffsets")->GetFlags(), std::uint32_t(System));
    EXPECT_EQ(Tag("/Exif/Image/SamplesPerPixel")->GetFlags(), std::uint32_t(ReadOnly));

    // A hex segment reaches the tag by its number even though the tag's name is ShutterSpeed.
    CTagsRegNode* shutter = Node("/Exif/Photo/0x9201");
    ASSERT_NE(shutter, nullptr);
    EXPECT_EQ(shutter->GetName(), "ShutterSpeed");
    EXPECT_EQ(Node("/Exif/Photo/ShutterSpeedValue"), nullptr);
}

TEST_F(TheBuiltInTables, attachTheTextCallbacksInTheirRoles)
{
    // The expected callbacks for each role. A nullptr means the tag must have no callback in that
    // role.
    const struct {
        const char* path;
        TagTextCallback edit;
        TagParseCallback parse;
        TagTextCallback display;
    } table[] = {
        {"/Exif/Photo/ExposureTime", nullptr, nullptr, FormatExposureTime},
        {"/Exif/Photo/FNumber", nullptr, nullptr, FormatFNumber},
        {"/Exif/Photo/ExifVersion", FormatVersionBytes, ParseVersionBytes, FormatVersionBytes},
        {"/Exif/Photo/FlashpixVersion", FormatVersionBytes, ParseVersionBytes, FormatVersionBytes},
        {"/Exif/Iop/InteroperabilityVersion", FormatVersionBytes, ParseVersionBytes, FormatVersionBytes},
        {"/Exif/Photo/ComponentsConfiguration", nullptr, nullptr, FormatComponentsConfiguration},
        {"/Exif/Photo/ShutterSpeed", nullptr, nullptr, FormatShutterSpeedApex},
        {"/Exif/Photo/Aperture", nullptr, nullptr, FormatApertureApex},
        {"/Exif/Photo/MaxAperture", nullptr, nullptr, FormatApertureApex},
        {"/Exif/Photo/ExposureBias", nullptr, nullptr, FormatExposureBias},
        {"/Exif/Photo/FocalLength", nullptr, nullptr, FormatFocalLength},
        {"/Exif/Gps/VersionID", FormatGpsVersionId, ParseGpsVersionId, FormatGpsVersionId},
        {"/Exif/Gps/Altitude", FormatGpsAltitude, ParseGpsAltitude, FormatGpsAltitude},
        {"/Exif/Gps/TimeStamp", FormatGpsTimeStamp, ParseGpsTimeStamp, FormatGpsTimeStamp},
    };
    int withCallbacks = 0;
    for (const auto& row : table) {
        CTagsRegNodeTag* tag = Tag(row.path);
        ASSERT_NE(tag, nullptr) << row.path;
        EXPECT_EQ(tag->GetEditTextCallback(), row.edit) << row.path;
        EXPECT_EQ(tag->GetParseCallback(), row.parse) << row.path;
        EXPECT_EQ(tag->GetDisplayTextCallback(), row.display) << row.path;
    }
    // The iterator visits every tag node under the root, which makes the static_cast valid. A tag
    // counts once if it has a callback in any role, and the total must equal the table's length,
    // so no other tag has a callback.
    for (CTagsRegNodeIterator it(Registry().GetRoot(), CTagsRegNodeTag::classInfo); it.IsValid(); it.Next()) {
        auto* tag = static_cast<CTagsRegNodeTag*>(it.GetNode());
        withCallbacks += tag->GetEditTextCallback() || tag->GetParseCallback() || tag->GetDisplayTextCallback();
    }
    EXPECT_EQ(withCallbacks, int(std::size(table)));
}

TEST_F(TheBuiltInTables, readBackTheEditTextsOfTheirCallbacks)
{
    // What an export writes (the edit text) an import must parse into the same value.
    struct Case {
        const char* path;
        CImiVarRef value;
        CImiVarRef slot;
    };
    // The three rationals are 23/1, 59/1 and 5999/100, which is the time 23:59:59.99.
    auto* time = new CImiVarRational(3, {});
    time->SetAt({23, 1}, 0);
    time->SetAt({59, 1}, 1);
    time->SetAt({5999, 100}, 2);
    // Each slot is an empty value of the same shape, which the parse callback fills from the edit
    // text.
    const Case cases[] = {
        {"/Exif/Gps/TimeStamp", time, new CImiVarRational(3, {})},
        {"/Exif/Gps/Altitude", new CImiVarRational(1, {1525, 100}), new CImiVarRational(1, {})},
        {"/Exif/Gps/VersionID", Bytes({2, 3, 0, 0}), new CImiVarByte(4, 0)},
        {"/Exif/Photo/ExifVersion", Undefined({'0', '2', '2', '1'}), new CImiVarUndefined(4, 0)},
        {"/Exif/Iop/InteroperabilityVersion", Undefined({'0', '1', '0', '0'}), new CImiVarUndefined(4, 0)},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.path);
        CTagsRegNodeTag* tag = Tag(c.path);
        std::string text;
        ASSERT_TRUE(tag->GetEditText(c.value, text));
        ASSERT_NE(tag->GetParseCallback(), nullptr);
        ASSERT_TRUE(tag->GetParseCallback()(c.slot, text)) << text;
        // A Compare result of 0 means the parsed value equals the original.
        EXPECT_EQ(c.slot->Compare(*c.value), 0) << text;
    }
    std::string text;
    // The edit text of the time above: hours 23, minutes 59, and 5999/100 seconds printed as
    // 59.99.
    ASSERT_TRUE(Tag("/Exif/Gps/TimeStamp")->GetEditText(time, text));
    EXPECT_EQ(text, "23:59:59.99");
}

TEST_F(TheBuiltInTables, keyCombinedValuesAsTheirLabelTablesExpect)
{
    // A Pair tag is keyed by its two shorts together: 2,1 shows 4:2:2 and 2,2 shows 4:2:0. A
    // single short shows nothing.
    EXPECT_EQ(Display("/Exif/Image/YCbCrSubSampling", Shorts({2, 1})), "YCbCr4:2:2");
    EXPECT_EQ(Display("/Exif/Image/YCbCrSubSampling", Shorts({2, 2})), "YCbCr4:2:0");
    EXPECT_EQ(Display("/Exif/Thumbnail/YCbCrSubSampling", Shorts({1, 1})), "YCbCr4:4:4");
    EXPECT_EQ(Display("/Exif/Image/YCbCrSubSampling", Shorts({2})), "(none)");

    // The four bytes are read big-endian, so 1,0,0,0 is 0x01000000 and 0,0,0,1 is 1. Each key has
    // its own label.
    EXPECT_EQ(Display("/Exif/PentaxMN/DriveMode", Undefined({1, 0, 0, 0})), "Continuous");
    EXPECT_EQ(Display("/Exif/PentaxMN/DriveMode", Undefined({0, 0, 0, 1})), "Multiple Exposure");
    EXPECT_EQ(Display("/Exif/PentaxMN/PictureMode", Undefined({0, 3, 0})), "MTF Program");
    // The bytes 2,0,0,0 make 0x02000000, which is 33554432, the value the rows test finds on the
    // third ImageProcessing label.
    EXPECT_EQ(Display("/Exif/PentaxMN/ImageProcessing", Undefined({2, 0, 0, 0})), "Cropped");
    EXPECT_EQ(Display("/Exif/PentaxMN/ImageProcessing", Undefined({0, 0, 0, 4})), "Digital Filter");
    // LensType combines two bytes, so 2,0 is the key 0x0200. The third byte in 2,0,7 is ignored
    // and gives the same label.
    EXPECT_EQ(Display("/Exif/PentaxMN/LensType", Bytes({2, 0})), "A Series Lens");
    EXPECT_EQ(Display("/Exif/PentaxMN/LensType", Bytes({2, 0, 7})), "A Series Lens");
}

TEST_F(TheBuiltInTables, reachLabelsOfLargeAndUnsignedIds)
{
    EXPECT_EQ(Tag("/Exif/PentaxMN/ModelID")->GetType(), ImiTypeLong);
    // 77080 is 0x12D18, above what 16 bits hold, and it still reaches its label because the tag is
    // typed Long.
    EXPECT_EQ(Display("/Exif/PentaxMN/ModelID", Long(77080)), "Optio M50");
    // This value has the top bit set, and the label is still found for the unsigned value.
    EXPECT_EQ(Display("/Exif/CanonMN/ModelID", Long(0x80000175u)), "EOS 20D");
}

TEST_F(TheBuiltInTables, showTheSetFlagsOfBitFlagTags)
{
    // 0x4008 has two labelled bits, so it shows two names joined by a comma. 0x2000 has one.
    EXPECT_EQ(Display("/Exif/CanonCS/FlashDetails", Shorts({0x4008})), "External flash, E-TTL");
    EXPECT_EQ(Display("/Exif/CanonCS/FlashDetails", Shorts({0x2000})), "Internal flash");
    // No label covers bit 0x0040, so no text is written.
    EXPECT_EQ(Display("/Exif/CanonCS/FlashDetails", Shorts({0x0040})), "(none)");
    EXPECT_EQ(Display("/Exif/CanonPI/AFPointsUsed", Shorts({1 | 64})), "right, left");
    EXPECT_EQ(Display("/Exif/Nikon3MN/ShootingMode", Shorts({1 | 16})), "Continuous, Exposure bracketing");
    // A value of 0 is matched as a label in its own right, not as an empty set of flags.
    EXPECT_EQ(Display("/Exif/OlympusCsMN/FlashMode", Shorts({0})), "Off");
    EXPECT_EQ(Display("/Exif/OlympusCsMN/FlashMode", Shorts({1 | 4})), "On, Red-eye");
    EXPECT_EQ(Display("/Exif/OlympusRdMN/Settings", Shorts({1 | 16})), "WB Color Temp, Contrast");
    EXPECT_EQ(Display("/Exif/OlympusIpMN/NoiseReduction", Shorts({3})), "Noise Reduction, Noise Filter");
    // Tags that are not bit flags stay exact.
    EXPECT_EQ(Display("/Exif/Photo/Flash", Shorts({0x41 | 0x80})), "(none)");
}

TEST_F(TheBuiltInTables, labelTheGpsDestinationDistanceInUnitsOfDistance)
{
    // Each ASCII value is looked up by the code of its first character.
    EXPECT_EQ(Display("/Exif/Gps/DestDistanceRef", new CImiVarAscii("K")), "Kilometers");
    EXPECT_EQ(Display("/Exif/Gps/DestDistanceRef", new CImiVarAscii("M")), "Miles");
    EXPECT_EQ(Display("/Exif/Gps/DestDistanceRef", new CImiVarAscii("N")), "Knots");
    EXPECT_EQ(Display("/Exif/Gps/SpeedRef", new CImiVarAscii("K")), "Kilometers per hour");
    EXPECT_EQ(Display("/Exif/Gps/LatitudeRef", new CImiVarAscii("N")), "North latitude");
}

TEST_F(TheBuiltInTables, numberPanasonicTagsAsCamerasWriteThem)
{
    // 0x022E8001 is group 2, subgroup 0x2E and tag 0x8001. 0x022E8010 carries tag 0x8010.
    EXPECT_EQ(Registry().FindTagId("/Exif/PanasonicMN/SceneMode"), 0x022E8001u);
    EXPECT_EQ(Registry().FindTagId("/Exif/PanasonicMN/BabyAge2"), 0x022E8010u);
    // No Panasonic tag is numbered 0x0801.
    EXPECT_EQ(Node("/Exif/PanasonicMN/0x0801"), nullptr);
    EXPECT_EQ(Display("/Exif/PanasonicMN/SceneMode", Shorts({0})), "Off");
    // The installed engine knows the same numbers.
    EXPECT_EQ(Exiv2::ExifKey(0x8001, "Panasonic").tagName(), "SceneMode");
    EXPECT_EQ(Exiv2::ExifKey(0x8004, "Panasonic").tagName(), "WBRedLevel");
}

TEST_F(TheBuiltInTables, describeTagsByTheirOwnTextsOrTheEngines)
{
    EXPECT_EQ(Tag("/Exif/Image/Make")->GetDescription(),
              "The manufacturer of the recording equipment. This is the manufacturer of the DSC, scanner, video "
              "digitizer or other equipment that generated the image. When the field is left blank, it is treated "
              "as unknown.");
    EXPECT_EQ(Tag("/Exif/Photo/ExposureTime")->GetDescription(), "Exposure time, given in seconds (sec).");
    EXPECT_EQ(Tag("/Exif/Nikon3MN/SerialNumber")->GetDescription(), "Serial number");
    // Rows whose description source is None get an empty description.
    EXPECT_EQ(Tag("/Exif/Thumbnail/Make")->GetDescription(), "");
    EXPECT_EQ(Tag("/Exif/CanonMN/LensType")->GetDescription(), "");
    EXPECT_EQ(Tag("/File/Main/FileSize")->GetDescription(), "");
    EXPECT_EQ(Tag("/Iptc/Envelope/FileName")->GetDescription(), "");
    EXPECT_EQ(Tag("/Iptc/Envelope/ModelVersion")->GetDescription(),
              "A binary number identifying the version of the Information Interchange Model, Part I, utilised by "
              "the provider. Version numbers are assigned by IPTC and NAA organizations.");

    // The others read what the installed engine says of the same key.
    EXPECT_EQ(Tag("/Exif/Image/Model")->GetDescription(), Exiv2::ExifKey("Exif.Image.Model").tagDesc());
    EXPECT_EQ(Tag("/Exif/Gps/TimeStamp")->GetDescription(), Exiv2::ExifKey("Exif.GPSInfo.GPSTimeStamp").tagDesc());
    EXPECT_EQ(Tag("/Exif/CanonCS/Macro")->GetDescription(), Exiv2::ExifKey("Exif.CanonCs.Macro").tagDesc());
    EXPECT_FALSE(Tag("/Exif/Image/Model")->GetDescription().empty());
    EXPECT_EQ(Tag("/Iptc/Application/Keywords")->GetDescription(),
              std::string(Exiv2::IptcDataSets::dataSetDesc(25, 2)));
    EXPECT_EQ(Tag("/Xmp/DublinCoreSchema/Contributor")->GetDescription(),
              std::string(Exiv2::XmpProperties::propertyDesc(Exiv2::XmpKey("Xmp.dc.contributor"))));
    EXPECT_FALSE(Tag("/Xmp/MicrosoftPhoto/RatingPercent")->GetDescription().empty());
}

TEST_F(TheBuiltInTables, enterTheIptcDatasetsWithTheirIimIndicators)
{
    CTagsRegNodeContainer* envelope = Container("/Iptc/Envelope");
    ASSERT_EQ(envelope->GetChildCount(), 15);
    EXPECT_EQ(envelope->GetChildAt(0)->GetName(), "FileName");
    EXPECT_EQ(envelope->GetChildAt(1)->GetName(), "ModelVersion");
    EXPECT_EQ(Container("/Iptc/Application")->GetChildCount(), 57);
    EXPECT_EQ(Registry().FindTagId("/Iptc/Application/Keywords"), 0x03020019u);
    // Flag 2 is Repeatable and flag 1 is Mandatory, the values the rows test expects on these two
    // datasets.
    EXPECT_EQ(Tag("/Iptc/Application/Keywords")->GetFlags(), 2u);
    EXPECT_EQ(Tag("/Iptc/Envelope/ModelVersion")->GetFlags(), 1u);
    EXPECT_EQ(Tag("/Iptc/Application/PreviewData")->GetMaxCount(), 256000);
    EXPECT_EQ(Tag("/Iptc/Application/PreviewData")->GetType(), ImiTypeUndefined);

    CTagsRegNodeContainer* file = Container("/File/Main");
    ASSERT_EQ(file->GetChildCount(), 9);
    EXPECT_EQ(Registry().FindTagId("/File/Main/FilePath"), 0x01010001u);
    EXPECT_EQ(Tag("/File/Main/FileSize")->GetType(), ImiTypeLong);
    EXPECT_EQ(Tag("/File/Main/FileSize")->GetFlags(), std::uint32_t(ReadOnly));
}

TEST_F(TheBuiltInTables, enterOneXmpTagPerMappedPropertyButThumbnails)
{
    CTagsRegNodeContainer* xmp = Container("/Xmp");
    ASSERT_EQ(xmp->GetChildCount(), 16);
    // The registry holds 296 XMP tags while the maps hold 297 entries. The difference is
    // Thumbnails, which has a map entry but no node.
    int tags = 0, entries = 0;
    for (int schema = 1; schema <= XmpSchemaCount; ++schema) {
        auto* sg = ImiCast<CTagsRegNodeContainer>(xmp->GetChildAt(schema - 1));
        EXPECT_EQ(sg->GetId(), schema);
        tags += sg->GetChildCount();
        entries += GetXmpPropertyMap(schema).GetCount();
    }
    EXPECT_EQ(tags, 296);
    EXPECT_EQ(entries, 297);

    EXPECT_EQ(Registry().FindTagId("/Xmp/RightsManagement/WebStatement"), 0x04030004u);
    std::uint16_t index = 0;
    // The registry id 0x04030004 ends in the index the map gives, 4.
    ASSERT_TRUE(GetXmpPropertyMap(XmpSchemaRightsManagement).Lookup("WebStatement", index));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(Registry().FindTagId("/Xmp/DublinCoreSchema/Contributor"), 0x04010000u);
    EXPECT_TRUE(GetXmpPropertyMap(XmpSchemaDublinCore).Lookup("contributor", index));
    // Map lookups go by the property name as written, and they are case-sensitive. The node name
    // Contributor is not a key.
    EXPECT_FALSE(GetXmpPropertyMap(XmpSchemaDublinCore).Lookup("Contributor", index));
    ASSERT_TRUE(GetXmpPropertyMap(XmpSchemaXmp).Lookup("Thumbnails", index));
    EXPECT_EQ(index, 10);
    // Group 4, schema 2 and index 10, which is the Thumbnails entry, has no node.
    EXPECT_EQ(Registry().FindNodeByTagId(0x0402000A), nullptr);
    EXPECT_EQ(Tag("/Xmp/Exif/GPSDestinationDistanceRefefrence")->GetType(), ImiTypeXmpText);
    EXPECT_EQ(Tag("/Xmp/DublinCoreSchema/Subject")->GetType(), ImiTypeXmpArray);
}

TEST_F(TheBuiltInTables, recogniseTheMicrosoftPhotoSchemaByEitherPrefixAndByNamespace)
{
    EXPECT_EQ(FindXmpSchemaByPrefix("MicrosoftPhoto_1_"), XmpSchemaMicrosoftPhoto);
    EXPECT_EQ(FindXmpSchemaByPrefix("MicrosoftPhoto"), XmpSchemaMicrosoftPhoto);
    EXPECT_EQ(FindXmpSchemaByPrefix("dc"), XmpSchemaDublinCore);
    // Prefix lookup is exact and case-sensitive. An unknown or empty prefix gives 0.
    EXPECT_EQ(FindXmpSchemaByPrefix("microsoftphoto"), 0);
    EXPECT_EQ(FindXmpSchemaByPrefix(""), 0);
    // Every schema's namespace is the one the installed engine gives its prefix.
    const std::pair<const char*, int> engineNames[] = {
        {"dc", 1},  {"xmp", 2},       {"xmpRights", 3}, {"xmpMM", 4}, {"xmpBJ", 5},   {"xmpTPg", 6},
        {"xmpDM", 7}, {"pdf", 8},     {"photoshop", 9}, {"crs", 10},  {"tiff", 11},   {"exif", 12},
        {"aux", 13}, {"iptc", 14},    {"digiKam", 15},  {"MicrosoftPhoto", 16}};
    for (auto [prefix, schema] : engineNames) {
        // Each prefix must map to the same schema both through the engine's namespace and
        // directly.
        EXPECT_EQ(FindXmpSchemaByNamespace(Exiv2::XmpProperties::ns(prefix)), schema) << prefix;
        EXPECT_EQ(FindXmpSchemaByPrefix(prefix), schema) << prefix;
    }
}

// The maps are reached without any server, so they outlive each server. A second build must leave
// the same indices in place.
TEST(TheXmpPropertyMaps, holdTheSameEntriesAfterEveryBuild)
{
    std::uint16_t before = 0, after = 0;
    {
        CImiServer first;
        ASSERT_TRUE(GetXmpPropertyMap(XmpSchemaExif).Lookup("WhiteBalance", before));
    }
    CImiServer second;
    ASSERT_TRUE(GetXmpPropertyMap(XmpSchemaExif).Lookup("WhiteBalance", after));
    // WhiteBalance sits at index 77 of the 78 Exif entries, so it is the last one.
    EXPECT_EQ(before, 77);
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetXmpPropertyMap(XmpSchemaExif).GetCount(), 78);
    // Schema numbers outside 1 through 16 give an empty map.
    EXPECT_EQ(GetXmpPropertyMap(0).GetCount(), 0);
    EXPECT_EQ(GetXmpPropertyMap(17).GetCount(), 0);
}

TEST(TheTableBuilders, doNothingWithoutARegistry)
{
    // Runs with no registry instance. It has no assertion after the calls, so it passes as long as
    // the four builders return without crashing.
    ASSERT_EQ(CTagsRegistryServer::GetInstance(), nullptr);
    BuildFileTags();
    BuildExifTags();
    BuildIptcTags();
    BuildXmpTags();
}
