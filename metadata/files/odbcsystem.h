#pragma once

// The ODBC environment.

#include "metadata/files/dbinterfaces.h"

//! Owns one ODBC 3 environment handle of the driver manager.
class COdbcSystem : public IDbSystem {
public:
    COdbcSystem() = default;
    COdbcSystem(const COdbcSystem&) = delete;
    COdbcSystem& operator=(const COdbcSystem&) = delete;

    //! Allocates a fresh environment (freeing one left from before) and asks
    //! for ODBC 3 behaviour. Returns 1 only when both succeed without information.
    int Initialize() override;
    void Terminate() override;
    std::unique_ptr<IDbDatabase> CreateDatabase() override;
    //! Returns none when database is not a COdbcDatabase.
    std::unique_ptr<IDbRecordset> CreateRecordset(IDbDatabase& database) override;
    //! Returns none when database is not a COdbcDatabase.
    std::unique_ptr<IDbCommand> CreateCommand(IDbDatabase& database) override;
    ~COdbcSystem() override;

    //! Turns on per-driver connection pooling for the process. Returns 1/0.
    static int EnableConnectionPooling();

    //! The environment handle; none before Initialize.
    void* EnvironmentHandle() const { return environment_; }

private:
    void* environment_ = nullptr;
};
