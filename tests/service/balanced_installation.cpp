// One installation for the balancer suite: the program's own statements
// (ProgramStatements), through the program's own client of the catalogue
// service, in the mix of a working day: a start (the start page's panels,
// the user count, the start-up record), a visit of a catalogue site, a click
// on a category, the addition of a site to the machine's list (the row and
// the site's counter in one request, as SiteAddition sends them) or a visit
// of a site already in the list. It runs for the given seconds and writes a
// line for every operation, for the suite to add up what was acknowledged:
//
//   OPERATION SITE ack|fail STARTED-MS ENDED-MS RAN [failure text]
//
// OPERATION is start-insert, start-update, visit, click, add or row-visit;
// RAN is how many statements of the operation's request committed (add: 1
// is the row without the counter). The catalogue address is the service's
// (or the balancer's), the machine identifier and key folder its own.
//
//   balanced_installation ADDRESS MACHINE-ID KEY-FOLDER SECONDS SITES
#include "CatalogueLocation.h"
#include "Failure.h"
#include "ProgramStatements.h"
#include "StatementBatch.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

QString portalAddress(int k)
{
    return QStringLiteral("http://www.portal%1.cn").arg(k);
}

// A query object holding the program's statement of that name.
std::unique_ptr<TADOQuery> statement(TADOConnection& connection, const QString& name)
{
    for (const ProgramStatements::Entry& entry : ProgramStatements::all()) {
        if (entry.name == name && !entry.server) {
            auto query = std::make_unique<TADOQuery>(connection, name);
            query->setStatement(entry.text.split(QLatin1Char('\n')));
            return query;
        }
    }
    std::fprintf(stderr, "no statement \"%s\"\n", qPrintable(name));
    std::exit(2);
}

void report(const QString& operation, int site, qint64 started, int ran, const std::optional<Failure>& failure)
{
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    QString line = QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(operation)
                       .arg(site)
                       .arg(failure ? QStringLiteral("fail") : QStringLiteral("ack"))
                       .arg(started)
                       .arg(ended)
                       .arg(ran);
    if (failure)
        line += QLatin1Char(' ') + QString(failure->text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs one operation of single statements; ran is how many of them ran.
void operation(const QString& name, int site, const std::function<void(int& ran)>& work)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    int ran = 0;
    std::optional<Failure> failure;
    try {
        work(ran);
    } catch (const Failure& stop) {
        failure = stop;
    }
    report(name, site, started, ran, failure);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: balanced_installation ADDRESS MACHINE-ID KEY-FOLDER SECONDS SITES\n");
        return 2;
    }
    const QString machine = args[2];
    const int sites = args[5].toInt();
    ConnectionSettings settings = CatalogueLocation::parse(args[1]).settings;
    settings.service.machineId = machine;
    settings.service.keyFolder = args[3];
    TADOConnection connection(settings);

    const QDateTime now = QDateTime::currentDateTime();
    QSet<int> listed;
    bool startRecorded = false;
    QElapsedTimer running;
    running.start();
    const int offset = int(qHash(machine) % uint(sites));
    for (int round = 0; running.elapsed() < qint64(args[4].toInt()) * 1000; ++round) {
        const int k = (offset + round) % sites;
        // The start: the panels, the user count and the machine's start-up record.
        operation(startRecorded ? QStringLiteral("start-update") : QStringLiteral("start-insert"), 0, [&](int& ran) {
            for (const QString& panel : {QStringLiteral("start page recommended"), QStringLiteral("start page ranking"),
                                         QStringLiteral("start page adverts"), QStringLiteral("user count")})
                statement(connection, panel)->open();
            auto lookup = statement(connection, QStringLiteral("start-up record lookup"));
            lookup->setParameter(QStringLiteral("UseID"), machine);
            lookup->open();
            auto write = statement(connection, lookup->isEmpty() ? QStringLiteral("start-up record insert")
                                                                 : QStringLiteral("start-up record update"));
            write->setParameter(QStringLiteral("UseID"), machine);
            write->setParameter(QStringLiteral("LoadTime"), now);
            write->execute();
            ran = 1;
            startRecorded = true;
        });
        operation(QStringLiteral("visit"), k, [&](int& ran) {
            auto visit = statement(connection, QStringLiteral("visit of the catalogue"));
            visit->setParameter(QStringLiteral("SumCount"), 1);
            visit->setParameter(QStringLiteral("WriteTime"), now);
            visit->setParameter(QStringLiteral("NetAddress"), portalAddress(k));
            visit->setParameter(QStringLiteral("NetAddress1"), portalAddress(k));
            visit->execute();
            ran = 1;
        });
        operation(QStringLiteral("click"), 0, [&](int& ran) {
            auto click = statement(connection, QStringLiteral("category counter"));
            click->setParameter(QStringLiteral("N_Count"), 1);
            click->setParameter(QStringLiteral("BigType"), QStringLiteral("综合"));
            click->setParameter(QStringLiteral("type"), QStringLiteral("门户"));
            click->execute();
            auto categories = statement(connection, QStringLiteral("categories"));
            categories->setParameter(QStringLiteral("BigType"), QStringLiteral("综合"));
            categories->open();
            ran = 1;
        });
        if (!listed.contains(k)) {
            const qint64 started = QDateTime::currentMSecsSinceEpoch();
            auto row = statement(connection, QStringLiteral("site insert"));
            row->setParameter(QStringLiteral("UserID"), machine);
            row->setParameter(QStringLiteral("UserName"), QStringLiteral("用户"));
            row->setParameter(QStringLiteral("UserNetName"), QStringLiteral("门户%1").arg(k));
            row->setParameter(QStringLiteral("UserNetRuL"), portalAddress(k));
            row->setParameter(QStringLiteral("Calling"), QStringLiteral("门户"));
            row->setParameter(QStringLiteral("Writetime"), now);
            row->setParameter(QStringLiteral("Remark"), QStringLiteral("软件网址库"));
            auto count = statement(connection, QStringLiteral("addition counter"));
            count->setParameter(QStringLiteral("UserCount"), 1);
            count->setParameter(QStringLiteral("NetAddress"), portalAddress(k));
            count->setParameter(QStringLiteral("NetAddress1"), portalAddress(k));
            std::optional<Failure> failure;
            int ran = 0;
            try {
                StatementBatch writes(connection);
                writes.add(*row, false);
                writes.add(*count, false);
                const StatementBatch::Outcome outcome = writes.run();
                ran = int(outcome.rows.size());
                failure = outcome.failure;
            } catch (const Failure& stop) {
                failure = stop;
            }
            if (ran >= 1)
                listed.insert(k);
            report(QStringLiteral("add"), k, started, ran, failure);
        } else {
            operation(QStringLiteral("row-visit"), k, [&](int& ran) {
                auto visit = statement(connection, QStringLiteral("visit of the machine's row"));
                visit->setParameter(QStringLiteral("UseCount"), 1);
                visit->setParameter(QStringLiteral("Writetime"), now);
                visit->setParameter(QStringLiteral("UserID"), machine);
                visit->setParameter(QStringLiteral("UserNetRuL"), portalAddress(k));
                visit->execute();
                ran = 1;
            });
        }
        QThread::msleep(20);
    }
    return 0;
}
