#pragma once

#include <string>
#include <vector>

// The one description of the command lines of nvrdl and nvrdownload. `--help` prints it as
// text and the build turns it into the manual pages (nvrdl.1, nvrdownload.1), so the two never
// disagree. Plain C++: the page generator links nothing else.
namespace usage {

struct Option {
    std::string name;  // "--wait", or "-h, --help"
    std::string value; // "SECONDS", or empty for a switch
    std::string text;
};

struct Command {
    std::string name;     // "get"; empty for the program itself
    std::string synopsis; // after the program's name
    std::string summary;  // the first paragraph of its help
    std::vector<Option> options;
};

struct ExitStatus {
    int status;
    std::string text;
};

// A free section of a manual page: its heading and its paragraphs.
struct Section {
    std::string heading;
    std::vector<std::string> paragraphs;
    bool literal = false; // lines shown as they are (commands), not filled
};

struct Program {
    std::string name;        // "nvrdl"
    std::string oneLine;     // for the NAME section
    std::string description; // the first paragraph of the manual page
    std::vector<Command> commands;
    std::vector<Option> commonOptions;
    std::vector<ExitStatus> exitStatuses;
    std::vector<Section> moreSections; // after the exit statuses: environment, notes, examples
    std::vector<std::string> seeAlso;
};

const Program& nvrdl();
const Program& nvrdownload();

// The help text: the whole program's when command is empty, else that command's. Lines end in
// '\n' and fit in 80 columns.
std::string helpText(const Program& program, const std::string& command = {});
// The short reminder printed with a usage error.
std::string synopsisText(const Program& program, const std::string& command = {});
// "nvrdl 1.0.0" and the build's settings, one per line.
std::string versionText(const std::string& programName);
// The manual page in roff (man macros), section 1.
std::string manPage(const Program& program);

} // namespace usage
