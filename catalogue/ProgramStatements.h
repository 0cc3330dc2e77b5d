#pragma once

#include "ServerKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Every statement the program sends to the catalogue, exactly as its windows
// and modules write it (lines joined by "\n", markers and all). It is what
// the catalogue service runs and nothing else, what the rights files must
// allow, and what the suites' statement tables are made from: a statement
// added anywhere in the program is added here too, or the service refuses it.
namespace ProgramStatements {

struct Entry
{
    QString name;                  // what it does, for logs and tests
    QString text;                  // as sent
    QStringList machineParameters; // the markers that name the machine
    // A statement said in one server's own words: it runs on that kind of
    // server only, and entries of the same task (the same name) stand in
    // for each other on the others.
    std::optional<ServerKind> server;
    // Every installation reads the same rows for the same values, nothing in
    // them is a machine's own, and they may lag the catalogue by a few
    // seconds (the start page's panels, the user count, the library, the
    // version record): the catalogue service may answer them from memory.
    bool sharedResult = false;
};

const QList<Entry>& all();

// The entry of exactly this text, or null.
const Entry* find(const QString& text);

// The entry to run on a server of that kind in place of this one: itself,
// or the entry of the same task in that server's words.
const Entry& onServer(const Entry& entry, ServerKind server);

} // namespace ProgramStatements
