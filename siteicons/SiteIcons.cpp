/*
 * Serves each address's icon from a per-key memo of cached images, and asks the fetcher for a new
 * one when icons are shown and the cache's answer is not fresh. A fetch's finished signal clears
 * the memo for its key, so the next icon() call reads the cache again, and changed tells the
 * windows to ask.
 */
#include "SiteIcons.h"

#include "SiteIconCache.h"
#include "SiteIconFetcher.h"
#include "SiteIconOrigin.h"

#include <QApplication>
#include <QPixmap>
#include <QSettings>
#include <QStyle>

namespace {

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Velmora"));
}

const QString kShownKey = QStringLiteral("SiteIcons/shown");

} // namespace

SiteIcons& SiteIcons::shared()
{
    // Built on first use and parented to the application object, so a QApplication must exist
    // before the first call.
    static SiteIcons* icons = new SiteIcons(std::make_unique<SiteIconCache>(), qApp);
    return *icons;
}

SiteIcons::SiteIcons(std::unique_ptr<SiteIconCache> cache, QObject* parent)
    : QObject(parent), m_cache(std::move(cache)),
      m_fetcher(new SiteIconFetcher(*m_cache, SiteIconFetcher::Limits{}, this))
{
    m_shown = userSettings().value(kShownKey, true).toBool();
    connect(m_fetcher, &SiteIconFetcher::finished, this, [this](const QString& key, bool found) {
        m_loaded.remove(key);
        if (found)
            emit changed();
    });
}

SiteIcons::~SiteIcons() = default;

void SiteIcons::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    QSettings settings = userSettings();
    settings.setValue(kShownKey, shown);
    // Written at once rather than whenever the settings object would flush.
    settings.sync();
    emit changed();
}

QIcon SiteIcons::generic()
{
    static const QIcon icon = QIcon::fromTheme(QStringLiteral("text-html"),
                                               QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    return icon;
}

QIcon SiteIcons::icon(const QString& address)
{
    const QUrl origin = SiteIconOrigin::of(address);
    if (origin.isEmpty())
        return generic();
    const QString key = SiteIconOrigin::cacheKey(origin);
    // Asked even when the memo already has the key; the fetcher ignores origins it is already
    // working on.
    if (m_shown && !m_cache->isFresh(key))
        m_fetcher->fetch(origin);
    auto found = m_loaded.constFind(key);
    if (found != m_loaded.constEnd())
        return *found;
    const QImage image = m_cache->icon(key);
    const QIcon icon = image.isNull() ? generic() : QIcon(QPixmap::fromImage(image));
    m_loaded.insert(key, icon);
    return icon;
}
