/*
 * Wraps one ODBC connection handle and one statement handle for direct execution. Open allocates
 * both from the environment that COdbcSystem holds, and Close frees them; Open and the destructor
 * both call Close first. Every failing call passes its diagnostics into errors_ through
 * CollectErrors, which returns 0, so callers can return its result directly. Transactions work by
 * switching auto-commit off in BeginTransaction and back on only after SQLEndTran succeeds.
 * Recordsets get their own statements from AllocateStatement and use the free helpers here to set
 * the cursor kind, query timeout and cursor name.
 */
#include "metadata/files/odbcdatabase.h"

#include "metadata/files/odbcsystem.h"
#include "metadata/files/sqlquote.h"

#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace {

// ODBC passes integer attribute values in the pointer argument itself, so the number is cast to a
// pointer rather than pointed to.
SQLPOINTER IntegerValue(std::uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

// SQL_NO_DATA and SQL_NEED_DATA count as failures here; callers that accept SQL_NO_DATA test for
// it themselves.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

} // namespace

void OdbcApplyCursorKind(void* statement, int cursorKind)
{
    // Unknown kinds keep a forward-only cursor with lock concurrency. Keyset keeps lock
    // concurrency, while static and both forward-only kinds are read-only.
    std::uintptr_t type = SQL_CURSOR_FORWARD_ONLY;
    std::uintptr_t concurrency = SQL_CONCUR_LOCK;
    switch (cursorKind) {
    case DbCursorKeyset:
        type = SQL_CURSOR_KEYSET_DRIVEN;
        break;
    case DbCursorStatic:
        type = SQL_CURSOR_STATIC;
        concurrency = SQL_CONCUR_READ_ONLY;
        break;
    case DbCursorForwardOnly:
    case DbCursorForwardOnlyClose:
        concurrency = SQL_CONCUR_READ_ONLY;
        break;
    default:
        break;
    }
    // Return codes are not checked, so a refused attribute leaves the statement as the driver set
    // it, with nothing recorded in the error list.
    SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, IntegerValue(type), SQL_IS_UINTEGER);
    SQLSetStmtAttr(statement, SQL_ATTR_CONCURRENCY, IntegerValue(concurrency), SQL_IS_UINTEGER);
}

void OdbcApplyQueryTimeout(void* statement, std::int32_t seconds)
{
    // -1 is the marker for the driver's default; 0 is passed through and, in ODBC, means no
    // timeout.
    if (seconds != -1)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, IntegerValue(static_cast<std::uint32_t>(seconds)),
                       SQL_IS_UINTEGER);
}

COdbcDatabase::COdbcDatabase(COdbcSystem& system) : system_(system) {}

COdbcDatabase::~COdbcDatabase() { Close(); }

int COdbcDatabase::Open(void* parentWindow, std::string_view connect, std::string_view user,
                        std::string_view password, int flags)
{
    // Reopening drops any earlier connection first; the next line then discards what that Close
    // reported, so only this attempt's diagnostics remain.
    Close();
    errors_.Clear();
    // There is no window system handle the driver manager could use on this
    // platform: a driver that must prompt gets the caller's window or none.
    SQLHDBC dbc = SQL_NULL_HDBC;
    // A failed allocation returns with connection_ still null, so Close has nothing to free, and
    // no diagnostics are collected.
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, system_.EnvironmentHandle(), &dbc)))
        return 0;
    // Stored before connecting so that CollectErrors and Close on the failure path below see the
    // handle.
    connection_ = dbc;

    // Every connection starts in auto-commit mode; only BeginTransaction turns it off.
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, IntegerValue(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    // The login timeout must be set before the connect call to take effect, which is why it is
    // read only here, at Open.
    if (loginTimeout_ != -1)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, IntegerValue(static_cast<std::uint32_t>(loginTimeout_)),
                          SQL_IS_UINTEGER);
    if (flags & DbOpenReadOnly)
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, IntegerValue(SQL_MODE_READ_ONLY), SQL_IS_UINTEGER);
    // Read-only opens use read-uncommitted isolation and all others read-committed;
    // SetTransactionIsolation can change this later.
    SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION,
                      IntegerValue((flags & DbOpenReadOnly) ? SQL_TXN_READ_UNCOMMITTED : SQL_TXN_READ_COMMITTED),
                      SQL_IS_UINTEGER);
    // The cursor-library choice is only honoured before connecting, so it cannot be changed on an
    // open connection.
    SQLSetConnectAttr(dbc, SQL_ATTR_ODBC_CURSORS,
                      IntegerValue((flags & DbOpenCursorLibrary) ? SQL_CUR_USE_ODBC : SQL_CUR_USE_IF_NEEDED),
                      SQL_IS_UINTEGER);

    SQLRETURN rc = SQL_ERROR;
    if (OdbcHasPrefix(connect)) {
        // The driver manager would take "ODBC;" for a key and lose the
        // attribute after it: pass the attributes alone.
        const std::string attributes(OdbcStripPrefix(connect));
        // NoPrompt wins when both prompt flags are set; with neither, the driver completes the
        // string and prompts only for what is missing.
        const SQLUSMALLINT completion = (flags & DbOpenNoPrompt) ? SQL_DRIVER_NOPROMPT
            : (flags & DbOpenPrompt)                             ? SQL_DRIVER_PROMPT
                                                                 : SQL_DRIVER_COMPLETE;
        // Receives the completed connection string, which is dropped with this local; a longer
        // result only truncates this discarded copy.
        std::string completed(1024, '\0');
        SQLSMALLINT completedLength = 0;
        rc = SQLDriverConnect(dbc, static_cast<SQLHWND>(parentWindow),
                              reinterpret_cast<SQLCHAR*>(const_cast<char*>(attributes.c_str())), SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(completed.data()),
                              static_cast<SQLSMALLINT>(completed.size()), &completedLength, completion);
    } else {
        // Owned copies give SQLConnect writable buffers; the lengths are passed explicitly, so no
        // terminator is needed.
        std::string dsn(connect), login(user), secret(password);
        rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), static_cast<SQLSMALLINT>(dsn.size()),
                        reinterpret_cast<SQLCHAR*>(login.data()), static_cast<SQLSMALLINT>(login.size()),
                        reinterpret_cast<SQLCHAR*>(secret.data()), static_cast<SQLSMALLINT>(secret.size()));
    }
    if (Succeeded(rc)) {
        // Set before the statement allocation so that, if it fails, Close still disconnects.
        connected_ = true;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        // Only plain SQL_SUCCESS keeps the connection; success with information on this allocation
        // takes the failure path.
        if (rc == SQL_SUCCESS) {
            statement_ = stmt;
            return 1;
        }
    }
    // Reached when the connect or the statement allocation failed. Diagnostics come from the
    // connection handle, then Close frees everything, leaving IsOpen false.
    CollectErrors(nullptr);
    Close();
    return 0;
}

int COdbcDatabase::Close()
{
    int result = 1;
    // The statement is freed before the connection it belongs to.
    if (statement_) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement_);
        statement_ = nullptr;
    }
    if (connection_) {
        if (connected_) {
            // Uncommitted work from a transaction begun with BeginTransaction is rolled back
            // before disconnecting.
            SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
            if (!Succeeded(SQLDisconnect(connection_))) {
                // Work that the disconnect could not save (a driver that
                // writes what auto-commit mode committed at the end): the
                // reason goes to the caller through the error list. A
                // rollback right after the failure gives the work up, and the
                // connection is closed all the same.
                result = CollectErrors(nullptr);
                SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
                SQLDisconnect(connection_);
            }
            // Cleared whether or not the fallback disconnect succeeded, so the handle is freed
            // either way.
            connected_ = false;
        }
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        connection_ = nullptr;
    }
    return result;
}

int COdbcDatabase::ExecuteSQL(std::string_view sql, int cursorKind, int options, std::int64_t* rowCount)
{
    // Zeroed first so callers see 0 on every failure path.
    if (rowCount)
        *rowCount = 0;
    if (!statement_) {
        errors_.Clear();
        errors_.Add("08003", "Connection not open");
        return 0;
    }
    // The statement is shared by every ExecuteSQL; any cursor left from the previous run must be
    // closed before new SQL can execute on it.
    SQLFreeStmt(statement_, SQL_CLOSE);
    // Timeout and cursor kind are applied on every run because the reused statement keeps whatever
    // the last caller set.
    OdbcApplyQueryTimeout(statement_, queryTimeout_);
    OdbcApplyCursorKind(statement_, cursorKind);
    std::string text(sql);
    const SQLRETURN rc = SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(text.data()),
                                       static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA, for example an UPDATE that matched no rows, counts as success.
    if (!Succeeded(rc) && rc != SQL_NO_DATA)
        return CollectErrors(statement_);
    if (rowCount) {
        SQLLEN count = 0;
        // If the driver cannot report a count, it stays at 0.
        if (Succeeded(SQLRowCount(statement_, &count)))
            *rowCount = count;
    }
    // With this bit set, the cursor is closed at once and any result rows are discarded.
    if (cursorKind & DbCursorForwardOnlyClose)
        SQLFreeStmt(statement_, SQL_CLOSE);
    return 1;
}

int COdbcDatabase::BeginTransaction()
{
    if (!connection_)
        return 0;
    const SQLRETURN rc
        = SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT, IntegerValue(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    // SQL_SUCCESS_WITH_INFO lands on the final return 0 without diagnostics collected; a real
    // failure returns 0 with them collected.
    if (rc == SQL_SUCCESS)
        return 1;
    if (!Succeeded(rc))
        return CollectErrors(nullptr);
    return 0;
}

int COdbcDatabase::Commit()
{
    return EndTransaction(SQL_COMMIT);
}

int COdbcDatabase::Rollback()
{
    return EndTransaction(SQL_ROLLBACK);
}

int COdbcDatabase::EndTransaction(int completion)
{
    if (!connection_)
        return 0;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, connection_, static_cast<SQLSMALLINT>(completion));
    // A transaction that did not end stays open: switching auto-commit on
    // would commit it (a driver commits the open transaction then), so a
    // failed commit would be tried again behind the caller's back.
    if (!Succeeded(rc))
        return CollectErrors(nullptr);
    // Reached only after the transaction ended. If re-enabling auto-commit fails, the connection
    // stays in manual-commit mode with no transaction open.
    if (!Succeeded(SQLSetConnectAttr(
            connection_, SQL_ATTR_AUTOCOMMIT, IntegerValue(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER)))
        return CollectErrors(nullptr);
    return 1;
}

int COdbcDatabase::SetConnectOption(int option, std::uintptr_t value)
{
    if (!connection_)
        return 0;
    // The value is always sent as an integer attribute, so string-valued attributes cannot be set
    // through this.
    if (!Succeeded(SQLSetConnectAttr(connection_, option, IntegerValue(value), SQL_IS_UINTEGER)))
        return CollectErrors(nullptr);
    return 1;
}

int COdbcDatabase::SetTransactionIsolation(std::uint32_t level)
{
    return SetConnectOption(SQL_ATTR_TXN_ISOLATION, level);
}

std::uint32_t COdbcDatabase::GetTransactionIsolation()
{
    if (!connection_)
        return 0;
    SQLUINTEGER level = 0;
    // A read failure returns CollectErrors' 0, so 0 serves as the error value.
    if (!Succeeded(SQLGetConnectAttr(connection_, SQL_ATTR_TXN_ISOLATION, &level, SQL_IS_UINTEGER, nullptr)))
        return CollectErrors(nullptr);
    return level;
}

int COdbcDatabase::NativeSql(std::string_view sql, std::string& native)
{
    if (!connection_)
        return 0;
    std::string in(sql);
    SQLINTEGER length = 0;
    // The first buffer is twice the input plus 256 bytes, for example 1256 for a 500-byte
    // statement.
    std::string out(in.size() * 2 + 256, '\0');
    SQLRETURN rc = SQLNativeSql(connection_, reinterpret_cast<SQLCHAR*>(in.data()), static_cast<SQLINTEGER>(in.size()),
                                reinterpret_cast<SQLCHAR*>(out.data()), static_cast<SQLINTEGER>(out.size()), &length);
    // length reports the full native size. If it reaches the buffer size, the text was cut, so the
    // call is repeated with length + 1 bytes, leaving room for the terminator.
    if (Succeeded(rc) && length >= static_cast<SQLINTEGER>(out.size())) {
        out.assign(static_cast<std::size_t>(length) + 1, '\0');
        rc = SQLNativeSql(connection_, reinterpret_cast<SQLCHAR*>(in.data()), static_cast<SQLINTEGER>(in.size()),
                          reinterpret_cast<SQLCHAR*>(out.data()), static_cast<SQLINTEGER>(out.size()), &length);
    }
    if (!Succeeded(rc))
        return CollectErrors(nullptr);
    // Trims to the reported length, clamped below at zero and above at the buffer size less its
    // terminator.
    out.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLINTEGER>(length, 0)), out.size() - 1));
    native = std::move(out);
    return 1;
}

int COdbcDatabase::CollectErrors(void* statement)
{
    // Collect chooses which handle to read: the statement if given, then the connection, then the
    // environment.
    return errors_.Collect(system_.EnvironmentHandle(), connection_, statement);
}

int COdbcDatabase::SetStatementCursorName(void* statement, std::string_view name)
{
    std::string text(name);
    if (!Succeeded(SQLSetCursorName(statement, reinterpret_cast<SQLCHAR*>(text.data()),
                                    static_cast<SQLSMALLINT>(text.size()))))
        return CollectErrors(statement);
    return 1;
}

std::string OdbcStatementCursorName(void* statement)
{
    // Starts with 64 bytes. Once the buffer holds 32768 bytes or more it is not grown again, and
    // the truncated name is returned.
    std::vector<SQLCHAR> name(64, 0);
    for (;;) {
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetCursorName(statement, name.data(), static_cast<SQLSMALLINT>(name.size()), &length);
        if (!Succeeded(rc))
            return {};
        // Success with information: the name was cut; make room for all of it.
        if (length >= 0 && std::size_t(length) >= name.size() && name.size() < 32768) {
            name.assign(std::size_t(length) + 1, 0);
            continue;
        }
        // Read up to the first zero byte, so the unused tail of the buffer is dropped.
        return reinterpret_cast<const char*>(name.data());
    }
}

void* COdbcDatabase::AllocateStatement(int cursorKind)
{
    if (!IsOpen()) {
        errors_.Clear();
        errors_.Add("08003", "Connection not open");
        return nullptr;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Only SQL_SUCCESS is accepted; on anything else, any handle the driver still returned is
    // freed.
    if (SQLAllocHandle(SQL_HANDLE_STMT, connection_, &stmt) != SQL_SUCCESS) {
        CollectErrors(nullptr);
        if (stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return nullptr;
    }
    // The query timeout is not applied here; the caller applies its own.
    OdbcApplyCursorKind(stmt, cursorKind);
    return stmt;
}
