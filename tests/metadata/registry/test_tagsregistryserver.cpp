/*
 * Tests the tag registry server: a tree of nodes under a root named "dbroot", a container stack
 * that scopes building and relative paths, and lookups by path, column name, own ids and packed
 * TagId. The fixture constructs a registry first and then calls BuildSmallTables, which takes no
 * registry argument and fills the one just created. GetInstance tracks the latest registry still
 * alive, and destroying a registry releases its tree while nodes held elsewhere stay usable.
 */
#include "metadata/registry/tagsregistryserver.h"

#include "registryfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ZAVEzi;

namespace {

class ATagsRegistryServer : public ::testing::Test {
protected:
    // SetUp runs after the member registry is constructed, so BuildSmallTables reaches it.
    void SetUp() override { fixtures::BuildSmallTables(); }

    CTagsRegistryServer registry;
};

std::string pathOf(const CTagsRegNode* node)
{
    return node ? CTagsRegistryServer::GetTagPath(node) : std::string("<none>");
}

} // namespace

TEST(ATagsRegistryServerBeforeBuilding, hasAnEmptyRootFoundBySlash)
{
    CTagsRegistryServer registry;
    EXPECT_EQ(registry.GetRoot()->GetChildCount(), 0);
    EXPECT_EQ(registry.FindNodeByPath("/"), registry.GetRoot());
    EXPECT_EQ(registry.FindNodeByPath("/File"), nullptr);
    EXPECT_EQ(registry.GetRoot()->GetName(), "dbroot");
    EXPECT_EQ(registry.GetRoot()->GetId(), -1);
    // "/" finds the root, yet the root's own path is "/dbroot".
    EXPECT_EQ(CTagsRegistryServer::GetTagPath(registry.GetRoot()), "/dbroot");
}

TEST_F(ATagsRegistryServer, leavesTheRootAloneOnTheStackAfterBuilding)
{
    // The builder pops every container it pushed, leaving only the root on the stack.
    EXPECT_EQ(registry.GetContainerDepth(), 1);
    EXPECT_EQ(registry.GetCurrentContainer(), registry.GetRoot());
    ASSERT_EQ(registry.GetRoot()->GetChildCount(), 3);
    EXPECT_EQ(registry.GetRoot()->GetChildAt(0)->GetName(), "File");
    EXPECT_EQ(registry.GetRoot()->GetChildAt(1)->GetName(), "Exif");
}

TEST_F(ATagsRegistryServer, resolvesThePathGrammar)
{
    const struct {
        const char* path;
        const char* found;
    } cases[] = {
        { "/Exif/Image/Make", "/Exif/Image/Make" },
        { "/Exif/Image/0x10f", "/Exif/Image/Make" },
        { "/Exif/Image/0x010F", "/Exif/Image/Make" },
        { "/2/1/271", "/Exif/Image/Make" },
        { "/Exif/1/0x010F", "/Exif/Image/Make" },
        { "/Exif/1/0X10F", "/Exif/Image/Make" },
        { "/2/01/0417", "/Exif/Image/Make" }, // octal
        { "/Exif/./Image/../Image/Make", "/Exif/Image/Make" },
        { "//Exif///Image/Make", "/Exif/Image/Make" },
        { "/Exif/Image/Make/Extra", "/Exif/Image/Make" },
        { "/Exif/Image/Make/Extra/More", "/Exif/Image/Make" },
        { "Exif", "/Exif" },
        { "Exif/Image/", "/Exif/Image" },
        { "/Exif/Image/..", "/Exif" },
        { "/Exif/Image/NEFCompression ", "/Exif/Image/NEFCompression " },
        { "/Exif/Minolta5DCS/FreeMemoryCardImages", "/Exif/Minolta5DCS/FreeMemoryCardImages" },
        // Found nothing:
        { "", "<none>" },
        { "/..", "<none>" },
        { "/exif", "<none>" },
        { "/Exif/image/Make", "<none>" },
        { "/Exif/Image/NEFCompression", "<none>" },
        { "/Exif/Image/Nothing", "<none>" },
        { "/Exif/Image/010F", "<none>" }, // letters after an octal number
        { "/Exif/Image/0x10fz", "<none>" }, // letters after a number
        { "/Exif/Image/0x", "<none>" },
        { "/Exif/Image/0x1234567890", "<none>" },
        { "/Exif/Image/4294967567", "<none>" }, // 0x10f + 2^32
        { "/Exif/Image/0x8000010f", "<none>" },
        { "/2/1/99", "<none>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathOf(registry.FindNodeByPath(c.path)), c.found) << '"' << c.path << '"';
}

TEST_F(ATagsRegistryServer, resolvesColumnNamesWithUnderscores)
{
    // Column names use "_" where paths use "/", the leading "_" is optional, and a slash path is
    // not accepted.
    EXPECT_EQ(pathOf(registry.FindNodeByColumnName("_Exif_Image_Make")), "/Exif/Image/Make");
    EXPECT_EQ(pathOf(registry.FindNodeByColumnName("_File_Main_FilePath")), "/File/Main/FilePath");
    EXPECT_EQ(pathOf(registry.FindNodeByColumnName("Exif_Image")), "/Exif/Image");
    EXPECT_EQ(registry.FindNodeByColumnName("/Exif/Image/Make"), nullptr);
    const CTagsRegNode* make = registry.FindNodeByPath("/Exif/Image/Make");
    EXPECT_EQ(CTagsRegistryServer::GetTagColumnName(make), "_Exif_Image_Make");
}

TEST_F(ATagsRegistryServer, reportsTheOwnIdsOfTheNodesPassed)
{
    std::vector<int> reached;
    ASSERT_NE(registry.FindNodeByPath("/Exif/./Image/Make", &reached), nullptr);
    // Each node passed reports its own id, the root as -1, and "." reports Exif's id a second
    // time.
    EXPECT_EQ(reached, (std::vector<int> { -1, 2, 2, 1, 0x10f }));
}

TEST_F(ATagsRegistryServer, answersTheIdOfTheNodeFoundByPathOrColumnName)
{
    // FindTagId gives the packed id of the node the path ends on, and 0 when nothing is found or
    // the path ends on the root.
    const struct {
        const char* path;
        TagId id;
    } cases[] = {
        { "/Exif", 2 },
        { "_Exif", 2 },
        { "Exif", 2 },
        { "/Exif/Image", 0x0201 },
        { "_Exif_Image", 0x0201 },
        { "/Exif/Image/DateTime", 0x02010132 },
        { "_Exif_Image_DateTime", 0x02010132 },
        { "/Exif/Image/0x10f", 0x0201010f },
        { "/2/1/271", 0x0201010f },
        { "/Iptc/Application/Keywords", 0x03020019 },
        // The node found, not the tokens passed:
        { "/Exif/Image/..", 2 },
        { "/Exif/Image/Make/Extra", 0x0201010f },
        { "/Exif/./Image/../Image/Make", 0x0201010f },
        { "/Exif/Image/.", 0x0201 },
        // Nothing found:
        { "/", 0 },
        { "/..", 0 },
        { "/exif", 0 },
        { "/Exif/Image/0x1234567890", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry.FindTagId(c.path), c.id) << '"' << c.path << '"';
}

TEST_F(ATagsRegistryServer, findsNodesByOwnIds)
{
    EXPECT_EQ(pathOf(registry.FindNodeById({ 2, 1, 0x132 })), "/Exif/Image/DateTime");
    EXPECT_EQ(pathOf(registry.FindNodeById({ 2, 1 })), "/Exif/Image");
    EXPECT_EQ(pathOf(registry.FindNodeById({ 3 })), "/Iptc");
    EXPECT_EQ(registry.FindNodeById({ 2, 99, 1 }), nullptr);
    // Ids after a tag are not looked at.
    EXPECT_EQ(pathOf(registry.FindNodeById({ 2, 1, 0x132, 7 })), "/Exif/Image/DateTime");
    EXPECT_EQ(pathOf(registry.FindNodeByTagId(0x02010132)), "/Exif/Image/DateTime");
    EXPECT_EQ(pathOf(registry.FindNodeByTagId(0x0201)), "/Exif/Image");
    EXPECT_EQ(pathOf(registry.FindNodeByTagId(2)), "/Exif");
    // Subgroup 0x63 does not exist under Exif, so nothing is found.
    EXPECT_EQ(registry.FindNodeByTagId(0x02630001), nullptr);
}

TEST_F(ATagsRegistryServer, composesIdsFromTheOwnIdsAboveTheNode)
{
    // Each id maps to a node whose composed id is that same id, including the two Minolta5DCS
    // siblings 0x43 and 0x47, which share a name.
    for (TagId id : { 0x01010005u, 0x0201010fu, 0x02140043u, 0x02140047u, 0x0201u, 2u, 3u }) {
        const CTagsRegNode* node = registry.FindNodeByTagId(id);
        ASSERT_NE(node, nullptr) << std::hex << id;
        EXPECT_EQ(CTagsRegistryServer::GetTagId(node), id);
    }
    // Of two siblings with one name, the path leads to the later one.
    EXPECT_EQ(registry.FindTagId("/Exif/Minolta5DCS/FreeMemoryCardImages"), 0x02140047u);
    EXPECT_EQ(CTagsRegistryServer::GetTagId(registry.GetRoot()), RootTagId);
    // A null node composes to 0, while the root has its own RootTagId.
    EXPECT_EQ(CTagsRegistryServer::GetTagId(nullptr), 0u);
}

TEST_F(ATagsRegistryServer, findsOnlyTagNodesAsTags)
{
    EXPECT_NE(registry.FindTagNodeByPath("/Exif/Image/Make"), nullptr);
    EXPECT_NE(registry.FindTagNodeByPath("/Exif/Image/Orientation"), nullptr);
    // A container found by path is not returned as a tag.
    EXPECT_EQ(registry.FindTagNodeByPath("/Exif/Image"), nullptr);
}

TEST_F(ATagsRegistryServer, startsRelativePathsAtTheCurrentContainer)
{
    registry.PushContainer(registry.FindNodeByPath("/Exif/Image"));
    // With /Exif/Image current, "Make" and "../Photo/FNumber" resolve from there, and "Exif" finds
    // nothing because it is not a child of Image.
    EXPECT_EQ(pathOf(registry.FindNodeByPath("Make")), "/Exif/Image/Make");
    EXPECT_EQ(pathOf(registry.FindNodeByPath("../Photo/FNumber")), "/Exif/Photo/FNumber");
    EXPECT_EQ(registry.FindNodeByPath("Exif"), nullptr);
    EXPECT_EQ(pathOf(registry.FindNodeByPath("/Exif")), "/Exif");
    registry.PopContainer();
    // The root can never be popped: popping it returns it and the depth stays 1.
    EXPECT_EQ(registry.PopContainer(), registry.GetRoot()); // the root stays
    EXPECT_EQ(registry.GetContainerDepth(), 1);
}

TEST_F(ATagsRegistryServer, stepsThroughAliases)
{
    registry.PushContainer(registry.FindNodeByPath("/Exif"));
    // The alias named Main with id 9 in Exif targets Image; both path and id lookups pass through
    // it, and the path reported is the target's.
    registry.AddAlias(9, "Main", registry.FindNodeByPath("/Exif/Image"));
    registry.PopContainer();
    EXPECT_EQ(pathOf(registry.FindNodeByPath("/Exif/Main/Make")), "/Exif/Image/Make");
    EXPECT_EQ(pathOf(registry.FindNodeById({ 2, 9, 0x10f })), "/Exif/Image/Make");
}

TEST_F(ATagsRegistryServer, worksOnPathsOfAnyLength)
{
    const std::string longName(5000, 'x');
    // Names of any length are handled: an unknown 5000-character name finds nothing, and the same
    // name after a tag is ignored.
    EXPECT_EQ(registry.FindNodeByPath("/Exif/Image/" + longName), nullptr);
    EXPECT_EQ(pathOf(registry.FindNodeByPath("/Exif/Image/Make/" + longName)), "/Exif/Image/Make");
    EXPECT_EQ(pathOf(registry.FindNodeByPath(std::string(300, '/') + "Exif")), "/Exif");
}

TEST(ACTagsRegistryServerInstance, isTheLatestRegistryStillAlive)
{
    // No registry is alive yet; after that, the instance is always the newest live one, and
    // destroying a middle one leaves the newest in place.
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), nullptr);
    auto first = std::make_unique<CTagsRegistryServer>();
    auto second = std::make_unique<CTagsRegistryServer>();
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), second.get());
    auto third = std::make_unique<CTagsRegistryServer>();
    second.reset();
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), third.get());
    third.reset();
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), first.get());
    first.reset();
    EXPECT_EQ(CTagsRegistryServer::GetInstance(), nullptr);
}

TEST(ACTagsRegistryServerLifetime, freesItsTreeWhenDestroyed)
{
    // These references keep nodes alive beyond the registry so the test can see what destruction
    // leaves.
    CImiAutoRef<CTagsRegNode> kept;
    CImiAutoRef<CTagsRegNode> keptGroup;
    {
        CTagsRegistryServer registry;
        fixtures::BuildSmallTables();
        kept = registry.FindNodeByPath("/Exif/Image/Make");
        keptGroup = registry.FindNodeByPath("/Iptc");
        // Two references: the tree's and this one.
        EXPECT_EQ(kept->GetRefCount(), 2);
    }
    // Only our references remain: the tree let go of its parent links.
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetName(), "Make");
    // The kept container still lists its child, but that child's parent link is cleared as well.
    auto* iptc = ImiCast<CTagsRegNodeContainer>(keptGroup.Get());
    ASSERT_NE(iptc, nullptr);
    EXPECT_EQ(iptc->GetChildCount(), 1);
    EXPECT_EQ(iptc->GetChildAt(0)->GetName(), "Application");
    EXPECT_EQ(iptc->GetChildAt(0)->GetParent(), nullptr);
}

TEST(ACTagsRegistryServerLifetime, buildsAndFreesSeveralRegistriesInTurn)
{
    // LeakSanitizer (asan preset) reports any tree left behind: by the
    // first registry, or by a later one built after an earlier one was freed.
    for (int i = 0; i < 3; ++i) {
        CTagsRegistryServer registry;
        fixtures::BuildSmallTables();
        ASSERT_NE(registry.FindNodeByPath("/Exif/Image/Make"), nullptr);
    }
}
