// The ODBC entry points of the spreadsheet driver. The driver manager loads
// this library and calls these functions with the handles allocated here.
// Every column is text (reported as VARCHAR(255)). A connection keeps its
// workbook in memory: the statements change it there, and it is written to
// its file in one atomic, flushed write at the commit; a rollback brings back
// what the file holds.
//
// In auto-commit mode each statement that changes the workbook is committed
// when it succeeds (every statement of the connection sees it), and the
// committed workbook is written once: at the disconnect, or earlier at an
// explicit commit or when auto-commit is switched off (so that a rollback of
// the transaction that begins then cannot take them). Writing the whole
// workbook per statement made a run of one-row INSERTs quadratic. A write
// that fails fails the call that asked for it (SQLDisconnect included) with
// the reason, and leaves the file as it was and the connection open with its
// changes: the call may be tried again, or a rollback right after the
// failure gives the changes up, after which the disconnect succeeds. What
// can be known before the write is checked at the first change instead (a
// temporary file made and removed in the workbook's folder, the workbook
// one that may be replaced): when the write could not succeed, that
// statement fails with the reason, so that no client that ignores the
// disconnect's result is told of rows that the file never gets. Its
// diagnostic carries the system's error number as the native error (every
// other one carries 0), so that a caller can tell it from the statement's
// own faults. A client that ends its changes with a commit whose result it
// checks learns such a failure there anyway, with the same reason: with
// "SaveCheck=0" in its connect string the check is left out (the program's
// per-image export, one connection per image, sets it).
//
// Each connection reads the file when it connects and writes the whole
// workbook: two connections to one file do not see each other's changes,
// and the one that writes last replaces what the other wrote.

#include "platform/fileops/imiatomicwrite.h"
#include "platform/xlsdriver/xlshandles.h"
#include "platform/xlsdriver/xlsstatement.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>

#include <sys/stat.h>

#include <odbcinst.h>

using namespace xlsdriver;

namespace {

// Prepended to every diagnostic message by Diagnostics::Error and Diagnostics::Info.
constexpr const char* MessagePrefix = "[Tagsmith][Spreadsheet Driver]";
// The size reported for every column by SQLDescribeCol and SQLColAttribute, whatever the texts'
// lengths.
constexpr SQLULEN ReportedColumnSize = 255;

} // namespace

namespace xlsdriver {

// Appends a record and sets the handle's return code to SQL_ERROR; native is 0 unless a caller
// passes a system error number, as OpenWorkbook and BeginChange do.
SQLRETURN Diagnostics::Error(const char* sqlState, const std::string& message, SQLINTEGER native)
{
    records.push_back({sqlState, native, MessagePrefix + message});
    returnCode = SQL_ERROR;
    return SQL_ERROR;
}

// Records a warning; the return code moves only from SQL_SUCCESS, so an earlier SQL_ERROR stays
// what SQL_DIAG_RETURNCODE reports.
SQLRETURN Diagnostics::Info(const char* sqlState, const std::string& message)
{
    records.push_back({sqlState, 0, MessagePrefix + message});
    if (returnCode == SQL_SUCCESS)
        returnCode = SQL_SUCCESS_WITH_INFO;
    return SQL_SUCCESS_WITH_INFO;
}

} // namespace xlsdriver

namespace {

// Null when the magic field does not match, which the entry points answer with SQL_INVALID_HANDLE;
// freeing a handle zeroes its magic first.
XlsEnv* AsEnv(SQLHANDLE h)
{
    auto* env = static_cast<XlsEnv*>(h);
    return env && env->magic == MagicEnv ? env : nullptr;
}

XlsDbc* AsDbc(SQLHANDLE h)
{
    auto* dbc = static_cast<XlsDbc*>(h);
    return dbc && dbc->magic == MagicDbc ? dbc : nullptr;
}

XlsStmt* AsStmt(SQLHANDLE h)
{
    auto* stmt = static_cast<XlsStmt*>(h);
    return stmt && stmt->magic == MagicStmt ? stmt : nullptr;
}

// The diagnostics of a handle of the given type, or null for an unknown type or a handle that is
// not of that type.
Diagnostics* DiagOf(SQLSMALLINT type, SQLHANDLE h)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        if (auto* env = AsEnv(h))
            return &env->diag;
        break;
    case SQL_HANDLE_DBC:
        if (auto* dbc = AsDbc(h))
            return &dbc->diag;
        break;
    case SQL_HANDLE_STMT:
        if (auto* stmt = AsStmt(h))
            return &stmt->diag;
        break;
    default:
        break;
    }
    return nullptr;
}

// SQL_NTS or any other negative length reads up to the terminator; a null text gives an empty
// string.
std::string FromSql(const SQLCHAR* text, SQLINTEGER length)
{
    if (!text)
        return {};
    const char* chars = reinterpret_cast<const char*>(text);
    if (length == SQL_NTS || length < 0)
        return std::string(chars);
    return std::string(chars, static_cast<std::size_t>(length));
}

//! Copies text into an application buffer of bufferLength bytes. Returns
//! SQL_SUCCESS_WITH_INFO (01004 recorded) when it was cut.
template <typename LengthT>
SQLRETURN PutString(const std::string& text, SQLPOINTER buffer, SQLLEN bufferLength, LengthT* length,
                    Diagnostics& diag)
{
    // The full length is reported, not the length copied, so an application can size a buffer and
    // call again.
    if (length)
        *length = static_cast<LengthT>(text.size());
    // No buffer at all is success; a buffer with no room warns unless the text is empty.
    if (!buffer || bufferLength <= 0)
        return text.empty() || !buffer ? SQL_SUCCESS : diag.Info("01004", "String data, right truncated.");
    auto* out = static_cast<char*>(buffer);
    // One byte is kept for the terminator: bufferLength 4 and "hello" give "hel" and 01004.
    const std::size_t room = static_cast<std::size_t>(bufferLength) - 1;
    const std::size_t count = std::min(room, text.size());
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    if (count < text.size())
        return diag.Info("01004", "String data, right truncated.");
    return SQL_SUCCESS;
}

// --- connect strings -------------------------------------------------------

//! Splits "KEY=value;KEY={va;lue}" into keys (upper case) and values; "}}"
//! inside braces stands for "}". Returns false for a malformed string.
bool ParseConnectString(const std::string& text, std::map<std::string, std::string>& attributes)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // Separators and spaces before a key are skipped, so ";;DBQ=x" and " DBQ=x" parse alike.
        while (i < text.size() && (text[i] == ';' || text[i] == ' '))
            ++i;
        if (i >= text.size())
            break;
        // Example: "DBQ={a;b}};c};ReadOnly=1" gives DBQ "a;b};c" and READONLY "1".
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            return false;
        std::string key = text.substr(i, eq - i);
        // Trailing spaces of a key are dropped; leading ones were skipped above and inner ones
        // stay.
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '{') {
            ++i;
            for (;;) {
                if (i >= text.size())
                    return false;
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') {
                        value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < text.size() && text[i] == ' ')
                ++i;
            // After the closing brace only spaces may come before the next ';': "{x}y" is refused.
            if (i < text.size() && text[i] != ';')
                return false;
        } else {
            // An unbraced value runs to the next ';' and keeps its spaces.
            const std::size_t end = text.find(';', i);
            value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? text.size() : end;
        }
        // The first occurrence of a key counts.
        attributes.emplace(std::move(key), std::move(value));
    }
    return true;
}

std::string Lowered(const std::string& value)
{
    std::string v;
    for (char c : value)
        v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
}

// Case-insensitive; any other text, the empty one included, counts as false.
bool IsTrue(const std::string& value)
{
    const std::string v = Lowered(value);
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

//! A value that can only mean true or false; none for any other, which a
//! caller refuses rather than guess at.
std::optional<bool> StrictBoolean(const std::string& value)
{
    if (IsTrue(value))
        return true;
    const std::string v = Lowered(value);
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return false;
    return std::nullopt;
}

// The inverse of ParseConnectString's brace rule: "a}b" becomes "{a}}b}".
std::string Braced(const std::string& value)
{
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

//! How a connection treats its workbook, from its connect string.
struct WorkbookOptions {
    // Refuses every statement that changes the workbook, and requires the file to exist.
    bool readOnly = false;
    //! The connection starts with an empty workbook that takes the place of
    //! the file's content at the commit (the file itself is not read).
    bool replace = false;
    //! The first change checks that the workbook can be saved.
    bool saveCheck = true;
};

//! Opens the workbook at path as options say.
SQLRETURN OpenWorkbook(XlsDbc& dbc, const std::string& path, const WorkbookOptions& options)
{
    const bool readOnly = options.readOnly;
    const bool replace = options.replace;
    // Each check below returns before any field of dbc is touched, so a failed connect leaves the
    // connection as it was.
    if (path.empty())
        return dbc.diag.Error("HY000", "No workbook given: the connect string needs DBQ.");
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20)
            return dbc.diag.Error("HY000", "The workbook path holds a control character.");
    if (!readOnly) {
        // The path the workbook is written at, by the rule of every file the
        // program writes: a link that leads nowhere or that the system would
        // not follow, or a node that is no regular file, is refused now
        // (the system's error number as the native error).
        const ZAVEzi::CImiWriteTarget target = ZAVEzi::WritableTarget(path);
        // A failure at the Create stage is not refused here; every other stage is.
        if (!target && target.stage != ZAVEzi::ImiWriteStage::Create)
            return dbc.diag.Error("HY000",
                "The workbook cannot be written: " + ZAVEzi::DescribeWriteFailure(target.Failure()) + ".",
                target.error);
    }
    XlsWorkbook workbook;
    struct stat info{};
    // stat follows links, so a link to a regular file passes the S_ISREG test.
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return dbc.diag.Error("HY000", "The workbook is not a regular file.");
        std::string error;
        // A writable replacing connection does not read the file: it starts with the empty
        // workbook.
        if (!(replace && !readOnly) && !LoadWorkbook(path, workbook, error))
            return dbc.diag.Error("HY000", error);
    } else if (errno != ENOENT) {
        // Not merely missing (a loop of links, a folder that cannot be
        // searched): no workbook can be read or written there.
        return dbc.diag.Error("HY000", "Cannot open the workbook: " + ZAVEzi::SystemErrorText(errno));
    } else if (readOnly) {
        return dbc.diag.Error("HY000", "The workbook does not exist.");
    }
    dbc.path = path;
    dbc.readOnly = readOnly;
    dbc.workbook = std::move(workbook);
    dbc.beforeChanges.reset();
    dbc.saveChecked = false;
    dbc.saveCheck = options.saveCheck;
    dbc.autocommittedChanges = false;
    dbc.writeFailed = false;
    if (replace && !readOnly)
        dbc.beforeChanges.emplace(); // the file's content goes at the first commit, even of no change
    dbc.connected = true;
    return SQL_SUCCESS;
}

//! Writes the connection's changes to its file, if there are any. On failure
//! the changes stay pending (a rollback drops them) and the file is as it was.
SQLRETURN SaveChanges(XlsDbc& dbc, Diagnostics& diag)
{
    // No snapshot means no change since the last write: nothing is written.
    if (!dbc.beforeChanges)
        return SQL_SUCCESS;
    std::string error;
    if (!SaveWorkbook(dbc.path, dbc.workbook, error)) {
        // Lets a rollback in auto-commit mode give up the changes the file could not take
        // (SQLEndTran).
        dbc.writeFailed = true;
        return diag.Error("HY000", error);
    }
    // The file now holds the workbook: snapshot and flags are reset, so the next change takes a
    // new snapshot and checks again.
    dbc.beforeChanges.reset();
    dbc.saveChecked = false;
    dbc.autocommittedChanges = false;
    dbc.writeFailed = false;
    return SQL_SUCCESS;
}

//! Writes what auto-commit mode committed and the file does not hold yet.
SQLRETURN SaveAutocommittedChanges(XlsDbc& dbc)
{
    // Only changes auto-commit statements committed; a manual transaction is written by
    // SaveChanges at its commit.
    return dbc.autocommittedChanges ? SaveChanges(dbc, dbc.diag) : SQL_SUCCESS;
}

//! Before a statement changes the workbook: checks that the file can take
//! the change, and keeps what the file holds for a rollback (once per
//! transaction). The write itself comes later (in auto-commit mode at the
//! disconnect, which clients seldom check): a cause that fails it already
//! now, a folder the user cannot write into, fails the first statement that
//! changes anything, with the reason, and the statement changes nothing.
SQLRETURN BeginChange(XlsStmt& stmt)
{
    // Runs after a statement's own checks and before it alters the workbook, so a failure here
    // leaves the workbook unchanged and the snapshot is the state before the change.
    XlsDbc& dbc = *stmt.dbc;
    if (dbc.saveCheck && !dbc.saveChecked) {
        std::string error;
        // A nonzero cause is the system's error number and becomes the diagnostic's native error.
        if (const int cause = CheckWorkbookCanBeSaved(dbc.path, error))
            return stmt.diag.Error("HY000", error, cause);
        // Checked once until the next write or rollback resets saveChecked.
        dbc.saveChecked = true;
    }
    // A copy of the whole workbook, taken once: later changes in the same transaction, or before
    // the auto-commit write, reuse it.
    if (!dbc.beforeChanges)
        dbc.beforeChanges = dbc.workbook;
    return SQL_SUCCESS;
}

//! Drops the changes not yet written: the workbook is again what the file holds.
void DropChanges(XlsDbc& dbc)
{
    // Without a snapshot nothing changed since the last write, and the workbook stays as it is.
    if (dbc.beforeChanges) {
        dbc.workbook = std::move(*dbc.beforeChanges);
        dbc.beforeChanges.reset();
    }
    dbc.saveChecked = false;
    dbc.autocommittedChanges = false;
    dbc.writeFailed = false;
}

// --- statements ------------------------------------------------------------

std::string TableName(std::string name)
{
    // One trailing '$' is dropped, so "Sheet1$" and "Sheet1" name the same sheet.
    if (!name.empty() && name.back() == '$')
        name.pop_back();
    return name;
}

// Compares byte by byte under std::tolower; texts of different byte length never match.
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first match in column order, or -1 when none.
int FindColumn(const XlsSheet& sheet, const std::string& name)
{
    for (std::size_t i = 0; i < sheet.columns.size(); ++i)
        if (SameText(sheet.columns[i], name))
            return static_cast<int>(i);
    return -1;
}

SQLRETURN CheckColumnName(Diagnostics& diag, const std::string& name)
{
    // 64 limits both the bytes and the UTF-16 units: 40 characters of two UTF-8 bytes each are 80
    // bytes and refused.
    if (name.empty() || name.size() > 64 || Utf16Length(name) > 64)
        return diag.Error("42000", "Field name '" + name + "' is not valid.");
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            return diag.Error("42000", "Field name holds a control character.");
    return SQL_SUCCESS;
}

SQLRETURN CheckWritable(XlsStmt& stmt)
{
    // Read-only either from the connect string or from SQL_ATTR_ACCESS_MODE.
    if (stmt.dbc->readOnly || stmt.dbc->accessReadOnly)
        return stmt.diag.Error("HY000", "Operation must use an updateable query: the workbook is open read-only.");
    return SQL_SUCCESS;
}

SQLRETURN RunCreate(XlsStmt& stmt, const XlsStatement& st)
{
    if (SQLRETURN rc = CheckWritable(stmt); rc != SQL_SUCCESS)
        return rc;
    const std::string name = st.table;
    // TableName is not applied here, so a trailing '$' stays part of the new sheet's name.
    if (name.empty() || Utf16Length(name) > XlsMaxSheetName || name.find_first_of("[]:*?/\\") != std::string::npos)
        return stmt.diag.Error("42000", "'" + name + "' is not a valid sheet name.");
    XlsWorkbook& workbook = stmt.dbc->workbook;
    if (workbook.Find(name))
        return stmt.diag.Error("42S01", "Table '" + name + "' already exists.");
    if (st.columns.size() > XlsMaxColumns)
        return stmt.diag.Error("HY000", "Too many fields defined.");
    XlsSheet sheet;
    sheet.name = name;
    // Duplicates are found with SameText, so "A" and "a" in one CREATE clash.
    for (const auto& column : st.columns) {
        if (SQLRETURN rc = CheckColumnName(stmt.diag, column); rc != SQL_SUCCESS)
            return rc;
        if (FindColumn(sheet, column) >= 0)
            return stmt.diag.Error("42S21", "Field '" + column + "' is defined more than once.");
        sheet.columns.push_back(column);
    }
    // BeginChange comes after every check, so a refused CREATE takes no snapshot.
    if (SQLRETURN rc = BeginChange(stmt); rc != SQL_SUCCESS)
        return rc;
    workbook.sheets.push_back(std::move(sheet));
    return SQL_SUCCESS;
}

SQLRETURN RunAlter(XlsStmt& stmt, const XlsStatement& st)
{
    if (SQLRETURN rc = CheckWritable(stmt); rc != SQL_SUCCESS)
        return rc;
    XlsSheet* sheet = stmt.dbc->workbook.Find(TableName(st.table));
    if (!sheet)
        return stmt.diag.Error("42S02", "Table '" + st.table + "' not found.");
    const std::string& column = st.columns.front();
    if (SQLRETURN rc = CheckColumnName(stmt.diag, column); rc != SQL_SUCCESS)
        return rc;
    if (FindColumn(*sheet, column) >= 0)
        return stmt.diag.Error("42S21", "Field '" + column + "' already exists in table '" + sheet->name + "'.");
    // At the limit already: one more column would pass it.
    if (sheet->columns.size() >= XlsMaxColumns)
        return stmt.diag.Error("HY000", "Too many fields defined.");
    if (SQLRETURN rc = BeginChange(stmt); rc != SQL_SUCCESS)
        return rc;
    sheet->columns.push_back(column);
    return SQL_SUCCESS;
}

SQLRETURN RunInsert(XlsStmt& stmt, const XlsStatement& st)
{
    if (SQLRETURN rc = CheckWritable(stmt); rc != SQL_SUCCESS)
        return rc;
    XlsSheet* sheet = stmt.dbc->workbook.Find(TableName(st.table));
    if (!sheet)
        return stmt.diag.Error("42S02", "Table '" + st.table + "' not found.");
    std::vector<int> targets;
    // Without a column list the values go to all columns in the sheet's order.
    if (st.columns.empty()) {
        for (std::size_t i = 0; i < sheet->columns.size(); ++i)
            targets.push_back(static_cast<int>(i));
    } else {
        // A row names its columns mostly in the sheet's order: each name is
        // looked for where it would stand first, so a row costs in proportion
        // to its cells.
        std::vector<bool> named(sheet->columns.size(), false);
        for (std::size_t i = 0; i < st.columns.size(); ++i) {
            const std::string& name = st.columns[i];
            // Example: columns A, B, C and the list (C, A): at 0, A is not C and FindColumn gives
            // 2; at 1, B is not A and FindColumn gives 0.
            const int index = i < sheet->columns.size() && SameText(sheet->columns[i], name)
                ? static_cast<int>(i)
                : FindColumn(*sheet, name);
            if (index < 0)
                return stmt.diag.Error("42S22", "Unknown field name: '" + name + "'.");
            // The same column may take only one value.
            if (named[static_cast<std::size_t>(index)])
                return stmt.diag.Error("42000", "Field '" + name + "' is named more than once.");
            named[static_cast<std::size_t>(index)] = true;
            targets.push_back(index);
        }
    }
    // An empty target list is refused too, as for a sheet with no columns.
    if (targets.size() != st.values.size() || targets.empty())
        return stmt.diag.Error("21S01", "Number of query values and destination fields are not the same.");
    // The header row and the new row must both fit: rows.size() + 1 + 1 at most XlsMaxRows.
    if (sheet->rows.size() + 2 > XlsMaxRows)
        return stmt.diag.Error("HY000", "The sheet is full.");
    XlsRow row;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto& value = st.values[i];
        // Length counted in UTF-16 units; a NULL value leaves no cell, so the cell reads back as
        // NULL.
        if (value && Utf16Length(*value) > XlsMaxCellChars)
            return stmt.diag.Error("22001", "String data, right truncated: a cell holds at most 32767 characters.");
        if (value)
            row.Set(static_cast<std::size_t>(targets[i]), *value);
    }
    if (SQLRETURN rc = BeginChange(stmt); rc != SQL_SUCCESS)
        return rc;
    sheet->rows.push_back(std::move(row));
    // rowCount stays -1 for every other statement (Execute sets it).
    stmt.rowCount = 1;
    return SQL_SUCCESS;
}

SQLRETURN RunSelect(XlsStmt& stmt, const XlsStatement& st)
{
    XlsSheet* sheet = stmt.dbc->workbook.Find(TableName(st.table));
    if (!sheet)
        return stmt.diag.Error("42S02", "Table '" + st.table + "' not found.");
    // Columns and rows are copied, so the result does not change with later statements of the
    // connection.
    stmt.columns = sheet->columns;
    stmt.rows = sheet->rows;
    // maxRows 0 means no limit.
    if (stmt.maxRows > 0 && stmt.rows.size() > stmt.maxRows)
        stmt.rows.resize(stmt.maxRows);
    stmt.hasResult = true;
    // Before the first row: the first SQL_FETCH_NEXT gives row 0.
    stmt.position = -1;
    return SQL_SUCCESS;
}

void CloseCursor(XlsStmt& stmt)
{
    stmt.hasResult = false;
    stmt.columns.clear();
    stmt.rows.clear();
    stmt.position = -1;
    stmt.getDataColumn = 0;
    stmt.getDataOffset = 0;
    stmt.getDataDone = false;
}

SQLRETURN Execute(XlsStmt& stmt, const std::string& sql)
{
    // One open result per statement: it must be closed before another statement runs on it.
    if (stmt.hasResult)
        return stmt.diag.Error("24000", "Invalid cursor state: a result is still open.");
    stmt.rowCount = -1;
    XlsStatement st;
    std::string error;
    if (!ParseStatement(sql, st, error))
        return stmt.diag.Error("42000", error);
    SQLRETURN rc = SQL_ERROR;
    switch (st.kind) {
    case XlsStatement::Kind::CreateTable:
        rc = RunCreate(stmt, st);
        break;
    case XlsStatement::Kind::AlterTableAdd:
        rc = RunAlter(stmt, st);
        break;
    case XlsStatement::Kind::Insert:
        rc = RunInsert(stmt, st);
        break;
    case XlsStatement::Kind::Select:
        // SELECT changes nothing, so it leaves the commit flags alone.
        return RunSelect(stmt, st);
    }
    // In auto-commit mode the change is committed now; the file gets it
    // with the others, in one write.
    if (rc == SQL_SUCCESS) {
        // A successful change clears writeFailed, so a later rollback in auto-commit mode no
        // longer gives up the changes.
        stmt.dbc->writeFailed = false;
        if (stmt.dbc->autocommit == SQL_AUTOCOMMIT_ON)
            stmt.dbc->autocommittedChanges = true;
    }
    return rc;
}

// --- values ----------------------------------------------------------------

template <typename T>
SQLRETURN PutNumber(const std::string& text, SQLPOINTER target, SQLLEN* indicator, Diagnostics& diag)
{
    // Spaces on both sides and one leading '+' are removed, since std::from_chars accepts neither.
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    std::size_t start = trimmed.find_first_not_of(' ');
    trimmed = start == std::string::npos ? std::string() : trimmed.substr(start);
    if (!trimmed.empty() && trimmed[0] == '+')
        trimmed.erase(0, 1);
    T value{};
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    std::from_chars_result result{};
    if constexpr (std::is_floating_point_v<T>) {
        result = std::from_chars(first, last, value);
    } else {
        // Integers are read as a double, range-checked, then cut toward zero: "2.9" as SQLINTEGER
        // gives 2, "1e3" gives 1000, "300" as SQLCHAR gives 22003.
        double number = 0;
        result = std::from_chars(first, last, number);
        if (result.ec == std::errc() && result.ptr == last) {
            if (number < static_cast<double>(std::numeric_limits<T>::min())
                || number > static_cast<double>(std::numeric_limits<T>::max()))
                return diag.Error("22003", "Numeric value out of range.");
            value = static_cast<T>(number);
        }
    }
    // The whole trimmed text must be a number; an empty text is refused.
    if (trimmed.empty() || result.ec != std::errc() || result.ptr != last)
        return diag.Error("22018", "Invalid character value for cast specification.");
    if (target)
        std::memcpy(target, &value, sizeof value);
    if (indicator)
        *indicator = sizeof value;
    return SQL_SUCCESS;
}

//! Delivers a cell to the application. offset/done keep the position of a
//! value read in pieces by SQLGetData.
SQLRETURN PutValue(const std::string* cell, SQLSMALLINT cType, SQLPOINTER target,
                   SQLLEN bufferLength, SQLLEN* indicator, std::size_t& offset, Diagnostics& diag)
{
    // A NULL cell can only be reported through an indicator: without one the call fails with
    // 22002.
    if (!cell) {
        if (!indicator)
            return diag.Error("22002", "Indicator variable required but not supplied.");
        *indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    const std::string& text = *cell;
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_DEFAULT:
    case SQL_C_BINARY: {
        // SQL_C_BINARY gets no terminator, so a zero-length buffer is allowed for it.
        const bool terminate = cType != SQL_C_BINARY;
        // Bytes not yet delivered: "abcdef" with bufferLength 4 gives "abc", indicator 6 and
        // 01004; the next call gives "def", indicator 3 and success.
        const std::size_t left = text.size() - std::min(offset, text.size());
        if (indicator)
            *indicator = static_cast<SQLLEN>(left);
        if (!target || bufferLength < (terminate ? 1 : 0))
            return left == 0 ? SQL_SUCCESS : diag.Info("01004", "String data, right truncated.");
        const std::size_t room = static_cast<std::size_t>(bufferLength) - (terminate ? 1 : 0);
        const std::size_t count = std::min(room, left);
        std::memcpy(target, text.data() + offset, count);
        if (terminate)
            static_cast<char*>(target)[count] = '\0';
        offset += count;
        return count < left ? diag.Info("01004", "String data, right truncated.") : SQL_SUCCESS;
    }
    case SQL_C_WCHAR: {
        // For SQL_C_WCHAR the lengths and offset count bytes of the UTF-16 text.
        const std::u16string wide = Utf8ToUtf16(text);
        const std::size_t bytes = wide.size() * 2;
        const std::size_t left = bytes - std::min(offset, bytes);
        if (indicator)
            *indicator = static_cast<SQLLEN>(left);
        if (!target || bufferLength < 2)
            return left == 0 ? SQL_SUCCESS : diag.Info("01004", "String data, right truncated.");
        // Two bytes for the terminator, then rounded down to whole units: bufferLength 7 leaves 4
        // bytes, two characters.
        const std::size_t room = (static_cast<std::size_t>(bufferLength) - 2) & ~std::size_t{1};
        const std::size_t count = std::min(room, left);
        std::memcpy(target, reinterpret_cast<const char*>(wide.data()) + offset, count);
        std::memset(static_cast<char*>(target) + count, 0, 2);
        offset += count;
        return count < left ? diag.Info("01004", "String data, right truncated.") : SQL_SUCCESS;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return PutNumber<SQLINTEGER>(text, target, indicator, diag);
    case SQL_C_ULONG:
        return PutNumber<SQLUINTEGER>(text, target, indicator, diag);
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return PutNumber<SQLSMALLINT>(text, target, indicator, diag);
    case SQL_C_USHORT:
        return PutNumber<SQLUSMALLINT>(text, target, indicator, diag);
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return PutNumber<SQLSCHAR>(text, target, indicator, diag);
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
        return PutNumber<SQLCHAR>(text, target, indicator, diag);
    case SQL_C_SBIGINT:
        return PutNumber<SQLBIGINT>(text, target, indicator, diag);
    case SQL_C_UBIGINT:
        return PutNumber<SQLUBIGINT>(text, target, indicator, diag);
    case SQL_C_DOUBLE:
        return PutNumber<SQLDOUBLE>(text, target, indicator, diag);
    case SQL_C_FLOAT:
        return PutNumber<SQLREAL>(text, target, indicator, diag);
    default:
        return diag.Error("07006", "Restricted data type attribute violation: text columns give text or numbers.");
    }
}

SQLRETURN FillBoundColumns(XlsStmt& stmt)
{
    SQLRETURN result = SQL_SUCCESS;
    const auto& row = stmt.rows[static_cast<std::size_t>(stmt.position)];
    // Each fetch delivers bound columns from their start; bindings beyond the result's columns are
    // ignored, and one column's error does not stop the others.
    for (std::size_t i = 0; i < stmt.bindings.size() && i < stmt.columns.size(); ++i) {
        const ColumnBinding& b = stmt.bindings[i];
        if (!b.target && !b.indicator)
            continue;
        std::size_t offset = 0;
        const SQLRETURN rc = PutValue(row.Find(i), b.cType, b.target, b.bufferLength, b.indicator, offset, stmt.diag);
        if (rc == SQL_ERROR)
            result = SQL_ERROR;
        else if (rc == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS)
            result = SQL_SUCCESS_WITH_INFO;
    }
    return result;
}

SQLRETURN FetchTo(XlsStmt& stmt, SQLSMALLINT orientation, SQLLEN offset)
{
    if (!stmt.hasResult)
        return stmt.diag.Error("24000", "Invalid cursor state: no result.");
    // count bounds the positions below; rows past it report SQL_NO_DATA.
    const auto count = static_cast<std::int64_t>(stmt.rows.size());
    std::int64_t target = stmt.position;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        target = stmt.position + 1;
        break;
    case SQL_FETCH_PRIOR:
        target = stmt.position - 1;
        break;
    case SQL_FETCH_FIRST:
        target = 0;
        break;
    case SQL_FETCH_LAST:
        target = count - 1;
        break;
    case SQL_FETCH_ABSOLUTE:
        // A positive offset n is row n - 1; 0 or a negative one counts from the end: -1 is the
        // last row and 0 lands past it (no data).
        target = offset > 0 ? offset - 1 : count + offset;
        break;
    case SQL_FETCH_RELATIVE:
        target = stmt.position + offset;
        break;
    default:
        return stmt.diag.Error("HY106", "Fetch type out of range.");
    }
    // Checked after the target is known: a forward-only cursor allows only SQL_FETCH_NEXT.
    if (orientation != SQL_FETCH_NEXT && stmt.cursorType == SQL_CURSOR_FORWARD_ONLY)
        return stmt.diag.Error("HY106", "Fetch type out of range: the cursor is forward-only.");
    // Every fetch restarts SQLGetData's piecewise reading.
    stmt.getDataColumn = 0;
    stmt.getDataOffset = 0;
    stmt.getDataDone = false;
    if (stmt.rowsFetched)
        *stmt.rowsFetched = 0;
    if (target < 0 || target >= count) {
        // The cursor parks before the first row or after the last, so SQL_FETCH_NEXT from before
        // gives row 0 and SQL_FETCH_PRIOR from after gives the last row.
        stmt.position = target < 0 ? -1 : count;
        if (stmt.rowStatus)
            *stmt.rowStatus = SQL_ROW_NOROW;
        return SQL_NO_DATA;
    }
    stmt.position = target;
    if (stmt.rowsFetched)
        *stmt.rowsFetched = 1;
    const SQLRETURN rc = FillBoundColumns(stmt);
    if (stmt.rowStatus)
        *stmt.rowStatus = rc == SQL_SUCCESS ? SQL_ROW_SUCCESS
            : rc == SQL_SUCCESS_WITH_INFO   ? SQL_ROW_SUCCESS_WITH_INFO
                                            : SQL_ROW_ERROR;
    return rc;
}

//! Result columns of a prepared SELECT before it ran: the sheet's columns.
const std::vector<std::string>* ResultColumns(XlsStmt& stmt, std::vector<std::string>& scratch)
{
    // After execution the result's own columns; before it, the prepared text is parsed again and
    // the sheet's current columns copied into scratch. Null for a statement that is no SELECT or
    // names no sheet, which callers report as 0 columns or 07005.
    if (stmt.hasResult)
        return &stmt.columns;
    if (!stmt.hasPrepared)
        return nullptr;
    XlsStatement st;
    std::string error;
    if (!ParseStatement(stmt.prepared, st, error) || st.kind != XlsStatement::Kind::Select)
        return nullptr;
    XlsSheet* sheet = stmt.dbc->workbook.Find(TableName(st.table));
    if (!sheet)
        return nullptr;
    scratch = sheet->columns;
    return &scratch;
}

// SQLGetFunctions answers from this list alone.
constexpr SQLUSMALLINT SupportedFunctions[] = {
    SQL_API_SQLALLOCHANDLE,   SQL_API_SQLFREEHANDLE,     SQL_API_SQLFREESTMT,      SQL_API_SQLCONNECT,
    SQL_API_SQLDRIVERCONNECT, SQL_API_SQLDISCONNECT,     SQL_API_SQLEXECDIRECT,    SQL_API_SQLPREPARE,
    SQL_API_SQLEXECUTE,       SQL_API_SQLNUMRESULTCOLS,  SQL_API_SQLDESCRIBECOL,   SQL_API_SQLCOLATTRIBUTE,
    SQL_API_SQLFETCH,         SQL_API_SQLFETCHSCROLL,    SQL_API_SQLGETDATA,       SQL_API_SQLBINDCOL,
    SQL_API_SQLROWCOUNT,      SQL_API_SQLGETDIAGREC,     SQL_API_SQLGETDIAGFIELD,  SQL_API_SQLGETINFO,
    SQL_API_SQLGETFUNCTIONS,  SQL_API_SQLSETENVATTR,     SQL_API_SQLGETENVATTR,    SQL_API_SQLSETCONNECTATTR,
    SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETSTMTATTR,   SQL_API_SQLGETSTMTATTR,   SQL_API_SQLENDTRAN,
    SQL_API_SQLCLOSECURSOR,   SQL_API_SQLMORERESULTS,    SQL_API_SQLCANCEL,        SQL_API_SQLNATIVESQL,
    SQL_API_SQLNUMPARAMS,     SQL_API_SQLGETCURSORNAME,  SQL_API_SQLSETCURSORNAME,
};

} // namespace

// --- entry points ------------------------------------------------------------

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    // The handle is cleared first, so every failure leaves the application a null handle.
    if (!output)
        return SQL_ERROR;
    *output = SQL_NULL_HANDLE;
    switch (type) {
    case SQL_HANDLE_ENV: {
        // An environment that could not be made has no diagnostics to record into, so only
        // SQL_ERROR is returned.
        auto* env = new (std::nothrow) XlsEnv;
        if (!env)
            return SQL_ERROR;
        *output = env;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
        XlsEnv* env = AsEnv(input);
        if (!env)
            return SQL_INVALID_HANDLE;
        env->diag.Clear();
        auto* dbc = new (std::nothrow) XlsDbc;
        if (!dbc)
            return env->diag.Error("HY001", "Memory allocation error.");
        dbc->env = env;
        *output = dbc;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        XlsDbc* dbc = AsDbc(input);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        dbc->diag.Clear();
        // Statements need an open connection; SQLDisconnect frees those it lists.
        if (!dbc->connected)
            return dbc->diag.Error("08003", "Connection not open.");
        auto* stmt = new (std::nothrow) XlsStmt;
        if (!stmt)
            return dbc->diag.Error("HY001", "Memory allocation error.");
        stmt->dbc = dbc;
        // Cursor names are numbered per connection: SQL_CUR1, SQL_CUR2 and on.
        stmt->cursorName = "SQL_CUR" + std::to_string(++dbc->statements);
        dbc->openStatements.push_back(stmt);
        *output = stmt;
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        if (XlsEnv* env = AsEnv(handle)) {
            // Magic is zeroed before delete, so the freed object no longer carries a valid tag.
            env->magic = 0;
            delete env;
            return SQL_SUCCESS;
        }
        break;
    case SQL_HANDLE_DBC:
        if (XlsDbc* dbc = AsDbc(handle)) {
            dbc->diag.Clear();
            // A connection must be disconnected first, which also writes its auto-committed
            // changes.
            if (dbc->connected)
                return dbc->diag.Error("HY010", "Function sequence error: disconnect first.");
            dbc->magic = 0;
            delete dbc;
            return SQL_SUCCESS;
        }
        break;
    case SQL_HANDLE_STMT:
        if (XlsStmt* stmt = AsStmt(handle)) {
            // Removed from its connection's list so that SQLDisconnect does not delete it a second
            // time.
            std::erase(stmt->dbc->openStatements, stmt);
            stmt->magic = 0;
            delete stmt;
            return SQL_SUCCESS;
        }
        break;
    default:
        return SQL_ERROR;
    }
    return SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    switch (option) {
    case SQL_CLOSE:
        CloseCursor(*stmt);
        return SQL_SUCCESS;
    case SQL_DROP:
        // Goes through SQLFreeHandle, which takes the statement off its connection's list.
        return SQLFreeHandle(SQL_HANDLE_STMT, handle);
    case SQL_UNBIND:
        stmt->bindings.clear();
        return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
        // Statements take no parameters, so there is nothing to reset.
        return SQL_SUCCESS;
    default:
        return stmt->diag.Error("HY092", "Invalid attribute/option identifier.");
    }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    XlsEnv* env = AsEnv(handle);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diag.Clear();
    if (attribute == SQL_ATTR_ODBC_VERSION) {
        // The version is passed as an integer in the pointer argument.
        env->odbcVersion = static_cast<SQLINTEGER>(reinterpret_cast<std::intptr_t>(value));
        return SQL_SUCCESS;
    }
    // Accepted and ignored; SQLGetEnvAttr reports 0 for the pooling attributes.
    if (attribute == SQL_ATTR_OUTPUT_NTS || attribute == SQL_ATTR_CONNECTION_POOLING
        || attribute == SQL_ATTR_CP_MATCH)
        return SQL_SUCCESS;
    return env->diag.Error("HY092", "Invalid attribute/option identifier.");
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER* length)
{
    XlsEnv* env = AsEnv(handle);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diag.Clear();
    SQLINTEGER result = 0;
    if (attribute == SQL_ATTR_ODBC_VERSION)
        result = env->odbcVersion;
    else if (attribute == SQL_ATTR_OUTPUT_NTS)
        result = SQL_TRUE;
    else if (attribute != SQL_ATTR_CONNECTION_POOLING && attribute != SQL_ATTR_CP_MATCH)
        return env->diag.Error("HY092", "Invalid attribute/option identifier.");
    if (value)
        std::memcpy(value, &result, sizeof result);
    if (length)
        *length = sizeof result;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    // Connection attributes handled here pass integers in the pointer argument.
    const auto number = static_cast<SQLUINTEGER>(reinterpret_cast<std::uintptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        if (number != SQL_AUTOCOMMIT_OFF && number != SQL_AUTOCOMMIT_ON)
            return dbc->diag.Error("HY024", "Invalid attribute value.");
        // Back to auto-commit: the open transaction is committed. Out of
        // auto-commit: what it committed is written first, so that a
        // rollback of the transaction that begins cannot undo it.
        if (number == SQL_AUTOCOMMIT_ON && dbc->autocommit == SQL_AUTOCOMMIT_OFF && dbc->connected)
            if (const SQLRETURN rc = SaveChanges(*dbc, dbc->diag); rc != SQL_SUCCESS)
                return rc;
        if (number == SQL_AUTOCOMMIT_OFF && dbc->autocommit == SQL_AUTOCOMMIT_ON && dbc->connected)
            if (const SQLRETURN rc = SaveAutocommittedChanges(*dbc); rc != SQL_SUCCESS)
                return rc;
        // The mode changes only after any write succeeded, so a failed write leaves the connection
        // in its old mode.
        dbc->autocommit = number;
        return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
        // Separate from the connect string's ReadOnly: setting read-write cannot lift a ReadOnly=1
        // connection.
        dbc->accessReadOnly = number == SQL_MODE_READ_ONLY;
        return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT:
        // Kept only for SQLGetConnectAttr.
        dbc->loginTimeout = number;
        return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_PACKET_SIZE:
        return SQL_SUCCESS;
    default:
        return dbc->diag.Error("HYC00", "Optional feature not implemented.");
    }
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER* length)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    SQLUINTEGER result = 0;
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        result = dbc->autocommit;
        break;
    case SQL_ATTR_ACCESS_MODE:
        // Read-only from either source.
        result = (dbc->readOnly || dbc->accessReadOnly) ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
        result = dbc->loginTimeout;
        break;
    case SQL_ATTR_TXN_ISOLATION:
        result = SQL_TXN_READ_COMMITTED;
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        result = dbc->connected ? SQL_CD_FALSE : SQL_CD_TRUE;
        break;
    default:
        return dbc->diag.Error("HYC00", "Optional feature not implemented.");
    }
    if (value)
        std::memcpy(value, &result, sizeof result);
    if (length)
        *length = sizeof result;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    const auto number = static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        if (number == SQL_CURSOR_FORWARD_ONLY || number == SQL_CURSOR_STATIC) {
            stmt->cursorType = number;
            return SQL_SUCCESS;
        }
        // Any other cursor type becomes static, with 01S02.
        stmt->cursorType = SQL_CURSOR_STATIC;
        return stmt->diag.Info("01S02", "Option value changed: the cursor is static.");
    case SQL_ATTR_CONCURRENCY:
        // Cursors are always read-only, whatever was asked.
        stmt->concurrency = SQL_CONCUR_READ_ONLY;
        return number == SQL_CONCUR_READ_ONLY ? SQL_SUCCESS
                                              : stmt->diag.Info("01S02", "Option value changed: read-only cursor.");
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
        // One row per fetch is fixed.
        return number == 1 ? SQL_SUCCESS : stmt->diag.Info("01S02", "Option value changed: one row at a time.");
    case SQL_ATTR_ROW_BIND_TYPE:
        return number == SQL_BIND_BY_COLUMN ? SQL_SUCCESS
                                            : stmt->diag.Error("HYC00", "Row-wise binding is not implemented.");
    case SQL_ATTR_QUERY_TIMEOUT:
        stmt->queryTimeout = number;
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
        // 0 means no limit (RunSelect applies it at execution).
        stmt->maxRows = number;
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        // Kept and written by every later fetch, so the application's variable must outlive them.
        stmt->rowsFetched = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        stmt->rowStatus = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return SQL_SUCCESS;
    default:
        return stmt->diag.Error("HYC00", "Optional feature not implemented.");
    }
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER* length)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    SQLULEN result = 0;
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        result = stmt->cursorType;
        break;
    case SQL_ATTR_CONCURRENCY:
        result = stmt->concurrency;
        break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
        result = 1;
        break;
    case SQL_ATTR_QUERY_TIMEOUT:
        result = stmt->queryTimeout;
        break;
    case SQL_ATTR_MAX_ROWS:
        result = stmt->maxRows;
        break;
    case SQL_ATTR_ROW_NUMBER:
        // Row numbers are 1-based: position 0 is row 1.
        if (!stmt->hasResult || stmt->position < 0 || stmt->position >= static_cast<std::int64_t>(stmt->rows.size()))
            return stmt->diag.Error("24000", "Invalid cursor state: no current row.");
        result = static_cast<SQLULEN>(stmt->position + 1);
        break;
    default:
        return stmt->diag.Error("HYC00", "Optional feature not implemented.");
    }
    if (value)
        std::memcpy(value, &result, sizeof result);
    if (length)
        *length = sizeof result;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                   SQLUSMALLINT completion)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    // A connection must be disconnected before it connects again.
    if (dbc->connected)
        return dbc->diag.Error("08002", "Connection name in use.");
    std::map<std::string, std::string> attributes;
    if (!ParseConnectString(FromSql(in, inLength), attributes))
        return dbc->diag.Error("HY000", "The connect string is malformed.");
    std::string path;
    // DBQ wins over DSN; a DSN alone takes its DBQ from odbc.ini.
    if (auto it = attributes.find("DBQ"); it != attributes.end())
        path = it->second;
    else if (auto dsn = attributes.find("DSN"); dsn != attributes.end() && !dsn->second.empty()) {
        char buffer[4096] = {};
        SQLGetPrivateProfileString(dsn->second.c_str(), "DBQ", "", buffer, sizeof buffer, "odbc.ini");
        path = buffer;
    }
    // There is no dialog to ask for a missing workbook: a prompt cannot be shown here.
    if (path.empty() && completion == SQL_DRIVER_PROMPT)
        return dbc->diag.Error("HY000", "No workbook given (DBQ) and no dialog to ask for one.");
    // A missing key keeps the default; a present value that is not true counts as false.
    const auto isSet = [&](const char* key, bool otherwise) {
        const auto found = attributes.find(key);
        return found == attributes.end() ? otherwise : IsTrue(found->second);
    };
    WorkbookOptions options;
    options.readOnly = isSet("READONLY", false);
    options.replace = isSet("REPLACE", false);
    // Leaving the check out lets a client that ignores the disconnect's
    // result lose rows without a word: only a plain false does it.
    if (const auto found = attributes.find("SAVECHECK"); found != attributes.end()) {
        const auto saveCheck = StrictBoolean(found->second);
        if (!saveCheck)
            return dbc->diag.Error("HY000",
                "SaveCheck=\"" + found->second
                    + "\" is neither true (1, true, yes, on) nor false (0, false, no, off).");
        options.saveCheck = *saveCheck;
    }
    const SQLRETURN rc = OpenWorkbook(*dbc, path, options);
    if (rc != SQL_SUCCESS)
        return rc;
    // The path goes out braced so that ';' and '}' in it survive being parsed again: "a}b" gives
    // DBQ={a}}b}.
    const std::string completed = "DRIVER={Microsoft Excel Driver (*.xls)};DBQ=" + Braced(path)
        + ";ReadOnly=" + (dbc->readOnly ? "1" : "0") + (dbc->saveCheck ? "" : ";SaveCheck=0");
    SQLSMALLINT length = 0;
    // A cut output string returns 01004, but the connection is open all the same.
    const SQLRETURN put = PutString(completed, out, outMax, &length, dbc->diag);
    if (outLength)
        *outLength = length;
    return put;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR*, SQLSMALLINT)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    if (dbc->connected)
        return dbc->diag.Error("08002", "Connection name in use.");
    // User and password are not used; options other than ReadOnly keep their defaults.
    const std::string name = FromSql(dsn, dsnLength);
    char path[4096] = {};
    char readOnly[16] = {};
    SQLGetPrivateProfileString(name.c_str(), "DBQ", "", path, sizeof path, "odbc.ini");
    SQLGetPrivateProfileString(name.c_str(), "ReadOnly", "0", readOnly, sizeof readOnly, "odbc.ini");
    WorkbookOptions options;
    options.readOnly = IsTrue(readOnly);
    return OpenWorkbook(*dbc, path, options);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    if (!dbc->connected)
        return dbc->diag.Error("08003", "Connection not open.");
    // In manual mode an open transaction must be ended first.
    if (dbc->beforeChanges && dbc->autocommit == SQL_AUTOCOMMIT_OFF)
        return dbc->diag.Error("25000", "Invalid transaction state: commit or roll back first.");
    // What auto-commit mode committed is written now. When that fails the
    // disconnect fails with the reason and the connection stays open with
    // the changes, for another try or a rollback that gives them up. A
    // replacement of the file by an empty workbook that no statement
    // followed is not written: no commit asked for it.
    if (const SQLRETURN rc = SaveAutocommittedChanges(*dbc); rc != SQL_SUCCESS)
        return rc;
    // Reached only after a successful write: the connection's statements are freed and the
    // workbook dropped.
    dbc->connected = false;
    for (XlsStmt* stmt : dbc->openStatements) {
        stmt->magic = 0;
        delete stmt;
    }
    dbc->openStatements.clear();
    dbc->workbook = XlsWorkbook{};
    dbc->beforeChanges.reset();
    dbc->path.clear();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    return Execute(*stmt, FromSql(text, length));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    if (stmt->hasResult)
        return stmt->diag.Error("24000", "Invalid cursor state: a result is still open.");
    XlsStatement st;
    std::string error;
    const std::string sql = FromSql(text, length);
    // Parsed now to report syntax errors at once; SQLExecute parses the stored text again.
    if (!ParseStatement(sql, st, error))
        return stmt->diag.Error("42000", error);
    stmt->prepared = sql;
    stmt->hasPrepared = true;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT handle)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    if (!stmt->hasPrepared)
        return stmt->diag.Error("HY010", "Function sequence error: nothing prepared.");
    // Runs against the workbook as it is at execution, not at preparation.
    return Execute(*stmt, stmt->prepared);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT handle, SQLSMALLINT* count)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    // Statements take no parameters, so the count is always 0.
    if (count)
        *count = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    std::vector<std::string> scratch;
    const auto* columns = ResultColumns(*stmt, scratch);
    if (count)
        *count = columns ? static_cast<SQLSMALLINT>(columns->size()) : 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    std::vector<std::string> scratch;
    const auto* columns = ResultColumns(*stmt, scratch);
    if (!columns)
        return stmt->diag.Error("07005", "Prepared statement not a cursor-specification.");
    if (column < 1 || column > columns->size())
        return stmt->diag.Error("07009", "Invalid descriptor index.");
    // Every column is text, described as the Excel driver described TEXT columns.
    if (type)
        *type = SQL_VARCHAR;
    if (size)
        *size = ReportedColumnSize;
    if (digits)
        *digits = 0;
    if (nullable)
        *nullable = SQL_NULLABLE;
    // The other outputs are set before the name, so a cut name still returns them, with 01004.
    return PutString((*columns)[column - 1], name, nameMax, nameLength, stmt->diag);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT textMax, SQLSMALLINT* textLength,
SQLLEN* number)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    std::vector<std::string> scratch;
    const auto* columns = ResultColumns(*stmt, scratch);
    if (!columns)
        return stmt->diag.Error("07005", "Prepared statement not a cursor-specification.");
    SQLLEN value = 0;
    auto putNumber = [&](SQLLEN v) {
        if (number)
            *number = v;
        return SQL_SUCCESS;
    };
    // Answered before the index check, so any column number works for the count.
    if (field == SQL_DESC_COUNT)
        return putNumber(static_cast<SQLLEN>(columns->size()));
    if (column < 1 || column > columns->size())
        return stmt->diag.Error("07009", "Invalid descriptor index.");
    const std::string& name = (*columns)[column - 1];
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_COLUMN_NAME:
        return PutString(name, text, textMax, textLength, stmt->diag);
    case SQL_DESC_TYPE_NAME:
        return PutString(std::string("VARCHAR"), text, textMax, textLength, stmt->diag);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
        // Literal prefix and suffix are "'" (text columns); the other names are empty.
        return PutString(std::string(field == SQL_DESC_LITERAL_PREFIX || field == SQL_DESC_LITERAL_SUFFIX ? "'" : ""),
                         text, textMax, textLength, stmt->diag);
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
        value = SQL_VARCHAR;
        break;
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
        value = ReportedColumnSize;
        break;
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
        value = SQL_NULLABLE;
        break;
    case SQL_DESC_SEARCHABLE:
        value = SQL_PRED_NONE;
        break;
    case SQL_DESC_UPDATABLE:
        value = SQL_ATTR_READONLY;
        break;
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_UNSIGNED:
        value = field == SQL_DESC_UNSIGNED ? SQL_TRUE : SQL_FALSE;
        break;
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_UNNAMED:
        // SQL_DESC_UNNAMED reports named columns; the others report 0.
        value = field == SQL_DESC_UNNAMED ? SQL_NAMED : 0;
        break;
    default:
        return stmt->diag.Error("HY091", "Invalid descriptor field identifier.");
    }
    return putNumber(value);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN bufferLength, SQLLEN* indicator)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    if (column < 1)
        return stmt->diag.Error("07009", "Invalid descriptor index: bookmarks are not supported.");
    if (bufferLength < 0)
        return stmt->diag.Error("HY090", "Invalid string or buffer length.");
    // bindings grows to reach column; binding a column again replaces its binding.
    if (stmt->bindings.size() < column)
        stmt->bindings.resize(column);
    stmt->bindings[column - 1] = ColumnBinding{cType, target, bufferLength, indicator};
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    return FetchTo(*stmt, SQL_FETCH_NEXT, 0);
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    return FetchTo(*stmt, orientation, offset);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN bufferLength, SQLLEN* indicator)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    if (!stmt->hasResult || stmt->position < 0 || stmt->position >= static_cast<std::int64_t>(stmt->rows.size()))
        return stmt->diag.Error("24000", "Invalid cursor state: no current row.");
    if (column < 1 || column > stmt->columns.size())
        return stmt->diag.Error("07009", "Invalid descriptor index.");
    if (bufferLength < 0)
        return stmt->diag.Error("HY090", "Invalid string or buffer length.");
    // A new column starts at its beginning; the same column goes on where the last call stopped,
    // and after its end a further call gives SQL_NO_DATA.
    if (stmt->getDataColumn != column) {
        stmt->getDataColumn = column;
        stmt->getDataOffset = 0;
        stmt->getDataDone = false;
    } else if (stmt->getDataDone) {
        return SQL_NO_DATA;
    }
    const std::string* cell = stmt->rows[static_cast<std::size_t>(stmt->position)].Find(column - 1);
    const SQLRETURN rc = PutValue(cell, cType, target, bufferLength, indicator, stmt->getDataOffset, stmt->diag);
    // Text types can be read in pieces, so a truncation warning leaves the column open; for a
    // number a warning ends it. Example: "abcdef" into 4 bytes gives "abc" with 01004, then "def",
    // then SQL_NO_DATA.
    const bool pieces = cType == SQL_C_CHAR || cType == SQL_C_DEFAULT || cType == SQL_C_BINARY || cType == SQL_C_WCHAR;
    if (rc == SQL_SUCCESS || (rc == SQL_SUCCESS_WITH_INFO && !pieces))
        stmt->getDataDone = true;
    return rc;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* count)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    if (count)
        *count = stmt->rowCount;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    if (!stmt->hasResult)
        return stmt->diag.Error("24000", "Invalid cursor state: no cursor is open.");
    CloseCursor(*stmt);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    // A statement has at most one result: it is closed and no other follows.
    CloseCursor(*stmt);
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT handle)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    // Succeeds without doing anything.
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT handle, SQLCHAR* name, SQLSMALLINT nameMax, SQLSMALLINT* nameLength)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    return PutString(stmt->cursorName, name, nameMax, nameLength, stmt->diag);
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT handle, SQLCHAR* name, SQLSMALLINT nameLength)
{
    XlsStmt* stmt = AsStmt(handle);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    stmt->diag.Clear();
    const std::string text = FromSql(name, nameLength);
    // Only an empty name is refused; duplicates among statements are not checked.
    if (text.empty())
        return stmt->diag.Error("34000", "Invalid cursor name.");
    stmt->cursorName = text;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC handle, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out, SQLINTEGER outMax,
                               SQLINTEGER* outLength)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    // Statements are returned unchanged.
    return PutString(FromSql(in, inLength), out, outMax, outLength, dbc->diag);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    Diagnostics* diag = DiagOf(type, handle);
    if (!diag)
        return SQL_INVALID_HANDLE;
    diag->Clear();
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
        return diag->Error("HY012", "Invalid transaction operation code.");
    // The driver manager ends an environment's transactions connection by connection.
    XlsDbc* dbc = type == SQL_HANDLE_DBC ? AsDbc(handle) : nullptr;
    // An environment handle or an unconnected connection ends nothing and succeeds.
    if (!dbc || !dbc->connected)
        return SQL_SUCCESS;
    // A failed write keeps the changes pending and sets writeFailed, for another commit or a
    // rollback.
    if (completion == SQL_COMMIT)
        return SaveChanges(*dbc, *diag);
    // In auto-commit mode every statement is committed: there is nothing to
    // roll back, except right after their write failed, when the rollback
    // gives up the changes the file could not take.
    if (dbc->autocommit == SQL_AUTOCOMMIT_OFF || dbc->writeFailed)
        DropChanges(*dbc);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT messageMax,
                                SQLSMALLINT* messageLength)
{
    Diagnostics* diag = DiagOf(type, handle);
    if (!diag)
        return SQL_INVALID_HANDLE;
    // record starts at 1; a negative buffer size is refused without a record.
    if (record < 1 || messageMax < 0)
        return SQL_ERROR;
    if (static_cast<std::size_t>(record) > diag->records.size())
        return SQL_NO_DATA;
    const DiagRecord& r = diag->records[static_cast<std::size_t>(record - 1)];
    if (state) {
        // At most five state characters and a terminator are written, so state needs six bytes.
        std::memcpy(state, r.sqlState.c_str(), std::min<std::size_t>(r.sqlState.size(), 5));
        state[std::min<std::size_t>(r.sqlState.size(), 5)] = '\0';
    }
    if (native)
        *native = r.native;
    // Truncating the message must not add a record to the diagnostics being read.
    Diagnostics scratch;
    return PutString(r.message, message, messageMax, messageLength, scratch);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT infoMax, SQLSMALLINT* infoLength)
{
    Diagnostics* diag = DiagOf(type, handle);
    if (!diag)
        return SQL_INVALID_HANDLE;
    Diagnostics scratch;
    if (record == 0) {
        switch (field) {
        case SQL_DIAG_NUMBER: {
            const SQLINTEGER count = static_cast<SQLINTEGER>(diag->records.size());
            if (info)
                std::memcpy(info, &count, sizeof count);
            return SQL_SUCCESS;
        }
        case SQL_DIAG_RETURNCODE:
            // The worst result of the handle's last call, as Diagnostics::Error and
            // Diagnostics::Info keep it.
            if (info)
                std::memcpy(info, &diag->returnCode, sizeof diag->returnCode);
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_COUNT: {
            const XlsStmt* stmt = type == SQL_HANDLE_STMT ? AsStmt(handle) : nullptr;
            const SQLLEN count = stmt ? stmt->rowCount : 0;
            if (info)
                std::memcpy(info, &count, sizeof count);
            return SQL_SUCCESS;
        }
        default:
            return SQL_ERROR;
        }
    }
    if (record < 1)
        return SQL_ERROR;
    if (static_cast<std::size_t>(record) > diag->records.size())
        return SQL_NO_DATA;
    const DiagRecord& r = diag->records[static_cast<std::size_t>(record - 1)];
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return PutString(r.sqlState, info, infoMax, infoLength, scratch);
    case SQL_DIAG_MESSAGE_TEXT:
        return PutString(r.message, info, infoMax, infoLength, scratch);
    case SQL_DIAG_NATIVE:
        if (info)
            std::memcpy(info, &r.native, sizeof r.native);
        return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        // "ODBC 3.0" for states beginning with IM, "ISO 9075" for every other.
        return PutString(std::string(r.sqlState.rfind("IM", 0) == 0 ? "ODBC 3.0" : "ISO 9075"), info, infoMax,
                         infoLength, scratch);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return PutString(std::string(), info, infoMax, infoLength, scratch);
    case SQL_DIAG_COLUMN_NUMBER:
    case SQL_DIAG_ROW_NUMBER: {
        const SQLLEN unknown = field == SQL_DIAG_COLUMN_NUMBER ? SQL_COLUMN_NUMBER_UNKNOWN : SQL_ROW_NUMBER_UNKNOWN;
        if (info)
            std::memcpy(info, &unknown, field == SQL_DIAG_COLUMN_NUMBER ? sizeof(SQLINTEGER) : sizeof(SQLLEN));
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT valueMax,
                             SQLSMALLINT* valueLength)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    // The information type decides the format: text through PutString, or a 16- or 32-bit number
    // of fixed size.
    auto text = [&](const std::string& s) { return PutString(s, value, valueMax, valueLength, dbc->diag); };
    auto u16 = [&](SQLUSMALLINT v) {
        if (value)
            std::memcpy(value, &v, sizeof v);
        if (valueLength)
            *valueLength = sizeof v;
        return SQL_SUCCESS;
    };
    auto u32 = [&](SQLUINTEGER v) {
        if (value)
            std::memcpy(value, &v, sizeof v);
        if (valueLength)
            *valueLength = sizeof v;
        return SQL_SUCCESS;
    };
    switch (type) {
    case SQL_DRIVER_NAME:
        return text("libtagsmithxls.so");
    case SQL_DRIVER_VER:
        return text("01.00.0000");
    case SQL_DRIVER_ODBC_VER:
        return text("03.00");
    case SQL_DBMS_NAME:
        return text("EXCEL");
    case SQL_DBMS_VER:
        return text("08.00.0000");
    case SQL_DATA_SOURCE_NAME:
    case SQL_SERVER_NAME:
    case SQL_USER_NAME:
        return text("");
    case SQL_DATABASE_NAME:
        return text(dbc->path);
    case SQL_DATA_SOURCE_READ_ONLY:
        return text(dbc->readOnly || dbc->accessReadOnly ? "Y" : "N");
    case SQL_IDENTIFIER_QUOTE_CHAR:
        return text("`");
    case SQL_SEARCH_PATTERN_ESCAPE:
    case SQL_CATALOG_NAME_SEPARATOR:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM:
        return text("");
    case SQL_TABLE_TERM:
        return text("TABLE");
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_PROCEDURES:
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_ROW_UPDATES:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_OUTER_JOINS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_LIKE_ESCAPE_CLAUSE:
    case SQL_COLUMN_ALIAS:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
    case SQL_INTEGRITY:
        return text("N");
    case SQL_TXN_CAPABLE:
        return u16(SQL_TC_ALL);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        // Results are copies of the sheet, so commits and rollbacks leave open cursors as they
        // are.
        return u16(SQL_CB_PRESERVE);
    case SQL_MAX_CONCURRENT_ACTIVITIES:
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_TABLES_IN_SELECT:
        return u16(type == SQL_MAX_TABLES_IN_SELECT ? 1 : 0);
    case SQL_MAX_COLUMN_NAME_LEN:
        return u16(64);
    case SQL_MAX_TABLE_NAME_LEN:
        return u16(XlsMaxSheetName);
    case SQL_MAX_COLUMNS_IN_TABLE:
    case SQL_MAX_COLUMNS_IN_SELECT:
        return u16(XlsMaxColumns);
    case SQL_MAX_CURSOR_NAME_LEN:
        return u16(64);
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_USER_NAME_LEN:
        return u16(0);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
        return u16(SQL_IC_MIXED);
    case SQL_NULL_COLLATION:
        return u16(SQL_NC_LOW);
    case SQL_CONCAT_NULL_BEHAVIOR:
        return u16(SQL_CB_NULL);
    case SQL_CORRELATION_NAME:
    case SQL_NON_NULLABLE_COLUMNS:
    case SQL_FILE_USAGE:
    case SQL_GROUP_BY:
        return u16(type == SQL_FILE_USAGE ? SQL_FILE_TABLE : 0);
    case SQL_TXN_ISOLATION_OPTION:
    case SQL_DEFAULT_TXN_ISOLATION:
        return u32(SQL_TXN_READ_COMMITTED);
    case SQL_GETDATA_EXTENSIONS:
        return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_SCROLL_OPTIONS:
        return u32(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC);
    case SQL_SCROLL_CONCURRENCY:
        return u32(SQL_SCCO_READ_ONLY);
    case SQL_FETCH_DIRECTION:
        return u32(SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR
                   | SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE);
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        return u32(SQL_CA1_NEXT
                   | (type == SQL_STATIC_CURSOR_ATTRIBUTES1 ? SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE : 0));
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_POS_OPERATIONS:
    case SQL_POSITIONED_STATEMENTS:
    case SQL_LOCK_TYPES:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_STATIC_SENSITIVITY:
    case SQL_ASYNC_MODE:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS:
    case SQL_PARAM_ARRAY_ROW_COUNTS:
    case SQL_PARAM_ARRAY_SELECTS:
    case SQL_BATCH_SUPPORT:
    case SQL_BATCH_ROW_COUNT:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_NUMERIC_FUNCTIONS:
    case SQL_STRING_FUNCTIONS:
    case SQL_SYSTEM_FUNCTIONS:
    case SQL_TIMEDATE_FUNCTIONS:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_MAX_BINARY_LITERAL_LEN:
    case SQL_MAX_INDEX_SIZE:
    case SQL_DROP_TABLE:
    case SQL_CATALOG_USAGE:
    case SQL_SCHEMA_USAGE:
    case SQL_SUBQUERIES:
    case SQL_UNION:
    case SQL_INFO_SCHEMA_VIEWS:
    case SQL_SQL92_PREDICATES:
        return u32(0);
    case SQL_ALTER_TABLE:
        return u32(SQL_AT_ADD_COLUMN);
    case SQL_CREATE_TABLE:
        return u32(SQL_CT_CREATE_TABLE);
    case SQL_INSERT_STATEMENT:
        return u32(SQL_IS_INSERT_LITERALS);
    case SQL_ODBC_INTERFACE_CONFORMANCE:
        return u32(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE:
        return u32(SQL_SC_SQL92_ENTRY);
    case SQL_ODBC_API_CONFORMANCE:
        return u16(SQL_OAC_LEVEL1);
    case SQL_ODBC_SQL_CONFORMANCE:
        return u16(SQL_OSC_MINIMUM);
    case SQL_CURSOR_SENSITIVITY:
        return u32(SQL_INSENSITIVE);
    default:
        return dbc->diag.Error("HY096", "Information type out of range.");
    }
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported)
{
    XlsDbc* dbc = AsDbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diag.Clear();
    if (!supported)
        return SQL_SUCCESS;
    if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
        std::memset(supported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof(SQLUSMALLINT));
        for (SQLUSMALLINT f : SupportedFunctions)
            supported[f >> 4] = static_cast<SQLUSMALLINT>(supported[f >> 4] | (1 << (f & 0x000F)));
        return SQL_SUCCESS;
    }
    if (function == SQL_API_ALL_FUNCTIONS) {
        // The older list is 100 flags, one per function number; only numbers below 100 fit.
        std::memset(supported, 0, 100 * sizeof(SQLUSMALLINT));
        for (SQLUSMALLINT f : SupportedFunctions)
            if (f < 100)
                supported[f] = SQL_TRUE;
        return SQL_SUCCESS;
    }
    *supported = SQL_FALSE;
    // A single function is supported only if it is in SupportedFunctions.
    for (SQLUSMALLINT f : SupportedFunctions)
        if (f == function)
            *supported = SQL_TRUE;
    return SQL_SUCCESS;
}

} // extern "C"
