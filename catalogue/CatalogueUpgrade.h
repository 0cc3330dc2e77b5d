#pragma once

#include "ServerKind.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Brings a catalogue made by an earlier version up to the current one, in
// place and without losing a row. The changes are an ordered list of named
// steps per server, kept in catalogue/schema/upgrade-<server>.sql (the same
// files a maintainer runs by hand). Every step knows whether it is already in
// place, so running the upgrade again changes nothing. New catalogues are
// made from the first version's schema followed by every step, so a new and
// an upgraded catalogue are alike.
//
// A later change is a new step appended to the end of each server's script:
//   -- step NAME: what it does
//   -- in place when: SELECT returning 1 once applied, 0 before
//   statements (";" at a line's end; T-SQL: batches ended by "go")
namespace CatalogueUpgrade {

using Server = ServerKind;

struct Step
{
    QString name;
    QString purpose;
    QString probe;          // returns 1 when the step is in place
    QStringList statements; // run in order, in one transaction
};

struct Outcome
{
    QString step;
    bool changed = false; // false: it was in place already
};

QString serverName(Server server);

// The upgrade script of a server, as shipped (":/schema/upgrade-postgresql.sql" …).
QString scriptResource(Server server);

// The steps of a script text; throws Failure on a malformed script.
QList<Step> parseScript(const QString& text, Server server);

// The steps of a server, in order.
QList<Step> steps(Server server);

// Whether a step is in place on this catalogue; throws Failure when the probe fails.
bool isInPlace(QSqlDatabase db, Server server, const Step& step);

// The names of the steps not yet in place; changes nothing.
QStringList pendingSteps(QSqlDatabase db, Server server);

// Applies every step not yet in place, in order, each in a transaction of its
// own, and says of each step whether it changed the catalogue. A failing step
// is rolled back and ends the upgrade with a Failure naming it; the steps
// before it stay applied.
QList<Outcome> upgrade(QSqlDatabase db, Server server);
QList<Outcome> upgrade(QSqlDatabase db, Server server, const QList<Step>& steps);

// Applies every step not yet in place inside the transaction the caller
// holds (a new catalogue made whole or not at all); a failing step throws a
// Failure naming it and leaves the rollback to the caller.
QList<Outcome> upgradeWithin(QSqlDatabase db, Server server);

} // namespace CatalogueUpgrade
