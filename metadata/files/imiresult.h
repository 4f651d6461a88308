#pragma once

// Result codes of the library. Every operation returns a 32-bit result: 0 (or
// a positive value) for success, a negative value for failure. System errors
// travel in their HRESULT form (see ImiResultFromErrno).

#include <cstdint>

namespace ZAVEzi {

using ImiResult = std::int32_t;

namespace detail {
constexpr ImiResult ImiCode(std::uint32_t code) { return static_cast<ImiResult>(code); }
} // namespace detail

inline constexpr ImiResult S_IMI_OK = 0;

//! An access beyond the end of a memory block.
inline constexpr ImiResult E_IMI_OUT_OF_RANGE = detail::ImiCode(0x80040210);
//! Exiv2 could not parse the file, or the image's file is not open.
inline constexpr ImiResult E_IMI_OPEN_FAILED = detail::ImiCode(0x80040250);
//! Open on an io that is already open.
inline constexpr ImiResult E_IMI_ALREADY_OPEN = detail::ImiCode(0x80040251);
//! A memory io opened without data.
inline constexpr ImiResult E_IMI_NO_BUFFER = detail::ImiCode(0x80040252);
//! Exiv2 cannot write metadata into this image format.
inline constexpr ImiResult E_IMI_NOT_SUPPORTED = detail::ImiCode(0x80040261);
//! Exiv2 returned no image object.
inline constexpr ImiResult E_IMI_NO_IMAGE = detail::ImiCode(0x80040262);
//! Exiv2 failed to read the metadata; an export found no metadata block.
inline constexpr ImiResult E_IMI_NO_METADATA = detail::ImiCode(0x80040271);
//! Exiv2 failed to write the metadata for another reason; also a saved file
//! that is empty or no longer an image.
inline constexpr ImiResult E_IMI_WRITE_FAILED = detail::ImiCode(0x80040272);
//! The in-memory view over the mapped bytes reports an error.
inline constexpr ImiResult E_IMI_NO_DATA = detail::ImiCode(0x80040300);
//! The imaging kit could not decode the picture.
inline constexpr ImiResult E_IMI_DECODE_FAILED = detail::ImiCode(0x80040301);
//! A spreadsheet table that cannot be created; a CSV file naming no tag.
inline constexpr ImiResult E_IMI_BAD_FORMAT = detail::ImiCode(0x80040903);
//! A file (XML, CSV, template, single-file transfer) that cannot be opened.
inline constexpr ImiResult E_IMI_CANNOT_OPEN = detail::ImiCode(0x80040904);
//! A spreadsheet file in use, or a spreadsheet connection or query that fails.
inline constexpr ImiResult E_IMI_FILE_IN_USE = detail::ImiCode(0x80040905);
//! An import that holds more values, or a longer value, than the image can
//! take (CImiImage::GetImportRefusal says which); nothing was changed.
inline constexpr ImiResult E_IMI_TOO_LARGE = detail::ImiCode(0x80040906);

inline constexpr bool ImiSucceeded(ImiResult result) { return result >= 0; }
inline constexpr bool ImiFailed(ImiResult result) { return result < 0; }

//! The HRESULT form of a system error number (0x8007xxxx, as the system's own
//! errors are reported); 0 stays 0.
constexpr ImiResult ImiResultFromErrno(int error)
{
    return error == 0 ? 0 : detail::ImiCode(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

//! The system error number of a result made by ImiResultFromErrno, or 0 when
//! the result is not of that form.
constexpr int ErrnoFromImiResult(ImiResult result)
{
    const auto code = static_cast<std::uint32_t>(result);
    return (code & 0xFFFF0000u) == 0x80070000u ? static_cast<int>(code & 0xFFFFu) : 0;
}

} // namespace ZAVEzi
