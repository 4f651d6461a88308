#pragma once

// The database layer's abstract interfaces: an environment (IDbSystem), a
// connection (IDbDatabase), a result set (IDbRecordset), a prepared or direct
// command (IDbCommand) and the diagnostics list (IDbErrors, IDbError).
//
// Operations that can fail return 1 for success and 0 for failure; after a
// failure the connection's error list holds the driver's diagnostic records.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

//! A calendar date and time of day as the database layer exchanges it.
//! A year of 0 stands for "no date".
struct DbSystemTime {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    friend bool operator==(const DbSystemTime&, const DbSystemTime&) = default;
};

//! Cursor kinds of ExecuteSQL, IDbRecordset::Open and IDbCommand::Create.
inline constexpr int DbCursorKeyset = 1;
inline constexpr int DbCursorStatic = 2;
inline constexpr int DbCursorForwardOnly = 3;
//! Forward-only; ExecuteSQL closes the cursor after the statement ran.
inline constexpr int DbCursorForwardOnlyClose = 4;

//! Flags of IDbDatabase::Open.
inline constexpr int DbOpenReadOnly = 1;
inline constexpr int DbOpenNoPrompt = 4;
inline constexpr int DbOpenPrompt = 8;
inline constexpr int DbOpenCursorLibrary = 16;

//! Options of IDbCommand::Create: the statement is prepared once.
inline constexpr int DbCommandPrepared = 2;

//! Generic column types of IDbRecordset::GetColumnType.
inline constexpr int DbTypeOther = 0;
inline constexpr int DbTypeInteger = 1;
inline constexpr int DbTypeFloat = 2;
inline constexpr int DbTypeDecimal = 3;
inline constexpr int DbTypeText = 4;
inline constexpr int DbTypeDate = 5;
inline constexpr int DbTypeTime = 6;
inline constexpr int DbTypeTimestamp = 7;

//! Kinds of the date-time form of IDbCommand::SetParam (others: timestamp).
inline constexpr int DbParamDate = 5;
inline constexpr int DbParamTime = 6;
inline constexpr int DbParamTimestamp = 7;

//! One diagnostic record.
class IDbError {
public:
    virtual ~IDbError() = default;
    //! Always 0.
    virtual int GetErrorKind() const = 0;
    virtual std::int32_t GetNativeError() const = 0;
    //! The leading bracketed parts of the message ("[unixODBC][Driver]").
    virtual void GetSource(char* buffer, int size) const = 0;
    //! The whole message.
    virtual void GetMessage(char* buffer, int size) const = 0;
    //! The message without its leading bracketed parts.
    virtual void GetMessageText(char* buffer, int size) const = 0;
};

//! The diagnostic records of the last failed operation (at most six).
class IDbErrors {
public:
    virtual ~IDbErrors() = default;
    virtual void Clear() = 0;
    virtual int GetCount() const = 0;
    //! Returns none when the index is below 0 or not below the count.
    virtual const IDbError* GetError(int index) const = 0;
};

//! A connection to a data source.
class IDbDatabase {
public:
    virtual ~IDbDatabase() = default;
    //! Connects. A string beginning "ODBC;" (any case) is a driver connect
    //! string, anything else a data source name used with user and password.
    virtual int Open(void* parentWindow, std::string_view connect, std::string_view user,
                     std::string_view password, int flags)
        = 0;
    //! Disconnects; closed afterwards whatever the result. Returns 1, or 0
    //! when the data source could not keep the work it had accepted (a driver
    //! that writes at the disconnect), with the reason in GetErrors.
    virtual int Close() = 0;
    //! Runs one statement directly; the row count (0 when unknown) goes to rowCount when given.
    virtual int ExecuteSQL(std::string_view sql, int cursorKind, int options, std::int64_t* rowCount = nullptr)
        = 0;
    virtual int BeginTransaction() = 0;
    virtual int Commit() = 0;
    virtual int Rollback() = 0;
    virtual bool IsOpen() const = 0;
    virtual IDbErrors& GetErrors() = 0;
};

//! A result set read row by row.
class IDbRecordset {
public:
    virtual ~IDbRecordset() = default;
    //! Runs the statement and moves to the first row (IsEOF when there is none).
    virtual int Open(std::string_view sql, int cursorKind, int options) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    //! Rows affected as the driver counts them; 0 when closed or unknown.
    virtual std::int64_t GetRowCount() = 0;

    // Column values of the current row. Each returns false, leaving value
    // untouched, for a bad index or a column type that does not fit.
    //! Text columns only; NULL reads as empty text.
    virtual bool GetField(int index, std::string& value) = 0;
    //! Date, time and timestamp columns; value is cleared first.
    virtual bool GetField(int index, DbSystemTime& value) = 0;
    //! Text columns only, cut to size - 1 bytes and zero-terminated.
    virtual bool GetField(int index, char* buffer, int size) = 0;
    //! Integer and bit columns: true when not zero.
    virtual bool GetField(int index, bool& value) = 0;
    //! Double columns, and text columns parsed as a decimal number (0 when not a number).
    virtual bool GetField(int index, double& value) = 0;
    virtual bool GetField(int index, float& value) = 0;
    //! Integer columns (also SMALLINT and BIT).
    virtual bool GetField(int index, std::int32_t& value) = 0;

    //! The column's buffer size; 0 for a bad index.
    virtual int GetColumnSize(int index) = 0;
    //! False for a bad index.
    virtual bool GetColumnName(int index, char* buffer, int size) = 0;
    //! One of the DbType codes; DbTypeOther for a bad index.
    virtual int GetColumnType(int index) = 0;
    //! The first column of exactly this name (case-sensitive), else -1.
    virtual int GetColumnIndex(std::string_view name) = 0;
    virtual int GetColumnCount() = 0;
    virtual bool IsEOF() = 0;
    virtual int MoveNext() = 0;
    virtual int MovePrev() = 0;
    virtual int MoveAbs(std::int64_t row) = 0;
    virtual int MoveFirst() = 0;
    virtual int MoveLast() = 0;
    //! The driver's number of the current row, or -1.
    virtual std::int64_t GetRowNumber() = 0;
    virtual int NextResultset() = 0;
};

//! A statement run directly or prepared, with input parameters.
class IDbCommand {
public:
    virtual ~IDbCommand() = default;
    virtual int Create(std::string_view sql, int cursorKind, int options) = 0;
    //! Runs the command; with a recordset, the result is read through it.
    virtual int Execute(IDbRecordset* recordset = nullptr) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual std::int64_t GetRowCount() = 0;

    // Input parameters, index 0 to 24. The caller keeps each value alive and
    // unchanged until the command has executed.
    virtual int SetParam(int index, const std::string& value) = 0;
    //! kind: DbParamDate, DbParamTime, anything else a timestamp; a date of year 0 is NULL.
    virtual int SetParam(int index, const DbSystemTime& value, int kind) = 0;
    virtual int SetParam(int index, const double& value) = 0;
    virtual int SetParam(int index, const float& value) = 0;
    virtual int SetParam(int index, const bool& value) = 0;
    //! length -1: zero-terminated.
    virtual int SetParam(int index, const char* value, int length) = 0;
    virtual int SetParam(int index, const std::int32_t& value) = 0;
};

//! An environment that creates connections, recordsets and commands.
class IDbSystem {
public:
    virtual ~IDbSystem() = default;
    virtual int Initialize() = 0;
    virtual void Terminate() = 0;
    virtual std::unique_ptr<IDbDatabase> CreateDatabase() = 0;
    //! Returns none when the database is not of this system's kind.
    virtual std::unique_ptr<IDbRecordset> CreateRecordset(IDbDatabase& database) = 0;
    virtual std::unique_ptr<IDbCommand> CreateCommand(IDbDatabase& database) = 0;
};
