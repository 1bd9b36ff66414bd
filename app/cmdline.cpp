// cmdline.cpp: the options, one row each.
#include "app/cmdline.h"

namespace {

struct OPTIONROW {
    const char* pszName;
    CMDACTION action;
    const char* pszHelp;
};

const OPTIONROW kOptions[] = {
    {"--list", CMD_LIST, "print the events of the TAVORINE.CFG beside the program; needs no display"},
    {"--log", CMD_LOG, "print the last entries of the run log, TAVORINE.LOG; needs no display"},
    {"--show", CMD_SHOW, "bring the running Tavorine's window forward, or start Tavorine shown"},
    {"--version", CMD_VERSION, "print the version"},
    {"--help", CMD_HELP, "print this help"},
};

}  // namespace

CMDLINE ParseCommandLine(int argc, const char* const* argv) {
    if (argc <= 1) return {CMD_RUN, {}};
    std::string arg = argv[1] ? argv[1] : "";
    const OPTIONROW* found = nullptr;
    for (const OPTIONROW& row : kOptions)
        if (arg == row.pszName) found = &row;
    if (found == nullptr) {
        if (arg.rfind("-", 0) == 0) return {CMD_BADUSAGE, "unknown option '" + arg + "'"};
        return {CMD_BADUSAGE, "unexpected argument '" + arg + "'"};
    }
    if (argc > 2) {
        std::string extra = argv[2] ? argv[2] : "";
        return {CMD_BADUSAGE, "'" + arg + "' takes nothing after it, but was given '" + extra + "'"};
    }
    return {found->action, {}};
}

std::string CommandLineHelp() {
    std::string text =
        "Usage: tavorine [OPTION]\n"
        "Starts the programs of the events in TAVORINE.CFG, in the program's own directory, at their times.\n"
        "Without an option it shows its window; when a Tavorine already runs from the same\n"
        "directory, that one's window is brought forward instead.\n\n";
    for (const OPTIONROW& row : kOptions) {
        std::string name = row.pszName;
        text += "  " + name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ') + row.pszHelp + "\n";
    }
    return text;
}
