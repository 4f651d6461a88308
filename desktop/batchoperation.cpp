#include "desktop/batchoperation.h"

#include "metadata/files/imiimage.h"
#include "metadata/files/imireplace.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/imiserver.h"
#include "platform/imaging/imipicture.h"

#include <exception>

namespace ZAVEzi {

namespace {

using ImageRef = CImiAutoRef<CImiImage>;

ImageRef openAndRead(const std::string& path)
{
    ImageRef image = CImiServer::OpenImage(path);
    if (!image || ImiFailed(image->ReadMetadata()))
        return {};
    return image;
}

// An edit that changes none of the image's values leaves it as it is, not
// even given a thumbnail: the row then has nothing to save.
void writeMetadata(CImiImage& image, const BatchJob& job)
{
    if (!image.GetMetadata())
        image.SetMetadata(CImiAutoRef<CImiMetadata>::Make());
    if (!job.editBuffer || !image.GetMetadata()->ApplyIfItChanges(*job.editBuffer))
        return;
    if (job.settings.CreateExifThumbnail)
        AddExifThumbnail(image);
}

// The clears and copies change the engine's data only. The block read before
// must not go through the save: it would write the cleared thumbnail and the
// GPS defaults back, or its stale values over what a copy converted.
void clearOrCopy(CImiImage& image, BatchOperation operation)
{
    switch (operation) {
    case OpClearExif: image.ClearExif(); break;
    case OpClearIptc: image.ClearIptc(); break;
    case OpClearXmp: image.ClearXmp(); break;
    case OpClearAll: image.ClearAllMetadata(); break;
    case OpCopyExifToXmp: image.CopyExifToXmp(); break;
    case OpCopyXmpToExif: image.CopyXmpToExif(); break;
    case OpCopyIptcToXmp: image.CopyIptcToXmp(); break;
    case OpCopyXmpToIptc: image.CopyXmpToIptc(); break;
    default: return;
    }
    image.SetMetadata({});
}

ImiResult exportImage(CImiImage& image, const BatchJob& job, const std::string& target)
{
    const bool useTemplate = job.exportTemplate.useTemplate != 0;
    const std::vector<TagId>& tags = job.exportTemplate.tagIds;
    const bool columns = job.settings.ExcelColumnsLayout != 0;
    switch (job.operation) {
    case OpExportXml: return useTemplate ? image.ExportXmlTemplate(target, tags) : image.ExportXml(target);
    case OpExportExcel:
        return useTemplate ? image.ExportExcelTemplate(target, columns, tags) : image.ExportExcel(target, columns);
    case OpExportCsv: return useTemplate ? image.ExportCsvTemplate(target, tags) : image.ExportCsv(target);
    default: return E_IMI_NOT_SUPPORTED;
    }
}

ImiResult importInto(CImiImage& image, const BatchJob& job)
{
    switch (job.operation) {
    case OpImportXml: return image.ImportXml(job.importPath);
    case OpImportExcel: return image.ImportExcel(job.importPath);
    case OpImportCsv: return image.ImportCsv(job.importPath);
    default: return E_IMI_NOT_SUPPORTED;
    }
}

// One row; the engine's errors may escape from here.
BatchFileResult processFile(const std::string& path, const BatchJob& job)
{
    BatchFileResult outcome;
    ImageRef image = openAndRead(path);
    if (!image)
        return outcome;
    outcome.read = true;
    const BatchOperation operation = job.operation;

    if (IsExportOperation(operation)) {
        outcome.exportPath = image->GetFileIo().GetPath() + ExportExtension(operation);
        outcome.result = exportImage(*image, job, outcome.exportPath);
        if (ImiFailed(outcome.result) && operation == OpExportXml)
            outcome.reason = image->GetExportProblem();
        else if (ImiFailed(outcome.result) && operation == OpExportExcel)
            outcome.reason = image->WorkbookFailureLine(outcome.exportPath);
        outcome.metadata = image->GetMetadata();
        return outcome;
    }
    if (IsImportOperation(operation)) {
        outcome.result = importInto(*image, job);
        if (outcome.result == E_IMI_TOO_LARGE)
            outcome.reason = image->GetImportRefusal();
        else if (ImiFailed(outcome.result))
            outcome.reason = operation == OpImportExcel ? image->WorkbookFailureLine(job.importPath)
                                                        : image->GetImportProblem();
        if (ImiFailed(outcome.result)) {
            outcome.metadata = image->GetMetadata();
            return outcome;
        }
    } else if (operation == OpWriteMetadata) {
        writeMetadata(*image, job);
    } else {
        clearOrCopy(*image, operation);
    }
    // An import, edit or clear that changes nothing in the file leaves it as
    // it is: no rewrite, no previous version in the Trash.
    if (!image->HasChangesToSave()) {
        // A clear or copy has let the block go; the row shows the file read
        // again.
        outcome.metadata = image->GetMetadata() ? image->GetMetadata() : ReadBatchFileMetadata(path);
        return outcome;
    }

    const std::string imagePath = image->GetFileIo().GetPath();
    const CImiReplaceRequest request = ReplaceRequestForImage(image, job.settings.MoveToRecycleBin != 0);
    const CImiReplaceOutcome replaced
        = job.group ? job.group->Add(request) : ReplaceImageForBatchOperation(request);
    outcome.result = replaced.result;
    outcome.reason = replaced.reason;
    image.Release();
    outcome.pending = job.group && ImiSucceeded(replaced.result);
    // The row shows the file as it now stands: rewritten, or as it was.
    if (!outcome.pending)
        outcome.metadata = ReadBatchFileMetadata(imagePath);
    return outcome;
}

} // namespace

CImiAutoRef<CImiMetadata> ReadBatchFileMetadata(const std::string& path)
{
    const ImageRef image = openAndRead(path);
    return image ? image->GetMetadata() : CImiAutoRef<CImiMetadata>();
}

bool IsBatchOperation(int code) { return code >= OpWriteMetadata && code <= OpImportCsv; }

bool IsExportOperation(BatchOperation operation)
{
    return operation == OpExportXml || operation == OpExportExcel || operation == OpExportCsv;
}

bool IsImportOperation(BatchOperation operation)
{
    return operation == OpImportXml || operation == OpImportExcel || operation == OpImportCsv;
}

std::string ExportExtension(BatchOperation operation)
{
    switch (operation) {
    case OpExportXml: return ".xml";
    case OpExportExcel: return ".xls";
    case OpExportCsv: return ".txt";
    default: return {};
    }
}

CImiAutoRef<CImiThumbnail> MakePictureThumbnail(CImiImage& image)
{
    CImiPicture picture;
    if (ImiFailed(image.DecodePicture(picture)) || !picture.IsValid())
        return {};
    int width = 0;
    int height = 0;
    FitPictureSize(picture.GetWidth(), picture.GetHeight(), ImiThumbnailSide, width, height);
    CImiAutoRef<CImiThumbnail> thumbnail = CImiAutoRef<CImiThumbnailCompressed>::Make();
    if (!thumbnail->ResampleFrom(picture, width, height))
        return {};
    return thumbnail;
}

bool AddExifThumbnail(CImiImage& image)
{
    if (image.GetThumbnail())
        return false;
    CImiAutoRef<CImiThumbnail> thumbnail = MakePictureThumbnail(image);
    if (!thumbnail)
        return false;
    image.SetThumbnail(thumbnail);
    return true;
}

BatchFileResult ProcessBatchFile(const std::string& path, const BatchJob& job)
{
    // The replace scheme has removed its temporary file by the time anything
    // thrown gets here; the image file is as it was.
    BatchFileResult failed;
    failed.read = true;
    failed.result = E_IMI_WRITE_FAILED;
    try {
        return processFile(path, job);
    } catch (const std::exception& error) {
        failed.reason = error.what();
    } catch (...) {
        failed.reason = "an unexpected error";
    }
    return failed;
}

} // namespace ZAVEzi
