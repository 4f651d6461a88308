#pragma once

// The name endings of the image files the program works on.

#include <array>
#include <string_view>

namespace ZAVEzi {

//! The 22 endings, lower case with their dot.
inline constexpr std::array<std::string_view, 22> SupportedImageExtensions = {
    ".tif", ".tiff", ".jpg", ".jpeg", ".nef", ".crw", ".cr2", ".mrw", ".png", ".pef", ".arw",
    ".sr2", ".dng", ".jp2", ".raf", ".orf", ".psd", ".rw2", ".pgf", ".sp2", ".raw", ".exv",
};

//! True when the name ends, compared without regard to case, with one of the
//! supported endings ("/x/A.JPG" yes, "/x/jpg" and "/x/a.gif" no).
bool HasSupportedImageExtension(std::string_view name);

} // namespace ZAVEzi
