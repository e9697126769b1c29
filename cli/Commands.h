#pragma once

#include <QStringList>

// Subcommands of nvrdl; each returns the process exit status (0 success, 1 failure, 2 usage).
int cmdConfig(const QStringList& args);
int cmdGet(const QStringList& args);
int cmdVerify(const QStringList& args);
