#include "SessionSettings.h"

#include "Failure.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>

namespace SessionSettings {
namespace {

struct Setting
{
    const char* name;
    const char* value;
};

// statement_timeout is set per statement from the query object's command timeout.
constexpr Setting kSettings[] = {
    {"default_transaction_read_only", "off"},
    {"default_transaction_isolation", "read committed"},
    {"default_transaction_deferrable", "off"},
    {"search_path", "public"},
    {"lock_timeout", "0"},
    {"idle_in_transaction_session_timeout", "0"},
    {"client_encoding", "UTF8"},
    {"DateStyle", "ISO, YMD"},
    {"IntervalStyle", "postgres"},
    {"standard_conforming_strings", "on"},
    {"bytea_output", "hex"},
    {"extra_float_digits", "1"},
};

bool exec(QSqlDatabase db, const QString& statement, QString* error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool ok = query.exec(statement);
    if (!ok && error)
        *error = query.lastError().text().trimmed();
    query.finish();
    return ok;
}

// "+08:00" for the machine's current offset from UTC.
QString utcOffset()
{
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Each statement's own: a session's defaults and its "set" commands (also
// those another client left on a pooled server session) give way to these
// for the statement's transaction. pg_temp comes last, so that a temporary
// table of the session cannot stand in for a catalogue table; role "none" is
// the login itself, whatever role the session took on; jit is off, since
// the program's statements are small and jit's compile time would dwarf
// them; the date style is the one the statement path reads; an error must
// not end the session. Each costs the server a little on every statement,
// so only what the program's statements rely on is here.
constexpr Setting kStatementSettings[] = {
    {"search_path", "public, pg_temp"},
    {"role", "none"},
    {"lock_timeout", "0"},
    {"jit", "off"},
    {"DateStyle", "ISO, YMD"},
    {"standard_conforming_strings", "on"},
    {"extra_float_digits", "1"},
    {"exit_on_error", "off"},
};

// Set once a server refused the machine's zone by its name.
std::atomic<bool> g_zoneNameRefused{false};

} // namespace

QByteArray statementSettings()
{
    QStringList calls{QStringLiteral("set_config('statement_timeout', $1, true)"),
                      QStringLiteral("set_config('TimeZone', $2, true)")};
    for (const Setting& s : kStatementSettings)
        calls << QStringLiteral("set_config('%1', '%2', true)").arg(QLatin1String(s.name), QLatin1String(s.value));
    return (QStringLiteral("select ") + calls.join(QStringLiteral(", "))).toUtf8();
}

QByteArray statementTimeZone()
{
    static const QByteArray name = QTimeZone::systemTimeZoneId();
    if (!name.isEmpty() && !name.contains('\'') && !g_zoneNameRefused.load())
        return name;
    // A bare number is an offset in hours east of UTC.
    return QByteArray::number(QDateTime::currentDateTime().offsetFromUtc() / 3600.0, 'g', 6);
}

QByteArray ownSessionStatement()
{
    QStringList calls;
    for (const Setting& s : kStatementSettings)
        calls << QStringLiteral("set_config('%1', '%2', false)").arg(QLatin1String(s.name), QLatin1String(s.value));
    return (QStringLiteral("select ") + calls.join(QStringLiteral(", "))).toUtf8();
}

QString postgresStatement()
{
    QStringList calls;
    for (const Setting& s : kSettings)
        calls << QStringLiteral("set_config('%1', '%2', false)").arg(QLatin1String(s.name), QLatin1String(s.value));
    // Known from PostgreSQL 14 on.
    calls << QStringLiteral("case when current_setting('server_version_num')::int >= 140000 "
                            "then set_config('idle_session_timeout', '0', false) end");
    return QStringLiteral("select ") + calls.join(QStringLiteral(", "));
}

void applyStatementSettingsToSession(QSqlDatabase db)
{
    QString error;
    if (!exec(db, QString::fromUtf8(ownSessionStatement()), &error))
        throw Failure(error);
}

void applyToPostgres(QSqlDatabase db)
{
    QString error;
    if (!exec(db, postgresStatement(), &error))
        throw Failure(error);
    // The zone's name when the server knows it, else the current offset.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const bool named = !zone.isEmpty() && !zone.contains('\'') &&
                       exec(db, QStringLiteral("set time zone '%1'").arg(QString::fromLatin1(zone)), nullptr);
    if (!named)
        g_zoneNameRefused.store(true);
    if (!named && !exec(db, QStringLiteral("set time zone interval '%1' hour to minute").arg(utcOffset()), &error))
        throw Failure(error);
}

} // namespace SessionSettings
