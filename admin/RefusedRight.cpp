#include "RefusedRight.h"

#include <QRegularExpression>
#include <QStringList>

namespace RefusedRight {
namespace {

// The catalogue's tables as the schema spells them; servers report them in lower case.
QString tableName(const QString& reported)
{
    static const QStringList tables{QStringLiteral("Net"),      QStringLiteral("NetType"),       QStringLiteral("BigType"),
                                    QStringLiteral("GG"),       QStringLiteral("Edition"),       QStringLiteral("UsersM"),
                                    QStringLiteral("UsersMHistory"), QStringLiteral("LoadInfo"), QStringLiteral("LeaveWord"),
                                    QStringLiteral("LinkCheck"), QStringLiteral("UsersM_Restore")};
    QString name = reported.section(QLatin1Char('.'), -1);
    for (const QString& table : tables)
        if (table.compare(name, Qt::CaseInsensitive) == 0)
            return table;
    return name;
}

// The right a statement needs on its table, by its first word.
QString statementRight(const QString& statement)
{
    const QString first = statement.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toLower();
    if (first == QLatin1String("exec") || first == QLatin1String("execute") || first == QLatin1String("call"))
        return QStringLiteral("execute");
    if (first == QLatin1String("insert") || first == QLatin1String("update") || first == QLatin1String("delete") ||
        first == QLatin1String("select"))
        return first;
    if (first == QLatin1String("set") && statement.contains(QLatin1String("identity_insert"), Qt::CaseInsensitive))
        return QStringLiteral("alter");
    return QString();
}

// The table a statement works on, when the server's text does not say.
QString statementTable(const QString& statement)
{
    static const QRegularExpression target(
        QStringLiteral(R"(^\s*(?:insert\s+into|update|delete\s+from|exec(?:ute)?|call|set\s+identity_insert|select\b.*?\bfrom)\s+([\w.]+))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = target.match(statement);
    return match.hasMatch() ? tableName(match.captured(1)) : QString();
}

} // namespace

QString of(const QString& serverText, const QString& statement)
{
    // SQL Server: "The INSERT permission was denied on the object 'GG', database 'Net', schema 'dbo'."
    static const QRegularExpression sqlServer(QStringLiteral(R"(The (\w+) permission was denied on the object '([^']+)')"),
                                              QRegularExpression::CaseInsensitiveOption);
    // PostgreSQL and the SQL Server-compatible test server: "permission denied for table gg".
    static const QRegularExpression postgres(
        QStringLiteral(R"(permission denied for (?:table|relation|view|sequence|function|procedure|schema) ([\w.]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch named = sqlServer.match(serverText);
    if (named.hasMatch())
        return QStringLiteral("%1 on %2").arg(named.captured(1).toLower(), tableName(named.captured(2)));
    const QString right = statementRight(statement);
    const QRegularExpressionMatch table = postgres.match(serverText);
    QString object = table.hasMatch() ? tableName(table.captured(1)) : statementTable(statement);
    if (right.isEmpty() || object.isEmpty())
        return QString();
    // A select that reads another table than the one it writes is refused on the table the server names.
    QString verb = right;
    if (right != QLatin1String("select") && table.hasMatch() && object != statementTable(statement))
        verb = QStringLiteral("select");
    return QStringLiteral("%1 on %2").arg(verb, object);
}

bool isRefusal(const Failure& failure)
{
    if (failure.kind() == Failure::Kind::PermissionRefused)
        return true;
    return failure.text().contains(QLatin1String("permission denied"), Qt::CaseInsensitive) ||
           failure.text().contains(QLatin1String("permission was denied"), Qt::CaseInsensitive);
}

Failure explained(const Failure& failure, const QString& statement, const QString& login)
{
    const QString right = of(failure.text(), statement);
    const QString who = login.isEmpty() ? QStringLiteral("this login") : QStringLiteral("the login %1").arg(login);
    if (right.isEmpty())
        return Failure(QStringLiteral("The catalogue refused this to %1, which lacks a right it needs (server: %2)")
                           .arg(who, failure.text()),
                       Failure::Kind::PermissionRefused);
    return Failure(QStringLiteral("The catalogue refused this to %1, which lacks the right \"%2\" (server: %3)")
                       .arg(who, right, failure.text()),
                   Failure::Kind::PermissionRefused);
}

} // namespace RefusedRight
