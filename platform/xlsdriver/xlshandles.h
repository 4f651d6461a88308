#pragma once

// The spreadsheet driver's environment, connection and statement handles and
// their diagnostics.

#include "platform/xlsdriver/xlsworkbook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace xlsdriver {

struct DiagRecord {
    std::string sqlState;
    SQLINTEGER native = 0;
    std::string message;
};

//! Diagnostics of the last call on one handle.
struct Diagnostics {
    std::vector<DiagRecord> records;
    SQLRETURN returnCode = SQL_SUCCESS;

    void Clear()
    {
        records.clear();
        returnCode = SQL_SUCCESS;
    }
    //! Adds a record and returns SQL_ERROR.
    SQLRETURN Error(const char* sqlState, const std::string& message, SQLINTEGER native = 0);
    //! Adds a record and returns SQL_SUCCESS_WITH_INFO.
    SQLRETURN Info(const char* sqlState, const std::string& message);
};

inline constexpr unsigned MagicEnv = 0x584C5345, MagicDbc = 0x584C5344, MagicStmt = 0x584C5353;

struct XlsEnv {
    unsigned magic = MagicEnv;
    Diagnostics diag;
    SQLINTEGER odbcVersion = SQL_OV_ODBC3;
};

struct XlsStmt;

struct XlsDbc {
    unsigned magic = MagicDbc;
    XlsEnv* env = nullptr;
    Diagnostics diag;
    bool connected = false;
    bool readOnly = false;      // from the connect string
    bool accessReadOnly = false; // SQL_ATTR_ACCESS_MODE
    SQLUINTEGER autocommit = SQL_AUTOCOMMIT_ON;
    SQLUINTEGER loginTimeout = 0;
    std::string path;
    //! The workbook as the statements left it; it reaches the file in one
    //! write at a commit (in auto-commit mode, at the disconnect, or earlier
    //! at a commit or when auto-commit is switched off).
    XlsWorkbook workbook;
    //! The workbook as the file holds it (empty for a new or replaced one),
    //! which a rollback restores: present exactly while there are changes
    //! not yet written.
    std::optional<XlsWorkbook> beforeChanges;
    //! The first change since the file was read or last written found that
    //! the workbook can be saved (a folder that takes the write): checked
    //! once for the changes owed to the file, not per statement.
    bool saveChecked = false;
    //! Whether the first change checks that (not with "SaveCheck=0": the
    //! client learns a failed save at its commit).
    bool saveCheck = true;
    //! Statements have changed the workbook in auto-commit mode since the
    //! last write: committed, and owed to the file.
    bool autocommittedChanges = false;
    //! The last write of those changes failed and nothing changed since: a
    //! rollback now gives them up (otherwise it has nothing to undo in
    //! auto-commit mode).
    bool writeFailed = false;
    int statements = 0;
    //! The statements allocated on this connection and not yet freed: a
    //! disconnect frees them, as ODBC says (the driver manager does not free
    //! them through the driver).
    std::vector<XlsStmt*> openStatements;
};

struct ColumnBinding {
    SQLSMALLINT cType = 0;
    SQLPOINTER target = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
};

struct XlsStmt {
    unsigned magic = MagicStmt;
    XlsDbc* dbc = nullptr;
    Diagnostics diag;
    std::string prepared;
    bool hasPrepared = false;
    // The result of the last statement.
    bool hasResult = false;
    std::vector<std::string> columns;
    std::vector<XlsRow> rows;
    SQLLEN rowCount = -1;
    // Cursor: -1 before the first row, rows.size() after the last.
    std::int64_t position = -1;
    // SQLGetData state: the column last read and how many bytes of it went out.
    SQLUSMALLINT getDataColumn = 0;
    std::size_t getDataOffset = 0;
    bool getDataDone = false;
    std::vector<ColumnBinding> bindings;
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN queryTimeout = 0;
    SQLULEN maxRows = 0;
    SQLULEN* rowsFetched = nullptr;
    SQLUSMALLINT* rowStatus = nullptr;
    std::string cursorName;
};

} // namespace xlsdriver
