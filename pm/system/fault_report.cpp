// fault_report.cpp: a fault that ends the program, said on standard error and as a
// desktop notification, since a program started from a menu has no terminal.
#include "system.h"

#include <cstdio>

void PmReportFault(PCSZ pszText) {
    std::fprintf(stderr, "tavorine: %s\n", pszText ? pszText : "");
    std::fflush(stderr);
    PmNotify("Tavorine", pszText);
}
