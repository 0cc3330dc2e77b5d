#include "FailureWording.h"

namespace FailureWording {

QString plainLine(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Program:
        return QString();
    case Failure::Kind::Unreachable:
        return QStringLiteral("无法连接网站数据库服务器，请检查网络或稍后再试。");
    case Failure::Kind::ConnectionLost:
        return QStringLiteral("与网站数据库的连接已断开，下次操作时将自动重新连接。");
    case Failure::Kind::PermissionRefused:
        return QStringLiteral("网站数据库拒绝了这项操作（没有权限）。");
    case Failure::Kind::MissingTable:
        return QStringLiteral("网站数据库缺少本软件需要的表或字段（数据库版本过旧或不是本软件的数据库）。");
    case Failure::Kind::TimedOut:
        return QStringLiteral("网站数据库长时间没有响应，操作已取消。");
    case Failure::Kind::Database:
        return QStringLiteral("网站数据库报告了一个错误。");
    }
    return QString();
}

QString message(const Failure& failure)
{
    const QString line = plainLine(failure.kind());
    if (line.isEmpty())
        return failure.text();
    return line + QLatin1Char('\n') + failure.text().simplified();
}

} // namespace FailureWording
