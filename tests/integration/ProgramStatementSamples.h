#pragma once

// Every statement the program runs on a server of one kind, from the
// program's own list, with values of the kinds the windows bind: shared by
// the suites that check what the program's login may do and what other
// sessions can see of it.
#include "ParameterMarkers.h"
#include "ProgramStatements.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace ProgramStatements {

using Bindings = QVariantMap;

struct Statement
{
    const char* name;
    QStringList lines;
    Bindings bindings;
};

// A value of the kind the program binds to a marker of that name.
inline QVariant sampleValue(const QString& marker, const QDateTime& now)
{
    const QString address = QStringLiteral("http://www.sina.com.cn");
    const QVariantMap values{
        {"useid", "M"}, {"userid", "M"}, {"userid1", "M"}, {"loadtime", now}, {"username", ""},
        {"usernetname", "新浪"}, {"usernetrul", address}, {"calling", "门户"}, {"writetime", now},
        {"remark", "不推荐"}, {"netaddress", address}, {"netaddress1", "www.sina.com.cn"}, {"usercount", 1},
        {"sumcount", 1}, {"n_count", 1}, {"usecount", 1}, {"bigtype", "综合"}, {"nettype", "门户"},
        {"type", "门户"}, {"one", "a"}, {"two", ""}, {"otheruseid", "系统"}, {"netid", 1}, {"usersmid", 1},
        {"usersmid1", 1}};
    return values.value(marker.toLower());
}

inline QList<Statement> all(const QDateTime& now, ServerKind server)
{
    static QByteArrayList names; // the names outlive every list made here
    QList<Statement> statements;
    for (const Entry& entry : ProgramStatements::all()) {
        if (entry.server && *entry.server != server)
            continue;
        const QByteArray name = entry.name.toUtf8();
        if (!names.contains(name))
            names << name;
        Bindings bindings;
        for (const QString& marker : parseParameterMarkers(entry.text).markerNames)
            bindings.insert(marker, sampleValue(marker, now));
        statements.append({names.at(names.indexOf(name)).constData(), entry.text.split(QLatin1Char('\n')), bindings});
    }
    return statements;
}

} // namespace ProgramStatements
