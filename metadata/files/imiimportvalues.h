#pragma once

// The values one import (XML, CSV, spreadsheet form) sets into an image,
// read as the image's file holds each tag and compared with what the image
// holds, so that only real changes reach its block.

#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagid.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

class CTagsRegNodeTag;

//! The values one import sets, gathered from a form in file order into a
//! block of their own (AddImportedValue), which is then applied to the
//! image's block. A text whose value the image cannot hold, as its length
//! alone shows (TextTooLargeReason), is never parsed, so that a huge value
//! costs no copy: it takes its place in the block as an item without value,
//! which a later value of the same tag replaces as it would replace the
//! parsed one.
class CImiImportValues {
public:
    explicit CImiImportValues(const CImiImage& image)
        : image_(image)
    {
    }

    //! True when the text asks to remove the tag rather than to set a
    //! value: an emptied IPTC value (a dataset holds no empty value).
    static bool AsksForRemoval(TagId id, std::string_view text);
    //! Adds the value that text gives for the tag node. False, adding
    //! nothing, when the text does not parse. A text that AsksForRemoval
    //! removes the tag (nothing, for a tag the image lacks); a text
    //! ParseInFileForm takes for the file's own value, or passes over, adds
    //! nothing and counts as read.
    bool AddText(const CTagsRegNodeTag& node, std::string_view text);
    //! Adds the value that text gives for a tag node that the import never
    //! sets (the XML form's ReadOnly tags), as AddText adds it but never
    //! measured against what the image holds (TooLargeReason), only so that
    //! ApplyChangesTo names it among the tags it passes over when the image's
    //! kind of file takes the tag from its own picture or cannot hold it, as
    //! the imports of the other forms name it; it sets none of them.
    bool AddTextNeverSet(const CTagsRegNodeTag& node, std::string_view text);
    //! What a text gives for the tag node. An EXIF tag that the image's
    //! file holds keeps the file's form: a text that is the one the forms
    //! give for the file's value asks for no change (AsInFile, no value); any
    //! other is read in the file's type (the registry's may be another), and
    //! a value of that type and, for numbers, that count is Parsed. A text
    //! that gives no such value is passed over (NotExact, a warning on the
    //! engine's log): it is never written in another form. A structure tag
    //! (IsFileStructureTag) whose text is the one the forms give for the
    //! image's value asks for no change either.
    enum class TextOutcome { Parsed, Unparsed, AsInFile, NotExact };
    TextOutcome ParseInFileForm(const CTagsRegNodeTag& node, std::string_view text, CImiVarRef& value) const;
    //! Adds the values a worksheet's cell gives for the tag node (a single
    //! file's lines are read so too): with entriesPerLine (a repeatable
    //! tag's cell in the columns layout) its entries one a line
    //! (SplitCellEntries), an emptied cell being one emptied entry, which
    //! removes the list; else the cell as one text. An entry that
    //! AsksForRemoval removes the tag; one that ParseInFileForm passes over
    //! adds nothing, and a cell that gives only the file's own value drops
    //! the values added for the tag before, as AddText does. False, adding
    //! nothing, when an entry does not parse.
    bool AddCell(const CTagsRegNodeTag& node, std::string_view cell, bool entriesPerLine);

    const CImiMetadata& Block() const { return block_; }
    //! Why the values cannot go into the image: the first in the block that
    //! it cannot hold; empty when every one fits.
    std::string TooLargeReason() const;
    //! Applies (CImiMetadata::Apply) to target the tags whose values change:
    //! a tag for which the form names what target already gives (a value the
    //! read derived included) is left out, so it is not flagged changed and
    //! nothing that goes with a change (a derived value written again, the
    //! GPS defaults) follows it. What target gives: the same values byte for
    //! byte, or each written exactly as target's value reads in the form, or
    //! a removal of a tag that target lacks. A tag that changes but that the
    //! image's kind of file takes from its own picture or cannot hold
    //! (IsOwnPictureTag by GetPictureTagsRule: a JPEG's XResolution into a
    //! TIFF, a TIFF's ImageWidth or RowsPerStrip into a JPEG), or that says
    //! how a picture the file holds is stored (DescribesOwnPicture: a TIFF's
    //! ImageWidth into a DNG's preview), is passed over too, since the save
    //! would not write it or it would describe another file's picture: such
    //! tags are named in one warning on the engine's log. The values added
    //! by AddTextNeverSet are then left out.
    //! A value that the image cannot take without losing or rewriting its
    //! own maker note is passed over as well (PassOverMakerNoteValues), and
    //! noted in notSet; without notSet such values are named in one warning
    //! on the engine's log, as the imports name the values they did not set.
    void ApplyChangesTo(CImiMetadata& target, std::vector<ImiImportRejection>* notSet = nullptr);

private:
    //! How the image's file holds an EXIF tag and the text the forms give
    //! for its value, looked up once per tag.
    struct HeldTag {
        std::optional<CImiImage::FileForm> form;
        std::optional<std::string> text;
    };
    const HeldTag& Held(const CTagsRegNodeTag& node, TagId id) const;
    //! Drops the values added for the tag before (a later text of the form
    //! that asks for the file's own value).
    void DropValues(TagId id);
    //! True when what the form names for the tag is what target gives
    //! already (ApplyChangesTo's test).
    bool HoldsAlready(const CImiMetadata& target, TagId id) const;
    //! Drops the tags of the block that the image's kind of file takes from
    //! its own picture or cannot hold, or that describe a picture it holds,
    //! and names them in a warning.
    void PassOverOwnPictureTags();
    //! Drops the values that the image cannot take without losing or
    //! rewriting its own maker note, which the engine reads by the file's
    //! Make and Model: a changed Make or Model of an image that holds a maker
    //! note, and a maker-note value that would not read back from the file
    //! (another maker's, or of a directory the image's kind of note lacks:
    //! CImiImage::TakesMakerNoteValue). Notes each, with why, in notSet.
    void PassOverMakerNoteValues(const CImiMetadata& target, std::vector<ImiImportRejection>& notSet);
    //! The form's text of the tag's last value in the block.
    std::string FormText(TagId id) const;
    //! AddCell's work on the cell's entries (AddText's on its one text).
    bool addEntries(const CTagsRegNodeTag& node, std::span<const std::string_view> entries);
    void add(TagId id, const CImiVarRef& value, std::string_view text);

    const CImiImage& image_;
    CImiMetadata block_;
    //! The form's text of each item of the block, by tag in block order.
    std::map<TagId, std::vector<std::string>> texts_;
    //! The refusals of the texts left unparsed, by tag: a list's first, any
    //! other tag's last (the one its item stands for).
    std::map<TagId, std::string> unparsed_;
    mutable std::map<TagId, HeldTag> held_;
    //! The tags of the values added by AddTextNeverSet.
    std::set<TagId> neverSet_;
};

} // namespace ZAVEzi
