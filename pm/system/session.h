// session.h: how DosStartSession turns a command into a process, for pm/ and its tests.
#pragma once

#include "system.h"

#include <string>
#include <vector>

// The terminals a start tries in turn, as paths found on pszPath: x-terminal-emulator,
// xfce4-terminal, urxvt, xterm last. None without a display (pszDisplay or
// pszWaylandDisplay set and not empty).
std::vector<std::string> PmFindTerminals(PCSZ pszDisplay, PCSZ pszWaylandDisplay, PCSZ pszPath);

// The argv that runs pszCommand through /bin/sh -c. Without a terminal that is
// /bin/sh alone. With one, the terminal's window is titled pszTitle and runs our
// fixed wrapper script, which gets the command as an argument of its own, claims
// the start by creating "<id>.started" in statusDir (a wrapper that finds it made
// ends without running the command) and writes the terminal's name into it,
// later "<id>.exit" (the exit status), and on a status other than 0 shows it and
// waits for Enter. The title is always the title, never an option, whatever it
// begins with. Null texts count as empty.
std::vector<std::string> PmBuildSessionArgv(const std::string& terminal, PCSZ pszTitle, PCSZ pszCommand,
                                            const std::string& statusDir, ULONG idSession);

// How many of the slots that keep started programs to be reaped DosStartSession
// may use (a negative count or one above the table's size means all); with none
// free, a start goes through a forked intermediate instead.
void PmSetSessionReapSlots(int slots);

// How long a terminal that exited with status 0 before its command started is
// waited for (some hand the window to a server process); then the next is tried.
// Negative: the default, a third of the start bound's.
void PmSetSessionStartGrace(int ms);
// How long a terminal may neither start its command nor end before a
// SESSION_STALLED; negative: the default, 30 s.
void PmSetSessionStartBound(int ms);

// Looks at what the started sessions did and hands out the reports due; never
// blocks. The message loop calls it when a program ended or a status file came,
// tests call it themselves. Returns the milliseconds until it wants to be called
// again without either, or -1.
int PmCheckSessions();
