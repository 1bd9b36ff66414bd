// cmdline.cpp: the options, one row each.
#include "app/cmdline.h"

namespace {

struct OPTIONROW {
    const char* pszName;
    const char* pszShort;  // or null
    CMDACTION action;
    const char* pszHelp;
};

const OPTIONROW kOptions[] = {
    {"--list", nullptr, CMD_LIST, "print the events of the TAVORINE.CFG beside the program; needs no display"},
    {"--log", nullptr, CMD_LOG, "print the last entries of the run log, TAVORINE.LOG; needs no display"},
    {"--show", nullptr, CMD_SHOW, "bring the running Tavorine's window forward, or start Tavorine shown"},
    {"--version", "-V", CMD_VERSION, "print the version"},
    {"--help", "-h", CMD_HELP, "print this help"},
};

// An option begins with "-" and has more after it; "-" alone, like any other
// word, is no option.
bool IsOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

// Words that are not options play no part: a desktop that passes a file, or a
// script that passes an argument, starts the program as it starts without them.
// After "--" every argument is such a word.
CMDLINE ParseCommandLine(int argc, const char* const* argv) {
    const OPTIONROW* found = nullptr;
    std::string given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--") break;
        if (!IsOption(arg)) continue;
        const OPTIONROW* row = nullptr;
        for (const OPTIONROW& r : kOptions)
            if (arg == r.pszName || (r.pszShort && arg == r.pszShort)) row = &r;
        if (row == nullptr) return {CMD_BADUSAGE, "unknown option '" + arg + "'"};
        if (found != nullptr) return {CMD_BADUSAGE, "'" + given + "' and '" + arg + "' cannot be given together"};
        found = row;
        given = arg;
    }
    return {found ? found->action : CMD_RUN, {}};
}

std::string CommandLineHelp() {
    std::string text =
        "Usage: tavorine [OPTION]\n"
        "Starts the programs of the events in TAVORINE.CFG, in the program's own directory, at their times.\n"
        "Without an option it shows its window; when a Tavorine already runs from the same\n"
        "directory, that one's window is brought forward instead. Other words on the command line\n"
        "(a file a desktop passes, say) play no part.\n\n";
    for (const OPTIONROW& row : kOptions) {
        std::string name =
            row.pszShort ? std::string(row.pszShort) + ", " + row.pszName : std::string("    ") + row.pszName;
        text += "  " + name + std::string(name.size() < 15 ? 15 - name.size() : 1, ' ') + row.pszHelp + "\n";
    }
    return text;
}
