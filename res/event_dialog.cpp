// event_dialog.cpp: dialog template 257, the "Event Info" editor.
#include "pm/pm.h"
#include "res/ids.h"

namespace {

// Every control is visible; all but the spin buttons also clip to the parent
// and paint synchronously.
constexpr ULONG kPlain = WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT;
constexpr ULONG kEntry = kPlain | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL;
// Digits may be typed into them as well as spun.
constexpr ULONG kSpin = WS_VISIBLE | WS_TABSTOP | SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTCENTER;
constexpr ULONG kDayBox = kPlain | BS_AUTOCHECKBOX;
constexpr ULONG kLabel = kPlain | SS_TEXT | DT_LEFT | DT_VCENTER;
constexpr ULONG kPush = kPlain | WS_TABSTOP | BS_PUSHBUTTON;

// In template order, which is also the tab order.
// clang-format off
const DLGTCONTROL kEventControls[] = {
    {WC_ENTRYFIELD, IDE_NAME, kEntry, 92, 181, 102, 9, "", FALSE, 0, 31},
    {WC_ENTRYFIELD, IDE_PROGRAM, kEntry, 92, 161, 178, 9, "", FALSE, 0, 254},
    {WC_ENTRYFIELD, IDE_PARAMS, kEntry, 92, 143, 178, 9, "", FALSE, 0, 63},
    {WC_SPINBUTTON, IDE_HOUR, kSpin, 92, 123, 40, 10, nullptr, FALSE, 0, 0},
    {WC_SPINBUTTON, IDE_MINUTE, kSpin | SPBS_PADWITHZEROS, 148, 123, 40, 10, nullptr, FALSE, 0, 0},
    {WC_STATIC, IDE_COLONLABEL, kPlain | SS_TEXT | DT_CENTER | DT_VCENTER, 136, 123, 8, 10, ":", FALSE, 0, 0},
    {WC_BUTTON, IDE_EVERYDAY, kPlain | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 34, 77, 65, 11, "Every Day", FALSE, 0, 0},
    {WC_BUTTON, IDE_SUN, kDayBox, 34, 61, 65, 11, "Sunday", FALSE, 0, 0},
    {WC_BUTTON, IDE_MON, kDayBox, 34, 45, 65, 11, "Monday", FALSE, 0, 0},
    {WC_BUTTON, IDE_TUE, kDayBox, 34, 30, 65, 11, "Tuesday", FALSE, 0, 0},
    {WC_BUTTON, IDE_WED, kDayBox, 118, 77, 65, 11, "Wednesday", FALSE, 0, 0},
    {WC_BUTTON, IDE_THU, kDayBox, 119, 61, 65, 11, "Thursday", FALSE, 0, 0},
    {WC_BUTTON, IDE_FRI, kDayBox, 119, 45, 65, 11, "Friday", FALSE, 0, 0},
    {WC_BUTTON, IDE_SAT, kDayBox, 119, 30, 65, 11, "Saturday", FALSE, 0, 0},
    {WC_STATIC, IDE_NAMELABEL, kLabel, 12, 180, 74, 8, "Event Name:", FALSE, 0, 0},
    {WC_STATIC, IDE_PROGRAMLABEL, kLabel, 12, 161, 74, 8, "Program to run:", FALSE, 0, 0},
    {WC_STATIC, IDE_PARAMSLABEL, kLabel, 12, 143, 74, 8, "Parameters:", FALSE, 0, 0},
    {WC_STATIC, IDE_TIMELABEL, kLabel, 12, 124, 74, 8, "Time to run:", FALSE, 0, 0},
    {WC_STATIC, 1018, kPlain | SS_GROUPBOX, 14, 23, 184, 78, "Days to run:", FALSE, 0, 0},
    {WC_BUTTON, IDE_SAVE, kPush, 207, 51, 64, 15, "~Save", TRUE, 0x0000FF00, 0},
    {WC_BUTTON, IDE_CANCEL, kPush, 207, 23, 64, 15, "~Cancel", TRUE, 0x00FF0000, 0},
    {WC_BUTTON, IDE_REPEAT, kPlain | BS_AUTOCHECKBOX | WS_TABSTOP, 13, 106, 103, 11, "Repeat event every:", FALSE, 0, 0},
    {WC_SPINBUTTON, IDE_REPEATMIN, kSpin | SPBS_FASTSPIN | SPBS_NOWRAP, 121, 106, 46, 11, nullptr, FALSE, 0, 0},
    {WC_STATIC, IDE_MINUTESLABEL, kLabel, 173, 106, 53, 11, "minutes", FALSE, 0, 0},
    // The row below all the others: when a repeat ends, and how the event starts.
    {WC_BUTTON, IDE_UNTIL, kPlain | BS_AUTOCHECKBOX | WS_TABSTOP, 13, 7, 44, 11, "~Until:", FALSE, 0, 0},
    {WC_SPINBUTTON, IDE_UNTILHOUR, kSpin, 60, 7, 38, 11, nullptr, FALSE, 0, 0},
    {WC_STATIC, IDE_UNTILCOLON, kPlain | SS_TEXT | DT_CENTER | DT_VCENTER, 98, 7, 8, 11, ":", FALSE, 0, 0},
    {WC_SPINBUTTON, IDE_UNTILMINUTE, kSpin | SPBS_PADWITHZEROS, 106, 7, 38, 11, nullptr, FALSE, 0, 0},
    {WC_BUTTON, IDE_QUIET, kPlain | BS_AUTOCHECKBOX | WS_TABSTOP, 150, 7, 120, 11, "Run without a ~window", FALSE, 0, 0},
};
// clang-format on

// Not WS_VISIBLE: the loader shows the dialog once it is sized and placed.
const DLGTEMPLATE kEventDialog = {
    ID_EVENTDLG,
    "Event Info",
    WS_CLIPSIBLINGS | WS_SAVEBITS,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_BORDER | FCF_TASKLIST | FCF_NOBYTEALIGN | FCF_ICON,
    0,
    0,
    287,
    195,
    kEventControls,
    sizeof kEventControls / sizeof kEventControls[0],
};

[[maybe_unused]] const bool kRegistered = PmRegisterDialog(&kEventDialog);

}  // namespace
