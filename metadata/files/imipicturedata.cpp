/*
 * Reads the strip and tile tables of the picture directories and the thumbnail directory out of
 * Exiv2's EXIF data, judges whether each table can locate its bytes in a file of a given size, and
 * compares the bytes that two tables name. PictureTablesOf pairs the offsets tag and the byte
 * counts tag of one group and kind into one CImiPictureTable. PictureTableDamage should report
 * nothing for a table before SamePictureData reads through it. CImiFileBytes serves reads from a
 * borrowed vector or from a file descriptor, and checks each read against the size captured when
 * it was built. TableCursor walks a table's ranges as one continuous stream, so two tables that
 * split their data into different strips still compare equal when the joined bytes match.
 */
#include "metadata/files/imipicturedata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

// Standard TIFF tag numbers. Maker-note directories reuse them, so PictureTablesOf also filters by
// group.
constexpr std::uint16_t StripOffsetsTag = 0x0111;
constexpr std::uint16_t StripByteCountsTag = 0x0117;
constexpr std::uint16_t TileOffsetsTag = 0x0144;
constexpr std::uint16_t TileByteCountsTag = 0x0145;

// Returns each entry of the datum as an unsigned value. A zero or negative count gives an empty
// list, because the loop never runs.
std::vector<std::uint64_t> NumbersOf(const Exiv2::Exifdatum& datum)
{
    std::vector<std::uint64_t> numbers;
    const long count = datum.count();
    numbers.reserve(std::size_t(std::max(count, 0L)));
    for (long i = 0; i < count; ++i) {
        const long number = datum.toLong(i);
        // A negative or unreadable entry cannot name bytes of the file.
        numbers.push_back(number < 0 ? UINT64_MAX : std::uint64_t(number));
    }
    return numbers;
}

} // namespace

std::string CImiPictureTable::OffsetsKey() const
{
    // For example, group "SubImage1" with tiles set gives "Exif.SubImage1.TileOffsets".
    return "Exif." + group + (tiles ? ".TileOffsets" : ".StripOffsets");
}

std::string CImiPictureTable::ByteCountsKey() const
{
    return "Exif." + group + (tiles ? ".TileByteCounts" : ".StripByteCounts");
}

std::string CImiPictureTable::Description() const
{
    return std::string(tiles ? "the tile table" : "the strip table") + " of Exif." + group;
}

bool HasFilePictureTables(int imageType)
{
    return imageType == Exiv2::ImageType::tiff || imageType == Exiv2::ImageType::cr2
        || imageType == Exiv2::ImageType::orf || imageType == Exiv2::ImageType::rw2;
}

bool IsPictureDirectory(const std::string& group)
{
    // rfind at position 0 is a starts-with test, so "SubImage2" matches while "Image4" falls
    // through to the exact names below.
    for (const char* prefix : { "SubImage", "SubThumb" })
        if (group.rfind(prefix, 0) == 0)
            return true;
    return group == "Image" || group == "Image2" || group == "Image3";
}

CImiPictureTables PictureTablesOf(const Exiv2::ExifData& exif)
{
    CImiPictureTables tables;
    // (group, tiles) -> index into tables, so both tags of a table meet.
    std::map<std::pair<std::string, bool>, std::size_t> found;
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::uint16_t tag = datum.tag();
        const bool tiles = tag == TileOffsetsTag || tag == TileByteCountsTag;
        if (!tiles && tag != StripOffsetsTag && tag != StripByteCountsTag)
            continue;
        if (const std::string group = datum.groupName(); group != "Thumbnail" && !IsPictureDirectory(group))
            continue;
        // try_emplace keeps the existing index when the key is already present. The second tag of
        // a pair therefore lands on the table the first tag created, and tables keep the order in
        // which they first appear.
        const auto [at, added] = found.try_emplace({ datum.groupName(), tiles }, tables.size());
        if (added) {
            tables.emplace_back();
            tables.back().group = datum.groupName();
            tables.back().tiles = tiles;
        }
        CImiPictureTable& table = tables[at->second];
        const bool offsets = tag == StripOffsetsTag || tag == TileOffsetsTag;
        // A second entry of the same tag makes the table ambiguous: keep
        // the first (the engine reads the first) but count it as damaged.
        if (offsets ? table.hasOffsets : table.hasByteCounts) {
            // Clearing both lists and dropping hasByteCounts makes PictureTableDamage report "has
            // no ...ByteCounts" for this table.
            table.offsets.clear();
            table.byteCounts.clear();
            table.hasOffsets = true;
            table.hasByteCounts = false;
            continue;
        }
        (offsets ? table.hasOffsets : table.hasByteCounts) = true;
        (offsets ? table.offsets : table.byteCounts) = NumbersOf(datum);
    }
    return tables;
}

std::string PictureTableDamage(const CImiPictureTable& table, std::uint64_t fileSize)
{
    const char* offsetsName = table.tiles ? "TileOffsets" : "StripOffsets";
    const char* countsName = table.tiles ? "TileByteCounts" : "StripByteCounts";
    if (!table.hasOffsets)
        return std::string("has no ") + offsetsName;
    if (!table.hasByteCounts)
        return std::string("has no ") + countsName;
    if (table.offsets.size() != table.byteCounts.size())
        return std::string("has ") + std::to_string(table.offsets.size()) + " " + offsetsName + " but "
            + std::to_string(table.byteCounts.size()) + " " + countsName;
    for (std::size_t i = 0; i < table.offsets.size(); ++i) {
        const std::uint64_t offset = table.offsets[i];
        const std::uint64_t count = table.byteCounts[i];
        // The check is written as a subtraction so that offset plus count cannot overflow. With
        // fileSize 1000, offset 900 and count 200, the test 200 > 100 fails. An entry stored as
        // UINT64_MAX also fails here.
        if (offset > fileSize || count > fileSize - offset)
            return "names bytes beyond the end of the file";
    }
    // Two empty lists of equal length pass, and such a table names no bytes at all.
    return {};
}

// Only a pointer to the vector is kept, and size is fixed now, so the vector must not change size
// afterwards.
CImiFileBytes::CImiFileBytes(const std::vector<std::uint8_t>& bytes)
    : memory_(&bytes)
    , size_(bytes.size())
{
}

CImiFileBytes::CImiFileBytes(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info { };
    // A descriptor for a non-regular file is closed, so IsOpen is false and Size is 0.
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
        size_ = std::uint64_t(info.st_size);
    } else if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

CImiFileBytes::~CImiFileBytes()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool CImiFileBytes::Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
{
    // The same overflow-free bounds test as PictureTableDamage. With size_ 0, any nonzero count
    // fails.
    if (offset > size_ || count > size_ - offset)
        return false;
    if (memory_) {
        std::copy_n(memory_->data() + offset, count, out);
        return true;
    }
    // The loop repeats after EINTR and after short reads. A result of 0, meaning the file ended
    // early, counts as failure.
    while (count > 0) {
        const ssize_t n = ::pread(fd_, out, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += std::uint64_t(n);
        count -= std::size_t(n);
    }
    return true;
}

namespace {

//! Walks the ranges of a table as one sequence of bytes.
class TableCursor {
public:
    TableCursor(const CImiPictureTable& table, const CImiFileBytes& file)
        : table_(table)
        , file_(file)
    {
        // Skips leading zero-length ranges, so Left and Read start on a range that still has
        // bytes.
        skipEmpty();
    }
    bool AtEnd() const { return range_ >= table_.offsets.size(); }
    //! The bytes left in the current range.
    std::uint64_t Left() const { return table_.byteCounts[range_] - done_; }
    // The caller must keep count at or below Left(), since one call reads within a single range
    // only.
    bool Read(std::uint8_t* out, std::size_t count)
    {
        if (!file_.Read(table_.offsets[range_] + done_, out, count))
            return false;
        done_ += count;
        skipEmpty();
        return true;
    }

private:
    void skipEmpty()
    {
        while (range_ < table_.offsets.size() && done_ == table_.byteCounts[range_]) {
            ++range_;
            done_ = 0;
        }
    }
    const CImiPictureTable& table_;
    const CImiFileBytes& file_;
    std::size_t range_ = 0;
    std::uint64_t done_ = 0;
};

} // namespace

bool SamePictureData(const CImiPictureTable& a, const CImiFileBytes& fa, const CImiPictureTable& b,
    const CImiFileBytes& fb)
{
    // With unequal list lengths, a cursor would index byteCounts past its end.
    if (a.offsets.size() != a.byteCounts.size() || b.offsets.size() != b.byteCounts.size())
        return false;
    TableCursor first(a, fa);
    TableCursor second(b, fb);
    constexpr std::size_t Chunk = 64 * 1024;
    std::vector<std::uint8_t> one(Chunk);
    std::vector<std::uint8_t> two(Chunk);
    while (!first.AtEnd() && !second.AtEnd()) {
        // For example, with Left values of 100000 and 30000, 30000 bytes are read. The second
        // cursor then moves to its next range, while the first keeps 70000 bytes.
        const std::size_t count = std::size_t(std::min<std::uint64_t>({ Chunk, first.Left(), second.Left() }));
        if (!first.Read(one.data(), count) || !second.Read(two.data(), count))
            return false;
        if (!std::equal(one.begin(), one.begin() + long(count), two.begin()))
            return false;
    }
    // Leftover bytes in only one table mean the two sequences differ in length.
    return first.AtEnd() && second.AtEnd();
}

} // namespace ZAVEzi
