#pragma once

// What one import (XML, CSV, spreadsheet form) may set into an image: values
// that the image's format cannot hold are refused before anything is written,
// and the number of values is capped, so that an import's time and memory stay
// in proportion to what an image can carry.

#include "metadata/registry/tagid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZAVEzi {

class CImiImage;
class CImiVar;
class CTagsRegNodeTag;

//! The largest file an import reads (64 MB).
inline constexpr std::uint64_t ImiImportFileLimit = 64ull * 1024 * 1024;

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

//! The refusal of an import that names more values than ImiImportMaxValues.
std::string TooManyValuesReason();

//! Why an import into an image without metadata block fails.
inline constexpr const char* NoMetadataProblem = "the image has no metadata to import into";

} // namespace ZAVEzi
