/*
 * Rewrites T-SQL "select top N" into a trailing "limit N", and installs that rewrite on
 * connections to any server other than SQL Server.
 */
#include "Dialect.h"

#include "TADOConnection.h"

#include <QRegularExpression>

QString rewriteTopAsLimit(const QString& statement)
{
    static const QRegularExpression top(
        QStringLiteral(R"(^(\s*select\s+)top\s+(\d+)\s+(.*?)\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = top.match(statement);
    if (!match.hasMatch())
        return statement;
    // "select top 5 * from Net;" becomes "select * from Net limit 5"; any other text is returned
    // unchanged.
    return match.captured(1) + match.captured(3) + QStringLiteral(" limit ") + match.captured(2);
}

void installDialect(TADOConnection& connection)
{
    if (connection.server() == ServerKind::SqlServer)
        connection.setStatementRewriter({});
    else
        connection.setStatementRewriter(&rewriteTopAsLimit);
}
