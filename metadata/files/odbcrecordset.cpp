/*
 * Reads the rows of one ODBC statement. The statement is either one that Open allocates through
 * COdbcDatabase::AllocateStatement and Close frees, or one handed to Attach, which it never frees.
 * After execution, BindColumns describes each result column and picks a C type for it. Each
 * successful fetch then copies the whole row into the Column entries with SQLGetData, so the
 * GetField overloads only read those cached values. Open and Attach both end by fetching the first
 * row; eof_ is true whenever there is no current row. Failures are recorded in the database's
 * error list.
 */
#include "metadata/files/odbcrecordset.h"

#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcerrors.h"

#include <charconv>
#include <cstring>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace {

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

//! Leading decimal number of text (blanks before it skipped), 0 when there is none.
double ParseDecimal(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    // from_chars rejects a leading plus sign, so it is skipped here. For example, " +3.5x" gives
    // 3.5 and "abc" gives 0.
    if (first < last && *first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() ? value : 0.0;
}

} // namespace

struct COdbcRecordset::Column {
    std::string name;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_CHAR;
    // Used only by GetColumnSize; text values are read in chunks of any length, whatever this
    // says.
    int bufferSize = 256;
    // The current row's value: text for SQL_C_CHAR, else the C value.
    std::string text;
    // Only the member matching cType holds a meaningful value; ClearValue zeroes all of it.
    union {
        SQLINTEGER integer;
        SQLCHAR bit;
        SQLREAL real;
        SQLDOUBLE dbl;
        SQL_DATE_STRUCT date;
        SQL_TIME_STRUCT time;
        SQL_TIMESTAMP_STRUCT timestamp;
    } value{};
    // Stays true when the value is NULL or could not be read.
    bool isNull = true;

    void ClearValue()
    {
        text.clear();
        std::memset(&value, 0, sizeof value);
        isNull = true;
    }
};

struct COdbcRecordset::Private {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    bool attached = false;
    int cursorKind = DbCursorForwardOnly;
    int options = 0;
    std::int32_t queryTimeout = -1;
    std::vector<Column> columns;
    //! One buffer for every SQLGetData of text: a row of many empty cells
    //! costs no allocation each.
    std::vector<char> chunk = std::vector<char>(4096);
};

COdbcRecordset::COdbcRecordset(COdbcDatabase& database) : database_(database), d_(std::make_unique<Private>()) {}

COdbcRecordset::~COdbcRecordset() { Close(); }

bool COdbcRecordset::IsOpen() const { return d_->statement != SQL_NULL_HSTMT; }

int COdbcRecordset::Open(std::string_view sql, int cursorKind, int options)
{
    // Closing first releases any statement from an earlier Open or Attach.
    Close();
    d_->cursorKind = cursorKind;
    d_->options = options;
    // The database's timeout is taken once, at open; later changes to it do not affect this
    // recordset.
    d_->queryTimeout = database_.GetQueryTimeout();
    SQLHSTMT stmt = database_.AllocateStatement(cursorKind);
    if (!stmt)
        return 0;
    d_->statement = stmt;
    OdbcApplyQueryTimeout(stmt, d_->queryTimeout);
    std::string text(sql);
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                                       static_cast<SQLINTEGER>(text.size()));
    // On failure the statement stays in d_ and is freed by the next Close.
    if (!Succeeded(rc) && rc != SQL_NO_DATA)
        return database_.CollectErrors(stmt);
    if (!BindColumns())
        return 0;
    // Returns 1 even for an empty result; eof_ then tells the caller there is no row.
    return MoveNext();
}

int COdbcRecordset::BindColumns()
{
    d_->columns.clear();
    SQLSMALLINT count = 0;
    if (!Succeeded(SQLNumResultCols(d_->statement, &count)))
        return database_.CollectErrors(d_->statement);
    // A negative count is clamped to zero columns.
    d_->columns.resize(static_cast<std::size_t>(std::max<SQLSMALLINT>(count, 0)));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        Column& column = d_->columns[static_cast<std::size_t>(i)];
        std::vector<SQLCHAR> name(256, 0);
        SQLSMALLINT nameLength = 0, sqlType = SQL_UNKNOWN_TYPE, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // The result is not checked, and names longer than 255 characters are cut.
        SQLDescribeCol(d_->statement, static_cast<SQLUSMALLINT>(i + 1), name.data(),
                       static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType, &size, &digits, &nullable);
        column.name = reinterpret_cast<const char*>(name.data());
        column.sqlType = sqlType;
        // Clamped so the int sizes below cannot overflow; for example, a NUMERIC of 10 digits gets
        // a size of 12.
        const int columnSize = size > 0x7FFFFFF0u ? 0x7FFFFFF0 : static_cast<int>(size);
        switch (sqlType) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // Room for the sign and the decimal point besides the digits.
            column.cType = SQL_C_CHAR;
            column.bufferSize = columnSize + 2;
            break;
        case SQL_VARCHAR:
            column.cType = SQL_C_CHAR;
            column.bufferSize = columnSize;
            break;
        case SQL_INTEGER:
        case SQL_SMALLINT:
            // A SMALLINT is an integer, not a bit: values above 1 must survive.
            column.cType = SQL_C_LONG;
            column.bufferSize = 4;
            break;
        case SQL_FLOAT:
            column.cType = SQL_C_FLOAT;
            column.bufferSize = 4;
            break;
        case SQL_DOUBLE:
            column.cType = SQL_C_DOUBLE;
            column.bufferSize = 8;
            break;
        case SQL_BIT:
            column.cType = SQL_C_BIT;
            column.bufferSize = 1;
            break;
        case SQL_DATE:
        case SQL_TYPE_DATE:
            column.cType = SQL_C_TYPE_DATE;
            column.bufferSize = 6;
            break;
        case SQL_TIME:
        case SQL_TYPE_TIME:
            column.cType = SQL_C_TYPE_TIME;
            column.bufferSize = 6;
            break;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
            column.cType = SQL_C_TYPE_TIMESTAMP;
            column.bufferSize = 16;
            break;
        // Every other type, including SQL_CHAR and long or binary types, is read as text.
        default:
            column.cType = SQL_C_CHAR;
            column.bufferSize = 256;
            break;
        }
    }
    return 1;
}

void COdbcRecordset::ReadRow()
{
    // Values are fetched with SQLGetData right after the row is fetched, in
    // column order, so text of any length arrives whole.
    SQLUSMALLINT number = 0;
    for (Column& column : d_->columns) {
        ++number;
        column.ClearValue();
        SQLLEN indicator = 0;
        // Non-text values are read in one call into the union.
        if (column.cType != SQL_C_CHAR) {
            const SQLRETURN rc = SQLGetData(d_->statement, number, column.cType, &column.value, sizeof column.value,
                                            &indicator);
            // If the value is NULL or the read fails, it stays zero and isNull stays true.
            if (Succeeded(rc) && indicator != SQL_NULL_DATA)
                column.isNull = false;
            else
                std::memset(&column.value, 0, sizeof column.value);
            continue;
        }
        std::vector<char>& chunk = d_->chunk;
        for (;;) {
            const SQLRETURN rc = SQLGetData(d_->statement, number, SQL_C_CHAR, chunk.data(),
                                            static_cast<SQLLEN>(chunk.size()), &indicator);
            if (!Succeeded(rc) || indicator == SQL_NULL_DATA)
                break;
            column.isNull = false;
            const std::size_t room = chunk.size() - 1;
            // More remains when the driver returned truncation info with a length that is unknown
            // or larger than room. For example, a 10000-byte value takes two full chunks of 4095
            // bytes, then a final 1810 bytes with SQL_SUCCESS.
            const bool more = rc == SQL_SUCCESS_WITH_INFO
                && (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room);
            // The last piece is measured with strlen, so a value with an embedded zero byte ends
            // there.
            const std::size_t got = more ? room : std::strlen(chunk.data());
            column.text.append(chunk.data(), got);
            if (!more)
                break;
        }
    }
}

int COdbcRecordset::Fetch(int orientation, std::int64_t row)
{
    // Cleared first so that a failed fetch or the end of data leaves empty values behind.
    for (Column& column : d_->columns)
        column.ClearValue();
    if (!d_->statement) {
        eof_ = true;
        return 0;
    }
    // SQLFetch handles the next-row case, so forward-only cursors work; the other directions need
    // a scrollable cursor.
    const SQLRETURN rc = orientation == SQL_FETCH_NEXT
        ? SQLFetch(d_->statement)
        : SQLFetchScroll(d_->statement, static_cast<SQLSMALLINT>(orientation), static_cast<SQLLEN>(row));
    eof_ = !Succeeded(rc);
    if (!eof_)
        ReadRow();
    // Running past the last row returns 1 with eof_ set; only real errors return 0.
    if (Succeeded(rc) || rc == SQL_NO_DATA)
        return 1;
    return database_.CollectErrors(d_->statement);
}

int COdbcRecordset::MoveNext() { return Fetch(SQL_FETCH_NEXT, 0); }
int COdbcRecordset::MovePrev() { return Fetch(SQL_FETCH_PRIOR, 0); }
int COdbcRecordset::MoveAbs(std::int64_t row) { return Fetch(SQL_FETCH_ABSOLUTE, row); }
int COdbcRecordset::MoveFirst() { return Fetch(SQL_FETCH_FIRST, 0); }
int COdbcRecordset::MoveLast() { return Fetch(SQL_FETCH_LAST, 0); }

void COdbcRecordset::Close()
{
    d_->columns.clear();
    // An attached statement belongs to its source and is only forgotten here, never freed.
    if (d_->statement && !d_->attached)
        SQLFreeHandle(SQL_HANDLE_STMT, d_->statement);
    d_->statement = SQL_NULL_HSTMT;
    d_->attached = false;
    eof_ = true;
}

int COdbcRecordset::Attach(void* statement)
{
    // Attaching the same statement again keeps its column list and only fetches the next row.
    if (!d_->attached || d_->statement != statement) {
        Close();
        d_->statement = statement;
        d_->attached = true;
        if (!BindColumns())
            return 0;
    }
    return MoveNext();
}

std::int64_t COdbcRecordset::GetRowCount()
{
    if (!d_->statement)
        return 0;
    SQLLEN count = 0;
    if (!Succeeded(SQLRowCount(d_->statement, &count)))
        return 0;
    return count;
}

const COdbcRecordset::Column* COdbcRecordset::ColumnAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= d_->columns.size())
        return nullptr;
    return &d_->columns[static_cast<std::size_t>(index)];
}

bool COdbcRecordset::GetField(int index, std::string& value)
{
    const Column* column = ColumnAt(index);
    if (!column || column->cType != SQL_C_CHAR)
        return false;
    value = column->text;
    return true;
}

bool COdbcRecordset::GetField(int index, DbSystemTime& value)
{
    // Reset first, so every path that returns leaves a zeroed time for a missing row or NULL
    // value.
    value = DbSystemTime{};
    const Column* column = ColumnAt(index);
    if (!column)
        return false;
    const auto& v = column->value;
    switch (column->cType) {
    case SQL_C_TYPE_DATE:
        // A zero year marks a NULL or unread value, which leaves the date fields zero.
        if (v.date.year != 0) {
            value.wYear = static_cast<std::uint16_t>(v.date.year);
            value.wMonth = v.date.month;
            value.wDay = v.date.day;
        }
        return true;
    case SQL_C_TYPE_TIME:
        value.wHour = v.time.hour;
        value.wMinute = v.time.minute;
        value.wSecond = v.time.second;
        return true;
    case SQL_C_TYPE_TIMESTAMP:
        if (v.timestamp.year != 0) {
            value.wYear = static_cast<std::uint16_t>(v.timestamp.year);
            value.wMonth = v.timestamp.month;
            value.wDay = v.timestamp.day;
            value.wHour = v.timestamp.hour;
            value.wMinute = v.timestamp.minute;
            value.wSecond = v.timestamp.second;
            // The fraction is in nanoseconds; for example, 123456789 becomes 123 milliseconds.
            value.wMilliseconds = static_cast<std::uint16_t>(v.timestamp.fraction / 1000000u);
        }
        return true;
    default:
        return false;
    }
}

bool COdbcRecordset::GetField(int index, char* buffer, int size)
{
    const Column* column = ColumnAt(index);
    if (!column || column->cType != SQL_C_CHAR)
        return false;
    OdbcCopyText(column->text, buffer, size);
    return true;
}

bool COdbcRecordset::GetField(int index, bool& value)
{
    const Column* column = ColumnAt(index);
    if (!column)
        return false;
    if (column->cType == SQL_C_LONG || column->cType == SQL_C_ULONG) {
        // Any nonzero integer is true, so a SMALLINT holding 5 reads as true.
        value = column->value.integer != 0;
        return true;
    }
    if (column->cType == SQL_C_BIT) {
        value = column->value.bit != 0;
        return true;
    }
    return false;
}

bool COdbcRecordset::GetField(int index, double& value)
{
    const Column* column = ColumnAt(index);
    if (!column)
        return false;
    if (column->cType == SQL_C_CHAR) {
        // Text columns are parsed, so a NUMERIC read as "12.50" gives 12.5; text without a leading
        // number gives 0.
        value = ParseDecimal(column->text);
        return true;
    }
    if (column->cType == SQL_C_DOUBLE) {
        value = column->value.dbl;
        return true;
    }
    return false;
}

bool COdbcRecordset::GetField(int index, float& value)
{
    const Column* column = ColumnAt(index);
    if (!column)
        return false;
    if (column->cType == SQL_C_CHAR) {
        value = static_cast<float>(ParseDecimal(column->text));
        return true;
    }
    if (column->cType == SQL_C_FLOAT) {
        value = column->value.real;
        return true;
    }
    return false;
}

bool COdbcRecordset::GetField(int index, std::int32_t& value)
{
    const Column* column = ColumnAt(index);
    // Only integer columns qualify; a NULL value reads as 0.
    if (!column || (column->cType != SQL_C_LONG && column->cType != SQL_C_ULONG))
        return false;
    value = column->value.integer;
    return true;
}

int COdbcRecordset::GetColumnSize(int index)
{
    const Column* column = ColumnAt(index);
    return column ? column->bufferSize : 0;
}

bool COdbcRecordset::GetColumnName(int index, char* buffer, int size)
{
    const Column* column = ColumnAt(index);
    if (!column)
        return false;
    OdbcCopyText(column->name, buffer, size);
    return true;
}

int COdbcRecordset::GetColumnType(int index)
{
    const Column* column = ColumnAt(index);
    if (!column)
        return DbTypeOther;
    // The mapping uses the described SQL type, not the C type, so SMALLINT reports DbTypeOther
    // although it is read as an integer.
    switch (column->sqlType) {
    case SQL_INTEGER:
        return DbTypeInteger;
    case SQL_FLOAT:
        return DbTypeFloat;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_DOUBLE:
        return DbTypeDecimal;
    case SQL_CHAR:
    case SQL_VARCHAR:
        return DbTypeText;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return DbTypeDate;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return DbTypeTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return DbTypeTimestamp;
    default:
        return DbTypeOther;
    }
}

int COdbcRecordset::GetColumnIndex(std::string_view name)
{
    // The first exact, case-sensitive match wins.
    for (std::size_t i = 0; i < d_->columns.size(); ++i)
        if (d_->columns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int COdbcRecordset::GetColumnCount() { return static_cast<int>(d_->columns.size()); }

std::int64_t COdbcRecordset::GetRowNumber()
{
    if (!d_->statement)
        return -1;
    SQLULEN row = 0;
    if (!Succeeded(SQLGetStmtAttr(d_->statement, SQL_ATTR_ROW_NUMBER, &row, SQL_IS_UINTEGER, nullptr)))
        return -1;
    return static_cast<std::int64_t>(row);
}

int COdbcRecordset::NextResultset()
{
    if (!d_->statement)
        return 0;
    // SQL_NO_DATA, when there are no further results, is not a success here, so the call returns 0
    // with diagnostics collected.
    if (!Succeeded(SQLMoreResults(d_->statement)))
        return database_.CollectErrors(d_->statement);
    return MoveNext();
}

int COdbcRecordset::Cancel()
{
    if (!d_->statement)
        return 0;
    // SQLCancel is sent straight to the statement; the rows already cached in the columns are
    // kept.
    if (!Succeeded(SQLCancel(d_->statement)))
        return database_.CollectErrors(d_->statement);
    return 1;
}

std::string COdbcRecordset::GetCursorName()
{
    if (!d_->statement)
        return {};
    return OdbcStatementCursorName(d_->statement);
}

int COdbcRecordset::SetCursorName(std::string_view name)
{
    if (!d_->statement)
        return 0;
    return database_.SetStatementCursorName(d_->statement, name);
}
