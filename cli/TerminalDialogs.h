#pragma once

#include "platform/os/Dialogs.h"

#include <cstdio>

// The dialog seam on a terminal: messages and questions go to the error stream, answers come
// from the input stream. Nothing is opened: addresses and files are printed for the user.
class TerminalDialogs final : public IDialogs {
public:
    explicit TerminalDialogs(std::FILE* in = stdin, std::FILE* err = stderr);

    // Prints the text. A Yes/No question reads a line: "y"/"yes" or "n"/"no" (any case); any
    // other line asks again; the end of the input gives MsgResult::None.
    MsgResult messageBox(const QString& caption, const QString& text, MsgIcon icon,
                         MsgButtons buttons) override;
    // Reads a folder path from a line of input; empty at the end of the input.
    QString browseForFolder(const QString& instruction, const QString& startFolder) override;
    // Print the address or path; return false because nothing was opened.
    bool openUrl(const QString& url) override;
    bool openFile(const QString& path, const QString& workingFolder) override;

private:
    bool readLine(QString& line);
    void print(const QString& text);

    std::FILE* m_in;
    std::FILE* m_err;
};
