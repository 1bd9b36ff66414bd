// pm_fixture.h: what the platform layer's tests share: the application, a guard
// against hanging modal loops, a scriptable dialog procedure and small templates.
#pragma once

#include "pm/window/window.h"
#include "pm/window/windowtest.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#define UM_ONE (WM_USER + 101)
#define UM_TWO (WM_USER + 102)
#define UM_THREE (WM_USER + 103)
#define UM_FOUR (WM_USER + 104)

#define ID_TESTDLG 900
#define ID_PLAINDLG 901
#define IDT_ENTRY 101
#define IDT_CHECK 102
#define IDT_PUSH 103
#define IDT_LABEL 104
#define IDT_SPIN 105
#define IDT_GROUP 106
#define IDT_NOTAB 107

// The procedure of every test dialog: calls the handler the test set, else the
// platform's default.
extern std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> g_testHandler;
MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

class PmFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A dialog from template id, owned by owner, remembered for destruction.
    HWND Load(ULONG id, HWND owner = HWND_DESKTOP, PVOID createParams = nullptr);

    HAB hab = 0;
    std::vector<HWND> windows;
};
