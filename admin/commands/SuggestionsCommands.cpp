/*
 * Lists and answers the suggestions kept in LeaveWord, whose Remark holds one of two state texts.
 * listSuggestions builds one select and appends a filter for each of --since and --state, and
 * shows Answer only where the table has that column. answerSuggestion checks the ID and that the
 * row exists, then sets Remark to the answered state and, when text is given, stores it, both in
 * one transaction.
 */
#include "Commands.h"

#include "CatalogueSession.h"

#include <QDateTime>

namespace {

// The two Remark states: --state accepts only these, and answering always writes kAnswered.
const QString kWaiting = QStringLiteral("等待回复");
const QString kAnswered = QStringLiteral("已回复");

// Tries a full ISO date-time first, then an ISO date taken as the start of that day in local time;
// text that fails both, including empty text, throws a UsageError that quotes it.
QDateTime sinceOption(CommandContext& context)
{
    const QString text = context.args().value(QStringLiteral("since")).trimmed();
    QDateTime since = QDateTime::fromString(text, Qt::ISODate);
    if (!since.isValid())
        since = QDate::fromString(text, Qt::ISODate).startOfDay();
    if (!since.isValid())
        throw UsageError(QStringLiteral("--since takes a date such as 2026-01-31 or 2026-01-31T08:00, not \"%1\"").arg(text));
    return since;
}

void listSuggestions(CommandContext& context)
{
    CatalogueSession& db = context.catalogue();
    // Answer is optional, and when LeaveWord lacks it, both the select and the headers leave it
    // out, so the columns stay aligned with the values.
    const bool answers = db.hasColumn(QStringLiteral("LeaveWord"), QStringLiteral("Answer"));
    // The "1=1" lets each filter append " and ..." without tracking whether it is the first
    // condition.
    QString statement = QStringLiteral("select LeaveWordID, LeaveTime, UseID, one, two, Remark%1 from LeaveWord where 1=1")
                            .arg(answers ? QStringLiteral(", Answer") : QString());
    Parameters parameters;
    if (context.args().isSet(QStringLiteral("since"))) {
        statement += QStringLiteral(" and LeaveTime>=:Since");
        // SQLite keeps the server's default time as UTC text "yyyy-MM-dd HH:mm:ss".
        const QDateTime since = sinceOption(context);
        // On SQLite the comparison is between texts, so the bound value is given the same UTC text
        // form; the other servers receive the QDateTime itself.
        parameters << qMakePair(QStringLiteral("Since"), db.server() == CatalogueSession::Server::Sqlite
                                                             ? QVariant(since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                                             : QVariant(since));
    }
    if (context.args().isSet(QStringLiteral("state"))) {
        const QString state = context.args().value(QStringLiteral("state"));
        // The comparison is exact, so any other text is rejected before a query runs.
        if (state != kWaiting && state != kAnswered)
            throw UsageError(QStringLiteral("--state takes %1 or %2, not \"%3\"").arg(kWaiting, kAnswered, state));
        statement += QStringLiteral(" and Remark=:Remark");
        parameters << qMakePair(QStringLiteral("Remark"), QVariant(state));
    }
    // LeaveWordID breaks the ties between suggestions sent at the same time, newest first.
    statement += QStringLiteral(" order by LeaveTime desc, LeaveWordID desc");
    // These labels must follow the order of the select's columns.
    QStringList columns{QStringLiteral("id"), QStringLiteral("time"), QStringLiteral("machine"), QStringLiteral("one"),
                        QStringLiteral("two"), QStringLiteral("state")};
    if (answers)
        columns << QStringLiteral("answer");
    context.printRows(columns, db.select(statement, parameters));
}

void answerSuggestion(CommandContext& context)
{
    bool ok = false;
    // A non-numeric ID throws a UsageError that quotes the raw argument.
    const qlonglong id = context.required(0, QStringLiteral("ID")).toLongLong(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("ID must be the number of a suggestion, not \"%1\"").arg(context.positional()[0]));
    // Whether text is stored depends on a second argument being present, not on its content, so an
    // empty TEXT still stores an empty answer.
    const bool withText = context.positional().size() > 1;
    const QString text = context.positional().value(1).trimmed();
    CatalogueSession& db = context.catalogue();
    // Checked before any change, so a catalogue without Answer fails before Remark is touched.
    if (withText)
        db.requireColumn(QStringLiteral("LeaveWord"), QStringLiteral("Answer"));
    // An unknown ID fails here with a Failure, instead of running an update that matches no row.
    if (db.scalar(QStringLiteral("select count(*) from LeaveWord where LeaveWordID=:LeaveWordID"), {{QStringLiteral("LeaveWordID"), id}}).toInt() == 0)
        throw Failure(QStringLiteral("There is no suggestion %1").arg(id));
    // The Remark update and the Answer update are committed together.
    Transaction transaction(db);
    db.execute(QStringLiteral("update LeaveWord set Remark=:Remark where LeaveWordID=:LeaveWordID"),
               {{QStringLiteral("Remark"), kAnswered}, {QStringLiteral("LeaveWordID"), id}});
    if (withText)
        db.execute(QStringLiteral("update LeaveWord set Answer=:Answer where LeaveWordID=:LeaveWordID"),
                   {{QStringLiteral("Answer"), text}, {QStringLiteral("LeaveWordID"), id}});
    transaction.commit();
    context.print(QStringLiteral("suggestion %1: %2%3").arg(id).arg(kAnswered, withText ? QStringLiteral(", answer kept") : QString()));
}

} // namespace

std::vector<CommandSpec> suggestionsCommands()
{
    return {
        {{QStringLiteral("suggestions")}, QStringLiteral("Lists the suggestions of the library window, newest first."), QString(), true,
         [](QCommandLineParser& p) {
             p.addOption({QStringLiteral("since"), QStringLiteral("Only suggestions sent on or after DATE."), QStringLiteral("DATE")});
             p.addOption({QStringLiteral("state"), QStringLiteral("Only suggestions in that state: 等待回复 or 已回复."), QStringLiteral("state")});
         },
         listSuggestions},
        {{QStringLiteral("suggestions"), QStringLiteral("answer")},
         QStringLiteral("Marks a suggestion 已回复, keeping the answer's TEXT when given."), QStringLiteral("ID [TEXT]"), false, {},
         answerSuggestion},
    };
}
