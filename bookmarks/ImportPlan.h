#pragma once

#include "Bookmark.h"

#include <QList>
#include <QSet>
#include <QString>

// What an import will do with each bookmark, worked out before anything is
// written, with the texts the machine's list will hold: name, address and
// trade (the folder path joined with "/"), each trimmed; a bookmark without
// a name takes its address as name.
struct ImportEntry
{
    enum class Fate {
        Import,            // to be added
        AlreadyListed,     // the machine's list holds the address
        Repeated,          // an earlier bookmark of the same import has it
        NoAddress,
        UnsupportedAddress // not http, https, ftp or a bare host name
    };

    QString name;
    QString address;
    QString trade;
    Fate fate = Fate::Import;
};

class ImportPlan
{
public:
    // listed: the addresses of the machine's list, trimmed.
    ImportPlan(const Bookmarks& bookmarks, const QSet<QString>& listed);

    const QList<ImportEntry>& entries() const { return m_entries; }
    int toImport() const { return m_toImport; }
    int duplicates() const { return m_duplicates; }
    int invalid() const { return m_invalid; }

    // "将导入 N 个，跳过 M 个重复，K 个无效"
    QString summary() const;

    // http, https and ftp addresses, and bare host names ("www.sina.com.cn",
    // "news.163.com/world"); javascript:, data:, file:, place: and the
    // browsers' own pages are not.
    static bool isSupportedAddress(const QString& address);
    static QString fateText(ImportEntry::Fate fate);

private:
    QList<ImportEntry> m_entries;
    int m_toImport = 0;
    int m_duplicates = 0;
    int m_invalid = 0;
};
