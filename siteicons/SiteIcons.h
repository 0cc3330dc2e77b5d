#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>

#include <memory>

class SiteIconCache;
class SiteIconFetcher;

// The icons the windows show before each site's name: the cached icon of
// the site's host, else a generic one while it is fetched (and for sites
// that have none or no web host). Whether icons are shown and fetched is
// the user's choice, kept in the configuration (~/.config/Velmora/
// Velmora.conf, "SiteIcons/shown"); it starts on.
class SiteIcons : public QObject
{
    Q_OBJECT

public:
    // The one set of the program, on the cache's default folder.
    static SiteIcons& shared();

    SiteIcons(std::unique_ptr<SiteIconCache> cache, QObject* parent = nullptr);
    ~SiteIcons() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // The icon of the site at that address; asks for it when the cache has
    // no recent answer and icons are shown.
    QIcon icon(const QString& address);

    static QIcon generic();

    SiteIconFetcher& fetcher() { return *m_fetcher; }

signals:
    // An icon arrived, or showing them was turned on or off.
    void changed();

private:
    std::unique_ptr<SiteIconCache> m_cache;
    SiteIconFetcher* m_fetcher;
    QHash<QString, QIcon> m_loaded; // by cache key
    bool m_shown = true;
};
