// ids.h: resource, control and menu ids shared by the templates and the procedures.
#pragma once

#define ID_MAINDLG 256
#define ID_EVENTDLG 257
#define ID_EVENTICON 3   // the icon of every listed event
#define ID_PAUSEDICON 4  // the same, greyed: an event the schedule does not start
#define ID_LISTMENU 258  // the list's context menu
#define ID_RUNLOGDLG 259

// Every message box the program shows: its window id and its two styles.
#define ID_MSGBOX 256
#define MSGBOX_ERROR (MB_OK | MB_ERROR | MB_MOVEABLE)
#define MSGBOX_QUESTION (MB_YESNO | MB_WARNING | MB_MOVEABLE)

// Main window controls.
#define IDC_CONTAINER 1000
#define IDC_ADD 1001
#define IDC_EDIT 1002
#define IDC_DELETE 1003
#define IDC_CLOCK 1004
#define MINIMIZED 1005
#define IDC_LABEL 1006
#define IDC_EXECSEL 1007

// Texts of menu items that the procedures set too.
#define TEXT_RUNNOW "~Run now"
#define TEXT_PAUSE "~Pause"
#define TEXT_RESUME "Res~ume"

// Main window menu.
#define IDM_VIEW 256
#define IDM_ICON 257
#define IDM_DETAILS 258
#define IDM_EXIT 259
#define IDM_EVENTS 263
#define IDM_RESET 264
#define IDM_CATCHUP 265
#define IDM_RUNLOG 266
#define IDM_RUNNOW 267
#define IDM_PAUSE 268  // "~Pause", or "Res~ume" for a paused event
#define IDM_PAUSEALL 269

// Event editor controls.
#define IDE_REPEAT 1000
#define IDE_NAME 1001
#define IDE_PROGRAM 1002
#define IDE_PARAMS 1003
#define IDE_HOUR 1004
#define IDE_EVERYDAY 1005
#define IDE_SUN 1006
#define IDE_MON 1007
#define IDE_TUE 1008
#define IDE_WED 1009
#define IDE_THU 1010
#define IDE_FRI 1011
#define IDE_SAT 1012
#define IDE_REPEATMIN 1013
// The editor's labels that name its fields.
#define IDE_NAMELABEL 1014
#define IDE_PROGRAMLABEL 1015
#define IDE_PARAMSLABEL 1016
#define IDE_TIMELABEL 1017
#define IDE_COLONLABEL 1020
#define IDE_MINUTESLABEL 1023
#define IDE_MINUTE 1019
#define IDE_SAVE 1021
#define IDE_CANCEL 1022
#define IDE_QUIET 1024  // "Run without a ~window"
// "~Until: HH : MM", the last minute of the day a repeat starts in.
#define IDE_UNTIL 1025
#define IDE_UNTILHOUR 1026
#define IDE_UNTILCOLON 1027
#define IDE_UNTILMINUTE 1028

// Run log window controls.
#define IDL_ENTRIES 1000
