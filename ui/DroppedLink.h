#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// What a drag brings to the window, read from the MIME data browsers and file
// managers send on Linux:
// - Firefox: "text/x-moz-url" (UTF-16LE "address\ntitle"), "text/x-moz-url-desc"
//   (UTF-16LE title), "_NETSCAPE_URL", "text/uri-list", "text/plain";
// - Chromium: "text/x-moz-url" (UTF-16LE "address\ntitle", on Wayland also
//   UTF-8), "_NETSCAPE_URL" (UTF-8 "address\ntitle"), "text/plain";
//   from its address bar "text/uri-list";
// - file managers: "text/uri-list" of file: addresses.
// A link is a web address (http, https or ftp, or a host name the list
// accepts such as "www.example.cn") with the page title where one was sent;
// a local file is a candidate bookmark file.
struct DroppedLink
{
    enum class Kind { Nothing, Site, LocalFiles };

    Kind kind = Kind::Nothing;
    QString name;        // the page title, else the address's host
    QString address;     // as the browser sent it
    QStringList files;   // local paths, for Kind::LocalFiles

    // The MIME data read in the order above: the first flavour that names
    // a link or files decides.
    static DroppedLink read(const QMimeData* data);

    // The text of a flavour browsers send as UTF-16LE (with or without a
    // byte order mark, ending NULs dropped); bytes that cannot be UTF-16
    // (an odd count, or no NUL where ASCII would have one) read as UTF-8.
    static QString decodeWideText(const QByteArray& bytes);
};
