#pragma once

#include "TADOConnection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class StatementRunner;
class TADOQuery;

// Named parameters of one statement, matched without regard to case.
using Parameters = QList<QPair<QString, QVariant>>;

// The maintainer's connection to the catalogue and the statements run on it.
// Statements are T-SQL texts; the dialect layer rewrites "select Top N" for
// SQLite and PostgreSQL. Each distinct statement text keeps a query object of
// its own, so a statement run once per row is prepared once.
class CatalogueSession
{
public:
    using Server = ServerKind;

    explicit CatalogueSession(const ConnectionSettings& settings);
    ~CatalogueSession();

    Server server() const { return m_server; }
    TADOConnection& connection() { return m_connection; }

    QList<QVariantList> select(const QString& statement, const Parameters& parameters = {});
    QVariant scalar(const QString& statement, const Parameters& parameters = {});
    void execute(const QString& statement, const Parameters& parameters = {});
    // A statement with "?" markers, bound in order: for many rows in one
    // statement, where binding by name would cost a search per value. It
    // runs on the connection's statement path, as the query objects' do.
    void executePositional(const QString& statement, const QVariantList& values);

    // One transaction at a time; see Transaction below.
    void begin();
    void commit();
    void rollback();

    bool hasTable(const QString& table);
    bool hasColumn(const QString& table, const QString& column);
    // Throws Failure naming the upgrade when the catalogue lacks a table or column.
    void requireColumn(const QString& table, const QString& column);

private:
    TADOQuery& queryFor(const QString& statement, const Parameters& parameters);
    // Runs work; a refusal for want of a right is reported as the right the statement lacked.
    template <typename Work>
    auto naming(const QString& statement, Work work);

    TADOConnection m_connection;
    Server m_server;
    QString m_login;
    QHash<QString, std::shared_ptr<TADOQuery>> m_queries;
    QHash<QString, std::shared_ptr<StatementRunner>> m_positional;
};

// Everything between construction and commit() is one transaction; leaving
// the scope without commit() rolls it back.
class Transaction
{
public:
    explicit Transaction(CatalogueSession& session);
    ~Transaction();
    void commit();

private:
    CatalogueSession& m_session;
    bool m_done = false;
};
