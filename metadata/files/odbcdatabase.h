#pragma once

// A connection through the ODBC driver manager.

#include "metadata/files/dbinterfaces.h"
#include "metadata/files/odbcerrors.h"

#include <cstdint>
#include <string>
#include <string_view>

class COdbcSystem;

//! One ODBC connection with its own statement for ExecuteSQL and the error
//! list that its recordsets and commands report into. Never copied.
class COdbcDatabase : public IDbDatabase {
public:
    explicit COdbcDatabase(COdbcSystem& system);
    COdbcDatabase(const COdbcDatabase&) = delete;
    COdbcDatabase& operator=(const COdbcDatabase&) = delete;

    //! Connects. With the "ODBC;" prefix (any case) the rest of the string goes
    //! to SQLDriverConnect (the prefix itself is stripped: the driver manager
    //! would drop the key after it); otherwise connect is a data source name for
    //! SQLConnect. flags: DbOpenReadOnly, DbOpenNoPrompt, DbOpenPrompt,
    //! DbOpenCursorLibrary. The completed connect string is discarded, never logged.
    //! Returns 0 and stays closed on failure.
    int Open(void* parentWindow, std::string_view connect, std::string_view user, std::string_view password,
             int flags) override;
    //! Rolls back uncommitted work and disconnects. Returns 1; 0 when the
    //! disconnect failed (a driver that writes the committed work then, and
    //! could not): its diagnostics go into the error list, and the connection
    //! is closed after a rollback, which gives that work up, all the same.
    int Close() override;
    //! Runs sql on the connection's statement. A statement that touched no row
    //! (SQL_NO_DATA) succeeds. options have no effect.
    int ExecuteSQL(std::string_view sql, int cursorKind, int options, std::int64_t* rowCount = nullptr) override;
    //! Switches auto-commit off; 1 when the driver accepted it without information.
    int BeginTransaction() override;
    //! Ends the transaction and then switches auto-commit on again; 1 when the
    //! driver committed (rolled back). Else 0 with the diagnostics collected,
    //! and the transaction stays open, auto-commit off, for the caller's
    //! Rollback or Close (which rolls back): nothing is committed behind it.
    int Commit() override;
    int Rollback() override;
    bool IsOpen() const override { return connection_ != nullptr; }
    IDbErrors& GetErrors() override { return errors_; }
    ~COdbcDatabase() override;

    //! Sets a connection attribute (SQL_ATTR_...) to an integer value. Returns 1/0.
    int SetConnectOption(int option, std::uintptr_t value);
    int SetTransactionIsolation(std::uint32_t level);
    //! The SQL_TXN_... isolation the driver reports; 0 when it cannot be read.
    std::uint32_t GetTransactionIsolation();
    //! Seconds; -1 leaves the driver's default. The login timeout applies at the next Open.
    void SetLoginTimeout(std::int32_t seconds) { loginTimeout_ = seconds; }
    void SetQueryTimeout(std::int32_t seconds) { queryTimeout_ = seconds; }
    std::int32_t GetQueryTimeout() const { return queryTimeout_; }
    //! The driver's native form of sql into native. Returns 1/0.
    int NativeSql(std::string_view sql, std::string& native);

    //! Fills the error list from the statement (none: the connection). Returns 0.
    int CollectErrors(void* statement);
    //! A new statement handle on the open connection, with the cursor kind
    //! applied; none (the errors collected) when the connection is not open
    //! or the driver refuses one.
    void* AllocateStatement(int cursorKind);
    //! Names the statement's cursor. Returns 1, or 0 with the errors collected.
    int SetStatementCursorName(void* statement, std::string_view name);
    COdbcErrors& Errors() { return errors_; }
    void* ConnectionHandle() const { return connection_; }
    COdbcSystem& System() const { return system_; }

private:
    //! SQL_COMMIT or SQL_ROLLBACK, as Commit and Rollback say.
    int EndTransaction(int completion);

    COdbcSystem& system_;
    void* connection_ = nullptr;
    void* statement_ = nullptr;
    bool connected_ = false;
    COdbcErrors errors_;
    std::int32_t loginTimeout_ = -1;
    std::int32_t queryTimeout_ = -1;
};

//! Applies a cursor kind (DbCursor...) to a statement; results are not checked.
void OdbcApplyCursorKind(void* statement, int cursorKind);
//! The statement's cursor name, whatever its length; empty on failure.
std::string OdbcStatementCursorName(void* statement);
//! Sets the statement's query timeout unless seconds is -1.
void OdbcApplyQueryTimeout(void* statement, std::int32_t seconds);
