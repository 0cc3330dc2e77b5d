// The find bar's filter on a list of 10,000 sites, as the grid runs it (each
// name spelled once when the list is read): the time to decide, for every
// site, whether it answers the query, at each keystroke of a few typed
// queries (pinyin in full, initials, mixed, Chinese text, an address). The
// names are real Chinese site names, combined so that no two are alike.
//
//   velmora_pinyin_bench [--runs N]
#include "SiteSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using Site = SiteSearch::Site;

// This thread's processor time, which a busy machine does not inflate as it
// does the wall clock.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

QList<Site> tenThousandSites()
{
    QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/chinese_site_names.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList names = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList trades{"门户", "银行", "政府", "大学", "购物", "媒体", "音乐", "旅游"};
    QList<Site> sites;
    for (int i = 0; sites.size() < 10000; ++i) {
        const QString& a = names[i % names.size()];
        const QString& b = names[(i / names.size() * 7 + i) % names.size()];
        sites << SiteSearch::prepare(i < names.size() ? a : a + b, QStringLiteral("https://www.site%1.com.cn/").arg(i),
                                     trades[i % trades.size()]);
    }
    return sites;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    const int at = args.indexOf("--runs");
    if (at > 0 && at + 1 < args.size())
        runs = std::max(1, args[at + 1].toInt());

    QElapsedTimer preparing;
    preparing.start();
    const QList<Site> sites = tenThousandSites();
    const double preparedMs = preparing.nsecsElapsed() / 1e6;
    if (sites.size() != 10000) {
        std::fprintf(stderr, "cannot read the site names\n");
        return 1;
    }
    const QStringList typed{"zhaoshangyinhang", "zsyh", "zhaosyh", "zsyinhang", "bai du", "xi'an", "lvyou", "changsha",
                            "银行", "site123", "qqxyz"};
    std::printf("%-18s %6s %10s %10s %10s %10s %8s\n", "query", "keys", "median ms", "worst ms", "cpu median", "cpu worst",
                "found");
    double worstOfAll = 0;
    double worstCpuOfAll = 0;
    for (const QString& query : typed) {
        QList<double> perKey;
        QList<double> cpuPerKey;
        int found = 0;
        for (int run = 0; run < runs; ++run) {
            for (int length = 1; length <= query.size(); ++length) {
                QElapsedTimer timer;
                timer.start();
                const double cpuStart = cpuMs();
                const SiteSearch::Query typedSoFar(query.left(length));
                int shown = 0;
                for (const Site& s : sites)
                    shown += typedSoFar.matches(s) ? 1 : 0;
                perKey << timer.nsecsElapsed() / 1e6;
                cpuPerKey << cpuMs() - cpuStart;
                found = shown;
            }
        }
        std::sort(perKey.begin(), perKey.end());
        std::sort(cpuPerKey.begin(), cpuPerKey.end());
        worstOfAll = std::max(worstOfAll, perKey.last());
        worstCpuOfAll = std::max(worstCpuOfAll, cpuPerKey.last());
        std::printf("%-18s %6lld %10.2f %10.2f %10.2f %10.2f %8d\n", qPrintable(query), static_cast<long long>(query.size()),
                    perKey[perKey.size() / 2], perKey.last(), cpuPerKey[cpuPerKey.size() / 2], cpuPerKey.last(), found);
    }
    std::printf("worst keystroke over 10,000 sites: %.2f ms wall, %.2f ms processor time\n", worstOfAll, worstCpuOfAll);
    std::printf("reading the list (texts and spellings of 10,000 names, once per reading): %.2f ms\n", preparedMs);
    return 0;
}
