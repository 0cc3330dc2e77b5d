/*
 * Builds a private odbcinst.ini from the driver libraries the system's file registers, writes it
 * with an empty odbc.ini and a bare freetds.conf into one folder, then points the process
 * environment at those files. install reads the system file before it sets any variable, because
 * systemDriversFile follows ODBCSYSINI and ODBCINSTINI, which install overwrites afterwards.
 */
#include "OdbcPrivateConfig.h"

#include <QDir>
#include <QSaveFile>

#include <QFile>
#include <QMap>

namespace OdbcPrivateConfig {
namespace {

// The system's odbcinst.ini, read as a file: unixODBC settles on the file it
// reads first for the rest of the process, so it must not be asked before
// the environment points at the program's own.
QString systemDriversFile()
{
    // With neither variable set, the path is /etc/odbcinst.ini; either one alone replaces only its
    // own part of the path.
    const QByteArray folder = qgetenv("ODBCSYSINI");
    const QByteArray name = qgetenv("ODBCINSTINI");
    return QDir(folder.isEmpty() ? QStringLiteral("/etc") : QString::fromLocal8Bit(folder))
        .filePath(name.isEmpty() ? QStringLiteral("odbcinst.ini") : QString::fromLocal8Bit(name));
}

// The driver library each section names.
QMap<QString, QByteArray> systemDriverLibraries()
{
    QMap<QString, QByteArray> libraries;
    QFile file(systemDriversFile());
    if (!file.open(QIODevice::ReadOnly))
        return libraries;
    QString section;
    // Lines before the first section header are filed under an empty section name. A later Driver
    // line in the same section replaces an earlier one. A commented line such as "#Driver=x" is
    // skipped, because its key is "#Driver".
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = QString::fromUtf8(line.mid(1, line.size() - 2)).trimmed();
        } else if (const qsizetype eq = line.indexOf('='); eq > 0 &&
                   line.left(eq).trimmed().compare("Driver", Qt::CaseInsensitive) == 0) {
            libraries.insert(section, line.mid(eq + 1).trimmed());
        }
    }
    return libraries;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write or a failed commit returns false and leaves any earlier file as it was.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

bool install(const QString& folder)
{
    // The flag is set only after a full success, so a failed call can be tried again.
    static bool installed = false;
    if (installed)
        return true;
    if (!QDir().mkpath(folder))
        return false;

    const QMap<QString, QByteArray> libraries = systemDriverLibraries();
    QByteArray drivers;
    for (const QString& driver : {kPostgresDriver, kSqlServerDriver}) {
        const QByteArray library = libraries.value(driver);
        // A driver the system does not register is left out; with neither registered, odbcinst.ini
        // holds only the [ODBC] section.
        if (library.isEmpty())
            continue;
        drivers += "[" + driver.toLatin1() + "]\nDriver=" + library + "\n";
        if (driver == kPostgresDriver)
            drivers += "Debug=0\nCommLog=0\n";
        drivers += "\n";
    }
    const QDir dir(folder);
    const QByteArray odbcSection = "[ODBC]\nTrace=No\n";
    if (!writeFile(dir.filePath(QStringLiteral("odbcinst.ini")), odbcSection + "\n" + drivers) ||
        !writeFile(dir.filePath(QStringLiteral("odbc.ini")), QByteArray()) ||
        !writeFile(dir.filePath(QStringLiteral("freetds.conf")), "[global]\n"))
        return false;

    // The variables change only after all three files are written, so a failure leaves the
    // system's settings in force.
    const QByteArray path = QDir::toNativeSeparators(dir.absolutePath()).toLocal8Bit();
    qputenv("ODBCSYSINI", path);
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", path + "/odbc.ini");
    qputenv("FREETDSCONF", path + "/freetds.conf");
    // Both dump variables are cleared so that FreeTDS writes no dump file.
    qunsetenv("TDSDUMP");
    qunsetenv("TDSDUMPCONFIG");
    installed = true;
    return true;
}

} // namespace OdbcPrivateConfig
