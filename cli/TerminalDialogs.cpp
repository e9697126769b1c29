#include "cli/TerminalDialogs.h"

#include "cli/Commands.h"

#include <QByteArray>

TerminalDialogs::TerminalDialogs(std::FILE* in, std::FILE* err) : m_in(in), m_err(err) {}

void TerminalDialogs::print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_err);
    std::fflush(m_err);
}

bool TerminalDialogs::readLine(QString& line) {
    QByteArray bytes;
    int c;
    while ((c = std::fgetc(m_in)) != EOF && c != '\n')
        bytes.append(char(c));
    if (c == EOF && bytes.isEmpty())
        return false;
    line = QString::fromUtf8(bytes).trimmed();
    return true;
}

MsgResult TerminalDialogs::messageBox(const QString&, const QString& text, MsgIcon,
                                      MsgButtons buttons) {
    // Messages may quote what a server sent: never its control characters.
    print(escapeControls(text) + u'\n');
    if (buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    for (;;) {
        print(QStringLiteral("[y/n] "));
        QString answer;
        if (!readLine(answer)) {
            print(QStringLiteral("\n"));
            return MsgResult::None;
        }
        answer = answer.toLower();
        if (answer == u"y" || answer == u"yes")
            return MsgResult::Yes;
        if (answer == u"n" || answer == u"no")
            return MsgResult::No;
    }
}

QString TerminalDialogs::browseForFolder(const QString& instruction, const QString&) {
    print(escapeControls(instruction) + QStringLiteral("\nFolder: "));
    QString folder;
    if (!readLine(folder))
        return {};
    return folder;
}

bool TerminalDialogs::openUrl(const QString& url) {
    print(QStringLiteral("Open in a web browser: ") + escapeControls(url) + u'\n');
    return false;
}

bool TerminalDialogs::openFile(const QString& path, const QString& workingFolder) {
    print(QStringLiteral("Open: ") + escapeControls(path) + QStringLiteral(" (in ") +
          escapeControls(workingFolder) + QStringLiteral(")\n"));
    return false;
}
