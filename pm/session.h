// session.h: how DosStartSession turns a command into a process, for pm/ and its tests.
#pragma once

#include "pm.h"

#include <string>
#include <vector>

// The argv that runs pszCommand through /bin/sh -c: inside a terminal window
// titled pszTitle when a display is named (pszDisplay or pszWaylandDisplay set and
// not empty) and x-terminal-emulator or else xterm is found on pszPath; otherwise
// /bin/sh alone. argv[0] is the program's path. Null texts count as empty.
std::vector<std::string> PmBuildSessionArgv(PCSZ pszTitle, PCSZ pszCommand, PCSZ pszDisplay,
                                            PCSZ pszWaylandDisplay, PCSZ pszPath);
