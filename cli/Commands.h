#pragma once

#include <QString>
#include <QStringList>

// What nvrdl's exit status tells a script. The numbers of the failure kinds are wget's.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,     // any other failure
    kExitUsage = 2,       // bad usage
    kExitLocalFile = 3,   // the local file cannot be created, written, or is in use
    kExitNetwork = 4,     // name, connection, reset, time-out
    kExitNotVerified = 5, // a signature or a server's certificate does not verify
    kExitHttpAnswer = 8,  // the server's answer cannot be used
};

// Subcommands of nvrdl; each returns the process exit status.
int cmdConfig(const QStringList& args);
int cmdGet(const QStringList& args);
int cmdVerify(const QStringList& args);

// Shared by the subcommands (CliOutput.cpp).
// Text with its control characters (C0, DEL, C1, and the bidirectional overrides) written as
// escapes such as \x1b or \u202e, so text from a server or a file cannot drive the terminal.
QString escapeControls(const QString& text);
// Prints a text, escaped, and a line end on standard output, as UTF-8.
void printLine(const QString& text);
// The same on standard error.
void printError(const QString& text);
// Prints the command's usage on standard output (for --help); returns 0.
int printHelp(const char* command);
// Reports a usage problem of a subcommand on standard error; returns the usage status 2.
int usageError(const char* command, const QString& problem);
