// run_log_window.cpp: the "Run log" window. It is not modal: the list and the
// schedule go on while it is open, and a second "Run log" reuses it.
#include "ui/run_log_window.h"

#include "scheduler/run_log.h"
#include "store/event_table.h"
#include "ui/dialog/dialog.h"

#include <string>
#include <vector>

HWND hwndRunLog = 0;

// The entries as they are now. A log that may not be read (not the user's, a FIFO)
// is left unread and the window says why; nothing here waits on it.
static void ShowLatestEntries(HWND hwnd) {
    CHAR logPath[CCHMAXPATH];
    std::vector<std::string> lines;
    std::string why;
    if (BuildRunLogPath(configPath, logPath, sizeof(logPath))) lines = ReadRunLogTail(logPath, CRUNLOG_SHOWN, &why);
    WinSetDlgItemText(hwnd, IDL_ENTRIES, RunLogWindowText(lines, why).c_str());
}

MRESULT RunLogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        DialogFrameProc(hwnd, msg, mp1, mp2);
        // Monospaced, so that the columns line up.
        static const char kFont[] = "9.System Monospaced";
        WinSetPresParam(WinWindowFromID(hwnd, IDL_ENTRIES), PP_FONTNAMESIZE, sizeof kFont, (PVOID)kFont);
        ShowLatestEntries(hwnd);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, IDL_ENTRIES));
        return MRFROMLONG(TRUE);
    }

    case WM_COMMAND:
        // Escape.
        if (SHORT1FROMMP(mp1) == DID_CANCEL) WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);

    case WM_CLOSE: DialogFrameProc(hwnd, msg, mp1, mp2); return MRFROMLONG(0);

    case WM_DESTROY:
        if (hwndRunLog == hwnd) hwndRunLog = 0;
        DialogFrameProc(hwnd, msg, mp1, mp2);
        return MRFROMLONG(0);

    default: DialogFrameProc(hwnd, msg, mp1, mp2); return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

HWND ShowRunLogWindow(HWND owner) {
    if (hwndRunLog) {
        ShowLatestEntries(hwndRunLog);
        PmBringToFront(hwndRunLog);
        return hwndRunLog;
    }
    hwndRunLog = LoadDialogWindow(owner, ID_RUNLOGDLG, RunLogProc, nullptr);
    return hwndRunLog;
}
