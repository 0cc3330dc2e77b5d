#pragma once

#include "TADOConnection.h"

#include <QSqlDatabase>
#include <QString>

// A QSqlDatabase connection of one block's own, for work beside the
// program's connection (making or checking a catalogue file, reading a
// browser's store, a test's or benchmark's own rows). It is registered under
// a name no other connection has, and closed and removed from Qt's list of
// connections when the block ends. Every QSqlQuery and QSqlDatabase copy on
// it must be gone by then: declare them after this object.
class ScopedDatabase
{
public:
    // Registers the connection (not opened); namePrefix says whose it is.
    ScopedDatabase(const QString& namePrefix, const ConnectionSettings& settings);
    // An SQLite file, with the driver's connection options.
    static ConnectionSettings sqliteFile(const QString& path, const QString& connectOptions = QString());
    ~ScopedDatabase();
    ScopedDatabase(const ScopedDatabase&) = delete;
    ScopedDatabase& operator=(const ScopedDatabase&) = delete;

    // Opens it; false, with the driver's text in errorText(), when it cannot.
    bool open();
    QString errorText() const;
    QSqlDatabase database() const;
    QString name() const { return m_name; }

private:
    QString m_name;
};
