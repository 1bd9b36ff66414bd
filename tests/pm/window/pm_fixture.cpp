/*
 * Gives each test an initialised platform, two registered dialog templates and an empty message
 * queue. Load creates a dialog whose messages go through TestDlgProc to the handler in
 * g_testHandler, and remembers its handle for TearDown to destroy. The handler and the hooks
 * outlive a single test, so SetUp and TearDown both reset them.
 */
#include "pm_fixture.h"

#include <cstdlib>

std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> g_testHandler;

// A handler that is set replaces the default completely: returning 0 does not pass the message on
// to WinDefDlgProc.
MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (g_testHandler) return g_testHandler(hwnd, msg, mp1, mp2);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

namespace {

// clang-format off
const DLGTCONTROL kTestControls[] = {
    {WC_ENTRYFIELD, IDT_ENTRY, WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL, 10, 80, 100, 9, "", FALSE, 0, 8},
    {WC_BUTTON, IDT_CHECK, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 60, 60, 11, "~Check", FALSE, 0, 0},
    {WC_BUTTON, IDT_PUSH, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 10, 50, 14, "~Push", TRUE, 0x0000FF00, 0},
    {WC_STATIC, IDT_LABEL, WS_VISIBLE | SS_TEXT | DT_RIGHT | DT_VCENTER, 70, 10, 50, 9, "Fish & Chips", FALSE, 0, 0},
    {WC_SPINBUTTON, IDT_SPIN, WS_VISIBLE | WS_TABSTOP | SPBS_MASTER | SPBS_NUMERICONLY | SPBS_READONLY, 120, 60, 40,
     10, nullptr, FALSE, 0, 0},
    // Narrower than its text: it grows to the right instead of cutting it off.
    {WC_BUTTON, IDT_NOTAB, BS_AUTOCHECKBOX, 10, 40, 12, 11, "No tab stop here", FALSE, 0, 0},
    {WC_STATIC, IDT_GROUP, SS_GROUPBOX, 5, 5, 190, 90, "Group", FALSE, 0, 0},
};
// clang-format on

// clang-format off
const DLGTEMPLATE kTestDialog = {
    ID_TESTDLG, "Test dialog", WS_CLIPSIBLINGS | WS_SAVEBITS,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_BORDER | FCF_TASKLIST, 0, 0, 200, 100,
    kTestControls, sizeof kTestControls / sizeof kTestControls[0]};
// clang-format on

const DLGTCONTROL kPlainControls[] = {
    {WC_BUTTON, IDT_PUSH, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 4, 4, 40, 14, "OK", FALSE, 0, 0},
};

// No task-list entry: hiding it just hides it.
// clang-format off
const DLGTEMPLATE kPlainDialog = {ID_PLAINDLG, "Plain", WS_CLIPSIBLINGS, FCF_TITLEBAR | FCF_SYSMENU, 0, 0, 100, 40,
                                  kPlainControls, 1};
// clang-format on

}  // namespace

void PmFixture::SetUp() {
    // Qt reads this when its application object is created, so it is set first. A value already in
    // the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    ASSERT_NE(WinCreateMsgQueue(hab, 0), 0u);
    PmRegisterDialog(&kTestDialog);
    PmRegisterDialog(&kPlainDialog);
    g_testHandler = nullptr;
    PmSetMessageBoxAnswerer(nullptr);
    PmSetModalHook(nullptr);
    PmSetSystemTrayAvailable(-1);
    // Turns a hang into a failure after ten seconds.
    PmSetModalTimeout(10000, [] { ADD_FAILURE() << "a modal loop did not end"; });
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
    }
}

void PmFixture::TearDown() {
    PmStopRecording();
    // Handlers capture the test's locals by reference, and those are gone by now. Clear it before
    // the windows are destroyed, since destruction sends WM_DESTROY.
    g_testHandler = nullptr;
    for (HWND hwnd : windows) WinDestroyWindow(hwnd);
    PmSetMessageBoxAnswerer(nullptr);
    PmSetModalHook(nullptr);
    PmSetModalTimeout(0, nullptr);
    PmSetSystemTrayAvailable(-1);
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
    }
    PmRunUntilIdle(hab);
}

HWND PmFixture::Load(ULONG id, HWND owner, PVOID createParams) {
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, owner, TestDlgProc, 0, id, createParams);
    // A failed load is returned as 0 and not remembered.
    if (hwnd) windows.push_back(hwnd);
    return hwnd;
}
