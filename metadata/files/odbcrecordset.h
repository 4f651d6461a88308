#pragma once

// A result set read through the ODBC driver manager.

#include "metadata/files/dbinterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class COdbcDatabase;

//! The rows of one statement on a COdbcDatabase. After every fetch each
//! column's value of the current row is read in full (long text in pieces),
//! so no value is cut to a buffer size.
class COdbcRecordset : public IDbRecordset {
public:
    explicit COdbcRecordset(COdbcDatabase& database);
    COdbcRecordset(const COdbcRecordset&) = delete;
    COdbcRecordset& operator=(const COdbcRecordset&) = delete;

    //! Runs sql and moves to the first row; an empty result gives 1 with IsEOF
    //! true. options are kept and have no effect.
    int Open(std::string_view sql, int cursorKind, int options) override;
    void Close() override;
    bool IsOpen() const override;
    std::int64_t GetRowCount() override;
    bool GetField(int index, std::string& value) override;
    bool GetField(int index, DbSystemTime& value) override;
    bool GetField(int index, char* buffer, int size) override;
    bool GetField(int index, bool& value) override;
    bool GetField(int index, double& value) override;
    bool GetField(int index, float& value) override;
    bool GetField(int index, std::int32_t& value) override;
    //! Text columns: the driver's column size (numbers: plus room for sign and
    //! point; other types read as text: 256); fixed types: the size of their C value.
    int GetColumnSize(int index) override;
    bool GetColumnName(int index, char* buffer, int size) override;
    int GetColumnType(int index) override;
    int GetColumnIndex(std::string_view name) override;
    int GetColumnCount() override;
    bool IsEOF() override { return eof_; }
    int MoveNext() override;
    int MovePrev() override;
    int MoveAbs(std::int64_t row) override;
    int MoveFirst() override;
    int MoveLast() override;
    std::int64_t GetRowNumber() override;
    int NextResultset() override;
    ~COdbcRecordset() override;

    //! Cancels the running statement; 0 when closed or refused.
    int Cancel();
    //! The cursor name; empty when closed or unknown.
    std::string GetCursorName();
    int SetCursorName(std::string_view name);
    //! Reads the rows of a command's statement (which the recordset never frees)
    //! and moves to the first row.
    int Attach(void* statement);

private:
    struct Column;
    struct Private;

    int Fetch(int orientation, std::int64_t row);
    int BindColumns();
    void ReadRow();
    const Column* ColumnAt(int index) const;

    COdbcDatabase& database_;
    std::unique_ptr<Private> d_;
    bool eof_ = true;
};
