// The dialog window framework: placement, size, icon, data block, closing, owner.
#include "ui/dialog/dialog.h"
#include "pm/pmtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// ---- Placement ----------------------------------------------------------------

struct PlacementCase {
    const char* name;
    // The size cx by cy leaves the menu bar out, and cyMenu is its height, or 0 without one. x and
    // y are the proposed lower left corner, since y grows upwards.
    LONG cx, cy, cyMenu, x, y, cxScreen, cyScreen;
    DIALOGPLACEMENT want;
};

// The expected height is cy + cyMenu. Each coordinate is then the smaller of the proposal and
// screen size minus window size: with a menu, y = 560 and height 220 would reach 780 on a screen
// of 768, so y becomes 548. Nothing holds the left or bottom edge, so a width of 1200 on 1024
// gives x = -176.
TEST(ComputeDialogPlacement, PullsTopAndRightEdgesOntoTheScreenOnly) {
    static const PlacementCase cases[] = {
        {"fits as proposed", 300, 200, 0, 100, 50, 1024, 768, {100, 50, 300, 200}},
        {"edges exactly on the screen edges stay", 300, 200, 0, 724, 568, 1024, 768, {724, 568, 300, 200}},
        {"top edge above the screen", 300, 200, 0, 100, 600, 1024, 768, {100, 568, 300, 200}},
        {"the menu bar counts in the height", 300, 200, 20, 100, 560, 1024, 768, {100, 548, 300, 220}},
        {"right edge beyond the screen", 300, 200, 0, 900, 50, 1024, 768, {724, 50, 300, 200}},
        {"both edges beyond", 300, 200, 0, 2000, 2000, 1024, 768, {724, 568, 300, 200}},
        {"wider than the screen gives a negative x", 1200, 200, 0, 0, 0, 1024, 768, {-176, 0, 1200, 200}},
        {"taller than the screen gives a negative y", 300, 800, 20, 0, 0, 1024, 768, {0, -52, 300, 820}},
        {"a negative proposal stays", 300, 200, 0, -50, -40, 1024, 768, {-50, -40, 300, 200}},
        {"no clamp at the left even when also pulled", 300, 200, 0, 900, -10, 200, 768, {-100, -10, 300, 200}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        DIALOGPLACEMENT got = ComputeDialogPlacement(c.cx, c.cy, c.cyMenu, c.x, c.y, c.cxScreen, c.cyScreen);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.cx, c.want.cx);
        EXPECT_EQ(got.cy, c.want.cy);
    }
}

// ---- Real dialogs -----------------------------------------------------------------

#define IDD_PLAIN 900    // no menu, no accelerators, no icon
#define IDD_DRESSED 901  // menu, accelerators and icon 901
#define IDD_HOST 902     // holds a control with the id of a frame's client
#define IDM_TESTITEM 9011

// Shared by the plain and the dressed dialog, so the two differ in their menu, accelerators and
// icon and not in their contents.
const DLGTCONTROL plainControls[] = {
    {WC_STATIC, 100, WS_VISIBLE | SS_TEXT, 4, 4, 60, 9, "plain", FALSE, 0, 0},
};
// clang-format off
const DLGTEMPLATE plainDialog = {IDD_PLAIN, "plain", WS_CLIPSIBLINGS, FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER,
                                 0, 0, 120, 60, plainControls, 1};
// clang-format on
// clang-format off
const DLGTEMPLATE dressedDialog = {IDD_DRESSED, "dressed", WS_CLIPSIBLINGS,
                                   FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER | FCF_MENU | FCF_ICON | FCF_ACCELTABLE,
                                   0, 0, 120, 60, plainControls, 1};
// clang-format on
const DLGTCONTROL hostControls[] = {
    {WC_STATIC, FID_CLIENT, WS_VISIBLE | SS_TEXT, 4, 4, 60, 9, "client", FALSE, 0, 0},
};
// clang-format off
const DLGTEMPLATE hostDialog = {IDD_HOST, "host", WS_CLIPSIBLINGS, FCF_TITLEBAR | FCF_BORDER, 0, 0, 120, 60,
                                hostControls, 1};
// clang-format on
const MENUTITEM dressedMenuItems[] = {{0, IDM_TESTITEM, MIS_TEXT, "~Item"}};
// Menu, accelerator table and pointer carry the dialog's own id, because that id is what the
// framework is expected to look them up by.
const MENUTEMPLATE dressedMenu = {IDD_DRESSED, dressedMenuItems, 1};
// Alt+F4 is mapped to a test command instead of its customary closing, so the command's arrival
// shows that this table was in use.
const ACCEL dressedAccels[] = {{AF_VIRTUALKEY | AF_ALT, VK_F4, IDM_TESTITEM}};
const ACCELTEMPLATE dressedAccelTable = {IDD_DRESSED, dressedAccels, 1};
const POINTERCOLOR dotPalette[] = {{'X', 0x00FF00FF}};
const PCSZ dotRows[] = {"XX", "XX"};
const POINTERTEMPLATE dressedPointer = {IDD_DRESSED, 2, 2, dotPalette, 1, dotRows};

// Runs during static initialisation, after the templates above it in this file. The chain stops at
// the first registration that fails, and SetUp then fails every test of the fixture.
const bool registered = PmRegisterDialog(&plainDialog) && PmRegisterDialog(&dressedDialog) &&
                        PmRegisterDialog(&hostDialog) && PmRegisterMenu(&dressedMenu) &&
                        PmRegisterAccelTable(&dressedAccelTable) && PmRegisterPointer(&dressedPointer);

// What the test procedure saw of its window.
struct Observed {
    // Window size just before and just after DialogFrameProc handles WM_INITDLG, so a difference
    // between the two is the framework's doing.
    RECTL rclBeforeFrame;
    RECTL rclAfterFrame;
    PVOID pUserAfterInit;
    bool destroyed;
    PVOID pUserAfterDestroy;
    std::vector<ULONG> commands;
};
// A plain window procedure has no access to the fixture, so it reports through this global. It
// describes one dialog at a time and has to be reset before a test opens another whose values it
// checks.
Observed observed;

// Hands every message except WM_COMMAND to DialogFrameProc, and takes its readings around that
// call.
MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        WinQueryWindowRect(hwnd, &observed.rclBeforeFrame);
        DialogFrameProc(hwnd, msg, mp1, mp2);
        WinQueryWindowRect(hwnd, &observed.rclAfterFrame);
        observed.pUserAfterInit = WinQueryWindowPtr(hwnd, QWL_USER);
        return MRFROMLONG(0);
    // Recorded and not passed on: the default dialog procedure would dismiss the dialog on a
    // command.
    case WM_COMMAND: observed.commands.push_back(SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    // The default procedure is left out here, so the closing and its result come from
    // DialogFrameProc alone.
    case WM_CLOSE: DialogFrameProc(hwnd, msg, mp1, mp2); return MRFROMLONG(0);
    case WM_DESTROY:
        DialogFrameProc(hwnd, msg, mp1, mp2);
        observed.destroyed = true;
        // Read after the framework's turn, so a null shows that it cleared the window's pointer as
        // well as releasing the block.
        observed.pUserAfterDestroy = WinQueryWindowPtr(hwnd, QWL_USER);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default: DialogFrameProc(hwnd, msg, mp1, mp2); return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// The first call creates the anchor and the message queue that windows need; later calls return
// the same anchor, so all tests here share one queue.
HAB TestAnchor() {
    static HAB hab = [] {
        HAB h = WinInitialize(0);
        WinCreateMsgQueue(h, 0);
        return h;
    }();
    return hab;
}

class DialogFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registered);
        hab = TestAnchor();
        ASSERT_NE(hab, NULLHANDLE);
        observed = Observed{};
        // A modal loop that never ends would hang the whole run; the guard turns it into a test
        // failure.
        PmSetModalTimeout(10000, [] { ADD_FAILURE() << "modal loop did not end"; });
    }
    void TearDown() override {
        PmSetModalTimeout(0, nullptr);
        PmSetModalHook(nullptr);
        // Drains what the test left in the shared queue, so that the next test does not receive
        // it.
        PmRunUntilIdle(hab);
    }
    HAB hab = NULLHANDLE;
};

TEST_F(DialogFrame, OnlyADialogWithAMenuGrowsByAMenuBar) {
    struct Case {
        const char* name;
        ULONG id;
        bool hasMenu;
    };
    static const Case cases[] = {{"no menu resource", IDD_PLAIN, false}, {"menu resource", IDD_DRESSED, true}};
    LONG cyMenu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    // With a height of zero the two cases below could not be told apart.
    ASSERT_GT(cyMenu, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observed = Observed{};
        HWND dlg = LoadDialogWindow(HWND_DESKTOP, c.id, TestDlgProc, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        EXPECT_TRUE(WinIsWindowVisible(dlg));
        EXPECT_EQ(WinWindowFromID(dlg, FID_MENU) != NULLHANDLE, c.hasMenu);
        const RECTL& before = observed.rclBeforeFrame;
        const RECTL& after = observed.rclAfterFrame;
        // Observed starts zeroed, so a positive height also proves that WM_INITDLG reached the
        // procedure.
        ASSERT_GT(before.yTop, 0);
        EXPECT_EQ(after.xRight, before.xRight);
        EXPECT_EQ(after.yTop, before.yTop + (c.hasMenu ? cyMenu : 0));
        // Measured again once loading is over, to catch a menu bar added twice or a later resize.
        RECTL now;
        WinQueryWindowRect(dlg, &now);
        EXPECT_EQ(now.yTop, after.yTop);
        WinDestroyWindow(dlg);
    }
}

TEST_F(DialogFrame, AcceleratorsOfTheDialogsOwnIdAreAttached) {
    HWND dlg = LoadDialogWindow(HWND_DESKTOP, IDD_DRESSED, TestDlgProc, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    PmPressKey(dlg, AF_VIRTUALKEY | AF_ALT, VK_F4);
    PmRunUntilIdle(hab);
    // Compares the whole list, so a command delivered twice fails too.
    EXPECT_EQ(observed.commands, std::vector<ULONG>{IDM_TESTITEM});
    WinDestroyWindow(dlg);
}

TEST_F(DialogFrame, IconIsThePointerOfTheDialogsIdElseTheApplicationIcon) {
    HPOINTER appIcon = WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE);
    ASSERT_NE(appIcon, NULLHANDLE);

    // No pointer is registered under this dialog's id, which leaves the application icon as the
    // fallback.
    HWND plain = LoadDialogWindow(HWND_DESKTOP, IDD_PLAIN, TestDlgProc, nullptr);
    HPOINTER shown = NULLHANDLE;
    ASSERT_TRUE(PmHasIcon(plain, &shown));
    EXPECT_EQ(shown, appIcon);
    WinDestroyWindow(plain);

    HWND dressed = LoadDialogWindow(HWND_DESKTOP, IDD_DRESSED, TestDlgProc, nullptr);
    shown = NULLHANDLE;
    ASSERT_TRUE(PmHasIcon(dressed, &shown));
    EXPECT_NE(shown, NULLHANDLE);
    EXPECT_NE(shown, appIcon);
    WinDestroyWindow(dressed);
}

// That the blocks are really freed (and nothing else is) shows in the sanitizer
// build, whose leak and double-free checks run on every test.
TEST_F(DialogFrame, DataBlockIsOwnedFromInitUntilDestroy) {
    // Comes from malloc and is not freed here, because the window takes it over at WM_INITDLG. Its
    // first pointer-sized slot is where a dialog keeps a further block.
    PVOID* block = static_cast<PVOID*>(malloc(sizeof(PVOID)));
    *block = reinterpret_cast<PVOID>(uintptr_t(0x5A5A));  // garbage the framework must clear
    HWND dlg = LoadDialogWindow(HWND_DESKTOP, IDD_PLAIN, TestDlgProc, block);
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_EQ(observed.pUserAfterInit, block);
    EXPECT_EQ(*block, nullptr);

    *block = malloc(64);  // a further block, freed before the block itself
    WinDestroyWindow(dlg);
    EXPECT_TRUE(observed.destroyed);
    EXPECT_EQ(observed.pUserAfterDestroy, nullptr);
}

// Without a block there is no slot to clear and nothing to release, yet init and destroy must
// still run through.
TEST_F(DialogFrame, NullCreationParameterWritesAndFreesNothing) {
    HWND dlg = LoadDialogWindow(HWND_DESKTOP, IDD_PLAIN, TestDlgProc, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_EQ(observed.pUserAfterInit, nullptr);
    WinDestroyWindow(dlg);
    EXPECT_TRUE(observed.destroyed);
    EXPECT_EQ(observed.pUserAfterDestroy, nullptr);
}

TEST_F(DialogFrame, ClosingAModalDialogYieldsTwoAndDestroysIt) {
    struct Case {
        const char* name;
        bool byUser;
    };
    static const Case cases[] = {{"the window manager's close button", true}, {"WM_CLOSE posted", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observed = Observed{};
        HWND dlg = LoadDialogWindow(HWND_DESKTOP, IDD_PLAIN, TestDlgProc, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        // A lambda cannot capture a struct member by name, so the flag is copied to a local first.
        bool byUser = c.byUser;
        // Has to be set before WinProcessDlg, which does not return until the dialog is dismissed;
        // the hook closes it from inside the loop.
        PmSetModalHook([byUser](HWND hwndDlg) {
            if (byUser)
                PmCloseWindow(hwndDlg);
            else
                WinPostMsg(hwndDlg, WM_CLOSE, MPVOID, MPVOID);
        });
        EXPECT_EQ(WinProcessDlg(dlg), 2u);
        PmSetModalHook(nullptr);
        // The test never calls WinDestroyWindow here, so the destruction must have come from
        // closing.
        EXPECT_TRUE(observed.destroyed);
    }
}

TEST_F(DialogFrame, ClientOwnerIsReplacedByItsFrame) {
    HWND host = LoadDialogWindow(HWND_DESKTOP, IDD_HOST, TestDlgProc, nullptr);
    ASSERT_NE(host, NULLHANDLE);
    // The host's static control bears the id FID_CLIENT, so looking up a client by id finds it as
    // it would in a real frame window.
    HWND client = WinWindowFromID(host, FID_CLIENT);
    ASSERT_NE(client, NULLHANDLE);
    struct Case {
        const char* name;
        HWND owner;
        HWND want;
    };
    // Not static, unlike the other case tables, because the handles exist only at run time. Both
    // owners must end as the host: the client is swapped for its parent, a dialog window is kept.
    const Case cases[] = {{"a frame's client", client, host}, {"a dialog window", host, host}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND dlg = LoadDialogWindow(c.owner, IDD_PLAIN, TestDlgProc, nullptr);
        ASSERT_NE(dlg, NULLHANDLE);
        EXPECT_EQ(WinQueryWindow(dlg, QW_OWNER), c.want);
        WinDestroyWindow(dlg);
    }
    // The host goes last, after the dialogs it owns.
    WinDestroyWindow(host);
}

// No template in these tests is registered under 999, so loading has to fail with a null handle.
TEST_F(DialogFrame, MissingTemplateGivesNullAndShowsNothing) {
    EXPECT_EQ(LoadDialogWindow(HWND_DESKTOP, 999, TestDlgProc, nullptr), NULLHANDLE);
}

}  // namespace
