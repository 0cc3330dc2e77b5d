#include "CatalogueStart.h"

#include "CatalogueSchema.h"
#include "DefaultErrorHandler.h"
#include "EmbeddedCatalogue.h"
#include "Failure.h"
#include "MessageBoxes.h"

namespace CatalogueStart {

QString unusableAddressNotice(const QString& deploymentValue)
{
    return QStringLiteral("无法使用网站数据库的地址“%1”，本软件将退出。\n"
                          "地址应为 sqlserver://登录名@服务器[:端口]、postgresql://登录名@服务器[:端口]、"
                          "postgresql-odbc://登录名@服务器[:端口] 或 sqlite:文件路径；"
                          "请检查环境变量 %2 或安装时设定的地址。")
        .arg(deploymentValue.trimmed(), CatalogueLocation::kEnvironmentVariable);
}

std::optional<CatalogueLocation::Location> prepare(const QString& deploymentValue)
{
    CatalogueLocation::Location catalogue;
    try {
        catalogue = CatalogueLocation::parse(deploymentValue);
    } catch (const Failure&) {
        MessageBoxes::showError(unusableAddressNotice(deploymentValue));
        return std::nullopt;
    }
    if (catalogue.embedded) {
        DefaultErrorHandler::run([&] {
            const QString setAside = CatalogueSchema::ensureEmbeddedCatalogue(catalogue.settings.databaseName);
            if (!setAside.isEmpty())
                MessageBoxes::showError(EmbeddedCatalogue::damagedNotice(setAside));
        });
    }
    return catalogue;
}

} // namespace CatalogueStart
