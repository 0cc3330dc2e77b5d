#pragma once

#include "CatalogueFixture.h"
#include "MainWindowUnderTest.h"

// A fresh SQLite catalogue of the fixture's own. A base of MainWindowFixture
// so that the catalogue is made before the window and goes after it.
struct FreshSqliteCatalogue
{
    SqliteCatalogue catalogue;
};

// The main window over a fresh SQLite catalogue.
struct MainWindowFixture : FreshSqliteCatalogue, MainWindowUnderTest
{
    // The identifier the test build of libUserINFO reports when none is set.
    static QString machine() { return QStringLiteral("TEST-DRIVE-0001"); }

    [[nodiscard]] bool open() { return MainWindowUnderTest::open(catalogue.settings()); }

    // A site in this machine's list.
    void addOwnSite(const QString& name, const QString& address, int useCount = 0,
                    const QString& machineId = machine())
    {
        catalogue.exec(QStringLiteral("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount) "
                                      "values (?, '', ?, ?, '', '不推荐', ?)"),
                       {machineId, name, address, useCount});
    }
};
