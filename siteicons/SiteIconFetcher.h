#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class SiteIconCache;

// Fetches site icons with Qt Network on the event loop of the thread that
// owns it (no thread of its own, nothing waits): the site's page, the icons
// it declares, else /favicon.ico. Each answer is read up to kMaxBytes, each
// request follows at most kMaxRedirects redirects (never from https to
// http, never to an address SiteIconOrigin does not allow), each site has
// deadlineMs for all its requests. The first image Qt's image plugins decode
// (PNG, ICO, SVG, GIF, JPEG, WebP…) is kept in the cache; a site where none
// decodes is marked as having none.
class SiteIconFetcher : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        qint64 maxBytes = 256 * 1024;
        int maxRedirects = 3;
        int deadlineMs = 15000;
        int parallel = 6; // sites fetched at once; the others wait their turn
        int largestSide = 1024; // larger images are refused undecoded
    };

    SiteIconFetcher(SiteIconCache& cache, Limits limits, QObject* parent = nullptr);
    ~SiteIconFetcher() override;

    // Looks for the icon of the origin (see SiteIconOrigin::of) unless it
    // is being looked for already. Origins not allowed are ignored.
    void fetch(const QUrl& origin);

    int pending() const { return int(m_queue.size() + m_running.size()); }

signals:
    // The site's icon is in the cache (found) or it has none.
    void finished(const QString& key, bool found);

private:
    struct Job;

    void startNext();
    void request(Job* job, const QUrl& url);
    void replyDone(Job* job);
    void pageDone(Job* job, QNetworkReply* reply, const QByteArray& body);
    bool iconDone(Job* job, QNetworkReply* reply, const QByteArray& body);
    void tryNextIcon(Job* job);
    void finish(Job* job, bool found);

    SiteIconCache& m_cache;
    Limits m_limits;
    QNetworkAccessManager* m_network;
    QList<QUrl> m_queue;
    QHash<QString, Job*> m_running; // by cache key
    QList<QString> m_queuedKeys;
};
