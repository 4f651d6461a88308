/*
 * Holds one ODBC environment handle and hands out database, recordset and command objects for it;
 * recordsets and commands are only made for a COdbcDatabase, and Initialize must succeed before
 * the handle is usable.
 */
#include "metadata/files/odbcsystem.h"

#include "metadata/files/odbccommand.h"
#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcrecordset.h"

#include <sql.h>
#include <sqlext.h>

int COdbcSystem::Initialize()
{
    // Calling Initialize again frees the earlier environment first, so at most one handle is held.
    Terminate();
    SQLHENV env = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) {
        // A failed allocation may still have written a handle, which is freed rather than kept.
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        return 0;
    }
    // Stored before the version is set, so when the version attribute is refused the handle stays
    // held and Terminate or the destructor frees it.
    environment_ = env;
    const SQLRETURN rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return rc == SQL_SUCCESS ? 1 : 0;
}

void COdbcSystem::Terminate()
{
    if (environment_) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
        environment_ = nullptr;
    }
}

std::unique_ptr<IDbDatabase> COdbcSystem::CreateDatabase() { return std::make_unique<COdbcDatabase>(*this); }

std::unique_ptr<IDbRecordset> COdbcSystem::CreateRecordset(IDbDatabase& database)
{
    auto* odbc = dynamic_cast<COdbcDatabase*>(&database);
    if (!odbc)
        return nullptr;
    return std::make_unique<COdbcRecordset>(*odbc);
}

std::unique_ptr<IDbCommand> COdbcSystem::CreateCommand(IDbDatabase& database)
{
    auto* odbc = dynamic_cast<COdbcDatabase*>(&database);
    if (!odbc)
        return nullptr;
    return std::make_unique<COdbcCommand>(*odbc);
}

COdbcSystem::~COdbcSystem() { Terminate(); }

int COdbcSystem::EnableConnectionPooling()
{
    // The null environment handle sets pooling for the process rather than for one environment;
    // unlike Initialize, a success with information also gives 1.
    const SQLRETURN rc = SQLSetEnvAttr(SQL_NULL_HENV, SQL_ATTR_CONNECTION_POOLING,
                                       reinterpret_cast<SQLPOINTER>(SQL_CP_ONE_PER_DRIVER), SQL_IS_UINTEGER);
    return SQL_SUCCEEDED(rc) ? 1 : 0;
}
