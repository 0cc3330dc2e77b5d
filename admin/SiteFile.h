#pragma once

#include <QList>
#include <QString>

// A file of sites for "sites import" and "sites export": CSV in UTF-8 with
// the header NetName,NetAddress,BigType,NetType, or JSON, an array of
// objects with those four keys.
namespace SiteFile {

struct Line
{
    int number = 0;    // the line of the file (CSV) or the element, from 1 (JSON)
    QString name;
    QString address;
    QString group;
    QString category;
    QString problem;   // why the line cannot be read; empty when it can
};

enum class Kind { Csv, Json };

// JSON for a name ending in ".json", CSV otherwise.
Kind kindOfName(const QString& fileName);

// Every line of the file, in order. Throws Failure when the file cannot be
// read at all (missing, not in its encoding, wrong header, JSON not an array
// or with a broken \u escape). The text is UTF-8, or GB18030 (which holds
// GBK) when encoding says so. A line whose field holds a control character
// (NUL among them) has a problem.
QList<Line> read(const QString& fileName, const QString& encoding = QString());
QList<Line> parse(const QByteArray& content, Kind kind, const QString& encoding = QString());

QByteArray write(const QList<Line>& lines, Kind kind);

} // namespace SiteFile
