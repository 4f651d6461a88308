/*
 * Tests CImiServer's static tag queries over the small fixture tables, and its fallbacks when no
 * node matches. A TagId packs group, subgroup and tag number from the top byte down, so 0x02010132
 * is Exif, Image, DateTime and 0x0201 is the Image container. When a node matches, the answers
 * come from it. Otherwise Exif and IPTC ids are looked up in Exiv2, XMP and File ids get fixed
 * texts, and unmatched ids are named after their hex value. The static calls go through the most
 * recently built server that is still alive.
 */
#include "metadata/registry/imiserver.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include "registryfixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ZAVEzi;

namespace {

class ACImiServer : public ::testing::Test {
protected:
    // Each test gets a fresh server whose registry is filled only by BuildSmallTables, so edits
    // such as SetTitle stay within one test.
    CImiServer server { fixtures::BuildSmallTables };
};

// One-element short value, the shape used to look up enumerated tags such as Orientation.
CImiVarRef oneShort(std::uint16_t v)
{
    return new CImiVarShort(1, v);
}

} // namespace

TEST_F(ACImiServer, answersFromItsNodes)
{
    const TagId dateTime = 0x02010132;
    EXPECT_TRUE(CImiServer::IsKnownTag(dateTime));
    EXPECT_EQ(CImiServer::GetTagName(dateTime), "DateTime");
    // The title falls back to the tag name until SetTitle changes it on the node.
    EXPECT_EQ(CImiServer::GetTagTitle(dateTime), "DateTime");
    CImiServer::FindNode(dateTime)->SetTitle("Date and time");
    EXPECT_EQ(CImiServer::GetTagTitle(dateTime), "Date and time");
    EXPECT_EQ(CImiServer::GetTagDescription(dateTime), "The date and time of image creation.");
    EXPECT_EQ(CImiServer::GetTagType(dateTime), ImiTypeAscii);
    // 0x01010005 is File/Main/FileSize and 0x03020019 is Iptc/Application/Keywords (25 is 0x19).
    // Each returns exactly the flags it was added with.
    EXPECT_EQ(CImiServer::GetTagFlags(0x01010005), ReadOnly);
    EXPECT_EQ(CImiServer::GetTagFlags(0x03020019), Repeatable);
    EXPECT_EQ(CImiServer::GetTagName(0x0201), "Image");
    // Containers answer with type and flags 0. Id 2 is the Exif group itself.
    EXPECT_EQ(CImiServer::GetTagType(0x0201), 0);
    EXPECT_EQ(CImiServer::GetTagFlags(0x0201), 0);
    EXPECT_EQ(CImiServer::GetTagType(2), 0);
}

TEST_F(ACImiServer, givesTheFixedTextsForUnknownXmpAndFileIds)
{
    const TagId xmp = MakeTagId(TagGroupXmp, 3, 99);
    // The id shows the packing: group 4 in the top byte, subgroup 3, then tag 99 as 0x0063.
    EXPECT_EQ(xmp, 0x04030063u);
    EXPECT_EQ(CImiServer::GetTagTitle(xmp), "XMP_UNKOWN_TAG");
    EXPECT_EQ(CImiServer::GetTagName(xmp), "Unknown tag [04030063]");
    // XMP ids count as known even without a node, unlike the File id below.
    EXPECT_TRUE(CImiServer::IsKnownTag(xmp));
    EXPECT_EQ(CImiServer::GetTagDescription(xmp), "");

    const TagId file = MakeTagId(TagGroupFile, 1, 255);
    EXPECT_EQ(CImiServer::GetTagName(file), "Unknown tag [010100ff]");
    EXPECT_EQ(CImiServer::GetTagTitle(file), "Unknown tag [010100ff]");
    EXPECT_FALSE(CImiServer::IsKnownTag(file));
    EXPECT_EQ(CImiServer::GetTagType(file), 0);
}

TEST_F(ACImiServer, asksExiv2AboutExifAndIptcTagsWithoutNode)
{
    // ExposureTime is not in the small tables; Exiv2 knows it in "Photo".
    const TagId exposureTime = MakeTagId(TagGroupExif, 2, 0x829a);
    EXPECT_TRUE(CImiServer::IsKnownTag(exposureTime));
    EXPECT_EQ(CImiServer::GetTagName(exposureTime), "Exposure Time");
    EXPECT_FALSE(CImiServer::GetTagDescription(exposureTime).empty());
    // A number Exiv2 has no entry for.
    const TagId unknownExif = MakeTagId(TagGroupExif, 1, 0x9999);
    EXPECT_FALSE(CImiServer::IsKnownTag(unknownExif));
    // Ids Exiv2 has no entry for get the hex text of the whole id, as both name and title.
    EXPECT_EQ(CImiServer::GetTagName(unknownExif), "Unknown tag [02019999]");
    EXPECT_EQ(CImiServer::GetTagTitle(unknownExif), "Unknown tag [02019999]");
    EXPECT_EQ(CImiServer::GetTagDescription(unknownExif), "");
    // Directories Exiv2 has no group for: no Exiv2 call, fixed texts.
    const TagId newer = MakeTagId(TagGroupExif, 200, 1);
    EXPECT_FALSE(CImiServer::IsKnownTag(newer));
    EXPECT_EQ(CImiServer::GetTagName(newer), "Unknown tag [02c80001]");

    const TagId headline = MakeTagId(TagGroupIptc, 2, 105);
    EXPECT_TRUE(CImiServer::IsKnownTag(headline));
    EXPECT_EQ(CImiServer::GetTagName(headline), "Headline");
    const TagId unknownIptc = MakeTagId(TagGroupIptc, 2, 250);
    EXPECT_FALSE(CImiServer::IsKnownTag(unknownIptc));
    // An unknown IPTC dataset is named by its number in four hex digits (250 is 0xfa) rather than
    // by the Unknown tag text.
    EXPECT_EQ(CImiServer::GetTagName(unknownIptc), "0x00fa");
    const TagId badRecord = MakeTagId(TagGroupIptc, 99, 5);
    EXPECT_FALSE(CImiServer::IsKnownTag(badRecord));
}

TEST_F(ACImiServer, formatsValuesForDisplay)
{
    // A null value prints as <undefined>, and so does an enum value without a label, since
    // Orientation has labels only for 1 and 6.
    EXPECT_EQ(CImiServer::FormatTagValue(0x0201010f, CImiVarRef()), "<undefined>");
    EXPECT_EQ(CImiServer::FormatTagValue(0x02010112, oneShort(6)), "right, top");
    EXPECT_EQ(CImiServer::FormatTagValue(0x02010112, oneShort(5)), "<undefined>");
    // Two shorts, both 2, then the second is set to 1. The combined-elements mode puts 2 in the
    // high byte and 1 in the low byte, giving key 0x0201 and the YCbCr4:2:2 label.
    CImiVarRef subsampling = new CImiVarShort(2, 2);
    static_cast<CImiVarShort*>(subsampling.Get())->SetAt(1, 1);
    EXPECT_EQ(CImiServer::FormatTagValue(0x02010212, subsampling), "YCbCr4:2:2");
    // Without a node, Exiv2 prints EXIF tags it knows.
    CImiVarRef exposure = new CImiVarRational(1, CImiURational { 1, 125 });
    // The small tables have no node for 0x829a, so Exiv2's own printing gives 1/125 s.
    EXPECT_EQ(CImiServer::FormatTagValue(MakeTagId(TagGroupExif, 2, 0x829a), exposure), "1/125 s");
    EXPECT_EQ(CImiServer::FormatTagValue(MakeTagId(TagGroupExif, 2, 0xA403), oneShort(1)), "Manual");
    // Otherwise the value's own text.
    EXPECT_EQ(CImiServer::FormatTagValue(MakeTagId(TagGroupExif, 200, 1), oneShort(7)), "7");
    EXPECT_EQ(CImiServer::FormatTagValue(MakeTagId(TagGroupXmp, 1, 1), oneShort(7)), "7");
}

// Not a fixture test, because it has to start with no live server and manage server lifetimes
// itself.
TEST(ACImiServerInstance, isTheLatestOwnerStillAlive)
{
    EXPECT_EQ(CImiServer::GetInstance(), nullptr);
    auto first = std::make_unique<CImiServer>(
        std::initializer_list<CImiServer::TableBuilder> { fixtures::BuildSmallTables });
    auto second = std::make_unique<CImiServer>(std::initializer_list<CImiServer::TableBuilder> {});
    // The newest live server is the instance even though its registry is empty, so the lookup
    // below finds nothing.
    EXPECT_EQ(CImiServer::GetInstance(), second.get());
    EXPECT_EQ(CImiServer::FindNode(0x0201010f), nullptr); // the later registry is empty
    second.reset();
    // Destroying the newest server hands both the server and registry instances back to the older
    // one.
    EXPECT_EQ(CImiServer::GetInstance(), first.get());
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), &first->GetRegistry());
    EXPECT_NE(CImiServer::FindNode(0x0201010f), nullptr);
    first.reset();
    EXPECT_EQ(CImiServer::GetInstance(), nullptr);
    // With no server left, the name comes from Exiv2, hence Manufacturer instead of Make.
    EXPECT_EQ(CImiServer::GetTagName(0x0201010f), "Manufacturer"); // no registry: Exiv2's title
}
