#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program. Every failing step throws it with a
// text meant for the user; the default error handler shows that text. A
// failure reported by the database carries its kind, so that the user can be
// told in plain words what happened before the driver's own text.
class Failure : public std::runtime_error
{
public:
    enum class Kind {
        Program,           // the program's own check, not the database's
        Unreachable,       // the catalogue server could not be reached or refused the login
        ConnectionLost,    // the connection broke; the next statement opens it again
        PermissionRefused, // the catalogue refused the statement to this login
        MissingTable,      // a table or column the statement names does not exist
        TimedOut,          // the statement ran longer than it may
        Database,          // any other error the database reported
    };

    explicit Failure(const QString& text, Kind kind = Kind::Program)
        : std::runtime_error(text.toStdString()), m_text(text), m_kind(kind)
    {
    }

    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind;
};
