// nvrdl config: fetch and check the configuration document, print a service's two addresses.
#include "BuildSettings.h"
#include "cli/CliJson.h"
#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/TerminalDialogs.h"
#include "config/LauncherConfig.h"
#include "platform/os/Clock.h"

#include <QString>
#include <cstdio>

namespace {

// The classes of nvrdl get: 4 for the network, 8 for an answer that cannot be used, 1 for a bad
// document.
int statusForFetchFailure(launcherconfig::FetchOutcome::Failure failure) {
    using Failure = launcherconfig::FetchOutcome::Failure;
    switch (failure) {
    case Failure::Network:
        return kExitNetwork;
    case Failure::Answer:
        return kExitHttpAnswer;
    case Failure::None:
    case Failure::Document:
    case Failure::Other:
        break;
    }
    return kExitFailure;
}

} // namespace

int cmdConfig(const QStringList& args) {
    CliArguments parsed;
    const QString problem =
        parseCliArguments(args, {{"--host", true}, {"--service", true}, {"--json", false}}, parsed);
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
    const launcherconfig::FetchOutcome outcome =
        launcherconfig::FetchUpdateXML(host, systemClock().tickCount(), dialogs, strLauncherXML);
    if (!outcome.ok()) {
        // The message above is the window's; this line says what happened.
        printError(QStringLiteral("nvrdl config: ") + outcome.reason);
        return statusForFetchFailure(outcome.failure);
    }
    const QString fileUrl = launcherconfig::GetGameFileURLByServiceID(strLauncherXML, serviceId);
    const QString manualUrl =
        launcherconfig::GetGameManualURLByServiceID(strLauncherXML, serviceId);
    if (fileUrl.isEmpty()) {
        printError(QStringLiteral("No installer address for service %1 in the configuration")
                       .arg(serviceId));
        return kExitFailure;
    }
    // Addresses come from the network: printLine escapes their control characters, the JSON
    // text writes them as \u escapes.
    if (parsed.has(QStringLiteral("--json"))) {
        printLine(clijson::configObject(serviceId, fileUrl, manualUrl));
    } else {
        printLine(fileUrl);
        printLine(manualUrl);
    }
    std::fflush(stdout);
    return kExitSuccess;
}
