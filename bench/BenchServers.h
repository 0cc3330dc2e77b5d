#pragma once

#include "TADOConnection.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A throw-away test server of scripts/ for a benchmark: PostgreSQL
// (pg-test-server.sh) or PgBouncer in front of one (pgbouncer-test-server.sh),
// in a folder of its own, on a free loopback port; stopped when the object
// goes.
class BenchScriptServer
{
public:
    // script: a file name under scripts/; arguments: what the script takes
    // after the server's folder.
    BenchScriptServer(const QString& script, const QString& folder, const QStringList& arguments = {},
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~BenchScriptServer();
    BenchScriptServer(const BenchScriptServer&) = delete;
    BenchScriptServer& operator=(const BenchScriptServer&) = delete;

    // Starts it; false (the script's errors on stderr) when it did not start.
    bool start();
    void stop();
    int port() const { return m_port; }
    QString folder() const { return m_folder; }
    // postgresql://LOGIN@127.0.0.1:PORT as the program reads it; the logins
    // are those of pg-test-server.sh (velmora, velmora_keeper, velmora_admin).
    QString address(const QString& login = QStringLiteral("velmora")) const;
    ConnectionSettings settings(const QString& login = QStringLiteral("velmora")) const;

private:
    QString m_script;
    QString m_folder;
    QStringList m_arguments;
    QProcessEnvironment m_environment;
    int m_port = 0;
};

// The servers run as another system user, who must reach the folder that
// holds theirs.
void openFolderToServerUser(const QString& folder);
