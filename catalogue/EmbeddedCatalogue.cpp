/*
 * Prepares the user's embedded SQLite catalogue before use by classifying the file with a
 * read-only look and then upgrading, creating, moving aside or refusing it. prepare serialises
 * starts with a lock file beside the catalogue. A folder the user cannot write goes to
 * prepareInReadOnlyFolder, which accepts only a whole catalogue, opened read-only. stateOf maps
 * the look's result code, quick check and schema count to a State, and refuse turns an unusable
 * State into a Refused for the user. A damaged file and its journals are renamed with asideName,
 * and a new catalogue with demo content replaces it.
 */
#include "EmbeddedCatalogue.h"

#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "Failure.h"
#include "ScopedDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace EmbeddedCatalogue {
namespace {

// A minute is allowed for another start that holds the lock file; after that, prepare throws a
// Failure.
constexpr int kLockWaitMs = 60000;

// SQLite's primary result codes (sqlite3.h).
enum SqliteCode { Busy = 5, Locked = 6, Corrupt = 11, NotADatabase = 26 };

// The answer of a read-only look at the file.
struct Look
{
    int code = 0;       // SQLite's result code of the step that failed, 0 when none did
    QString error;      // its text
    QString check;      // the quick check's first line
    int schemaObjects = 0;
    bool hasNet = false; // a table Net, its name in any case
};

int codeOf(const QSqlError& error)
{
    // An extended code keeps the primary code in its low byte, e.g. 261 & 0xff = 5, which is read
    // as Busy; a native code that is not a number gives 0.
    return error.nativeErrorCode().toInt() & 0xff; // the primary code of an extended one
}

Look look(const QString& path, int busyTimeoutMs)
{
    // The file is opened read-only, so a look never creates or changes anything; the first failing
    // step sets code and error and ends the look.
    Look result;
    ScopedDatabase file(QStringLiteral("velmora-embedded-look"),
                        CatalogueLocation::readOnlySqliteSettings(path, busyTimeoutMs));
    if (!file.open()) {
        result.code = codeOf(file.database().lastError());
        result.error = file.errorText();
        return result;
    }
    QSqlQuery query(file.database());
    // The first row of quick_check is "ok" when no damage is found; a failure to run it is
    // reported by its code.
    if (!query.exec(QStringLiteral("pragma quick_check")) || !query.next()) {
        result.code = codeOf(query.lastError());
        result.error = query.lastError().text();
    } else {
        result.check = query.value(0).toString();
        query.finish();
        // The sum counts the tables named Net in any case; coalesce turns the NULL sum of an empty
        // sqlite_master into 0.
        if (query.exec(QStringLiteral("select count(*), coalesce(sum(type = 'table' and name = 'Net' collate nocase), 0) "
                                      "from sqlite_master")) &&
            query.next()) {
            result.schemaObjects = query.value(0).toInt();
            result.hasNet = query.value(1).toInt() > 0;
        } else {
            result.code = codeOf(query.lastError());
            result.error = query.lastError().text();
        }
    }
    query.finish();
    return result;
}

// A file SQLite does not take for a database may still be the catalogue
// whose first bytes were overwritten: its pages are whole (the file is made
// of them) and the definition of the table Net is still in it.
bool catalogueWithBrokenHeader(const QString& path)
{
    QFile file(path);
    // The size must be a multiple of 512, the smallest SQLite page size. Only the first 1 MiB is
    // searched, read as Latin-1 so that every byte maps to a character.
    if (!file.open(QIODevice::ReadOnly) || file.size() % 512 != 0)
        return false;
    static const QRegularExpression definition(QStringLiteral(R"(create\s+table\s+["`\[]?net["`\]]?\s*\()"),
                                               QRegularExpression::CaseInsensitiveOption);
    return definition.match(QString::fromLatin1(file.read(1 << 20))).hasMatch();
}

bool hasSqliteHeader(const QString& path)
{
    QFile file(path);
    // The 16 bytes include the terminating zero of the literal.
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

State stateOf(const QString& path, int busyTimeoutMs, QString* error)
{
    const QFileInfo file(path);
    if (!file.exists())
        return State::Missing;
    // An empty file has no schema to check and is rebuilt like one without a schema.
    if (file.size() == 0)
        return State::WithoutSchema;
    const Look result = look(path, busyTimeoutMs);
    if (error)
        *error = result.error;
    switch (result.code) {
    case 0:
        // For a readable file, a failed quick check means damaged and no schema objects means an
        // empty database; otherwise the table Net decides between this catalogue and a foreign
        // one.
        if (result.check != QLatin1String("ok"))
            return State::Damaged;
        if (result.schemaObjects == 0)
            return State::WithoutSchema;
        return result.hasNet ? State::Whole : State::Foreign;
    case Busy:
    case Locked:
        return State::Busy;
    case Corrupt:
        return State::Damaged;
    case NotADatabase:
        // A file that is not a database but carries SQLite's header, or the shape of this
        // catalogue, is treated as damaged and moved aside; anything else is left alone as
        // foreign.
        return hasSqliteHeader(path) || catalogueWithBrokenHeader(path) ? State::Damaged : State::Foreign;
    default:
        // Any other code is treated as unreadable, and the file is neither changed nor used.
        return State::Unreadable;
    }
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The failure of a file that is kept as it is and not used.
[[noreturn]] void refuse(State state, const QString& path, int busyTimeoutMs, const QString& error)
{
    switch (state) {
    case State::Foreign:
        throw Refused(QStringLiteral("文件 %1 不是本软件的网址库，程序没有改动它，也不会使用它。\n"
                                     "请移走这个文件，或把网址库设到别的文件。")
                          .arg(shown(path)));
    case State::Busy:
        // (busyTimeoutMs + 999) / 1000 rounds up: 30000 gives 30 and 1500 gives 2.
        throw Refused(QStringLiteral("本机的网址库文件正被另一个程序占用，等了 %1 秒仍未释放：\n%2\n"
                                     "文件没有损坏。请关闭占用它的程序后再启动本软件。")
                          .arg((busyTimeoutMs + 999) / 1000)
                          .arg(shown(path)));
    case State::Unreadable:
        throw Refused(QStringLiteral("无法读取本机的网址库文件：%1\n%2").arg(shown(path), error));
    case State::Damaged:
        throw Refused(QStringLiteral("本机的网址库文件已损坏，它所在的文件夹是只读的，程序无法把它移开：%1")
                          .arg(shown(path)));
    case State::Missing:
    case State::WithoutSchema:
        throw Refused(QStringLiteral("网址库所在的文件夹是只读的，无法在其中建立网址库：%1").arg(shown(path)));
    case State::Whole:
        break;
    }
    // Reached only for Whole, which no caller passes, or for a value outside the switch.
    throw Refused(QStringLiteral("无法使用本机的网址库文件：%1").arg(shown(path)));
}

// A folder the user cannot write: nothing can be made, moved or upgraded
// there, and no other start can be preparing the file either. A whole
// catalogue is used as it is, read-only.
Prepared prepareInReadOnlyFolder(const QString& path, int busyTimeoutMs)
{
    QString error;
    // No lock is taken here, because a lock file cannot be created in this folder.
    const State state = stateOf(path, busyTimeoutMs, &error);
    if (state != State::Whole)
        refuse(state, path, busyTimeoutMs, error);
    Prepared prepared;
    prepared.readOnly = true;
    return prepared;
}

} // namespace

State stateOf(const QString& path, int busyTimeoutMs)
{
    return stateOf(path, busyTimeoutMs, nullptr);
}

QString asideName(const QString& path)
{
    const QFileInfo file(path);
    // The name follows the pattern "catalogue.damaged-<yyyyMMdd-HHmmss>.db", with "-2", "-3" and
    // so on added before the suffix while that name is taken.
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

Prepared prepare(const QString& path, int busyTimeoutMs)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        throw Failure(QStringLiteral("无法建立网址库所在的文件夹：%1").arg(QDir::toNativeSeparators(target.absolutePath())));
    // The folder's write permission decides, not the file's: without it, no lock file, temporary
    // file or rename is possible.
    if (!QFileInfo(target.absolutePath()).isWritable())
        return prepareInReadOnlyFolder(path, busyTimeoutMs);
    // The lock serialises starts of this program on the same catalogue, and it is released when
    // lock leaves scope at any return or throw.
    QLockFile lock(path + QStringLiteral(".lock"));
    // PermissionError means the lock file itself could not be made; any other failure means
    // another start held the lock for the whole wait.
    if (!lock.tryLock(kLockWaitMs)) {
        if (lock.error() == QLockFile::PermissionError)
            throw Failure(QStringLiteral("无法在网址库所在的文件夹中建立文件（没有权限）：%1").arg(shown(path)));
        throw Failure(QStringLiteral("本软件的另一次启动正在准备网址库，等了 %1 秒仍未完成：%2")
                          .arg(kLockWaitMs / 1000)
                          .arg(shown(path)));
    }

    Prepared prepared;
    QString error;
    const State state = stateOf(path, busyTimeoutMs, &error);
    switch (state) {
    case State::Whole:
        // A whole catalogue that the user cannot write is used read-only and is not upgraded.
        if (!CatalogueLocation::sqliteFileWritable(path)) {
            prepared.readOnly = true;
            return prepared;
        }
        CatalogueSchema::upgradeSqliteCatalogue(path);
        return prepared;
    case State::Foreign:
    case State::Busy:
    case State::Unreadable:
        // refuse never returns, so these cases do not fall through into Damaged.
        refuse(state, path, busyTimeoutMs, error);
    case State::Damaged:
        // The damaged file is renamed, never deleted, which frees path for the new file. Its
        // -journal, -wal and -shm files follow it; one that does not exist is simply not moved.
        prepared.setAside = asideName(path);
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(prepared.setAside).constData()) != 0)
            throw Failure(QStringLiteral("本机的网址库文件已损坏，程序无法把它移开：%1").arg(shown(path)));
        // A journal belongs to the damaged file and goes with it.
        for (const char* journal : {"-journal", "-wal", "-shm"})
            std::rename(QFile::encodeName(path + QLatin1String(journal)).constData(),
                        QFile::encodeName(prepared.setAside + QLatin1String(journal)).constData());
        break;
    case State::Missing:
    case State::WithoutSchema:
        break;
    }
    // Reached for Missing, WithoutSchema and a Damaged file that was moved aside; the new file
    // replaces whatever stands at path, including an empty file.
    CatalogueSchema::createSqliteCatalogue(path, true);
    return prepared;
}

} // namespace EmbeddedCatalogue
