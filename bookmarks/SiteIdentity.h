#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// When two addresses name the same site, for the bookmark import's
// duplicate test. An address is parsed with QUrl (an address without a
// scheme as if it had "http://") and compared in one normal form: host in
// lower case and in its ASCII (punycode) form, the scheme's default port
// left out, an empty path and a lone "/" alike, percent-encoding as QUrl
// writes it fully encoded ("%7e" is "~", "a b" is "a%20b"). The schemes
// must match, except that an address without one matches any http or
// https address of the same rest. With ignoreCase (a catalogue that compares
// text without regard to case) the whole normal form is in lower case.
class SiteIdentities
{
public:
    explicit SiteIdentities(bool ignoreCase = false) : m_ignoreCase(ignoreCase) {}

    void insert(const QString& address);
    bool contains(const QString& address) const;

    struct Identity
    {
        QString scheme; // "http", "https", "ftp", ...; empty when the address has none
        QString rest;   // the normal form of everything after "scheme://"
    };
    static Identity identityOf(const QString& address, bool ignoreCase = false);

private:
    bool m_ignoreCase;
    QHash<QString, QSet<QString>> m_schemesByRest;
};
