// event_editor.cpp: the "Event Info" dialog, which adds an event or changes one.
#include "ui/event_editor.h"

#include "scheduler/scheduler.h"
#include "store/event_table.h"
#include "ui/commands.h"
#include "ui/dialog/dialog.h"
#include "ui/event_form.h"
#include "ui/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The table's generation when the editor opened: a slot being edited may hold
// another event once the file was read again.
static ULONG ulOpenedGeneration = 0;

static const ULONG kDayBoxes[7] = {IDE_SUN, IDE_MON, IDE_TUE, IDE_WED, IDE_THU, IDE_FRI, IDE_SAT};

// The slot the editor changes, or -1 to add. An editIndex that names no event
// in use is taken as adding, so the editor never reads or writes a free slot.
static LONG EditSlot() {
    if (editIndex >= 1 && editIndex <= EventsInUse()) {
        return editIndex - 1;
    }
    return -1;
}

static void SetSpinLimits(HWND hwnd, ULONG id, LONG upper, LONG lower) {
    WinSendDlgItemMsg(hwnd, id, SPBM_SETLIMITS, MPFROMLONG(upper), MPFROMLONG(lower));
}

// A value outside the limits is shown as the nearer limit: a stored repeat
// interval of 0 shows, and saves, as 1; a damaged time shows as 0 or 23, 0 or 59.
static void SetSpinValue(HWND hwnd, ULONG id, LONG value, LONG upper, LONG lower) {
    if (value < lower) {
        value = lower;
    } else if (value > upper) {
        value = upper;
    }
    WinSendDlgItemMsg(hwnd, id, SPBM_SETCURRENTVALUE, MPFROMLONG(value), MPVOID);
}

static void ShowTimeAndRepeat(HWND hwnd, const EventForm& form) {
    SetSpinValue(hwnd, IDE_HOUR, form.hour, HOUR_MAX, 0);
    SetSpinValue(hwnd, IDE_MINUTE, form.minute, MINUTE_MAX, 0);
    SetSpinValue(hwnd, IDE_REPEATMIN, form.repeatMinutes, REPEAT_MAX, REPEAT_MIN);
    SetSpinValue(hwnd, IDE_UNTILHOUR, form.untilHour, HOUR_MAX, 0);
    SetSpinValue(hwnd, IDE_UNTILMINUTE, form.untilMinute, MINUTE_MAX, 0);
}

static LONG QuerySpinValue(HWND hwnd, ULONG id) {
    LONG value = 0;
    WinSendDlgItemMsg(hwnd, id, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    return value;
}

// The first of the time and repeat fields whose typed text is no value within its
// range (0 when all are values); that field shows its last value again. A greyed
// end is not asked: the user cannot reach it, and the form reads its last value.
static ULONG FirstRefusedSpin(HWND hwnd) {
    for (ULONG id : {IDE_HOUR, IDE_MINUTE, IDE_REPEATMIN, IDE_UNTILHOUR, IDE_UNTILMINUTE}) {
        if (!WinIsWindowEnabled(WinWindowFromID(hwnd, id))) continue;
        LONG value = 0;
        if (!LONGFROMMR(
                WinSendDlgItemMsg(hwnd, id, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE)))) {
            return id;
        }
    }
    return 0;
}

static BOOL IsChecked(HWND hwnd, ULONG id) {
    return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0 ? TRUE : FALSE;
}

static void EnableDayBoxes(HWND hwnd, BOOL fEnable) {
    for (ULONG id : kDayBoxes) {
        WinEnableWindow(WinWindowFromID(hwnd, id), fEnable);
    }
}

// The end means something only for a repeat, and its time only when it is set;
// greyed, the fields keep their state, as the day boxes do.
static void EnableRepeatEnd(HWND hwnd) {
    BOOL fRepeat = IsChecked(hwnd, IDE_REPEAT);
    BOOL fUntil = fRepeat && IsChecked(hwnd, IDE_UNTIL);
    WinEnableWindow(WinWindowFromID(hwnd, IDE_UNTIL), fRepeat);
    for (ULONG id : {IDE_UNTILHOUR, IDE_UNTILCOLON, IDE_UNTILMINUTE})
        WinEnableWindow(WinWindowFromID(hwnd, id), fUntil);
}

static void FocusControl(HWND hwnd, ULONG id) {
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, id));
}

// An entry field's text into a form field of cbField bytes, cut to fit.
static void QueryFieldText(HWND hwnd, ULONG id, CHAR* field, size_t cbField) {
    CHAR buffer[255];
    buffer[0] = '\0';
    WinQueryDlgItemText(hwnd, id, sizeof buffer, buffer);
    buffer[sizeof buffer - 1] = '\0';
    size_t cch = strlen(buffer);
    if (cch > cbField - 1) {
        cch = cbField - 1;
    }
    memcpy(field, buffer, cch);
    field[cch] = '\0';
}

static EventForm QueryForm(HWND hwnd) {
    EventForm form = DefaultEventForm(0, 0);
    QueryFieldText(hwnd, IDE_NAME, form.name, sizeof form.name);
    QueryFieldText(hwnd, IDE_PROGRAM, form.program, sizeof form.program);
    QueryFieldText(hwnd, IDE_PARAMS, form.parameters, sizeof form.parameters);
    form.hour = QuerySpinValue(hwnd, IDE_HOUR);
    form.minute = QuerySpinValue(hwnd, IDE_MINUTE);
    form.repeatMinutes = QuerySpinValue(hwnd, IDE_REPEATMIN);
    form.repeat = IsChecked(hwnd, IDE_REPEAT);
    form.everyDay = IsChecked(hwnd, IDE_EVERYDAY);
    form.quiet = IsChecked(hwnd, IDE_QUIET);
    form.until = IsChecked(hwnd, IDE_UNTIL);
    form.untilHour = QuerySpinValue(hwnd, IDE_UNTILHOUR);
    form.untilMinute = QuerySpinValue(hwnd, IDE_UNTILMINUTE);
    // Disabled day boxes keep their state and are read all the same.
    for (int i = 0; i < 7; i++) {
        form.days[i] = IsChecked(hwnd, kDayBoxes[i]);
    }
    return form;
}

// Each field is named for a screen reader by the label beside it.
static void LabelFields(HWND hwnd) {
    struct FIELDLABEL {
        ULONG idControl, idLabel;
        PCSZ pszName;  // null: the label's own text
    };
    static const FIELDLABEL labels[] = {
        {IDE_NAME, IDE_NAMELABEL, nullptr},
        {IDE_PROGRAM, IDE_PROGRAMLABEL, nullptr},
        {IDE_PARAMS, IDE_PARAMSLABEL, nullptr},
        {IDE_HOUR, IDE_TIMELABEL, "Time to run, hour"},
        {IDE_MINUTE, IDE_COLONLABEL, "Time to run, minute"},
        {IDE_REPEATMIN, IDE_MINUTESLABEL, "Repeat event every \xE2\x80\xA6 minutes"},
        {IDE_UNTILHOUR, IDE_UNTIL, "Repeat until, hour"},
        {IDE_UNTILMINUTE, IDE_UNTILCOLON, "Repeat until, minute"},
    };
    for (const FIELDLABEL& l : labels)
        PmLabelControl(WinWindowFromID(hwnd, l.idControl), WinWindowFromID(hwnd, l.idLabel), l.pszName);
}

static MRESULT InitEditor(HWND hwnd) {
    LabelFields(hwnd);
    SetSpinLimits(hwnd, IDE_HOUR, HOUR_MAX, 0);
    SetSpinLimits(hwnd, IDE_MINUTE, MINUTE_MAX, 0);
    SetSpinLimits(hwnd, IDE_REPEATMIN, REPEAT_MAX, REPEAT_MIN);
    SetSpinLimits(hwnd, IDE_UNTILHOUR, HOUR_MAX, 0);
    SetSpinLimits(hwnd, IDE_UNTILMINUTE, MINUTE_MAX, 0);
    FocusControl(hwnd, IDE_NAME);
    ulOpenedGeneration = ulTableGeneration;

    LONG slot = EditSlot();
    if (slot < 0) {
        time_t now = time(nullptr);
        struct tm local;
        memset(&local, 0, sizeof local);
        localtime_r(&now, &local);
        EventForm form = DefaultEventForm(local.tm_hour, local.tm_min);
        ShowTimeAndRepeat(hwnd, form);
        EnableRepeatEnd(hwnd);
        return MRFROMLONG(TRUE);
    }

    WinSendDlgItemMsg(hwnd, IDE_NAME, EM_SETREADONLY, MPFROMLONG(TRUE), MPVOID);
    EventForm form = EventFormFromRecord(&event_info.events[slot]);
    SetFormRepeatEnd(&form, KnownRepeatEnd(event_info, event_info.events[slot]));
    WinSetDlgItemText(hwnd, IDE_NAME, form.name);
    WinSetDlgItemText(hwnd, IDE_PROGRAM, form.program);
    WinSetDlgItemText(hwnd, IDE_PARAMS, form.parameters);
    ShowTimeAndRepeat(hwnd, form);
    if (form.repeat) {
        WinSendDlgItemMsg(hwnd, IDE_REPEAT, BM_SETCHECK, MPFROMLONG(1), MPVOID);
    }
    if (form.until) {
        WinSendDlgItemMsg(hwnd, IDE_UNTIL, BM_SETCHECK, MPFROMLONG(1), MPVOID);
    }
    EnableRepeatEnd(hwnd);
    if (IsEventQuiet(event_info, event_info.events[slot])) {
        WinSendDlgItemMsg(hwnd, IDE_QUIET, BM_SETCHECK, MPFROMLONG(1), MPVOID);
    }
    if (form.everyDay) {
        WinSendDlgItemMsg(hwnd, IDE_EVERYDAY, BM_SETCHECK, MPFROMLONG(1), MPVOID);
        EnableDayBoxes(hwnd, FALSE);
    } else {
        for (int i = 0; i < 7; i++) {
            if (form.days[i]) {
                WinSendDlgItemMsg(hwnd, kDayBoxes[i], BM_SETCHECK, MPFROMLONG(1), MPVOID);
            }
        }
    }
    return MRFROMLONG(0);
}

static void ShowError(HWND hwnd, PCSZ text) {
    WinMessageBox(HWND_DESKTOP, hwnd, text, "ERROR!", ID_MSGBOX, MSGBOX_ERROR);
}

static void SaveEvent(HWND hwnd) {
    // A time or interval typed short of a value is never saved as another one: the
    // field is put back, and the user sees it before saving again.
    ULONG idRefused = FirstRefusedSpin(hwnd);
    if (idRefused != 0) {
        DosBeep(880, 50);
        FocusControl(hwnd, idRefused);
        return;
    }
    EventForm form = QueryForm(hwnd);
    ULONG idEmpty = FirstEmptyRequiredField(form);
    if (idEmpty != 0) {
        ShowError(hwnd, "A required field is empty!");
        FocusControl(hwnd, idEmpty);
        return;
    }
    if (RepeatEndsBeforeStart(form)) {
        ShowError(hwnd, "The repeat ends before it starts! Set \"Until\" to the time to run or later.");
        FocusControl(hwnd, IDE_UNTILHOUR);
        return;
    }

    // What the slot and the count held before this Save, to put back when the
    // backup fails and the change must not stay.
    LONG savedCount = event_info.eventCount;
    LONG slot = EditSlot();
    if (slot >= 0 && ulOpenedGeneration != ulTableGeneration) {
        WinMessageBox(HWND_DESKTOP, hwnd,
                      "The .CFG file was read again while you edited this event, so the event may be another one "
                      "now. Your change was not saved; open the event again to change it.",
                      "ERROR!", ID_MSGBOX, MSGBOX_ERROR);
        WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    BOOL fAdding = slot < 0 ? TRUE : FALSE;
    if (fAdding) {
        if (savedCount < 0 || savedCount >= MAX_EVENTS) {
            ShowError(hwnd, TEXT_TABLE_FULL);
            return;
        }
        slot = savedCount;
    }
    EventRecord savedSlot;
    memcpy(&savedSlot, &event_info.events[slot], sizeof savedSlot);

    if (fAdding) {
        LONG appended = AppendEvent();
        // The store gives the slot behind the last event, or -1 when none is left.
        if (appended != slot) {
            event_info.eventCount = savedCount;
            memcpy(&event_info.events[slot], &savedSlot, sizeof savedSlot);
            ShowError(hwnd, TEXT_TABLE_FULL);
            return;
        }
    }
    StoreEventForm(form, &event_info.events[slot]);
    // Saved by the user: a new event, which may start today and runs as written.
    ForgetRunDate(&event_info.events[slot]);
    // A slot behind the last event may hold what an event deleted there had.
    if (fAdding) ClearOwnRecordFields(event_info, &event_info.events[slot]);
    // A file of another program is signed only once an event needs our bytes. The
    // signing clears every event's reserved bytes, which a failed save puts back.
    BOOL fOwnBytes = form.quiet || form.until;
    EventTable* beforeClaim = nullptr;
    if (fOwnBytes && !HasOwnSignature(event_info)) {
        beforeClaim = (EventTable*)malloc(sizeof(EventTable));
        if (beforeClaim != nullptr) {
            memcpy(beforeClaim, &event_info, sizeof(EventTable));
        }
    }
    if (fOwnBytes || HasOwnSignature(event_info)) {
        SetRecordFlag(&event_info, &event_info.events[slot], REC_QUIET, form.quiet);
        SetRepeatEnd(&event_info, &event_info.events[slot], FormRepeatEnd(form));
    }

    BOOL fSaved = SaveEventTableWithBackup(hwnd);
    if (!fSaved && beforeClaim != nullptr) {
        memcpy(&event_info, beforeClaim, sizeof(EventTable));
    }
    free(beforeClaim);
    if (!fSaved) {
        // Without a backup the change is not made: the slot is put back and the
        // editor stays open, as the store's box said.
        event_info.eventCount = savedCount;
        memcpy(&event_info.events[slot], &savedSlot, sizeof savedSlot);
        return;
    }

    eventHeldBack[slot] = FALSE;
    HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    if (fAdding) {
        WinPostMsg(owner, UM_ADDNEWEST, MPVOID, MPVOID);
        CHAR said[64];
        snprintf(said, sizeof said, "Event %.31s added", event_info.events[slot].name);
        PmAnnounce(owner, said);
    }
    WinPostMsg(owner, UM_REFRESH, MPVOID, MPVOID);
    WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
}

static void CancelEdit(HWND hwnd) {
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwnd, "Are you sure you want to abort?", "Confirmation", ID_MSGBOX,
                                 MSGBOX_QUESTION);
    if (answer != MBID_NO) {
        WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
    }
}

MRESULT EventEditorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: DialogFrameProc(hwnd, msg, mp1, mp2); return InitEditor(hwnd);

    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == IDE_EVERYDAY && SHORT2FROMMP(mp1) == BN_CLICKED) {
            EnableDayBoxes(hwnd, IsChecked(hwnd, IDE_EVERYDAY) ? FALSE : TRUE);
        }
        if ((SHORT1FROMMP(mp1) == IDE_REPEAT || SHORT1FROMMP(mp1) == IDE_UNTIL) && SHORT2FROMMP(mp1) == BN_CLICKED) {
            EnableRepeatEnd(hwnd);
        }
        return MRFROMLONG(0);

    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDE_SAVE: SaveEvent(hwnd); break;
        case IDE_CANCEL: CancelEdit(hwnd); break;
        default: break;
        }
        return MRFROMLONG(0);

    case WM_CLOSE: DialogFrameProc(hwnd, msg, mp1, mp2); return MRFROMLONG(0);

    default: DialogFrameProc(hwnd, msg, mp1, mp2); return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

HWND LoadEventEditor(HWND owner) {
    return LoadDialogWindow(owner, ID_EVENTDLG, EventEditorProc, nullptr);
}
