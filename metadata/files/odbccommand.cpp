/*
 * Wraps one ODBC statement handle taken from the database for a given cursor kind. Create either
 * prepares the SQL at once or keeps its text for direct execution on each Execute. Bind and the
 * SetParam overloads bind input parameters by zero-based index, and Execute runs the statement:
 * date and time values are fed at execution time through SQLParamData and SendDataAtExec, and the
 * statement is then optionally handed to an ODBC recordset. Parameter state lives in the heap-held
 * Private block, so the addresses given to the driver stay fixed while the command lives. Methods
 * return 1 on success, 0 on a local failure, or the result of database_.CollectErrors after a
 * driver failure.
 */
#include "metadata/files/odbccommand.h"

#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcrecordset.h"

#include <array>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

namespace {

// A success with warnings still counts as success, so driver diagnostics alone never fail a call.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// One bound parameter. The driver keeps the address of indicator and reads it at execute time, so
// an entry must stay where it is while the parameter is bound.
struct Param {
    const void* value = nullptr;
    SQLSMALLINT cType = 0;
    // Holds SQL_NTS, SQL_NULL_DATA, SQL_DATA_AT_EXEC or a byte length, as Bind was given.
    SQLLEN indicator = 0;
    SQLLEN bufferLength = 0;
    // Date-time values are sent at execution time from this converted copy.
    SQL_TIMESTAMP_STRUCT converted{};
};

} // namespace

struct COdbcCommand::Private {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    std::string text;
    // Chooses between SQLExecute of the prepared statement and SQLExecDirect of the kept text.
    bool prepared = false;
    // Set after a run, so that a prepared statement's open cursor is closed before it runs again.
    bool executed = false;
    int options = 0;
    int paramCount = 0;
    // Indexed by the zero-based parameter index; only the first paramCount entries are searched
    // for at-exec data.
    std::array<Param, COdbcCommand::MaxParams> params{};
};

COdbcCommand::COdbcCommand(COdbcDatabase& database) : database_(database), d_(std::make_unique<Private>()) {}

COdbcCommand::~COdbcCommand() { Close(); }

bool COdbcCommand::IsOpen() const { return d_->statement != SQL_NULL_HSTMT; }

int COdbcCommand::Create(std::string_view sql, int cursorKind, int options)
{
    Close();
    SQLHSTMT stmt = database_.AllocateStatement(cursorKind);
    if (!stmt)
        return 0;
    d_->statement = stmt;
    // With DbCommandPrepared the SQL is sent to the driver now and text stays empty; otherwise the
    // text is kept and sent on every Execute.
    d_->prepared = (options & DbCommandPrepared) != 0;
    if (d_->prepared) {
        std::string text(sql);
        if (!Succeeded(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()))))
            return database_.CollectErrors(stmt);
    } else {
        d_->text.assign(sql);
    }
    // Parameters of an earlier statement do not carry over: Close freed it, and the count starts
    // again.
    d_->paramCount = 0;
    d_->executed = false;
    d_->options = options;
    return 1;
}

int COdbcCommand::Execute(IDbRecordset* recordset)
{
    if (!d_->statement)
        return 0;
    OdbcApplyQueryTimeout(d_->statement, queryTimeout_);
    SQLRETURN rc;
    if (d_->prepared) {
        // SQL_CLOSE only closes the cursor, so the prepared plan and the parameter bindings stay
        // in place for the new run.
        if (d_->executed)
            SQLFreeStmt(d_->statement, SQL_CLOSE);
        rc = SQLExecute(d_->statement);
    } else {
        SQLFreeStmt(d_->statement, SQL_CLOSE);
        rc = SQLExecDirect(d_->statement, reinterpret_cast<SQLCHAR*>(d_->text.data()),
                           static_cast<SQLINTEGER>(d_->text.size()));
    }
    // SQL_NEED_DATA means at least one SQL_DATA_AT_EXEC parameter waits. Each SQLParamData call
    // returns the pointer that was bound for it (the Param entry's address), and the loop ends
    // when the driver returns the statement's final result.
    while (rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(d_->statement, &token);
        if (rc == SQL_NEED_DATA && !SendDataAtExec(token))
            return database_.CollectErrors(d_->statement);
    }
    // SQL_NO_DATA is accepted, as for a searched UPDATE or DELETE that touches no rows.
    if (!Succeeded(rc) && rc != SQL_NO_DATA)
        return database_.CollectErrors(d_->statement);
    d_->executed = true;
    if (!recordset)
        return 1;
    // Only an ODBC recordset can take the statement; any other kind returns 0 even though the
    // statement has already run.
    auto* odbc = dynamic_cast<COdbcRecordset*>(recordset);
    if (!odbc)
        return 0;
    return odbc->Attach(d_->statement);
}

// Finds the Param whose address equals the token that Bind bound, converts its DbSystemTime and
// puts it. Returns 0 when no entry matches or SQLPutData fails.
int COdbcCommand::SendDataAtExec(void* token)
{
    for (int i = 0; i < d_->paramCount; ++i) {
        Param& param = d_->params[static_cast<std::size_t>(i)];
        if (static_cast<const void*>(&param) != token)
            continue;
        const auto& time = *static_cast<const DbSystemTime*>(param.value);
        SQL_TIMESTAMP_STRUCT& out = param.converted;
        out = {};
        if (param.cType == SQL_C_TYPE_DATE || param.cType == SQL_C_TYPE_TIMESTAMP) {
            // A zero year becomes 1970-01-01. Date and timestamp values with a zero year are
            // normally bound as NULL by SetParam and never reach this point.
            const bool noDate = time.wYear == 0;
            out.year = static_cast<SQLSMALLINT>(noDate ? 1970 : time.wYear);
            out.month = noDate ? 1 : time.wMonth;
            out.day = noDate ? 1 : time.wDay;
        }
        if (param.cType == SQL_C_TYPE_TIME || param.cType == SQL_C_TYPE_TIMESTAMP) {
            out.hour = time.wHour;
            out.minute = time.wMinute;
            out.second = time.wSecond;
        }
        if (param.cType == SQL_C_TYPE_TIMESTAMP)
            out.fraction = static_cast<SQLUINTEGER>(time.wMilliseconds % 1000) * 1000000u;
        SQLRETURN rc;
        // Dates and times are put as their own smaller structs, built from the fields filled
        // above.
        if (param.cType == SQL_C_TYPE_DATE) {
            SQL_DATE_STRUCT date{out.year, out.month, out.day};
            rc = SQLPutData(d_->statement, &date, sizeof date);
        } else if (param.cType == SQL_C_TYPE_TIME) {
            SQL_TIME_STRUCT t{out.hour, out.minute, out.second};
            rc = SQLPutData(d_->statement, &t, sizeof t);
        } else {
            rc = SQLPutData(d_->statement, &out, sizeof out);
        }
        return Succeeded(rc) ? 1 : 0;
    }
    return 0;
}

// Steps past any pending result sets before the handle is freed. The text and the executed flag
// are reset even when no statement is open.
void COdbcCommand::Close()
{
    d_->text.clear();
    if (d_->statement) {
        while (Succeeded(SQLMoreResults(d_->statement))) {
        }
        SQLFreeHandle(SQL_HANDLE_STMT, d_->statement);
        d_->statement = SQL_NULL_HSTMT;
        d_->paramCount = 0;
    }
    d_->executed = false;
}

// A return of 0 also covers no statement and a failed call, and drivers may report -1 when the
// count is unknown.
std::int64_t COdbcCommand::GetRowCount()
{
    if (!d_->statement)
        return 0;
    SQLLEN count = 0;
    if (!Succeeded(SQLRowCount(d_->statement, &count)))
        return 0;
    return count;
}

// index is zero-based, and ODBC numbers parameters from 1. The value pointer is stored, not
// copied, so the caller's data must stay valid until Execute.
int COdbcCommand::Bind(int index, short cType, short sqlType, std::uint64_t columnSize, short digits,
                       const void* value, std::int64_t bufferLength, std::int64_t indicator)
{
    if (!d_->statement || index < 0 || index >= MaxParams)
        return 0;
    Param& param = d_->params[static_cast<std::size_t>(index)];
    param.value = value;
    param.cType = cType;
    param.indicator = static_cast<SQLLEN>(indicator);
    param.bufferLength = static_cast<SQLLEN>(bufferLength);
    // Data sent at execution time is identified by the entry's own address.
    const bool atExec = indicator == SQL_DATA_AT_EXEC;
    SQLPOINTER pointer = atExec ? static_cast<SQLPOINTER>(&param) : const_cast<void*>(value);
    const SQLRETURN rc = SQLBindParameter(d_->statement, static_cast<SQLUSMALLINT>(index + 1), SQL_PARAM_INPUT,
                                          cType, sqlType, static_cast<SQLULEN>(columnSize), digits, pointer,
                                          param.bufferLength, &param.indicator);
    if (!Succeeded(rc))
        return database_.CollectErrors(d_->statement);
    // The count is the highest bound index plus one, so gaps below it are scanned too.
    d_->paramCount = std::max(d_->paramCount, index + 1);
    return 1;
}

int COdbcCommand::SetParam(int index, const std::string& value)
{
    // The column size is the text's own length: a fixed 255 would cut longer text.
    const std::uint64_t size = std::max<std::uint64_t>(value.size(), 1);
    // For example, "abc" gives column size 3 and buffer length 4 (with the terminator), sent as
    // SQL_NTS; an empty string still gets column size 1.
    return Bind(index, SQL_C_CHAR, SQL_VARCHAR, size, 0, value.c_str(), static_cast<std::int64_t>(value.size() + 1),
                SQL_NTS);
}

int COdbcCommand::SetParam(int index, const DbSystemTime& value, int kind)
{
    // Column sizes are 10 for yyyy-mm-dd, 8 for hh:mm:ss, and 23 with 3 digits for a timestamp
    // with milliseconds. A zero year sends NULL, but a time is always sent.
    if (kind == DbParamDate)
        return Bind(index, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &value, 0,
                    value.wYear == 0 ? SQL_NULL_DATA : SQL_DATA_AT_EXEC);
    if (kind == DbParamTime)
        return Bind(index, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &value, 0, SQL_DATA_AT_EXEC);
    return Bind(index, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &value, 0,
                value.wYear == 0 ? SQL_NULL_DATA : SQL_DATA_AT_EXEC);
}

int COdbcCommand::SetParam(int index, const double& value)
{
    return Bind(index, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &value, sizeof value, sizeof value);
}

int COdbcCommand::SetParam(int index, const float& value)
{
    return Bind(index, SQL_C_FLOAT, SQL_REAL, 0, 0, &value, sizeof value, sizeof value);
}

int COdbcCommand::SetParam(int index, const bool& value)
{
    static_assert(sizeof(bool) == 1, "SQL_C_BIT reads one byte");
    return Bind(index, SQL_C_BIT, SQL_BIT, 0, 0, &value, 1, 1);
}

int COdbcCommand::SetParam(int index, const char* value, int length)
{
    // A null pointer binds SQL NULL.
    if (!value)
        return Bind(index, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, SQL_NULL_DATA);
    // A negative length takes strlen and SQL_NTS; otherwise exactly length bytes are sent, so
    // ("abcdef", 3) sends "abc".
    const std::size_t size = length < 0 ? std::strlen(value) : static_cast<std::size_t>(length);
    return Bind(index, SQL_C_CHAR, SQL_VARCHAR, std::max<std::uint64_t>(size, 1), 0, value,
                static_cast<std::int64_t>(size), length < 0 ? SQL_NTS : static_cast<std::int64_t>(size));
}

int COdbcCommand::SetParam(int index, const std::int32_t& value)
{
    return Bind(index, SQL_C_LONG, SQL_INTEGER, 10, 0, &value, sizeof value, sizeof value);
}

int COdbcCommand::SetOption(int option, std::uintptr_t value)
{
    if (!d_->statement)
        return 0;
    // The value is passed as a pointer-sized integer with SQL_IS_UINTEGER, so only integer-valued
    // statement attributes fit this call.
    if (!Succeeded(SQLSetStmtAttr(d_->statement, option, reinterpret_cast<SQLPOINTER>(value), SQL_IS_UINTEGER)))
        return database_.CollectErrors(d_->statement);
    return 1;
}

int COdbcCommand::SetCursorName(std::string_view name)
{
    if (!d_->statement)
        return 0;
    return database_.SetStatementCursorName(d_->statement, name);
}
