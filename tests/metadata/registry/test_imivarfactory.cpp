/*
 * Tests how tag ids become new value objects, both by id through CreateVarForTag and by type code
 * through CreateVarForType, and how a tag node's ParseText fills a caller's slot with such a
 * value. The fixture's server is built from the shared small tables plus buildFactoryTags, which
 * adds tags that reach the special classes, odd and negative counts, and each value type. Ids are
 * packed as group, subgroup and 16-bit number, so a tag added under /Exif/Photo is read back as
 * 0x0202xxxx and one under the Gps container as 0x0203xxxx.
 */
#include "metadata/values/imivarfactory.h"

#include "metadata/registry/imiserver.h"
#include "metadata/values/imivardatetime.h"
#include "metadata/values/imivargpscoord.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"
#include "metadata/values/imivartext.h"

#include "registryfixture.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;

namespace {

// Tags of the special classes and of every type, added beside the small tables.
void buildFactoryTags()
{
    // Tags go into whichever registry GetInstance returns, the latest one still alive, which here
    // is the server's own; the current container decides which group and subgroup each new tag's
    // id gets.
    CTagsRegistryServer& r = *CTagsRegistryServer::GetInstance();
    r.SetCurrentContainer(r.FindNodeByPath("/Exif/Photo"));
    r.AddTag(0x9003, "DateTimeOriginal", ImiTypeAscii, 0, 0, 0);
    r.AddTag(0x9286, "UserComment", ImiTypeUndefined, 0, 0, 0);
    // The fifth AddTag argument is the count a new value starts with, as the minimum-count test
    // below checks: ExifVersion starts with 4 elements.
    r.AddTag(0x9000, "ExifVersion", ImiTypeUndefined, 0, 4, 4);
    r.AddTag(0x9201, "ShutterSpeed", ImiTypeSRational, 0, 1, 1);
    // Type code 99 matches no value class, so the factory must make nothing for this tag.
    r.AddTag(0x9999, "Odd", 99, 0, 0, 0);
    // A negative starting count: new values of this tag start with 0 elements, not -3.
    r.AddTag(0x9998, "Negative", ImiTypeShort, 0, -3, 0);
    r.SetCurrentContainer(r.FindNodeByPath("/Exif"));
    // The Gps container gets subgroup id 3 under Exif, so its tags read back as 0x0203xxxx;
    // PopContainer returns to /Exif.
    r.PushContainer(r.AddContainer(3, "Gps"));
    r.AddEnum(0x1, "LatitudeRef", ImiTypeAscii, 0, 2, 2);
    r.AddTag(0x2, "Latitude", ImiTypeRational, 0, 3, 3);
    r.AddTag(0x7, "TimeStamp", ImiTypeRational, 0, 3, 3);
    r.AddTag(0x0, "VersionID", ImiTypeByte, 0, 4, 4);
    r.AddTag(0x99, "SLongs", ImiTypeSLong, 0, 2, 0);
    r.PopContainer();
    r.SetCurrentContainer(r.FindNodeByPath("/Iptc/Application"));
    r.AddTag(55, "DateCreated", ImiTypeIptcDate, 0, 8, 8);
    r.AddTag(60, "TimeCreated", ImiTypeIptcTime, 0, 11, 11);
    r.SetCurrentContainer(r.FindNodeByPath("/File/Main"));
    r.AddTag(6, "DateCreation", ImiTypeSysDateTime, ReadOnly, 0, 0);
    // Returning to the root makes Xmp a group of its own (id 4), with dc as its subgroup 1, so
    // title is 0x04010001.
    r.SetCurrentContainer(r.GetRoot());
    r.PushContainer(r.AddContainer(4, "Xmp"));
    r.PushContainer(r.AddContainer(1, "dc"));
    r.AddTag(1, "title", ImiTypeXmpText, 0, 0, 0);
    r.AddTag(2, "subject", ImiTypeXmpArray, 0, 0, 0);
    r.PopContainer();
    r.PopContainer();
}

class AValueFactory : public ::testing::Test {
protected:
    CImiServer server { fixtures::BuildSmallTables, buildFactoryTags };
};

// Gives the value as T when it is non-null and IsA reports T's class, otherwise nullptr, so a
// wrong class fails an ASSERT instead of crashing on a bad cast.
template <class T> const T* as(const CImiVarRef& value)
{
    return value && value->IsA(T::classInfo) ? static_cast<const T*>(value.Get()) : nullptr;
}

// Parse callback that accepts only the exact text "ok" and then writes "0x2a" (42) through the
// slot's own FromText; any other text fails at once.
bool parseHexByte(CImiVarRef& slot, std::string_view text)
{
    return text == "ok" && slot->FromText("0x2a");
}

} // namespace

TEST_F(AValueFactory, makesNothingForGroupsSubgroupsUnknownIdsAndOddTypes)
{
    // A subgroup id (0x0201), a group id (2), ids naming no tag, and a tag whose type is 99 all
    // yield a null reference.
    EXPECT_FALSE(CreateVarForTag(0x0201));
    EXPECT_FALSE(CreateVarForTag(0xFFFF));
    EXPECT_FALSE(CreateVarForTag(2));
    EXPECT_FALSE(CreateVarForTag(0x02011234));
    EXPECT_FALSE(CreateVarForTag(0x02029999)); // type 99
}

TEST_F(AValueFactory, makesTheSpecialClassesForTheirTagsOnly)
{
    // Special classes are chosen per tag: DateTimeOriginal and Image/DateTime (0x02010132) get the
    // EXIF date class, and UserComment gets the comment class.
    const auto original = CreateVarForTag(0x02029003);
    ASSERT_TRUE(as<CImiVarExifDateTime>(original));
    EXPECT_EQ(as<CImiVarExifDateTime>(original)->GetMode(), ImiDateTimeSet);
    EXPECT_TRUE(as<CImiVarExifDateTime>(CreateVarForTag(0x02010132)));
    EXPECT_TRUE(as<CImiVarExifComment>(CreateVarForTag(0x02029286)));

    // Latitude and TimeStamp share type and count (three rationals), but only Latitude gets the
    // GPS coordinate class, which starts invalid; TimeStamp is a plain rational holding three
    // zeros, shown "0/1 0/1 0/1".
    const auto latitude = CreateVarForTag(0x02030002);
    ASSERT_TRUE(as<CImiVarExifGpsCoord>(latitude));
    EXPECT_FALSE(latitude->IsValid());
    const auto timeStamp = CreateVarForTag(0x02030007);
    ASSERT_TRUE(as<CImiVarRational>(timeStamp));
    EXPECT_EQ(timeStamp->GetCount(), 3);
    EXPECT_TRUE(timeStamp->IsValid());
    std::string text;
    EXPECT_TRUE(timeStamp->ToText(text));
    EXPECT_EQ(text, "0/1 0/1 0/1");
}

TEST_F(AValueFactory, givesNewValuesTheTagsMinimumCount)
{
    const auto make = CreateVarForTag(0x0201010f);
    ASSERT_TRUE(as<CImiVarAscii>(make));
    EXPECT_EQ(make->GetCount(), 0);
    // LatitudeRef starts with its minimum of 2 elements, and they are zero-filled: element 1 reads
    // back as 0.
    const auto latitudeRef = CreateVarForTag(0x02030001);
    ASSERT_TRUE(as<CImiVarAscii>(latitudeRef));
    EXPECT_EQ(latitudeRef->GetCount(), 2);
    std::int64_t c = -1;
    EXPECT_TRUE(latitudeRef->GetInt(c, 1));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(as<CImiVarUndefined>(CreateVarForTag(0x02029000))->GetCount(), 4);
    EXPECT_EQ(as<CImiVarByte>(CreateVarForTag(0x02030000))->GetCount(), 4);
    EXPECT_EQ(as<CImiVarSRational>(CreateVarForTag(0x02029201))->GetCount(), 1);
    EXPECT_EQ(as<CImiVarSLong>(CreateVarForTag(0x02030099))->GetCount(), 2);
    EXPECT_EQ(as<CImiVarLong>(CreateVarForTag(0x01010005))->GetCount(), 0);
    // The tag added with a starting count of -3 gets a value with 0 elements.
    EXPECT_EQ(as<CImiVarShort>(CreateVarForTag(0x02029998))->GetCount(), 0);
    EXPECT_TRUE(as<CImiVarIptcDate>(CreateVarForTag(0x03020037)));
    EXPECT_TRUE(as<CImiVarIptcTime>(CreateVarForTag(0x0302003c)));
    EXPECT_TRUE(as<CImiVarSysDateTime>(CreateVarForTag(0x01010006)));
    EXPECT_TRUE(as<CImiVarXmpText>(CreateVarForTag(0x04010001)));
    EXPECT_TRUE(as<CImiVarXmpArray>(CreateVarForTag(0x04010002)));
}

TEST_F(AValueFactory, makesAValueEachCall)
{
    // Each call builds a new object, and a reference count of 1 shows the factory keeps no
    // reference of its own.
    EXPECT_NE(CreateVarForTag(0x0201010f).Get(), CreateVarForTag(0x0201010f).Get());
    EXPECT_EQ(CreateVarForTag(0x0201010f)->GetRefCount(), 1);
}

TEST(AValueFactoryByType, makesTheClassOfEachTypeCode)
{
    const struct {
        ImiValueType code;
        const CImiClassInfo* info;
    } cases[] = {
        { ImiTypeByte, &CImiVarByte::classInfo },
        { ImiTypeAscii, &CImiVarAscii::classInfo },
        { ImiTypeShort, &CImiVarShort::classInfo },
        { ImiTypeLong, &CImiVarLong::classInfo },
        { ImiTypeRational, &CImiVarRational::classInfo },
        { ImiTypeUndefined, &CImiVarUndefined::classInfo },
        { ImiTypeSLong, &CImiVarSLong::classInfo },
        { ImiTypeSRational, &CImiVarSRational::classInfo },
        { ImiTypeIptcDate, &CImiVarIptcDate::classInfo },
        { ImiTypeIptcTime, &CImiVarIptcTime::classInfo },
        { ImiTypeSysDateTime, &CImiVarSysDateTime::classInfo },
        { ImiTypeXmpText, &CImiVarXmpText::classInfo },
        { ImiTypeXmpArray, &CImiVarXmpArray::classInfo },
    };
    for (const auto& c : cases) {
        const CImiVarRef value = CreateVarForType(c.code);
        ASSERT_TRUE(value) << c.code;
        EXPECT_TRUE(value->IsA(*c.info)) << c.code;
    }
    // Codes between and beyond the supported ones all yield nothing.
    for (ImiValueType code : { 0, 6, 8, 14, 17, 255, 0xFFFF })
        EXPECT_FALSE(CreateVarForType(code)) << code;
}

TEST_F(AValueFactory, letsTagNodesParseTextIntoANewValue)
{
    auto* make = server.GetRegistry().FindTagNodeByPath("/Exif/Image/Make");
    // The slot starts out holding a Short so the test can see ParseText replace it with a value of
    // the tag's own type.
    CImiVarRef slot = new CImiVarShort(1, 5);
    EXPECT_TRUE(make->ParseText(slot, "Fernwick"));
    ASSERT_TRUE(as<CImiVarAscii>(slot));
    std::string text;
    slot->ToText(text);
    EXPECT_EQ(text, "Fernwick");

    // A failed parse leaves the new, empty value in the slot.
    auto* orientation = server.GetRegistry().FindTagNodeByPath("/Exif/Image/Orientation");
    EXPECT_FALSE(orientation->ParseText(slot, "seven"));
    ASSERT_TRUE(as<CImiVarShort>(slot));
    EXPECT_EQ(slot->GetCount(), 0);
    EXPECT_TRUE(orientation->ParseText(slot, "6"));
    // Orientation 6 formats through the tag's enumeration label rather than as the number.
    EXPECT_EQ(CImiServer::FormatTagValue(0x02010112, slot), "right, top");

    auto* version = server.GetRegistry().FindTagNodeByPath("/Exif/Gps/VersionID");
    // The second callback slot is the parse callback; its result becomes ParseText's result.
    version->SetCallbacks(nullptr, parseHexByte, nullptr);
    EXPECT_FALSE(version->ParseText(slot, "no"));
    EXPECT_TRUE(version->ParseText(slot, "ok"));
    std::int64_t first = 0;
    EXPECT_TRUE(slot->GetInt(first, 0));
    EXPECT_EQ(first, 0x2a);

    auto* odd = server.GetRegistry().FindTagNodeByPath("/Exif/Photo/Odd");
    // A tag whose type the factory cannot build fails to parse and leaves the slot null.
    EXPECT_FALSE(odd->ParseText(slot, "1"));
    EXPECT_FALSE(slot);
}
