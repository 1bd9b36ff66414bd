// startup.h: where the configuration file lives, from the program's own path.
#pragma once

#include "pm/pm.h"

// The executable's absolute path: /proc/self/exe, else argv0 made absolute.
// FALSE when it cannot be found or does not fit cbPath.
BOOL QueryProgramPath(PCSZ argv0, CHAR* pszPath, ULONG cbPath);
// configPath from a program path: everything up to and including the last "/",
// then "TAVORINE.CFG". FALSE (configPath untouched) when the result would not fit.
BOOL BuildConfigPath(PCSZ programPath);
// The whole process: start-up, loop, shutdown. Returns the exit status.
int RunTavorine(int argc, char** argv);
