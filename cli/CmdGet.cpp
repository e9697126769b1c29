// Placeholder; replaced by the work that builds this subcommand.
#include "cli/Commands.h"

#include <cstdio>

int cmdGet(const QStringList&) {
    std::fputs("nvrdl: not built yet\n", stderr);
    return 1;
}
