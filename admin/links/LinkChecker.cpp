/*
 * Checks web addresses concurrently, with at most jobs checks in total and perHost per host, and
 * reports one Result per target through checked, then emits finished. The constructor queues
 * target indices per host; pump and startNext start checks round-robin across the hosts, and send
 * issues a HEAD or GET with a deadline. onAnswer and onDeadline take the reply, and decide then
 * follows a redirect, retries once on 429 or 503, falls back from HEAD to GET, or completes.
 * m_activePerHost counts the places taken on each host and is released through complete or moveTo.
 */
#include "LinkChecker.h"

#include <QLocale>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>

namespace {

// Bytes Qt may hold for a request before it is dropped at its headers.
constexpr qint64 kReadBufferBytes = 16 * 1024;
// The wait when Retry-After is absent, negative or unreadable.
constexpr int kRetryWaitWithoutHeaderMs = 1000;

// Only these codes are followed, so 300 and 304 are final answers.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A cancelled reply and a timed-out one are both reported as "timeout".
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

QString LinkChecker::hostKeyOf(const QUrl& url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1:%2").arg(url.host().toLower()).arg(port);
}

// Seconds are compared with the cap before being multiplied, which avoids overflow: with a cap of
// 10000, "5" gives 5000 and "120" gives 10000. A date in the past gives 0, and the result always
// lies in [0, capMs].
int LinkChecker::retryWaitMs(const QByteArray& retryAfter, const QDateTime& now, int capMs)
{
    const QByteArray value = retryAfter.trimmed();
    qint64 waitMs = kRetryWaitWithoutHeaderMs;
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    if (isNumber) {
        waitMs = seconds < 0 ? kRetryWaitWithoutHeaderMs : (seconds > capMs / 1000 + 1 ? qint64(capMs) : seconds * 1000);
    } else if (!value.isEmpty()) {
        // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
        QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(value).remove(QLatin1String(" GMT")),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        if (at.isValid()) {
            at.setTimeZone(QTimeZone::utc());
            waitMs = qMax<qint64>(0, now.msecsTo(at));
        }
    }
    return int(qBound(qint64(0), waitMs, qint64(capMs)));
}

LinkChecker::LinkChecker(const QList<Target>& targets, const Options& options, QObject* parent)
    : QObject(parent), m_targets(targets), m_options(options)
{
    // Replies are not auto-deleted because take schedules their deletion itself.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_network.setAutoDeleteReplies(false);
    // m_hosts keeps the hosts in the order first seen, and each queue holds its target indices in
    // input order.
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
    // With no targets, finished is queued, so it arrives after start returns.
    if (m_left == 0) {
        QMetaObject::invokeMethod(this, &LinkChecker::finished, Qt::QueuedConnection);
        return;
    }
    pump();
}

// Each reply is disconnected before its abort, so nothing reaches onAnswer; the dropped checks
// emit no checked, and m_stopping halts pump and any retry timers still waiting.
void LinkChecker::stop()
{
    m_stopping = true;
    const QList<QNetworkReply*> replies = m_replies.keys();
    m_replies.clear();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_checks.clear();
}

// Gives free places first to redirected checks waiting for their host, then
// starts new checks while fewer than `jobs` are under way.
void LinkChecker::pump()
{
    if (m_stopping)
        return;
    // Redirected checks are already counted in m_checks, so giving them a place on their new host
    // does not change the jobs count.
    for (auto it = m_waitingForHost.begin(); it != m_waitingForHost.end(); ++it) {
        while (!it.value().isEmpty() && m_activePerHost.value(it.key()) < m_options.perHost) {
            ++m_activePerHost[it.key()];
            send(it.value().dequeue());
        }
    }
    while (int(m_checks.size()) < m_options.jobs && startNext()) {
    }
}

// Starts the next target of the first host, in turn, that has one waiting
// and a free place.
bool LinkChecker::startNext()
{
    // The search begins at m_nextHost: with hosts A, B and C and m_nextHost 1, it tries B, C, then
    // A, and after starting on C the next search begins at A.
    for (int tried = 0; tried < m_hosts.size(); ++tried) {
        const int index = (m_nextHost + tried) % int(m_hosts.size());
        const QString& key = m_hosts[index];
        QQueue<int>& queue = m_pending[key];
        if (queue.isEmpty() || m_activePerHost.value(key) >= m_options.perHost)
            continue;
        m_nextHost = (index + 1) % int(m_hosts.size());
        // The numbers only grow and are never reused, so a late retry timer cannot reach another
        // check.
        const int number = m_nextCheck++;
        Check& check = m_checks[number];
        check.target = queue.dequeue();
        check.hostKey = key;
        check.url = m_targets[check.target].url;
        check.remainingMs = m_options.timeoutMs;
        check.seen << check.url.toString();
        check.result.id = m_targets[check.target].id;
        check.result.address = m_targets[check.target].address;
        ++m_activePerHost[key];
        send(number);
        return true;
    }
    return false;
}

void LinkChecker::send(int number)
{
    Check& check = m_checks.at(number);
    QNetworkRequest request(check.url);
    // Manual redirects let decide see each hop and its status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("velmora-admin link check"));
    QNetworkReply* reply = check.head ? m_network.head(request) : m_network.get(request);
    // The small buffer keeps a GET body from piling up while the headers are read.
    reply->setReadBufferSize(kReadBufferBytes);
    m_replies.insert(reply, number);
    check.sent.start();
    // metaDataChanged lets the headers decide the check without waiting for the body.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { onAnswer(reply, false); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onAnswer(reply, true); });
    // Parented to the reply, so the timer goes away with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    connect(deadline, &QTimer::timeout, this, [this, reply] { onDeadline(reply); });
    // A budget already spent gives an immediate timeout.
    deadline->start(qMax(0, check.remainingMs));
}

// The check of a request, which is dropped: its reply is aborted, so that
// nothing more is read, and deleted.
int LinkChecker::take(QNetworkReply* reply)
{
    const int number = m_replies.take(reply);
    reply->disconnect(this);
    // Aborted once Qt has left the signal it is in: an abort inside its own
    // signal makes Qt report the reply's end twice. Until then it reads at
    // most its small buffer.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
    Check& check = m_checks.at(number);
    // The time spent comes off the budget, so every hop shares one timeout: with timeoutMs 10000
    // and a first hop of 3000 ms, the next deadline is 7000.
    check.remainingMs -= int(check.sent.elapsed());
    return number;
}

void LinkChecker::onAnswer(QNetworkReply* reply, bool finished)
{
    // Signals from a reply that was already taken are ignored.
    if (!m_replies.contains(reply))
        return;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The headers are in once the status is; before that only the end counts.
    if (!finished && !statusAttribute.isValid())
        return;
    const int status = statusAttribute.toInt();
    // The error text is used only when no HTTP status came.
    const QString error = finished && status == 0 ? errorText(reply) : QString();
    const QByteArray location = reply->rawHeader("Location");
    const QByteArray retryAfter = reply->rawHeader("Retry-After");
    // The headers are copied before take, since the reply is then scheduled for deletion.
    const int number = take(reply);
    decide(number, status, error, location, retryAfter);
}

void LinkChecker::onDeadline(QNetworkReply* reply)
{
    if (!m_replies.contains(reply))
        return;
    const int number = take(reply);
    Check& check = m_checks.at(number);
    check.result.status = 0;
    check.result.error = QStringLiteral("timeout");
    complete(number);
}

void LinkChecker::decide(int number, int status, const QString& error, const QByteArray& location, const QByteArray& retryAfter)
{
    Check& check = m_checks.at(number);
    check.result.status = status;
    if (status == 0) {
        check.result.error = error.isEmpty() ? QStringLiteral("no answer") : error;
        return complete(number);
    }
    // A HEAD refused with 405 or 501 is sent again to the same URL as a GET, keeping what is left
    // of the budget.
    if (check.head && (status == 405 || status == 501)) {
        check.head = false;
        return send(number);
    }
    // Only one retry per check across all its hops; the host place is kept during the wait, and
    // the budget is reset in full.
    if ((status == 429 || status == 503) && !check.result.retried) {
        check.result.retried = true;
        const int wait = retryWaitMs(retryAfter, QDateTime::currentDateTimeUtc(), m_options.timeoutMs);
        QTimer::singleShot(wait, this, [this, number] {
            auto it = m_checks.find(number);
            if (m_stopping || it == m_checks.end())
                return;
            it->second.remainingMs = m_options.timeoutMs;
            send(number);
        });
        return;
    }
    if (isRedirect(status)) {
        // A relative Location is resolved against the current URL.
        const QUrl next = check.url.resolved(QUrl(QString::fromUtf8(location)));
        check.result.redirects << QStringLiteral("%1 %2").arg(status).arg(next.toString());
        // Any hop other than 301 or 308 clears allPermanent, so movedTo is reported only when
        // every hop was permanent.
        check.allPermanent = check.allPermanent && (status == 301 || status == 308);
        if (location.trimmed().isEmpty() || !next.isValid() || next.isEmpty())
            check.result.error = QStringLiteral("redirect without a valid Location");
        else if (!isWebScheme(next) || next.host().isEmpty())
            check.result.error = QStringLiteral("redirect to a non-http address");
        else if (check.seen.contains(next.toString()))
            check.result.error = QStringLiteral("redirect loop");
        else if (check.result.redirects.size() > m_options.maxRedirects)
            check.result.error = QStringLiteral("more than %1 redirects").arg(m_options.maxRedirects);
        if (!check.result.error.isEmpty())
            return complete(number);
        check.seen << next.toString();
        check.url = next;
        check.head = true;
        const QString key = hostKeyOf(next);
        // A redirect on the same host keeps its place and resends at once.
        if (key == check.hostKey)
            return send(number);
        return moveTo(number, key);
    }
    // Any status from 400 up is an error; any other non-redirect status, such as 200, completes
    // without one.
    if (status >= 400)
        check.result.error = QStringLiteral("HTTP %1").arg(status);
    else if (!check.result.redirects.isEmpty() && check.allPermanent)
        check.result.movedTo = check.url.toString();
    complete(number);
}

// A redirect to another host: the check gives up its place on the old host
// and takes one on the new, or waits for one there.
void LinkChecker::moveTo(int number, const QString& hostKey)
{
    // The check is queued on the new host, and pump gives it a place there only when one is free.
    Check& check = m_checks.at(number);
    --m_activePerHost[check.hostKey];
    check.hostKey = hostKey;
    m_waitingForHost[hostKey].enqueue(number);
    pump();
}

// The result is copied before the check is erased; pump runs after checked, and finished follows
// the last result.
void LinkChecker::complete(int number)
{
    auto it = m_checks.find(number);
    Check& check = it->second;
    --m_activePerHost[check.hostKey];
    check.result.time = QDateTime::currentDateTime();
    const Result result = check.result;
    m_checks.erase(it);
    --m_left;
    emit checked(result);
    if (m_stopping)
        return;
    pump();
    if (m_left == 0)
        emit finished();
}
