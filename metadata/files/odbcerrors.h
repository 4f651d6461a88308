#pragma once

// Diagnostic records collected from the ODBC driver manager.

#include "metadata/files/dbinterfaces.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

//! One diagnostic record: SQLSTATE, native code and message (at most 512 bytes).
class COdbcError : public IDbError {
public:
    int GetErrorKind() const override { return 0; }
    std::int32_t GetNativeError() const override { return nativeError_; }
    void GetSource(char* buffer, int size) const override;
    void GetMessage(char* buffer, int size) const override;
    void GetMessageText(char* buffer, int size) const override;
    ~COdbcError() override = default;

    //! The five-character SQLSTATE.
    void GetSqlState(char* buffer, int size) const;

    void Set(std::string_view sqlState, std::int32_t nativeError, std::string_view message);
    const std::string& Message() const { return message_; }
    const std::string& SqlState() const { return sqlState_; }
    //! The leading bracketed parts; empty when the message has none.
    std::string Source() const;
    //! The message after its bracketed parts and the blanks following them.
    std::string MessageText() const;

    static constexpr std::size_t MaxMessage = 512;

private:
    std::string message_;
    std::string sqlState_;
    std::int32_t nativeError_ = 0;
};

//! The connection's error list: up to six records of the last failure.
class COdbcErrors : public IDbErrors {
public:
    void Clear() override { count_ = 0; }
    int GetCount() const override { return count_; }
    const IDbError* GetError(int index) const override;
    ~COdbcErrors() override = default;

    static constexpr int MaxErrors = 6;

    //! Replaces the records by the diagnostics of the handle (a statement,
    //! else the connection, else the environment). Returns 0.
    int Collect(void* environment, void* connection, void* statement);
    //! Appends a record of our own (for failures found before any ODBC call); false when full.
    bool Add(std::string_view sqlState, std::string_view message);

private:
    std::array<COdbcError, MaxErrors> errors_;
    int count_ = 0;
};

//! Copies at most size - 1 bytes of text into buffer and ends it with a zero
//! byte. Nothing happens when buffer is none or size is below 1.
void OdbcCopyText(std::string_view text, char* buffer, int size);
