#include "Commands.h"

#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "CatalogueSession.h"
#include "CatalogueUpgrade.h"
#include "MaintainerLogin.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#ifndef VELMORA_BUILD_CATALOGUE
#define VELMORA_BUILD_CATALOGUE ""
#endif

namespace {

// The program's login named by the build's catalogue value, else "velmora".
QString defaultProgramLogin()
{
    const QString login = QUrl(QString::fromUtf8(VELMORA_BUILD_CATALOGUE)).userName();
    return login.isEmpty() ? QStringLiteral("velmora") : login;
}

QString checkedLogin(const QString& login)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!name.match(login).hasMatch())
        throw UsageError(QStringLiteral("--program-login takes a plain login name, not \"%1\"").arg(login));
    return login;
}

// The server's rights scripts, with roles that the server already has left out
// (roles belong to the whole server, not to one database) and the program's
// role granted to the named login.
QStringList serverStatements(CatalogueSession& db, const QString& programLogin, bool withoutDeny)
{
    const bool postgres = db.server() == CatalogueSession::Server::Postgresql;
    const QString kind = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlserver");
    QStringList statements = CatalogueSchema::statementsOf(QStringLiteral(":/schema/grants-%1.sql").arg(kind));
    statements += CatalogueSchema::statementsOf(QStringLiteral(":/schema/grants-maintainer-%1.sql").arg(kind));
    static const QRegularExpression createRole(QStringLiteral(R"(^create\s+role\s+(\w+))"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression programGrant(QStringLiteral(R"(^grant\s+velmora_program\s+to\s+velmora$)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression programMember(QStringLiteral(R"(^(create user|alter role velmora_program add member)\s+velmora\b)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createUser(QStringLiteral(R"(^create\s+user\s+(\w+))"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression deny(QStringLiteral(R"(^deny\s)"), QRegularExpression::CaseInsensitiveOption);
    QStringList result;
    for (QString statement : statements) {
        if (withoutDeny && deny.match(statement).hasMatch())
            continue;
        const QRegularExpressionMatch role = createRole.match(statement);
        if (role.hasMatch()) {
            const QString exists = postgres ? QStringLiteral("select count(*) from pg_roles where rolname=:name")
                                            : QStringLiteral("select count(*) from sys.database_principals where name=:name");
            if (db.scalar(exists, {{QStringLiteral("name"), role.captured(1).toLower()}}).toInt() > 0)
                continue;
        }
        if (programGrant.match(statement).hasMatch())
            statement = QStringLiteral("grant velmora_program to %1").arg(programLogin);
        else if (programMember.match(statement).hasMatch())
            statement.replace(QRegularExpression(QStringLiteral(R"(\bvelmora\b(?!_))")), programLogin);
        // A user of the database outlives its tables: one left by an earlier catalogue is kept.
        const QRegularExpressionMatch user = createUser.match(statement);
        if (!postgres && user.hasMatch() &&
            db.scalar(QStringLiteral("select count(*) from sys.database_principals where name=:name"),
                      {{QStringLiteral("name"), user.captured(1)}})
                    .toInt() > 0)
            continue;
        result << statement;
    }
    return result;
}

// Runs statements in order on the open transaction; forward-only, since
// through ODBC a scrollable query is a server cursor, which SQL Server
// refuses for a statement that returns no rows.
void runStatements(QSqlDatabase db, const QStringList& statements)
{
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(statement)) {
            const QString error = query.lastError().text();
            query.finish();
            throw Failure(QStringLiteral("%1\n%2").arg(error, statement));
        }
    }
}

void initCatalogue(CommandContext& context)
{
    const QString programLogin = checkedLogin(context.args().isSet(QStringLiteral("program-login"))
                                                  ? context.args().value(QStringLiteral("program-login"))
                                                  : defaultProgramLogin());
    const QString value = context.catalogueValue();
    if (MaintainerLogin::isFile(value)) {
        const QString path = CatalogueLocation::parse(value).settings.databaseName;
        if (QFileInfo(path).size() > 0)
            throw Failure(QStringLiteral("%1 already exists; init creates a new catalogue only").arg(path));
        CatalogueSchema::createSqliteCatalogue(path, false);
        context.print(QStringLiteral("created the catalogue file %1").arg(path));
        return;
    }
    CatalogueSession& db = context.catalogue();
    for (const QString& table : {QStringLiteral("Net"), QStringLiteral("UsersM"), QStringLiteral("LoadInfo")}) {
        if (db.hasTable(table))
            throw Failure(QStringLiteral("The database already holds the table %1; init works on an empty database only").arg(table));
    }
    // A new catalogue is the first schema followed by every upgrade step, then
    // the rights, in one transaction: a failure anywhere (a login that does
    // not exist, a right the running login cannot give) leaves the database
    // as empty as it was, and init can be run again.
    const bool postgres = db.server() == CatalogueSession::Server::Postgresql;
    const QString kind = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlserver");
    // The SQL Server-compatible test server (Babelfish) refuses every DENY;
    // there nothing grants what the deny lines take away.
    const bool withoutDeny = !postgres && db.scalar(QStringLiteral("select case when @@version like '%Babelfish%' then 1 else 0 end")).toInt() == 1;
    const QStringList rights = serverStatements(db, programLogin, withoutDeny);
    QSqlDatabase database = db.connection().database();
    if (!database.transaction())
        throw Failure(QStringLiteral("Cannot begin a transaction: %1").arg(database.lastError().text()));
    QList<CatalogueUpgrade::Outcome> steps;
    try {
        runStatements(database, CatalogueSchema::statementsOf(QStringLiteral(":/schema/%1.sql").arg(kind)));
        steps = CatalogueUpgrade::upgradeWithin(database, db.server());
        runStatements(database, rights);
    } catch (const Failure& failure) {
        database.rollback();
        throw Failure(QStringLiteral("init failed and wrote nothing: %1").arg(failure.text()), failure.kind());
    }
    if (!database.commit()) {
        const QString error = database.lastError().text();
        database.rollback();
        throw Failure(QStringLiteral("init failed and wrote nothing: %1").arg(error));
    }
    if (withoutDeny)
        context.message(QStringLiteral("this server does not support DENY: the deny lines of grants-sqlserver.sql were left out"));
    context.print(QStringLiteral("created the catalogue schema with %1 upgrade steps; the program's login %2 has the role "
                                 "velmora_program, maintainers get velmora_upkeep")
                      .arg(steps.size())
                      .arg(programLogin));
}

} // namespace

std::vector<CommandSpec> initCommands()
{
    return {
        {{QStringLiteral("init")},
         QStringLiteral("Creates the catalogue schema and rights on an empty database (or a new SQLite file)."),
         QString(),
         false,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("program-login"),
                          QStringLiteral("The program's login, which gets the program's rights (default: the build's login)."),
                          QStringLiteral("name")});
         },
         initCatalogue},
    };
}
