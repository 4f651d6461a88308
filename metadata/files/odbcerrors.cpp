/*
 * Stores ODBC diagnostic records in a fixed array of six COdbcError entries and copies their text
 * out to caller buffers. Collect picks the most specific handle it is given and reads records with
 * SQLGetDiagRec, starting at record 1, until the driver reports no more or the array is full. It
 * overwrites earlier records, while Add appends records created without any ODBC call. Each
 * COdbcError splits its message, on demand, into the leading bracketed tags and the text after
 * them.
 */
#include "metadata/files/odbcerrors.h"

#include <algorithm>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

void OdbcCopyText(std::string_view text, char* buffer, int size)
{
    if (!buffer || size < 1)
        return;
    // For size 1 only the terminator is written, giving an empty string.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

namespace {

//! Length of the run of "[...]" parts at the start of message; with
//! skipBlanks the blanks after each part are counted too.
std::size_t BracketedPrefix(std::string_view message, bool skipBlanks)
{
    std::size_t pos = 0;
    // Worked example for "[A][B] x": the first part ends at 2 and the second at 5, so pos is 6,
    // giving Source "[A][B]". With skipBlanks the space is also counted (pos 7), giving
    // MessageText "x".
    while (pos < message.size() && message[pos] == '[') {
        const std::size_t close = message.find(']', pos);
        // An unclosed bracket makes the whole message the prefix, so Source is the entire message
        // and MessageText is empty.
        if (close == std::string_view::npos)
            return message.size();
        pos = close + 1;
        if (skipBlanks)
            while (pos < message.size() && message[pos] == ' ')
                ++pos;
    }
    return pos;
}

} // namespace

void COdbcError::Set(std::string_view sqlState, std::int32_t nativeError, std::string_view message)
{
    // The state is cut to five characters and the message to MaxMessage bytes, so stored records
    // never exceed those sizes.
    sqlState_.assign(sqlState.substr(0, 5));
    nativeError_ = nativeError;
    message_.assign(message.substr(0, MaxMessage));
}

std::string COdbcError::Source() const { return message_.substr(0, BracketedPrefix(message_, false)); }

std::string COdbcError::MessageText() const { return message_.substr(BracketedPrefix(message_, true)); }

void COdbcError::GetSource(char* buffer, int size) const { OdbcCopyText(Source(), buffer, size); }

void COdbcError::GetMessage(char* buffer, int size) const { OdbcCopyText(message_, buffer, size); }

void COdbcError::GetMessageText(char* buffer, int size) const { OdbcCopyText(MessageText(), buffer, size); }

void COdbcError::GetSqlState(char* buffer, int size) const { OdbcCopyText(sqlState_, buffer, size); }

const IDbError* COdbcErrors::GetError(int index) const
{
    if (index < 0 || index >= count_)
        return nullptr;
    return &errors_[static_cast<std::size_t>(index)];
}

int COdbcErrors::Collect(void* environment, void* connection, void* statement)
{
    SQLSMALLINT type = SQL_HANDLE_STMT;
    SQLHANDLE handle = statement;
    if (!handle) {
        type = SQL_HANDLE_DBC;
        handle = connection;
    }
    if (!handle) {
        type = SQL_HANDLE_ENV;
        handle = environment;
    }
    // Reset before the null check, so with no handle at all the list comes back empty.
    count_ = 0;
    if (!handle)
        return 0;
    // Diagnostic record numbers start at 1; the loop also stops once six records are stored.
    for (SQLSMALLINT record = 1; count_ < MaxErrors; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        // One byte beyond MaxMessage leaves room for the terminator SQLGetDiagRec writes.
        std::string message(COdbcError::MaxMessage + 1, '\0');
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native,
                                           reinterpret_cast<SQLCHAR*>(message.data()),
                                           static_cast<SQLSMALLINT>(message.size()), &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        // length is the full message size even when the text was cut, so it is clamped to what the
        // buffer holds; strlen then trims at the first zero byte.
        message.resize(std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), COdbcError::MaxMessage));
        message.resize(std::strlen(message.c_str()));
        // state is zero-initialised, so it is terminated even if the driver writes fewer than five
        // characters.
        errors_[static_cast<std::size_t>(count_)].Set(reinterpret_cast<const char*>(state), native, message);
        ++count_;
    }
    return 0;
}

bool COdbcErrors::Add(std::string_view sqlState, std::string_view message)
{
    if (count_ >= MaxErrors)
        return false;
    errors_[static_cast<std::size_t>(count_)].Set(sqlState, 0, message);
    ++count_;
    return true;
}
