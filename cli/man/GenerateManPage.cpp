// Writes a manual page from the usage texts: nvrdl-manpage nvrdl|nvrdownload FILE.
#include "usage/Usage.h"

#include <cstdio>
#include <cstring>
#include <fstream>

// Picks one of two program descriptions by exact name, renders it into the given file and reports
// through the exit status: 0 written, 1 write failure, 2 bad arguments.
int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "nvrdl") != 0 && std::strcmp(argv[1], "nvrdownload") != 0)) {
        std::fputs("usage: nvrdl-manpage nvrdl|nvrdownload FILE\n", stderr);
        return 2;
    }
    const usage::Program& program =
        std::strcmp(argv[1], "nvrdl") == 0 ? usage::nvrdl() : usage::nvrdownload();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << usage::manPage(program);
    // Closing flushes what is still buffered, so the check below also catches late write errors.
    out.close();
    if (!out) {
        std::fprintf(stderr, "nvrdl-manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
