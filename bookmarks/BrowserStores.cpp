/*
 * Finds the Firefox and Chromium-family bookmark stores under a home folder and counts the
 * bookmarks in each. find probes fixed locations (native, snap and flatpak for Firefox; Chromium
 * and Chrome config folders), collects candidates through addFirefoxProfiles and
 * addChromiumProfiles, then reads each one fully through BrowserStore::read. Any candidate whose
 * read throws Failure is dropped, so a listed store has been read successfully at least once. read
 * hands Firefox stores to FirefoxPlaces and parses Chromium stores with ChromiumJson.
 */
#include "BrowserStores.h"

#include "ChromiumJson.h"
#include "Failure.h"
#include "FirefoxPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

// profiles.ini holds groups named "Profile0", "Profile1", … with Name, Path and IsRelative; other
// groups fail the prefix test and are skipped.
void addFirefoxProfiles(const QString& firefoxFolder, QList<BrowserStore>& stores)
{
    const QString ini = firefoxFolder + QStringLiteral("/profiles.ini");
    if (!QFileInfo::exists(ini))
        return;
    QSettings profiles(ini, QSettings::IniFormat);
    for (const QString& group : profiles.childGroups()) {
        if (!group.startsWith(QLatin1String("Profile")))
            continue;
        profiles.beginGroup(group);
        const QString name = profiles.value(QStringLiteral("Name")).toString();
        const QString path = profiles.value(QStringLiteral("Path")).toString();
        // A missing IsRelative defaults to 1, so the path counts as relative to the Firefox
        // folder.
        const bool relative = profiles.value(QStringLiteral("IsRelative"), 1).toInt() != 0;
        profiles.endGroup();
        // For example, folder "~/.mozilla/firefox" and Path "abc.default-release" give
        // "~/.mozilla/firefox/abc.default-release/places.sqlite".
        const QString places = (relative ? firefoxFolder + QLatin1Char('/') + path : path) + QStringLiteral("/places.sqlite");
        if (QFileInfo(places).isFile())
            stores.append({BrowserStore::Kind::Firefox, QStringLiteral("Firefox"), name.isEmpty() ? path : name, places, 0});
    }
}

// Display names come from "profile.info_cache" in "Local State", keyed by directory name. At most
// 4 MiB of that file is read; if it is missing or does not parse, names stays empty and the
// directory names are used instead.
void addChromiumProfiles(const QString& configFolder, const QString& browser, QList<BrowserStore>& stores)
{
    const QDir folder(configFolder);
    if (!folder.exists())
        return;
    QJsonObject names;
    QFile localState(folder.filePath(QStringLiteral("Local State")));
    if (localState.open(QIODevice::ReadOnly))
        names = QJsonDocument::fromJson(localState.read(4 * 1024 * 1024))
                    .object().value(QLatin1String("profile")).toObject()
                    .value(QLatin1String("info_cache")).toObject();
    // Every subdirectory holding a "Bookmarks" file counts as a profile, such as "Default" or
    // "Profile 1", taken in name order.
    for (const QString& profileDir : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString bookmarks = folder.filePath(profileDir + QStringLiteral("/Bookmarks"));
        if (!QFileInfo(bookmarks).isFile())
            continue;
        const QString name = names.value(profileDir).toObject().value(QLatin1String("name")).toString();
        stores.append({BrowserStore::Kind::Chromium, browser, name.isEmpty() ? profileDir : name, bookmarks, 0});
    }
}

} // namespace

QString BrowserStore::caption() const
{
    // The browser and profile are filled in before the count, so that a "%" inside either name is
    // never taken as a placeholder for it.
    return QStringLiteral("%1 — %2（%3 个）").arg(browser, profile).arg(count);
}

Bookmarks BrowserStore::read() const
{
    if (kind == Kind::Firefox)
        return FirefoxPlaces::read(path);
    QFile file(path);
    // The size is checked before the file is read whole, which keeps an oversized file from being
    // loaded into memory.
    if (file.size() > BookmarkLimits::kMaxFileBytes)
        throw Failure(QStringLiteral("“%1”太大。").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("无法读取“%1”：%2").arg(path, file.errorString()));
    return ChromiumJson::read(file.readAll());
}

namespace BrowserStores {

QList<BrowserStore> find(const QString& homeFolder)
{
    QList<BrowserStore> candidates;
    for (const QString& firefox : {QStringLiteral("/.mozilla/firefox"),
                                   QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
                                   QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox")})
        addFirefoxProfiles(homeFolder + firefox, candidates);
    addChromiumProfiles(homeFolder + QStringLiteral("/.config/chromium"), QStringLiteral("Chromium"), candidates);
    addChromiumProfiles(homeFolder + QStringLiteral("/snap/chromium/common/chromium"), QStringLiteral("Chromium"), candidates);
    addChromiumProfiles(homeFolder + QStringLiteral("/.config/google-chrome"), QStringLiteral("Google Chrome"), candidates);

    QList<BrowserStore> stores;
    // Iterating by reference writes count into the candidate itself, so the copy appended to
    // stores carries it.
    for (BrowserStore& store : candidates) {
        try {
            // A store is read in full here just to be counted, and it is read again when the user
            // picks it.
            store.count = int(store.read().size());
            stores.append(store);
        } catch (const Failure&) {
            // An unreadable store is not offered.
        }
    }
    return stores;
}

} // namespace BrowserStores
