/*
 * Provides the plumbing every command shares: option definitions, protection of negative numbers
 * and CommandContext. protectNegativeNumbers must run before the command's parser parses, and
 * CommandContext::positional undoes its marking. A CommandContext holds the command's parser and
 * the global --catalogue and --format values, with options set at the command level taking
 * precedence. It opens one CatalogueSession on first use and keeps it for the run. It routes
 * report lines to stdout or stderr depending on the row format.
 */
#include "CommandLine.h"

#include "CatalogueLocation.h"
#include "CatalogueSession.h"
#include "MaintainerLogin.h"

#include <QRegularExpression>

#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

void writeOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

QCommandLineOption catalogueOption()
{
    return QCommandLineOption(QStringLiteral("catalogue"),
                              QStringLiteral("The catalogue: sqlite:PATH, postgresql://LOGIN@HOST[:PORT], "
                                             "postgresql-odbc://LOGIN@HOST[:PORT] or sqlserver://LOGIN@HOST[:PORT]; "
                                             "without it, the embedded catalogue of this machine."),
                              QStringLiteral("value"));
}

QCommandLineOption formatOption()
{
    return QCommandLineOption(QStringLiteral("format"),
                              QStringLiteral("How rows are written: table, csv or json (table on a terminal, csv otherwise)."),
                              QStringLiteral("table|csv|json"));
}

int intOption(QCommandLineParser& parser, const QString& name, int fallback, int minimum)
{
    // An unset option yields fallback without checking it against minimum.
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    // "abc" or a value below minimum, such as 0 with a minimum of 1, is wrong usage (exit 2).
    if (!ok || value < minimum)
        throw UsageError(QStringLiteral("--%1 takes a whole number of at least %2, not \"%3\"")
                             .arg(name)
                             .arg(minimum)
                             .arg(parser.value(name)));
    return value;
}

CommandContext::CommandContext(QCommandLineParser& parser, const QString& globalCatalogue, const QString& globalFormat,
                               bool listsRows)
    : m_parser(parser), m_globalCatalogue(globalCatalogue), m_globalFormat(globalFormat), m_listsRows(listsRows)
{
}

CommandContext::~CommandContext() = default;

// A negative number among the words stands for itself, not for an option:
// it is carried past the parser behind this mark and given back by positional().
static const QChar kNegativeMark(0xE000);

QStringList protectNegativeNumbers(QCommandLineParser& parser, const QStringList& argv)
{
    // Matches "-5", "-1.5" and "-1,5", but not "-5x" or "--5".
    static const QRegularExpression negative(QStringLiteral(R"(^-\d+([.,]\d+)?$)"));
    QStringList out = argv;
    // Starts at 1 because element 0 is the program and command name.
    for (qsizetype i = 1; i < out.size(); ++i) {
        if (!negative.match(out[i]).hasMatch())
            continue;
        // The value of an option before it, such as "--current -1", stays as it is.
        const QString& before = argv[i - 1];
        if (i > 1 && before.startsWith(QLatin1Char('-')) && !before.contains(QLatin1Char('=')) &&
            !negative.match(before).hasMatch()) {
            // Probes by parsing the preceding word alone: Qt's "Missing value" error shows that it
            // takes a value, as in "--current -1". This overwrites the parser's state, so the
            // caller must parse again afterwards.
            const bool takesValue = !parser.parse({argv[0], before}) && parser.errorText().contains(QLatin1String("Missing value"));
            if (takesValue)
                continue;
        }
        // Only the leading "-" is replaced, so "categories order G -5" reaches the parser as a
        // plain positional word.
        out[i] = kNegativeMark + out[i].mid(1);
    }
    return out;
}

QStringList CommandContext::positional() const
{
    QStringList values = m_parser.positionalArguments();
    for (QString& value : values)
        if (value.startsWith(kNegativeMark))
            value = QLatin1Char('-') + value.mid(1);
    return values;
}

QString CommandContext::required(int index, const QString& name) const
{
    const QStringList values = positional();
    // A blank argument counts as missing, just as an absent one does.
    if (index >= values.size() || values[index].trimmed().isEmpty())
        throw UsageError(QStringLiteral("%1 is missing").arg(name));
    return values[index];
}

QString CommandContext::catalogueValue() const
{
    if (m_parser.isSet(QStringLiteral("catalogue")))
        return m_parser.value(QStringLiteral("catalogue"));
    return m_globalCatalogue;
}

CatalogueSession& CommandContext::catalogue()
{
    // Opened once per run; later calls reuse the same session and its prepared queries.
    if (!m_session) {
        const QString value = catalogueValue();
        try {
            // Called only to validate the value; its Failure is rethrown as a UsageError, so a
            // malformed value exits with 2 rather than 1.
            CatalogueLocation::parse(value);
        } catch (const Failure& failure) {
            throw UsageError(QStringLiteral("--catalogue: %1").arg(failure.text()));
        }
        // This may prompt for the password, so it runs after the value is known to be well formed.
        const ConnectionSettings settings = MaintainerLogin::settingsFor(value);
        // An SQLite driver would create a missing file; a catalogue must exist.
        if (settings.server == ServerKind::Sqlite && !QFileInfo::exists(settings.databaseName))
            throw Failure(QStringLiteral("The catalogue file %1 does not exist").arg(settings.databaseName));
        m_session = std::make_unique<CatalogueSession>(settings);
    }
    return *m_session;
}

Format CommandContext::format() const
{
    QString text = m_globalFormat;
    // optionNames lists the options found on the command's own line, so a --format given there
    // wins over the global one.
    if (m_parser.optionNames().contains(QStringLiteral("format")) || m_parser.isSet(QStringLiteral("format")))
        text = m_parser.value(QStringLiteral("format"));
    // Whether stdout is a terminal is passed on, so the default can be a table on a terminal and
    // CSV otherwise.
    return formatFromText(text, ::isatty(STDOUT_FILENO) == 1);
}

namespace {

// Report lines may quote catalogue text: shown, never acted on by the terminal.
QString visibleLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = visibleText(line);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

void CommandContext::print(const QString& line)
{
    // When stdout carries CSV or JSON rows, report lines go to stderr so that stdout stays
    // machine-readable.
    if (m_listsRows && format() != Format::Table)
        message(line);
    else
        writeOut(visibleLines(line));
}

void CommandContext::message(const QString& line)
{
    const QByteArray bytes = visibleLines(line).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void CommandContext::printRows(const QStringList& columns, const QList<QVariantList>& rows)
{
    writeOut(formatRows(format(), columns, rows));
}

bool CommandContext::confirm(const QString& question)
{
    // Without a terminal on stdin the answer is always no, so a scripted run never confirms a
    // question.
    if (::isatty(STDIN_FILENO) != 1)
        return false;
    writeOut(visibleText(question) + QStringLiteral(" [y/N] "));
    char buffer[64] = {};
    if (!std::fgets(buffer, sizeof buffer, stdin))
        return false;
    // Case and surrounding blanks are ignored; anything but "y" or "yes", including an empty line
    // or end of input, means no.
    const QString answer = QString::fromUtf8(buffer).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}
