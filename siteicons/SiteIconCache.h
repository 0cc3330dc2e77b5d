#pragma once

#include <QImage>
#include <QString>

// The site icons kept in the user's cache folder (~/.cache/Velmora/icons),
// one PNG a host ("www.sina.com.cn.png", "127.0.0.1_8080.png"), written only
// from an image that decoded. A host without a usable icon gets an empty
// "<host>.none" so that it is not asked again on every start. An icon is
// fetched again after kRefreshDays, a host without one after kRetryHours.
class SiteIconCache
{
public:
    static constexpr int kRefreshDays = 7;
    static constexpr int kRetryHours = 24;

    explicit SiteIconCache(const QString& folder = defaultFolder());

    // XDG_CACHE_HOME (else ~/.cache) + "/Velmora/icons".
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    QString iconPath(const QString& key) const;

    // The stored icon, a null image when there is none.
    QImage icon(const QString& key) const;
    // Whether the host was looked at recently enough not to ask again.
    bool isFresh(const QString& key) const;

    // Keeps the image as the host's icon (and drops a "none" mark); false
    // when it could not be written.
    bool store(const QString& key, const QImage& image);
    // Notes that the host has no usable icon; an older icon is kept.
    void markNone(const QString& key);

private:
    QString m_folder;
};
