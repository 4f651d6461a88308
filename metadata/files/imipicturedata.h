#pragma once

// The picture data of a TIFF-based image, located through the strip and tile
// tables of its directories (StripOffsets with StripByteCounts, TileOffsets
// with TileByteCounts). A rewrite of such a file moves the picture data
// around; the check before replacing reads the bytes each table describes in
// the original and in the rewritten file and lets the rewrite through only
// when they are the same. A table that cannot describe its bytes (a count
// missing, the two lists of different lengths, a range beyond the end of the
// file) means the rewrite cannot keep the picture, so it is refused.

#include <cstdint>
#include <string>
#include <vector>

namespace Exiv2 {
class ExifData;
}

namespace ZAVEzi {

//! One strip or tile table of one directory, as the engine reads it.
struct CImiPictureTable {
    std::string group;                    //!< the engine's directory ("Image", "SubImage1")
    bool tiles = false;                   //!< tile table, else strip table
    bool hasOffsets = false;              //!< the offsets tag is present
    bool hasByteCounts = false;           //!< the byte counts tag is present
    std::vector<std::uint64_t> offsets;   //!< file offsets
    std::vector<std::uint64_t> byteCounts;

    //! "Exif.Image.StripOffsets" and the like.
    std::string OffsetsKey() const;
    std::string ByteCountsKey() const;
    //! "the strip table of Exif.Image", for report lines.
    std::string Description() const;
    bool operator==(const CImiPictureTable&) const = default;
};

using CImiPictureTables = std::vector<CImiPictureTable>;

//! True for the engine's image types whose tables hold offsets from the
//! start of the file (TIFF, DNG, NEF and the other TIFF-based raw formats).
bool HasFilePictureTables(int imageType);

//! True for the engine's directories of a TIFF-based file that hold a
//! picture of their own ("Image", "Image2", "SubImage1", "SubThumb1"): the
//! engine writes their structure and picture data back even when the EXIF
//! is cleared.
bool IsPictureDirectory(const std::string& group);

//! Every strip and tile table of the picture directories and the thumbnail
//! directory that the engine reads from the EXIF data, in the order of the
//! directories. (Maker-note directories give the tag numbers other meanings.)
CImiPictureTables PictureTablesOf(const Exiv2::ExifData& exif);

//! Why the table cannot locate its picture data in a file of fileSize bytes
//! ("has no StripByteCounts", "names bytes beyond the end of the file");
//! empty when it can.
std::string PictureTableDamage(const CImiPictureTable& table, std::uint64_t fileSize);

//! Random access to the bytes of a file: the file's bytes in memory, or the
//! file itself read piece by piece.
class CImiFileBytes {
public:
    //! Bytes held in memory (they must outlive this object).
    explicit CImiFileBytes(const std::vector<std::uint8_t>& bytes);
    //! The file at path, opened for reading; IsOpen is false when it cannot be.
    explicit CImiFileBytes(const std::string& path);
    ~CImiFileBytes();
    CImiFileBytes(const CImiFileBytes&) = delete;
    CImiFileBytes& operator=(const CImiFileBytes&) = delete;

    bool IsOpen() const { return memory_ || fd_ >= 0; }
    std::uint64_t Size() const { return size_; }
    //! Reads count bytes at offset; false when they are not all there.
    bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

private:
    const std::vector<std::uint8_t>* memory_ = nullptr;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

//! True when the bytes that table a names in file fa are the bytes that
//! table b names in file b (both read in table order, as one sequence). Both
//! tables must be undamaged for their files.
bool SamePictureData(const CImiPictureTable& a, const CImiFileBytes& fa, const CImiPictureTable& b,
    const CImiFileBytes& fb);

} // namespace ZAVEzi
