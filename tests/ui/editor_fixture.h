// editor_fixture.h: the real main window over a configuration file in a temp
// directory, with answered message boxes and a guard on every modal loop.
#pragma once

#include "pm/pmtest.h"
#include "res/ids.h"
#include "store/event_table.h"
#include "tests/fixture_bytes.h"
#include "tests/table_builder.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "ui_anchor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Every box of the system: parent the desktop, window id 256, the given owner.
inline void ExpectBox(const PMMSGBOXCALL& box, const char* text, const char* caption, ULONG flStyle, HWND owner) {
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.flStyle, flStyle);
    EXPECT_EQ(box.hwndOwner, owner);
    EXPECT_EQ(box.hwndParent, HWND_DESKTOP);
    EXPECT_EQ(box.idWindow, 256u);
}

// A whole image holding the events in slots 0.. and, in every free slot, the byte
// 0x5A, so a test sees whether a free slot was written.
inline std::vector<BYTE> BuildImage(const std::vector<EventSpec>& events, LONG startMinimized = 0,
                                    LONG executeOnSelection = 0) {
    return BuildTableImage(events, {.startMinimized = startMinimized,
                                    .executeOnSelection = executeOnSelection,
                                    .freeSlotFill = 0x5A});
}

// The deliveries a test about commands cares about: commands, closing, the
// private messages and the boxes; control traffic and painting are left out.
inline std::vector<PMDELIVERY> CommandTraffic(const std::vector<PMDELIVERY>& all) {
    std::vector<PMDELIVERY> kept;
    for (const PMDELIVERY& d : all) {
        bool interesting = d.kind == PMREC_MSGBOX || d.msg == WM_COMMAND || d.msg == WM_CLOSE ||
                           d.msg == WM_DESTROY || d.msg == WM_QUIT || (d.msg >= UM_HIDE && d.msg <= UM_RELOAD);
        if (interesting) {
            kept.push_back(d);
        }
    }
    return kept;
}

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hab = UiTestAnchor();
        ASSERT_NE(hab, NULLHANDLE);
        char pattern[] = "/tmp/tavorine-ui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        cfgPath = dir + "/TAVORINE.CFG";
        bakPath = dir + "/TAVORINE.BAK";
        snprintf(configPath, sizeof configPath, "%s", cfgPath.c_str());
        memset(&event_info, 0, sizeof event_info);
        editIndex = 0;
        PmSetMessageBoxAnswerer([this](const PMMSGBOXCALL& call) {
            boxes.push_back(call);
            if (!answers.empty()) {
                ULONG answer = answers.front();
                answers.pop_front();
                return answer;
            }
            return (call.flStyle & MB_YESNO) ? (ULONG)MBID_YES : (ULONG)MBID_OK;
        });
        PmSetModalTimeout(10000, [] { ADD_FAILURE() << "a modal loop ran into the guard timeout"; });
    }

    void TearDown() override {
        PmSetModalHook({});
        PmSetSessionStarter({});
        if (hwndMain != NULLHANDLE) {
            WinDestroyWindow(hwndMain);
            hwndMain = NULLHANDLE;
        }
        // A test that ends the program leaves WM_QUIT queued; the next test must not see it.
        QMSG qmsg;
        while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
        }
        PmSetMessageBoxAnswerer({});
        PmSetModalTimeout(0, {});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Writes the fixture file and opens the real main window over it, its list filled.
    void OpenMainWindow(const std::vector<EventSpec>& events, LONG startMinimized = 0, LONG executeOnSelection = 0) {
        WriteBytes(cfgPath, BuildImage(events, startMinimized, executeOnSelection));
        hwndMain = LoadMainWindow(HWND_DESKTOP, calloc(1, sizeof(void*)));
        ASSERT_NE(hwndMain, NULLHANDLE);
        PmRunUntilIdle(hab);
        hwndCnr = WinWindowFromID(hwndMain, IDC_CONTAINER);
        ASSERT_NE(hwndCnr, NULLHANDLE);
        ASSERT_EQ(PmCnrRowCount(hwndCnr), (LONG)events.size());
        boxes.clear();
    }

    // Does what the user does to the main window and runs the loop until idle; a
    // modal editor that opens meanwhile is driven by drive, or closed by its
    // window's close button when there is none.
    void Act(const std::function<void()>& userAction, const std::function<void(HWND)>& drive = {}) {
        editorOpened = 0;
        hwndEditor = NULLHANDLE;
        PmSetModalHook([this, drive](HWND dlg) {
            editorOpened++;
            hwndEditor = dlg;
            if (drive) {
                drive(dlg);
            } else {
                PmCloseWindow(dlg);
            }
        });
        userAction();
        PmRunUntilIdle(hab);
        PmSetModalHook({});
    }

    void Click(ULONG idControl) {
        PmClick(WinWindowFromID(hwndMain, idControl));
    }

    static HWND Item(HWND dlg, ULONG id) {
        return WinWindowFromID(dlg, id);
    }

    static LONG SpinValue(HWND dlg, ULONG id) {
        LONG value = -999;
        WinSendDlgItemMsg(dlg, id, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
        return value;
    }

    static bool Checked(HWND dlg, ULONG id) {
        return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    }

    static std::string Text(HWND dlg, ULONG id) {
        CHAR buffer[512];
        buffer[0] = '\0';
        WinQueryDlgItemText(dlg, id, sizeof buffer, buffer);
        return buffer;
    }

    std::vector<std::string> ListNames() {
        std::vector<std::string> names;
        for (LONG row = 0; row < PmCnrRowCount(hwndCnr); row++) {
            names.push_back(PmCnrCellText(hwndCnr, row, 1));
        }
        return names;
    }

    // The hidden ids of the list's records, in item order, as the commands read them.
    std::vector<ULONG> ListIds() {
        std::vector<ULONG> ids;
        MRESULT mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
        while (mr != nullptr && ids.size() <= MAX_EVENTS) {
            const EventCnrRecord* record = static_cast<const EventCnrRecord*>(PVOIDFROMMR(mr));
            ids.push_back(record->ulId);
            mr = WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(record), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
        }
        return ids;
    }

    HAB hab = NULLHANDLE;
    std::string dir, cfgPath, bakPath;
    HWND hwndMain = NULLHANDLE;
    HWND hwndCnr = NULLHANDLE;
    HWND hwndEditor = NULLHANDLE;
    int editorOpened = 0;
    std::vector<PMMSGBOXCALL> boxes;
    std::deque<ULONG> answers;
};
