#include "SiteIconCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {

bool youngerThan(const QString& path, qint64 seconds)
{
    const QFileInfo info(path);
    return info.exists() && info.lastModified().secsTo(QDateTime::currentDateTime()) < seconds;
}

} // namespace

SiteIconCache::SiteIconCache(const QString& folder) : m_folder(folder) {}

QString SiteIconCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Velmora/icons");
}

QString SiteIconCache::iconPath(const QString& key) const
{
    return m_folder + QLatin1Char('/') + key + QStringLiteral(".png");
}

QImage SiteIconCache::icon(const QString& key) const
{
    if (key.isEmpty())
        return {};
    return QImage(iconPath(key), "PNG");
}

bool SiteIconCache::isFresh(const QString& key) const
{
    return youngerThan(iconPath(key), qint64(kRefreshDays) * 24 * 3600) ||
           youngerThan(m_folder + QLatin1Char('/') + key + QStringLiteral(".none"), qint64(kRetryHours) * 3600);
}

bool SiteIconCache::store(const QString& key, const QImage& image)
{
    if (key.isEmpty() || image.isNull() || !QDir().mkpath(m_folder))
        return false;
    // Written beside and renamed over the old one, so that a reader never
    // sees half an icon; not synced to disk (QSaveFile would), which on a
    // busy disk stalls the window for a tenth of a second: a cache lost in a
    // crash is only fetched again.
    const QString path = iconPath(key);
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !image.save(&file, "PNG")) {
        file.remove();
        return false;
    }
    file.close();
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    QFile::remove(m_folder + QLatin1Char('/') + key + QStringLiteral(".none"));
    return true;
}

void SiteIconCache::markNone(const QString& key)
{
    if (key.isEmpty() || !QDir().mkpath(m_folder))
        return;
    QFile mark(m_folder + QLatin1Char('/') + key + QStringLiteral(".none"));
    if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        mark.close();
    // Touch an icon kept from before, so that it is not asked for again at once.
    const QString kept = iconPath(key);
    if (QFileInfo::exists(kept)) {
        QFile icon(kept);
        if (icon.open(QIODevice::ReadWrite))
            icon.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
}
