/*
 * Tests CImiMetadata, an ordered block of items, each holding a tag id, an optional value, a
 * modified flag and a text. Before each test the fixture fills a CTagsRegistryServer of its own
 * with a few Exif and Iptc tags, because SetValue, SetValueList and Apply go by the registry's
 * type for a tag and by whether it is Repeatable. ReadBlock stands for a block just read, with
 * five items and every flag cleared, so that only a test's own edits show as modified. Most tests
 * copy that block into a buffer, edit the buffer and pass it to Apply. Apply merges only the
 * buffer's changed items into the target.
 */
#include "metadata/files/imimetadata.h"

#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"
#include "metadata/values/imivartext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZAVEzi;

namespace {

// These ids are built from group, subgroup and tag number, and they match what SetUp registers:
// 2/1 is Exif/Image, 2/2 is Exif/Photo and 3/2 is Iptc/Application.
constexpr TagId MakeId = MakeTagId(2, 1, 0x10f);
constexpr TagId ModelId = MakeTagId(2, 1, 0x110);
constexpr TagId FNumberId = MakeTagId(2, 2, 0x829d);
constexpr TagId KeywordsId = MakeTagId(3, 2, 25);
constexpr TagId CaptionId = MakeTagId(3, 2, 120);
// The Exif/Image subgroup, with tag number 0x7777, which is never registered.
constexpr TagId UnknownId = MakeTagId(2, 1, 0x7777);

//! A registry of its own with the few tags these tests use.
class ACImiMetadata : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTagsRegistryServer& r = registry;
        // Each container is pushed so that the tags added after it land inside it, then popped in
        // reverse. The current container goes back to the root before Iptc, so Iptc is not nested
        // under Exif.
        r.SetCurrentContainer(r.FindNodeByPath("/"));
        r.PushContainer(r.AddContainer(2, "Exif"));
        r.PushContainer(r.AddContainer(1, "Image"));
        r.AddTag(0x10f, "Make", ImiTypeAscii, 0, 0, 0);
        r.AddTag(0x110, "Model", ImiTypeAscii, 0, 0, 0);
        r.PopContainer();
        r.PushContainer(r.AddContainer(2, "Photo"));
        r.AddTag(0x829d, "FNumber", ImiTypeRational, 0, 0, 0);
        r.PopContainer();
        r.PopContainer();
        r.SetCurrentContainer(r.FindNodeByPath("/"));
        r.PushContainer(r.AddContainer(3, "Iptc"));
        r.PushContainer(r.AddContainer(2, "Application"));
        // Keywords gets the Repeatable flag and Caption does not; that flag decides below whether
        // several items of one tag survive an Apply.
        r.AddTag(25, "Keywords", ImiTypeAscii, Repeatable, 0, 64);
        r.AddTag(120, "Caption", ImiTypeAscii, 0, 0, 2000);
        r.PopContainer();
        r.PopContainer();
    }

    static CImiVarRef Text(const std::string& text) { return CImiVarRef(new CImiVarAscii(text)); }

    //! The texts of the items with the id, in block order ("-" for none).
    static std::vector<std::string> TextsOf(const CImiMetadata& block, TagId id)
    {
        std::vector<std::string> texts;
        for (const CImiMetadataItem& item : block.Items()) {
            if (item.GetTagId() != id)
                continue;
            // An item without a value, as a deletion leaves it, shows as "-" so it still keeps its
            // place in the list.
            std::string text = "-";
            if (item.GetValue())
                item.GetValue()->ToText(text);
            texts.push_back(text);
        }
        return texts;
    }

    //! A block read from a file: Make, three Keywords, Caption, all flags 0.
    CImiAutoRef<CImiMetadata> ReadBlock()
    {
        // AddItem marks each new item modified, so the flags are cleared only after all five items
        // are in place.
        CImiAutoRef<CImiMetadata> block;
        block.CreateInstance();
        block->AddItem(MakeId, Text("Nikon"));
        for (const char* keyword : { "k1", "k2", "k3" })
            block->AddItem(KeywordsId, Text(keyword));
        block->AddItem(CaptionId, Text("caption"));
        block->SetModifiedFlags(0);
        return block;
    }

    CTagsRegistryServer registry;
};

} // namespace

TEST_F(ACImiMetadata, createsAPlaceholderForATagTheRegistryDoesNotKnow)
{
    CImiMetadata block;
    // An id the registry does not know still gets an empty, unmodified item, and asking again
    // returns that same item rather than adding one.
    CImiMetadataItem& item = block.GetOrCreateItem(UnknownId);
    EXPECT_EQ(item.GetTagId(), UnknownId);
    EXPECT_FALSE(item.GetValue());
    EXPECT_FALSE(item.HasValue());
    EXPECT_EQ(item.GetModified(), 0);
    EXPECT_EQ(block.CountItems(), 1);
    EXPECT_EQ(&block.GetOrCreateItem(UnknownId), &item);
}

TEST_F(ACImiMetadata, refusesAValueOfAnotherTypeAndAnUnknownTag)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    CImiVarShort number(1, 5);
    // Make is ASCII in the registry, so a short value is refused with 0, and so is any value for
    // an unregistered tag; the block keeps its five items and Make stays unmodified.
    EXPECT_EQ(block->SetValue(MakeId, &number), 0);
    EXPECT_EQ(block->SetValue(UnknownId, Text("x")), 0);
    EXPECT_EQ(TextsOf(*block, MakeId), std::vector<std::string> { "Nikon" });
    EXPECT_EQ(block->GetItemAt(block->GetFirstItem()).GetModified(), 0);
    EXPECT_EQ(block->CountItems(), 5);
}

TEST_F(ACImiMetadata, storesADeletionAsAnItemWithoutValue)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    // Setting null succeeds with 1 and leaves the item in place, without a value but marked
    // modified, so an Apply can carry the deletion; GetValue then gives an empty reference.
    EXPECT_EQ(block->SetValue(MakeId, nullptr), 1);
    const CImiMetadataItem& item = block->GetItemAt(block->FindItem(MakeId));
    EXPECT_FALSE(item.GetValue());
    EXPECT_EQ(item.GetModified(), 1);
    EXPECT_FALSE(block->GetValue(MakeId));
}

TEST_F(ACImiMetadata, keepsOnlyTheFirstOfThreeItemsWhenSettingTheirTag)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    CImiVarRef value = Text("only");
    // With three Keywords items present, SetValue keeps the first, gives it the new value and
    // removes the other two.
    EXPECT_EQ(block->SetValue(KeywordsId, value), 1);
    EXPECT_EQ(TextsOf(*block, KeywordsId), std::vector<std::string> { "only" });
    // The first keyword kept its place, right after Make.
    ImiItemPosition pos = block->GetFirstItem();
    // The item after Make is the kept keyword, now marked modified.
    block->GetNextItem(pos);
    EXPECT_EQ(block->GetItemAt(pos).GetTagId(), KeywordsId);
    EXPECT_EQ(block->GetItemAt(pos).GetModified(), 1);
    // The block holds a copy, not the caller's object.
    EXPECT_NE(block->GetValue(KeywordsId).Get(), value.Get());
}

TEST_F(ACImiMetadata, appliesNothingFromASourceWithoutChangedItems)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    CImiMetadata buffer(*block);
    // A copied block has every item marked changed, so the flags are cleared. Deleting Model, a
    // tag the block lacks, is then cleared as well, leaving nothing changed in the buffer.
    buffer.SetModifiedFlags(0);
    buffer.SetValue(ModelId, nullptr);
    buffer.SetModifiedFlags(0);
    // Apply must neither add a Model item nor mark anything in the target.
    block->Apply(buffer);
    EXPECT_EQ(block->CountItems(), 5);
    for (const CImiMetadataItem& item : block->Items())
        EXPECT_EQ(item.GetModified(), 0);
}

TEST_F(ACImiMetadata, appliesADeletionAndAddsTagsTheTargetLacks)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    CImiMetadata buffer(*block);
    buffer.SetModifiedFlags(0);
    // Make is deleted and Model, which the target lacks, is set. Apply turns the target's Make
    // into a modified item without a value and appends Model at the end: 5 + 1 = 6 items.
    buffer.SetValue(MakeId, nullptr);
    buffer.SetValue(ModelId, Text("D70"));
    block->Apply(buffer);

    const CImiMetadataItem& make = block->GetItemAt(block->FindItem(MakeId));
    EXPECT_FALSE(make.GetValue());
    EXPECT_EQ(make.GetModified(), 1);
    EXPECT_EQ(block->CountItems(), 6);
    EXPECT_EQ(TextsOf(*block, ModelId), std::vector<std::string> { "D70" });
    EXPECT_EQ(block->Items().back().GetTagId(), ModelId);
}

TEST_F(ACImiMetadata, copiesEveryItemChangedAndWithoutPropertyName)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    // A group-4 item with a text set; the flags are then cleared, so nothing in the source is
    // marked.
    block->AddItem(MakeTagId(4, 1, 12), Text("xmp")).SetText("subject");
    block->SetModifiedFlags(0);
    CImiMetadata copy;
    copy.AddItem(ModelId, Text("old"));
    // copy already holds a Model item of its own, but CopyFrom replaces everything. Afterwards
    // copy has as many items as the source, each one marked modified, with its text dropped and
    // its value cloned.
    copy.CopyFrom(*block);
    ASSERT_EQ(copy.CountItems(), block->CountItems());
    for (const CImiMetadataItem& item : copy.Items()) {
        EXPECT_EQ(item.GetModified(), 1);
        EXPECT_TRUE(item.GetText().empty());
    }
    EXPECT_NE(copy.GetValue(MakeId).Get(), block->GetValue(MakeId).Get());

    // Once copy's flags are cleared, Apply brings nothing over and the target's flags stay zero.
    copy.SetModifiedFlags(0);
    block->Apply(copy);
    for (const CImiMetadataItem& item : block->Items())
        EXPECT_EQ(item.GetModified(), 0);
}

TEST_F(ACImiMetadata, filtersByGroupOrByExactSubgroup)
{
    CImiMetadata block;
    block.AddItem(MakeTagId(2, 0, 1), Text("a"));
    block.AddItem(MakeId, Text("b"));
    block.AddItem(FNumberId, CImiVarRef(new CImiVarRational(1, { 28, 10 })));
    block.AddItem(KeywordsId, Text("c"));
    struct Case {
        GroupFilter filter;
        int count;
    };
    // In these cases a filter of 0 takes every item, and a small value such as 2 or 3 takes a
    // whole group. From 0x0200 up, the high byte is the group and the low byte a subgroup matched
    // exactly, so 0x0200 finds only the subgroup-0 item rather than all three Exif items.
    for (const Case& c : { Case { 0, 4 }, Case { 2, 3 }, Case { 0x0200, 1 }, Case { 0x0201, 1 },
             Case { 0x0202, 1 }, Case { 3, 1 }, Case { 4, 0 }, Case { 0x0302, 1 } }) {
        EXPECT_EQ(block.CountItems(c.filter), c.count) << std::hex << c.filter;
        int walked = 0;
        // The walk must visit exactly the items CountItems counts, and the position tests false
        // after the last of them.
        for (ImiItemPosition pos = block.GetFirstItem(c.filter); pos; block.GetNextItem(pos, c.filter))
            ++walked;
        EXPECT_EQ(walked, c.count) << std::hex << c.filter;
    }
}

TEST_F(ACImiMetadata, findsItemsAfterTheStartButNeverTheStartItself)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    ImiItemPosition first = block->FindItem(KeywordsId);
    ASSERT_TRUE(first);
    // A start position makes FindItem search only after it, so chaining the calls walks k1, k2, k3
    // and then finds nothing; a tag with one item is not found again from itself.
    ImiItemPosition second = block->FindItem(KeywordsId, first);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second == first);
    ImiItemPosition third = block->FindItem(KeywordsId, second);
    ASSERT_TRUE(third);
    EXPECT_FALSE(block->FindItem(KeywordsId, third));
    EXPECT_FALSE(block->FindItem(MakeId, block->FindItem(MakeId)));

    // With a start given, only the items after it are removed, which keeps k1; RemoveAt then
    // removes k1 as well.
    block->RemoveItemsWithId(KeywordsId, first);
    EXPECT_EQ(TextsOf(*block, KeywordsId), std::vector<std::string> { "k1" });
    block->RemoveAt(block->FindItem(KeywordsId));
    EXPECT_FALSE(block->FindItem(KeywordsId));
}

TEST_F(ACImiMetadata, keepsTheKeywordOrderWhenTheFirstKeywordIsEdited)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    CImiMetadata buffer(*block);
    buffer.SetModifiedFlags(0);
    // Only the buffer's first keyword is marked changed, and Apply puts that change on the
    // target's first keyword, leaving first, k2, k3 in order rather than appending.
    buffer.GetItemAt(buffer.FindItem(KeywordsId)).AssignValue(Text("first").Get());
    block->Apply(buffer);
    EXPECT_EQ(TextsOf(*block, KeywordsId), (std::vector<std::string> { "first", "k2", "k3" }));

    // The third edited alone goes to the third keyword.
    CImiMetadata third(*block);
    third.SetModifiedFlags(0);
    ImiItemPosition pos = third.FindItem(KeywordsId);
    // The inner FindItem reaches the second keyword and the outer one the third, and Apply matches
    // that third edited item to the target's third keyword.
    pos = third.FindItem(KeywordsId, third.FindItem(KeywordsId, pos));
    third.GetItemAt(pos).AssignValue(Text("last").Get());
    block->Apply(third);
    EXPECT_EQ(TextsOf(*block, KeywordsId), (std::vector<std::string> { "first", "k2", "last" }));
}

TEST_F(ACImiMetadata, replacesTheWholeKeywordListByAnImportedOne)
{
    struct Case {
        std::vector<std::string> imported;
        std::vector<std::string> expected;
    };
    // Lists shorter than, longer than and much shorter than the three keywords read; each must
    // replace the list entirely.
    for (const Case& c : { Case { { "a", "b" }, { "a", "b" } },
             Case { { "a", "b", "c", "d" }, { "a", "b", "c", "d" } }, Case { { "z" }, { "z" } } }) {
        CImiAutoRef<CImiMetadata> block = ReadBlock();
        // An import: a copy of the target (every item changed) with the list set.
        CImiMetadata imported(*block);
        std::vector<CImiVarRef> values;
        for (const std::string& text : c.imported)
            values.push_back(Text(text));
        // Every Keywords item of the copy is replaced by one item per value, and the call returns
        // 1.
        ASSERT_EQ(imported.SetValueList(KeywordsId, values), 1);
        block->Apply(imported);
        EXPECT_EQ(TextsOf(*block, KeywordsId), c.expected);
        EXPECT_EQ(TextsOf(*block, MakeId), std::vector<std::string> { "Nikon" });
        EXPECT_EQ(TextsOf(*block, CaptionId), std::vector<std::string> { "caption" });
    }
}

TEST_F(ACImiMetadata, mergesRepeatedItemsOfASingleValuedTagIntoTheFirst)
{
    CImiMetadata block;
    block.AddItem(CaptionId, Text("old"));
    CImiMetadata source;
    source.AddItem(CaptionId, Text("one"));
    source.AddItem(CaptionId, Text("two"));
    block.Apply(source);
    // Caption is not Repeatable, so both source items go in turn to the target's one item: the
    // last value, "two", wins and no second Caption is added.
    EXPECT_EQ(TextsOf(block, CaptionId), std::vector<std::string> { "two" });
}

TEST_F(ACImiMetadata, refusesAListWithAValueOfAnotherType)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    std::vector<CImiVarRef> values { Text("a"), CImiVarRef(new CImiVarShort(1, 3)) };
    // One value of another type refuses the whole list with 0, so the three keywords stay as read
    // and not even the ASCII value is taken.
    EXPECT_EQ(block->SetValueList(KeywordsId, values), 0);
    EXPECT_EQ(TextsOf(*block, KeywordsId), (std::vector<std::string> { "k1", "k2", "k3" }));
}

TEST_F(ACImiMetadata, givesTheEditTextOfTheFirstValue)
{
    CImiAutoRef<CImiMetadata> block = ReadBlock();
    std::string text = "untouched";
    // GetValueText gives the text of the first item. For Model, absent from the block, and for an
    // unknown tag it returns false and leaves the text as it was.
    EXPECT_TRUE(block->GetValueText(KeywordsId, text));
    EXPECT_EQ(text, "k1");
    text = "untouched";
    EXPECT_FALSE(block->GetValueText(ModelId, text));
    EXPECT_FALSE(block->GetValueText(UnknownId, text));
    EXPECT_EQ(text, "untouched");
}

TEST_F(ACImiMetadata, sharesTheValueOfAnAddedItemAndClonesACopiedOne)
{
    CImiMetadata block;
    CImiVarRef value = Text("shared");
    // AddItem keeps the very object it is passed and marks the new item modified, while
    // AddClonedValue and AddItemCopy store copies.
    EXPECT_EQ(block.AddItem(MakeId, value).GetValue().Get(), value.Get());
    EXPECT_EQ(block.AddItem(MakeId, value).GetModified(), 1);
    EXPECT_NE(block.AddClonedValue(MakeId, *value).GetValue().Get(), value.Get());
    // An item built on its own starts unmodified.
    CImiMetadataItem item(ModelId, value);
    EXPECT_EQ(item.GetModified(), 0);
    EXPECT_NE(block.AddItemCopy(item).GetValue().Get(), value.Get());
    // FindOrAddItem finds the Model item that AddItemCopy appended instead of adding a fifth item.
    EXPECT_EQ(&block.FindOrAddItem(item), &block.Items().back());
    EXPECT_EQ(block.CountItems(), 4);
    // SetItem with an item of the block itself.
    block.SetItem(block.Items().front());
    EXPECT_EQ(TextsOf(block, MakeId), std::vector<std::string> { "shared" });
}
