#pragma once

#include "Captures.h"
#include "TADOConnection.h"
#include "Unit2.h"
#include "WindowDriving.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <memory>

// The main window on a catalogue, with its message boxes and launches
// captured. open() creates and shows the window, which runs its start page
// and loads the machine's list.
struct MainWindowUnderTest
{
    MessageCapture messages;
    LaunchCapture launches;
    std::unique_ptr<TFMain> main;

    // Creates the window and shows it for the first time; false when it
    // never reached the screen.
    [[nodiscard]] bool open(const ConnectionSettings& settings)
    {
        main = std::make_unique<TFMain>(settings);
        return WindowDriving::showFirstTime(main.get());
    }

    template <typename Widget>
    Widget* child(const QString& name) const
    {
        return WindowDriving::child<Widget>(main.get(), name);
    }

    // Types a site into the three fields and presses Enter in the trade field.
    void addSite(const QString& name, const QString& address, const QString& trade)
    {
        child<QLineEdit>("Edit1")->setText(name);
        child<QLineEdit>("Edit2")->setText(address);
        child<QLineEdit>("Edit3")->setText(trade);
        QTest::keyClick(child<QLineEdit>("Edit3"), Qt::Key_Return);
    }

    int listRows() const { return child<QTableView>("DBGrid1")->model()->rowCount(); }
};
