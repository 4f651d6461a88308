#pragma once

// One opened image file: its mapped bytes, the engine image that parses them,
// the metadata block read from it and its EXIF thumbnail.

#include "metadata/files/imimemfileio.h"
#include "metadata/files/imimetadata.h"
#include "metadata/files/imiresult.h"
#include "metadata/files/imisavecheck.h"
#include "metadata/registry/tagid.h"
#include "metadata/values/imiautoref.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

class CImiImportValues;
class CImiPicture;
enum class ImiPictureTagsRule;
class CImiThumbnail;

//! Number of a supported XMP schema (1 to 16) for a namespace prefix, compared
//! exactly; 0 for any other prefix. Both "MicrosoftPhoto" (the engine's own
//! prefix) and "MicrosoftPhoto_1_" give 16.
int XmpSchemaFromPrefix(std::string_view prefix);

//! A value of an import's form that was not set: the name and the text as
//! the form gives them, and why ("the tag is unknown", "\"abc\" does not
//! read as a value of type urational").
struct ImiImportRejection {
    std::string name;
    std::string text;
    std::string reason;
};

//! An image file opened through a private copy-on-write mapping.
//!
//! Use: CImiServer::OpenImage (or CreateInstance and Open), ReadMetadata
//! (check its result), then the block, the save, the clear and copy
//! operations. Every operation that reaches the engine turns its exceptions
//! into result codes. When another program truncates the file while it is
//! mapped, the operation under way and every later one fail (reads with
//! E_IMI_NO_METADATA, saves with E_IMI_WRITE_FAILED).
//!
//! An image is used on one thread.
class CImiImage : public CImiRefCounted {
    IMI_DECLARE_CLASS(CImiImage, CImiRefCounted)

public:
    CImiImage();
    ~CImiImage() override;
    CImiImage(const CImiImage&) = delete;
    CImiImage& operator=(const CImiImage&) = delete;

    // --- Opening and reading ------------------------------------------------

    //! Maps the file (regular files only) and lets the engine parse it. 0; the
    //! system error when the file cannot be opened or mapped (an empty file
    //! cannot); E_IMI_OPEN_FAILED when the engine does not recognise or
    //! cannot parse it (the file stays mapped); E_IMI_NO_IMAGE when the engine
    //! gives no image; E_IMI_ALREADY_OPEN when this image is open.
    ImiResult Open(const std::string& path);
    //! Open for a reader of the File, EXIF and IPTC items only (the exports
    //! that write no XMP): the engine is not shown a JPEG's XMP packet, so
    //! that it does not parse it, and ReadMetadata makes no XMP items. Such
    //! an image is never saved (SaveMetadata fails): the engine's data lacks
    //! the XMP the file holds.
    ImiResult OpenWithoutXmp(const std::string& path);
    //! Open for an operation that clears the XMP anyway (ClearAllMetadata):
    //! a JPEG's XMP segment is taken out of the engine's copy of the bytes,
    //! so that the engine neither parses nor writes it. SaveMetadata fails
    //! until the XMP family is cleared: before that, a save would drop it.
    ImiResult OpenForClearing(const std::string& path);
    //! Deletes the engine image and unmaps the file; block and thumbnail stay.
    void Close();
    //! True while the file is mapped and the engine image exists.
    bool IsOpen() const;

    //! Reads every datum into a new block: the eight File items, EXIF items in
    //! the engine's order, the derived Aperture, IPTC items, XMP items.
    //! E_IMI_OPEN_FAILED when the image is not open; E_IMI_NO_DATA when the
    //! mapped bytes are missing (no block then); E_IMI_NO_METADATA when the
    //! engine fails to read (the block holds the File items only).
    ImiResult ReadMetadata();
    //! True when a save would change the file: an EXIF or IPTC value set
    //! that the save writes (IsWritableTag, a valid value) or deleted, the
    //! thumbnail changed, a family that held data cleared, or copied.
    bool HasChangesToSave() const;
    //! When the save writes GPS values: adds GPS VersionID 2.2.0.0 and
    //! MapDatum "WGS-84" where missing (changed flag 1). Called by the save.
    void FixGpsDefaults();
    //! ((0x400 + schema) << 16) | the property's index in the schema's map. A
    //! name the map lacks gets an index from 0x8000 up that no property uses
    //! (the same name always the same index); schemas outside 1..16 index 0.
    static TagId MakeXmpTagId(int schema, std::string_view name);

    //! A new reference to the block; none before a read.
    CImiAutoRef<CImiMetadata> GetMetadata() const { return metadata_; }
    //! Replaces the block; none drops it (the save then writes the engine's
    //! data as it is: no GPS defaults, no items).
    void SetMetadata(const CImiAutoRef<CImiMetadata>& metadata) { metadata_ = metadata; }
    //! The thumbnail read from the file or set by a caller; none otherwise.
    CImiAutoRef<CImiThumbnail> GetThumbnail() const;
    //! Replaces the thumbnail; the next save writes it into the EXIF data
    //! (none: erases the file's thumbnail).
    void SetThumbnail(const CImiAutoRef<CImiThumbnail>& thumbnail);
    //! True when SetThumbnail was called since the last read that found one.
    bool IsThumbnailChanged() const { return thumbnailChanged_; }
    //! The mapped file: path, folder, name, extension, times.
    CImiMemFileIo& GetFileIo() { return fileIo_; }
    const CImiMemFileIo& GetFileIo() const { return fileIo_; }

    //! Decodes the whole file into picture (formats the imaging kit cannot
    //! decode through the engine's largest embedded preview). 0;
    //! E_IMI_OPEN_FAILED when the file is not open (picture untouched);
    //! E_IMI_DECODE_FAILED when decoding fails.
    ImiResult DecodePicture(CImiPicture& picture);

    // --- Saving --------------------------------------------------------------

    //! Writes the image with the block's changed EXIF and IPTC items into a
    //! new file at target (the source file is never touched). 0 when the
    //! whole rewritten image was written; E_IMI_OPEN_FAILED when the image is
    //! not open; E_IMI_NOT_SUPPORTED when the engine cannot write this format
    //! (.arw .mrw .raf .rw2 .sr2, BMP, IPTC or XMP into CRW);
    //! E_IMI_TOO_LARGE when a changed value cannot fit into the format (an
    //! EXIF value beyond a JPEG's EXIF segment; GetLastEngineError says
    //! which); E_IMI_WRITE_FAILED when the engine fails, its output is empty or no
    //! longer an image of the format, or the file changed underneath; the system error when the
    //! target cannot be created or written. After a failure the target may
    //! exist; callers delete it.
    ImiResult SaveMetadata(const std::string& target);
    //! What the saves and the clear and copy operations since Open removed on
    //! purpose: the deleted items' keys, cleared families, a copy's target
    //! family, a replaced or erased thumbnail. The check before replacing
    //! lets exactly these go (CImiSaveCheck).
    const CImiSaveIntent& GetSaveIntent() const { return saveIntent_; }
    //! The keys and image type the engine read from the file by the last
    //! successful ReadMetadata (none before), which the check before a
    //! replace compares with instead of reading the original again.
    const std::optional<CImiOriginalKeys>& GetOriginalKeys() const { return originalKeys_; }
    //! The engine's message of the last failed save; empty when it gave none.
    const std::string& GetLastEngineError() const { return lastEngineError_; }
    //! True when a value of the tag may be set and written: the registry knows
    //! it and flags it neither System nor ReadOnly. Otherwise false with
    //! reason (when given) saying why ("the tag is read-only").
    static bool IsWritableTag(TagId id, std::string* reason = nullptr);
    //! The engine's EXIF key ("Exif.Photo.FNumber") of an EXIF tag id; empty
    //! when the directory has no engine name.
    static std::string MakeExifKey(TagId id);
    //! The form in which the image's file holds an EXIF tag (its first
    //! datum, as the engine read it): the value type code, invalid for an
    //! engine type without a value class (signed bytes and shorts, floats),
    //! and the number of elements. None when the file does not hold it.
    struct FileForm {
        ImiValueType type = ImiTypeInvalid;
        long count = 0;
    };
    std::optional<FileForm> GetFileForm(TagId id) const;
    //! How the engine writes the tags of this kind of file's own picture
    //! (ImiPictureTagsRule, imiformfile.h): by the engine's class of the
    //! file (its image type) and, for a TIFF-based file, by which directory
    //! holds the main picture.
    //! Written when the image is not open.
    ImiPictureTagsRule GetPictureTagsRule() const;
    //! True for an EXIF tag of a camera maker's maker-note directory
    //! (CanonCS, Nikon3MN, OlympusCs ...), not the position and byte order
    //! of the note itself.
    static bool IsMakerNoteTag(TagId id);
    //! True when the image's file holds a maker note, decoded or not: the
    //! engine decides how to read it by the file's Make and Model, so that
    //! other ones would read it as another camera's or not at all.
    bool HoldsMakerNote() const;
    //! True when a value of a maker-note tag (IsMakerNoteTag) in valueType
    //! written into the image reads back from the file: the file holds the
    //! tag's directory, or, holding no maker note the engine could not
    //! decode, the engine reads such a value back from a maker note it makes
    //! for a file whose Make and Model are make and model (those the file
    //! will have). False when the image is not open.
    bool TakesMakerNoteValue(
        TagId id, ImiValueType valueType, const std::string& make, const std::string& model) const;
    //! True for a tag that says how a picture this file holds is stored and
    //! coded (DescribesPicture, imiformfile.h): those of the thumbnail's
    //! directory, and of IFD0 and the sub-images of a TIFF-based file,
    //! whichever of its pictures is the main one. A value for it from
    //! another file's form would leave the picture data as it is and
    //! describe another picture. False when the image is not open.
    bool DescribesOwnPicture(TagId id) const;

    // --- Clearing, copying between families, 35 mm focal length -------------
    // Each returns 0, E_IMI_OPEN_FAILED when the image is not open, or
    // E_IMI_WRITE_FAILED when the engine raises an error (its data may then
    // be partly changed). The clears do nothing (0) on an image without block
    // and on one that holds nothing of the family (no change to save then).

    //! Clears EXIF, IPTC and XMP, then drops the block (also without block).
    ImiResult ClearAllMetadata();
    //! Clears the engine's EXIF (its thumbnail too) and the block's EXIF items
    //! and thumbnail, so the next save writes no EXIF back.
    ImiResult ClearExif();
    //! Clears the engine's IPTC and the block's IPTC items.
    ImiResult ClearIptc();
    //! Clears the engine's XMP and the block's XMP items.
    ImiResult ClearXmp();
    //! Converts the engine's EXIF into its existing XMP: converted properties
    //! are overwritten, every other property is kept. The block is unchanged.
    ImiResult CopyExifToXmp();
    //! Converts the XMP into the existing EXIF (maker notes, thumbnail and
    //! unconverted tags kept).
    ImiResult CopyXmpToExif();
    //! Converts the IPTC into the existing XMP.
    ImiResult CopyIptcToXmp();
    //! Converts the XMP into the existing IPTC.
    ImiResult CopyXmpToIptc();
    //! Sets FocalLengthIn35mmFilm to trunc(factor x FocalLength) in the block
    //! (changed flag 1) and returns 1. Returns 0, changing nothing, without a
    //! block, without a rational FocalLength, for a factor <= 0.00001, or when
    //! the product is not a finite number in 0..65535.
    int Set35mmFocalLength(double factor);

    // --- The XML and CSV forms (imimetadataxml.cpp, imimetadatacsv.cpp) ------
    // Exports write the file through a temporary file and a rename in the
    // target's folder: the target holds its old or the complete new content
    // (a symbolic link there is written through, and kept). Imports read
    // regular files of at most 64 MB and change nothing when they fail. An
    // import that names more than ImiImportMaxValues EXIF and IPTC values, or
    // a value the image's format cannot hold (imiimportlimits.h), gives
    // E_IMI_TOO_LARGE and GetImportRefusal says why.

    //! Writes the XML form of the block (FileInfo, ExifInfo, IptcInfo; empty
    //! groups without block). 0; E_IMI_CANNOT_OPEN when the file cannot be
    //! created; E_IMI_WRITE_FAILED when it cannot be written or renamed;
    //! GetExportProblem then says why.
    ImiResult ExportXml(const std::string& path);
    //! The same over an export template (tag ids in the order to write).
    ImiResult ExportXmlTemplate(const std::string& path, const std::vector<TagId>& exportTemplate);
    //! Reads the ExifInfo and IptcInfo groups of an XML form into the block.
    //! 0; E_IMI_CANNOT_OPEN when the file cannot be read or is not
    //! well-formed XML (nested deeper than 100 elements included);
    //! E_IMI_BAD_FORMAT when its root element is not the form's <Export>;
    //! E_IMI_NO_METADATA without block. GetImportProblem says why it failed.
    ImiResult ImportXml(const std::string& path);
    //! Writes the CSV form: File, Exif, Iptc and Xmp lines in that order. 0;
    //! E_IMI_NO_METADATA without block (nothing is written); else as ExportXml.
    ImiResult ExportCsv(const std::string& path);
    //! The same over an export template.
    ImiResult ExportCsvTemplate(const std::string& path, const std::vector<TagId>& exportTemplate);
    //! Reads the EXIF and IPTC lines of a CSV form (line ends CR LF, LF or
    //! CR; quoted values with doubled quotes, and the unescaped lines of older
    //! files) into the block; a line's name is read as the XML form reads a
    //! path (FindFormRow). The lines of other tags (File, other XMP schemas)
    //! are passed over; those of unknown names, and the values the registry
    //! refuses, land in GetRejectedNames. 0 for a file of the form, also when
    //! it sets nothing (the form of an image without EXIF and IPTC holds only
    //! File lines); E_IMI_CANNOT_OPEN when the file cannot be read;
    //! E_IMI_BAD_FORMAT when no line names a tag that the registry knows, of
    //! any group (not the CSV form), or when the file ends inside a quoted
    //! value (cut short: GetImportProblem names the line where its record
    //! begins); E_IMI_NO_METADATA without block.
    ImiResult ImportCsv(const std::string& path);

    // --- The spreadsheet form (imimetadataexcel.cpp) -------------------------
    // One worksheet "Tagsmith" in a workbook reached through the program's
    // spreadsheet ODBC driver. The export writes the workbook once, through a
    // temporary file in the target's folder renamed over the target, so a
    // failed export leaves the previous file as it was. GetWorkbookFailure
    // says why an export or an import failed.

    //! Writes the block's File, Exif, Iptc and Xmp items, rows layout (one
    //! row per tag: Tag, ValueOfTag) or columns layout (one column per tag,
    //! one data row). 0; E_IMI_NO_METADATA without block or when no item was
    //! written (nothing is written then); E_IMI_CANNOT_OPEN when the path
    //! holds a control character or the spreadsheet driver cannot be loaded;
    //! E_IMI_FILE_IN_USE when the workbook cannot be opened (connection);
    //! E_IMI_BAD_FORMAT when the worksheet cannot be created or a value
    //! cannot be put in the layout; E_IMI_WRITE_FAILED when a statement fails
    //! (more than 256 columns, a cell over 32767 characters) or the workbook
    //! cannot be written over the target.
    ImiResult ExportExcel(const std::string& path, bool columnsLayout);
    //! The same over an export template (tag ids in the order to write).
    ImiResult ExportExcelTemplate(const std::string& path, bool columnsLayout, std::vector<TagId> exportTemplate);
    //! Reads the worksheet "Tagsmith" into the block: the rows layout when its
    //! only columns are Tag and ValueOfTag (every row), else the columns
    //! layout (the first data row; a repeatable tag's cell holds one entry a
    //! line). Names are read as the CSV import reads them (tag paths, or
    //! column names for columns; FindFormRow): the rows of EXIF and IPTC tags
    //! are read, those of other tags passed over; only the tags the sheet
    //! names are changed, and a repeatable tag's entries replace its whole
    //! list in sheet order. Unknown names, the names the registry refuses
    //! and values that do not parse land in GetRejectedNames. 0 (also
    //! when nothing was read); E_IMI_NO_METADATA without block;
    //! E_IMI_CANNOT_OPEN when the path holds a control character;
    //! E_IMI_FILE_IN_USE when the workbook or its worksheet cannot be read.
    ImiResult ImportExcel(const std::string& path);

    //! Why the last spreadsheet export or import failed (the driver's or the
    //! system's reason); empty after a success.
    const std::string& GetWorkbookFailure() const { return workbookFailure_; }
    //! The workbook named with that reason ("workbook: reason"), as a
    //! failure line gives it; empty when there is no reason.
    std::string WorkbookFailureLine(const std::string& workbook) const
    {
        return workbookFailure_.empty() ? std::string() : workbook + ": " + workbookFailure_;
    }

    //! Why the last import was refused with E_IMI_TOO_LARGE (the tag and the
    //! limit it met); empty after any other outcome.
    const std::string& GetImportRefusal() const { return importRefusal_; }
    //! Why the last XML or CSV import failed in any other way: the file's
    //! problem (cannot be opened, no regular file, not well-formed ...), or
    //! that the image has no metadata block; empty after success.
    const std::string& GetImportProblem() const { return importProblem_; }
    //! Why the last XML export failed (the system's error, a folder at the
    //! path ...); empty after success.
    const std::string& GetExportProblem() const { return exportProblem_; }

    //! The names (tag paths or column names) and value texts the last CSV or
    //! spreadsheet import read, in file order (none after a CSV import that
    //! was refused).
    const std::vector<std::string>& GetImportedNames() const { return importedNames_; }
    const std::vector<std::string>& GetImportedValues() const { return importedValues_; }
    //! The values of the last XML, CSV or spreadsheet import that the
    //! registry refused or whose texts did not parse, in form order.
    const std::vector<ImiImportRejection>& GetImportRejections() const { return importRejections_; }
    //! The names of those values.
    std::vector<std::string> GetRejectedNames() const
    {
        std::vector<std::string> names;
        for (const ImiImportRejection& rejection : importRejections_)
            names.push_back(rejection.name);
        return names;
    }

    //! The engine's state; opaque outside the image's sources.
    struct Engine;

private:
    //! How a JPEG's XMP packet is shown to the engine.
    enum class XmpBytes { Shown, Hidden, Dropped };
    ImiResult openEngine(const std::string& path, XmpBytes xmp);
    void addFileItems();
    void addFileTimeItems();
    void readExif();
    void readThumbnail();
    void deriveAperture();
    //! Makes the APEX values agree with an FNumber or ExposureTime about to
    //! be written: the block's Aperture (the file's own, or the one the read
    //! derived) and ShutterSpeed computed again and written with them; a
    //! derived Aperture without a usable FNumber goes. An APEX value a caller
    //! set is left as it is, and none is added that the block lacks.
    void refreshApexValues();
    void readIptc();
    void readXmp();
    ImiResult writeBlockItems();
    //! Why a changed EXIF or IPTC value of the block cannot go into this
    //! image (ValueTooLargeReason); empty when every one fits.
    std::string findOversizedValue() const;
    //! E_IMI_TOO_LARGE (with importRefusal_ set) when a value of an import's
    //! block cannot go into this image; 0 otherwise.
    ImiResult CheckImportedValues(const CImiImportValues& imported);
    enum class MetadataFamily { Exif = TagGroupExif, Iptc = TagGroupIptc, Xmp = TagGroupXmp };
    //! True when the engine or the block holds anything of the family (for
    //! EXIF also a thumbnail), so that clearing it changes the file; true
    //! also when the engine cannot be used.
    bool holdsFamily(MetadataFamily family);
    //! Notes a copy's target family in the save intent when result succeeded.
    ImiResult noteCopyTarget(const char* targetPrefix, ImiResult result);
    bool writeThumbnail();
    //! The engine image, or none when not open or the file changed underneath.
    Engine* usableEngine();

    CImiMemFileIo fileIo_;
    CImiAutoRef<CImiMetadata> metadata_;
    CImiAutoRef<CImiThumbnail> thumbnail_;
    bool thumbnailChanged_ = false;
    //! The Aperture the last read derived (none when it derived none).
    CImiVarRef derivedAperture_;
    std::string importRefusal_;
    std::string workbookFailure_;
    std::string importProblem_;
    std::string exportProblem_;
    std::unique_ptr<Engine> engine_;
    bool withoutXmp_ = false; // opened with OpenWithoutXmp
    bool xmpDropped_ = false; // opened with OpenForClearing
    std::uint64_t engineSize_ = 0; // the bytes the engine was given (less a dropped segment)
    CImiSaveIntent saveIntent_;
    std::optional<CImiOriginalKeys> originalKeys_;
    std::string lastEngineError_;
    // Scratch lists of the spreadsheet and CSV imports.
    std::vector<std::string> importedNames_;
    std::vector<std::string> importedValues_;
    std::vector<ImiImportRejection> importRejections_;
};

} // namespace ZAVEzi
