#pragma once

// Runs velmora-admin as a process, the way a maintainer does, against a
// catalogue of the test's own: an SQLite file or the PostgreSQL test server.
#include "CatalogueFixture.h"
#include "PostgresCatalogue.h"

#include <QProcess>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace Admin {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const { return exitCode == 0; }
};

inline const QString kPassword = QStringLiteral("plumbax");

// Runs the program without a controlling terminal, with the maintainer's
// password in the environment (none when password is null), in the machine's
// time zone or the one named (TZ).
inline Run runAdmin(const QStringList& arguments, const QString& password = kPassword, int timeoutMs = 120000,
                    const QString& timeZone = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!timeZone.isEmpty())
        environment.insert(QStringLiteral("TZ"), timeZone);
    environment.remove(QStringLiteral("VELMORA_ADMIN_PASSWORD"));
    if (!password.isNull())
        environment.insert(QStringLiteral("VELMORA_ADMIN_PASSWORD"), password);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral(VELMORA_ADMIN_BINARY), arguments);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("velmora-admin did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The catalogue kinds every data-driven case runs on.
inline QStringList servers()
{
    return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
}

inline bool postgresAvailable()
{
    return !qEnvironmentVariableIsEmpty("VELMORA_TEST_PG_DIR") || !qEnvironmentVariableIsEmpty("VELMORA_TEST_PG_PORT");
}

// One empty catalogue of a kind, with the owner's connection for fixture
// rows and the values velmora-admin is given.
class Catalogue
{
public:
    explicit Catalogue(const QString& server)
    {
        if (server == QLatin1String("sqlite")) {
            auto sqlite = std::make_unique<SqliteCatalogue>();
            m_value = QStringLiteral("sqlite:") + sqlite->path();
            m_fixture = std::move(sqlite);
        } else {
            auto pg = std::make_unique<PostgresCatalogue>();
            pg->exec(QStringLiteral("delete from LinkCheck"));
            m_value = PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native, QStringLiteral("velmora_keeper"));
            m_programValue = PostgresCatalogue::deploymentValue(PostgresCatalogue::Kind::Native);
            m_fixture = std::move(pg);
        }
    }

    CatalogueFixture& db() { return *m_fixture; }
    // The maintainer's --catalogue value.
    QString value() const { return m_value; }
    // The program's own login (PostgreSQL only).
    QString programValue() const { return m_programValue; }

    Run run(const QStringList& arguments)
    {
        return runAdmin(QStringList{QStringLiteral("--catalogue"), m_value} + arguments);
    }

    // The rows of a select, each row's cells joined by " | ", in the given order.
    QStringList table(const QString& select)
    {
        QStringList rows;
        for (const QVariantList& row : db().rows(select)) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            rows << cells.join(QStringLiteral(" | "));
        }
        return rows;
    }

private:
    std::unique_ptr<CatalogueFixture> m_fixture;
    QString m_value;
    QString m_programValue;
};

// Skips a PostgreSQL row of a data-driven case when no test server is set up.
#define ADMIN_REQUIRE_SERVER(server)                                                                                   \
    do {                                                                                                               \
        if ((server) != QLatin1String("sqlite") && !Admin::postgresAvailable())                                        \
            QSKIP("no PostgreSQL test server");                                                                        \
    } while (false)

} // namespace Admin
