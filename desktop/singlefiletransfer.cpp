#include "desktop/singlefiletransfer.h"

#include "desktop/batchoperation.h"

#include "metadata/files/dbinterfaces.h"
#include "metadata/files/imicsvformlines.h"
#include "metadata/files/imicsvlines.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiimportvalues.h"
#include "metadata/files/imimetadata.h"
#include "metadata/files/imireplace.h"
#include "metadata/files/imixmlformlines.h"
#include "metadata/files/sqlquote.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"
#include "platform/fileops/imistreamedwrite.h"

#include <tinyxml2.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace ZAVEzi {

namespace {

// The operation codes the runs report (the main window's batch operations).
constexpr int ExportXmlOperation = 10;
constexpr int ExportExcelOperation = 12;
constexpr int ExportCsvOperation = 14;
constexpr int ImportOperation = 15;

constexpr const char* ImportStatus = "Import from a single file";
constexpr const char* FilePathColumn = "_File_Main_FilePath";
constexpr const char* GroupElementNames[] = {"FileInfo", "ExifInfo", "IptcInfo"};
constexpr GroupFilter RecordGroups[] = {TagGroupFile, TagGroupExif, TagGroupIptc, TagGroupXmp};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool isRegularFile(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string hexCode(ImiResult result)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(result), 16).ptr;
    return "0x" + std::string(digits, end);
}

// The listed path a record's FilePath value names: the value as written,
// else (a file edited by hand) without the blanks and quotes around it.
std::string recordPath(const std::string& written, const std::map<std::string, int>& index)
{
    if (index.count(written))
        return written;
    return std::string(TrimCsvField(written));
}

// The image of a listed row, opened and read; none when it is no regular
// file, cannot be opened or holds no metadata afterwards.
CImiAutoRef<CImiImage> openImage(const std::string& path)
{
    if (!isRegularFile(path))
        return {};
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    if (!image || ImiFailed(image->ReadMetadata()) || !image->GetMetadata())
        return {};
    return image;
}

const CTagsRegistryServer* registry() { return CTagsRegistryServer::GetInstance(); }

// How an export's file is written: as WriteFileReplacing writes the per-image
// forms (not flushed: an export can be made again from its images).
CImiWritePolicy ExportWritePolicy()
{
    CImiWritePolicy policy;
    policy.flush = false;
    policy.keepModeAndGroup = true;
    return policy;
}


//! The XML single file around its records, as the printer writes the
//! document: the declaration and the root's start, its end after records,
//! or the root closed empty.
struct XmlFrame {
    std::string head; // "<?xml ...?>\n<Export"
    std::string open; // ">", before the first record
    std::string close; // "\n</Export>\n", after the last
    std::string empty; // "/>\n", when no record was written
};

//! The printed document with the declaration and an empty root, or a root
//! holding one element.
std::string PrintedFrame(bool withChild)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement(ImiXmlFormRoot);
    document.InsertEndChild(root);
    if (withChild)
        root->InsertNewChildElement(GroupElementNames[0]);
    return PrintXmlDocument(document);
}

const XmlFrame& TheXmlFrame()
{
    static const XmlFrame frame = [] {
        const std::string empty = PrintedFrame(false);
        const std::string full = PrintedFrame(true);
        // The two differ from where the root's start tag ends.
        const std::size_t headEnd = empty.rfind("/>");
        return XmlFrame {empty.substr(0, headEnd), full.substr(headEnd, 1), full.substr(full.rfind("\n</")),
                         empty.substr(headEnd)};
    }();
    return frame;
}

//! One image's record of the XML single file (its FileInfo, ExifInfo and
//! IptcInfo elements), as the printer writes them inside the root.
std::string XmlRecordText(CImiMetadata& block, const ExportTemplate& exportTemplate)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement(ImiXmlFormRoot);
    document.InsertEndChild(root);
    GroupFilter filter = TagGroupFile;
    for (const char* name : GroupElementNames) {
        tinyxml2::XMLElement* group = root->InsertNewChildElement(name);
        if (exportTemplate.useTemplate != 0)
            block.WriteXmlTemplate(group, exportTemplate.tagIds, filter);
        else
            block.WriteXml(group, filter);
        ++filter;
    }
    // "<Export>" + the record + "\n</Export>\n"
    const std::string printed = PrintXmlDocument(document);
    const std::size_t first = printed.find('>') + 1;
    return printed.substr(first, printed.rfind("\n</") - first);
}

//! All lines of a form's file (the tests' view of an import's lines).
ImiResult ReadAllLines(CImiFormLines& form, const std::string& path, std::vector<SingleFileLine>& lines,
                       std::string* problem)
{
    if (ImiSucceeded(form.Open(path))) {
        for (CImiFormLine line; form.Next(line);)
            lines.push_back({std::move(line.name), std::move(line.value)});
    }
    if (problem)
        *problem = form.Problem();
    return form.Failure();
}

} // namespace

struct CSingleFileTransfer::Record {
    int row = -1;
    std::string path;
    CImiAutoRef<CImiImage> image;
    //! The record's values, applied to the image's block as changed items
    //! where they change what the image gives.
    std::optional<CImiImportValues> imported;
    bool pending = false;
    //! The record names more values than an import sets: it is refused.
    bool tooMany = false;
};

struct CSingleFileTransfer::ExcelColumn {
    std::string name;
    TagId id = 0;
};

//! What a run begun keeps from one step to the next: never more than one
//! record, whatever the number of images or the size of the file.
struct CSingleFileTransfer::RunState {
    SingleFileJob job = SingleFileJob::ExportXml;
    std::string path;
    //! Why the file cannot be used (Begin), reported at the end.
    ImiResult failure = S_IMI_OK;
    //! Why an export's file could not be written, in the words batch mode
    //! uses, told to the sink at the end.
    std::string exportFailure;

    // Exports: the XML and CSV files are written as the records come.
    CImiStreamedWrite file;
    CImiWorkbookWriter workbook;
    bool columnsLayout = false;
    std::vector<ExcelColumn> columns;
    bool firstRow = true;
    //! Which steps put their image's record into the file.
    std::vector<bool> recorded;
    bool anyRecorded = false;

    // Imports: the file's lines, read as the steps go (XML, CSV), or the
    // worksheet's read whole.
    std::unique_ptr<CImiFormLines> form;
    std::vector<SingleFileLine> sheetLines;
    std::size_t nextSheetLine = 0;
    bool columnNames = false;
    int records = 0;
    //! The line that starts the next record, once read.
    std::optional<SingleFileLine> nextRecord;
    std::map<std::string, int> index;
    //! The first record that failed fails the run; the others still go.
    ImiResult result = S_IMI_OK;

    bool IsExport() const { return job <= SingleFileJob::ExportExcel; }
    //! The result of a step of writing the streamed export, its cause kept.
    ImiResult Written(const CImiWriteResult& written)
    {
        if (!written && exportFailure.empty())
            exportFailure = DescribeWriteFailure(written, path);
        return ResultOfExportWrite(written);
    }
    bool IsStreamedExport() const { return job == SingleFileJob::ExportXml || job == SingleFileJob::ExportCsv; }

    //! The next line of the import file; false at its end or when it cannot
    //! be read on.
    bool NextLine(SingleFileLine& line)
    {
        if (!form) {
            if (nextSheetLine >= sheetLines.size())
                return false;
            line = std::move(sheetLines[nextSheetLine++]);
            return true;
        }
        CImiFormLine read;
        if (!form->Next(read))
            return false;
        line = {std::move(read.name), std::move(read.value)};
        return true;
    }
};

CSingleFileTransfer::CSingleFileTransfer(CSingleFileTransferSink& sink, std::vector<std::string> listedPaths,
                                         std::vector<int> selectedRows)
    : sink_(sink)
    , listedPaths_(std::move(listedPaths))
    , selectedRows_(std::move(selectedRows))
{
}

CSingleFileTransfer::~CSingleFileTransfer() = default;

int CSingleFileTransfer::OperationOf(SingleFileJob job)
{
    switch (job) {
    case SingleFileJob::ExportXml: return ExportXmlOperation;
    case SingleFileJob::ExportCsv: return ExportCsvOperation;
    case SingleFileJob::ExportExcel: return ExportExcelOperation;
    default: return ImportOperation;
    }
}

// --- Runs a step at a time ----------------------------------------------

int CSingleFileTransfer::Begin(SingleFileJob job, const std::string& path)
{
    run_ = std::make_unique<RunState>();
    RunState& run = *run_;
    run.job = job;
    run.path = path;
    if (!run.IsExport()) {
        beginImport();
        return ImiFailed(run.failure) ? 0 : run.records;
    }
    sink_.BatchBegin(int(selectedRows_.size()), OperationOf(job));
    run.recorded.assign(selectedRows_.size(), false);
    switch (job) {
    case SingleFileJob::ExportXml:
    case SingleFileJob::ExportCsv:
        // The file is made now, beside its target, and filled a record a
        // step: a folder that takes no file fails the run before any image
        // is read.
        run.failure = run.Written(run.file.Begin(path, ExportWritePolicy()));
        if (job == SingleFileJob::ExportXml && ImiSucceeded(run.failure))
            run.failure = run.Written(run.file.Append(TheXmlFrame().head));
        break;
    case SingleFileJob::ExportExcel:
        // The workbook is opened once, filled a record a step and
        // committed once at the end.
        run.columnsLayout = template_.useTemplate != 0 && settings_.ExcelColumnsLayout != 0;
        run.columns = excelColumns();
        run.failure = run.workbook.Open(path, run.columnsLayout, &run.exportFailure);
        break;
    default:
        break;
    }
    return ImiFailed(run.failure) ? 0 : int(selectedRows_.size());
}

ImiResult CSingleFileTransfer::Step(int step)
{
    if (!run_ || ImiFailed(run_->failure))
        return S_IMI_OK;
    if (run_->IsExport())
        return exportStep(step);
    importStep(step);
    return S_IMI_OK;
}

ImiResult CSingleFileTransfer::End(ImiResult walkResult)
{
    if (!run_)
        return walkResult;
    const std::unique_ptr<RunState> run = std::move(run_);
    const int operation = OperationOf(run->job);
    if (!run->IsExport()) {
        // A stop is the run's result; a failed record before it is counted.
        const ImiResult result = ImiFailed(run->failure) ? run->failure
            : walkResult == E_BATCH_CANCELLED            ? walkResult
                                                         : run->result;
        sink_.BatchEnd(result, operation, notAvailable_);
        return result;
    }
    // The file is put in place only when every record went in: a stopped
    // or failed export leaves the file at its path as it was (and its
    // temporary file goes).
    ImiResult result = ImiFailed(run->failure) ? run->failure : walkResult;
    if (ImiSucceeded(result)) {
        if (run->job == SingleFileJob::ExportXml) {
            const XmlFrame& frame = TheXmlFrame();
            result = run->Written(run->file.Append(run->anyRecorded ? frame.close : frame.empty));
        }
        if (ImiSucceeded(result))
            result = run->IsStreamedExport() ? run->Written(run->file.Commit())
                                             : run->workbook.Commit(&run->exportFailure);
    }
    run->file.Abandon();
    if (ImiFailed(result) && result != E_BATCH_CANCELLED && !run->exportFailure.empty())
        sink_.ExportFileRefused(run->exportFailure);
    logRecorded(run->recorded, result);
    sink_.BatchEnd(result, operation, {});
    return result;
}

ImiResult CSingleFileTransfer::Run(SingleFileJob job, const std::string& path)
{
    const int steps = Begin(job, path);
    ImiResult walk = S_IMI_OK;
    for (int step = 0; step < steps && ImiSucceeded(walk); ++step)
        walk = Step(step);
    return End(walk);
}

// --- Exports ------------------------------------------------------------

ImiResult CSingleFileTransfer::exportStep(int step)
{
    if (step < 0 || step >= int(selectedRows_.size()))
        return S_IMI_OK;
    const int row = selectedRows_[std::size_t(step)];
    if (row < 0 || row >= int(listedPaths_.size()))
        return S_IMI_OK;
    const std::string& path = listedPaths_[std::size_t(row)];
    sink_.SetStatus(run_->job == SingleFileJob::ExportXml ? "Export to a single files" : "Export to a single file");
    const CImiAutoRef<CImiImage> image = openImage(path);
    if (!image) {
        sink_.AppendLog(path + " ... Fail. The file cannot be read.\n");
        sink_.FileUnreadable();
        return S_IMI_OK;
    }
    if (const ImiResult result = writeRecord(*image->GetMetadata()); ImiFailed(result)) {
        sink_.AppendLog(path + " ... Fail.\n");
        return result;
    }
    sink_.StepProgress();
    run_->recorded[std::size_t(step)] = true;
    run_->anyRecorded = true;
    return S_IMI_OK;
}

ImiResult CSingleFileTransfer::writeRecord(CImiMetadata& block)
{
    RunState& run = *run_;
    const bool useTemplate = template_.useTemplate != 0;
    switch (run.job) {
    case SingleFileJob::ExportXml: {
        std::string text = XmlRecordText(block, template_);
        if (!run.anyRecorded)
            text.insert(0, TheXmlFrame().open);
        return run.Written(run.file.Append(text));
    }
    case SingleFileJob::ExportCsv: {
        std::string text;
        for (GroupFilter filter : RecordGroups) {
            if (useTemplate)
                block.WriteCsvTemplate(text, template_.tagIds, filter);
            else
                block.WriteCsv(text, filter);
        }
        text += "\r\n";
        return run.Written(run.file.Append(text));
    }
    default: {
        IDbDatabase& database = run.workbook.Database();
        if (run.columnsLayout)
            return writeColumnsRow(database, block, run.columns, std::exchange(run.firstRow, false));
        CImiExcelRow row;
        for (GroupFilter filter : RecordGroups) {
            const int written = useTemplate ? block.WriteExcelTemplate(database, false, template_.tagIds, row, filter)
                                            : block.WriteExcel(database, false, row, filter);
            if (ImiFailed(written))
                return written;
        }
        const char* separator = "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('', '')";
        return database.ExecuteSQL(separator, DbCursorForwardOnly, 0) == 1 ? S_IMI_OK : E_IMI_WRITE_FAILED;
    }
    }
}

void CSingleFileTransfer::logRecorded(const std::vector<bool>& recorded, ImiResult written)
{
    // An image is done only once the file holding its record is on the disk.
    if (ImiFailed(written))
        return;
    for (std::size_t step = 0; step < recorded.size(); ++step)
        if (recorded[step])
            sink_.AppendLog(listedPaths_[std::size_t(selectedRows_[step])] + " ... OK.\n");
}

std::vector<CSingleFileTransfer::ExcelColumn> CSingleFileTransfer::excelColumns() const
{
    // FilePath comes first whatever the template's order: it keys the row.
    std::vector<ExcelColumn> columns {{FilePathColumn, registry() ? registry()->FindTagId(FilePathColumn) : 0}};
    for (TagId id : template_.tagIds) {
        const CTagsRegNodeTag* node = FindFormTagNode(id);
        if (!node)
            continue;
        std::string name = CTagsRegistryServer::GetTagColumnName(node);
        const bool known = std::any_of(columns.begin(), columns.end(),
                                       [&](const ExcelColumn& column) { return column.name == name; });
        if (!known)
            columns.push_back({std::move(name), id});
    }
    return columns;
}

ImiResult CSingleFileTransfer::writeColumnsRow(IDbDatabase& database, const CImiMetadata& block,
                                               const std::vector<ExcelColumn>& columns, bool first)
{
    if (first) {
        for (std::size_t i = 1; i < columns.size(); ++i) {
            const std::optional<std::string> quoted = SqlQuoteName(columns[i].name);
            if (!quoted)
                return E_IMI_BAD_FORMAT;
            if (database.ExecuteSQL("ALTER TABLE Tagsmith ADD " + *quoted + " TEXT", DbCursorForwardOnly, 0) != 1)
                return E_IMI_WRITE_FAILED;
        }
    }
    // The row names its columns, so it lines up whatever their order; a
    // repeatable tag's entries share its cell, one a line.
    CImiExcelRow row;
    for (const ExcelColumn& column : columns) {
        const CTagsRegNodeTag* node = FindFormTagNode(column.id);
        std::string cell;
        for (const CImiVarRef& value : block.GetValues(column.id)) {
            std::string edit;
            if (!node || !FormValueText(*node, value, edit))
                continue;
            cell += (cell.empty() ? "" : "\n") + TextFromFileBytes(edit);
            if (!IsRepeatableTag(column.id))
                break;
        }
        row.columns.push_back(column.name);
        row.values.push_back(std::move(cell));
    }
    return CImiMetadata::InsertExcelRow(database, row);
}

// --- Reading import files ----------------------------------------------

ImiResult CSingleFileTransfer::ReadSingleXmlLines(const std::string& path, std::vector<SingleFileLine>& lines,
                                                   std::string* problem)
{
    CImiXmlFormLines form;
    return ReadAllLines(form, path, lines, problem);
}

ImiResult CSingleFileTransfer::ReadSingleCsvLines(const std::string& path, std::vector<SingleFileLine>& lines)
{
    CImiCsvFormLines form;
    return ReadAllLines(form, path, lines, nullptr);
}

ImiResult CSingleFileTransfer::ReadSingleSheetLines(const std::string& path, std::vector<SingleFileLine>& lines,
                                                    bool& columnNames)
{
    CImiSheet sheet;
    ImiResult read = ReadWorkbookSheet(path, sheet);
    if (read == E_IMI_FILE_IN_USE)
        read = E_IMI_CANNOT_OPEN; // the workbook itself cannot be opened
    if (ImiFailed(read))
        return read;
    // Two columns are the rows layout (tag path, value); more, the columns
    // layout, one record a row. A cell that is not text gives no line.
    columnNames = sheet.names.size() > 2;
    for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
        // A blank row of the worksheet holds no record.
        if (sheet.rows[row].empty())
            continue;
        if (columnNames) {
            for (std::size_t c = 0; c < sheet.names.size(); ++c)
                if (std::optional<std::string> cell = sheet.Cell(row, c))
                    lines.push_back({sheet.names[c], std::move(*cell)});
        } else if (sheet.names.size() == 2) {
            std::optional<std::string> name = sheet.Cell(row, 0), value = sheet.Cell(row, 1);
            if (name && value)
                lines.push_back({std::move(*name), std::move(*value)});
        }
    }
    return S_IMI_OK;
}

// --- Applying import lines ---------------------------------------------

std::map<std::string, int> CSingleFileTransfer::BuildPathIndex() const
{
    std::map<std::string, int> index;
    for (std::size_t row = 0; row < listedPaths_.size(); ++row)
        index.emplace(listedPaths_[row], int(row));
    return index;
}

void CSingleFileTransfer::beginImport()
{
    RunState& run = *run_;
    std::string problem;
    if (run.job == SingleFileJob::ImportExcel) {
        run.failure = ReadSingleSheetLines(run.path, run.sheetLines, run.columnNames);
        const std::string key = importKey();
        run.records = int(std::count_if(run.sheetLines.begin(), run.sheetLines.end(),
                                        [&](const SingleFileLine& line) { return contains(line.name, key); }));
    } else {
        const std::string key = importKey();
        // A first reading counts the records and refuses a file that is not
        // the form before any image is changed; the steps read it again.
        if (run.job == SingleFileJob::ImportXml)
            run.form = std::make_unique<CImiXmlFormLines>();
        else
            run.form = std::make_unique<CImiCsvFormLines>();
        if (ImiSucceeded(run.form->Open(run.path))) {
            for (CImiFormLine line; run.form->Next(line);)
                if (contains(line.name, key))
                    ++run.records;
        }
        run.failure = run.form->Failure();
        problem = run.form->Problem();
        run.form->Rewind();
    }
    // A file without a single record is no single file of ours.
    if (ImiSucceeded(run.failure) && run.records == 0)
        run.failure = E_IMI_BAD_FORMAT;
    notAvailable_.Clear();
    if (ImiFailed(run.failure)) {
        sink_.BatchBegin(0, ImportOperation);
        sink_.SetStatus(ImportStatus);
        if (!problem.empty())
            sink_.ImportFileRefused(problem);
        return;
    }
    sink_.BatchBegin(run.records, ImportOperation);
    run.index = BuildPathIndex();
}

std::string CSingleFileTransfer::importKey() const
{
    return run_->columnNames ? FilePathColumn : "/File/Main/FilePath";
}

void CSingleFileTransfer::importStep(int step)
{
    RunState& run = *run_;
    if (step < 0 || step >= run.records)
        return;
    const std::string key = importKey();
    // The steps come in order: each takes the lines of the next record,
    // from its FilePath line to the next one (lines before the first
    // record belong to none).
    SingleFileLine line;
    while (!run.nextRecord && run.NextLine(line))
        if (contains(line.name, key))
            run.nextRecord = std::move(line);
    Record record;
    if (run.nextRecord) {
        openRecord(recordPath(run.nextRecord->value, run.index), run.index, record);
        run.nextRecord.reset();
        while (run.NextLine(line)) {
            if (contains(line.name, key)) {
                run.nextRecord = std::move(line);
                break;
            }
            setRecordValue(line, run.columnNames, record);
        }
    }
    // The record is applied only from the file whose records were counted:
    // one changed since (saved over, or no longer the form) applies neither
    // this record nor any after it.
    if (run.form && ImiFailed(run.form->CheckUnchanged())) {
        run.failure = run.form->Failure();
        sink_.ImportFileRefused(run.form->Problem());
        return;
    }
    if (!record.pending)
        return;
    const ImiResult applied = ApplyImportedRecord(record);
    sink_.StepProgress();
    if (ImiFailed(applied) && ImiSucceeded(run.result))
        run.result = applied;
}

void CSingleFileTransfer::openRecord(const std::string& path, const std::map<std::string, int>& index,
                                     Record& record)
{
    record.path = path;
    // Only a listed row's file is ever opened: a record naming any other
    // path (another folder's file, a FIFO, a device) is not touched.
    const auto listed = index.find(path);
    if (listed == index.end()) {
        sink_.SetStatus(ImportStatus);
        sink_.AppendLog("Error: file cannot be found!\n" + path + " cannot be found!\n");
        sink_.RecordUnusable();
        return;
    }
    record.image = openImage(path);
    if (!record.image) {
        sink_.SetStatus(ImportStatus);
        sink_.AppendLog("Error: file cannot be opened!\n" + path + " cannot be opened!\n");
        sink_.RecordUnusable();
        return;
    }
    record.row = listed->second;
    record.imported.emplace(*record.image);
}

void CSingleFileTransfer::setRecordValue(const SingleFileLine& line, bool columnNames, Record& record)
{
    if (!record.image)
        return;
    // The name is a key, read as tolerantly as a line of older files; the
    // value is taken exactly as the file gives it, blanks and quotes
    // included, and read as the per-image spreadsheet import reads a cell.
    // Lines of other tags than an import sets are passed over, those of
    // unknown names listed.
    const CTagsRegNodeTag* named = nullptr;
    if (FindFormRow(line.name, columnNames, &named) == ImiFormRow::PassedOver)
        return;
    const TagId id = named ? CTagsRegistryServer::GetTagId(named) : 0;
    const CTagsRegNodeTag* node = FindFormTagNode(id);
    const bool list = columnNames && node && IsRepeatableTag(id);
    if (record.tooMany)
        return;
    if (!node || !record.imported->AddCell(*node, line.value, list)) {
        notAvailable_.Add(line.text());
        return;
    }
    record.pending = true;
    // As for one image's form: a record's values are bounded, not only the
    // file they come in.
    record.tooMany = record.imported->Block().Items().size() > ImiImportMaxValues;
}

ImiResult CSingleFileTransfer::ApplyImportedRecord(Record& record)
{
    record.pending = false;
    if (record.tooMany) {
        record.image.Release();
        sink_.SetStatus(ImportStatus);
        sink_.AppendLog(record.path + " ... Fail.\nError(" + hexCode(E_IMI_TOO_LARGE) + "): " + TooManyValuesReason()
                        + "\n\n");
        sink_.RecordFailed();
        return E_IMI_TOO_LARGE;
    }
    const CImiAutoRef<CImiMetadata> block = record.image->GetMetadata();
    // Only the record's values that change the image become changed items:
    // the save writes them and leaves the rest of the file as it was.
    // A value the image could only take by losing its own maker note is
    // passed over and listed with the lines the run could not set.
    std::vector<ImiImportRejection> notSet;
    record.imported->ApplyChangesTo(*block, &notSet);
    for (const ImiImportRejection& rejection : notSet)
        notAvailable_.Add(rejection.name + "," + rejection.text);
    if (!record.image->HasChangesToSave()) {
        // Every value is the image's own: the file is not written again.
        record.image.Release();
        sink_.SetStatus(ImportStatus);
        sink_.AppendLog(record.path + "\nImport completed successfully!\n\n");
        return S_IMI_OK;
    }

    // The image's own request: the check before replacing then knows what
    // the save set, and a refused save says why.
    CImiReplaceRequest request = ReplaceRequestForImage(record.image, settings_.MoveToRecycleBin != 0);
    request.imagePath = record.path;
    const CImiReplaceOutcome outcome = ReplaceImageForSingleFileImport(request);
    record.image.Release();

    sink_.SetStatus(ImportStatus);
    if (ImiFailed(outcome.result)) {
        sink_.AppendLog(record.path + " ... Fail.\nError(" + hexCode(outcome.result) + "): " + outcome.message +
                        "\n\n");
        sink_.RecordFailed();
        return outcome.result;
    }
    sink_.AppendLog(record.path + "\nImport completed successfully!\n\n");
    sink_.RowReplaced(record.row, *block);
    return S_IMI_OK;
}

} // namespace ZAVEzi
