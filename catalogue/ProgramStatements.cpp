/*
 * Builds the fixed table of catalogue statements once and answers two questions about it: which
 * entry a sent text is, and which entry takes its place on a given kind of server. makeAll lists
 * the entries, and all() keeps them in a function-local static. Because of that, find() and
 * onServer() walk the same list, and the pointers and references they return stay valid for the
 * rest of the run. onServer pairs entries by name, so entries that share a name must be the same
 * task in different servers' words.
 */
#include "ProgramStatements.h"

namespace ProgramStatements {
namespace {

// The markers that carry the machine's id. UsersM statements name it UserID, while LoadInfo and
// LeaveWord statements name it UseID.
const QStringList kList{QStringLiteral("UserID")};
const QStringList kStart{QStringLiteral("UseID")};

// Each text must equal, character for character, what the sending code passes, with its lines
// joined by a newline. find() compares whole texts, so a text that differs from every entry here
// is not found.
QList<Entry> makeAll()
{
    // Fields follow Entry's order: name, text, machine markers, server kind and sharedResult. A
    // missing fifth value leaves sharedResult false, and an empty server kind makes the entry
    // apply on every server. The three "list restore" entries share a name and each names its
    // server. The SQLite text gives repeated markers their own names (UserID1, UsersMID1) and
    // lists both UserID and UserID1 as machine markers.
    return {
        // The start page and the start-up record.
        {QStringLiteral("start page recommended"), QStringLiteral("select Top 7 * from Net order by UserCount Desc"), {}, {}, true},
        {QStringLiteral("start page ranking"), QStringLiteral("select Top 9 * from Net order by SumCount Desc"), {}, {}, true},
        {QStringLiteral("start page adverts"), QStringLiteral("select Top 5 * from GG"), {}, {}, true},
        {QStringLiteral("start-up record lookup"), QStringLiteral("select * from LoadInfo where UseID=:UseID"), kStart, {}},
        {QStringLiteral("start-up record insert"), QStringLiteral("insert into LoadInfo(UseID,LoadTime) values(:UseID,:LoadTime)"), kStart, {}},
        {QStringLiteral("start-up record update"), QStringLiteral("Update LoadInfo set LoadTime=:LoadTime where UseID=:UseID"), kStart, {}},
        {QStringLiteral("user count"), QStringLiteral("select count(*) as Users from LoadInfo"), {}, {}, true},

        // The machine's list.
        {QStringLiteral("list load"), QStringLiteral("select * from UsersM where UserID=:UserID order by UseCount Desc"), kList, {}},
        {QStringLiteral("list reload"), QStringLiteral("select * from UsersM where UserID=:UserID"), kList, {}},
        {QStringLiteral("duplicate check"), QStringLiteral("select * from UsersM where UserID=:UserID and UserNetRuL=:UserNetRuL"), kList, {}},
        {QStringLiteral("site insert"),
         QStringLiteral("insert into UsersM(UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark)\n"
                        "values(:UserID,:UserName,:UserNetName,:UserNetRuL,:Calling,:Writetime,:Remark)"),
         kList, {}},
        {QStringLiteral("visit of the machine's row"),
         QStringLiteral("update UsersM set UseCount=UseCount+:UseCount,Writetime=:Writetime where UserID=:UserID and UserNetRuL=:UserNetRuL"),
         kList, {}},
        {QStringLiteral("list edit"),
         QStringLiteral("update UsersM set UserNetName=:UserNetName,UserNetRuL=:UserNetRuL,Calling=:Calling "
                        "where UserID=:UserID and UsersMID=:UsersMID"),
         kList, {}},
        {QStringLiteral("list delete"), QStringLiteral("delete from UsersM where UserID=:UserID and UsersMID=:UsersMID"), kList, {}},
        {QStringLiteral("list row lookup"), QStringLiteral("select * from UsersM where UserID=:UserID and UsersMID=:UsersMID"), kList, {}},
        {QStringLiteral("list restore"), QStringLiteral("select UsersM_Restore(:UserID, :UsersMID)"), kList, ServerKind::Postgresql},
        {QStringLiteral("list restore"), QStringLiteral("exec dbo.UsersM_Restore :UserID, :UsersMID"), kList, ServerKind::SqlServer},
        {QStringLiteral("list restore"),
         QStringLiteral("insert into UsersM(UsersMID,UserID,UserName,UserNetName,UserNetRuL,Calling,Writetime,Remark,UseCount)\n"
                        "select h.UsersMID,h.UserID,h.UserName,h.UserNetName,h.UserNetRuL,h.Calling,h.Writetime,h.Remark,h.UseCount\n"
                        "from UsersMHistory h where h.UsersMHistoryID=(select max(UsersMHistoryID) from UsersMHistory\n"
                        "where UsersMID=:UsersMID and UserID=:UserID and Action='delete')\n"
                        "and not exists (select * from UsersM where UsersMID=:UsersMID1)\n"
                        "and not exists (select * from UsersM u where u.UserID=:UserID1 and u.UserNetRuL=h.UserNetRuL)"),
         {QStringLiteral("UserID"), QStringLiteral("UserID1")}, ServerKind::Sqlite},

        // The catalogue's counters.
        {QStringLiteral("catalogue lookup"), QStringLiteral("select * from Net where NetAddress=:NetAddress or NetAddress=:NetAddress1"), {}, {}},
        {QStringLiteral("addition counter"),
         QStringLiteral("update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress or NetAddress=:NetAddress1"), {}, {}},
        {QStringLiteral("visit of the catalogue"),
         QStringLiteral("update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime where NetAddress=:NetAddress or NetAddress=:NetAddress1"),
         {}, {}},
        {QStringLiteral("tidy-up walk"), QStringLiteral("select * from net order by NetID Desc"), {}, {}},
        {QStringLiteral("tidy-up update"), QStringLiteral("Update net set NetAddress=:NetAddress where NetID=:NetID"), {}, {}},

        // The site library.
        {QStringLiteral("groups"), QStringLiteral("select distinct BigType,BCount from BigType order by BCount "), {}, {}, true},
        {QStringLiteral("categories"),
         QStringLiteral("select distinct Type,N_Count from NetType where BigType=:BigType order by N_Count Desc"), {}, {}, true},
        {QStringLiteral("category counter"),
         QStringLiteral("update NetType set N_Count=N_Count+:N_Count where BigType=:BigType and type=:type"), {}, {}},
        {QStringLiteral("library list"),
         QStringLiteral("select * from Net where BigType=:BigType and NetType=:NetType order by SumCount Desc"), {}, {}, true},
        {QStringLiteral("library visit"),
         QStringLiteral("update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime where NetAddress=:NetAddress"), {}, {}},
        {QStringLiteral("library lookup"), QStringLiteral("select * from Net where NetAddress=:NetAddress"), {}, {}},
        {QStringLiteral("library addition counter"),
         QStringLiteral("update Net set UserCount=UserCount+:UserCount where NetAddress=:NetAddress"), {}, {}},
        {QStringLiteral("suggestion"),
         QStringLiteral("insert into LeaveWord(one,two,UseID,OtherUseID,Remark) values(:one,:two,:UseID,:OtherUseID,:Remark)"),
         kStart, {}},

        // About.
        {QStringLiteral("version"), QStringLiteral("select * from Edition"), {}, {}, true},
    };
}

} // namespace

// Built on the first call and kept for the run; C++ runs that first initialisation once even when
// several threads call together.
const QList<Entry>& all()
{
    static const QList<Entry> entries = makeAll();
    return entries;
}

// A linear walk in list order. If two entries have the same text, the first one wins. A text that
// differs in any character, case or whitespace returns null.
const Entry* find(const QString& text)
{
    for (const Entry& entry : all()) {
        if (entry.text == text)
            return &entry;
    }
    return nullptr;
}

const Entry& onServer(const Entry& entry, ServerKind server)
{
    // An entry without a server kind, or already of the wanted kind, is returned as it is.
    if (!entry.server || *entry.server == server)
        return entry;
    // Picks the first entry with the same name whose kind equals the wanted one; an unset kind
    // never compares equal, so a general entry is not picked. Example: the SQL Server "list
    // restore" asked for Sqlite yields the insert-select entry.
    for (const Entry& other : all()) {
        if (other.name == entry.name && other.server == server)
            return other;
    }
    // With no entry for that server, the caller gets the original back rather than nothing.
    return entry;
}

} // namespace ProgramStatements
