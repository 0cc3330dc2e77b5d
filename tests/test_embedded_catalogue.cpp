// The embedded catalogue file at start: it is made whole or not at all, a
// file left without the catalogue's tables is made again, several starts at
// once end with one whole catalogue, and a damaged file is moved aside
// untouched under a dated name while a fresh catalogue takes its place.
#include "CatalogueSchema.h"
#include "EmbeddedCatalogue.h"
#include "Failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <thread>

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

QTEST_MAIN(TestEmbeddedCatalogue)
#include "test_embedded_catalogue.moc"
