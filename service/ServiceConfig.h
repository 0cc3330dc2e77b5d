#pragma once

#include <QString>
#include <QStringList>

// The settings of one velmora-service, from its INI file (QSettings):
//
//   catalogue           the catalogue's address in the program's forms
//                       (postgresql://velmora@db:5432, sqlserver://..., sqlite:PATH)
//   password-file       a file holding the login's password (first line);
//                       not needed for sqlite:
//   listen              HOST:PORT ([::1]:PORT for IPv6)
//   certificate, key    PEM files; may be left out only when listen is loopback
//   pool-size           worker threads, each with its own database connection (8)
//   connection-timeout  seconds a client connection may stay idle (30)
//   statement-timeout   the longest a statement may run, in seconds (30)
//   statements-per-minute, statement-burst
//                       each installation's rate of statements (1200, 25000)
//   enrolments-per-hour enrolments a client address may make (10)
//   trusted-proxies     addresses of balancers in front of the service (none);
//                       for a request from one of them, the client address is
//                       the last of its X-Forwarded-For header
//   max-statements      statements in one request (500)
//   max-body-bytes      the largest request body (4194304)
//   shared-results-seconds
//                       how long the rows every installation shares (the start
//                       page's panels, the user count, the library, the version
//                       record) are answered from memory (5; 0: never)
//   shared-results-megabytes
//                       the most memory those rows may take (64)
//   key-cache-seconds   how long a key the catalogue confirmed is taken without
//                       asking it again (0, the default: every request asks);
//                       a released machine's key works that much longer
struct ServiceConfig
{
    QString catalogue;
    QString password; // read from password-file
    QString listenHost;
    quint16 listenPort = 0;
    QString certificatePem;
    QString keyPem;
    int poolSize = 8;
    int connectionTimeoutSeconds = 30;
    int statementTimeoutSeconds = 30;
    double statementsPerMinute = 1200;
    double statementBurst = 25000;
    double enrolmentsPerHour = 10;
    int maxStatements = 500;
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    QStringList trustedProxies; // IP addresses, as QHostAddress writes them
    int sharedResultsSeconds = 5;
    int sharedResultsMegabytes = 64;
    int keyCacheSeconds = 0;
    // Reads every installation shares go to a standby (StandbyReads).
    bool standbyReads = false;

    bool usesTls() const { return !certificatePem.isEmpty(); }

    // Throws ConfigError naming the key and what is wrong with it.
    static ServiceConfig load(const QString& file);
};

struct ConfigError
{
    QString text;
};

// 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const QString& host);
