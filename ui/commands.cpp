// commands.cpp: what the main window does for its buttons, menu items, list and options.
#include "ui/commands.h"

#include "scheduler/launch.h"
#include "scheduler/scheduler.h"
#include "store/event_table.h"
#include "ui/event_editor.h"
#include "ui/main_window.h"
#include "ui/run_log_window.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

LONG editIndex = -1;

static ULONG ListRecordCount(HWND hwnd) {
    CNRINFO info{};
    info.cb = sizeof info;
    WinSendDlgItemMsg(hwnd, IDC_CONTAINER, CM_QUERYCNRINFO, MPFROMP(&info), MPFROMLONG(sizeof info));
    return info.cRecords;
}

// The id of the first selected record, or 0 when none is selected. The list is
// rebuilt after every deletion, so an id names slot id - 1; one that names no
// event in use is taken as no selection.
static LONG SelectedEventId(HWND hwnd) {
    MRESULT mr = WinSendDlgItemMsg(hwnd, IDC_CONTAINER, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST),
                                   MPFROMSHORT(CRA_SELECTED));
    const EventCnrRecord* record = static_cast<const EventCnrRecord*>(PVOIDFROMMR(mr));
    if (record == nullptr) {
        return 0;
    }
    if (record->ulId < 1 || record->ulId > (ULONG)EventsInUse()) {
        return 0;
    }
    return (LONG)record->ulId;
}

static const char kHeldBackText[] =
    "This event was damaged in the .CFG file and is held back: it does not start until you open it with \"Edit "
    "Event\" and save it.";

static void ShowSelectionError(HWND hwnd, PCSZ text) {
    WinMessageBox(HWND_DESKTOP, hwnd, text, "Selection ERROR!", ID_MSGBOX, MSGBOX_ERROR);
}

static void RunEventEditor(HWND hwnd) {
    HWND hwndEditor = LoadEventEditor(hwnd);
    if (hwndEditor != NULLHANDLE) {
        WinProcessDlg(hwndEditor);
    }
}

MRESULT CmdAddEvent(HWND hwnd) {
    editIndex = -1;
    // Checked here so the user learns of it before typing a whole event in vain.
    if (event_info.eventCount >= MAX_EVENTS) {
        WinMessageBox(HWND_DESKTOP, hwnd, TEXT_TABLE_FULL, "ERROR!", ID_MSGBOX, MSGBOX_ERROR);
        return MRFROMLONG(0);
    }
    RunEventEditor(hwnd);
    return MRFROMLONG(0);
}

MRESULT CmdEditEvent(HWND hwnd) {
    if (ListRecordCount(hwnd) == 0) {
        return MRFROMLONG(0);
    }
    LONG id = SelectedEventId(hwnd);
    if (id == 0) {
        ShowSelectionError(hwnd, "You must select an event to edit!");
        return MRFROMLONG(0);
    }
    editIndex = id;
    RunEventEditor(hwnd);
    return MRFROMLONG(0);
}

MRESULT CmdDeleteEvent(HWND hwnd) {
    if (ListRecordCount(hwnd) == 0) {
        return MRFROMLONG(0);
    }
    // Asking to confirm the deletion of nothing would only mislead.
    if (SelectedEventId(hwnd) == 0) {
        ShowSelectionError(hwnd, "You must select an event to delete!");
        return MRFROMLONG(0);
    }
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwnd, "Are you sure you want to delete the selected event?",
                                 "Confirmation", ID_MSGBOX, MSGBOX_QUESTION);
    if (answer == MBID_NO) {
        return MRFROMLONG(0);
    }
    LONG id = SelectedEventId(hwnd);
    if (id == 0) {
        return MRFROMLONG(0);
    }
    // Kept until the backup is made: without one the deletion is not made at all.
    EventTable* before = (EventTable*)std::malloc(sizeof(EventTable));
    if (before == nullptr) return MRFROMLONG(0);
    std::memcpy(before, &event_info, sizeof(EventTable));
    CHAR said[64];
    std::snprintf(said, sizeof said, "Event %.31s deleted", event_info.events[id - 1].name);
    DeleteEvent(id - 1);
    BOOL saved = SaveEventTableWithBackup(hwnd);
    if (!saved) std::memcpy(&event_info, before, sizeof(EventTable));
    std::free(before);
    if (!saved) {
        // The box said so; the list shows the events again as they were.
        WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    WinSendMsg(hwnd, UM_RELOAD, MPVOID, MPVOID);
    PmAnnounce(hwnd, said);
    return MRFROMLONG(0);
}

MRESULT CmdOpenEvent(HWND hwnd) {
    if (ListRecordCount(hwnd) == 0) {
        return MRFROMLONG(0);
    }
    // Enter with nothing selected: there is no event to start or open.
    LONG id = SelectedEventId(hwnd);
    if (id == 0) {
        return MRFROMLONG(0);
    }
    editIndex = id;
    if (event_info.executeOnSelection == 1) {
        // Asked for by the user, so told every time why it does not start.
        if (eventHeldBack[id - 1]) {
            WinMessageBox(HWND_DESKTOP, hwnd, kHeldBackText, "EVENT NOT STARTED", ID_MSGBOX, MSGBOX_ERROR);
        } else if (ConfigMayRunEvents(hwnd, TRUE)) {
            LaunchEvent(id - 1);
        }
    } else {
        RunEventEditor(hwnd);
    }
    return MRFROMLONG(0);
}

// The selected event's id; 0 when the list is empty or, told in a box, when nothing is selected.
static LONG SelectedOrTell(HWND hwnd, PCSZ text) {
    if (ListRecordCount(hwnd) == 0) return 0;
    LONG id = SelectedEventId(hwnd);
    if (id == 0) ShowSelectionError(hwnd, text);
    return id;
}

MRESULT CmdRunNow(HWND hwnd) {
    LONG id = SelectedOrTell(hwnd, "You must select an event to run!");
    if (id == 0) return MRFROMLONG(0);
    if (eventHeldBack[id - 1]) {
        WinMessageBox(HWND_DESKTOP, hwnd, kHeldBackText, "EVENT NOT STARTED", ID_MSGBOX, MSGBOX_ERROR);
        return MRFROMLONG(0);
    }
    if (ConfigMayRunEvents(hwnd, TRUE)) RunEventNow(hwnd, id - 1);
    return MRFROMLONG(0);
}

// Makes the change and saves it with a backup; without the backup the table is put
// back, as the store's box said.
static void ChangeAndSave(HWND hwnd, void (*change)(LONG slot), LONG slot) {
    EventTable* before = (EventTable*)std::malloc(sizeof(EventTable));
    if (before == nullptr) return;
    std::memcpy(before, &event_info, sizeof(EventTable));
    change(slot);
    if (!SaveEventTableWithBackup(hwnd)) std::memcpy(&event_info, before, sizeof(EventTable));
    std::free(before);
    RefreshNextRuns(hwnd);
    ShowEventIcons(hwnd);
    ShowPauseAllOption(hwnd);
}

MRESULT CmdTogglePause(HWND hwnd) {
    LONG id = SelectedOrTell(hwnd, "You must select an event to pause or resume!");
    if (id == 0) return MRFROMLONG(0);
    ChangeAndSave(
        hwnd,
        [](LONG slot) {
            EventRecord* record = &event_info.events[slot];
            BOOL fPaused = (KnownRecordFlags(event_info, *record) & REC_PAUSED) ? TRUE : FALSE;
            SetRecordFlag(&event_info, record, REC_PAUSED, !fPaused);
        },
        id - 1);
    return MRFROMLONG(0);
}

MRESULT CmdTogglePauseAll(HWND hwnd) {
    ChangeAndSave(
        hwnd,
        [](LONG) {
            BOOL fOn = IsPauseAllOn(event_info) ? FALSE : TRUE;
            ClaimReservedBytes(&event_info);
            event_info.headerReserved[HDR_PAUSEALL] = fOn ? 1 : 0;
        },
        0);
    return MRFROMLONG(0);
}

void ShowPauseAllOption(HWND hwnd) {
    USHORT checked = IsPauseAllOn(event_info) ? MIA_CHECKED : 0;
    WinSendDlgItemMsg(hwnd, FID_MENU, MM_SETITEMATTR, MPFROM2SHORT(IDM_PAUSEALL, TRUE),
                      MPFROM2SHORT(MIA_CHECKED, checked));
}

void ShowPauseItemText(HWND hwnd, HWND hwndMenu) {
    LONG id = ListRecordCount(hwnd) == 0 ? 0 : SelectedEventId(hwnd);
    BOOL fPaused = id != 0 && (KnownRecordFlags(event_info, event_info.events[id - 1]) & REC_PAUSED);
    WinSendMsg(hwndMenu, MM_SETITEMTEXT, MPFROMSHORT(IDM_PAUSE), MPFROMP(fPaused ? TEXT_RESUME : TEXT_PAUSE));
}

// Exactly 1 is on; any other value counts as off and turns on.
static LONG ToggledValue(LONG value) {
    return value == 1 ? 0 : 1;
}

static void ShowOptionAndSave(HWND hwnd, ULONG idBox, LONG value) {
    WinSendDlgItemMsg(hwnd, idBox, BM_SETCHECK, MPFROMLONG(value), MPVOID);
    SaveEventTable(hwnd);
}

MRESULT CmdToggleMinimized(HWND hwnd) {
    event_info.startMinimized = ToggledValue(event_info.startMinimized);
    ShowOptionAndSave(hwnd, MINIMIZED, event_info.startMinimized);
    return MRFROMLONG(0);
}

MRESULT CmdToggleExecSel(HWND hwnd) {
    event_info.executeOnSelection = ToggledValue(event_info.executeOnSelection);
    ShowOptionAndSave(hwnd, IDC_EXECSEL, event_info.executeOnSelection);
    return MRFROMLONG(0);
}

MRESULT CmdExit(HWND hwnd) {
    WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
    return MRFROMLONG(0);
}

MRESULT CmdResetEvents(HWND hwnd) {
    // Today's run dates go too, or a restart would take the events as run again.
    if (ResetEventsOfToday()) SaveEventTable(hwnd);
    RefreshNextRuns(hwnd);
    // The list points into the slots, so a repaint is enough to show the cleared marks.
    WinInvalidateRect(WinWindowFromID(hwnd, IDC_CONTAINER), nullptr, TRUE);
    return MRFROMLONG(0);
}

void ShowCatchUpOption(HWND hwnd) {
    USHORT checked = IsCatchUpOn() ? MIA_CHECKED : 0;
    WinSendDlgItemMsg(hwnd, FID_MENU, MM_SETITEMATTR, MPFROM2SHORT(IDM_CATCHUP, TRUE),
                      MPFROM2SHORT(MIA_CHECKED, checked));
}

// Saved as the option boxes are; the flag lives in the header's reserved bytes,
// which become ours when it is first turned on.
MRESULT CmdToggleCatchUp(HWND hwnd) {
    BOOL fOn = IsCatchUpOn() ? FALSE : TRUE;
    if (fOn) ClaimReservedBytes(&event_info);
    event_info.headerReserved[HDR_CATCHUP] = fOn ? 1 : 0;
    ShowCatchUpOption(hwnd);
    SaveEventTable(hwnd);
    return MRFROMLONG(0);
}

MRESULT CmdShowRunLog(HWND hwnd) {
    ShowRunLogWindow(hwnd);
    PmAnnounce(hwnd, "Run log opened");
    return MRFROMLONG(0);
}
