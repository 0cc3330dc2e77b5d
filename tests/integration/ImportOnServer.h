#pragma once

// The bookmark import driven through the main window on a server catalogue,
// shared by the suites of each server: a home folder of the test's own, the
// machine's list as text, and "导入收藏夹…" on a file with its preview confirmed.
#include "ImportDriving.h"
#include "MainWindowUnderTest.h"

#include "CatalogueFixture.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace ImportOnServer {

// The identifier the test build of libUserINFO reports.
inline const QString kMachine = QStringLiteral("TEST-DRIVE-0001");

// A home folder of the test's own (no browser store in it), HOME while it lives.
struct Home
{
    Home() : previous(qgetenv("HOME")) { qputenv("HOME", folder.path().toUtf8()); }
    ~Home() { qputenv("HOME", previous); }
    QString write(const QString& name, const QByteArray& content) const
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir folder;
    QByteArray previous;
};

inline void addToList(CatalogueFixture& catalogue, const QString& name, const QString& address)
{
    catalogue.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark) values (?, '', ?, ?, '', '不推荐')",
                   {kMachine, name, address});
}

// The machine's list, a row per site, sorted.
inline QStringList listRows(CatalogueFixture& catalogue)
{
    QStringList rows;
    for (const QVariantList& r : catalogue.rows("select UserNetName, UserNetRuL, Calling, Remark, UserName, UseCount from UsersM where UserID = ?", {kMachine}))
        rows << QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(), r[5].toString()}.join(" | ");
    rows.sort();
    return rows;
}

// "导入收藏夹…" on the file, the preview confirmed; midway runs once the
// progress dialog has passed that many entries.
inline ImportDriving::Preview importFile(MainWindowUnderTest& w, const QString& path,
                                         std::function<void(QProgressDialog*)> midway = {}, int midwayAt = 0)
{
    ImportDriving::Preview preview;
    ImportDriving::answerChooser(path);
    ImportDriving::answerImportWindow(&preview);
    if (midway)
        ImportDriving::whenProgressPasses(midwayAt, midway);
    w.child<QAction>("N20")->trigger();
    ImportDriving::cancelPending();
    return preview;
}

} // namespace ImportOnServer
