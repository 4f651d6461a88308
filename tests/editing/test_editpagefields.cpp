/*
 * Tests CEditPageFields, which ties each control id and revert button id to a tag. For each field
 * it keeps a loaded value, a current value and a changed flag. AddField calls come before
 * LoadFields, which copies values out of a block. SaveText, SaveEnum and SaveTime change only the
 * current value. Apply then writes only the fields whose changed flag is set, and an emptied field
 * becomes a deletion. ModifiedCount tells how many items Apply touched, counted from a block whose
 * flags were all cleared.
 */
#include "editing/editpagefields.h"
#include "editingtestsupport.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;
using editingtests::Tag;

namespace {

class EditPageFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        editingtests::Setup();
        block.SetValueFromText(Tag("/Exif/Image/Artist"), "Jane Doe");
        // An item present with no value loads as empty text.
        block.AddItem(Tag("/Exif/Image/Copyright"), CImiVarRef()); // an item without value
        block.SetModifiedFlags(0);
        fields.AddField(1021, 1034, Tag("/Exif/Image/Artist"));
        fields.AddField(1022, 1035, Tag("/Exif/Image/Copyright"));
        fields.AddField(1062, 1076, Tag("/Exif/Gps/Altitude"));
        fields.AddField(1055, 1071, Tag("/Exif/Gps/LatitudeRef"));
        fields.AddField(1063, 1077, Tag("/Exif/Gps/TimeStamp"));
        // The registry does not know this path, so the field gets tag id 0 and every operation on
        // it does nothing.
        fields.AddField(1099, 1100, CEditPageFields::FindTagId("/Exif/Image/NoSuchTag"));
        fields.LoadFields(block);
    }

    int ModifiedCount() const
    {
        int n = 0;
        for (const CImiMetadataItem& item : block.Items())
            n += item.IsModified();
        return n;
    }

    CImiMetadata block;
    CEditPageFields fields;
};

} // namespace

TEST_F(EditPageFields, loadSeparateClonesAndNoChangedFlags)
{
    EXPECT_EQ(fields.LoadText(1021), "Jane Doe");
    EXPECT_EQ(fields.LoadText(1022), "");
    const EditPageField* artist = fields.FindFieldByControl(1021);
    ASSERT_TRUE(artist);
    // The current value, the loaded value and the block's value are three separate objects, so
    // edits reach neither the revert copy nor the block.
    EXPECT_NE(artist->value.Get(), artist->loaded.Get());
    EXPECT_NE(artist->value.Get(), block.GetValue(Tag("/Exif/Image/Artist")).Get());
    EXPECT_EQ(fields.CountChanged(), 0);
    EXPECT_EQ(fields.FindFieldByRevertButton(1076), fields.FindFieldByControl(1062));
    EXPECT_EQ(fields.FindFieldByControl(4242), nullptr);
}

TEST_F(EditPageFields, aTextTheTagCannotTakeFailsOnlyAChangedField)
{
    // Text the tag cannot parse is accepted while the field is unchanged and refused once its
    // changed flag is set.
    EXPECT_TRUE(fields.SaveText(1062, "high"));
    fields.SetChanged(1062, 1);
    EXPECT_FALSE(fields.SaveText(1062, "high"));
    EXPECT_TRUE(fields.SaveText(1062, "12.5"));
    // Saved "12.5" reads back in the tag's own form, "12.50 m".
    EXPECT_EQ(fields.LoadText(1062), "12.50 m");
    // A field whose tag the registry does not know does nothing.
    EXPECT_EQ(fields.FindFieldByControl(1099)->tagId, 0u);
    fields.SetChanged(1099, 1);
    EXPECT_TRUE(fields.SaveText(1099, "x"));
}

TEST_F(EditPageFields, applyWritesOnlyChangedFieldsAndEmptiedOnesAsDeletions)
{
    fields.SaveText(1021, "");
    fields.SetChanged(1021, 1);
    fields.SaveText(1062, "7");
    // The emptied, flagged artist is deleted. The altitude was saved but never flagged, so it is
    // not written and the count stays at 1.
    fields.Apply(block);
    EXPECT_EQ(ModifiedCount(), 1);
    EXPECT_FALSE(block.GetValue(Tag("/Exif/Image/Artist")));
    EXPECT_FALSE(block.GetValue(Tag("/Exif/Gps/Altitude")));
}

TEST_F(EditPageFields, revertRestoresTheLoadedValueOrNone)
{
    fields.SaveText(1021, "Max");
    fields.SetChanged(1021, 1);
    fields.FindFieldByRevertButton(1034)->Revert();
    EXPECT_EQ(fields.LoadText(1021), "Jane Doe");
    EXPECT_EQ(fields.GetChanged(1021), 0);
    fields.SaveText(1062, "3");
    // The altitude was never loaded, so reverting leaves no value and empty text.
    fields.FindFieldByRevertButton(1076)->Revert();
    EXPECT_EQ(fields.LoadText(1062), "");
}

TEST_F(EditPageFields, listsEnumLabelsSortedAfterTheEmptyEntry)
{
    // With true, an empty entry with value -1 comes first; the labels follow in sorted order.
    const std::vector<EditEnumEntry> entries = fields.EnumEntries(1055, true);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "");
    EXPECT_EQ(entries[0].value, -1);
    EXPECT_EQ(entries[1].label, "North latitude");
    EXPECT_EQ(entries[2].value, 'S');
    // Without a value LoadEnum gives an empty optional, and saving nullopt removes the value
    // again.
    EXPECT_FALSE(fields.LoadEnum(1055));
    EXPECT_TRUE(fields.SaveEnum(1055, 'S'));
    EXPECT_EQ(fields.LoadEnum(1055), 'S');
    EXPECT_TRUE(fields.SaveEnum(1055, std::nullopt));
    EXPECT_FALSE(fields.GetFieldValue(1055));
}

TEST_F(EditPageFields, timesGoThroughTheTagAsHoursMinutesSeconds)
{
    EXPECT_FALSE(fields.LoadTime(1063));
    // A time saved as 7, 5, 3 is shown by the tag with two digits per part, "07:05:03".
    EXPECT_TRUE(fields.SaveTime(1063, EditClockTime {7, 5, 3}));
    EXPECT_EQ(fields.LoadText(1063), "07:05:03");
    EXPECT_EQ(fields.LoadTime(1063), (EditClockTime {7, 5, 3}));
    EXPECT_TRUE(fields.SaveTime(1063, std::nullopt));
    EXPECT_FALSE(fields.GetFieldValue(1063));
}
