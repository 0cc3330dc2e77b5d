/*
 * Runs the admin command line: it parses the global options, picks a command and maps exceptions
 * to exit codes. runAdminProgram stops reading options at the first command word, so the command's
 * own options reach runCommand untouched. findCommand chooses the longest matching word sequence
 * from allCommands. runCommand then builds a parser from the shared catalogue and format options
 * plus the command's own, and hands a CommandContext to the command's run. UsageError exits with
 * 2, while Failure and any other std::exception exit with 1; help and version go to stdout.
 */
#include "AdminProgram.h"

#include "CommandLine.h"
#include "Commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const QString kProgram = QStringLiteral("velmora-admin");

void writeTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Each write is flushed at once, so text reaches the stream in the order it was produced.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Errors are one line each on stderr.
void reportError(const QString& text)
{
    QString line = text.trimmed();
    // Line breaks inside a server's error text become blanks, so every error stays one line on
    // stderr.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    writeTo(stderr, kProgram + QStringLiteral(": ") + visibleText(line) + QLatin1Char('\n'));
}

QString programHelp()
{
    QString text = QStringLiteral("Usage: %1 [--catalogue VALUE] [--format table|csv|json] COMMAND [options]\n\n"
                                  "Keeps the shared catalogue of Velmora. The maintainer's password comes from\n"
                                  "VELMORA_ADMIN_PASSWORD or is asked for on the terminal.\n\n"
                                  "Options:\n"
                                  "  --catalogue <value>  sqlite:PATH, postgresql://LOGIN@HOST[:PORT],\n"
                                  "                       postgresql-odbc://LOGIN@HOST[:PORT] or sqlserver://LOGIN@HOST[:PORT]\n"
                                  "  --format <format>    table, csv or json, for commands that list rows\n"
                                  "  --help               this help; COMMAND --help for a command's own\n"
                                  "  --version            the program's version\n\n"
                                  "Commands:\n")
                       .arg(kProgram);
    for (const CommandSpec& command : allCommands()) {
        const QString name = command.words.join(QLatin1Char(' '));
        // Names are padded to 24 characters but never cut; a longer name pushes its summary to the
        // right.
        text += QStringLiteral("  %1%2\n").arg(name.leftJustified(24), command.summary);
    }
    text += QStringLiteral("\nExample:\n  %1\n\nSee man velmora-admin, and COMMAND --help for each command's example.\n")
                .arg(commandExample({QStringLiteral("sites"), QStringLiteral("import")}));
    return text;
}

// The command whose words begin the arguments, the longest such.
const CommandSpec* findCommand(const QStringList& words, int* used)
{
    // Longest prefix wins: if both "sites" and "sites import" were commands, "sites import f.csv"
    // would pick the second and set used to 2.
    const CommandSpec* best = nullptr;
    for (const CommandSpec& command : allCommands()) {
        if (command.words.size() > words.size())
            continue;
        if (words.mid(0, command.words.size()) != command.words)
            continue;
        if (!best || command.words.size() > best->words.size())
            best = &command;
    }
    if (best)
        *used = int(best->words.size());
    return best;
}

int runCommand(const CommandSpec& command, const QStringList& rest, const QString& catalogue, const QString& format)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(command.summary);
    parser.addOption(catalogueOption());
    if (command.listsRows)
        parser.addOption(formatOption());
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    if (command.addOptions)
        command.addOptions(parser);
    const QString name = command.words.join(QLatin1Char(' '));
    if (!command.arguments.isEmpty())
        parser.addPositionalArgument(command.arguments, command.summary, command.arguments);

    // The parser takes its first element as the application name, so the program and command words
    // go in as one element and appear in Qt's messages.
    QStringList argv{kProgram + QLatin1Char(' ') + name};
    argv += rest;
    // This must come before parse, so that "-5" among the words is not read as an option;
    // positional() later restores the minus sign.
    argv = protectNegativeNumbers(parser, argv);
    if (!parser.parse(argv))
        throw UsageError(parser.errorText());
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
        // Replaces Qt's own first help line, which lacks the command words, with one that names
        // them.
        text.replace(0, firstLineEnd, QStringLiteral("Usage: %1 %2 [options] %3").arg(kProgram, name, command.arguments).trimmed());
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += QStringLiteral("\nExample:\n  %1\n").arg(commandExample(command.words));
        writeTo(stdout, text);
        return 0;
    }
    // The context borrows this parser, and the catalogue is opened only when the command first
    // asks for it.
    CommandContext context(parser, catalogue, format, command.listsRows);
    command.run(context);
    return 0;
}

} // namespace

int runAdminProgram(const QStringList& arguments)
{
    try {
        QCommandLineParser global;
        // Everything after the first command word, "--options" included, is left as positional.
        // For "--format csv sites list --limit 5" the words are "sites list --limit 5".
        global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
        const QCommandLineOption catalogue = catalogueOption();
        const QCommandLineOption format = formatOption();
        const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QString());
        const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")}, QString());
        global.addOptions({catalogue, format, help, version});
        if (!global.parse(arguments))
            throw UsageError(global.errorText());
        if (global.isSet(version)) {
            writeTo(stdout, QStringLiteral("%1 %2\n").arg(kProgram, QCoreApplication::applicationVersion()));
            return 0;
        }
        const QStringList words = global.positionalArguments();
        // A missing command prints the help on stderr and counts as wrong usage (2).
        if (global.isSet(help) || words.isEmpty()) {
            writeTo(global.isSet(help) ? stdout : stderr, programHelp());
            return global.isSet(help) ? 0 : 2;
        }
        // A bad --format fails here as wrong usage, before any connection is made.
        if (global.isSet(format))
            formatFromText(global.value(format), false); // checked before any work
        int used = 0;
        const CommandSpec* command = findCommand(words, &used);
        if (!command)
            throw UsageError(QStringLiteral("unknown command \"%1\"; see %2 --help").arg(words.join(QLatin1Char(' ')), kProgram));
        // The global values are passed on; a --catalogue or --format given after the command words
        // takes precedence inside CommandContext.
        return runCommand(*command, words.mid(used), global.value(catalogue), global.value(format));
    } catch (const UsageError& error) {
        reportError(error.text());
        return 2;
    } catch (const Failure& failure) {
        reportError(failure.text());
        return 1;
    } catch (const std::exception& error) {
        reportError(QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
