#pragma once

// The main window's batch operations on one image file: open and read it,
// apply the operation, rewrite it through the library's replace scheme (or
// write the export beside it), and read back what was written. Runs on the UI
// thread, one file at a time; nothing here touches a window.

#include "editing/settingsrecords.h"
#include "metadata/files/imimetadata.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/files/imiresult.h"
#include "metadata/values/imiautoref.h"

#include <string>
#include <vector>

namespace ZAVEzi {

class CImiImage;
class CImiReplaceGroup;

//! The operation code of a batch run, carried by the worker's messages.
enum BatchOperation : int {
    OpWriteMetadata = 1,
    OpClearExif = 2,
    OpClearIptc = 3,
    OpClearXmp = 4,
    OpClearAll = 5,
    OpCopyExifToXmp = 6,
    OpCopyXmpToExif = 7,
    OpCopyIptcToXmp = 8,
    OpCopyXmpToIptc = 9,
    OpExportXml = 10,
    OpImportXml = 11,
    OpExportExcel = 12,
    OpImportExcel = 13,
    OpExportCsv = 14,
    OpImportCsv = 15,
};

//! A run that ended normally before its last row (a single-file transfer).
inline constexpr ImiResult E_BATCH_DONE = detail::ImiCode(0x80040901);
//! A run stopped by the user before one of its rows.
inline constexpr ImiResult E_BATCH_CANCELLED = detail::ImiCode(0x80040902);

//! True for the codes 1 to 15.
bool IsBatchOperation(int code);
//! True for the three per-image exports (10, 12, 14).
bool IsExportOperation(BatchOperation operation);
//! True for the three imports (11, 13, 15).
bool IsImportOperation(BatchOperation operation);

//! What every row of a run needs besides its file.
struct BatchJob {
    BatchOperation operation = OpClearExif;
    Settings settings;               //!< MoveToRecycleBin, CreateExifThumbnail, ExcelColumnsLayout
    ExportTemplate exportTemplate;   //!< used by the exports when its use flag is set
    std::string importPath;          //!< the file the imports read
    CImiAutoRef<CImiMetadata> editBuffer; //!< its changed items are merged in by OpWriteMetadata
    //! The group a row's rewrite joins (none: each replace is put in place
    //! and made durable at once). A row that joined it is pending: its
    //! result is known when the group commits.
    CImiReplaceGroup* group = nullptr;
    //! The processed rows stay selected (a one-tag edit, which the user may
    //! follow with another over the same files); otherwise a processed row
    //! keeps its selection only when it has the focus.
    bool keepSelection = false;
};

//! What one row did.
struct BatchFileResult {
    //! False when the file could not be opened or its metadata read: nothing
    //! was done to it and result is 0.
    bool read = false;
    //! The row's result: the export's or import's, else the save's; a
    //! failure is negative.
    ImiResult result = S_IMI_OK;
    //! Why the row failed, when that is known (an import refused, a rewrite
    //! refused by the check before replacing): the same text the batch
    //! program writes to standard error. Empty otherwise.
    std::string reason;
    //! For the exports: the file written (the image path with the export's
    //! extension appended).
    std::string exportPath;
    //! The metadata as the file now holds it (as written after a save), for
    //! refreshing the row; none when the file could not be read, or while
    //! the row is pending.
    CImiAutoRef<CImiMetadata> metadata;
    //! The rewrite was saved, checked and added to the job's group; result
    //! is 0 until the group commits.
    bool pending = false;
};

//! Runs the job's operation on the image at path. Never throws: an error of
//! the image engine fails the row (E_IMI_WRITE_FAILED), leaves the image as
//! it was and no temporary file behind.
BatchFileResult ProcessBatchFile(const std::string& path, const BatchJob& job);

//! The metadata of the image at path as the file holds it now; none when it
//! cannot be opened or read.
CImiAutoRef<CImiMetadata> ReadBatchFileMetadata(const std::string& path);

//! The extension an export appends to the image path (".xml", ".xls",
//! ".txt"); empty for the other operations.
std::string ExportExtension(BatchOperation operation);

//! A JPEG thumbnail that fits 160 by 160 pixels (each side at least 1), made
//! from the picture of an opened image; none when it cannot be decoded.
CImiAutoRef<CImiThumbnail> MakePictureThumbnail(CImiImage& image);

//! Gives an opened image without embedded thumbnail a JPEG thumbnail that
//! fits 160 by 160 pixels (each side at least 1), made from its picture.
//! Returns false, changing nothing, when it has one or the picture cannot be
//! decoded.
bool AddExifThumbnail(CImiImage& image);

} // namespace ZAVEzi
