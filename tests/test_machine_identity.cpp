// The machine identifier as read from libUserINFO. The test build of the
// library returns the text of VELMORA_TEST_HARDDRIVEID.
#include "DiskSerial.h"
#include "MachineIdentity.h"
#include "MachineKey.h"

#include <QMessageAuthenticationCode>
#include <QtTest>

namespace {

// Returns the first line of /etc/machine-id without surrounding whitespace. It returns an empty
// array when the file cannot be opened, and callers treat that as having no id.
QByteArray machineIdFile()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed();
}

} // namespace

class TestMachineIdentity : public QObject
{
    Q_OBJECT

private slots:
    void trimming_data();
    void trimming();
    void distinctBytesGiveDistinctIdentifiers_data();
    void distinctBytesGiveDistinctIdentifiers();
    void sharedSerialsAreRecognised_data();
    void sharedSerialsAreRecognised();
    void machineKeyIsDerivedNotCopied();
    void realLibraryIsStable();
};

// Rows show the trimming rules. Leading and trailing blanks and control bytes go, but a final 0x7f
// is kept and so shields the "\r\n" before it. The text is cut to 127 bytes before trimming: 126
// 'C' + "  X" is cut to 126 'C' plus one space, and that space is then trimmed.
void TestMachineIdentity::trimming_data()
{
    QTest::addColumn<QByteArray>("reported");
    QTest::addColumn<QString>("machineId");

    QTest::newRow("plain") << QByteArray("WD-WCC4E1234567") << "WD-WCC4E1234567";
    QTest::newRow("blanks and controls around") << QByteArray(" \t\x01\x1f WD-1 \r\n\x7f") << "WD-1 \r\n\x7f";
    QTest::newRow("inner blanks kept") << QByteArray("  S3  Z9\tNB ") << "S3  Z9\tNB";
    QTest::newRow("127 bytes kept whole") << QByteArray(127, 'A') << QString(127, 'A');
    // 130 bytes come back as the first 127.
    QTest::newRow("longer than 127 bytes is cut") << (QByteArray(127, 'B') + "CDE") << QString(127, 'B');
    QTest::newRow("blank after byte 127 is trimmed") << (QByteArray(126, 'C') + "  X") << QString(126, 'C');
    QTest::newRow("only blanks") << QByteArray(" \t\x02 ") << "";
    QTest::newRow("UTF-8 text") << QByteArray("  硬盘-01 ") << "硬盘-01";
}

void TestMachineIdentity::trimming()
{
    QFETCH(QByteArray, reported);
    QFETCH(QString, machineId);
    // qputenv changes this process's environment, so the test build of the library sees the new
    // value on the very next read.
    qputenv("VELMORA_TEST_HARDDRIVEID", reported);
    QCOMPARE(ReadMachineID(), machineId);
}

// Rows show the decoding order. Valid UTF-8 is kept, GBK-style bytes are read as GB18030, and
// anything else becomes the U+FFFD marker followed by the lowercase hex of the trimmed bytes, so
// "\x80\xff" gives marker + "80ff".
void TestMachineIdentity::distinctBytesGiveDistinctIdentifiers_data()
{
    QTest::addColumn<QByteArrayList>("reported");
    QTest::addColumn<QStringList>("expected"); // empty where only distinctness is asked

    const QString marker(QChar(0xFFFD));
    QTest::newRow("ASCII serials unchanged")
        << QByteArrayList{"WD-WCC4E1234567", "S3Z9NB0K", "hex:b0a1"}
        << QStringList{"WD-WCC4E1234567", "S3Z9NB0K", "hex:b0a1"};
    QTest::newRow("valid UTF-8 Chinese unchanged")
        << QByteArrayList{"\xe7\xa1\xac\xe7\x9b\x98-01", "\xe5\x95\x8a"}
        << QStringList{QStringLiteral("硬盘-01"), QStringLiteral("啊")};
    QTest::newRow("GBK bytes decoded as GB18030")
        << QByteArrayList{"\xb0\xa1", "\xb0\xa2", "\xd3\xb2\xc5\xcc-01"}
        << QStringList{QStringLiteral("啊"), QStringLiteral("阿"), QStringLiteral("硬盘-01")};
    QTest::newRow("undecodable bytes keep their own text")
        << QByteArrayList{"\xff", "\xfe", "\x80\xff", "AB\xff", "\xb0"}
        << QStringList{marker + "ff", marker + "fe", marker + "80ff", marker + "4142ff", marker + "b0"};
    // Seven differing inputs, including an incomplete UTF-8 sequence and the empty input, must
    // give seven different identifiers.
    QTest::newRow("mixed kinds, all distinct")
        << QByteArrayList{"SERIAL-1", "\xb0\xa1", "\xb0\xa2", "\xff\xfe", "\xfe\xff", "\xe2\x82", ""}
        << QStringList();
    QTest::newRow("empty and blank both give the empty identifier")
        << QByteArrayList{"", " \t\r\n"} << QStringList{"", ""};
    // Plain hex of 127 bytes would take 254 characters. These two inputs must still fit 128
    // characters and stay apart.
    QTest::newRow("127 undecodable bytes fit a column")
        << QByteArrayList{QByteArray(127, '\xff'), QByteArray(126, '\xff') + "A"} << QStringList();
}

void TestMachineIdentity::distinctBytesGiveDistinctIdentifiers()
{
    QFETCH(QByteArrayList, reported);
    QFETCH(QStringList, expected);
    QStringList machineIds;
    for (const QByteArray& bytes : reported) {
        qputenv("VELMORA_TEST_HARDDRIVEID", bytes);
        machineIds << ReadMachineID();
        QVERIFY2(machineIds.last().size() <= 128, "an identifier fits its column");
        // U+FFFD may appear only as the leading marker. Anywhere else it would mean a byte was
        // replaced during decoding.
        QVERIFY2(!machineIds.last().contains(QChar(0xFFFD)) || machineIds.last().startsWith(QChar(0xFFFD)),
                 "no byte is lost as a replacement character");
    }
    if (!expected.isEmpty())
        QCOMPARE(machineIds, expected);
    // Inputs are compared after trimming, so "" and " \t\r\n" count as one input. The identifiers
    // must therefore be exactly as many as the distinct trimmed inputs.
    QStringList trimmedInputs;
    for (const QByteArray& bytes : reported)
        trimmedInputs << QString::fromLatin1(bytes.trimmed().toHex());
    QCOMPARE(QSet<QString>(machineIds.begin(), machineIds.end()).size(),
             QSet<QString>(trimmedInputs.begin(), trimmedInputs.end()).size());
}

// A serial identifies a disk only when it is not empty or blank. It must also not be a shared
// placeholder in any letter case, equal to the device name or model, firmware filler, one repeated
// digit, or counting digits.
void TestMachineIdentity::sharedSerialsAreRecognised_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("identifies");

    QTest::newRow("real serial") << "WD-WCC4E1234567" << "sda" << "WDC WD10EZEX-08W" << true;
    QTest::newRow("NVMe serial") << "S4EWNX0N123456A" << "nvme0n1" << "Samsung SSD 970" << true;
    QTest::newRow("empty") << "" << "vda" << "" << false;
    QTest::newRow("blanks only") << "   " << "vda" << "" << false;
    QTest::newRow("virtio overlay") << "overlayblk" << "vda" << "" << false;
    QTest::newRow("any letter case") << "OverlayBlk" << "vda" << "" << false;
    QTest::newRow("QEMU IDE default") << "QM00001" << "sda" << "QEMU HARDDISK" << false;
    QTest::newRow("the device name") << "vdb" << "vdb" << "" << false;
    QTest::newRow("the model") << "VBOX HARDDISK" << "sda" << "VBOX HARDDISK" << false;
    QTest::newRow("firmware filler") << "To Be Filled By O.E.M." << "sda" << "" << false;
    QTest::newRow("one digit repeated") << "0000000000000000" << "sda" << "" << false;
    QTest::newRow("counting digits") << "0123456789ABCDEF" << "nvme0n1" << "" << false;
}

void TestMachineIdentity::sharedSerialsAreRecognised()
{
    QFETCH(QString, serial);
    QFETCH(QString, deviceName);
    QFETCH(QString, model);
    QFETCH(bool, identifies);
    QCOMPARE(serialIdentifiesDisk(serial.toStdString(), deviceName.toStdString(), model.toStdString()),
             identifies);
}

// Runs only when /etc/machine-id holds exactly 32 characters. The key must be 32 characters,
// differ from the id, and neither may contain the other.
void TestMachineIdentity::machineKeyIsDerivedNotCopied()
{
    const QByteArray machineId = machineIdFile();
    if (machineId.size() != 32)
        QSKIP("this machine has no /etc/machine-id");
    const QByteArray key = QByteArray::fromStdString(applicationMachineKey());
    QCOMPARE(key.size(), 32);
    QVERIFY(key != machineId);
    QVERIFY(!key.contains(machineId) && !machineId.contains(key));

    // The same value computed here, the way machine-id(5) describes it: the
    // HMAC-SHA256 of Velmora's application id keyed with the machine id, cut
    // to 128 bits and marked as a version 4 id.
    const QByteArray applicationId = QByteArray::fromHex("a4e1754aae824ac8a7ac2a286ab7f607");
    QByteArray expected = QMessageAuthenticationCode::hash(applicationId, QByteArray::fromHex(machineId),
                                                           QCryptographicHash::Sha256).left(16);
    // Puts 4 in the high nibble of byte 6 and 10 in the top two bits of byte 8, the version 4 and
    // variant marks of an RFC 4122 UUID.
    expected[6] = char((expected[6] & 0x0F) | 0x40);
    expected[8] = char((expected[8] & 0x3F) | 0x80);
    // The key is compared with the lowercase hex form of the 16 bytes.
    QCOMPARE(key, expected.toHex());
}

void TestMachineIdentity::realLibraryIsStable()
{
    // The real library, outside the test folder's copy: two runs agree and
    // give a non-empty, already trimmed text.
    const QString probe = QFINDTESTDATA("machine_id_probe");
    QVERIFY2(!probe.isEmpty(), "the probe program is built next to the tests");
    QProcess first, second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this the probe could load the test copy, which echoes the environment variable
    // instead of asking the disk.
    env.remove("LD_LIBRARY_PATH");
    first.setProcessEnvironment(env);
    second.setProcessEnvironment(env);
    // Both probes run at once, and each gets up to ten seconds to finish.
    first.start(probe);
    second.start(probe);
    QVERIFY(first.waitForFinished(10000) && second.waitForFinished(10000));
    const QByteArray a = first.readAllStandardOutput();
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(!a.isEmpty(), "the real library reports an identifier");
    QCOMPARE(a, second.readAllStandardOutput());
    QCOMPARE(QString::fromUtf8(a), QString::fromUtf8(a).trimmed());
    // 127 bytes is the same cap the trimming rows expect.
    QVERIFY(a.size() <= 127);

    // Whatever the disk reports, the machine id itself is never sent.
    const QByteArray machineId = machineIdFile();
    // The check is skipped when the machine has no readable machine id.
    if (!machineId.isEmpty())
        QVERIFY2(!a.contains(machineId), a.constData());
    const std::string key = applicationMachineKey();
    // Only logs which kind of value came back. The outcome is not asserted.
    qInfo("the real library reports %s (%s)", a.constData(),
          a.toStdString() == key ? "the application-specific machine key" : "a disk serial");
}

QTEST_MAIN(TestMachineIdentity)
#include "test_machine_identity.moc"
