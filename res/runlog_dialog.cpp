// runlog_dialog.cpp: dialog template 259, the "Run log" window: the latest entries
// of the run log, one a line, in a field that scrolls both ways.
#include "pm/pm.h"
#include "res/ids.h"

namespace {

// clang-format off
const DLGTCONTROL kRunLogControls[] = {
    {WC_MLE, IDL_ENTRIES, WS_VISIBLE | WS_TABSTOP | MLS_READONLY | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL,
     4, 4, 392, 162, "", FALSE, 0, 0},
};
// clang-format on

// Not WS_VISIBLE: the loader shows the dialog once it is sized and placed.
const DLGTEMPLATE kRunLogDialog = {
    ID_RUNLOGDLG,
    "Run log",
    WS_CLIPSIBLINGS | WS_SAVEBITS,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER | FCF_NOBYTEALIGN | FCF_ICON,
    0,
    0,
    400,
    170,
    kRunLogControls,
    sizeof kRunLogControls / sizeof kRunLogControls[0],
};

[[maybe_unused]] const bool kRegistered = PmRegisterDialog(&kRunLogDialog);

}  // namespace
