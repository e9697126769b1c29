#include "cli/Commands.h"
#include "usage/Usage.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace {

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

void writeLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = escapeControls(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

QString escapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!isControl(c))
            out += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

void printLine(const QString& text) {
    writeLine(stdout, text);
}

void printError(const QString& text) {
    writeLine(stderr, text);
    std::fflush(stderr);
}

int printHelp(const char* command) {
    const std::string text = usage::helpText(usage::nvrdl(), command);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSuccess;
}

int usageError(const char* command, const QString& problem) {
    const std::string synopsis = usage::synopsisText(usage::nvrdl(), command);
    std::fprintf(stderr, "nvrdl %s: %s\n%s", command, escapeControls(problem).toUtf8().constData(),
                 synopsis.c_str());
    return kExitUsage;
}
