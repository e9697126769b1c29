// nvrdl config: fetch and check the configuration document, print a service's two addresses.
#include "BuildSettings.h"
#include "cli/Commands.h"
#include "cli/TerminalDialogs.h"
#include "config/LauncherConfig.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace {

int usage(const char* problem) {
    return usageError("config", "nvrdl config [--host HOST[:PORT]] [--service N]", problem);
}

} // namespace

int cmdConfig(const QStringList& args) {
    QString host = QString::fromUtf8(buildsettings::kConfigHost);
    qint32 serviceId = buildsettings::kServiceId;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& option = args.at(i);
        if (i + 1 >= args.size())
            return usage("missing value or unknown option");
        const QString value = args.at(++i);
        if (option == QLatin1String("--host")) {
            if (value.isEmpty())
                return usage("empty host");
            host = value;
        } else if (option == QLatin1String("--service")) {
            bool ok = false;
            serviceId = value.toInt(&ok);
            if (!ok)
                return usage("the service must be a 32-bit integer");
        } else {
            return usage("unknown option");
        }
    }

    TerminalDialogs dialogs;
    QString strLauncherXML;
    if (!launcherconfig::GetUpdateXML(host, systemClock().tickCount(), dialogs, strLauncherXML))
        return 1;
    const QString fileUrl = launcherconfig::GetGameFileURLByServiceID(strLauncherXML, serviceId);
    const QString manualUrl =
        launcherconfig::GetGameManualURLByServiceID(strLauncherXML, serviceId);
    if (fileUrl.isEmpty()) {
        std::fprintf(stderr, "No installer address for service %d in the configuration\n",
                     int(serviceId));
        return 1;
    }
    printLine(fileUrl);
    printLine(manualUrl);
    std::fflush(stdout);
    return 0;
}
