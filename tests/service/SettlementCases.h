#pragma once

// What becomes of a request that writes, sent to velmora-service with a
// request identifier, on any catalogue: it is kept with its writes, a
// settlement says whether it committed (and stops it for good when it had
// not), and the same request delivered twice runs once. The suites run the
// table on PostgreSQL, SQLite and SQL Server.
#include "CatalogueFixture.h"
#include "ServiceTestClient.h"

#include <QDateTime>
#include <QtTest>

namespace SettlementCases {

enum class Case { Committed, SettledBeforeArriving, DeliveredTwice, LaterStatementFails, FirstStatementFails, BadIdentifier };

inline void addRows()
{
    QTest::addColumn<int>("settlementCase");
    QTest::newRow("committed") << int(Case::Committed);
    QTest::newRow("settled before it arrived") << int(Case::SettledBeforeArriving);
    QTest::newRow("delivered twice") << int(Case::DeliveredTwice);
    QTest::newRow("a later statement fails") << int(Case::LaterStatementFails);
    QTest::newRow("the first statement fails") << int(Case::FirstStatementFails);
    QTest::newRow("identifier not of the form") << int(Case::BadIdentifier);
}

inline const QString kAddress = QStringLiteral("http://www.settled.cn");

// A site whose visits the cases count; call once per catalogue.
inline void prepare(CatalogueFixture& catalogue)
{
    catalogue.addSite(QStringLiteral("结算"), kAddress, QStringLiteral("综合"), QStringLiteral("门户"));
}

inline int visits(CatalogueFixture& catalogue)
{
    return catalogue.scalar("select SumCount from Net where NetAddress = ?", {kAddress}).toInt();
}

inline ServiceWire::Statement visit()
{
    return programStatement(QStringLiteral("visit of the catalogue"),
                            {{QStringLiteral("SumCount"), 1}, {QStringLiteral("WriteTime"), QDateTime::currentDateTime()},
                             {QStringLiteral("NetAddress"), kAddress}, {QStringLiteral("NetAddress1"), kAddress}},
                            false);
}

// A suggestion longer than the catalogue takes: refused on every server.
inline ServiceWire::Statement refusedSuggestion(const QString& machine)
{
    return programStatement(QStringLiteral("suggestion"),
                            {{QStringLiteral("one"), QString(4001, QChar(0x957f))}, {QStringLiteral("two"), QString()},
                             {QStringLiteral("UseID"), machine}, {QStringLiteral("OtherUseID"), QString()},
                             {QStringLiteral("Remark"), QString()}},
                            false);
}

struct Settled
{
    bool committed = false;
    int ran = -1;
};

inline Settled settle(ServiceTestClient& client, const QString& key, const QString& id)
{
    const ServiceAnswer answer = client.settle(key, id);
    if (answer.status != 200)
        return {};
    return {answer.map().value(QStringLiteral("committed")).toBool(),
            int(answer.map().value(QStringLiteral("ran")).toInteger())};
}

// The results of an answer: how many statements ran, and the failure's text.
inline QPair<int, QString> outcome(const ServiceAnswer& answer)
{
    const std::vector<ServiceWire::Result> results = ServiceWire::decodeResults(answer.body);
    int ran = 0;
    QString failure;
    for (const ServiceWire::Result& result : results) {
        if (result.failure)
            failure = result.failure->text();
        else
            ++ran;
    }
    return {ran, failure};
}

// wholeUndone: the server undoes the whole transaction when a trigger
// refuses a statement (SQL Server: a trigger's error ends the transaction).
inline void check(Case c, ServiceTestClient& client, CatalogueFixture& catalogue, bool wholeUndone = false)
{
    const QString machine = QStringLiteral("SETTLED-%1").arg(int(c));
    const QString key = client.enrolledKey(machine);
    QVERIFY(!key.isEmpty());
    const QString id = QStringLiteral("request-%1-0123456789abcdef").arg(int(c));
    const int before = visits(catalogue);
    const int suggestionsBefore = catalogue.scalar("select count(*) from LeaveWord").toInt();
    switch (c) {
    case Case::Committed: {
        const ServiceAnswer answer = client.statements(key, {visit()}, id);
        QCOMPARE(answer.status, 200);
        QCOMPARE(outcome(answer), qMakePair(1, QString()));
        QCOMPARE(visits(catalogue), before + 1);
        const Settled settled = settle(client, key, id);
        QVERIFY(settled.committed);
        QCOMPARE(settled.ran, 1);
        // Settling again says the same, and another request's identifier is not this one.
        QVERIFY(settle(client, key, id).committed);
        QVERIFY(!settle(client, key, id + QStringLiteral("x")).committed);
        break;
    }
    case Case::SettledBeforeArriving: {
        QVERIFY(!settle(client, key, id).committed);
        // The request comes after all (it was on its way): it runs nothing.
        const ServiceAnswer late = client.statements(key, {visit()}, id);
        QCOMPARE(late.status, 200);
        QCOMPARE(outcome(late).first, 0);
        QVERIFY(!outcome(late).second.isEmpty());
        QCOMPARE(visits(catalogue), before);
        QVERIFY(!settle(client, key, id).committed);
        // The installation's next request runs as usual.
        QCOMPARE(outcome(client.statements(key, {visit()}, id + QStringLiteral("n"))), qMakePair(1, QString()));
        QCOMPARE(visits(catalogue), before + 1);
        break;
    }
    case Case::DeliveredTwice: {
        const ServiceAnswer first = client.statements(key, {visit(), visit()}, id);
        const ServiceAnswer second = client.statements(key, {visit(), visit()}, id);
        QCOMPARE(first.status, 200);
        QCOMPARE(second.status, 200);
        QCOMPARE(outcome(first), qMakePair(2, QString()));
        QCOMPARE(outcome(second), qMakePair(2, QString()));
        QCOMPARE(visits(catalogue), before + 2);
        break;
    }
    case Case::LaterStatementFails: {
        // What ran before the failure stays, as without an identifier,
        // unless the server undid it with the failure: the answer says which.
        const int kept = wholeUndone ? 0 : 1;
        const ServiceAnswer answer = client.statements(key, {visit(), refusedSuggestion(machine), visit()}, id);
        QCOMPARE(answer.status, 200);
        const QPair<int, QString> ran = outcome(answer);
        QCOMPARE(ran.first, kept);
        QVERIFY2(ran.second.contains(QStringLiteral("4000")), qPrintable(ran.second));
        QCOMPARE(visits(catalogue), before + kept);
        QCOMPARE(catalogue.scalar("select count(*) from LeaveWord").toInt(), suggestionsBefore);
        const Settled settled = settle(client, key, id);
        QCOMPARE(settled.committed, !wholeUndone);
        QCOMPARE(settled.ran, kept);
        // Delivered again, it runs nothing.
        const ServiceAnswer again = client.statements(key, {visit(), refusedSuggestion(machine), visit()}, id);
        QCOMPARE(outcome(again).first, kept);
        QVERIFY(!outcome(again).second.isEmpty());
        QCOMPARE(visits(catalogue), before + kept);
        break;
    }
    case Case::FirstStatementFails: {
        const ServiceAnswer answer = client.statements(key, {refusedSuggestion(machine), visit()}, id);
        QCOMPARE(answer.status, 200);
        QCOMPARE(outcome(answer).first, 0);
        QCOMPARE(visits(catalogue), before);
        QVERIFY(!settle(client, key, id).committed);
        break;
    }
    case Case::BadIdentifier: {
        QCOMPARE(client.statements(key, {visit()}, QStringLiteral("short")).status, 400);
        QCOMPARE(client.statements(key, {visit()}, QStringLiteral("not base64url: 0123456789")).status, 400);
        QCOMPARE(client.settle(key, QStringLiteral("x")).status, 400);
        QCOMPARE(client.settle(QStringLiteral("no-such-key"), id).status, 401);
        QCOMPARE(visits(catalogue), before);
        break;
    }
    }
}

} // namespace SettlementCases
