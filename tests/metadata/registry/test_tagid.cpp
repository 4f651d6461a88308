/*
 * Tests the TagId packing: a tag id holds group, subgroup and 16-bit number (2, 1, 0x0132 gives
 * 0x02010132), a subgroup id holds group and subgroup (0x0201), and a group id is the bare group.
 * Which kind an id is follows from its magnitude, and the part accessors return -1 for a part the
 * kind lacks.
 */
#include "metadata/registry/tagid.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;

TEST(ATagId, composesAndSplitsTheThreeKinds)
{
    EXPECT_EQ(MakeTagId(2, 1, 0x0132), 0x02010132u);
    EXPECT_EQ(MakeSubgroupId(2, 1), 0x0201u);
    EXPECT_EQ(MakeGroupId(2), 2u);

    EXPECT_TRUE(IsGroupId(0));
    EXPECT_EQ(TagGroupOfTag(0x02010132), 2);
    EXPECT_EQ(TagSubgroupOfTag(0x02010132), 1);
    EXPECT_EQ(TagNumberOfTag(0x02010132), 0x0132);
    EXPECT_EQ(TagGroupOfTag(0x0201), 2);
    EXPECT_EQ(TagSubgroupOfTag(0x0201), 1);
    EXPECT_EQ(TagNumberOfTag(0x0201), -1);
    EXPECT_EQ(TagSubgroupOfTag(3), -1);
    EXPECT_EQ(TagGroupOfTag(3), 3);
}

TEST(ATagId, fallsUnderExactlyOneKind)
{
    // The values sit on both sides of the 0xFF/0x100 and 0xFFFF/0x10000 boundaries and at both
    // ends of the range.
    for (TagId id : {0u, 1u, 0xFFu, 0x100u, 0x0201u, 0xFFFFu, 0x10000u, 0x02010132u, 0xFFFFFFFFu}) {
        const int kinds = int(IsTagId(id)) + int(IsSubgroupId(id)) + int(IsGroupId(id));
        EXPECT_EQ(kinds, 1) << std::hex << id;
    }
}
