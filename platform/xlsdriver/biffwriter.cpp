/*
 * Builds a BIFF8 .xls file in two stages. EncodeWorkbookStream first collects every column name
 * and every nonempty in-range cell text into a shared string table, in order of first use. It then
 * writes the globals, one BOUNDSHEET per sheet with a zero offset, the SST with its EXTSST, and
 * the worksheet substreams, patching each BOUNDSHEET offset once its substream's start is known.
 * EncodeCompoundFile wraps that stream in a compound file laid out as header, stream sectors, FAT
 * and one directory sector. EncodeWorkbook checks the sheet limits first and turns either stage's
 * failure into a message; ByteWriter is the little-endian sink every step appends to.
 */
#include "platform/xlsdriver/biffwriter.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace xlsdriver {

namespace {

// Growing byte buffer written low byte first, as both BIFF records and the compound file header
// need: U16(0x1234) appends 0x34 then 0x12. PatchU32 overwrites four bytes already written, so at
// + 3 must be below Size().
class ByteWriter {
public:
    void U8(unsigned value) { bytes_.push_back(static_cast<unsigned char>(value)); }
    void U16(unsigned value)
    {
        U8(value & 0xFF);
        U8((value >> 8) & 0xFF);
    }
    void U32(std::uint32_t value)
    {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Append(const std::vector<unsigned char>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    // Writes each UTF-16 code unit as two bytes with no count, flags or terminator; callers write
    // those themselves.
    void Utf16(const std::u16string& text)
    {
        for (char16_t c : text)
            U16(c);
    }
    void PatchU32(std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
    std::size_t Size() const { return bytes_.size(); }
    std::vector<unsigned char>& Bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Record numbers of BIFF8.
constexpr unsigned RecBof = 0x0809, RecEof = 0x000A, RecCodepage = 0x0042, RecWindow1 = 0x003D,
                   RecFont = 0x0031, RecXf = 0x00E0, RecStyle = 0x0293, RecBoundSheet = 0x0085,
                   RecSst = 0x00FC, RecContinue = 0x003C, RecExtSst = 0x00FF, RecDimensions = 0x0200,
                   RecWindow2 = 0x023E, RecLabelSst = 0x00FD, RecDateMode = 0x0022;
// Most data bytes one BIFF8 record may hold; SstWriter opens a CONTINUE record rather than go past
// it.
constexpr std::size_t MaxRecordData = 8224;
// Index of the XF record every written cell refers to; WriteGlobalsHead writes XF records 0 to 15
// so that this one exists.
constexpr unsigned CellXf = 15;

// Header is the record type and the data length, both 16 bits, followed by the data as given.
void Record(ByteWriter& out, unsigned type, const std::vector<unsigned char>& data)
{
    out.U16(type);
    out.U16(static_cast<unsigned>(data.size()));
    out.Append(data);
}

// BOF record data; kind is 0x0005 for the workbook globals (WriteGlobalsHead) and 0x0010 for a
// worksheet substream (WriteSheet).
std::vector<unsigned char> Bof(unsigned kind)
{
    ByteWriter w;
    w.U16(0x0600); // BIFF8
    w.U16(kind);
    w.U16(0x0DBB); // build
    w.U16(0x07CC); // year
    w.U32(0);      // file history
    w.U32(0x06);   // lowest version that can read all records
    return w.Bytes();
}

// Writes the globals' fixed records in the order BOF, CODEPAGE, WINDOW1, DATEMODE, FONT, XF,
// STYLE; EncodeWorkbookStream adds the BOUNDSHEETs, the SST and the EOF that close the globals.
void WriteGlobalsHead(ByteWriter& out)
{
    Record(out, RecBof, Bof(0x0005));
    {
        ByteWriter w;
        w.U16(1200); // text is UTF-16
        Record(out, RecCodepage, w.Bytes());
    }
    {
        ByteWriter w;
        w.U16(0x0168);
        w.U16(0x001E);
        w.U16(0x3A5C);
        w.U16(0x2328);
        w.U16(0x0038); // horizontal and vertical scroll bars, sheet tabs
        w.U16(0);      // active sheet
        w.U16(0);      // first visible tab
        w.U16(1);      // selected tabs
        w.U16(0x0258); // tab ratio
        Record(out, RecWindow1, w.Bytes());
    }
    {
        ByteWriter w;
        w.U16(0); // 1900 date system
        Record(out, RecDateMode, w.Bytes());
    }
    // Font 4 does not exist in BIFF: four fonts cover indexes 0 to 3 (5 would follow).
    for (int i = 0; i < 4; ++i) {
        ByteWriter w;
        w.U16(200);    // 10 pt
        w.U16(0);      // attributes
        w.U16(0x7FFF); // automatic colour
        w.U16(400);    // normal weight
        w.U16(0);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        const std::u16string name = u"Arial";
        // Name length in characters, then the flag byte 0x01 marking the characters that follow as
        // uncompressed UTF-16.
        w.U8(static_cast<unsigned>(name.size()));
        w.U8(0x01);
        w.Utf16(name);
        Record(out, RecFont, w.Bytes());
    }
    // Fifteen style formats and the one cell format (index 15) every cell uses.
    for (unsigned i = 0; i <= CellXf; ++i) {
        // The first fifteen XF records are style formats and the sixteenth (CellXf) the cell
        // format; they differ only in the type field and in one attribute byte.
        const bool style = i < CellXf;
        ByteWriter w;
        w.U16(0); // font
        w.U16(0); // number format "General"
        w.U16(style ? 0xFFF5 : 0x0001);
        w.U8(0x20); // bottom aligned
        w.U8(0);
        w.U8(0);
        w.U8(style ? 0xF4 : 0x00);
        w.U32(0);
        w.U32(0);
        w.U16(0x20C0);
        Record(out, RecXf, w.Bytes());
    }
    {
        ByteWriter w;
        w.U16(0x8000); // built-in style of format 0
        w.U8(0);       // "Normal"
        w.U8(0xFF);
        Record(out, RecStyle, w.Bytes());
    }
}

//! Shared string table with CONTINUE records; stream offsets go into EXTSST.
struct SstWriter {
    // The stream being written: the table goes straight into it, so the positions kept for EXTSST
    // are stream offsets.
    ByteWriter& out;
    std::size_t recordStart = 0; // stream offset of the current record's header
    std::size_t used = 0;        // data bytes in the current record
    // One pair per EXTSST bucket: the stream offset of the bucket's first string header and that
    // header's offset inside its record, counting the 4-byte record header.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> bucketStarts;

    // Writes a header with length 0 and remembers where it starts; Close fills the length in.
    void Open(unsigned type)
    {
        recordStart = out.Size();
        out.U16(type);
        out.U16(0);
        used = 0;
    }
    // Stores used as the record's length; it must run before the next Open, which replaces
    // recordStart.
    void Close()
    {
        auto& bytes = out.Bytes();
        bytes[recordStart + 2] = static_cast<unsigned char>(used & 0xFF);
        bytes[recordStart + 3] = static_cast<unsigned char>(used >> 8);
    }
    // total counts every use of a string, strings.size() the distinct strings.
    void Write(const std::vector<std::u16string>& strings, std::uint32_t total)
    {
        Open(RecSst);
        out.U32(total);
        out.U32(static_cast<std::uint32_t>(strings.size()));
        // The two 32-bit counts are the record's first 8 data bytes.
        used = 8;
        // EXTSST holds at most about a thousand buckets.
        const std::size_t bucket = std::max<std::size_t>(8, strings.size() / 1000 + 1);
        for (std::size_t i = 0; i < strings.size(); ++i) {
            const std::u16string& s = strings[i];
            // The header (count, flags) and at least one character stay together.
            if (used + 3 + (s.empty() ? 0 : 2) > MaxRecordData) {
                Close();
                Open(RecContinue);
            }
            // Recorded after a possible record switch, so the position points at the string's own
            // header.
            if (i % bucket == 0)
                bucketStarts.emplace_back(static_cast<std::uint32_t>(out.Size()),
                                          static_cast<std::uint16_t>(out.Size() - recordStart));
            out.U16(static_cast<unsigned>(s.size()));
            out.U8(0x01);
            used += 3;
            std::size_t done = 0;
            while (done < s.size()) {
                // Not even one more character fits: the rest of the string goes on in a new
                // CONTINUE record.
                if (used + 2 > MaxRecordData) {
                    // A string that goes on in a CONTINUE record repeats its flags there.
                    Close();
                    Open(RecContinue);
                    out.U8(0x01);
                    used = 1;
                }
                // Characters that fit now: with used at 8000 and 300 characters left, (8224 -
                // 8000) / 2 = 112 go here and 188 continue.
                const std::size_t fit = std::min(s.size() - done, (MaxRecordData - used) / 2);
                for (std::size_t k = 0; k < fit; ++k)
                    out.U16(s[done + k]);
                done += fit;
                used += fit * 2;
            }
        }
        Close();
        ByteWriter ext;
        // The same strings-per-bucket value as bucket above, written as EXTSST's first field.
        ext.U16(static_cast<unsigned>(std::max<std::size_t>(8, strings.size() / 1000 + 1)));
        for (const auto& [position, offset] : bucketStarts) {
            ext.U32(position);
            ext.U16(offset);
            ext.U16(0);
        }
        Record(out, RecExtSst, ext.Bytes());
    }
};

// Empty text gets no cell, as in the files spreadsheet programs save (FreeXL
// also cannot read an empty shared string); it reads back as an empty cell.
void WriteSheet(ByteWriter& out, const XlsSheet& sheet, const std::map<std::u16string, std::uint32_t>& index)
{
    Record(out, RecBof, Bof(0x0010));
    // The header row of column names plus one BIFF row per data row.
    const std::size_t rowCount = 1 + sheet.rows.size();
    {
        ByteWriter w;
        w.U32(0);
        // DIMENSIONS: first row 0, row count as one past the last row (0 for a sheet with no
        // columns), first column 0, column count as one past the last column.
        w.U32(static_cast<std::uint32_t>(sheet.columns.empty() ? 0 : rowCount));
        w.U16(0);
        w.U16(static_cast<unsigned>(sheet.columns.size()));
        w.U16(0);
        Record(out, RecDimensions, w.Bytes());
    }
    // Writes a LABELSST cell. index.at throws for text EncodeWorkbookStream did not collect, so
    // the cells written here must be exactly those it added.
    auto cell = [&](std::size_t row, std::size_t column, const std::string& text) {
        ByteWriter w;
        w.U16(static_cast<unsigned>(row));
        w.U16(static_cast<unsigned>(column));
        w.U16(CellXf);
        w.U32(index.at(Utf8ToUtf16(text)));
        Record(out, RecLabelSst, w.Bytes());
    };
    // Row 0 holds the column names, empty names included, as EncodeWorkbookStream adds every name.
    for (std::size_t c = 0; c < sheet.columns.size(); ++c)
        cell(0, c, sheet.columns[c]);
    // Data row r becomes BIFF row r + 1; cells beyond the sheet's columns and empty texts are
    // skipped, with the same test as EncodeWorkbookStream.
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
        for (const auto& [c, text] : sheet.rows[r].cells)
            if (c < sheet.columns.size() && !text.empty())
                cell(r + 1, c, text);
    {
        ByteWriter w;
        w.U16(0x06B6); // grid, headers, zeros, outline; selected and shown
        w.U16(0);
        w.U16(0);
        w.U16(0x40);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        Record(out, RecWindow2, w.Bytes());
    }
    Record(out, RecEof, {});
}

} // namespace

std::vector<unsigned char> EncodeWorkbookStream(const XlsWorkbook& workbook)
{
    // Shared strings in order of first use.
    std::vector<std::u16string> strings;
    // Text to its position in strings; WriteSheet looks every cell's string up here.
    std::map<std::u16string, std::uint32_t> index;
    std::uint32_t total = 0;
    // Counts each use in total, but emplace keeps the first position of a repeated text: "a", "b",
    // "a" give strings [a, b] and total 3.
    auto add = [&](const std::string& text) {
        ++total;
        auto wide = Utf8ToUtf16(text);
        if (index.emplace(wide, static_cast<std::uint32_t>(strings.size())).second)
            strings.push_back(std::move(wide));
    };
    for (const XlsSheet& sheet : workbook.sheets) {
        for (const auto& column : sheet.columns)
            add(column);
        for (const auto& row : sheet.rows)
            for (const auto& [c, text] : row.cells)
                if (c < sheet.columns.size() && !text.empty())
                    add(text);
    }

    ByteWriter out;
    WriteGlobalsHead(out);
    // Stream position of each BOUNDSHEET's offset field, filled in once the sheet's substream
    // begins.
    std::vector<std::size_t> sheetOffsetFields;
    for (const XlsSheet& sheet : workbook.sheets) {
        ByteWriter w;
        w.U32(0); // patched below
        w.U8(0);  // visible
        w.U8(0);  // worksheet
        const std::u16string name = Utf8ToUtf16(sheet.name);
        w.U8(static_cast<unsigned>(name.size()));
        w.U8(0x01);
        w.Utf16(name);
        // The offset field is the first data field, after the 4-byte record header.
        sheetOffsetFields.push_back(out.Size() + 4);
        Record(out, RecBoundSheet, w.Bytes());
    }
    SstWriter sst{out, 0, 0, {}};
    sst.Write(strings, total);
    Record(out, RecEof, {});
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        // The current size is where this sheet's BOF is about to go.
        out.PatchU32(sheetOffsetFields[i], static_cast<std::uint32_t>(out.Size()));
        WriteSheet(out, workbook.sheets[i], index);
    }
    return std::move(out.Bytes());
}

bool EncodeCompoundFile(const std::vector<unsigned char>& stream, std::vector<unsigned char>& file)
{
    constexpr std::size_t SectorSize = 512;
    constexpr std::uint32_t FreeSect = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSect = 0xFFFFFFFD,
                            NoStream = 0xFFFFFFFF;
    // Streams below 4096 bytes would belong to the mini stream: pad the
    // workbook stream to that size (readers stop at the last EOF record).
    std::vector<unsigned char> data = stream;
    if (data.size() < 4096)
        data.resize(4096, 0);
    // Whole 512-byte sectors: the 4096-byte minimum gives 8.
    const std::size_t streamSectors = (data.size() + SectorSize - 1) / SectorSize;
    // The FAT needs one 4-byte entry per sector for the stream, for its own sectors and for the
    // directory, 128 per FAT sector: 8 stream sectors need 1 FAT sector; 20000 need 158, since 128
    // * 158 >= 20000 + 158 + 1.
    std::size_t fatSectors = 1;
    while (fatSectors * (SectorSize / 4) < streamSectors + fatSectors + 1)
        ++fatSectors;
    // The header lists at most 109 FAT sectors and no DIFAT sector is written, so a larger stream
    // is refused.
    if (fatSectors > 109)
        return false;
    // Sector numbers count from after the header: stream first, then the FAT, then the directory.
    const std::size_t firstFat = streamSectors;
    const std::size_t directorySector = streamSectors + fatSectors;
    const std::size_t totalSectors = directorySector + 1;

    ByteWriter out;
    // Header.
    for (unsigned char b : {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})
        out.U8(b);
    for (int i = 0; i < 16; ++i)
        out.U8(0);
    out.U16(0x003E);
    out.U16(0x0003);
    out.U16(0xFFFE);
    out.U16(9); // 512-byte sectors
    out.U16(6); // 64-byte mini sectors
    for (int i = 0; i < 6; ++i)
        out.U8(0);
    out.U32(0); // directory sectors (version 3: 0)
    out.U32(static_cast<std::uint32_t>(fatSectors));
    out.U32(static_cast<std::uint32_t>(directorySector));
    out.U32(0);    // transaction
    out.U32(4096); // mini stream cutoff
    // No mini FAT (end of chain, count 0) and no DIFAT (end of chain, count 0).
    out.U32(EndOfChain);
    out.U32(0);
    out.U32(EndOfChain);
    out.U32(0);
    // The header's 109 FAT sector slots: the used ones name firstFat onward, the rest are free.
    for (std::size_t i = 0; i < 109; ++i)
        out.U32(i < fatSectors ? static_cast<std::uint32_t>(firstFat + i) : FreeSect);

    // Stream sectors.
    out.Append(data);
    // Pads the last stream sector; the 1 accounts for the 512-byte header.
    while (out.Size() < SectorSize * (1 + streamSectors))
        out.U8(0);

    // FAT.
    for (std::size_t s = 0; s < fatSectors * (SectorSize / 4); ++s) {
        std::uint32_t entry = FreeSect;
        if (s < streamSectors)
            entry = s + 1 < streamSectors ? static_cast<std::uint32_t>(s + 1) : EndOfChain;
        else if (s < directorySector)
            entry = FatSect;
        else if (s == directorySector)
            entry = EndOfChain;
        out.U32(entry);
    }

    // Directory: root entry, "Workbook", two empty entries.
    auto entry = [&](const std::u16string& name, unsigned type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        const std::size_t begin = out.Size();
        out.Utf16(name);
        if (!name.empty())
            out.U16(0);
        while (out.Size() < begin + 64)
            out.U8(0);
        out.U16(name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
        out.U8(type);
        out.U8(type == 0 ? 0 : 1); // black
        out.U32(NoStream);          // left sibling
        out.U32(NoStream);          // right sibling
        out.U32(child);
        for (int i = 0; i < 16 + 4 + 8 + 8; ++i) // class id, state bits, times
            out.U8(0);
        out.U32(start);
        out.U32(size);
        out.U32(0);
    };
    // The root has the Workbook entry (entry 1) as its child and no mini stream, so its start is
    // end of chain.
    entry(u"Root Entry", 5, 1, EndOfChain, 0);
    // The stream starts at sector 0; its size is the padded size.
    entry(u"Workbook", 2, NoStream, 0, static_cast<std::uint32_t>(data.size()));
    entry(u"", 0, NoStream, 0, 0);
    entry(u"", 0, NoStream, 0, 0);
    // The file must be exactly the header plus every sector counted above.
    if (out.Size() != SectorSize * (1 + totalSectors))
        return false;
    file = std::move(out.Bytes());
    return true;
}

bool EncodeWorkbook(const XlsWorkbook& workbook, std::vector<unsigned char>& bytes, std::string& error)
{
    for (const XlsSheet& sheet : workbook.sheets) {
        // The header row counts as a row, hence the + 1.
        if (sheet.columns.size() > XlsMaxColumns || sheet.rows.size() + 1 > XlsMaxRows) {
            error = "Sheet '" + sheet.name + "' does not fit into a workbook.";
            return false;
        }
    }
    if (!EncodeCompoundFile(EncodeWorkbookStream(workbook), bytes)) {
        error = "The workbook is too large.";
        return false;
    }
    return true;
}

} // namespace xlsdriver
