#pragma once

#include <QString>
#include <QVariant>

// A NUL character inside a text is stored differently by every server (ODBC
// cuts the text there, PostgreSQL refuses it, SQLite keeps it whole), so the
// query object sends no text that holds one: the statement is refused with
// this message before it runs, the same on every server.
namespace NulText {

inline const QString kRefusal =
    QStringLiteral("输入的文字中含有空字符（NUL），无法保存。请删去该字符后再试。");

inline bool holdsNul(const QVariant& value)
{
    return value.typeId() == QMetaType::QString &&
           static_cast<const QString*>(value.constData())->contains(QChar(0));
}

} // namespace NulText
