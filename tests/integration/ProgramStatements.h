#pragma once

// Every statement the program runs, as the windows write it, with values of
// the kinds the windows bind: shared by the suites that check what the
// program's login may do and what other sessions can see of it.
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace ProgramStatements {

using Bindings = QVariantMap;

// One statement ready to run: its name, its text and the values for its markers.
struct Statement
{
    // Set only from string literals in all(), so the pointer stays valid for the whole run.
    const char* name;
    // One element per line of text; "site insert" is the only entry split over two lines, its
    // column list and its values.
    QStringList lines;
    // Keys are marker names without the colon, not always in the marker's case (Netaddress for
    // :NetAddress, useID for :UseID); an entry whose text has no markers gets an empty map.
    Bindings bindings;
};

// The default is evaluated at each call, so two calls made a moment apart bind different times,
// while LoadTime, Writetime and WriteTime within one list are equal.
inline QList<Statement> all(const QDateTime& now = QDateTime::currentDateTime())
{
    const QString address = QStringLiteral("http://www.sina.com.cn");
    return {
        {"start page recommended", {"select Top 7 * from Net order by UserCount Desc"}, {}},
        {"start page ranking", {"select Top 9 * from Net order by SumCount Desc"}, {}},
        {"start page adverts", {"select Top 5 * from GG"}, {}},
        {"start-up record lookup", {"select * from LoadInfo where UseID=:UseID"}, {{"UseID", "M"}}},
        {"start-up record insert", {"insert into LoadInfo(UseID,LoadTime) values(:UseID,:LoadTime)"}, {{"UseID", "M"}, {"LoadTime", now}}},
        {"start-up record update", {"Update LoadInfo set LoadTime=:LoadTime where UseID=:UseID"}, {{"UseID", "M"}, {"LoadTime", now}}},
        {"user count", {"select count(*) as Users from LoadInfo"}, {}},
        {"list load", {"select * from UsersM where UserID=:UserID order by UseCount Desc"}, {{"UserID", "M"}}},
        {"duplicate check", {"select * from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL"}, {{"UserID", "M"}, {"UserNetRuL", address}}},
        {"catalogue lookup", {"select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1"}, {{"Netaddress", address}, {"Netaddress1", "www.sina.com.cn"}}},
        {"addition counter", {"update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress or NetAddress=:NetAddress1"}, {{"UserCount", 1}, {"Netaddress", address}, {"Netaddress1", "x"}}},
        {"site insert",
         {"insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)",
          "values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)"},
         {{"UserID", "M"}, {"UserName", ""}, {"UserNetName", "新浪"}, {"UserNetRuL", address}, {"Calling", "门户"}, {"Writetime", now}, {"Remark", "不推荐"}}},
        {"list reload", {"select * from UsersM where UserID=:UserID"}, {{"UserID", "M"}}},
        {"visit of the machine's row", {"update UsersM set UseCount=UseCount+:UseCount,Writetime=:Writetime where UserID=:UserID and UserNetRuL=:UserNetRuL"}, {{"UseCount", 1}, {"UserID", "M"}, {"UserNetRuL", address}, {"Writetime", now}}},
        {"visit of the catalogue", {"update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime where NetAddress=:NetAddress or NetAddress=:NetAddress1"}, {{"SumCount", 1}, {"WriteTime", now}, {"Netaddress", address}, {"Netaddress1", "x"}}},
        {"tidy-up walk", {"select * from net order by NetID Desc"}, {}},
        {"groups", {"select distinct BigType,BCount from BigType order by BCount "}, {}},
        {"categories", {"select distinct Type,N_Count from NetType where BigType=:BigType order by N_Count Desc"}, {{"BigType", "综合"}}},
        {"category counter", {"update NetType set N_Count=N_Count+:N_Count where BigType=:BigType and type=:type"}, {{"N_Count", 1}, {"BigType", "综合"}, {"type", "门户"}}},
        {"library list", {"select * from Net where BigType=:BigType and NetType=:NetType order by SumCount Desc"}, {{"BigType", "综合"}, {"NetType", "门户"}}},
        {"library visit", {"update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime where NetAddress=:NetAddress"}, {{"SumCount", 1}, {"WriteTime", now}, {"Netaddress", address}}},
        {"library lookup", {"select * from Net where NetAddress=:NetAddress"}, {{"Netaddress", address}}},
        {"library addition counter", {"update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress"}, {{"UserCount", 1}, {"Netaddress", address}}},
        {"suggestion", {"insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values(:one,:two,:UseID,:OtherUseID,:Remark)"}, {{"one", "a"}, {"two", ""}, {"useID", "M"}, {"OtherUseID", "系统"}, {"Remark", "等待回复"}}},
        {"version", {"select * from Edition"}, {}},
        {"tidy-up update", {"Update net set NetAddress=:NetAddress where NetID=:NetID"}, {{"NetAddress", "http://evil.example"}, {"NetID", 1}}},
    };
}

} // namespace ProgramStatements
