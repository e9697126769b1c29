// nvrdl: the downloader without a window. Each subcommand lives in a file of its own; the
// usage texts live in Usage.cpp, which also makes the manual page.
#include "cli/Commands.h"
#include "platform/os/LocalFile.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <string>

namespace {

void writeTo(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The arguments as their bytes came: a file name that is not UTF-8 keeps its bytes all the
    // way to open() (QCoreApplication::arguments() would turn them into U+FFFD).
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << pathFromNative(QByteArray(argv[i]));
    if (args.isEmpty()) {
        writeTo(stderr, usage::synopsisText(usage::nvrdl()));
        return kExitUsage;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        writeTo(stdout, usage::helpText(usage::nvrdl()));
        return kExitSuccess;
    }
    if (command == QLatin1String("--version")) {
        writeTo(stdout, usage::versionText("nvrdl"));
        return kExitSuccess;
    }
    if (command == QLatin1String("config"))
        return cmdConfig(args);
    if (command == QLatin1String("get"))
        return cmdGet(args);
    if (command == QLatin1String("verify"))
        return cmdVerify(args);
    std::fprintf(stderr, "nvrdl: unknown command %s\n",
                 escapeControls(command).toUtf8().constData());
    writeTo(stderr, usage::synopsisText(usage::nvrdl()));
    return kExitUsage;
}
