#pragma once

// The kind of server the catalogue is on. It is decided once, where the
// catalogue's address is read, and carried in the connection's settings;
// nothing guesses it again from a driver's name. PostgreSQL counts as one
// kind whichever driver reaches it (its native driver or psqlODBC).
enum class ServerKind {
    Sqlite,     // a catalogue file on this machine
    Postgresql, // PostgreSQL, through QPSQL or QODBC
    SqlServer,  // SQL Server, through QODBC and FreeTDS
};
