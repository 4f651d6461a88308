/*
 * Decodes legacy Excel files into sheets of text cells. ReadCompoundStream parses the
 * compound-file container (the header, the FAT found through the header and DIFAT sectors, the
 * directory, and the mini stream for short streams) and extracts the stream named "workbook".
 * DecodeWorkbookStream then walks that stream's BIFF8 records. The globals substream yields the
 * worksheet list, with each sheet's offset, and the shared string table. Each worksheet substream
 * is then read from its offset, and its cell records become text through SheetBuilder. One byte
 * budget caps cell text across all sheets, and any structural inconsistency fails the whole decode
 * with the single Damaged message.
 */
#include "platform/xlsdriver/biffreader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace xlsdriver {

namespace {

// Every failure of the container or of the records reports this one message, so callers cannot
// tell which check failed.
const char* const Damaged = "External table is not in the expected format.";

// Little-endian reads; the caller must make sure two (or four) bytes are readable at p.
std::uint16_t U16At(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32At(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// --- compound file ----------------------------------------------------------

constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
// Marks an absent stream; chain fields hold it until the header has been read.
constexpr std::uint32_t NoStream = 0xFFFFFFFF;
constexpr std::size_t HeaderSize = 512;
constexpr std::size_t HeaderDifatEntries = 109;
// Directory entries are 128 bytes; an entry's name, name length, type, start sector and size sit
// at fixed offsets within it.
constexpr std::size_t DirEntrySize = 128;

// Reads the container in place over the caller's buffer, which must outlive the object. Read is
// the only entry point and runs the header, FAT, directory and stream steps in that order, each
// later step relying on fields the earlier ones set.
class CompoundFile {
public:
    CompoundFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // A stream of at least miniCutoff_ bytes is followed in the FAT over full sectors; a shorter
    // one lives in the mini stream, in 64-byte sectors chained by the mini FAT. With the 4096
    // cutoff, a 4095-byte stream takes the mini path and a 4096-byte one the FAT path. The size
    // check after each chain catches chains that end early.
    bool Read(std::vector<unsigned char>& stream, std::string& error)
    {
        if (!ReadHeader() || !ReadFat()) {
            error = Damaged;
            return false;
        }
        std::vector<unsigned char> directory;
        if (!ReadChain(fat_, firstDirSector_, sectorSize_, BigSector(), std::numeric_limits<std::size_t>::max(),
                       directory)) {
            error = Damaged;
            return false;
        }
        const unsigned char* entry = FindWorkbookEntry(directory);
        if (!entry) {
            error = Damaged;
            return false;
        }
        // Offsets 0x74 and 0x78 of an entry hold its start sector and its byte length; only the
        // low 32 bits of the length are read.
        const std::uint32_t start = U32At(entry + 0x74);
        const std::size_t length = U32At(entry + 0x78);
        if (length >= miniCutoff_)
            return ReadChain(fat_, start, sectorSize_, BigSector(), length, stream) && stream.size() == length
                ? true
                : (error = Damaged, false);
        std::vector<unsigned char> miniStream;
        std::vector<std::uint32_t> miniFat;
        if (!ReadMiniStream(directory, miniStream, miniFat)
            || !ReadChain(miniFat, start, MiniSectorSize, MiniSector(miniStream), length, stream)
            || stream.size() != length) {
            error = Damaged;
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t MiniSectorSize = 64;
    using SectorAt = std::function<const unsigned char*(std::uint32_t)>;

    bool ReadHeader()
    {
        static const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (size_ < HeaderSize || std::memcmp(data_, magic, sizeof magic) != 0 || U16At(data_ + 0x1C) != 0xFFFE)
            return false;
        // The sector size is stored as a power of two: 9 gives 512-byte sectors and 12 gives
        // 4096-byte ones.
        const unsigned shift = U16At(data_ + 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        // Example: with 512-byte sectors, a 3072-byte file holds the header plus sectors 0 to 4,
        // so sectorCount_ becomes 5.
        sectorSize_ = std::size_t{1} << shift;
        // The file must hold the header sector plus at least one more.
        if (size_ < 2 * sectorSize_)
            return false;
        // The header fills the first sector; sector 0 is the one after it.
        sectorCount_ = size_ / sectorSize_ - 1;
        fatSectors_ = U32At(data_ + 0x2C);
        firstDirSector_ = U32At(data_ + 0x30);
        miniCutoff_ = U32At(data_ + 0x38);
        firstMiniFat_ = U32At(data_ + 0x3C);
        firstDifat_ = U32At(data_ + 0x44);
        difatSectors_ = U32At(data_ + 0x48);
        // Bounding the FAT sector count by the file's sector count keeps the later reserve and
        // loops in proportion to the file; only a mini cutoff of 4096 is accepted.
        return fatSectors_ <= sectorCount_ && miniCutoff_ == 4096;
    }

    // Maps a sector index to its bytes, or null when the index or the whole sector falls outside
    // the file; index 0 starts at offset sectorSize_, after the header.
    const unsigned char* Sector(std::uint32_t index) const
    {
        if (index >= sectorCount_)
            return nullptr;
        const std::size_t offset = (static_cast<std::size_t>(index) + 1) * sectorSize_;
        return offset + sectorSize_ <= size_ ? data_ + offset : nullptr;
    }

    // Wraps Sector so that ReadChain walks FAT chains and mini FAT chains with one routine.
    SectorAt BigSector() const
    {
        return [this](std::uint32_t index) { return Sector(index); };
    }

    // The returned function refers to miniStream, which must stay alive for as long as the
    // function is used.
    static SectorAt MiniSector(const std::vector<unsigned char>& miniStream)
    {
        return [&miniStream](std::uint32_t index) -> const unsigned char* {
            const std::size_t offset = static_cast<std::size_t>(index) * MiniSectorSize;
            return offset + MiniSectorSize <= miniStream.size() ? miniStream.data() + offset : nullptr;
        };
    }

    // Collects the FAT sector ids, first from the header's 109 slots at 0x4C and then from the
    // DIFAT chain, and joins those sectors into fat_.
    bool ReadFat()
    {
        std::vector<std::uint32_t> fatSectorIds;
        for (std::size_t i = 0; i < HeaderDifatEntries && fatSectorIds.size() < fatSectors_; ++i)
            fatSectorIds.push_back(U32At(data_ + 0x4C + 4 * i));
        std::uint32_t difat = firstDifat_;
        // Each DIFAT sector holds ids in all but its last slot, which names the next DIFAT sector:
        // 127 ids per 512-byte sector.
        const std::size_t perDifat = sectorSize_ / 4 - 1;
        for (std::size_t step = 0; fatSectorIds.size() < fatSectors_; ++step) {
            const unsigned char* sector = Sector(difat);
            // The walk fails when the DIFAT chain leaves the file, runs past the header's DIFAT
            // count or takes more steps than the file has sectors, so a looping chain cannot spin
            // forever.
            if (!sector || step >= difatSectors_ || step > sectorCount_)
                return false;
            for (std::size_t i = 0; i < perDifat && fatSectorIds.size() < fatSectors_; ++i)
                fatSectorIds.push_back(U32At(sector + 4 * i));
            difat = U32At(sector + 4 * perDifat);
        }
        // Each FAT sector adds sectorSize_/4 entries, for example 128 for 512-byte sectors.
        fat_.reserve(fatSectorIds.size() * (sectorSize_ / 4));
        for (std::uint32_t id : fatSectorIds) {
            const unsigned char* sector = Sector(id);
            if (!sector)
                return false;
            for (std::size_t i = 0; i < sectorSize_ / 4; ++i)
                fat_.push_back(U32At(sector + 4 * i));
        }
        return true;
    }

    //! Follows a chain of sectors from start, appending at most limit bytes.
    //! A chain that leaves the table or the file, or visits a sector twice, is
    //! damage: so no chain yields more bytes than the file holds.
    static bool ReadChain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::size_t sectorSize,
                          const SectorAt& sectorAt, std::size_t limit, std::vector<unsigned char>& out)
    {
        // visited has one flag per table entry, and a start index past the table fails on the
        // first step; once limit is reached the loop stops even if the chain goes on.
        out.clear();
        std::vector<bool> visited(table.size());
        std::uint32_t sector = start;
        while (sector != EndOfChain && out.size() < limit) {
            const unsigned char* bytes = sector < table.size() ? sectorAt(sector) : nullptr;
            if (!bytes || visited[sector])
                return false;
            visited[sector] = true;
            // Only the part of the last sector that is still needed is kept: a 5000-byte stream
            // over 512-byte sectors takes nine whole sectors and 392 bytes of the tenth.
            out.insert(out.end(), bytes, bytes + std::min(sectorSize, limit - out.size()));
            sector = table[sector];
        }
        return true;
    }

    bool ReadMiniStream(const std::vector<unsigned char>& directory, std::vector<unsigned char>& miniStream,
                        std::vector<std::uint32_t>& miniFat) const
    {
        // The directory's first entry, which must have type 5, gives the start and size of the
        // mini stream; that stream is read in full sectors through the FAT.
        if (directory.size() < DirEntrySize || directory[0x42] != 5)
            return false;
        std::vector<unsigned char> table;
        if (!ReadChain(fat_, U32At(directory.data() + 0x74), sectorSize_, BigSector(), U32At(directory.data() + 0x78),
                       miniStream)
            || !ReadChain(fat_, firstMiniFat_, sectorSize_, BigSector(), std::numeric_limits<std::size_t>::max(),
                          table))
            return false;
        // A trailing partial entry of the mini FAT table is ignored.
        for (std::size_t i = 0; i + 4 <= table.size(); i += 4)
            miniFat.push_back(U32At(table.data() + i));
        return true;
    }

    // Returns the first directory entry of type 2 whose name matches "workbook", with ASCII
    // letters compared without regard to case, so "Workbook" matches too.
    static const unsigned char* FindWorkbookEntry(const std::vector<unsigned char>& directory)
    {
        static const char16_t name[] = u"workbook";
        for (std::size_t at = 0; at + DirEntrySize <= directory.size(); at += DirEntrySize) {
            const unsigned char* entry = directory.data() + at;
            // The name length field counts bytes, including the terminating zero: 18 for the eight
            // letters, the same as sizeof name.
            if (entry[0x42] != 2 || U16At(entry + 0x40) != sizeof name)
                continue;
            bool same = true;
            // Compares the eight letters and stops before the terminator.
            for (std::size_t i = 0; same && i + 1 < sizeof name / 2; ++i) {
                char16_t c = U16At(entry + 2 * i);
                if (c >= u'A' && c <= u'Z')
                    c = static_cast<char16_t>(c - u'A' + u'a');
                same = c == name[i];
            }
            if (same)
                return entry;
        }
        return nullptr;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t sectorSize_ = HeaderSize;
    // A count of 0 makes Sector return null for every index until ReadHeader has run.
    std::size_t sectorCount_ = 0;
    std::uint32_t fatSectors_ = 0;
    std::uint32_t firstDirSector_ = NoStream;
    std::uint32_t miniCutoff_ = 0;
    std::uint32_t firstMiniFat_ = NoStream;
    std::uint32_t firstDifat_ = NoStream;
    std::uint32_t difatSectors_ = 0;
    std::vector<std::uint32_t> fat_;
};

// --- BIFF8 records --------------------------------------------------------------

constexpr unsigned RecBof = 0x0809, RecEof = 0x000A, RecBoundSheet = 0x0085, RecSst = 0x00FC,
                   RecContinue = 0x003C, RecLabelSst = 0x00FD, RecLabel = 0x0204, RecRString = 0x00D6,
                   RecNumber = 0x0203, RecRk = 0x027E, RecMulRk = 0x00BD, RecFormula = 0x0006,
                   RecString = 0x0207, RecBoolErr = 0x0205;
// The largest record data size in BIFF8; a longer length field is treated as damage.
constexpr std::size_t MaxRecordData = 8224;
// A cell beyond this column count makes the sheet, and so the whole decode, fail.
constexpr std::size_t MaxColumns = 256;

struct Record {
    unsigned type = 0;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

//! Walks the records of a stream; a record whose length runs past the end
//! (or beyond BIFF8's record size) stops the walk as damage.
class RecordReader {
public:
    // Refers to the stream without copying it; the stream must outlive the reader.
    RecordReader(const std::vector<unsigned char>& stream, std::size_t at) : stream_(stream), at_(at) {}

    //! False at the end of the stream or on damage (then Damaged() is true).
    bool Next(Record& record)
    {
        // Ending exactly at the stream's end is a clean stop; one to three bytes left over count
        // as damage.
        if (at_ + 4 > stream_.size()) {
            damaged_ = at_ != stream_.size();
            return false;
        }
        record.type = U16At(stream_.data() + at_);
        record.size = U16At(stream_.data() + at_ + 2);
        // The record header is 4 bytes: the type, then the data length, each 16 bits.
        if (record.size > MaxRecordData || at_ + 4 + record.size > stream_.size()) {
            damaged_ = true;
            return false;
        }
        record.data = stream_.data() + at_ + 4;
        at_ += 4 + record.size;
        return true;
    }
    //! The type of the next record without reading it; 0 when there is none.
    unsigned PeekType() const { return at_ + 4 <= stream_.size() ? U16At(stream_.data() + at_) : 0; }
    bool Damaged() const { return damaged_; }
    std::size_t Offset() const { return at_; }

private:
    const std::vector<unsigned char>& stream_;
    std::size_t at_;
    bool damaged_ = false;
};

// Encodes a code point as one to four bytes; for example, 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

//! UTF-16 units (or Latin-1 bytes, the compressed form) to UTF-8. A high
//! surrogate is kept until the next unit, which may come from a later piece.
class TextBuilder {
public:
    // A compressed character is a Latin-1 byte, whose value is also its code point.
    void Byte(unsigned char b) { Unit(b); }
    void Unit(char16_t unit)
    {
        // A pending high surrogate pairs with a following low one: 0xD83D then 0xDE00 gives
        // U+1F600. Any other unit turns the high surrogate into U+FFFD and is then handled on its
        // own.
        if (pending_) {
            const char16_t high = pending_;
            pending_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                AppendUtf8(text_, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            AppendUtf8(text_, 0xFFFD);
        }
        // A lone low surrogate has no partner and becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF)
            pending_ = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            AppendUtf8(text_, 0xFFFD);
        else
            AppendUtf8(text_, unit);
    }
    // A high surrogate still pending at the end is emitted as U+FFFD.
    std::string Take()
    {
        if (pending_)
            AppendUtf8(text_, 0xFFFD);
        pending_ = 0;
        return std::move(text_);
    }

private:
    std::string text_;
    char16_t pending_ = 0;
};

//! Reads the characters of an unicode string within one record: count
//! characters after a flags byte whose bit 0 says two bytes a character.
bool ReadChars(const unsigned char* data, std::size_t size, std::size_t count, bool wide, std::string& text)
{
    // Fails when the record holds fewer bytes than the characters need: five wide characters need
    // ten bytes.
    if (count > size / (wide ? 2 : 1))
        return false;
    TextBuilder builder;
    for (std::size_t i = 0; i < count; ++i) {
        if (wide)
            builder.Unit(static_cast<char16_t>(U16At(data + 2 * i)));
        else
            builder.Byte(data[i]);
    }
    text = builder.Take();
    return true;
}

//! An XLUnicodeString with a 16-bit count at data (LABEL, STRING records).
bool ReadRecordString(const unsigned char* data, std::size_t size, std::string& text)
{
    // The string needs at least its 2-byte count and its flags byte before the characters.
    if (size < 3)
        return false;
    const std::size_t count = U16At(data);
    const unsigned flags = data[2];
    return ReadChars(data + 3, size - 3, count, (flags & 0x01) != 0, text);
}

//! The data of the SST record and the CONTINUE records after it, read as one
//! sequence; character data that crosses into a CONTINUE record starts there
//! with a new flags byte.
class SegmentReader {
public:
    // Takes the SST record first and its CONTINUE records after it. Header fields cross record
    // ends with no extra byte; only character runs meet a new flags byte.
    explicit SegmentReader(std::vector<Record> segments) : segments_(std::move(segments)) {}

    // Reads count bytes across record ends, passing over empty records; fails when the data runs
    // out.
    bool Bytes(std::size_t count, unsigned char* out)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (!SkipEmptySegments())
                return false;
            out[i] = segments_[segment_].data[at_++];
        }
        return true;
    }
    bool U16(std::uint16_t& value)
    {
        unsigned char b[2];
        return Bytes(2, b) && (value = U16At(b), true);
    }
    bool U32(std::uint32_t& value)
    {
        unsigned char b[4];
        return Bytes(4, b) && (value = U32At(b), true);
    }
    // Skips formatting runs and extended data, which may span records.
    bool Skip(std::size_t count)
    {
        while (count > 0) {
            if (!SkipEmptySegments())
                return false;
            const std::size_t step = std::min(count, segments_[segment_].size - at_);
            at_ += step;
            count -= step;
        }
        return true;
    }
    // Reads count characters and switches width when a run continues into a new record; wide
    // starts as the string's own flag.
    bool Chars(std::size_t count, bool wide, TextBuilder& text)
    {
        while (count > 0) {
            // Bytes reads the new record's flags byte and passes over any empty records; bit 0 of
            // that byte sets the width for the rest of the string.
            if (at_ == segments_[segment_].size) {
                if (segment_ + 1 >= segments_.size())
                    return false;
                ++segment_;
                at_ = 0;
                unsigned char flags = 0;
                if (!Bytes(1, &flags))
                    return false;
                wide = (flags & 0x01) != 0;
                continue;
            }
            const std::size_t left = segments_[segment_].size - at_;
            // A wide run with a single byte left in its record cannot hold a character, so a step
            // of 0 ends the read as damage.
            const std::size_t step = std::min(count, left / (wide ? 2 : 1));
            if (step == 0)
                return false; // half a character at the end of a record
            const unsigned char* p = segments_[segment_].data + at_;
            for (std::size_t i = 0; i < step; ++i) {
                if (wide)
                    text.Unit(static_cast<char16_t>(U16At(p + 2 * i)));
                else
                    text.Byte(p[i]);
            }
            at_ += step * (wide ? 2 : 1);
            count -= step;
        }
        return true;
    }
    // The bytes of all segments together, used only to bound the reservation for strings.
    std::size_t Total() const
    {
        std::size_t total = 0;
        for (const Record& r : segments_)
            total += r.size;
        return total;
    }

private:
    // Moves to the next record while the current one is used up; returns false when none is left.
    bool SkipEmptySegments()
    {
        while (at_ == segments_[segment_].size) {
            if (segment_ + 1 >= segments_.size())
                return false;
            ++segment_;
            at_ = 0;
        }
        return true;
    }

    std::vector<Record> segments_;
    std::size_t segment_ = 0;
    std::size_t at_ = 0;
};

// Reads the total count and then the unique count. For each string it reads the header (character
// count, flags, optional run count and extension size), then the characters, then the trailing run
// and extension bytes. The reader is a copy, so its position stays local.
bool ReadSharedStrings(SegmentReader reader, std::vector<std::string>& strings)
{
    std::uint32_t total = 0, unique = 0;
    if (!reader.U32(total) || !reader.U32(unique))
        return false;
    // Every string takes at least three bytes: the count reserves no more.
    strings.reserve(std::min<std::size_t>(unique, reader.Total() / 3));
    for (std::uint32_t i = 0; i < unique; ++i) {
        std::uint16_t count = 0;
        unsigned char flags = 0;
        if (!reader.U16(count) || !reader.Bytes(1, &flags))
            return false;
        std::uint16_t runs = 0;
        std::uint32_t extSize = 0;
        // Flag 0x08 adds a run count, each run taking 4 bytes; flag 0x04 adds a 4-byte extension
        // size.
        if ((flags & 0x08) && !reader.U16(runs))
            return false;
        if ((flags & 0x04) && !reader.U32(extSize))
            return false;
        TextBuilder text;
        // Any string cut short by the end of the data fails the whole table.
        if (!reader.Chars(count, (flags & 0x01) != 0, text) || !reader.Skip(4u * runs) || !reader.Skip(extSize))
            return false;
        strings.push_back(text.Take());
    }
    return true;
}

// Writes the shortest text that reads back as the same double, for example 100 as "100" and 0.1 as
// "0.1".
std::string NumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Bit 1 selects a 30-bit signed integer; otherwise the upper 30 bits become the high bits of a
// double. Bit 0 divides the value by 100. Example: 0x192 has bit 1 set and bit 0 clear, giving 402
// >> 2 = 100, while 0x193 gives 100 / 100 = 1.
double RkValue(std::uint32_t rk)
{
    double value = 0;
    if (rk & 0x02) {
        // The shift works on the signed value, so negative integers keep their sign.
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The 30 bits become the top of the double's 64 bits, and the low 34 bits are zero.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

//! Cells of one worksheet as they are read, with a budget for their text so
//! that cells repeating one long shared string cannot multiply memory.
class SheetBuilder {
public:
    // budget refers to the caller's count, which all sheets of the workbook share, so one sheet's
    // text reduces what later sheets may hold.
    SheetBuilder(std::size_t& budget) : budget_(budget) {}

    // Rejects cells outside MaxColumns or XlsMaxRows and cells whose cost exceeds what is left of
    // the budget; a rejected cell fails the sheet.
    bool Put(std::size_t row, std::size_t column, std::string text)
    {
        if (column >= MaxColumns || row >= XlsMaxRows)
            return false;
        // Each cell also pays a fixed 64, so even empty texts use budget: "abc" costs 67.
        const std::size_t cost = text.size() + 64;
        if (cost > budget_)
            return false;
        budget_ -= cost;
        // Rows are created up to the highest one seen, so gaps become default-constructed rows.
        if (row >= rows_.size())
            rows_.resize(row + 1);
        rows_[row].Set(column, std::move(text));
        columns_ = std::max(columns_, column + 1);
        return true;
    }

    // Row 0 supplies the column names and is not copied as data; a sheet with no cells leaves the
    // output untouched.
    void Finish(XlsSheet& sheet)
    {
        if (rows_.empty())
            return;
        // Columns without a heading are named as the Excel driver names them: F1, F2, ...
        for (std::size_t c = 0; c < columns_; ++c) {
            // Example: three columns with only "Name" in row 0 give the names Name, F2 and F3.
            const std::string* heading = rows_[0].Find(c);
            sheet.columns.push_back(heading && !heading->empty() ? *heading : "F" + std::to_string(c + 1));
        }
        sheet.rows.assign(std::make_move_iterator(rows_.begin() + 1), std::make_move_iterator(rows_.end()));
    }

private:
    std::size_t& budget_;
    std::vector<XlsRow> rows_;
    std::size_t columns_ = 0;
};

struct CellHead {
    std::size_t row = 0;
    std::size_t column = 0;
};

// Every cell record starts with its row and then its column, 16 bits each; minimum is the record's
// full fixed size.
bool ReadHead(const Record& r, std::size_t minimum, CellHead& head)
{
    if (r.size < minimum)
        return false;
    head.row = U16At(r.data);
    head.column = U16At(r.data + 2);
    return true;
}

// Turns one cell record into text in sheet. Record types it does not know are skipped with
// success; false means damage or a rejected cell.
bool ReadCell(const Record& r, RecordReader& records, const std::vector<std::string>& strings,
              SheetBuilder& sheet)
{
    CellHead head;
    switch (r.type) {
    // Row, column and format index come before the 32-bit index into the shared strings, 10 bytes
    // in all; an index past the table is damage.
    case RecLabelSst: {
        if (!ReadHead(r, 10, head))
            return false;
        const std::uint32_t index = U32At(r.data + 6);
        return index < strings.size() && sheet.Put(head.row, head.column, strings[index]);
    }
    case RecLabel:
    // The string starts after the 6-byte head, so at least its count and flags must be present: 9
    // bytes.
    case RecRString: {
        std::string text;
        return ReadHead(r, 9, head) && ReadRecordString(r.data + 6, r.size - 6, text)
            && sheet.Put(head.row, head.column, std::move(text));
    }
    // An 8-byte double follows the head, 14 bytes in all.
    case RecNumber: {
        if (!ReadHead(r, 14, head))
            return false;
        double value = 0;
        std::memcpy(&value, r.data + 6, sizeof value);
        return sheet.Put(head.row, head.column, NumberText(value));
    }
    case RecRk:
        return ReadHead(r, 10, head) && sheet.Put(head.row, head.column, NumberText(RkValue(U32At(r.data + 6))));
    // The record holds the row and first column, then one 6-byte pair of format index and RK value
    // per cell, then the last column. A 24-byte record therefore holds (24 - 6) / 6 = 3 cells.
    case RecMulRk: {
        if (!ReadHead(r, 12, head) || (r.size - 6) % 6 != 0)
            return false;
        const std::size_t count = (r.size - 6) / 6;
        // The last column must agree with the cell count: a first column of 2 with three cells
        // needs a last column of 4.
        if (U16At(r.data + r.size - 2) != head.column + count - 1)
            return false;
        // Offset 4 + 6i is the pair's format index, and the RK value follows 2 bytes later.
        for (std::size_t i = 0; i < count; ++i)
            if (!sheet.Put(head.row, head.column + i, NumberText(RkValue(U32At(r.data + 4 + 6 * i + 2)))))
                return false;
        return true;
    }
    // Byte 6 is the value and byte 7 says whether it is an error; an error adds no cell, and a
    // boolean becomes "1" or "0".
    case RecBoolErr:
        if (!ReadHead(r, 8, head))
            return false;
        return r.data[7] != 0 || sheet.Put(head.row, head.column, r.data[6] ? "1" : "0");
    // The 8-byte result follows the head. When its bytes 6 and 7 are not both 0xFF it is a double;
    // otherwise byte 0 gives the kind of result.
    case RecFormula: {
        if (!ReadHead(r, 20, head))
            return false;
        const unsigned char* result = r.data + 6;
        if (U16At(result + 6) != 0xFFFF) {
            double value = 0;
            std::memcpy(&value, result, sizeof value);
            return sheet.Put(head.row, head.column, NumberText(value));
        }
        switch (result[0]) {
        case 0: { // the text follows in a STRING record
            Record text;
            // Without a following STRING record the cell is left out, but reading goes on.
            if (records.PeekType() != RecString)
                return true;
            std::string value;
            return records.Next(text) && ReadRecordString(text.data, text.size, value)
                && sheet.Put(head.row, head.column, std::move(value));
        }
        // Byte 2 of the result holds the boolean.
        case 1:
            return sheet.Put(head.row, head.column, result[2] ? "1" : "0");
        // An empty string result gives a cell with empty text, while an error gives no cell.
        case 3:
            return sheet.Put(head.row, head.column, "");
        default:
            return true; // an error value reads as NULL
        }
    }
    default:
        return true;
    }
}

// A worksheet's name and the offset of its BOF record in the workbook stream.
struct SheetEntry {
    std::string name;
    std::uint32_t offset = 0;
};

// Matches a BIFF8 BOF, version 0x0600, of the given substream kind: this file passes 0x0005 for
// the globals and 0x0010 for a worksheet.
bool IsBof(const Record& r, unsigned kind)
{
    return r.type == RecBof && r.size >= 4 && U16At(r.data) == 0x0600 && U16At(r.data + 2) == kind;
}

// Reads from the globals BOF to its EOF, gathering the worksheets in record order and the shared
// strings; running out of records before EOF is damage.
bool ReadGlobals(RecordReader& records, std::vector<SheetEntry>& sheets, std::vector<std::string>& strings)
{
    Record r;
    if (!records.Next(r) || !IsBof(r, 0x0005))
        return false;
    while (records.Next(r)) {
        switch (r.type) {
        case RecEof:
            return true;
        case RecBoundSheet: {
            if (r.size < 8)
                return false;
            SheetEntry entry;
            entry.offset = U32At(r.data);
            // Byte 5 is the sheet type; byte 4 is not read.
            const unsigned kind = r.data[5];
            // The name's character count is one byte, its flags byte is at 7 and the characters
            // start at 8.
            const std::size_t count = r.data[6];
            if (!ReadChars(r.data + 8, r.size - 8, count, (r.data[7] & 0x01) != 0, entry.name))
                return false;
            if (kind == 0) // worksheets only: no charts, macro or dialog sheets
                sheets.push_back(std::move(entry));
            break;
        }
        case RecSst: {
            std::vector<Record> segments{r};
            // The SST's CONTINUE records are gathered so that strings can run across them.
            while (records.PeekType() == RecContinue) {
                Record more;
                if (!records.Next(more))
                    return false;
                segments.push_back(more);
            }
            if (!ReadSharedStrings(SegmentReader(std::move(segments)), strings))
                return false;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

// Reads one worksheet from offset to its matching EOF and sets end to the position just after that
// EOF.
bool ReadSheet(const std::vector<unsigned char>& stream, std::size_t offset, const std::vector<std::string>& strings,
               std::size_t& budget, XlsSheet& sheet, std::size_t& end)
{
    RecordReader records(stream, offset);
    Record r;
    if (!records.Next(r) || !IsBof(r, 0x0010))
        return false;
    SheetBuilder builder(budget);
    int depth = 0; // embedded substreams (charts) are skipped whole
    // Records inside a nested BOF/EOF pair are not read as cells, and only an EOF at depth 0 ends
    // the sheet.
    while (records.Next(r)) {
        if (r.type == RecBof) {
            ++depth;
        } else if (r.type == RecEof) {
            if (depth == 0) {
                builder.Finish(sheet);
                end = records.Offset();
                return true;
            }
            --depth;
        } else if (depth == 0 && !ReadCell(r, records, strings, builder)) {
            return false;
        }
    }
    return false;
}

} // namespace

// Parses the container over data without copying it and puts the bytes of the workbook stream into
// stream.
bool ReadCompoundStream(const unsigned char* data, std::size_t size, std::vector<unsigned char>& stream,
                        std::string& error)
{
    return CompoundFile(data, size).Read(stream, error);
}

// error is preset to Damaged and cleared only on success. The text budget is 16 times the stream
// size plus 1 MiB, so a 100000-byte stream allows 2648576 bytes of cell cost.
bool DecodeWorkbookStream(const std::vector<unsigned char>& stream, XlsWorkbook& workbook, std::string& error)
{
    workbook.sheets.clear();
    error = Damaged;
    RecordReader globals(stream, 0);
    std::vector<SheetEntry> entries;
    std::vector<std::string> strings;
    if (!ReadGlobals(globals, entries, strings))
        return false;
    // Cell text may repeat shared strings: allow a generous multiple of the
    // stream, never an amount the file itself does not justify.
    std::size_t budget = 16 * stream.size() + (std::size_t{1} << 20);
    // Sheets follow each other: each starts after the previous one ended, so
    // no substream is read twice.
    std::size_t readUpTo = globals.Offset();
    for (const SheetEntry& entry : entries) {
        // A sheet whose offset lies before the end of the globals or of an earlier sheet fails the
        // decode, so worksheets must be listed in stream order.
        if (entry.offset < readUpTo)
            return false;
        XlsSheet sheet;
        sheet.name = entry.name;
        if (!ReadSheet(stream, entry.offset, strings, budget, sheet, readUpTo))
            return false;
        workbook.sheets.push_back(std::move(sheet));
    }
    error.clear();
    return true;
}

// Runs both steps on the file's bytes; workbook is changed only when the container has been read.
bool DecodeWorkbook(const unsigned char* data, std::size_t size, XlsWorkbook& workbook, std::string& error)
{
    std::vector<unsigned char> stream;
    return ReadCompoundStream(data, size, stream, error) && DecodeWorkbookStream(stream, workbook, error);
}

} // namespace xlsdriver
