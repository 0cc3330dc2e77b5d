// A program built for a catalogue service carries no database password:
// neither its UTF-8 nor its UTF-16 bytes are anywhere in the executable,
// while the program built for a direct catalogue does carry them (so the
// search finds what it looks for).
#include "CatalogueLocation.h"

#include <QFile>
#include <QtTest>

class TestServiceBuild : public QObject
{
    Q_OBJECT

private slots:
    void passwordOnlyInDirectBuild_data();
    void passwordOnlyInDirectBuild();
};

namespace {

bool holds(const QString& program, const QString& text)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(program));
    const QByteArray bytes = file.readAll();
    QByteArray utf16;
    for (const QChar c : text) {
        utf16.append(char(c.unicode() & 0xff));
        utf16.append(char(c.unicode() >> 8));
    }
    return bytes.contains(text.toUtf8()) || bytes.contains(utf16);
}

} // namespace

void TestServiceBuild::passwordOnlyInDirectBuild_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("carriesPassword");
    QTest::newRow("direct") << QStringLiteral(VELMORA_DIRECT_PROGRAM) << true;
    QTest::newRow("service") << QStringLiteral(VELMORA_SERVICE_CLIENT_PROGRAM) << false;
}

void TestServiceBuild::passwordOnlyInDirectBuild()
{
    QFETCH(QString, program);
    QFETCH(bool, carriesPassword);
    const QString password = CatalogueLocation::programPassword();
    QVERIFY(!password.isEmpty());
    QCOMPARE(holds(program, password), carriesPassword);
}

QTEST_GUILESS_MAIN(TestServiceBuild)
#include "test_service_build.moc"
