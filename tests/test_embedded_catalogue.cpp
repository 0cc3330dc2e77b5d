// The embedded catalogue file at start: it is made whole or not at all, a
// file left without the catalogue's tables is made again, several starts at
// once end with one whole catalogue, and a damaged file is moved aside
// untouched under a dated name while a fresh catalogue takes its place.
// Every other file keeps every byte: another program's file is refused, a
// catalogue with its names in lower case is used, a file another process
// holds locked is reported busy, and a catalogue the user cannot write is
// shown read-only.
#include "CatalogueSchema.h"
#include "EmbeddedCatalogue.h"
#include "Failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Sites in the catalogue at path, read by a connection of the test's own; -1 when unreadable.
int siteCount(const QString& path)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("select count(*) from Net")) && query.next())
            count = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Limits the size of any file this process writes, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

// The files of a folder with the digest of each: what a start must keep.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!name.endsWith(QLatin1String(".lock")))
            contents.insert(name, digest(QDir(folder).filePath(name)));
    return contents;
}

// Runs statements on a new SQLite file at path.
void makeDatabase(const QString& path, const QStringList& statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text() + QLatin1Char('\n') + statement));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
}

// The definitions of a catalogue as the program makes it, in the order
// they were made, every name written in lower case.
QStringList lowerCaseDefinitions(const QString& folder)
{
    const QString made = QDir(folder).filePath(QStringLiteral("made-by-the-program.sqlite"));
    CatalogueSchema::createSqliteCatalogue(made, false);
    QStringList definitions;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("made"));
        db.setDatabaseName(made);
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("select sql from sqlite_master where sql is not null and name not like 'sqlite%' "
                                  "order by rowid"));
        while (query.next())
            definitions << query.value(0).toString().toLower();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("made"));
    QFile::remove(made);
    return definitions;
}

// Another process holding the catalogue file with the statements given, as
// another program (or the sqlite3 shell) would, until it is destroyed.
class OtherProcess
{
public:
    OtherProcess(const QString& path, const QString& statements)
    {
        m_process.start(QStringLiteral("sqlite3"), {path});
        m_process.waitForStarted();
        m_process.write((statements + QStringLiteral("\nselect 'held';\n")).toUtf8());
        while (!m_process.readAllStandardOutput().contains("held") && m_process.waitForReadyRead(10000)) {
        }
    }
    ~OtherProcess()
    {
        m_process.closeWriteChannel(); // the shell ends; its open transaction is rolled back
        m_process.waitForFinished(10000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace

class TestEmbeddedCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileWithoutTablesIsMadeAgain_data();
    void fileWithoutTablesIsMadeAgain();
    void failedFirstStartLeavesNothing();
    void startsAtOnceMakeOneCatalogue();
    void damagedFileIsMovedAside_data();
    void damagedFileIsMovedAside();
    void foreignFileIsRefusedAndKept_data();
    void foreignFileIsRefusedAndKept();
    void lowerCaseCatalogueIsUsed_data();
    void lowerCaseCatalogueIsUsed();
    void fileHeldByAnotherProcess_data();
    void fileHeldByAnotherProcess();
    void catalogueTheUserCannotWrite_data();
    void catalogueTheUserCannotWrite();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString path() const { return m_folder->filePath(QStringLiteral("catalogue.sqlite")); }
};

void TestEmbeddedCatalogue::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestEmbeddedCatalogue::fileWithoutTablesIsMadeAgain_data()
{
    QTest::addColumn<bool>("emptyDatabase");
    QTest::newRow("0-byte file") << false;
    QTest::newRow("database without tables") << true;
}

void TestEmbeddedCatalogue::fileWithoutTablesIsMadeAgain()
{
    QFETCH(bool, emptyDatabase);
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (emptyDatabase) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("empty"));
        db.setDatabaseName(path());
        QVERIFY(db.open());
        QSqlQuery(db).exec(QStringLiteral("pragma user_version = 1"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("empty"));
    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::WithoutSchema);

    QCOMPARE(CatalogueSchema::ensureEmbeddedCatalogue(path()), QString());
    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::Whole);
    QVERIFY(siteCount(path()) > 0);
}

// A first start that cannot finish its file (the disk is full) leaves no
// file; the connection the program then opens leaves an empty one; the
// next start, with room again, makes the whole catalogue.
void TestEmbeddedCatalogue::failedFirstStartLeavesNothing()
{
    {
        FileSizeLimit fullDisk(8192);
        QVERIFY_THROWS_EXCEPTION(Failure, CatalogueSchema::ensureEmbeddedCatalogue(path()));
    }
    QStringList left = QDir(m_folder->path()).entryList(QDir::Files);
    left.removeAll(QStringLiteral("catalogue.sqlite.lock"));
    QCOMPARE(left, QStringList());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("program"));
        db.setDatabaseName(path());
        QVERIFY(db.open());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("program"));
    QVERIFY(QFileInfo::exists(path()));

    QCOMPARE(CatalogueSchema::ensureEmbeddedCatalogue(path()), QString());
    QVERIFY(siteCount(path()) > 0);
}

void TestEmbeddedCatalogue::startsAtOnceMakeOneCatalogue()
{
    constexpr int kStarts = 6;
    std::vector<std::thread> starts;
    QAtomicInt failures;
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([this, &failures] {
            try {
                CatalogueSchema::ensureEmbeddedCatalogue(path());
            } catch (const Failure&) {
                failures.ref();
            }
        });
    for (std::thread& start : starts)
        start.join();
    QCOMPARE(failures.loadRelaxed(), 0);
    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::Whole);
    QVERIFY(siteCount(path()) > 0);
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files).filter("creating"), QStringList());
}

void TestEmbeddedCatalogue::damagedFileIsMovedAside_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("length");
    QTest::newRow("a smashed page") << qint64(4096 * 2) << 4096;
    QTest::newRow("a smashed header") << qint64(0) << 100;
}

void TestEmbeddedCatalogue::damagedFileIsMovedAside()
{
    QFETCH(qint64, offset);
    QFETCH(int, length);
    CatalogueSchema::ensureEmbeddedCatalogue(path());
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() >= offset + length);
        file.seek(offset);
        file.write(QByteArray(length, '\x5A'));
    }
    const QByteArray damaged = digest(path());
    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::Damaged);

    const QString aside = CatalogueSchema::ensureEmbeddedCatalogue(path());
    QVERIFY(QRegularExpression(QStringLiteral(R"(/catalogue\.damaged-\d{8}-\d{6}\.sqlite$)")).match(aside).hasMatch());
    QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path()).absolutePath());
    QCOMPARE(digest(aside), damaged);
    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::Whole);
    QVERIFY(siteCount(path()) > 0);
    QVERIFY(EmbeddedCatalogue::damagedNotice(aside).contains(QDir::toNativeSeparators(aside)));
    QVERIFY(EmbeddedCatalogue::damagedNotice(aside).contains(QStringLiteral("已损坏")));

    // The next start finds the fresh catalogue whole and moves nothing.
    QCOMPARE(CatalogueSchema::ensureEmbeddedCatalogue(path()), QString());
    QCOMPARE(digest(aside), damaged);
}

void TestEmbeddedCatalogue::foreignFileIsRefusedAndKept_data()
{
    QTest::addColumn<QStringList>("statements"); // to make an SQLite file, else:
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another program's database")
        << QStringList{QStringLiteral("create table invoices (id integer primary key, customer text, total real)"),
                       QStringLiteral("insert into invoices (customer, total) values ('张三', 120.5), ('李四', 80)")}
        << QByteArray();
    QTest::newRow("a database whose tables are not the catalogue's")
        << QStringList{QStringLiteral("create table Networks (NetID integer)"),
                       QStringLiteral("create table UsersM (UserID text)")}
        << QByteArray();
    QTest::newRow("a text file") << QStringList() << QByteArray("网址 https://example.com/\n");
    QTest::newRow("a script that defines the catalogue")
        << QStringList() << QByteArray("create table Net (\n  NetID integer primary key,\n  NetName text\n);\n");
    QTest::newRow("a page of binary data") << QStringList() << QByteArray(4096, '\x01');
}

void TestEmbeddedCatalogue::foreignFileIsRefusedAndKept()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, bytes);
    if (!statements.isEmpty()) {
        makeDatabase(path(), statements);
    } else {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const auto before = folderContents(m_folder->path());

    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::Foreign);
    try {
        EmbeddedCatalogue::prepare(path());
        QFAIL("another program's file was taken for the catalogue");
    } catch (const EmbeddedCatalogue::Refused& refused) {
        QVERIFY2(refused.text().contains(QDir::toNativeSeparators(path())), qPrintable(refused.text()));
        QVERIFY2(refused.text().contains(QStringLiteral("不是本软件的网址库")), qPrintable(refused.text()));
    }
    QCOMPARE(folderContents(m_folder->path()), before);
}

void TestEmbeddedCatalogue::lowerCaseCatalogueIsUsed_data()
{
    QTest::addColumn<bool>("current"); // every upgrade step already in place
    QTest::newRow("current catalogue") << true;
    QTest::newRow("catalogue of the first version") << false;
}

// SQLite resolves names without regard to case, and so does the program: a
// catalogue whose names are all in lower case is the catalogue.
void TestEmbeddedCatalogue::lowerCaseCatalogueIsUsed()
{
    QFETCH(bool, current);
    QStringList definitions;
    if (current) {
        definitions = lowerCaseDefinitions(m_folder->path());
    } else {
        for (const QString& statement : CatalogueSchema::statementsOf(QStringLiteral(":/schema/sqlite.sql")))
            definitions << statement.toLower();
    }
    definitions << QStringLiteral("insert into net (netname, netaddress, bigtype, nettype) values "
                                  "('自己的网站', 'https://own.example/', '生活', '购物'), "
                                  "('第二个', 'https://second.example/', '生活', '购物')");
    makeDatabase(path(), definitions);
    const QByteArray before = digest(path());

    QCOMPARE(EmbeddedCatalogue::stateOf(path()), EmbeddedCatalogue::State::Whole);
    EmbeddedCatalogue::Prepared prepared;
    try {
        prepared = EmbeddedCatalogue::prepare(path());
    } catch (const Failure& failure) {
        QFAIL(qPrintable(failure.text()));
    }
    QCOMPARE(prepared.setAside, QString());
    QCOMPARE(prepared.readOnly, false);
    QCOMPARE(siteCount(path()), 2);
    if (current)
        QCOMPARE(digest(path()), before); // nothing to upgrade: not a byte written
    QCOMPARE(QDir(m_folder->path()).entryList({QStringLiteral("*damaged*")}, QDir::Files), QStringList());
    // The next start finds it whole as well.
    QCOMPARE(EmbeddedCatalogue::prepare(path()).setAside, QString());
    QCOMPARE(siteCount(path()), 2);
}

void TestEmbeddedCatalogue::fileHeldByAnotherProcess_data()
{
    QTest::addColumn<QString>("statements");
    QTest::addColumn<bool>("busy");
    // Readers must wait until a transaction that holds the file exclusively ends.
    QTest::newRow("exclusive write transaction")
        << QStringLiteral("begin exclusive;\nupdate Net set NetName = NetName || ' 改';") << true;
    QTest::newRow("exclusive transaction before its first change") << QStringLiteral("begin exclusive;") << true;
    // Readers go on reading while a write transaction has not yet committed.
    QTest::newRow("write transaction not yet committed")
        << QStringLiteral("begin immediate;\nupdate Net set NetName = NetName || ' 改';") << false;
}

// A catalogue in rollback-journal mode that another process holds is not
// damaged: the start waits for it, then says it is busy; nothing is moved,
// replaced or written.
void TestEmbeddedCatalogue::fileHeldByAnotherProcess()
{
    QFETCH(QString, statements);
    QFETCH(bool, busy);
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 shell is not installed (scripts/setup.sh installs it)");
    constexpr int kShortWaitMs = 300;
    CatalogueSchema::ensureEmbeddedCatalogue(path());
    const int sites = siteCount(path());
    const QByteArray before = digest(path());
    {
        OtherProcess holder(path(), statements);
        QVERIFY(holder.running());
        QCOMPARE(EmbeddedCatalogue::stateOf(path(), kShortWaitMs),
                 busy ? EmbeddedCatalogue::State::Busy : EmbeddedCatalogue::State::Whole);
        if (busy) {
            try {
                EmbeddedCatalogue::prepare(path(), kShortWaitMs);
                QFAIL("a file another process holds was used");
            } catch (const EmbeddedCatalogue::Refused& refused) {
                QVERIFY2(refused.text().contains(QStringLiteral("正被另一个程序占用")), qPrintable(refused.text()));
                QVERIFY2(!refused.text().contains(QStringLiteral("损坏")) ||
                             refused.text().contains(QStringLiteral("没有损坏")),
                         qPrintable(refused.text()));
                QVERIFY(refused.text().contains(QDir::toNativeSeparators(path())));
            }
        } else {
            QCOMPARE(EmbeddedCatalogue::prepare(path(), kShortWaitMs).setAside, QString());
        }
        QCOMPARE(digest(path()), before);
        QCOMPARE(QDir(m_folder->path()).entryList({QStringLiteral("*damaged*")}, QDir::Files), QStringList());
    }
    // Once the other process has let go, the same file is used as it is.
    QCOMPARE(EmbeddedCatalogue::prepare(path(), kShortWaitMs).setAside, QString());
    QCOMPARE(digest(path()), before);
    QCOMPARE(siteCount(path()), sites);
}

void TestEmbeddedCatalogue::catalogueTheUserCannotWrite_data()
{
    QTest::addColumn<QString>("journalMode"); // of an existing catalogue; empty: no file
    QTest::addColumn<QString>("expected");
    QTest::newRow("write-ahead log, no shared-memory file") << QStringLiteral("wal") << QString();
    QTest::newRow("rollback journal") << QStringLiteral("delete") << QString();
    QTest::newRow("no catalogue yet") << QString() << QStringLiteral("refused: 网址库所在的文件夹是只读的，无法在其中建立网址库：%1");
}

// The file is 0444 in a 0555 folder and the program runs as a user that is
// not root (root may write anything): everything in the catalogue is shown,
// and the first change is refused in words that say why.
void TestEmbeddedCatalogue::catalogueTheUserCannotWrite()
{
    QFETCH(QString, journalMode);
    QFETCH(QString, expected);
    QStringList runAs;
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv is needed to run the probe as another user");
        runAs = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral(EMBEDDED_CATALOGUE_PROBE)};
    }
    QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                        QFile::ExeGroup));
    const QString folder = m_folder->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("catalogue.sqlite"));
    int sites = 0;
    if (!journalMode.isEmpty()) {
        CatalogueSchema::ensureEmbeddedCatalogue(file);
        sites = siteCount(file);
        QVERIFY(sites > 0);
        makeDatabase(file, {QStringLiteral("pragma journal_mode = %1").arg(journalMode)});
        QVERIFY(!QFileInfo::exists(file + QStringLiteral("-shm")));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const QFile::Permissions readAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(folder, readAndEnter));
    QFile::remove(QDir(folder).filePath(QStringLiteral("catalogue.sqlite.lock")));
    const auto before = folderContents(folder);

    QProcess probe;
    if (runAs.isEmpty())
        probe.start(QStringLiteral(EMBEDDED_CATALOGUE_PROBE), {file});
    else
        probe.start(QStringLiteral("setpriv"), runAs << file);
    QVERIFY(probe.waitForFinished(120000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    QVERIFY(QFile::setPermissions(folder, readAndEnter | QFile::WriteOwner));

    if (expected.isEmpty()) {
        QCOMPARE(output, QStringLiteral("read-only: yes\nsites: %1\nwrite: change: 本机的网址库文件是只读的，不能保存修改：%2")
                             .arg(sites)
                             .arg(QDir::toNativeSeparators(file)));
    } else {
        QCOMPARE(output, expected.arg(QDir::toNativeSeparators(file)));
    }
    QCOMPARE(folderContents(folder), before);
}

QTEST_MAIN(TestEmbeddedCatalogue)
#include "test_embedded_catalogue.moc"
