#pragma once

// A statement with input parameters, run directly or prepared.

#include "metadata/files/dbinterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class COdbcDatabase;

//! A statement on a COdbcDatabase; its rows can be read through a COdbcRecordset.
class COdbcCommand : public IDbCommand {
public:
    explicit COdbcCommand(COdbcDatabase& database);
    COdbcCommand(const COdbcCommand&) = delete;
    COdbcCommand& operator=(const COdbcCommand&) = delete;

    //! options with DbCommandPrepared prepare sql once; otherwise it is run directly.
    int Create(std::string_view sql, int cursorKind, int options) override;
    //! A statement that touched no row succeeds. With a recordset (a
    //! COdbcRecordset) the result is attached to it and its first row fetched.
    int Execute(IDbRecordset* recordset = nullptr) override;
    void Close() override;
    bool IsOpen() const override;
    std::int64_t GetRowCount() override;
    int SetParam(int index, const std::string& value) override;
    int SetParam(int index, const DbSystemTime& value, int kind) override;
    int SetParam(int index, const double& value) override;
    int SetParam(int index, const float& value) override;
    int SetParam(int index, const bool& value) override;
    int SetParam(int index, const char* value, int length) override;
    int SetParam(int index, const std::int32_t& value) override;
    ~COdbcCommand() override;

    //! Sets a statement attribute (SQL_ATTR_...) to an integer value. Returns 1/0.
    int SetOption(int option, std::uintptr_t value);
    int SetCursorName(std::string_view name);
    void SetQueryTimeout(std::int32_t seconds) { queryTimeout_ = seconds; }

    static constexpr int MaxParams = 25;

private:
    struct Private;

    int Bind(int index, short cType, short sqlType, std::uint64_t columnSize, short digits, const void* value,
             std::int64_t bufferLength, std::int64_t indicator);
    int SendDataAtExec(void* token);

    COdbcDatabase& database_;
    std::unique_ptr<Private> d_;
    std::int32_t queryTimeout_ = -1;
};
