#pragma once

#include "Captures.h"
#include "CatalogueFixture.h"
#include "Unit2.h"
#include "WindowDriving.h"

#include <QTest>
#include <memory>

// The main window over a fresh SQLite catalogue, with message boxes and
// launches captured. open() creates and shows the window, which runs its
// start page and loads the machine's list.
struct MainWindowFixture
{
    SqliteCatalogue catalogue;
    MessageCapture messages;
    LaunchCapture launches;
    std::unique_ptr<TFMain> window;

    // The identifier the test build of libUserINFO reports when none is set.
    static QString machine() { return QStringLiteral("TEST-DRIVE-0001"); }

    // Creates the window and shows it for the first time; false when it
    // never reached the screen.
    [[nodiscard]] bool open()
    {
        window = std::make_unique<TFMain>(catalogue.settings());
        return WindowDriving::showFirstTime(window.get());
    }

    template <typename Widget>
    Widget* child(const QString& name) const
    {
        return WindowDriving::child<Widget>(window.get(), name);
    }

    // A site in this machine's list.
    void addOwnSite(const QString& name, const QString& address, int useCount = 0,
                    const QString& machineId = machine())
    {
        catalogue.exec(QStringLiteral("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Remark, UseCount) "
                                      "values (?, '', ?, ?, '', '不推荐', ?)"),
                       {machineId, name, address, useCount});
    }
};
