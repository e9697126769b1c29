// nvrdl config: fetch and check the configuration document, print a service's two addresses.
#include "BuildSettings.h"
#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/TerminalDialogs.h"
#include "config/LauncherConfig.h"
#include "platform/Clock.h"

#include <QString>
#include <cstdio>

int cmdConfig(const QStringList& args) {
    CliArguments parsed;
    const QString problem =
        parseCliArguments(args, {{"--host", true}, {"--service", true}}, parsed);
    if (!problem.isEmpty())
        return usageError("config", problem);
    if (parsed.help)
        return printHelp("config");
    if (!parsed.positional.isEmpty())
        return usageError("config",
                          QStringLiteral("unexpected argument %1").arg(parsed.positional.first()));

    QString host = QString::fromUtf8(buildsettings::kConfigHost);
    if (parsed.has(QStringLiteral("--host"))) {
        host = parsed.value(QStringLiteral("--host"));
        if (host.isEmpty())
            return usageError("config", QStringLiteral("empty host"));
    }
    qint32 serviceId = buildsettings::kServiceId;
    if (parsed.has(QStringLiteral("--service"))) {
        bool ok = false;
        serviceId = parsed.value(QStringLiteral("--service")).toInt(&ok);
        if (!ok)
            return usageError("config", QStringLiteral("the service must be a 32-bit integer"));
    }

    TerminalDialogs dialogs;
    QString strLauncherXML;
    if (!launcherconfig::GetUpdateXML(host, systemClock().tickCount(), dialogs, strLauncherXML))
        return kExitFailure;
    const QString fileUrl = launcherconfig::GetGameFileURLByServiceID(strLauncherXML, serviceId);
    const QString manualUrl =
        launcherconfig::GetGameManualURLByServiceID(strLauncherXML, serviceId);
    if (fileUrl.isEmpty()) {
        printError(QStringLiteral("No installer address for service %1 in the configuration")
                       .arg(serviceId));
        return kExitFailure;
    }
    // Addresses come from the network: printLine escapes their control characters.
    printLine(fileUrl);
    printLine(manualUrl);
    std::fflush(stdout);
    return kExitSuccess;
}
