#pragma once

// What one import (XML, CSV, spreadsheet form) may set into an image: values
// that the image's format cannot hold are refused before anything is written,
// and the number of values is capped, so that an import's time and memory stay
// in proportion to what an image can carry.

#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagid.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

class CImiImage;
class CImiVar;
class CTagsRegNodeTag;

//! The most EXIF and IPTC values one import sets. Far beyond what a JPEG's
//! 64 KB metadata segments hold (every EXIF entry takes 12 bytes, every IPTC
//! dataset at least 5).
inline constexpr std::size_t ImiImportMaxValues = 65535;
//! The longest IPTC value: a standard dataset's length field has 15 bits
//! (longer values need the extended form, which readers rarely take).
inline constexpr std::size_t ImiIptcMaxValueBytes = 32767;
//! The longest EXIF value of a JPEG: its EXIF segment holds at most 65,533
//! bytes, of which the "Exif" mark, the TIFF header and the directory holding
//! the value take 32.
inline constexpr std::size_t ImiJpegExifMaxValueBytes = 65501;
//! The longest value of a maker-note directory (or of the MakerNote tag that
//! carries one), in any format: a maker note is the camera's own block, laid
//! out by the camera to travel in a JPEG's EXIF segment, so no value of it
//! can be longer than one value there. The engine re-encodes the whole maker
//! note around a value and costs hundreds of times its size beyond that.
inline constexpr std::size_t ImiMakerNoteMaxValueBytes = ImiJpegExifMaxValueBytes;
//! The longest EXIF value of any other image file (TIFF and the formats built
//! on it, PNG, WebP ...): 1 MiB, far beyond what any tag holds in practice (an ICC
//! profile or an XMP packet of a few hundred KB), so that writing the file
//! again costs a bounded time and memory (the engine keeps several copies of
//! the value on the way).
inline constexpr std::size_t ImiExifMaxValueBytes = 1024 * 1024;

//! Whether the EXIF tag belongs to a camera's maker note: a tag of a
//! maker-note directory, or the MakerNote tag itself.
bool IsMakerNoteTag(TagId id);

//! Why the value cannot be set for the tag into the image, naming the tag
//! path and the limit; empty when it fits.
std::string ValueTooLargeReason(const CImiImage& image, TagId id, const CImiVar& value);

//! Why the value that text gives for the tag cannot be set into the image,
//! when the text alone shows it (CTagsRegNodeTag::ByteSizeOfText), as
//! ValueTooLargeReason words it; empty when it fits or only the parsed
//! value can tell.
std::string TextTooLargeReason(const CImiImage& image, const CTagsRegNodeTag& node, std::string_view text);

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

    //! Adds the value that text gives for the tag node. False, adding
    //! nothing, when the text does not parse. An empty text for an IPTC tag
    //! removes the tag (nothing, for a tag the image lacks); a text
    //! ParseText takes for the file's own value, or passes over, adds
    //! nothing and counts as read.
    bool AddText(const CTagsRegNodeTag& node, std::string_view text);
    //! What a text gives for the tag node. An EXIF tag that the image's
    //! file holds keeps the file's form: a text that is the one the forms
    //! give for the file's value asks for no change (AsInFile, no value); any
    //! other is read in the file's type (the registry's may be another), and
    //! a value of that type and, for numbers, that count is Parsed. A text
    //! that gives no such value is passed over (NotExact, a warning on the
    //! engine's log): it is never written in another form.
    enum class TextOutcome { Parsed, Unparsed, AsInFile, NotExact };
    TextOutcome ParseText(const CTagsRegNodeTag& node, std::string_view text, CImiVarRef& value) const;
    //! Drops the values added for the tag before (a later text of the form
    //! that asks for the file's own value).
    void DropValues(TagId id);
    //! Adds a value parsed by the caller from text.
    void AddValue(TagId id, const CImiVarRef& value, std::string_view text);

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
    //! a removal of a tag that target lacks.
    void ApplyChangesTo(CImiMetadata& target);

private:
    //! How the image's file holds an EXIF tag and the text the forms give
    //! for its value, looked up once per tag.
    struct HeldTag {
        std::optional<CImiImage::FileForm> form;
        std::optional<std::string> text;
    };
    const HeldTag& Held(const CTagsRegNodeTag& node, TagId id) const;
    bool Gives(const CImiMetadata& target, TagId id) const;
    void add(TagId id, const CImiVarRef& value, std::string_view text);

    const CImiImage& image_;
    CImiMetadata block_;
    //! The form's text of each item of the block, by tag in block order.
    std::map<TagId, std::vector<std::string>> texts_;
    //! The refusals of the texts left unparsed, by tag: a list's first, any
    //! other tag's last (the one its item stands for).
    std::map<TagId, std::string> unparsed_;
    mutable std::map<TagId, HeldTag> held_;
};

//! The refusal of an import that names more values than ImiImportMaxValues.
std::string TooManyValuesReason();

//! Why an import into an image without metadata block fails.
inline constexpr const char* NoMetadataProblem = "the image has no metadata to import into";

} // namespace ZAVEzi
