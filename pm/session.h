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

// How many of the slots that keep started programs to be reaped DosStartSession
// may use (a negative count or one above the table's size means all); with none
// free, a start goes through a forked intermediate instead.
void PmSetSessionReapSlots(int slots);
