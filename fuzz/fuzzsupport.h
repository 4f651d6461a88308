#pragma once

// What the fuzz targets of the forms and the image reader share: the library
// owner, an image with a block to import into, and a file that holds the input
// (the imports and the image reader take paths).

#include "metadata/files/imiimage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

//! Builds the library owner (and its registry) once per process.
void EnsureServer();

//! A private scratch file (in /dev/shm when there is one) holding the bytes.
const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* suffix);

//! A fixture image opened and read afresh, ready for an import.
ZAVEzi::CImiAutoRef<ZAVEzi::CImiImage> FreshImage(const char* fixture);

} // namespace fuzzsupport
