/*
 * Turns a --catalogue value into connection settings that carry the maintainer's password.
 * settingsFor parses the value through CatalogueLocation and returns SQLite settings unchanged. It
 * sets the password field for the native PostgreSQL driver, and for ODBC drivers it writes the
 * password into the connection string's Pwd field. The password comes from the environment
 * variable named by kPasswordVariable, or failing that from a prompt on the controlling terminal
 * with echo turned off.
 */
#include "MaintainerLogin.h"

#include "CatalogueLocation.h"
#include "Failure.h"

#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace MaintainerLogin {
namespace {

// Reads one line from the terminal with echo off.
QString askOnTerminal(const QString& prompt)
{
    // The controlling terminal is opened directly, so the prompt works even when stdin and stdout
    // are redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw Failure(QStringLiteral("No password: set %1 or run on a terminal").arg(QLatin1String(kPasswordVariable)));
    const QByteArray text = prompt.toUtf8();
    (void)!::write(fd, text.constData(), size_t(text.size()));
    termios saved{};
    // If the terminal settings cannot be read, the line is still read, with echo left as it is.
    const bool terminal = ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    QByteArray line;
    char c = 0;
    // Reads byte by byte up to a newline, stopping early at end of input or on a read error.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (terminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!::write(fd, "\n", 1);
    ::close(fd);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QString password(const QString& login, const QString& host)
{
    const QByteArray fromEnvironment = qgetenv(kPasswordVariable);
    // An empty variable counts as unset and leads to the prompt.
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    return askOnTerminal(QStringLiteral("Password for %1@%2: ").arg(login, host));
}

// An ODBC value in braces, so that ";" and "}" in it are taken literally.
QString odbcValue(const QString& value)
{
    QString escaped = value;
    // Each "}" is doubled: "a}b" becomes "{a}}b}".
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

} // namespace

bool isFile(const QString& value)
{
    const QString v = value.trimmed();
    // An empty value means the embedded catalogue, which is also a file.
    return v.isEmpty() || v.startsWith(QLatin1String("sqlite:"));
}

ConnectionSettings settingsFor(const QString& value)
{
    CatalogueLocation::Location location = CatalogueLocation::parse(value);
    ConnectionSettings& s = location.settings;
    if (s.driver == QLatin1String("QSQLITE"))
        return s;
    // The login and host are used only for the prompt's wording.
    const QUrl url(value.trimmed());
    const QString pw = password(url.userName(), url.host());
    if (s.driver == QLatin1String("QPSQL")) {
        s.password = pw;
    } else {
        // Matches "Pwd" or "PWD" at the start or after a ";". Group 1 keeps that separator, so
        // ";PWD=;" becomes ";PWD={pw};".
        static const QRegularExpression pwd(QStringLiteral("(^|;)(Pwd|PWD)=[^;]*"));
        const QRegularExpressionMatch m = pwd.match(s.databaseName);
        if (!m.hasMatch())
            throw Failure(QStringLiteral("The catalogue address \"%1\" has no password field").arg(value));
        s.databaseName.replace(m.capturedStart(), m.capturedLength(),
                               m.captured(1) + m.captured(2) + QLatin1Char('=') + odbcValue(pw));
    }
    return s;
}

} // namespace MaintainerLogin
