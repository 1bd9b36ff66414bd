// cmdline.h: the command line. With no option the program starts as it always has.
#pragma once

#include <string>

enum CMDACTION {
    CMD_RUN,      // no option: the window, or the running one brought forward
    CMD_SHOW,     // --show: the same, and the window is shown even when it starts minimized
    CMD_LIST,     // --list: the events on standard output, no display needed
    CMD_LOG,      // --log: the run log's last entries on standard output, no display needed
    CMD_VERSION,  // --version
    CMD_HELP,     // --help
    CMD_BADUSAGE  // anything else: error says what, exit status 2
};

struct CMDLINE {
    CMDACTION action;
    std::string error;  // for CMD_BADUSAGE
};

CMDLINE ParseCommandLine(int argc, const char* const* argv);
// The text --help prints.
std::string CommandLineHelp();
