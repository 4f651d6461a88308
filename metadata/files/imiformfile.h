#pragma once

// What the metadata forms (XML, CSV, spreadsheet) share: reading the files that people
// choose or edit (the XML form's own reading: imiimportxml.h), writing files
// beside their images, and the tags and values they carry.

#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiimportxml.h"
#include "metadata/files/imiresult.h"
#include "metadata/registry/tagid.h"
#include "metadata/values/imivar.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IDbDatabase;

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}

namespace ZAVEzi {

class CImiMetadata;
class CTagsRegNodeTag;
struct CImiWriteResult;
struct ImiImportRejection;

//! A file opened to be read by an import: only a regular file of at most
//! a limit of bytes (a FIFO or device is refused without blocking), opened
//! through the file-operations seam. Its descriptor is closed with the
//! object.
class CImiImportFile {
public:
    //! Opens the file at path; none (false), with problem (when given)
    //! saying why, when it cannot be opened, is not a regular file or is
    //! larger than limit.
    explicit CImiImportFile(
        const std::string& path, std::uint64_t limit = ImiImportFileLimit, std::string* problem = nullptr);
    ~CImiImportFile();
    CImiImportFile(const CImiImportFile&) = delete;
    CImiImportFile& operator=(const CImiImportFile&) = delete;

    //! False when the file could not be opened.
    explicit operator bool() const { return descriptor_ >= 0; }
    //! The open descriptor; negative when the file could not be opened.
    int Descriptor() const { return descriptor_; }
    //! The file's size when it was opened (it may grow while it is read).
    std::uint64_t Size() const { return size_; }

private:
    void refuse(std::string* problem, std::string why);

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

//! Reads the whole file into bytes, opened as CImiImportFile opens it.
//! Returns 0; E_IMI_CANNOT_OPEN when the file cannot be opened or read, is
//! not a regular file or is larger than limit (bytes untouched then), with
//! problem (when given) saying which.
ImiResult ReadImportFile(const std::string& path, std::string& bytes, std::uint64_t limit = ImiImportFileLimit,
    std::string* problem = nullptr);

//! Writes bytes as the whole new content of the file at path through the
//! atomic writer (WriteFileAtomically: a temporary "IMIxxxxxx" file in the
//! target's folder renamed over the target; not flushed, as an export is
//! made again from its image), so the path holds the old or the complete new
//! content and never a partial file. A symbolic link at path leads the write
//! to the file it names (made when missing) where the system would let this
//! user follow it (see ResolveWriteTarget), the link kept; an
//! existing regular file keeps its mode and group, a new file gets the usual
//! mode (umask applied).
//! Returns 0; E_IMI_CANNOT_OPEN when the temporary file cannot be created
//! (missing folder, no permission), a link at path leads nowhere a file can
//! be written (a loop, a missing folder) or is not followed, or what the path
//! names is no regular file (a folder, a device, a FIFO);
//! E_IMI_WRITE_FAILED when writing or the rename fails (a full disk), with
//! reason (when given)
//! saying why. After a failure the target is unchanged and no temporary file
//! is left.
ImiResult WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* reason = nullptr);

//! The result of an export's write as WriteFileReplacing gives it: 0,
//! E_IMI_CANNOT_OPEN when no file could be made where the path leads,
//! E_IMI_WRITE_FAILED when writing or putting it in place failed.
ImiResult ResultOfExportWrite(const CImiWriteResult& written);

//! The registry's tag node of an id when the forms may carry the tag (a tag
//! or enumeration node without the System flag); none otherwise.
CTagsRegNodeTag* FindFormTagNode(TagId id);

//! The registry's tag node (of any group, System tags included) that a name
//! of a form gives: a tag path as the XML form reads one
//! (CTagsRegistryServer::FindNodeByPath: relative to the root without a
//! leading "/", exact case), or with columnName a worksheet's column name
//! (FindNodeByColumnName). A name that gives no tag as it stands is read as
//! a line of older CSV files gives it (TrimCsvField: without the blanks and
//! quotes around it), so that a hand-edited name still reads while a
//! registry name that ends in a blank is found as the forms write it. None
//! when neither gives a tag.
const CTagsRegNodeTag* FindFormNameNode(std::string_view name, bool columnName = false);

//! How an import of the CSV form or of a worksheet (one image's or a single
//! file's) takes a row, by the name it gives.
enum class ImiFormRow {
    //! It names a tag whose values the imports set: an EXIF or IPTC tag, or
    //! one of the XMP schemas Exif and Iptc.
    Read,
    //! It names a tag whose values no import sets (the form's File lines,
    //! the other XMP schemas), or nothing at all (a line of blanks): passed
    //! over without a word, as the XML import passes over FileInfo.
    PassedOver,
    //! It names no tag: named among the values the import did not set.
    Unknown,
};
//! The row's kind by its name; node (when given) receives the tag's node
//! (FindFormNameNode), none for Unknown.
ImiFormRow FindFormRow(std::string_view name, bool columnName, const CTagsRegNodeTag** node = nullptr);

//! Notes in rejections a value of a form that an import does not set, with
//! reason, or when none is given why: with no node (FindFormTagNode gave
//! none) that the tag named name is unknown or kept by the program itself,
//! with one that the text does not read as a value of the tag's type
//! ("\"abc\" does not read as a value of type urational", the text as
//! TextForMessage shows it). A structure tag (IsFileStructureTag), which an
//! import never sets whatever its text, is left out.
void NoteImportRejection(std::vector<ImiImportRejection>& rejections, std::string_view name,
    const CTagsRegNodeTag* node, std::string_view text, std::string reason = {});

//! The line that names the values of a form an import did not set, and
//! why: "the import did not set " and each name, values in a row that share
//! a reason naming it once after the last of them ("/Exif/Image/Make,
//! /Exif/Image/Model (why)"), names as TextForMessage shows them.
std::string ImportNotSetText(const std::vector<ImiImportRejection>& rejections);

//! A text of a form (a tag's name, a value) as a message of one line shows
//! it: control characters as escapes ("\\n", "\\x01"), and a text longer
//! than a line cut short with "..." (never within a UTF-8 sequence).
std::string TextForMessage(std::string_view text);

//! The text a form gives for a value of the tag: the node's edit text of a
//! value of the tag's registered type, else (a file holding the tag in
//! another type, or a value the node's text does not cover, such as a GPS
//! version of three bytes) the value's own text, which reads back into a
//! value of its type. False when neither can be made.
bool FormValueText(const CTagsRegNodeTag& node, const CImiVarRef& value, std::string& text);

//! True for an EXIF tag that is structure of the file rather than a value of
//! the image, which the engine lays out itself whenever it writes the file:
//! every tag of a directory that describes only an embedded picture (the
//! EXIF thumbnail's own, IFD1; a maker note's preview directory),
//! the positions and sizes of picture data and of sub-directories (strips,
//! tiles, embedded JPEGs, the EXIF, GPS and sub-image pointers, a maker
//! note's sub-directories and previews), and the containers of the other
//! families in a TIFF (IPTC/NAA, XMLPacket, ImageResources).
bool IsFileStructureTag(TagId id);

//! One of the tags IsFileStructureTag names one by one: its directory by the
//! engine's group name, its number and its name in the registry.
struct CImiStructureTag {
    std::string_view group;
    std::uint16_t tag;
    std::string_view name;
};
//! Those tags (the directories of embedded pictures aside).
std::span<const CImiStructureTag> FileStructureTags();

//! How the engine's writer of a kind of file writes, into it, the tags that
//! describe its picture beyond the structure IsFileStructureTag names (as
//! writing each tag into each kind of file shows).
enum class ImiPictureTagsRule {
    //! As any other tag: the writer has no rule of its own for them (ORF
    //! files, and the kinds not named below).
    Written,
    //! IFD0's colour profile (InterColorProfile) is the file's own: the
    //! TIFF writer puts back the profile the file held when it was read (none
    //! when it held none) whenever it writes, and writes the other picture
    //! tags as any other tag: TIFF-based files (TIFF, DNG, NEF ...) whose
    //! main picture is not IFD0's.
    ProfileKept,
    //! The TIFF image tags of IFD0 (ImageWidth, Compression, XResolution,
    //! YCbCrPositioning ...) keep the values of the file's own picture, and
    //! none that it lacks is added; the colour profile is written as any
    //! other tag: CR2 files.
    ImageTagsKept,
    //! Both the image tags and the colour profile are the file's own:
    //! TIFF-based files whose main picture IFD0 describes.
    ImageTagsAndProfileKept,
    //! The tags that describe an uncompressed TIFF picture (ImageWidth,
    //! BitsPerSample, Compression, PhotometricInterpretation, RowsPerStrip
    //! ...), which EXIF does not record for a compressed one: files that hold
    //! their EXIF in a block beside their own picture and take its size and
    //! coding from it (JPEG, PNG, WebP, PSD, JPEG 2000, PGF, EXV). The engine
    //! drops two of them; the others would describe another file's picture.
    LeftOut,
};

//! True for an EXIF tag that a kind of file takes from its own picture or
//! cannot hold, so that a value imported for it from another file's form
//! would be lost or describe that file's picture: the picture tags of the
//! rule (PictureTagsOf), and for every kind each tag of a Panasonic raw
//! file's own directory, which no file the engine writes holds.
bool IsOwnPictureTag(TagId id, ImiPictureTagsRule rule);
//! The picture tags of a rule one by one, as FileStructureTags names them;
//! none for Written.
std::vector<CImiStructureTag> PictureTagsOf(ImiPictureTagsRule rule);

//! True for a tag that says how the picture of its directory is stored and
//! coded (ImageWidth, BitsPerSample, Compression, RowsPerStrip, YCbCr
//! subsampling, a raw picture's CFA pattern and black level ...), in a
//! directory that holds a picture of a TIFF-based file (IsPictureDirectory:
//! IFD0, the sub-images) or the thumbnail's. The offsets and sizes of the
//! picture data are structure (IsFileStructureTag), the resolution, the
//! colorimetry and the colour profile are not counted: they do not change
//! how the picture decodes. By the engine's group name and the tag number.
bool DescribesPicture(std::string_view group, std::uint16_t tag);
//! The same for an EXIF tag of the registry; false for any other tag.
bool DescribesPicture(TagId id);

//! Adds a value read from a form to a block of imported values that is then
//! applied (CImiMetadata::Apply) to an image's block: a repeatable tag's
//! values are appended in file order (the list then replaces the image's
//! whole list); for any other tag a later value replaces an earlier one.
//! Structure tags (IsFileStructureTag) are left out: a form takes back
//! neither the pictures nor the layout they describe, and the values they
//! give fit the file they were read from, not the one written now (the
//! thumbnail's directory without its picture would describe none; an offset
//! would point elsewhere; a TIFF's IPTC and XMP containers are written from
//! the IPTC and XMP themselves).
void AddImportedValue(CImiMetadata& imported, TagId id, const CImiVarRef& value);

//! The document as the XML forms write it (carriage returns inside texts
//! kept as character references).
std::string PrintXmlDocument(const tinyxml2::XMLDocument& document);

//! The text of an element of the XML form (a Properties element's tag or
//! value), as the imports read it: the document's own text when it is one
//! UTF-8 part (no copy of a long value), else its parts joined (the form
//! writes a text of blanks only in CDATA sections, with each carriage return
//! between them as a character reference), and read as Windows-1252 when
//! they are not UTF-8.
class CImiFormText {
public:
    CImiFormText() = default;
    CImiFormText(const CImiFormText&) = delete;
    CImiFormText& operator=(const CImiFormText&) = delete;

    //! Takes the texts (plain and CDATA) of the element joined; comments
    //! between them are skipped (processing instructions never reach the
    //! document). False, keeping the text before, when the element holds no
    //! text at all.
    bool Set(const tinyxml2::XMLElement& element);
    //! The text; a view into the element's document (valid while it lives)
    //! or into this object. Empty before a Set that found text.
    std::string_view Get() const { return text_; }

private:
    void SetView(std::string_view bytes);
    void SetOwned(std::string bytes);

    std::string converted_;
    std::string_view text_;
};

//! Writes the statements of a workbook's worksheet "Tagsmith" after its
//! CREATE TABLE, on the open database.
using ImiWorkbookFill = std::function<ImiResult(IDbDatabase& database)>;

//! Makes a workbook with the worksheet "Tagsmith" (rows layout: Tag,
//! ValueOfTag; columns layout: _File_Main_FilePath) and lets fill write it.
//! The driver keeps the workbook in memory and writes it over path once, at
//! the commit, atomically and flushed: a failure (or a signal) at any moment
//! leaves path as it was. Returns 0, fill's failure, or E_IMI_CANNOT_OPEN
//! when path holds a control character or the driver cannot be loaded,
//! E_IMI_FILE_IN_USE when the workbook cannot be opened, E_IMI_BAD_FORMAT
//! when the worksheet cannot be created, E_IMI_WRITE_FAILED when the
//! workbook cannot be written; failure (when given) then says why.
ImiResult WriteWorkbookReplacing(
    const std::string& path, bool columnsLayout, const ImiWorkbookFill& fill, std::string* failure = nullptr);

//! WriteWorkbookReplacing in parts, for a writer that fills the worksheet a
//! record at a time between other work: Open, then statements on Database,
//! then Commit. Until the commit path holds its old content; an object
//! destroyed without one leaves path as it was.
class CImiWorkbookWriter {
public:
    CImiWorkbookWriter();
    ~CImiWorkbookWriter();
    CImiWorkbookWriter(const CImiWorkbookWriter&) = delete;
    CImiWorkbookWriter& operator=(const CImiWorkbookWriter&) = delete;

    //! Opens the workbook and creates the worksheet; the results and
    //! failure texts of WriteWorkbookReplacing.
    ImiResult Open(const std::string& path, bool columnsLayout, std::string* failure = nullptr);
    //! True after a successful Open, until Commit.
    bool IsOpen() const { return connection_ != nullptr; }
    //! The open workbook; only while IsOpen.
    IDbDatabase& Database();
    //! Why the last statement failed, in the driver's words when it gives any.
    std::string StatementFailure(const char* otherwise);
    //! Writes the workbook over path; 0 or E_IMI_WRITE_FAILED. Closes it
    //! either way.
    ImiResult Commit(std::string* failure = nullptr);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

//! The entries of a repeatable tag's cell in the columns layout: one a line
//! (LF or CR LF); empty lines give none.
std::vector<std::string> SplitCellEntries(std::string_view cell);

//! A worksheet as read: the column names and the data rows' cells. Only
//! cells that hold text are stored, so a sheet costs memory in proportion to
//! its cells, not its extent (one cell at row 65535, column 255 is one cell).
struct CImiSheet {
    std::vector<std::string> names;
    //! Whether each column delivers text; a cell of another column is none.
    std::vector<bool> textColumns;
    //! Each data row's non-empty text cells, (column, text) in column order.
    std::vector<std::vector<std::pair<std::size_t, std::string>>> rows;

    //! The cell's text ("" for an empty cell of a text column), or none for
    //! a cell that is not text.
    std::optional<std::string> Cell(std::size_t row, std::size_t column) const;
};

//! How many data rows to read, chosen once the column names are known.
using ImiSheetRowsToRead = std::function<std::size_t(const std::vector<std::string>& names)>;

//! Reads the worksheet "Tagsmith" of the workbook at path: every data row, or
//! as many as rowsToRead says. Returns 0;
//! E_IMI_CANNOT_OPEN when path holds a control character or names something
//! other than a regular file; E_IMI_FILE_IN_USE when the workbook cannot be
//! opened; E_IMI_BAD_FORMAT when it has no such worksheet or it cannot be read.
//! The workbook file is read once, when the connection opens. failure (when
//! given) says why a read failed.
ImiResult ReadWorkbookSheet(const std::string& path, CImiSheet& sheet, const ImiSheetRowsToRead& rowsToRead = {},
    std::string* failure = nullptr);

} // namespace ZAVEzi
