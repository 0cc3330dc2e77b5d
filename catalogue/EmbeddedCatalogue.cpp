#include "EmbeddedCatalogue.h"

#include "CatalogueSchema.h"
#include "Failure.h"
#include "ScopedDatabase.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace EmbeddedCatalogue {
namespace {

constexpr int kLockWaitMs = 60000;

// The answer of a read-only look at the file: the quick check's first line
// and whether the table Net is there.
struct Look
{
    bool opened = false;
    QString check;
    bool hasSchema = false;
};

Look look(const QString& path)
{
    Look result;
    ScopedDatabase file(QStringLiteral("velmora-embedded-look"),
                        ScopedDatabase::sqliteFile(path, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=30000")));
    if (file.open()) {
        QSqlQuery query(file.database());
        result.opened = true;
        if (query.exec(QStringLiteral("pragma quick_check")) && query.next())
            result.check = query.value(0).toString();
        else
            result.check = query.lastError().text();
        query.finish();
        if (query.exec(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = 'Net'")) &&
            query.next())
            result.hasSchema = query.value(0).toInt() == 1;
        query.finish();
    }
    return result;
}

} // namespace

State stateOf(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return State::Missing;
    if (file.size() == 0)
        return State::WithoutSchema;
    const Look result = look(path);
    if (!result.opened || result.check != QLatin1String("ok"))
        return State::Damaged;
    return result.hasSchema ? State::Whole : State::WithoutSchema;
}

QString asideName(const QString& path)
{
    const QFileInfo file(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate;
    for (int n = 1;; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        candidate = file.dir().filePath(
            QStringLiteral("%1.damaged-%2%3.%4").arg(file.completeBaseName(), stamp, suffix, file.suffix()));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString damagedNotice(const QString& asidePath)
{
    return QStringLiteral("本机的网址库文件已损坏。程序没有再写入它，已把它移到：\n%1\n"
                          "程序已新建一个网址库并继续运行。")
        .arg(QDir::toNativeSeparators(asidePath));
}

QString prepare(const QString& path)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        throw Failure(QStringLiteral("Cannot create the folder %1").arg(target.absolutePath()));
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        throw Failure(QStringLiteral("The catalogue %1 is being prepared by another start").arg(path));

    QString aside;
    switch (stateOf(path)) {
    case State::Whole:
        CatalogueSchema::upgradeSqliteCatalogue(path);
        return aside;
    case State::Damaged:
        aside = asideName(path);
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
            throw Failure(QStringLiteral("The damaged catalogue %1 cannot be moved aside").arg(path));
        // A journal belongs to the damaged file and goes with it.
        for (const char* journal : {"-journal", "-wal", "-shm"})
            std::rename(QFile::encodeName(path + QLatin1String(journal)).constData(),
                        QFile::encodeName(aside + QLatin1String(journal)).constData());
        break;
    case State::Missing:
    case State::WithoutSchema:
        break;
    }
    CatalogueSchema::createSqliteCatalogue(path, true);
    return aside;
}

} // namespace EmbeddedCatalogue
