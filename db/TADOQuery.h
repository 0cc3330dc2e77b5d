#pragma once

#include "Failure.h"
#include "Snapshot.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class StatementRunner;
struct RunnableStatement;
class TADOConnection;

// A query object: owned by a window, bound to the one connection and reused
// for many statements. The statement cycle is
//   close(); clearText(); addLine(...); setParameter(name, value); open() or execute();
// setStatement() does the first three steps at once. Every failure throws
// Failure with the object's name in front of its text ("ADOQuery1: ..."),
// the driver's text when the database refused. An open result is a snapshot.
class TADOQuery : public QObject
{
    Q_OBJECT

public:
    TADOQuery(TADOConnection& connection, const QString& name, int commandTimeoutSeconds = 30,
              QObject* parent = nullptr);
    ~TADOQuery() override;

    QString name() const { return objectName(); }
    TADOConnection& connection() const { return m_connection; }
    int commandTimeout() const { return m_commandTimeoutSeconds; }

    // The statement cycle.
    void close();
    void clearText();
    void addLine(const QString& line);
    void setStatement(const QStringList& lines);
    QString text() const { return m_lines.join(QLatin1Char('\n')); }
    // Binds a value to the marker of that name, compared without regard to case.
    void setParameter(const QString& name, const QVariant& value);
    void open();    // a select: the result becomes the snapshot
    void execute(); // an insert or update: the rows touched are not used
    // The statement as it stands, ready to run elsewhere (StatementBatch);
    // throws Failure as open() and execute() would before running it.
    RunnableStatement runnable(bool readResult) const;

    // The open result.
    bool isOpen() const { return m_snapshot != nullptr; }
    int recordCount() const;
    bool isEmpty() const; // a closed query object counts as empty
    void first();
    void next();
    bool eof() const;
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);
    QString fieldAsText(const QString& field) const;
    double fieldAsFloat(const QString& field) const;
    qlonglong fieldAsInteger(const QString& field) const;
    const Snapshot* snapshot() const { return m_snapshot.get(); }

signals:
    void opened();
    void closed();
    void currentRowChanged(int row);

private:
    struct Parameter
    {
        QString name;
        QVariant value;
        bool bound = false;
    };

    void parseParameters();
    void requireOpen() const;
    int fieldColumn(const QString& field) const;
    bool onRow() const;
    [[noreturn]] void throwFailure(const QString& what, Failure::Kind kind = Failure::Kind::Program) const;
    void run(bool readResult);
    void takeResult(std::unique_ptr<Snapshot> rows);
    QVariantList boundValues() const; // in marker order

    TADOConnection& m_connection;
    int m_commandTimeoutSeconds;
    QStringList m_lines;
    QString m_positionalText;
    QString m_numberedText;
    QStringList m_markerNames;
    std::vector<Parameter> m_parameters; // one per distinct name
    std::unique_ptr<Snapshot> m_snapshot;
    // The statement path of the connection, chosen once (StatementRunner).
    std::unique_ptr<StatementRunner> m_runner;
    int m_currentRow = 0;
};
