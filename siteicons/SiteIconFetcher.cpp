/*
 * Fetches a site's icon in two phases for each origin. First the page at the origin is fetched,
 * and the icons it declares are listed along with /favicon.ico fallbacks. Each listed icon is then
 * tried in turn until one decodes and is stored in the cache. fetch() queues an origin once per
 * cache key, and startNext() runs up to limits.parallel jobs, each with its own deadline.
 * request() connects a reply's signals, and replyDone() passes the finished reply to pageDone() or
 * iconDone(). finish() records a miss, frees the job, emits finished and starts queued jobs.
 */
#include "SiteIconFetcher.h"

#include "DeclaredIcons.h"
#include "SiteIconCache.h"
#include "SiteIconOrigin.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

struct SiteIconFetcher::Job
{
    QUrl origin;
    QString key;
    bool pagePhase = true;
    QList<QUrl> icons; // still to try
    QPointer<QNetworkReply> reply;
    QByteArray body;
    bool overCap = false;
    bool timedOut = false;
    QTimer* deadline = nullptr;
};

SiteIconFetcher::SiteIconFetcher(SiteIconCache& cache, Limits limits, QObject* parent)
    : QObject(parent), m_cache(cache), m_limits(limits), m_network(new QNetworkAccessManager(this))
{
    // With this policy a redirect waits until the redirected handler in request() emits
    // redirectAllowed; otherwise the reply is aborted.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

SiteIconFetcher::~SiteIconFetcher()
{
    // Each reply is disconnected before it is aborted, so its queued finished signal cannot reach
    // replyDone() with a job that is deleted here.
    for (Job* job : std::as_const(m_running)) {
        if (job->reply) {
            job->reply->disconnect(this);
            job->reply->abort();
        }
        delete job;
    }
}

void SiteIconFetcher::fetch(const QUrl& origin)
{
    if (!SiteIconOrigin::fetchAllowed(origin))
        return;
    const QString key = SiteIconOrigin::cacheKey(origin);
    // An origin whose key is already running or queued is not queued a second time.
    if (m_running.contains(key) || m_queuedKeys.contains(key))
        return;
    m_queue << origin;
    m_queuedKeys << key;
    startNext();
}

void SiteIconFetcher::startNext()
{
    while (!m_queue.isEmpty() && m_running.size() < m_limits.parallel) {
        auto* job = new Job;
        job->origin = m_queue.takeFirst();
        job->key = m_queuedKeys.takeFirst();
        m_running.insert(job->key, job);
        job->deadline = new QTimer(this);
        job->deadline->setSingleShot(true);
        // The deadline covers the whole job: the page and every icon try. Aborting the current
        // reply leads through replyDone() to finish(job, false) because timedOut is set.
        connect(job->deadline, &QTimer::timeout, this, [job] {
            job->timedOut = true;
            if (job->reply)
                job->reply->abort();
        });
        job->deadline->start(m_limits.deadlineMs);
        request(job, job->origin);
    }
}

void SiteIconFetcher::request(Job* job, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    request.setTransferTimeout(m_limits.deadlineMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velmora/1.0 (site icons)"));
    request.setRawHeader("Accept", job->pagePhase ? "text/html,*/*;q=0.5" : "image/*,*/*;q=0.5");
    job->body.clear();
    job->overCap = false;
    QNetworkReply* reply = m_network->get(request);
    job->reply = reply;

    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& target) {
        // A redirect from https to another scheme is refused, and so is a target that the origin
        // rules do not allow.
        const bool downgrade = reply->url().scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (!downgrade && SiteIconOrigin::fetchAllowed(SiteIconOrigin::of(target.toString())))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, job, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Only icons are cut off by Content-Length; a page is read up to the cap so that its head
        // can still be parsed.
        if (!job->pagePhase && length.isValid() && length.toLongLong() > m_limits.maxBytes) {
            job->overCap = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, job, reply] {
        // At most one byte past the cap is read, so going over the cap is seen. For example, with
        // maxBytes 1000 and 990 bytes held, up to 11 more are read; reaching 1001 aborts the
        // reply.
        job->body += reply->read(m_limits.maxBytes + 1 - job->body.size());
        if (job->body.size() > m_limits.maxBytes) {
            job->overCap = true;
            reply->abort();
        }
    });
    // Queued: after a redirect Qt can signal the end before the last data
    // it read; handled a turn of the event loop later, the data is there.
    connect(reply, &QNetworkReply::finished, this, [this, job] { replyDone(job); }, Qt::QueuedConnection);
}

void SiteIconFetcher::replyDone(Job* job)
{
    QNetworkReply* reply = job->reply;
    // The QPointer is null when the reply object is already gone, so there is nothing left to
    // handle.
    if (!reply)
        return;
    reply->deleteLater();
    job->reply = nullptr;
    // Data left unread when finished arrived is taken now, unless the reply was aborted for size.
    if (!job->overCap && reply->isReadable())
        job->body += reply->read(m_limits.maxBytes + 1 - job->body.size());
    if (job->body.size() > m_limits.maxBytes)
        job->overCap = true;

    if (job->timedOut)
        return finish(job, false);
    if (job->pagePhase) {
        pageDone(job, reply, job->body);
        // The icon phase always follows, even after a failed page, because the origin's
        // /favicon.ico is always in the list.
        return tryNextIcon(job);
    }
    if (iconDone(job, reply, job->body))
        return finish(job, true);
    tryNextIcon(job);
}

void SiteIconFetcher::pageDone(Job* job, QNetworkReply* reply, const QByteArray& body)
{
    job->pagePhase = false;
    // A page past the cap is read as far as the cap: its head comes first.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A page cut off at the cap ends with an abort error, yet it still counts as read when its
    // status was 200.
    const bool read = status == 200 && (reply->error() == QNetworkReply::NoError || job->overCap);
    if (read)
        job->icons = DeclaredIcons::read(body.left(m_limits.maxBytes), reply->url());
    QList<QUrl> fallbacks;
    // The favicon under the final address, after any redirects, is tried before the origin's own
    // favicon; duplicates of declared icons are not added.
    if (read && reply->url().isValid())
        fallbacks << reply->url().resolved(QUrl(QStringLiteral("/favicon.ico")));
    fallbacks << job->origin.resolved(QUrl(QStringLiteral("/favicon.ico")));
    for (const QUrl& url : fallbacks)
        if (!job->icons.contains(url))
            job->icons << url;
    // Only addresses the origin rules allow are asked.
    QList<QUrl> allowed;
    for (const QUrl& url : std::as_const(job->icons))
        if (SiteIconOrigin::fetchAllowed(SiteIconOrigin::of(url.toString())))
            allowed << url;
    job->icons = allowed;
}

bool SiteIconFetcher::iconDone(Job* job, QNetworkReply* reply, const QByteArray& body)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (job->overCap || reply->error() != QNetworkReply::NoError || status != 200 || body.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    // An SVG has no pixel size and is drawn at 64x64. Other formats are rejected by the size in
    // their header, before decoding, when either side exceeds largestSide.
    if (reader.format() == "svg" || reader.format() == "svgz")
        reader.setScaledSize(QSize(64, 64));
    else {
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > m_limits.largestSide || size.height() > m_limits.largestSide))
            return false;
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() > m_limits.largestSide || image.height() > m_limits.largestSide)
        return false;
    // A larger image is scaled to fit 64x64 with its aspect ratio kept; for example, 128x96
    // becomes 64x48.
    if (image.width() > 64 || image.height() > 64)
        image = image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A failed write counts as no icon here, so replyDone() goes on to the next address.
    return m_cache.store(job->key, image);
}

void SiteIconFetcher::tryNextIcon(Job* job)
{
    if (job->icons.isEmpty())
        return finish(job, false);
    // Addresses are taken in list order: the declared icons in rank order, then the favicon
    // fallbacks.
    request(job, job->icons.takeFirst());
}

void SiteIconFetcher::finish(Job* job, bool found)
{
    if (!found)
        m_cache.markNone(job->key);
    m_running.remove(job->key);
    job->deadline->deleteLater();
    const QString key = job->key;
    // The key is copied first because job->key is freed with the job and is still needed for the
    // signal.
    delete job;
    emit finished(key, found);
    // The slot freed by this job lets the next queued origin start.
    startNext();
}
