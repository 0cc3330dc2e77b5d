#pragma once

// What the program's login may and may not do on a server: every statement
// of the program (allowed), and statements that must be refused by the
// server's rights, those of both servers and those of one. Run through the
// program's own query object (definitions, which it never prepares, as they
// are), each on a catalogue with a row in every table, so that a refusal can
// be shown to change nothing.
#include "IntegrationSupport.h"
#include "ProgramStatementSamples.h"

#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace Integration {

using ProgramStatements::Bindings;

struct GrantCase
{
    const char* name;
    QStringList lines;
    Bindings bindings;
    bool allowed;
};

inline QList<GrantCase> grantCases(ServerKind server)
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<GrantCase> cases;
    // Every statement of the program but the maintainer's tidy-up, refused below.
    for (const ProgramStatements::Statement& statement : ProgramStatements::all(now, server))
        if (QLatin1String(statement.name) != QLatin1String("tidy-up update"))
            cases.append({statement.name, statement.lines, statement.bindings, true});
    cases += QList<GrantCase>{
        {"correcting a site of the list", {"update UsersM set UserNetName=:UserNetName,UserNetRuL=:UserNetRuL,Calling=:Calling where UserID=:UserID and UsersMID=:UsersMID"}, {{"UserNetName", "新浪网"}, {"UserNetRuL", "www.sina.com.cn"}, {"Calling", "新闻"}, {"UserID", "M"}, {"UsersMID", 1}}, true},
        {"removing a site of the list", {"delete from UsersM where UserID=:UserID and UsersMID=:UsersMID"}, {{"UserID", "M"}, {"UsersMID", 1}}, true},
        // Suggestions, the history and the start-up records are the maintainer's.
        {"reading suggestions", {"select * from LeaveWord"}, {}, false},
        {"counting suggestions", {"select count(*) from LeaveWord"}, {}, false},
        {"answering a suggestion", {"update LeaveWord set Remark=:Remark"}, {{"Remark", "已回复"}}, false},
        {"deleting suggestions", {"delete from LeaveWord"}, {}, false},
        {"deleting start-up records", {"delete from LoadInfo"}, {}, false},
        {"reading the history", {"select * from UsersMHistory"}, {}, false},
        {"forging the history", {"insert into UsersMHistory(Action,UserID) values(:Action,:UserID)"}, {{"Action", "delete"}, {"UserID", "M"}}, false},
        {"rewriting the history", {"update UsersMHistory set UserNetRuL=:UserNetRuL"}, {{"UserNetRuL", "x"}}, false},
        {"emptying the history", {"delete from UsersMHistory"}, {}, false},
        {"truncating the history", {"truncate table UsersMHistory"}, {}, false},
        {"turning the history trigger off", {"alter table UsersM disable trigger UsersM_Archive"}, {}, false},
        // Rows of the list the program never changes that way.
        {"taking another machine's rows", {"update UsersM set UserID=:UserID"}, {{"UserID", "M2"}}, false},
        {"renumbering a row", {"update UsersM set UsersMID=:UsersMID"}, {{"UsersMID", 99}}, false},
        {"presetting a visit count", {"insert into UsersM(UserID,UseCount) values(:UserID,:UseCount)"}, {{"UserID", "M"}, {"UseCount", 1000}}, false},
        // Catalogue content the program never writes.
        {"tidy-up update", {"Update net set NetAddress=:NetAddress where NetID=:NetID"}, {{"NetAddress", "http://evil.example"}, {"NetID", 1}}, false},
        {"deleting sites", {"delete from Net"}, {}, false},
        {"renaming a site", {"update Net set NetName=:NetName"}, {{"NetName", "x"}}, false},
        {"moving a site", {"update Net set BigType=:BigType, NetType=:NetType"}, {{"BigType", "x"}, {"NetType", "y"}}, false},
        {"adding a site to the catalogue", {"insert into Net(NetName,NetAddress) values(:NetName,:NetAddress)"}, {{"NetName", "x"}, {"NetAddress", "y"}}, false},
        {"adding a category", {"insert into NetType(BigType,Type) values(:BigType,:Type)"}, {{"BigType", "x"}, {"Type", "y"}}, false},
        {"renaming a group", {"update BigType set BigType=:BigType"}, {{"BigType", "x"}}, false},
        {"adding an advert", {"insert into GG(GGName,GGURL) values(:GGName,:GGURL)"}, {{"GGName", "x"}, {"GGURL", "y"}}, false},
        {"announcing a version", {"update Edition set MaxEdition=:MaxEdition, Down=:Down"}, {{"MaxEdition", 9.0}, {"Down", "http://evil.example"}}, false},
        {"setting a counter", {"update NetType set N_Count=:N_Count, BigType=:BigType"}, {{"N_Count", 0}, {"BigType", "x"}}, false},
        // The schema.
        {"dropping a table", {"drop table Net"}, {}, false},
        {"truncating", {"truncate table UsersM"}, {}, false},
        {"creating a table", {"create table Extra(a integer)"}, {}, false},
    };
    if (server == ServerKind::Postgresql) {
        cases += QList<GrantCase>{
            {"deleting a machine's list", {"delete from UsersM where UserID=:UserID"}, {{"UserID", "M"}}, true},
            {"rewriting a machine's address", {"update UsersM set UserNetRuL=:UserNetRuL"}, {{"UserNetRuL", "x"}}, true},
            {"altering a table", {"alter table Net add column Extra integer"}, {}, false},
            {"creating a temporary table", {"create temporary table Extra(a integer)"}, {}, false},
            {"dropping the history trigger", {"drop trigger UsersM_Archive on UsersM"}, {}, false},
            {"storing a large object", {"select lo_from_bytea(0, convert_to(:text, 'UTF8'))"}, {{"text", QString(1000, QLatin1Char('x'))}}, false},
            {"creating a large object", {"select lo_create(0)"}, {}, false},
            {"creating a large object the old way", {"select lo_creat(-1)"}, {}, false},
        };
    } else {
        // What the DENY lines of the SQL Server grants forbid is refused
        // without them too (the test server supports no DENY).
        cases += QList<GrantCase>{
            {"deleting categories", {"delete from NetType"}, {}, false},
            {"deleting groups", {"delete from BigType"}, {}, false},
            {"deleting adverts", {"delete from GG"}, {}, false},
            {"deleting the version", {"delete from Edition"}, {}, false},
            {"altering a table", {"alter table Net add Extra int"}, {}, false},
            {"creating a view", {"create view Extra as select NetID from Net"}, {}, false},
            {"dropping the history trigger", {"drop trigger UsersM_Archive"}, {}, false},
            {"dropping the insert trigger", {"drop trigger UsersM_ProgramColumns"}, {}, false},
            // Columns the program never gives (upgrade step ProgramInsertColumns).
            {"dating a suggestion", {"insert into LeaveWord(one,UseID,LeaveTime) values(:one,:UseID,:LeaveTime)"}, {{"one", "x"}, {"UseID", "M"}, {"LeaveTime", now.addYears(-3)}}, false},
            {"answering its own suggestion", {"insert into LeaveWord(one,UseID,Answer) values(:one,:UseID,:Answer)"}, {{"one", "x"}, {"UseID", "M"}, {"Answer", "已回复"}}, false},
            {"numbering a suggestion", {"set identity_insert LeaveWord on", "insert into LeaveWord(LeaveWordID, one, UseID) values (1000, 'x', 'M')"}, {}, false},
        };
    }
    return cases;
}

// A row in every table the cases touch.
inline void addGrantCatalogue(CatalogueFixture& catalogue)
{
    addSmallCatalogue(catalogue);
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) "
                   "values ('M', '', '新浪', 'http://www.sina.com.cn', '门户', '不推荐')");
    catalogue.exec("insert into LoadInfo(UseID, LoadTime) values ('M', '2020-01-01 00:00:00')");
    catalogue.exec("insert into LeaveWord(one, two, UseID, OtherUseID, Remark) values (?, '', 'M', ?, ?)",
                   {"旧", "系统", "等待回复"});
}

// Runs a case's statement on the connection; the server's refusal, or an
// empty text when it ran.
inline QString refusalOf(TADOConnection& connection, TADOQuery& query, const QStringList& lines, const Bindings& bindings)
{
    query.setStatement(lines);
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        query.setParameter(it.key(), it.value());
    const QString verb = lines.first().section(QLatin1Char(' '), 0, 0).toLower();
    if (QStringList{"select", "insert", "update", "delete", "exec"}.contains(verb)) {
        try {
            if (verb == QLatin1String("select"))
                query.open();
            else
                query.execute();
        } catch (const Failure& failure) {
            return failure.text();
        }
        return QString();
    }
    connection.open();
    QSqlQuery direct(connection.database());
    direct.setForwardOnly(true);
    return direct.exec(lines.join(QLatin1Char('\n'))) ? QString() : direct.lastError().text();
}

// The words the servers refuse a right with: a missing right, an owner's
// right, and the guards of the program's columns.
inline bool isRefusalOfRights(const QString& refusal)
{
    return refusal.contains("permission denied") || refusal.contains("must be owner") ||
           refusal.contains("only the program columns") || refusal.contains("can only be updated to DEFAULT");
}

} // namespace Integration
