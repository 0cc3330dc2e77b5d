/*
 * Turns the deployment value into the catalogue of this run. An address that cannot be parsed is
 * shown in one message box, and nothing is returned. A service address is given this machine's
 * identifier. An embedded file is prepared before it is used: a damaged one is set aside with a
 * notice, a read-only one gets read-only settings, and a refused one ends the start.
 */
#include "CatalogueStart.h"

#include "DefaultErrorHandler.h"
#include "EmbeddedCatalogue.h"
#include "Failure.h"
#include "MachineIdentity.h"
#include "MessageBoxes.h"

namespace CatalogueStart {

QString unusableAddressNotice(const QString& deploymentValue)
{
    // %1 is the value as given, trimmed; %2 names the environment variable to check.
    return QStringLiteral("无法使用网站数据库的地址“%1”，本软件将退出。\n"
                          "地址应为 sqlserver://登录名@服务器[:端口]、postgresql://登录名@服务器[:端口]、"
                          "postgresql-odbc://登录名@服务器[:端口]、https://目录服务[:端口] 或 sqlite:文件路径；"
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
    // Through a catalogue service the installation is known by its machine identifier.
    if (catalogue.settings.viaService())
        catalogue.settings.service.machineId = ReadMachineID();
    if (catalogue.embedded) {
        const QString path = catalogue.settings.databaseName;
        bool refused = false;
        // Refused is flagged before it is rethrown, because the handler reports the failure and
        // control comes back here. Only the flag tells a refusal apart from the other failures,
        // which let the start go on with the settings parse gave.
        DefaultErrorHandler::run([&] {
            EmbeddedCatalogue::Prepared prepared;
            try {
                prepared = EmbeddedCatalogue::prepare(path);
            } catch (const EmbeddedCatalogue::Refused&) {
                refused = true; // the file is kept as it is: not even opened
                throw;
            }
            if (!prepared.setAside.isEmpty())
                MessageBoxes::showError(EmbeddedCatalogue::damagedNotice(prepared.setAside));
            // A read-only file replaces the settings wholesale, so nothing from the parsed address
            // is kept.
            if (prepared.readOnly)
                catalogue.settings = CatalogueLocation::readOnlySqliteSettings(path);
        });
        if (refused)
            return std::nullopt;
    }
    return catalogue;
}

} // namespace CatalogueStart
