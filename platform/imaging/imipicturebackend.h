#pragma once

// What the imaging library (libtagsmithimaging.so) offers the picture class:
// the operations on decoded pixels, as one table of functions that its entry
// point returns.

#include "platform/imaging/imipicture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZAVEzi {

struct ImiPictureBackend {
    //! Decodes the bytes (Detect: any format, else the largest embedded
    //! preview); none when nothing decodes.
    ImiPixels* (*decode)(const std::uint8_t* data, std::size_t size, ImiPictureFormat format);
    ImiPixels* (*copy)(const ImiPixels& pixels);
    void (*destroy)(ImiPixels* pixels);
    //! The pixels smoothly resampled to width x height; none on failure.
    ImiPixels* (*resample)(const ImiPixels& pixels, int width, int height);
    bool (*encodeJpeg)(const ImiPixels& pixels, int quality, std::vector<std::uint8_t>& out);
    int (*width)(const ImiPixels& pixels);
    int (*height)(const ImiPixels& pixels);
};

//! The imaging library and its entry point: a C function without arguments
//! that returns the table.
inline constexpr const char* PictureBackendLibrary = "libtagsmithimaging.so";
inline constexpr const char* PictureBackendEntry = "TagsmithPictureBackend";

//! The table of the imaging library: the one linked into the program, else
//! the one loaded from the program's library folder (ProgramModule); none
//! when there is none.
const ImiPictureBackend* PictureBackend();

} // namespace ZAVEzi
