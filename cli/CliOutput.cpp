#include "cli/Commands.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

void printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

int usageError(const char* command, const char* usageLine, const char* problem) {
    std::fprintf(stderr, "nvrdl %s: %s\nusage: %s\n", command, problem, usageLine);
    return 2;
}
