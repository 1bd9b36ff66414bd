// main_window.h: the main window, its list records and its private messages.
#pragma once

#include "pm/pm.h"
#include "res/ids.h"
#include "store/event_table.h"

#define UM_HIDE (WM_USER + 1)
#define UM_SHOW (WM_USER + 2)
#define UM_ADDNEWEST (WM_USER + 3)
#define UM_FILLALL (WM_USER + 4)
#define UM_REFRESH (WM_USER + 5)
#define UM_RELOAD (WM_USER + 6)

#define MAIN_TITLE "Tavorine! 2.11"

// The list record of one event. Six texts point into the event's slot, so a
// repaint shows whatever the scheduler or the editor wrote there.
struct EventCnrRecord {
    RECORDCORE core;  // core.pszIcon points at szName, core.hptrIcon is pointer 3 (4 when paused)
    PSZ pszProgram;
    PSZ pszParameters;
    PSZ pszDays;
    PSZ pszTime;
    PSZ pszRan;
    ULONG ulId;
    PSZ pszLast;
    PSZ pszNext;       // the slot's text in event_status, filled by the scheduler
    CHAR szName[442];  // a copy of name; only its first 32 bytes can be in use
};

// Bytes of record data beyond the RECORDCORE header, for CM_ALLOCRECORD.
#define CB_EVENTRECORDEXTRA (sizeof(EventCnrRecord) - sizeof(RECORDCORE))

// Set before LoadMainWindow when the window must open shown whatever "Start
// Minimized" says (tavorine --show).
extern BOOL fShowAtStart;

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND LoadMainWindow(HWND owner, PVOID pCreateParams);
void InsertEventRecord(HWND hwnd, LONG i);
// Gives every list record the icon of its event's state (greyed when paused) and
// repaints the list.
void ShowEventIcons(HWND hwnd);
