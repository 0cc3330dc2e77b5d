// The launch form and the alternate form of a site address, and the launch
// call they are handed to.
#include "AddressForms.h"
#include "ShellLaunch.h"
#include "Captures.h"

#include <QtTest>

// Data-driven tests of MakeLaunchForm, MakeAlternateForm and OpenInBrowser. LaunchCapture and
// MessageCapture record the launch requests and messages that OpenInBrowser produces. forms()
// checks each address's launch and alternate forms, and also the alternate of its launch form.
// launchReachesTheStoredSite() passes each stored text through MakeLaunchForm into OpenInBrowser,
// then compares the encoded URL that was requested, or, for a refused text, the single error
// message with no request.
class TestAddressForms : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
    void openInBrowserUsesTheDefaultAction();
    void launchReachesTheStoredSite_data();
    void launchReachesTheStoredSite();
};

void TestAddressForms::forms_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("alternate");
    QTest::addColumn<QString>("alternateOfLaunch");

    QTest::newRow("http://") << "http://www.sina.com.cn" << "http://www.sina.com.cn" << "www.sina.com.cn" << "www.sina.com.cn";
    QTest::newRow("www.") << "www.163.com" << "www.163.com" << "http://www.163.com" << "http://www.163.com";
    QTest::newRow("neither") << "sohu.com" << "http://sohu.com" << "" << "sohu.com";
    QTest::newRow("https keeps its launch form, loses seven characters")
        << "https://www.jd.com" << "https://www.jd.com" << "/www.jd.com" << "/www.jd.com";
    QTest::newRow("capital HTTP is no prefix") << "HTTP://WWW.QQ.COM" << "http://HTTP://WWW.QQ.COM" << "" << "HTTP://WWW.QQ.COM";
    QTest::newRow("capital WWW. is no prefix") << "WWW.QQ.COM" << "http://WWW.QQ.COM" << "" << "WWW.QQ.COM";
    QTest::newRow("blanks around are removed") << " \t www.ifeng.com \r\n" << "www.ifeng.com" << "http://www.ifeng.com" << "http://www.ifeng.com";
    QTest::newRow("ideographic space is no blank") << "\u3000www.x.cn" << "http://\u3000www.x.cn" << "" << "\u3000www.x.cn";
    QTest::newRow("empty") << "" << "http://" << "" << "";
    QTest::newRow("http alone") << "http" << "http" << "" << "";
    QTest::newRow("seven characters") << "http://" << "http://" << "" << "";
    QTest::newRow("eight characters") << "http://a" << "http://a" << "a" << "a";
    QTest::newRow("www. alone") << "www." << "www." << "http://www." << "http://www.";
    QTest::newRow("Chinese host") << "中文.cn" << "http://中文.cn" << "" << "中文.cn";
}

void TestAddressForms::forms()
{
    QFETCH(QString, address);
    QFETCH(QString, launch);
    QFETCH(QString, alternate);
    QFETCH(QString, alternateOfLaunch);
    QCOMPARE(MakeLaunchForm(address), launch);
    QCOMPARE(MakeAlternateForm(address), alternate);
    QCOMPARE(MakeAlternateForm(MakeLaunchForm(address)), alternateOfLaunch);
}

void TestAddressForms::openInBrowserUsesTheDefaultAction()
{
    LaunchCapture launches;
    OpenInBrowser("http://www.baidu.com");
    QCOMPARE(launches.requests.size(), 1);
    QCOMPARE(launches.requests[0].verb, QString());
    QCOMPARE(launches.requests[0].file, QString("http://www.baidu.com"));
}

// What reaches the desktop for a stored address: its launch form written as
// a URL without guessing, or, for a text that is no valid address, nothing
// but a message.
void TestAddressForms::launchReachesTheStoredSite_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("opened"); // encoded URL; empty: refused

    // The encoded URL can differ from the launch form: the scheme and host are lowercased, hosts
    // take their ASCII IDN form, and spaces and lone percent signs are escaped while existing
    // escapes stay.
    QTest::newRow("http") << "http://www.sina.com.cn/" << "http://www.sina.com.cn/";
    QTest::newRow("www. gets http") << "www.163.com" << "http://www.163.com";
    QTest::newRow("bare gets http") << "sohu.com" << "http://sohu.com";
    QTest::newRow("https") << "https://www.jd.com/a?b=1#c" << "https://www.jd.com/a?b=1#c";
    QTest::newRow("ftp opens as stored") << "ftp://ftp.x.cn/pub" << "ftp://ftp.x.cn/pub";
    QTest::newRow("capital scheme is still http") << "HTTP://WWW.QQ.COM" << "http://www.qq.com";
    QTest::newRow("port") << "http://www.example.com:8080/a" << "http://www.example.com:8080/a";
    QTest::newRow("bare with port") << "localhost:8080/x" << "http://localhost:8080/x";
    QTest::newRow("IDN host") << "http://中文.cn/路径" << "http://xn--fiq228c.cn/%E8%B7%AF%E5%BE%84";
    QTest::newRow("bare IDN host") << "中文.cn" << "http://xn--fiq228c.cn";
    QTest::newRow("percent escape kept") << "http://x.cn/a%20b" << "http://x.cn/a%20b";
    QTest::newRow("lone percent is a percent") << "http://x.cn/q?rate=100%" << "http://x.cn/q?rate=100%25";
    QTest::newRow("space in path") << "http://www.example.com/a b" << "http://www.example.com/a%20b";
    // These rows are refused: a blank in the host, a bad port, a scheme other than http, https or
    // ftp, or no host at all.
    QTest::newRow("space in host") << "http://www.exa mple.com/" << "";
    QTest::newRow("port out of range") << "http://www.example.com:99999/" << "";
    QTest::newRow("port not a number") << "http://www.example.com:8o/" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("mailto") << "mailto:a@b.cn" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("https with space in host") << "https://a b.cn" << "";
    QTest::newRow("no host") << "http://" << "";
    QTest::newRow("empty") << "" << "";
}

void TestAddressForms::launchReachesTheStoredSite()
{
    QFETCH(QString, stored);
    QFETCH(QString, opened);
    LaunchCapture launches;
    MessageCapture messages;
    // Each row is opened in its launch form, so the refusal message and the captured file both
    // carry that form, not the stored text.
    const QString launchForm = MakeLaunchForm(stored);
    const bool launched = OpenInBrowser(launchForm);

    QCOMPARE(launched, !opened.isEmpty());
    if (opened.isEmpty()) {
        QVERIFY(launches.requests.isEmpty());
        QCOMPARE(messages.texts(), QStringList{"网址格式不正确：" + launchForm});
        return;
    }
    QVERIFY(messages.messages.isEmpty());
    QCOMPARE(launches.requests.size(), 1);
    QCOMPARE(launches.requests[0].file, launchForm);
    QCOMPARE(QString::fromLatin1(launches.requests[0].url.toEncoded()), opened);
}

QTEST_MAIN(TestAddressForms)
#include "test_address_forms.moc"
