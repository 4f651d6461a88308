// The owner with the built-in tables: the lookups, walks and texts that the
// rest of the program relies on, over the whole registry.

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnodeiterator.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace ZAVEzi;

namespace {

std::string pathOf(const CTagsRegNode* node)
{
    return node ? CTagsRegistryServer::GetTagPath(node) : std::string("<none>");
}

} // namespace

TEST(ABuiltRegistry, resolvesThePathsAndIdsOfTheTagIdentifierRules)
{
    CImiServer server;
    const CTagsRegistryServer& r = server.GetRegistry();
    // Once building is done the container stack is one entry deep again, so every container pushed
    // was popped.
    EXPECT_EQ(r.GetContainerDepth(), 1);
    // Every form names the same tag. The forms cover hex or decimal at any level (271 is 0x10f),
    // zero-padded hex, . and .. steps, an ignored extra trailing component, and repeated slashes.
    for (const char* path : { "/Exif/Image/0x10f", "/2/1/271", "/Exif/1/0x010F",
             "/Exif/./Image/../Image/Make", "/Exif/Image/Make/Extra", "//Exif///Image/Make" })
        EXPECT_EQ(pathOf(r.FindNodeByPath(path)), "/Exif/Image/Make") << path;
    // Lookups fail above the root, on a case mismatch, and on hex digits without the 0x prefix.
    EXPECT_EQ(r.FindNodeByPath("/.."), nullptr);
    EXPECT_EQ(r.FindNodeByPath("/exif"), nullptr);
    EXPECT_EQ(r.FindNodeByPath("/Exif/Image/010F"), nullptr);
    // A path without a leading slash resolves from the root here.
    EXPECT_EQ(pathOf(r.FindNodeByPath("Exif")), "/Exif");
    // Names match exactly, trailing blank included, and may contain inner blanks.
    EXPECT_EQ(pathOf(r.FindNodeByPath("/Exif/Nikon3MN/NEFCompression ")), "/Exif/Nikon3MN/NEFCompression ");
    EXPECT_EQ(r.FindNodeByPath("/Exif/Nikon3MN/NEFCompression"), nullptr);
    EXPECT_EQ(pathOf(r.FindNodeByPath("/Exif/Nikon Preview")), "/Exif/Nikon Preview");

    // FindTagId packs as many levels as the path reaches, so the group alone gives 2 and Image
    // gives 0x0201. Underscores work as separators, .. steps back, and an oversized number gives
    // 0.
    EXPECT_EQ(r.FindTagId("/Exif"), 2u);
    EXPECT_EQ(r.FindTagId("_Exif_Image"), 0x0201u);
    EXPECT_EQ(r.FindTagId("/Exif/Image/DateTime"), 0x02010132u);
    EXPECT_EQ(r.FindTagId("_Exif_Image_DateTime"), 0x02010132u);
    EXPECT_EQ(r.FindTagId("/Exif/Image/.."), 2u);
    EXPECT_EQ(r.FindTagId("/Exif/Image/Make/Extra"), 0x0201010fu);
    EXPECT_EQ(r.FindTagId("/Exif/Image/0x1234567890"), 0u);
    EXPECT_EQ(r.FindTagId("/Iptc/Application/Keywords"), 0x03020019u);
    // FindNodeById takes one number per level. An unknown subgroup gives null.
    EXPECT_EQ(pathOf(r.FindNodeById({ 2, 1, 0x132 })), "/Exif/Image/DateTime");
    EXPECT_EQ(pathOf(r.FindNodeById({ 4 })), "/Xmp");
    EXPECT_EQ(r.FindNodeById({ 2, 99, 1 }), nullptr);
}

TEST(ABuiltRegistry, walksGroupsInBuildingOrderAndEndsAfterTheLastXmpTag)
{
    CImiServer server;
    std::vector<const CTagsRegNode*> nodes;
    // Without a class filter, the iterator yields every node below the root, root excluded, depth
    // first in building order.
    for (CTagsRegNodeIterator it(server.GetRegistry().GetRoot()); it.IsValid(); it.Advance())
        nodes.push_back(it.GetNode());
    ASSERT_GT(nodes.size(), 1400u);
    EXPECT_EQ(pathOf(nodes[0]), "/File");
    EXPECT_EQ(pathOf(nodes[1]), "/File/Main");
    EXPECT_EQ(pathOf(nodes[2]), "/File/Main/FilePath");
    // The File group and its subtree fill indices 0 to 10, so Exif starts at 11.
    EXPECT_EQ(pathOf(nodes[11]), "/Exif");
    const auto* root = server.GetRegistry().GetRoot();
    // Xmp is the root's fourth child, and the walk's last node is the last child of its last
    // container.
    const auto* xmp = ImiCast<CTagsRegNodeContainer>(root->GetChildAt(3));
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(xmp->GetName(), "Xmp");
    const auto* lastSchema = ImiCast<CTagsRegNodeContainer>(xmp->GetChildAt(xmp->GetChildCount() - 1));
    ASSERT_NE(lastSchema, nullptr);
    EXPECT_EQ(nodes.back(), lastSchema->GetChildAt(lastSchema->GetChildCount() - 1));

    std::vector<std::string> containers;
    // Filtered by class, the walk keeps containers only. The sum counts the four top groups,
    // File's one subgroup, the fifty Exif subgroups of kExifShape, and then the subgroups of the
    // remaining groups.
    for (CTagsRegNodeIterator it(server.GetRegistry().GetRoot(), CTagsRegNodeContainer::classInfo);
         it.IsValid(); it.Advance())
        containers.push_back(pathOf(it.GetNode()));
    EXPECT_EQ(containers.size(), 4u + 1u + 50u + 2u + 16u);
}

TEST(ABuiltRegistry, answersTheOwnersTagQuestions)
{
    CImiServer server;
    // Constructing the server makes it the instance the static calls use.
    EXPECT_EQ(CImiServer::GetInstance(), &server);
    EXPECT_EQ(CImiServer::GetTagTitle(0x02010132), "DateTime");
    CImiVarRef exposure = new CImiVarRational(1, CImiURational { 1, 125 });
    // The built-in tables print this exposure as 1/125 sec, whereas the small-table test, which
    // has no node for it, got Exiv2's 1/125 s.
    EXPECT_EQ(CImiServer::FormatTagValue(0x0202829a, exposure), "1/125 sec");
    EXPECT_EQ(CImiServer::FormatTagValue(0x0202829a, CImiVarRef()), "<undefined>");
    CImiVarRef subsampling = new CImiVarShort(2, 2);
    static_cast<CImiVarShort*>(subsampling.Get())->SetAt(1, 1);
    // Only checks that the value 2,1 finds some subsampling label, not which text it is.
    EXPECT_NE(CImiServer::FormatTagValue(0x02010212, subsampling), "<undefined>");
    EXPECT_EQ(CImiServer::GetTagFlags(0x01010005), ReadOnly);
    EXPECT_EQ(CImiServer::GetTagType(0x01010005), ImiTypeLong);
    EXPECT_EQ(CImiServer::GetTagTitle(0x04030063), "XMP_UNKOWN_TAG");
    EXPECT_EQ(CImiServer::GetTagName(0x010100ff), "Unknown tag [010100ff]");
    EXPECT_FALSE(CImiServer::IsKnownTag(0x010100ff));
}

TEST(ABuiltRegistry, roundTripsItsTextsThroughTheTagTextsFile)
{
    // The process id in the directory name keeps concurrent test processes from sharing one file.
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("tagsmith-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tagsmith.tags").string();
    {
        CImiServer server;
        auto& r = server.GetRegistry();
        auto* container = ImiCast<CTagsRegNodeContainer>(r.FindNodeByPath("/Exif/Minolta5DCS"));
        ASSERT_NE(container, nullptr);
        int titled = 0;
        // The two same-named Minolta5DCS tags get different titles, so the reload must keep them
        // apart and in order.
        for (const auto& child : container->GetChildren()) {
            if (child->GetName() == "FreeMemoryCardImages")
                child->SetTitle("Free images " + std::to_string(++titled));
        }
        EXPECT_EQ(titled, 2);
        // Non-ASCII UTF-8 bytes, a double blank and a newline must all survive saving and loading.
        r.FindNodeByPath("/Exif/Image/Make")->SetTitle("Fabricant \xC3\xA9quipement");
        r.FindNodeByPath("/Exif/Image/Make")->SetDescription("Two  blanks\nsecond line");
        ASSERT_TRUE(r.SaveTagTexts(file));
    }
    // Needs xmllint on the PATH. Exit status 0 means the saved file is well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
    CImiServer server;
    ASSERT_TRUE(server.GetRegistry().LoadTagTexts(file));
    EXPECT_EQ(CImiServer::GetTagTitle(0x0201010f), "Fabricant \xC3\xA9quipement");
    EXPECT_EQ(CImiServer::GetTagDescription(0x0201010f), "Two  blanks\nsecond line");
    auto* container
        = ImiCast<CTagsRegNodeContainer>(server.GetRegistry().FindNodeByPath("/Exif/Minolta5DCS"));
    std::vector<std::string> titles;
    for (const auto& child : container->GetChildren()) {
        if (child->GetName() == "FreeMemoryCardImages")
            titles.push_back(child->GetTitle());
    }
    EXPECT_EQ(titles, (std::vector<std::string> { "Free images 1", "Free images 2" }));
    std::filesystem::remove_all(dir);
}

TEST(ABuiltRegistry, isFreedWholeAfterEachOfSeveralBuilds)
{
    // LeakSanitizer (asan preset) reports any node left behind: by the first
    // build, or by a later one made after an earlier one was freed.
    for (int i = 0; i < 3; ++i) {
        // Three builds in a row, each freed at the end of its pass, so a later build starts after
        // an earlier one was freed.
        CImiServer server;
        ASSERT_NE(CImiServer::FindNode(0x0201010f), nullptr);
    }
    // Destroying the last server clears both the server instance and the registry instance.
    EXPECT_EQ(CImiServer::GetInstance(), nullptr);
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), nullptr);
}
