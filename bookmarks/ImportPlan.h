#pragma once

#include "Bookmark.h"
#include "TextDecoding.h"

#include <QList>
#include <QSet>
#include <QString>

// What an import will do with each bookmark, worked out before anything is
// written, with the texts the machine's list will hold: name, address and
// trade (the folder path joined with "/"; a "/" inside a folder's name is
// kept as "∕", U+2215, so that it stays one folder; the second folder of
// one name in the same folder is "名称（2）", so that it stays a folder of
// its own), each trimmed; a bookmark without a name takes its address as name.
struct ImportEntry
{
    enum class Fate {
        Import,             // to be added
        AlreadyListed,      // the machine's list holds the same site
        Repeated,           // an earlier bookmark of the same import has it
        NoAddress,
        UnsupportedAddress, // not http, https, ftp or a bare host name
        AddressTooLong,     // longer than the list's address column
        TradeTooLong        // folder path longer than the list's trade column
    };

    QString name;
    QString address;
    QString trade;
    Fate fate = Fate::Import;
    // The name was longer than the list's name column and has been cut at
    // the last whole character that fits; fullName is the name before.
    bool shortened = false;
    QString fullName;
};

class ImportPlan
{
public:
    // The widths of the machine's list's columns, in UTF-16 code units (a
    // negative width: no limit), and how its server compares addresses.
    struct Limits
    {
        int nameWidth = -1;
        int addressWidth = -1;
        int tradeWidth = -1;
        bool listIgnoresCase = false;
    };

    // listed: the addresses of the machine's list. An address is a
    // duplicate when it names the same site (SiteIdentities) as a listed
    // address or an earlier bookmark to be imported.
    ImportPlan(const Bookmarks& bookmarks, const QSet<QString>& listed, const Limits& limits);

    const QList<ImportEntry>& entries() const { return m_entries; }
    int toImport() const { return m_toImport; }
    int duplicates() const { return m_duplicates; }
    int invalid() const { return m_invalid; }
    int shortened() const { return m_shortened; }
    int refused() const { return m_refused; } // too long to be stored, among the invalid ones

    // "将导入 N 个，跳过 M 个重复，K 个无效"
    QString summary() const;
    // What else the user must know before importing: names shortened,
    // entries refused for their length, bytes the file's encoding could not
    // decode; empty when there is nothing.
    QString notes() const;
    // How the source was decoded, for notes().
    void setDecoding(const TextDecoding::Decoded& decoding);

    // The "处理" text of an entry: "导入", "导入（名称已截短）", the reason
    // it is skipped or refused.
    QString actionText(const ImportEntry& entry) const;

    // http, https and ftp addresses, and bare host names ("www.sina.com.cn",
    // "news.163.com/world"); javascript:, data:, file:, place: and the
    // browsers' own pages are not.
    static bool isSupportedAddress(const QString& address);
    static QString fateText(ImportEntry::Fate fate);
    // The text cut to at most width UTF-16 code units at a grapheme
    // boundary (never inside a surrogate pair or a combining sequence),
    // trimmed; the text itself when it fits.
    static QString shortenedTo(const QString& text, int width);

private:
    Limits m_limits;
    QList<ImportEntry> m_entries;
    int m_toImport = 0;
    int m_duplicates = 0;
    int m_invalid = 0;
    int m_shortened = 0;
    int m_refused = 0;
    int m_undecodable = 0;
    QByteArray m_encoding;
};
