/*
 * Checks CItemIDList and the free functions over raw item lists: sizes and counts, building from
 * names, joining, splitting, deep copies, and where a malformed list is taken to end. As the
 * numbers show, each item is a two-byte length that counts itself, followed by the name, and a
 * list ends with two zero bytes.
 */
#include "platform/shell/itemidlist.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;

TEST(ACItemIDList, measuresCountsAndSizes)
{
    EXPECT_EQ(GetItemIDListSize(nullptr), 0u);
    EXPECT_EQ(CountItemIDs(nullptr), 0);
    const CItemIDList empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetCount(), 0);

    // 18 name bytes plus the 2-byte length make 20, and the list's 2-byte end brings the size to
    // 22.
    const CItemIDList one = CItemIDList::FromNames({std::string(18, 'n')}); // a 20-byte item
    EXPECT_EQ(one.GetCount(), 1);
    EXPECT_EQ(GetItemIDListSize(one.Get()), 22u);
    // An empty name, or a name longer than MaxItemNameSize, makes the whole list empty rather than
    // a partial one.
    EXPECT_TRUE(CItemIDList::FromNames({"a", ""}).IsEmpty());
    EXPECT_TRUE(CItemIDList::FromNames({std::string(MaxItemNameSize + 1, 'x')}).IsEmpty());
    EXPECT_EQ(CItemIDList::FromNames({std::string(MaxItemNameSize, 'x')}).GetCount(), 1);
}

TEST(ACItemIDList, joinsAndSplitsItsItems)
{
    const CItemIDList two = CItemIDList::FromNames({"/home/ann", "Pictures"});
    const CItemIDList one = CItemIDList::FromNames({"2024"});
    EXPECT_EQ(ConcatItemIDLists(nullptr, one.Get()), one);
    const CItemIDList three = ConcatItemIDLists(two.Get(), one.Get());
    EXPECT_EQ(three.GetCount(), 3);
    EXPECT_EQ(three.Names(), (std::vector<std::string>{"/home/ann", "Pictures", "2024"}));
    // GetItem returns a one-item list, and an index outside 0..count-1 gives an empty list.
    EXPECT_EQ(three.GetItem(2), one);
    EXPECT_TRUE(three.GetItem(3).IsEmpty());
    EXPECT_TRUE(three.GetItem(-1).IsEmpty());
    EXPECT_EQ(three.LastName(), "2024");
    EXPECT_EQ(ConcatItemIDLists(two.Get(), nullptr), two);
}

TEST(ACItemIDList, copiesDeeplyWithoutTouchingItsSource)
{
    CItemIDList source = CItemIDList::FromNames({"a", "b"});
    const std::vector<std::uint8_t> before(source.Get(), source.Get() + source.Size());
    CItemIDList copy(source);
    CItemIDList raw(source.Get());
    CItemIDList assigned;
    assigned.Assign(source.Get());
    EXPECT_NE(copy.Get(), source.Get());
    EXPECT_NE(raw.Get(), source.Get());
    copy.Free();
    raw.Assign(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(raw.IsEmpty());
    EXPECT_EQ(std::vector<std::uint8_t>(source.Get(), source.Get() + source.Size()), before);
    EXPECT_EQ(assigned, source);
    // Assigning a list its own bytes must leave them intact.
    assigned.Assign(assigned.Get()); // onto itself
    EXPECT_EQ(assigned, source);
    EXPECT_EQ(CopyItemIDList(source.Get()), source);
}

TEST(ACItemIDList, endsABrokenListAtAnImpossibleCount)
{
    // The second item's length, 1, is below the two bytes the length itself takes, so the list
    // ends there: one 3-byte item plus the 2-byte end gives 5.
    const std::uint8_t broken[] = {3, 0, 'a', 1, 0, 'x', 0, 0};
    EXPECT_EQ(CountItemIDs(broken), 1);
    EXPECT_EQ(GetItemIDListSize(broken), 5u);
}
