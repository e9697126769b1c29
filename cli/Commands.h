#pragma once

#include <QStringList>

// Subcommands of nvrdl; each returns the process exit status (0 success, 1 failure, 2 usage).
int cmdConfig(const QStringList& args);
int cmdGet(const QStringList& args);
int cmdVerify(const QStringList& args);

// Shared by the subcommands (CliOutput.cpp).
// Prints a text and a line end on standard output, as UTF-8.
void printLine(const QString& text);
// Reports a usage problem of a subcommand on standard error; returns the usage status 2.
int usageError(const char* command, const char* usageLine, const char* problem);
