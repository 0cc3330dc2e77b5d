/*
 * Maps each command's words to one sample command line shown in its --help. The table is keyed by
 * the words joined with single spaces, and commandExample puts the program's name in front of the
 * entry it finds; a command with no entry gets a null string. Every sample starts with the global
 * --catalogue option, which comes before the command words.
 */
#include "Commands.h"

#include <QHash>

// One worked example per command, shown at the end of its --help.
QString commandExample(const QStringList& words)
{
    // Built once, on the first call, and kept; the bare commands candidates and suggestions have
    // entries of their own, apart from those of their subcommands.
    static const QHash<QString, QString> examples{
        {QStringLiteral("init"), QStringLiteral("--catalogue postgresql://velmora_admin@db.example.cn:5432 init --program-login velmora")},
        {QStringLiteral("upgrade"), QStringLiteral("--catalogue postgresql://velmora_admin@db.example.cn:5432 upgrade --dry-run")},
        {QStringLiteral("sites export"), QStringLiteral("--catalogue sqlite:catalogue.sqlite sites export sites.csv")},
        {QStringLiteral("sites import"), QStringLiteral("--catalogue sqlite:catalogue.sqlite sites import sites.csv --encoding gb18030 --dry-run")},
        {QStringLiteral("categories list"), QStringLiteral("--catalogue sqlite:catalogue.sqlite categories list --format csv")},
        {QStringLiteral("categories rename"), QStringLiteral("--catalogue sqlite:catalogue.sqlite categories rename 综合 门户 门户网站")},
        {QStringLiteral("categories move"), QStringLiteral("--catalogue sqlite:catalogue.sqlite categories move 综合 新闻 资讯")},
        {QStringLiteral("categories order"), QStringLiteral("--catalogue sqlite:catalogue.sqlite categories order 综合 -5")},
        {QStringLiteral("adverts list"), QStringLiteral("--catalogue sqlite:catalogue.sqlite adverts list")},
        {QStringLiteral("adverts add"), QStringLiteral("--catalogue sqlite:catalogue.sqlite adverts add 新品上市 http://ad.example.cn")},
        {QStringLiteral("adverts remove"), QStringLiteral("--catalogue sqlite:catalogue.sqlite adverts remove 新品上市")},
        {QStringLiteral("release show"), QStringLiteral("--catalogue sqlite:catalogue.sqlite release show --format json")},
        {QStringLiteral("release set"),
         QStringLiteral("--catalogue sqlite:catalogue.sqlite release set --current 1.0 --newest 1.2 --download http://down.example.cn/velmora.zip")},
        {QStringLiteral("tidy"), QStringLiteral("--catalogue sqlite:catalogue.sqlite tidy")},
        {QStringLiteral("restore"), QStringLiteral("--catalogue sqlite:catalogue.sqlite restore --machine 3F2A-77C1 --before \"2026-01-02 08:00\" --dry-run")},
        {QStringLiteral("stats"), QStringLiteral("--catalogue sqlite:catalogue.sqlite stats --days 90 --top 20")},
        {QStringLiteral("suggestions"), QStringLiteral("--catalogue sqlite:catalogue.sqlite suggestions --state 等待回复 --since 2026-01-01")},
        {QStringLiteral("suggestions answer"), QStringLiteral("--catalogue sqlite:catalogue.sqlite suggestions answer 7 \"谢谢，已收录\"")},
        {QStringLiteral("candidates"), QStringLiteral("--catalogue sqlite:catalogue.sqlite candidates --min-machines 5")},
        {QStringLiteral("candidates promote"),
         QStringLiteral("--catalogue sqlite:catalogue.sqlite candidates promote www.example.cn --group 综合 --category 门户 --name 示例")},
        {QStringLiteral("links check"), QStringLiteral("--catalogue sqlite:catalogue.sqlite links check --jobs 8 --timeout 10")},
        {QStringLiteral("links dead"), QStringLiteral("--catalogue sqlite:catalogue.sqlite links dead --dead-after 3")},
        {QStringLiteral("installations list"), QStringLiteral("--catalogue postgresql://velmora_keeper@db.example.cn:5432 installations list")},
        {QStringLiteral("installations release"),
         QStringLiteral("--catalogue postgresql://velmora_keeper@db.example.cn:5432 installations release 3F2A-77C1")},
        {QStringLiteral("links moved"), QStringLiteral("--catalogue sqlite:catalogue.sqlite links moved --format csv")},
        {QStringLiteral("links apply-moves"), QStringLiteral("--catalogue sqlite:catalogue.sqlite links apply-moves --dry-run")},
    };
    // Words {"links", "dead"} look up "links dead"; the words must match a key exactly, so a
    // misspelt or extra word finds nothing.
    const QString example = examples.value(words.join(QLatin1Char(' ')));
    // An absent key gives an empty value, returned as a null QString rather than the bare program
    // name.
    return example.isEmpty() ? QString() : QStringLiteral("velmora-admin ") + example;
}
