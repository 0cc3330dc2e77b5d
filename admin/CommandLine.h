#pragma once

#include "Failure.h"
#include "RowOutput.h"

#include <QCommandLineParser>
#include <QStringList>

#include <functional>
#include <memory>

class CatalogueSession;

// Wrong use of the command line: exit code 2.
class UsageError : public Failure
{
public:
    using Failure::Failure;
};

// What a command gets to work with: its parsed arguments, the catalogue it
// names and the streams it reports on.
class CommandContext
{
public:
    CommandContext(QCommandLineParser& parser, const QString& globalCatalogue, const QString& globalFormat,
                   bool listsRows = false);
    ~CommandContext();

    QCommandLineParser& args() { return m_parser; }
    // The positional arguments after the command's words.
    QStringList positional() const;
    // The one positional argument at index, or a usage error naming it.
    QString required(int index, const QString& name) const;

    // The --catalogue value of this run (empty: the embedded catalogue).
    QString catalogueValue() const;
    // The catalogue, opened under the maintainer's login on first use.
    CatalogueSession& catalogue();

    Format format() const;
    // A line of the command's report: on stdout, except where stdout carries
    // rows as CSV or JSON, which it then carries alone (the line goes to stderr).
    void print(const QString& line);
    // A warning or note beside the results: always on stderr.
    void message(const QString& line);
    void printRows(const QStringList& columns, const QList<QVariantList>& rows);

    // Asks a yes/no question on the terminal; false without a terminal.
    bool confirm(const QString& question);

private:
    QCommandLineParser& m_parser;
    QString m_globalCatalogue;
    QString m_globalFormat;
    bool m_listsRows = false;
    std::unique_ptr<CatalogueSession> m_session;
};

struct CommandSpec
{
    QStringList words;        // "sites", "import"
    QString summary;          // one line for the program's help
    QString arguments;        // "FILE", for the usage line
    bool listsRows = false;   // takes --format
    std::function<void(QCommandLineParser&)> addOptions;
    std::function<void(CommandContext&)> run;
};

// Every command of the program, in the order the help lists them.
const std::vector<CommandSpec>& allCommands();

// The command line with each negative number that is not an option's value
// ("categories order G -5") kept from being read as an option.
QStringList protectNegativeNumbers(QCommandLineParser& parser, const QStringList& argv);

// The option helpers every command shares.
QCommandLineOption catalogueOption();
QCommandLineOption formatOption();
// A whole number option value, or a usage error.
int intOption(QCommandLineParser& parser, const QString& name, int fallback, int minimum);
