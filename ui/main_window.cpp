// main_window.cpp: the main window: its list of events, its views and its private
// messages. The commands it routes live in commands.cpp.
#include "ui/main_window.h"

#include "scheduler/launch.h"
#include "scheduler/scheduler.h"
#include "ui/commands.h"
#include "ui/dialog/dialog.h"
#include "ui/run_log_window.h"
#include "ui/event_form.h"
#include "ui/window_size.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#define CNR_COLUMNS 10
#define CNR_TITLEATTR (CFA_FITITLEREADONLY | CFA_CENTER | CFA_VCENTER)
#define CNR_TEXTCOLUMN (CFA_STRING | CFA_HORZSEPARATOR | CFA_LEFT | CFA_VCENTER | CFA_FIREADONLY)
#define CNR_DETAILSVIEW (CV_DETAIL | CA_DETAILSVIEWTITLES | CA_MIXEDTARGETEMPH)
#define CNR_SPLITBAR 160

static_assert(CNR_TITLEATTR == 0x00010014);
static_assert(CNR_TEXTCOLUMN == 0x8C11);
static_assert(CNR_DETAILSVIEW == 0x00208008);

struct CNRCOLUMN {
    const char* pszTitle;
    ULONG flData;
    ULONG offStruct;
};

static const CNRCOLUMN cnrColumns[CNR_COLUMNS] = {
    {"Icon", CFA_BITMAPORICON | CFA_HORZSEPARATOR | CFA_CENTER | CFA_VCENTER | CFA_FIREADONLY,
     offsetof(EventCnrRecord, core.hptrIcon)},
    {"Name", CNR_TEXTCOLUMN, offsetof(EventCnrRecord, core.pszIcon)},
    {"Program", CNR_TEXTCOLUMN, offsetof(EventCnrRecord, pszProgram)},
    {"Parameters", CNR_TEXTCOLUMN, offsetof(EventCnrRecord, pszParameters)},
    {"SMTWTFS", CNR_TEXTCOLUMN | CFA_SPOKEN, offsetof(EventCnrRecord, pszDays)},
    // The one text column the user could edit, were the container not read-only.
    {"Time", CFA_STRING | CFA_HORZSEPARATOR | CFA_LEFT | CFA_VCENTER, offsetof(EventCnrRecord, pszTime)},
    {"Ran", CNR_TEXTCOLUMN, offsetof(EventCnrRecord, pszRan)},
    // Never shown: it only names each record's event.
    {"ID", CFA_ULONG | CFA_INVISIBLE | CFA_HORZSEPARATOR | CFA_LEFT | CFA_BOTTOM | CFA_FIREADONLY,
     offsetof(EventCnrRecord, ulId)},
    {"Last", CNR_TEXTCOLUMN, offsetof(EventCnrRecord, pszLast)},
    {"Next", CNR_TEXTCOLUMN, offsetof(EventCnrRecord, pszNext)},
};

// A reader hears the days column by its meaning, not its letters.
static const FIELDSPEECH daysSpeech = {"Days", SpokenDaysCell};

static CHAR szContainerFont[] = "10.System Monospaced";

// Every record shows the same picture, so the icon is loaded once and shared
// rather than once per record; records never destroy it. A new main window loads
// it afresh, since a handle lives only as long as the platform session.
static HPOINTER hptrEventIcon = NULLHANDLE;
static HPOINTER hptrPausedIcon = NULLHANDLE;

static HPOINTER EventIconOf(LONG i) {
    if (!hptrEventIcon) hptrEventIcon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_EVENTICON);
    if (!hptrPausedIcon) hptrPausedIcon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_PAUSEDICON);
    return IsEventPaused(event_info, event_info.events[i]) ? hptrPausedIcon : hptrEventIcon;
}

BOOL fShowAtStart = FALSE;

// The window may grow: the list takes the room, the rows below it keep their
// distance to the bottom edge. The size the user gives it is kept in the user's
// state directory once a resize has ended, never in the table's file.
#define ID_SIZETIMER 102
#define MS_RESIZE_ENDS 1000

static SIZEL sizeLeast;                       // the window as its template, font and menu bar make it
static SWP swpListLeast;                      // the list's place at that size
static BOOL fFollowResizes = FALSE;           // the window's own size is set: what comes now is the user's
static CHAR szKeptSize[CB_WINDOW_SIZE_FILE];  // the state file's text as last read or written

static void FitListToWindow(HWND hwnd, LONG cx, LONG cy) {
    WinSetWindowPos(WinWindowFromID(hwnd, IDC_CONTAINER), NULLHANDLE, 0, 0,
                    std::max<LONG>(swpListLeast.cx + cx - sizeLeast.cx, 1),
                    std::max<LONG>(swpListLeast.cy + cy - sizeLeast.cy, 1), SWP_SIZE);
}

// Opens at the size kept from the last run; a missing, unreadable or garbled
// file leaves the template's size, and nothing is said.
static void RestoreWindowSize(HWND hwnd) {
    std::string text;
    WINDOWSIZE kept;
    if (PmReadStateFile(WINDOW_SIZE_FILE, &text, CB_WINDOW_SIZE_FILE) != NO_ERROR || !ParseWindowSize(text, &kept))
        return;
    std::string shown = FormatWindowSize(kept);
    if (shown.size() < sizeof(szKeptSize)) memcpy(szKeptSize, shown.c_str(), shown.size() + 1);
    RECTL area = {};
    PmQueryWorkArea(&area);
    SWP place = PlaceRestoredWindow(kept, sizeLeast.cx, sizeLeast.cy, area);
    WinSetWindowPos(hwnd, NULLHANDLE, place.x, place.y, place.cx, place.cy, SWP_SIZE | SWP_MOVE);
    if (place.fl & SWP_MAXIMIZE) WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
}

static void MakeWindowSizable(HWND hwnd) {
    szKeptSize[0] = '\0';
    fFollowResizes = FALSE;
    WinSendMsg(hwnd, WM_UPDATEFRAME, MPFROMLONG(FCF_SIZEBORDER | FCF_MAXBUTTON), MPVOID);
    SWP frame = {};
    WinQueryWindowPos(hwnd, &frame);
    sizeLeast = SIZEL{frame.cx, frame.cy};
    swpListLeast = SWP{};
    WinQueryWindowPos(WinWindowFromID(hwnd, IDC_CONTAINER), &swpListLeast);
    RestoreWindowSize(hwnd);
    fFollowResizes = TRUE;
}

// Writes the size the window has now (restored, and whether maximized) when it is
// not what the file holds already.
static void KeepWindowSize(HWND hwnd) {
    SWP swp = {};
    if (!WinQueryWindowPos(hwnd, &swp)) return;
    WINDOWSIZE size = {WinQueryWindowUShort(hwnd, QWS_CXRESTORE), WinQueryWindowUShort(hwnd, QWS_CYRESTORE),
                       BOOL((swp.fl & SWP_MAXIMIZE) != 0)};
    if (size.cx <= 0 || size.cy <= 0) return;
    std::string text = FormatWindowSize(size);
    if (text == szKeptSize || text.size() >= sizeof(szKeptSize)) return;
    // A state directory that takes no file costs the size only.
    if (PmWriteStateFile(WINDOW_SIZE_FILE, text) == NO_ERROR) memcpy(szKeptSize, text.c_str(), text.size() + 1);
}

static MRESULT SendCnrMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendDlgItemMsg(hwnd, IDC_CONTAINER, msg, mp1, mp2);
}

static void SetCnrView(HWND hwnd, ULONG flWindowAttr) {
    CNRINFO info = {};
    info.cb = sizeof(CNRINFO);
    info.flWindowAttr = flWindowAttr;
    SendCnrMsg(hwnd, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
}

static void CreateColumns(HWND hwnd) {
    FIELDINFO* first = static_cast<FIELDINFO*>(
        PVOIDFROMMR(SendCnrMsg(hwnd, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(CNR_COLUMNS), MPVOID)));
    FIELDINFO* nameColumn = nullptr;
    FIELDINFO* field = first;
    for (int i = 0; i < CNR_COLUMNS && field; ++i, field = field->pNextFieldInfo) {
        field->cb = sizeof(FIELDINFO);
        field->flData = cnrColumns[i].flData;
        field->flTitle = CNR_TITLEATTR;
        field->pTitleData = const_cast<char*>(cnrColumns[i].pszTitle);
        field->offStruct = cnrColumns[i].offStruct;
        field->cxWidth = 0;
        if (field->flData & CFA_SPOKEN) field->pUserData = const_cast<FIELDSPEECH*>(&daysSpeech);
        if (i == 1) nameColumn = field;
    }
    if (first) {
        FIELDINFOINSERT insert = {};
        insert.cb = sizeof(FIELDINFOINSERT);
        insert.pFieldInfoOrder = PFIELDINFO_FROM_CMA(CMA_END);
        insert.fInvalidateFieldInfo = TRUE;
        insert.cFieldInfoInsert = CNR_COLUMNS;
        SendCnrMsg(hwnd, CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&insert));
    }

    // The left pane holds "Icon" and "Name".
    CNRINFO info = {};
    info.cb = sizeof(CNRINFO);
    info.pFieldInfoLast = nameColumn;
    SendCnrMsg(hwnd, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_PFIELDINFOLAST));
}

static MRESULT InitMainWindow(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    if (!mp2) mp2 = MPFROMP(calloc(1, sizeof(PVOID)));
    DialogFrameProc(hwnd, WM_INITDLG, mp1, mp2);
    MakeWindowSizable(hwnd);
    hptrEventIcon = NULLHANDLE;
    hptrPausedIcon = NULLHANDLE;

    CreateColumns(hwnd);
    PmLabelControl(WinWindowFromID(hwnd, IDC_CONTAINER), NULLHANDLE, "Events");
    WinSetWindowText(hwnd, MAIN_TITLE);

    CNRINFO info = {};
    info.cb = sizeof(CNRINFO);
    info.flWindowAttr = CNR_DETAILSVIEW;
    info.xVertSplitbar = CNR_SPLITBAR;
    SendCnrMsg(hwnd, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR));
    WinSetPresParam(WinWindowFromID(hwnd, IDC_CONTAINER), PP_FONTNAMESIZE, sizeof(szContainerFont), szContainerFont);

    LoadEventTable(hwnd);
    ResetRunState();
    NoteStartsOfToday();
    // Told now, not only at the first tick, when the file is one that others can change.
    ConfigMayRunEvents(hwnd);
    ShowStartupClock(hwnd);
    RefreshNextRuns(hwnd);
    if (IsCatchUpOn()) ShowCatchUpOption(hwnd);
    if (IsPauseAllOn(event_info)) ShowPauseAllOption(hwnd);

    // Posted, not done here: the loader shows the window after this returns, which
    // would undo a hide done now. Not at all when it must open shown: a show right
    // behind the hide could reach a busy window manager before it has finished
    // withdrawing the window, and leave it unmapped.
    if (event_info.startMinimized == 1) {
        WinSendDlgItemMsg(hwnd, MINIMIZED, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        if (!fShowAtStart) WinPostMsg(hwnd, UM_HIDE, MPVOID, MPVOID);
    }
    if (event_info.executeOnSelection == 1) WinSendDlgItemMsg(hwnd, IDC_EXECSEL, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    if (event_info.eventCount > 0) WinPostMsg(hwnd, UM_FILLALL, MPVOID, MPVOID);

    StartSchedulerTimer(hwnd);
    return MRFROMLONG(0);
}

void InsertEventRecord(HWND hwnd, LONG i) {
    if (i < 0 || i >= MAX_EVENTS) return;

    EventCnrRecord* record = static_cast<EventCnrRecord*>(
        PVOIDFROMMR(SendCnrMsg(hwnd, CM_ALLOCRECORD, MPFROMLONG(CB_EVENTRECORDEXTRA), MPFROMSHORT(1))));
    if (!record) return;

    EventRecord& event = event_info.events[i];
    record->core.cb = sizeof(MINIRECORDCORE);
    record->core.flRecordAttr = 0;
    record->core.hptrIcon = EventIconOf(i);
    record->core.pszIcon = record->szName;
    // A name from a damaged file may lack its terminator; the copy never does.
    size_t cchName = strnlen(event.name, sizeof(event.name));
    memcpy(record->szName, event.name, cchName);
    record->szName[cchName] = '\0';
    // The other texts point into the slot, so a repaint shows every later change.
    record->pszProgram = event.program;
    record->pszParameters = event.parameters;
    record->pszDays = event.dayText;
    record->pszTime = event.startText;
    record->pszRan = event.ranFlag;
    record->pszLast = event.lastRunText;
    record->pszNext = event_status[i].nextRunText;
    record->ulId = ULONG(event.id);

    RECORDINSERT insert = {};
    insert.cb = sizeof(RECORDINSERT);
    insert.pRecordOrder = PRECORDCORE_FROM_CMA(CMA_END);
    insert.pRecordParent = nullptr;
    insert.fInvalidateRecord = TRUE;
    insert.zOrder = CMA_TOP;
    insert.cRecordsInsert = 1;
    SendCnrMsg(hwnd, CM_INSERTRECORD, MPFROMP(record), MPFROMP(&insert));
}

void ShowEventIcons(HWND hwnd) {
    RECORDCORE* record = static_cast<RECORDCORE*>(
        PVOIDFROMMR(SendCnrMsg(hwnd, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    while (record) {
        EventCnrRecord* event = reinterpret_cast<EventCnrRecord*>(record);
        if (event->ulId >= 1 && event->ulId <= (ULONG)EventsInUse()) record->hptrIcon = EventIconOf(event->ulId - 1);
        record = static_cast<RECORDCORE*>(
            PVOIDFROMMR(SendCnrMsg(hwnd, CM_QUERYRECORD, MPFROMP(record), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
    }
    WinInvalidateRect(WinWindowFromID(hwnd, IDC_CONTAINER), nullptr, TRUE);
}

static void FillAll(HWND hwnd) {
    for (LONG i = 0; i < EventsInUse(); ++i) InsertEventRecord(hwnd, i);
}

// A deletion moves events between slots, so every record is rebuilt.
static void Reload(HWND hwnd) {
    RECORDCORE* first = static_cast<RECORDCORE*>(
        PVOIDFROMMR(SendCnrMsg(hwnd, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    if (!first) DosBeep(500, 500);
    SendCnrMsg(hwnd, CM_REMOVERECORD, MPFROMP(&first), MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE));
    WinSendMsg(hwnd, UM_FILLALL, MPVOID, MPVOID);
}

// Shows both option boxes as the table's header has them.
static void ShowOptions(HWND hwnd) {
    WinSendDlgItemMsg(hwnd, MINIMIZED, BM_SETCHECK, MPFROMSHORT(event_info.startMinimized == 1 ? 1 : 0), MPVOID);
    WinSendDlgItemMsg(hwnd, IDC_EXECSEL, BM_SETCHECK, MPFROMSHORT(event_info.executeOnSelection == 1 ? 1 : 0), MPVOID);
}

// Another program changed the file: it is read again and the list rebuilt from it
// before the user is told, so the box stands over the events as they are now.
static void RereadIfChanged(HWND hwnd, BOOL fForTick = FALSE) {
    if (!ConfigChangedOnDisk(fForTick)) return;
    if (!ReloadEventTable(hwnd)) return;
    NoteStartsOfToday();
    ShowOptions(hwnd);
    ShowCatchUpOption(hwnd);
    ShowPauseAllOption(hwnd);
    WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
    ShowConfigReadAgain(hwnd);
}

static ULONG ListRecordCount(HWND hwnd) {
    CNRINFO info = {};
    info.cb = sizeof(CNRINFO);
    SendCnrMsg(hwnd, CM_QUERYCNRINFO, MPFROMP(&info), MPFROMLONG(sizeof(CNRINFO)));
    return info.cRecords;
}

static MRESULT MainCommand(HWND hwnd, USHORT cmd) {
    switch (cmd) {
    case IDM_ICON: SetCnrView(hwnd, CV_ICON); break;
    case IDM_DETAILS: SetCnrView(hwnd, CNR_DETAILSVIEW); break;
    case IDM_EXIT: return CmdExit(hwnd);
    case IDM_RESET: return CmdResetEvents(hwnd);
    case IDM_CATCHUP: return CmdToggleCatchUp(hwnd);
    case IDM_RUNLOG: return CmdShowRunLog(hwnd);
    case IDM_RUNNOW: return CmdRunNow(hwnd);
    case IDM_PAUSE: return CmdTogglePause(hwnd);
    case IDM_PAUSEALL: return CmdTogglePauseAll(hwnd);
    case IDC_ADD: return CmdAddEvent(hwnd);
    case IDC_EDIT: return CmdEditEvent(hwnd);
    case IDC_DELETE: return CmdDeleteEvent(hwnd);
    default:
        // Esc's DID_CANCEL among them: the main window does not close on it.
        break;
    }
    return MRFROMLONG(0);
}

static MRESULT MainControl(HWND hwnd, USHORT id, USHORT code) {
    if (id == IDC_CONTAINER && code == CN_ENTER) return CmdOpenEvent(hwnd);
    if (id == IDC_CONTAINER && code == CN_CONTEXTMENU) {
        if (ListRecordCount(hwnd) > 0) PmPopupMenu(hwnd, ID_LISTMENU);
        return MRFROMLONG(0);
    }
    if (id == MINIMIZED && code == BN_CLICKED) return CmdToggleMinimized(hwnd);
    if (id == IDC_EXECSEL && code == BN_CLICKED) return CmdToggleExecSel(hwnd);
    return MRFROMLONG(0);
}

MRESULT MainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: return InitMainWindow(hwnd, mp1, mp2);
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == ID_LAUNCHTIMER) {
            LaunchWaitingSlice(hwnd);
        } else if (SHORT1FROMMP(mp1) == ID_SIZETIMER) {
            WinStopTimer(NULLHANDLE, hwnd, ID_SIZETIMER);
            KeepWindowSize(hwnd);
        } else {
            RereadIfChanged(hwnd, TRUE);
            SchedulerTick(hwnd);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        MainCommand(hwnd, SHORT1FROMMP(mp1));
        // A save that found the file changed wrote nothing; the file is read now.
        RereadIfChanged(hwnd);
        return MRFROMLONG(0);
    case WM_CONTROL:
        MainControl(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        RereadIfChanged(hwnd);
        return MRFROMLONG(0);

    case WM_SIZE:
        FitListToWindow(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        // Kept once the user has let go: a drag resizes it at every step.
        if (fFollowResizes) WinStartTimer(NULLHANDLE, hwnd, ID_SIZETIMER, MS_RESIZE_ENDS);
        return MRFROMLONG(0);
    case WM_DESTROY:
        // A resize that has not been kept yet is kept now.
        if (WinStopTimer(NULLHANDLE, hwnd, ID_SIZETIMER)) KeepWindowSize(hwnd);
        fFollowResizes = FALSE;
        // The windows it owns go with it.
        if (hwndRunLog) WinDestroyWindow(hwndRunLog);
        DialogFrameProc(hwnd, msg, mp1, mp2);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CLOSE:
        // The window is destroyed by start-up once the loop has ended.
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_INITMENU:
        // The bar's "E~vents" and the list's context menu name the pause item for the selection.
        if (SHORT1FROMMP(mp1) == IDM_EVENTS) ShowPauseItemText(hwnd, WinWindowFromID(hwnd, FID_MENU));
        if (SHORT1FROMMP(mp1) == ID_LISTMENU) ShowPauseItemText(hwnd, HWNDFROMMP(mp2));
        return MRFROMLONG(0);
    case UM_HIDE: WinShowWindow(hwnd, FALSE); return MRFROMLONG(0);
    case UM_SHOW: WinShowWindow(hwnd, TRUE); return MRFROMLONG(0);
    case UM_ADDNEWEST:
        // A list rebuilt after the file was read again already shows every event.
        if (ListRecordCount(hwnd) < (ULONG)event_info.eventCount) InsertEventRecord(hwnd, event_info.eventCount - 1);
        RefreshNextRuns(hwnd);
        return MRFROMLONG(0);
    case UM_FILLALL:
        FillAll(hwnd);
        RefreshNextRuns(hwnd);
        return MRFROMLONG(0);
    case UM_REFRESH:
        RefreshNextRuns(hwnd);
        WinInvalidateRect(WinWindowFromID(hwnd, IDC_CONTAINER), nullptr, TRUE);
        return MRFROMLONG(0);
    case UM_RELOAD: Reload(hwnd); return MRFROMLONG(0);
    default: DialogFrameProc(hwnd, msg, mp1, mp2); return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

HWND LoadMainWindow(HWND owner, PVOID pCreateParams) {
    return LoadDialogWindow(owner, ID_MAINDLG, MainDlgProc, pCreateParams);
}
