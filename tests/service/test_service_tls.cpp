// velmora-service speaking TLS with a certificate of a throw-away CA made by
// openssl here; the client trusts that CA alone. The catalogue is an SQLite
// file made by velmora-admin init.
#include "ServiceProcess.h"
#include "ServiceTestClient.h"

#include <QProcess>
#include <QSslCertificate>
#include <QtTest>

#include <memory>

class TestServiceTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trustedCertificate();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void throughSqlite();

private:
    bool openssl(const QStringList& arguments);
    QSslConfiguration trusting(const QString& caFile) const;

    QTemporaryDir m_folder;
    std::unique_ptr<ServiceProcess> m_service;
};

// Runs openssl in m_folder so that relative file names land there. Output channels are merged so a
// failure's warning shows openssl's own message. A failed start, a 60 s timeout or a nonzero exit
// all give false.
bool TestServiceTls::openssl(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_folder.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(' ')), process.readAll().constData());
        return false;
    }
    return true;
}

QSslConfiguration TestServiceTls::trusting(const QString& caFile) const
{
    // Starts from the default configuration but replaces its CA list with the certificates of one
    // file, so such a client does not trust the system's roots.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(m_folder.filePath(caFile)));
    return tls;
}

void TestServiceTls::initTestCase()
{
    // Each request makes an EC P-256 key, unencrypted with -nodes so the service can load it
    // without a passphrase. Two CAs valid for 2 days are made with it below.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The CA, another CA that signed nothing of the service, and the service's certificate for 127.0.0.1.
    for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("other-ca")})
        QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                        QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                                    ca + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=Velmora test ") + ca}));
    QVERIFY(openssl(QStringList{QStringLiteral("req")} + ec +
                    QStringList{QStringLiteral("-keyout"), QStringLiteral("service.key"), QStringLiteral("-out"),
                                QStringLiteral("service.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}));
    QFile extensions(m_folder.filePath(QStringLiteral("service.ext")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    // Signed by ca.pem only and valid for 2 days; -CAcreateserial makes the serial file that the
    // first signing needs.
    QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("service.csr"),
                     QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("service.pem"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("service.ext")}));

    // The admin binary's init makes the SQLite catalogue file that the service will use.
    const QString catalogue = m_folder.filePath(QStringLiteral("catalogue.sqlite"));
    QProcess init;
    init.start(QStringLiteral(VELMORA_ADMIN_BINARY), {QStringLiteral("--catalogue"), QStringLiteral("sqlite:") + catalogue,
                                                      QStringLiteral("init")});
    // Waits up to 60 s; on a nonzero exit the tool's standard error is printed.
    QVERIFY(init.waitForFinished(60000));
    QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());

    // The certificate and key paths are passed as options, and the service is started with https
    // as its scheme.
    m_service = std::make_unique<ServiceProcess>(
        QStringLiteral("sqlite:") + catalogue,
        QStringList{QStringLiteral("certificate=%1").arg(m_folder.filePath(QStringLiteral("service.pem"))),
                    QStringLiteral("key=%1").arg(m_folder.filePath(QStringLiteral("service.key")))},
        QStringLiteral("https"));
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
}

void TestServiceTls::trustedCertificate()
{
    // Trusts ca.pem, which signed the service certificate, so /health must answer 200; otherwise
    // the network error is shown.
    ServiceTestClient client(m_service->url(), trusting(QStringLiteral("ca.pem")));
    const ServiceAnswer health = client.get(QStringLiteral("/health"));
    QVERIFY2(health.status == 200, qPrintable(health.networkError));
}

void TestServiceTls::untrustedCertificate_data()
{
    QTest::addColumn<QString>("caFile");
    // An empty caFile means the default configuration, whose trust store cannot hold the CA made
    // in initTestCase().
    QTest::newRow("the system's trust store") << QString();
    QTest::newRow("another CA") << QStringLiteral("other-ca.pem");
}

// The client refuses the connection: nothing is sent, no answer comes.
void TestServiceTls::untrustedCertificate()
{
    QFETCH(QString, caFile);
    ServiceTestClient client(m_service->url(), caFile.isEmpty() ? QSslConfiguration::defaultConfiguration() : trusting(caFile));
    const ServiceAnswer answer = client.enrol(QStringLiteral("MACHINE-T"));
    // Status 0 with a nonempty network error marks a request that got no HTTP answer at all.
    QCOMPARE(answer.status, 0);
    QVERIFY(!answer.networkError.isEmpty());
    // Plain HTTP to the TLS port gets no answer either.
    QUrl plain = m_service->url();
    // Only the scheme changes; the port stays that of the TLS listener.
    plain.setScheme(QStringLiteral("http"));
    // This only asserts that no 200 comes back, whatever form the failure takes.
    QCOMPARE(ServiceTestClient(plain).get(QStringLiteral("/health")).status == 200, false);
}

// An SQLite catalogue behind the service: the start-up record and an addition.
void TestServiceTls::throughSqlite()
{
    // The client trusts ca.pem, as in trustedCertificate().
    ServiceTestClient client(m_service->url(), trusting(QStringLiteral("ca.pem")));
    const ServiceAnswer enrolled = client.enrol(QStringLiteral("MACHINE-S"));
    QCOMPARE(enrolled.status, 200);
    // The enrolment answer names the catalogue's kind, here sqlite.
    QCOMPARE(enrolled.map().value(QStringLiteral("server")).toString(), QStringLiteral("sqlite"));
    const QString key = enrolled.map().value(QStringLiteral("key")).toString();
    const QDateTime now = QDateTime::currentDateTime();
    // Every statement names OTHER as its machine. Here the insert precedes the lookup, so the
    // lookup finds the new row.
    const ServiceAnswer answer = client.statements(key, {
        programStatement(QStringLiteral("start-up record insert"),
                         {{QStringLiteral("UseID"), QStringLiteral("OTHER")}, {QStringLiteral("LoadTime"), now}}, false),
        programStatement(QStringLiteral("start-up record lookup"), {{QStringLiteral("UseID"), QStringLiteral("OTHER")}}, true),
        programStatement(QStringLiteral("site insert"),
                         {{QStringLiteral("UserID"), QStringLiteral("OTHER")}, {QStringLiteral("UserName"), QStringLiteral("用户")},
                          {QStringLiteral("UserNetName"), QStringLiteral("新浪")}, {QStringLiteral("UserNetRuL"), QStringLiteral("www.sina.com.cn")},
                          {QStringLiteral("Calling"), QStringLiteral("门户")}, {QStringLiteral("Writetime"), now},
                          {QStringLiteral("Remark"), QString()}},
                         false),
        programStatement(QStringLiteral("list load"), {{QStringLiteral("UserID"), QStringLiteral("OTHER")}}, true),
    });
    QCOMPARE(answer.status, 200);
    const std::vector<ServiceWire::Result> results = ServiceWire::decodeResults(answer.body);
    QCOMPARE(results.size(), std::size_t(4));
    QVERIFY(!results.back().failure);
    const Snapshot& record = *results[1].rows;
    QCOMPARE(record.rowCount(), 1);
    // The stored UseID is the key's machine, not the OTHER that was sent.
    QCOMPARE(record.text(0, record.columnIndex(QStringLiteral("UseID"))), QStringLiteral("MACHINE-S"));
    const Snapshot& list = *results[3].rows;
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.text(0, list.columnIndex(QStringLiteral("UserNetName"))), QStringLiteral("新浪"));
    // The site, too, is stored under MACHINE-S.
    QCOMPARE(list.text(0, list.columnIndex(QStringLiteral("UserID"))), QStringLiteral("MACHINE-S"));
}

QTEST_MAIN(TestServiceTls)
#include "test_service_tls.moc"
