#pragma once

#include "ServiceWire.h"

#include <QByteArray>
#include <QCborMap>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <vector>

// What the service answered to one request.
struct ServiceAnswer
{
    int status = 0;          // 0: no HTTP answer at all (see networkError)
    QByteArray body;
    QByteArray retryAfter;
    QString networkError;

    QCborMap map() const { return ServiceWire::decodeMap(body); }
    QString error() const { return map().value(QStringLiteral("error")).toString(); }
};

// A small client of velmora-service for the tests: QNetworkAccessManager,
// one request at a time, waiting for each answer.
class ServiceTestClient
{
public:
    explicit ServiceTestClient(const QUrl& base, const QSslConfiguration& tls = QSslConfiguration());

    ServiceAnswer get(const QString& path, const QString& key = QString());
    ServiceAnswer post(const QString& path, const QByteArray& body, const QString& key = QString());

    ServiceAnswer enrol(const QString& machine);
    // Enrols the machine and answers its key; empty when the service refused.
    QString enrolledKey(const QString& machine);
    // requestId: the identifier of a request that writes (none: the request has none).
    ServiceAnswer statements(const QString& key, const QList<ServiceWire::Statement>& statements,
                             const QString& requestId = QString());
    ServiceAnswer settle(const QString& key, const QString& requestId);

private:
    ServiceAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const QString& key);

    QUrl m_base;
    QSslConfiguration m_tls;
    QNetworkAccessManager m_network;
};

// A statement of the program's list by its name (ProgramStatements), with
// values for its markers in the order given.
ServiceWire::Statement programStatement(const QString& name, const QList<QPair<QString, QVariant>>& values,
                                        bool read);
