// The spreadsheet form of one image's metadata: a worksheet "Tagsmith" in an
// .xls workbook, reached through ODBC and the program's own driver (the one
// registered as "Microsoft Excel Driver (*.xls)" when the program has none). Rows layout: one row per tag (Tag,
// ValueOfTag). Columns layout: one column per tag (named by the registry's
// column name) and a single data row.

#include "metadata/files/imiimage.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiimportvalues.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imimetadata.h"
#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcrecordset.h"
#include "metadata/files/odbcsystem.h"
#include "metadata/files/sqlquote.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"
#include "platform/modules/imiprogrammodule.h"

#include <dlfcn.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

namespace ZAVEzi {

namespace {

namespace fs = std::filesystem;

constexpr const char* FilePathColumn = "_File_Main_FilePath";
constexpr GroupFilter ExcelGroups[] = { TagGroupFile, TagGroupExif, TagGroupIptc, TagGroupXmp };

constexpr const char* OwnDriverFile = "libtagsmithxls.so";
constexpr const char* RegisteredDriverName = "Microsoft Excel Driver (*.xls)";

//! The DRIVER attribute of the connect strings: the program's own driver by
//! its path (the driver manager loads a driver by path without any
//! registration), else the name a driver may be registered under. None, with
//! the reason, when the own driver is there but cannot be loaded.
std::optional<std::string> DriverAttribute(std::string& failure)
{
    // Checked once: the driver manager would report a library it cannot load
    // only in its own words.
    static const std::pair<std::string, std::string> found = [] {
        const std::string path = FindProgramModule(OwnDriverFile);
        if (path.empty())
            return std::pair<std::string, std::string>{};
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* message = ::dlerror();
            return std::pair<std::string, std::string>{
                path, "The spreadsheet driver " + path + " cannot be loaded: " + (message ? message : "unknown reason") };
        }
        ::dlclose(library);
        return std::pair<std::string, std::string>{ path, std::string() };
    }();
    if (!found.second.empty()) {
        failure = found.second;
        return std::nullopt;
    }
    return OdbcConnectAttribute("Driver", found.first.empty() ? RegisteredDriverName : found.first);
}

//! How a connection treats its workbook.
enum class WorkbookUse {
    Read,
    //! The connection starts with an empty workbook, which takes the file's
    //! place at the commit. The driver checks at the first change that the
    //! workbook can be saved, so that a writer that fills it over a run
    //! learns a place that cannot take it before the run's work.
    Replace,
    //! The same for a workbook filled and committed at once, which learns a
    //! failed save at the commit as early and with the same reason: the
    //! driver's check (a file made and removed) is left out, which is most
    //! of a small workbook's system calls.
    ReplaceAtOnce,
};

//! The connect string for the workbook; none (with the reason) when the path
//! holds a control character or the driver cannot be loaded. The path is
//! braced, so ";" or "=" in it stay part of it.
std::optional<std::string> ConnectString(const std::string& workbook, WorkbookUse use, std::string& failure)
{
    const std::optional<std::string> dbq = OdbcConnectAttribute("DBQ", workbook);
    if (!dbq) {
        failure = "the path holds a control character";
        return std::nullopt;
    }
    const std::optional<std::string> driver = DriverAttribute(failure);
    if (!driver)
        return std::nullopt;
    const bool readOnly = use == WorkbookUse::Read;
    return "ODBC;Provider=MSDASQL;" + *driver + ";ReadOnly=" + (readOnly ? "true;" : "false;") + *dbq
        + (readOnly ? ";IMEX=1" : ";Replace=1") + (use == WorkbookUse::ReplaceAtOnce ? ";SaveCheck=0" : "");
}

//! The first diagnostic of the database's last failure, without the
//! components' bracketed names; a general text when there is none.
std::string DatabaseFailure(IDbDatabase& database, const char* otherwise)
{
    IDbErrors& errors = database.GetErrors();
    if (errors.GetCount() > 0)
        if (const auto* error = dynamic_cast<const COdbcError*>(errors.GetError(0)); error && !error->MessageText().empty())
            return error->MessageText();
    return otherwise;
}

//! The last statement failed because the workbook could not be written
//! (the driver checks that at the first change, and tells it by the
//! system's error number as the native error), not for a fault of its own.
bool WorkbookCannotBeWritten(IDbDatabase& database)
{
    IDbErrors& errors = database.GetErrors();
    const IDbError* first = errors.GetCount() > 0 ? errors.GetError(0) : nullptr;
    return first && first->GetNativeError() != 0;
}

void SetFailure(std::string* failure, std::string text)
{
    if (failure)
        *failure = std::move(text);
}

bool HoldsLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

//! The column name quoted for a statement, so a name with a blank
//! ("_Exif_PentaxMN_Frame number") stays one name; none when it cannot be.
std::optional<std::string> QuotedColumn(const std::string& column)
{
    return SqlQuoteName(column);
}

//! Writes one item into the sheet (rows layout) or the data row (columns).
int WriteExcelItem(IDbDatabase& database, bool columnsLayout, CImiExcelRow& row, const CImiMetadataItem& item)
{
    if (!item.HasValue())
        return S_IMI_OK;
    const CTagsRegNodeTag* node = FindFormTagNode(item.GetTagId());
    std::string edit;
    if (!node || !FormValueText(*node, item.GetValue(), edit))
        return S_IMI_OK;
    const std::string value = TextFromFileBytes(edit);

    if (!columnsLayout) {
        const std::string sql = "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ("
            + SqlTextLiteral(CTagsRegistryServer::GetTagPath(node)) + ", " + SqlTextLiteral(value) + ")";
        if (database.ExecuteSQL(sql, DbCursorForwardOnly, 0) != 1)
            return E_IMI_WRITE_FAILED;
        ++row.insertedRows;
        return S_IMI_OK;
    }

    // One cell per tag: a repeatable tag's entries go into it one a line,
    // which the import splits again; an entry with a line break of its own
    // would come back as two.
    const bool repeatable = IsRepeatableTag(item.GetTagId());
    if (repeatable && HoldsLineBreak(value))
        return E_IMI_BAD_FORMAT;
    const std::string column = CTagsRegistryServer::GetTagColumnName(node);
    const auto known = std::find(row.columns.begin(), row.columns.end(), column);
    if (known != row.columns.end()) {
        if (repeatable)
            row.values[static_cast<std::size_t>(known - row.columns.begin())] += "\n" + value;
        return S_IMI_OK;
    }
    const std::optional<std::string> quoted = QuotedColumn(column);
    if (!quoted)
        return E_IMI_BAD_FORMAT;
    if (column != FilePathColumn
        && database.ExecuteSQL("ALTER TABLE Tagsmith ADD " + *quoted + " TEXT", DbCursorForwardOnly, 0) != 1)
        return E_IMI_WRITE_FAILED;
    row.columns.push_back(column);
    row.values.push_back(value);
    return S_IMI_OK;
}

//! The workbook of one image's block: the groups in turn, then the data row
//! of the columns layout.
template <class WriteGroup>
ImiResult ExportWorkbook(const std::string& path, bool columnsLayout, std::string& failure, WriteGroup&& writeGroup)
{
    failure.clear();
    return WriteWorkbookReplacing(path, columnsLayout, [&](IDbDatabase& database) -> ImiResult {
        CImiExcelRow row;
        for (GroupFilter filter : ExcelGroups)
            if (const int result = writeGroup(database, row, filter); ImiFailed(result))
                return result;
        if (columnsLayout)
            return CImiMetadata::InsertExcelRow(database, row);
        return row.insertedRows == 0 ? E_IMI_NO_METADATA : S_IMI_OK;
    }, &failure);
}

//! One name and value read from the sheet.
struct ExcelPair {
    std::string name;
    std::string value;
};

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

//! Reads the sheet's names and values: every row (rows layout) or column of
//! the first data row (columns layout) that gives both as text. False
//! (failure says why) when the workbook or the worksheet cannot be read.
bool ReadSheet(const std::string& path, std::vector<ExcelPair>& pairs, bool& columnsLayout, std::string& failure)
{
    const auto isRowsLayout = [](const std::vector<std::string>& names) {
        return names.size() == 2 && SameName(names[0], "Tag") && SameName(names[1], "ValueOfTag");
    };
    // The columns layout keeps only its first data row: no other is read.
    CImiSheet sheet;
    const auto rowsToRead = [&](const std::vector<std::string>& names) {
        return isRowsLayout(names) ? SIZE_MAX : std::size_t(1);
    };
    if (ImiFailed(ReadWorkbookSheet(path, sheet, rowsToRead, &failure)))
        return false;
    const std::vector<std::string>& names = sheet.names;
    columnsLayout = !isRowsLayout(names);
    // A cell that is not text gives no pair.
    if (!columnsLayout) {
        for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
            const std::optional<std::string> name = sheet.Cell(row, 0), value = sheet.Cell(row, 1);
            if (name && value)
                pairs.push_back({*name, *value});
        }
    } else if (!sheet.rows.empty()) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::optional<std::string> cell = sheet.Cell(0, c);
            if (cell)
                pairs.push_back({names[c], *cell});
        }
    }
    return true;
}

} // namespace

namespace {

//! An ODBC connection to one workbook.
struct WorkbookConnection {
    COdbcSystem system;
    COdbcDatabase database { system };
};

//! Opens connection on the workbook at path for use (a Replace) and creates
//! the worksheet; the results and failure texts of WriteWorkbookReplacing.
ImiResult OpenReplacing(WorkbookConnection& connection, const std::string& path, bool columnsLayout,
    WorkbookUse use, std::string* failure)
{
    std::string reason = "no workbook path";
    const std::optional<std::string> connect = path.empty() ? std::nullopt : ConnectString(path, use, reason);
    if (!connect) {
        SetFailure(failure, reason);
        return E_IMI_CANNOT_OPEN;
    }
    if (connection.system.Initialize() != 1) {
        SetFailure(failure, "the ODBC driver manager cannot be used");
        return E_IMI_FILE_IN_USE;
    }
    // The driver keeps the workbook in memory and writes it once, at the
    // commit: the file holds its old content until then, and after it the
    // whole new one; a failure before leaves it as it was.
    COdbcDatabase& database = connection.database;
    if (database.Open(nullptr, *connect, "", "", 0) != 1 || database.BeginTransaction() != 1) {
        SetFailure(failure, DatabaseFailure(database, "the workbook cannot be opened"));
        // A path the driver refuses to write (a link that leads nowhere or
        // is not followed, no regular file) is no file in use.
        return WorkbookCannotBeWritten(database) ? E_IMI_CANNOT_OPEN : E_IMI_FILE_IN_USE;
    }
    const char* create = columnsLayout ? "CREATE TABLE Tagsmith (_File_Main_FilePath TEXT)"
                                       : "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)";
    if (database.ExecuteSQL(create, DbCursorForwardOnly, 0) != 1) {
        SetFailure(failure, DatabaseFailure(database, "the worksheet cannot be created"));
        return WorkbookCannotBeWritten(database) ? E_IMI_WRITE_FAILED : E_IMI_BAD_FORMAT;
    }
    return S_IMI_OK;
}

//! Commits and closes the connection (none: the workbook is not open).
ImiResult CommitAndClose(WorkbookConnection* connection, std::string* failure)
{
    // The close tells of work the driver could not keep as well.
    if (!connection || connection->database.Commit() != 1 || connection->database.Close() != 1) {
        SetFailure(failure,
            connection ? DatabaseFailure(connection->database, "the workbook cannot be written")
                       : std::string("the workbook is not open"));
        return E_IMI_WRITE_FAILED;
    }
    return S_IMI_OK;
}

} // namespace

struct CImiWorkbookWriter::Connection : WorkbookConnection { };

CImiWorkbookWriter::CImiWorkbookWriter() = default;
CImiWorkbookWriter::~CImiWorkbookWriter() = default;

ImiResult CImiWorkbookWriter::Open(const std::string& path, bool columnsLayout, std::string* failure)
{
    connection_.reset();
    auto connection = std::make_unique<Connection>();
    const ImiResult opened = OpenReplacing(*connection, path, columnsLayout, WorkbookUse::Replace, failure);
    if (ImiSucceeded(opened))
        connection_ = std::move(connection);
    return opened;
}

IDbDatabase& CImiWorkbookWriter::Database()
{
    return connection_->database;
}

std::string CImiWorkbookWriter::StatementFailure(const char* otherwise)
{
    return connection_ ? DatabaseFailure(connection_->database, otherwise) : std::string(otherwise);
}

ImiResult CImiWorkbookWriter::Commit(std::string* failure)
{
    const std::unique_ptr<Connection> connection = std::move(connection_);
    return CommitAndClose(connection.get(), failure);
}

ImiResult WriteWorkbookReplacing(
    const std::string& path, bool columnsLayout, const ImiWorkbookFill& fill, std::string* failure)
{
    WorkbookConnection connection;
    if (const ImiResult opened = OpenReplacing(connection, path, columnsLayout, WorkbookUse::ReplaceAtOnce, failure);
        ImiFailed(opened))
        return opened;
    if (const ImiResult result = fill(connection.database); ImiFailed(result)) {
        SetFailure(failure,
            DatabaseFailure(connection.database,
                result == E_IMI_NO_METADATA ? "there is no metadata to write" : "a value does not suit the layout"));
        return result;
    }
    return CommitAndClose(&connection, failure);
}

std::vector<std::string> SplitCellEntries(std::string_view cell)
{
    std::vector<std::string> entries;
    while (!cell.empty()) {
        const std::size_t end = cell.find('\n');
        std::string_view line = cell.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            entries.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        cell.remove_prefix(end + 1);
    }
    return entries;
}

std::optional<std::string> CImiSheet::Cell(std::size_t row, std::size_t column) const
{
    if (column >= textColumns.size() || !textColumns[column] || row >= rows.size())
        return std::nullopt;
    const auto& cells = rows[row];
    const auto at = std::lower_bound(cells.begin(), cells.end(), column,
        [](const std::pair<std::size_t, std::string>& cell, std::size_t c) { return cell.first < c; });
    return at != cells.end() && at->first == column ? at->second : std::string();
}

ImiResult ReadWorkbookSheet(
    const std::string& path, CImiSheet& sheet, const ImiSheetRowsToRead& rowsToRead, std::string* failure)
{
    std::string reason;
    const std::optional<std::string> connect = ConnectString(path, WorkbookUse::Read, reason);
    if (!connect) {
        SetFailure(failure, reason);
        return E_IMI_CANNOT_OPEN;
    }
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        SetFailure(failure, "not a regular file");
        return E_IMI_CANNOT_OPEN;
    }
    COdbcSystem system;
    if (system.Initialize() != 1) {
        SetFailure(failure, "the ODBC driver manager cannot be used");
        return E_IMI_FILE_IN_USE;
    }
    COdbcDatabase database(system);
    if (database.Open(nullptr, *connect, "", "", 0) != 1) {
        SetFailure(failure, DatabaseFailure(database, "the workbook cannot be opened"));
        return E_IMI_FILE_IN_USE;
    }
    COdbcRecordset recordset(database);
    if (recordset.Open("SELECT * FROM [Tagsmith$]", DbCursorForwardOnly, 0) != 1) {
        SetFailure(failure, DatabaseFailure(database, "the worksheet Tagsmith cannot be read"));
        return E_IMI_BAD_FORMAT;
    }

    sheet = {};
    const int count = recordset.GetColumnCount();
    for (int c = 0; c < count; ++c) {
        std::string name(256, '\0');
        if (!recordset.GetColumnName(c, name.data(), static_cast<int>(name.size())))
            name.clear();
        name.resize(name.find('\0'));
        sheet.names.push_back(std::move(name));
    }
    sheet.textColumns.assign(sheet.names.size(), false);
    const std::size_t wanted = rowsToRead ? rowsToRead(sheet.names) : SIZE_MAX;
    while (!recordset.IsEOF() && sheet.rows.size() < wanted) {
        auto& cells = sheet.rows.emplace_back();
        for (int c = 0; c < count; ++c) {
            std::string value;
            if (!recordset.GetField(c, value))
                continue;
            sheet.textColumns[std::size_t(c)] = true;
            if (!value.empty())
                cells.emplace_back(std::size_t(c), std::move(value));
        }
        if (recordset.MoveNext() != 1) {
            SetFailure(failure, DatabaseFailure(database, "the worksheet Tagsmith cannot be read"));
            return E_IMI_BAD_FORMAT;
        }
    }
    recordset.Close();
    database.Close();
    system.Terminate();
    return S_IMI_OK;
}

int CImiMetadata::WriteExcel(
    IDbDatabase& database, bool columnsLayout, CImiExcelRow& row, GroupFilter filter) const
{
    for (const CImiMetadataItem& item : items_)
        if (item.MatchesFilter(filter))
            if (const int result = WriteExcelItem(database, columnsLayout, row, item); ImiFailed(result))
                return result;
    return S_IMI_OK;
}

int CImiMetadata::WriteExcelTemplate(IDbDatabase& database, bool columnsLayout,
    const std::vector<TagId>& exportTemplate, CImiExcelRow& row, GroupFilter filter)
{
    std::set<TagId> written;
    for (TagId id : exportTemplate) {
        if (!written.insert(id).second)
            continue;
        const CImiMetadataItem& first = GetOrCreateItem(id);
        if (!first.MatchesFilter(filter))
            continue;
        if (const int result = WriteExcelItem(database, columnsLayout, row, first); ImiFailed(result))
            return result;
        if (!IsRepeatableTag(id))
            continue;
        for (ImiItemPosition pos = FindItem(id, FindItem(id)); pos; pos = FindItem(id, pos))
            if (const int result = WriteExcelItem(database, columnsLayout, row, GetItemAt(pos));
                ImiFailed(result))
                return result;
    }
    return S_IMI_OK;
}

int CImiMetadata::InsertExcelRow(IDbDatabase& database, const CImiExcelRow& row)
{
    if (row.columns.empty() || row.columns.size() != row.values.size())
        return E_IMI_NO_METADATA;
    std::string names;
    std::string values;
    for (std::size_t i = 0; i < row.columns.size(); ++i) {
        const std::optional<std::string> quoted = QuotedColumn(row.columns[i]);
        if (!quoted)
            return E_IMI_BAD_FORMAT;
        const char* separator = i == 0 ? "" : ", ";
        names += separator + *quoted;
        values += separator + SqlTextLiteral(row.values[i]);
    }
    const std::string sql = "INSERT INTO Tagsmith (" + names + ") VALUES (" + values + ")";
    return database.ExecuteSQL(sql, DbCursorForwardOnly, 0) == 1 ? S_IMI_OK : E_IMI_WRITE_FAILED;
}

ImiResult CImiImage::ExportExcel(const std::string& path, bool columnsLayout)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    if (!block)
        return E_IMI_NO_METADATA;
    return ExportWorkbook(
        path, columnsLayout, workbookFailure_, [&](IDbDatabase& database, CImiExcelRow& row, GroupFilter filter) {
            return block->WriteExcel(database, columnsLayout, row, filter);
        });
}

ImiResult CImiImage::ExportExcelTemplate(
    const std::string& path, bool columnsLayout, std::vector<TagId> exportTemplate)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    if (!block)
        return E_IMI_NO_METADATA;
    return ExportWorkbook(
        path, columnsLayout, workbookFailure_, [&](IDbDatabase& database, CImiExcelRow& row, GroupFilter filter) {
            return block->WriteExcelTemplate(database, columnsLayout, exportTemplate, row, filter);
        });
}

ImiResult CImiImage::ImportExcel(const std::string& path)
{
    if (!metadata_)
        return E_IMI_NO_METADATA;
    importRefusal_.clear();
    workbookFailure_.clear();
    importRejections_.clear();
    if (!OdbcBraceValue(path)) {
        workbookFailure_ = "the path holds a control character";
        return E_IMI_CANNOT_OPEN;
    }
    std::vector<ExcelPair> pairs;
    bool columnsLayout = false;
    if (!ReadSheet(path, pairs, columnsLayout, workbookFailure_))
        return E_IMI_FILE_IN_USE;

    // The rows of other tags than those an import sets (the File row) are
    // passed over; a row of an unknown name is named with the values not set.
    importedNames_.clear();
    importedValues_.clear();
    std::vector<const CTagsRegNodeTag*> named;
    for (ExcelPair& pair : pairs) {
        const CTagsRegNodeTag* node = nullptr;
        if (FindFormRow(pair.name, columnsLayout, &node) == ImiFormRow::PassedOver)
            continue;
        importedNames_.push_back(std::move(pair.name));
        importedValues_.push_back(std::move(pair.value));
        named.push_back(node);
    }

    // Only what the sheet names is changed: the read values go into a block
    // of their own, which is then applied to the image's block.
    CImiImportValues imported(*this);
    for (std::size_t i = 0; i < importedNames_.size(); ++i) {
        const TagId id = named[i] ? CTagsRegistryServer::GetTagId(named[i]) : 0;
        const CTagsRegNodeTag* node = FindFormTagNode(id);
        const bool list = columnsLayout && node && IsRepeatableTag(id);
        if (!node || !imported.AddCell(*node, importedValues_[i], list)) {
            NoteImportRejection(importRejections_, importedNames_[i], node, importedValues_[i]);
            continue;
        }
        if (imported.Block().Items().size() > ImiImportMaxValues) {
            importRefusal_ = TooManyValuesReason();
            return E_IMI_TOO_LARGE;
        }
    }
    if (const ImiResult fits = CheckImportedValues(imported); ImiFailed(fits))
        return fits;
    imported.ApplyChangesTo(*metadata_, &importRejections_);
    return S_IMI_OK;
}

} // namespace ZAVEzi
