#include "desktop/singlefiletransfer.h"

#include "metadata/files/dbinterfaces.h"
#include "metadata/files/imicsvlines.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/files/imireplace.h"
#include "metadata/files/sqlquote.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"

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

// White space and double quotes off both ends.
std::string stripped(std::string_view text)
{
    const auto loose = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; };
    while (!text.empty() && loose(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && loose(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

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

// The text of an element's first child when that is text; none otherwise.
const char* elementText(const tinyxml2::XMLElement* element)
{
    const tinyxml2::XMLNode* first = element ? element->FirstChild() : nullptr;
    return first && first->ToText() ? first->Value() : nullptr;
}

// One group element's Properties as lines: those that name a registry tag
// and carry a value (an entry written for a tag the image lacked carries none).
void ReadXmlGroupLines(const tinyxml2::XMLElement* first, std::vector<SingleFileLine>& lines)
{
    for (const tinyxml2::XMLElement* element = first; element; element = element->NextSiblingElement()) {
        const char* tag = elementText(element->FirstChildElement("tag"));
        const tinyxml2::XMLElement* valueElement = element->FirstChildElement("value");
        if (!tag || !valueElement || !registry() || !registry()->FindTagNodeByPath(TextFromFileBytes(tag)))
            continue;
        const char* value = elementText(valueElement);
        lines.push_back({TextFromFileBytes(tag), value ? TextFromFileBytes(value) : std::string()});
    }
}

} // namespace

struct CSingleFileTransfer::Record {
    int row = -1;
    std::string path;
    CImiAutoRef<CImiImage> image;
    //! The record's values, applied to the image's block as changed items.
    CImiAutoRef<CImiMetadata> imported;
    bool pending = false;
};

struct CSingleFileTransfer::ExcelColumn {
    std::string name;
    TagId id = 0;
};

CSingleFileTransfer::CSingleFileTransfer(CSingleFileTransferSink& sink, std::vector<std::string> listedPaths,
                                         std::vector<int> selectedRows)
    : sink_(sink)
    , listedPaths_(std::move(listedPaths))
    , selectedRows_(std::move(selectedRows))
{
}

// --- Exports ------------------------------------------------------------

template <class WriteRecord>
ImiResult CSingleFileTransfer::exportImages(const char* status, WriteRecord&& writeRecord,
                                            std::vector<std::string>& recorded)
{
    for (int row : selectedRows_) {
        if (row < 0 || row >= int(listedPaths_.size()))
            continue;
        const std::string& path = listedPaths_[std::size_t(row)];
        sink_.SetStatus(status);
        const CImiAutoRef<CImiImage> image = openImage(path);
        if (!image) {
            sink_.AppendLog(path + " ... Fail. The file cannot be read.\n");
            sink_.FileUnreadable();
            continue;
        }
        if (const ImiResult result = writeRecord(*image->GetMetadata()); ImiFailed(result)) {
            sink_.AppendLog(path + " ... Fail.\n");
            return result;
        }
        sink_.StepProgress();
        recorded.push_back(path);
    }
    return S_IMI_OK;
}

void CSingleFileTransfer::logRecorded(const std::vector<std::string>& recorded, ImiResult written)
{
    // An image is done only once the file holding its record is on the disk.
    if (ImiFailed(written))
        return;
    for (const std::string& path : recorded)
        sink_.AppendLog(path + " ... OK.\n");
}

ImiResult CSingleFileTransfer::ExportSingleXml(const std::string& path)
{
    sink_.BatchBegin(int(selectedRows_.size()), ExportXmlOperation);
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("Export");
    document.InsertEndChild(root);
    const bool useTemplate = template_.useTemplate != 0;
    std::vector<std::string> recorded;
    ImiResult result = exportImages("Export to a single files", [&](CImiMetadata& block) {
        GroupFilter filter = TagGroupFile;
        for (const char* name : GroupElementNames) {
            tinyxml2::XMLElement* group = root->InsertNewChildElement(name);
            if (useTemplate)
                block.WriteXmlTemplate(group, template_.tagIds, filter);
            else
                block.WriteXml(group, filter);
            ++filter;
        }
        return S_IMI_OK;
    }, recorded);
    if (ImiSucceeded(result))
        result = WriteFileReplacing(path, PrintXmlDocument(document));
    logRecorded(recorded, result);
    sink_.BatchEnd(result, ExportXmlOperation, {});
    return result;
}

ImiResult CSingleFileTransfer::ExportSingleCsv(const std::string& path)
{
    sink_.BatchBegin(int(selectedRows_.size()), ExportCsvOperation);
    std::string text;
    const bool useTemplate = template_.useTemplate != 0;
    std::vector<std::string> recorded;
    ImiResult result = exportImages("Export to a single file", [&](CImiMetadata& block) {
        for (GroupFilter filter : RecordGroups) {
            if (useTemplate)
                block.WriteCsvTemplate(text, template_.tagIds, filter);
            else
                block.WriteCsv(text, filter);
        }
        text += "\r\n";
        return S_IMI_OK;
    }, recorded);
    if (ImiSucceeded(result))
        result = WriteFileReplacing(path, text);
    logRecorded(recorded, result);
    sink_.BatchEnd(result, ExportCsvOperation, {});
    return result;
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
            if (!node || !node->GetEditText(value, edit))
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

ImiResult CSingleFileTransfer::ExportSingleExcel(const std::string& path)
{
    sink_.BatchBegin(int(selectedRows_.size()), ExportExcelOperation);
    const bool useTemplate = template_.useTemplate != 0;
    const bool columnsLayout = useTemplate && settings_.ExcelColumnsLayout != 0;
    const std::vector<ExcelColumn> columns = excelColumns();
    std::vector<std::string> recorded;
    const ImiResult result = WriteWorkbookReplacing(path, columnsLayout, [&](IDbDatabase& database) {
        bool first = true;
        return exportImages("Export to a single file", [&](CImiMetadata& block) -> ImiResult {
            if (columnsLayout)
                return writeColumnsRow(database, block, columns, std::exchange(first, false));
            CImiExcelRow row;
            for (GroupFilter filter : RecordGroups) {
                const int written = useTemplate
                                        ? block.WriteExcelTemplate(database, false, template_.tagIds, row, filter)
                                        : block.WriteExcel(database, false, row, filter);
                if (ImiFailed(written))
                    return written;
            }
            const char* separator = "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('', '')";
            return database.ExecuteSQL(separator, DbCursorForwardOnly, 0) == 1 ? S_IMI_OK : E_IMI_WRITE_FAILED;
        }, recorded);
    });
    logRecorded(recorded, result);
    sink_.BatchEnd(result, ExportExcelOperation, {});
    return result;
}

// --- Reading import files ----------------------------------------------

ImiResult CSingleFileTransfer::ReadSingleXmlLines(const std::string& path, std::vector<SingleFileLine>& lines)
{
    std::string bytes;
    if (const ImiResult read = ReadImportFile(path, bytes); ImiFailed(read))
        return read;
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return E_IMI_BAD_FORMAT;
    for (const tinyxml2::XMLElement* group = document.RootElement()->FirstChildElement(); group;
         group = group->NextSiblingElement()) {
        const std::string_view name = group->Name();
        if (std::find(std::begin(GroupElementNames), std::end(GroupElementNames), name) !=
            std::end(GroupElementNames))
            ReadXmlGroupLines(group->FirstChildElement(), lines);
    }
    return S_IMI_OK;
}

ImiResult CSingleFileTransfer::ReadSingleCsvLines(const std::string& path, std::vector<SingleFileLine>& lines)
{
    std::string bytes;
    if (const ImiResult read = ReadImportFile(path, bytes); ImiFailed(read))
        return read;
    for (CImiCsvPair& pair : SplitCsvPairs(bytes))
        lines.push_back({std::move(pair.name), std::move(pair.value)});
    return S_IMI_OK;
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

ImiResult CSingleFileTransfer::ImportSingleXml(const std::string& path)
{
    std::vector<SingleFileLine> lines;
    const ImiResult read = ReadSingleXmlLines(path, lines);
    return runImport(read, lines, false);
}

ImiResult CSingleFileTransfer::ImportSingleCsv(const std::string& path)
{
    std::vector<SingleFileLine> lines;
    const ImiResult read = ReadSingleCsvLines(path, lines);
    return runImport(read, lines, false);
}

ImiResult CSingleFileTransfer::ImportSingleExcel(const std::string& path)
{
    std::vector<SingleFileLine> lines;
    bool columnNames = false;
    const ImiResult read = ReadSingleSheetLines(path, lines, columnNames);
    return runImport(read, lines, columnNames);
}

ImiResult CSingleFileTransfer::runImport(ImiResult readResult, const std::vector<SingleFileLine>& lines,
                                         bool columnNames)
{
    const std::string key = columnNames ? FilePathColumn : "/File/Main/FilePath";
    // A file without a single record is no single file of ours.
    if (ImiSucceeded(readResult) &&
        std::none_of(lines.begin(), lines.end(), [&](const SingleFileLine& line) { return contains(line.name, key); }))
        readResult = E_IMI_BAD_FORMAT;
    if (ImiFailed(readResult)) {
        notAvailable_.clear();
        sink_.BatchBegin(0, ImportOperation);
        sink_.SetStatus(ImportStatus);
        sink_.BatchEnd(readResult, ImportOperation, notAvailable_);
        return readResult;
    }
    const ImiResult result = ApplyImportedLines(lines, columnNames);
    sink_.BatchEnd(result, ImportOperation, notAvailable_);
    return result;
}

ImiResult CSingleFileTransfer::ApplyImportedLines(const std::vector<SingleFileLine>& lines, bool columnNames)
{
    const std::string filePathKey = columnNames ? FilePathColumn : "/File/Main/FilePath";
    const std::string exifKey = columnNames ? "_Exif_" : "/Exif/";
    const std::string iptcKey = columnNames ? "_Iptc_" : "/Iptc/";

    const auto records = std::count_if(lines.begin(), lines.end(),
                                       [&](const SingleFileLine& line) { return contains(line.name, filePathKey); });
    sink_.BatchBegin(int(records), ImportOperation);
    notAvailable_.clear();
    const std::map<std::string, int> index = BuildPathIndex();

    ImiResult result = S_IMI_OK;
    Record record;
    auto finishRecord = [&] {
        if (!record.pending)
            return;
        const ImiResult applied = ApplyImportedRecord(record);
        sink_.StepProgress();
        // One failed record fails the run; the others are still applied.
        if (ImiFailed(applied) && ImiSucceeded(result))
            result = applied;
    };
    for (const SingleFileLine& line : lines) {
        if (contains(line.name, filePathKey)) {
            finishRecord();
            record = Record();
            openRecord(stripped(line.value), index, record);
        } else if (contains(line.name, exifKey) || contains(line.name, iptcKey)) {
            setRecordValue(line, columnNames, record);
        }
    }
    finishRecord();
    return result;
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
    record.imported = new CImiMetadata();
}

void CSingleFileTransfer::setRecordValue(const SingleFileLine& line, bool columnNames, Record& record)
{
    if (!record.image)
        return;
    const std::string name = stripped(line.name);
    const std::string value = stripped(line.value);
    const TagId id = registry() ? registry()->FindTagId(name) : 0;
    const CTagsRegNodeTag* node = FindFormTagNode(id);
    const bool list = columnNames && node && IsRepeatableTag(id);
    const std::vector<std::string> entries = list ? SplitCellEntries(value) : std::vector<std::string> {value};
    std::vector<CImiVarRef> values;
    for (const std::string& entry : entries) {
        CImiVarRef parsed;
        if (!node || !node->ParseText(parsed, entry) || !parsed) {
            notAvailable_.push_back(line.text());
            return;
        }
        values.push_back(parsed);
    }
    for (const CImiVarRef& parsed : values)
        AddImportedValue(*record.imported, id, parsed);
    record.pending = true;
}

ImiResult CSingleFileTransfer::ApplyImportedRecord(Record& record)
{
    record.pending = false;
    const CImiAutoRef<CImiMetadata> block = record.image->GetMetadata();
    // Only the record's values become changed items: the save writes them
    // and leaves the rest of the file as it was.
    block->Apply(*record.imported);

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
