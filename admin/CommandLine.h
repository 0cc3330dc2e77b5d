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
    CommandContext(QCommandLineParser& parser, const QString& globalCatalogue, const QString& globalFormat);
    ~CommandContext();

    QCommandLineParser& args() { return m_parser; }
    // The positional arguments after the command's words.
    QStringList positional() const { return m_parser.positionalArguments(); }
    // The one positional argument at index, or a usage error naming it.
    QString required(int index, const QString& name) const;

    // The --catalogue value of this run (empty: the embedded catalogue).
    QString catalogueValue() const;
    // The catalogue, opened under the maintainer's login on first use.
    CatalogueSession& catalogue();

    Format format() const;
    // Results go to stdout.
    void print(const QString& line);
    void printRows(const QStringList& columns, const QList<QVariantList>& rows);

    // Asks a yes/no question on the terminal; false without a terminal.
    bool confirm(const QString& question);

private:
    QCommandLineParser& m_parser;
    QString m_globalCatalogue;
    QString m_globalFormat;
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

// The option helpers every command shares.
QCommandLineOption catalogueOption();
QCommandLineOption formatOption();
// A whole number option value, or a usage error.
int intOption(QCommandLineParser& parser, const QString& name, int fallback, int minimum);
