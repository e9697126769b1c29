// nvrdl: the downloader without a window. Each subcommand lives in a file of its own.
#include "cli/Commands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: nvrdl config [--host HOST[:PORT]] [--service N]\n"
               "       nvrdl get URL FILE [--auto-retry] [--wait SECONDS] [--max-restarts N]\n"
               "       nvrdl verify FILE [--ca PEM] [--publisher NAME]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("config"))
        return cmdConfig(args);
    if (command == QLatin1String("get"))
        return cmdGet(args);
    if (command == QLatin1String("verify"))
        return cmdVerify(args);
    return usage();
}
