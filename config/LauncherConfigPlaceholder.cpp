// Placeholder so the tree builds; the configuration work replaces this file.
#include "config/LauncherConfig.h"

namespace launcherconfig {
QString configAddress(const QString& host, quint32 tick) {
    return QStringLiteral("http://") + host + QStringLiteral("/config/downloader.xml?temp=") +
           QString::number(tick);
}
bool GetUpdateXML(const QString&, quint32, IDialogs&, QString&) { return false; }
QString GetGameFileURLByServiceID(const QString&, qint32) { return {}; }
QString GetGameManualURLByServiceID(const QString&, qint32) { return {}; }
bool GameLancherInstallCheck(const QString&, qint32) { return false; }
} // namespace launcherconfig
