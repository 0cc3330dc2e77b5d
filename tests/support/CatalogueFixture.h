#pragma once

#include "ScopedDatabase.h"
#include "TADOConnection.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <memory>

// A row's cells as text, joined by " | ", a null cell as "<null>".
inline QString rowText(const QVariantList& row)
{
    QStringList cells;
    for (const QVariant& v : row)
        cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    return cells.join(QStringLiteral(" | "));
}

// A catalogue for one test, with the real schema, and a connection of the
// test's own for writing fixture rows and reading back what the program wrote.
class CatalogueFixture
{
public:
    virtual ~CatalogueFixture();

    // The settings the program connects with.
    virtual ConnectionSettings settings() const = 0;

    // Runs a statement with positional "?" values; fails the test on error.
    void exec(const QString& statement, const QVariantList& values = {});
    // Every row of a select, each as a list of values.
    QList<QVariantList> rows(const QString& statement, const QVariantList& values = {});
    // The first column of the first row.
    QVariant scalar(const QString& statement, const QVariantList& values = {});

    // A Net row with the given address and counters; returns its NetID.
    qlonglong addSite(const QString& name, const QString& address, const QString& group = QString(),
                      const QString& category = QString(), int userCount = 0, int sumCount = 0);

protected:
    void openOwnConnection(const ConnectionSettings& settings);
    QSqlDatabase database() const;
    // Runs one statement of exec(), rows() or scalar() on the own connection.
    virtual QList<QVariantList> runStatement(const QString& statement, const QVariantList& values);

private:
    QSqlQuery run(const QString& statement, const QVariantList& values);

    std::unique_ptr<ScopedDatabase> m_database;
};

// A fresh SQLite catalogue file in a temporary folder.
class SqliteCatalogue : public CatalogueFixture
{
public:
    explicit SqliteCatalogue(bool withDemo = false);
    ~SqliteCatalogue() override;

    ConnectionSettings settings() const override;
    QString path() const;

private:
    QTemporaryDir m_folder;
};
