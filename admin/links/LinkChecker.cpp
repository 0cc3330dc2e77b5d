#include "LinkChecker.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString hostKeyOf(const QUrl& url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1:%2").arg(url.host().toLower()).arg(port);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString errorText(QNetworkReply* reply)
{
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("timeout");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    default:
        return reply->errorString();
    }
}

} // namespace

QUrl LinkChecker::urlOf(const QString& address)
{
    const QString a = address.trimmed();
    return QUrl(a.contains(QLatin1String("://")) ? a : QStringLiteral("http://") + a, QUrl::TolerantMode);
}

LinkChecker::LinkChecker(const QList<Target>& targets, const Options& options, QObject* parent)
    : QObject(parent), m_targets(targets), m_options(options)
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_network.setAutoDeleteReplies(false);
    connect(&m_network, &QNetworkAccessManager::finished, this, &LinkChecker::onFinished);
    for (int i = 0; i < m_targets.size(); ++i) {
        const QString key = hostKeyOf(m_targets[i].url);
        if (!m_pending.contains(key))
            m_hosts << key;
        m_pending[key].enqueue(i);
    }
    m_left = int(m_targets.size());
}

void LinkChecker::start()
{
    if (m_left == 0) {
        QMetaObject::invokeMethod(this, &LinkChecker::finished, Qt::QueuedConnection);
        return;
    }
    fill();
}

void LinkChecker::stop()
{
    m_stopping = true;
    const QList<QNetworkReply*> replies = m_running.keys();
    for (QNetworkReply* reply : replies)
        reply->abort();
}

void LinkChecker::fill()
{
    while (!m_stopping && m_running.size() < m_options.jobs && startNext()) {
    }
}

// Starts the next target of the first host, in turn, that has one waiting
// and a free place.
bool LinkChecker::startNext()
{
    for (int tried = 0; tried < m_hosts.size(); ++tried) {
        const int index = (m_nextHost + tried) % int(m_hosts.size());
        const QString& key = m_hosts[index];
        QQueue<int>& queue = m_pending[key];
        if (queue.isEmpty() || m_activePerHost.value(key) >= m_options.perHost)
            continue;
        m_nextHost = (index + 1) % int(m_hosts.size());
        Running running;
        running.target = queue.dequeue();
        running.hostKey = key;
        running.url = m_targets[running.target].url;
        running.seen << running.url.toString();
        running.result.id = m_targets[running.target].id;
        running.result.address = m_targets[running.target].address;
        ++m_activePerHost[key];
        send(nullptr, running);
        return true;
    }
    return false;
}

void LinkChecker::send(QNetworkReply* previous, Running running)
{
    if (previous)
        m_running.remove(previous);
    QNetworkRequest request(running.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_options.timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("velmora-admin link check"));
    QNetworkReply* reply = running.head ? m_network.head(request) : m_network.get(request);
    if (!running.head)
        connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    m_running.insert(reply, running);
}

void LinkChecker::onFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    auto it = m_running.find(reply);
    if (it == m_running.end())
        return;
    Running running = it.value();
    m_running.erase(it);
    if (m_stopping) {
        --m_activePerHost[running.hostKey];
        if (m_running.isEmpty())
            emit finished();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    running.result.status = status;
    if (status == 0 || (reply->error() != QNetworkReply::NoError && status < 300)) {
        running.result.error = errorText(reply);
        return complete(running);
    }
    if (running.head && (status == 405 || status == 501)) {
        running.head = false;
        return send(nullptr, running);
    }
    if (isRedirect(status)) {
        const QUrl next = running.url.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        running.result.redirects << QStringLiteral("%1 %2").arg(status).arg(next.toString());
        running.allPermanent = running.allPermanent && (status == 301 || status == 308);
        if (!next.isValid() || next.isEmpty())
            running.result.error = QStringLiteral("redirect without a valid Location");
        else if (running.seen.contains(next.toString()))
            running.result.error = QStringLiteral("redirect loop");
        else if (running.result.redirects.size() > m_options.maxRedirects)
            running.result.error = QStringLiteral("more than %1 redirects").arg(m_options.maxRedirects);
        if (!running.result.error.isEmpty())
            return complete(running);
        running.seen << next.toString();
        running.url = next;
        running.head = true;
        return send(nullptr, running);
    }
    if (status >= 400)
        running.result.error = QStringLiteral("HTTP %1").arg(status);
    else if (!running.result.redirects.isEmpty() && running.allPermanent)
        running.result.movedTo = running.url.toString();
    complete(running);
}

void LinkChecker::complete(Running& running)
{
    --m_activePerHost[running.hostKey];
    running.result.time = QDateTime::currentDateTime();
    --m_left;
    emit checked(running.result);
    fill();
    if (m_left == 0 && m_running.isEmpty())
        emit finished();
}
