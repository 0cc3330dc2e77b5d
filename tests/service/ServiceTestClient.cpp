/*
 * Sends blocking HTTP requests to velmora-service and turns each reply into a ServiceAnswer. Every
 * public call goes through send(), which builds the request and spins a local event loop until the
 * reply finishes. It then copies the status, body, Retry-After header and any network error.
 * programStatement() builds a ServiceWire::Statement from a non-server entry of ProgramStatements.
 */
#include "ServiceTestClient.h"

#include "ProgramStatements.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

ServiceTestClient::ServiceTestClient(const QUrl& base, const QSslConfiguration& tls) : m_base(base), m_tls(tls) {}

ServiceAnswer ServiceTestClient::get(const QString& path, const QString& key)
{
    return send("GET", path, QByteArray(), key);
}

ServiceAnswer ServiceTestClient::post(const QString& path, const QByteArray& body, const QString& key)
{
    return send("POST", path, body, key);
}

ServiceAnswer ServiceTestClient::send(const QByteArray& method, const QString& path, const QByteArray& body,
                                      const QString& key)
{
    QUrl url = m_base;
    // setPath replaces any path the base URL had.
    url.setPath(path);
    QNetworkRequest request(url);
    if (!m_tls.isNull())
        request.setSslConfiguration(m_tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, ServiceWire::kContentType);
    if (!key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key.toLatin1());
    request.setTransferTimeout(60000);
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    // The nested loop blocks the caller until the reply finishes; the 60 s transfer timeout bounds
    // the wait.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    ServiceAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.retryAfter = reply->rawHeader("Retry-After");
    // networkError is set only when no HTTP status came back, so a 502 keeps its status and body
    // with an empty networkError.
    if (reply->error() != QNetworkReply::NoError && answer.status == 0)
        answer.networkError = reply->errorString();
    // Freed at the next event loop pass instead of at once.
    reply->deleteLater();
    return answer;
}

ServiceAnswer ServiceTestClient::enrol(const QString& machine)
{
    QCborMap body;
    body.insert(QStringLiteral("machine"), machine);
    return post(QStringLiteral("/v1/enrol"), ServiceWire::encodeMap(body));
}

QString ServiceTestClient::enrolledKey(const QString& machine)
{
    const ServiceAnswer answer = enrol(machine);
    // Any status other than 200 gives an empty key.
    return answer.status == 200 ? answer.map().value(QStringLiteral("key")).toString() : QString();
}

ServiceAnswer ServiceTestClient::statements(const QString& key, const QList<ServiceWire::Statement>& statements,
                                            const QString& requestId)
{
    return post(QStringLiteral("/v1/statements"), ServiceWire::encodeStatements(statements, requestId), key);
}

ServiceAnswer ServiceTestClient::settle(const QString& key, const QString& requestId)
{
    QCborMap request;
    request.insert(QStringLiteral("request"), requestId);
    return post(QStringLiteral("/v1/settle"), ServiceWire::encodeMap(request), key);
}

ServiceWire::Statement programStatement(const QString& name, const QList<QPair<QString, QVariant>>& values, bool read)
{
    ServiceWire::Statement statement;
    // The first entry with that name that is not a server statement supplies the text; the assert
    // fires in debug builds when none matches.
    for (const ProgramStatements::Entry& entry : ProgramStatements::all()) {
        if (entry.name == name && !entry.server) {
            statement.text = entry.text;
            break;
        }
    }
    Q_ASSERT_X(!statement.text.isEmpty(), "programStatement", qPrintable(name));
    // Names and values are appended in the order given.
    for (const auto& value : values) {
        statement.names << value.first;
        statement.values << value.second;
    }
    statement.read = read;
    statement.timeoutSeconds = 30;
    return statement;
}
