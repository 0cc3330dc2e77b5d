#pragma once

// The server a suite that runs on both PostgreSQL and SQL Server runs on in
// this test: the SQL Server test catalogue when VELMORA_TEST_SQLSERVER_DIR
// is set (tests/integration/SqlServerSuites.cmake), else PostgreSQL.
#include "PostgresCatalogue.h"
#include "SqlServerCatalogue.h"

#include <memory>

namespace ServerUnderTest {

inline bool sqlServer()
{
    return !qEnvironmentVariableIsEmpty("VELMORA_TEST_SQLSERVER_DIR");
}

// Why the suite cannot run here (the SQL Server test server is missing), or empty.
inline QString missingServerReason()
{
    return sqlServer() ? SqlServerCatalogue::missingServerReason() : QString();
}

// The catalogue, emptied, for the program's login.
inline std::unique_ptr<CatalogueFixture> catalogue()
{
    if (sqlServer())
        return std::make_unique<SqlServerCatalogue>();
    return std::make_unique<PostgresCatalogue>();
}

// The deployment value an installation connects with; driver names the
// PostgreSQL driver ("QPSQL" or "QODBC") and is not used on SQL Server.
inline QString deploymentValue(const QString& driver)
{
    if (sqlServer())
        return SqlServerCatalogue::deploymentValue(QStringLiteral("velmora"));
    return PostgresCatalogue::deploymentValue(PostgresCatalogue::kindOf(driver));
}

} // namespace ServerUnderTest
