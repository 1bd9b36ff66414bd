// ui_fixture.h: the real main window over a configuration file in a temp
// directory, with a fixed clock, captured program starts, answered message boxes
// and a guard on every modal loop.
#pragma once

#include "pm/pmtest.h"
#include "res/ids.h"
#include "scheduler/scheduler.h"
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
inline std::vector<BYTE> BuildImage(const std::vector<EventDesc>& events, LONG startMinimized = 0,
                                    LONG executeOnSelection = 0) {
    return BuildTableImage(
        events, {.startMinimized = startMinimized, .executeOnSelection = executeOnSelection, .freeSlotFill = 0x5A});
}

// The deliveries a test about commands cares about: commands, closing, the
// private messages and the boxes; control traffic and painting are left out.
inline std::vector<PMDELIVERY> CommandTraffic(const std::vector<PMDELIVERY>& all) {
    std::vector<PMDELIVERY> kept;
    for (const PMDELIVERY& d : all) {
        bool interesting = d.kind == PMREC_MSGBOX || d.msg == WM_COMMAND || d.msg == WM_CLOSE || d.msg == WM_DESTROY ||
                           d.msg == WM_QUIT || (d.msg >= UM_HIDE && d.msg <= UM_RELOAD);
        if (interesting) {
            kept.push_back(d);
        }
    }
    return kept;
}

// The file as the main window's tests write it: free slots zero.
inline void WriteConfig(const std::string& path, const std::vector<EventDesc>& events, LONG startMinimized,
                        LONG executeOnSelection) {
    WriteBytes(path,
               BuildTableImage(events, {.startMinimized = startMinimized, .executeOnSelection = executeOnSelection}));
}

// Wednesday 15 May 2024, 09:02.
inline CLOCKREADING FixedClock() {
    return CLOCKREADING{9, 2, 3, 2024, 5, 15};
}

// Expected deliveries by control id, resolved against the window once it exists.
#define ON_MAIN 0
#define ON_ANY 0xFFFF
struct STEP {
    USHORT idWindow;
    ULONG msg;
    PMRECKIND kind;
    BOOL fCheckParams;
    ULONG mp1;
    ULONG mp2;
};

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
        // The window's kept size is the test's own, never the user's.
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        memset(&event_info, 0, sizeof event_info);
        editIndex = 0;
        pfnReadClock = FixedClock;
        // A box is answered by answer when set, else by the next of answers, else
        // with Yes or OK.
        PmSetMessageBoxAnswerer([this](const PMMSGBOXCALL& call) {
            boxes.push_back(call);
            if (answer) return answer(call);
            if (!answers.empty()) {
                ULONG next = answers.front();
                answers.pop_front();
                return next;
            }
            return (call.flStyle & MB_YESNO) ? (ULONG)MBID_YES : (ULONG)MBID_OK;
        });
        PmSetSessionStarter([this](const STARTDATA& sd) {
            launched.push_back(sd.PgmTitle ? sd.PgmTitle : "");
            return APIRET(0);
        });
        PmSetModalTimeout(10000, [] { ADD_FAILURE() << "a modal loop ran into the guard timeout"; });
    }

    void TearDown() override {
        PmSetModalHook({});
        if (hwndMain != NULLHANDLE) {
            WinDestroyWindow(hwndMain);
            hwndMain = NULLHANDLE;
        }
        PmRunUntilIdle(hab);
        // A test that ends the program leaves WM_QUIT queued; the next test must not see it.
        QMSG qmsg;
        while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
        }
        PmSetSessionStarter({});
        PmSetMessageBoxAnswerer({});
        PmSetModalTimeout(0, {});
        pfnReadClock = ReadLocalClock;
        unsetenv("XDG_STATE_HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Creates the window over the file as start-up does, then lets the loop run its
    // first messages.
    void Open(bool runLoop = true) {
        hwndMain = LoadMainWindow(HWND_DESKTOP, calloc(1, sizeof(PVOID)));
        ASSERT_NE(hwndMain, NULLHANDLE);
        hwndCnr = WinWindowFromID(hwndMain, IDC_CONTAINER);
        ASSERT_NE(hwndCnr, NULLHANDLE);
        if (runLoop) {
            ASSERT_TRUE(PmRunUntilIdle(hab));
        }
    }

    // Writes the fixture file and opens the real main window over it, its list filled.
    void OpenMainWindow(const std::vector<EventDesc>& events, LONG startMinimized = 0, LONG executeOnSelection = 0) {
        WriteBytes(cfgPath, BuildImage(events, startMinimized, executeOnSelection));
        Open();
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

    void Click(ULONG idControl) { PmClick(WinWindowFromID(hwndMain, idControl)); }

    static HWND Item(HWND dlg, ULONG id) { return WinWindowFromID(dlg, id); }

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

    std::vector<PMEXPECT> Resolve(const std::vector<STEP>& steps) const {
        std::vector<PMEXPECT> out;
        for (const STEP& s : steps) {
            HWND h = s.idWindow == ON_MAIN  ? hwndMain
                     : s.idWindow == ON_ANY ? NULLHANDLE
                                            : WinWindowFromID(hwndMain, s.idWindow);
            out.push_back(PMEXPECT{h, s.msg, s.kind, s.fCheckParams, MPFROMLONG(s.mp1), MPFROMLONG(s.mp2)});
        }
        return out;
    }

    // The deliveries of the messages named, and every message box.
    static std::vector<PMDELIVERY> Only(const std::vector<PMDELIVERY>& all, const std::vector<ULONG>& msgs) {
        std::vector<PMDELIVERY> out;
        for (const PMDELIVERY& d : all) {
            bool wanted = d.kind == PMREC_MSGBOX;
            for (ULONG m : msgs) wanted = wanted || d.msg == m;
            if (wanted) out.push_back(d);
        }
        return out;
    }

    // The same, with only the tick's own timer among the timers: on a busy machine
    // the tick's slice can be spent before a start, which then goes to the launch
    // timer, whose deliveries come between.
    static std::vector<PMDELIVERY> OnlyTick(const std::vector<PMDELIVERY>& all, const std::vector<ULONG>& msgs) {
        std::vector<PMDELIVERY> out = Only(all, msgs);
        std::erase_if(out, [](const PMDELIVERY& d) { return d.msg == WM_TIMER && SHORT1FROMMP(d.mp1) != ID_TIMER; });
        return out;
    }

    std::vector<EventCnrRecord*> Records() const {
        std::vector<EventCnrRecord*> out;
        auto* rec = static_cast<EventCnrRecord*>(
            PVOIDFROMMR(WinSendMsg(hwndCnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (rec && out.size() <= MAX_EVENTS) {
            out.push_back(rec);
            rec = static_cast<EventCnrRecord*>(
                PVOIDFROMMR(WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        }
        return out;
    }

    // Each record belongs to the slot of its position and points into it.
    void ExpectRecordsMatchTable() const {
        std::vector<EventCnrRecord*> records = Records();
        ASSERT_EQ(LONG(records.size()), event_info.eventCount);
        ASSERT_EQ(PmCnrRowCount(hwndCnr), event_info.eventCount);
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const EventRecord& slot = event_info.events[i];
            const EventCnrRecord* r = records[i];
            EXPECT_EQ(r->ulId, ULONG(i + 1));
            EXPECT_EQ(r->core.pszIcon, r->szName);
            EXPECT_EQ(std::string(r->szName), std::string(slot.name, strnlen(slot.name, sizeof slot.name)));
            EXPECT_EQ(r->pszProgram, slot.program);
            EXPECT_EQ(r->pszParameters, slot.parameters);
            EXPECT_EQ(r->pszDays, slot.dayText);
            EXPECT_EQ(r->pszTime, slot.startText);
            EXPECT_EQ(r->pszRan, slot.ranFlag);
            EXPECT_EQ(r->pszLast, slot.lastRunText);
            EXPECT_EQ(r->pszNext, event_status[i].nextRunText);
            EXPECT_NE(r->core.hptrIcon, NULLHANDLE);
        }
    }

    std::string Cell(LONG row, LONG column) const { return PmCnrCellText(hwndCnr, row, column); }

    std::string ClockText() const {
        char text[16] = "";
        WinQueryDlgItemText(hwndMain, IDC_CLOCK, sizeof text, text);
        return text;
    }

    ULONG Checked(ULONG id) const { return LONGFROMMR(WinSendDlgItemMsg(hwndMain, id, BM_QUERYCHECK, MPVOID, MPVOID)); }

    HAB hab = NULLHANDLE;
    std::string dir, cfgPath, bakPath;
    HWND hwndMain = NULLHANDLE;
    HWND hwndCnr = NULLHANDLE;
    HWND hwndEditor = NULLHANDLE;
    int editorOpened = 0;
    std::vector<PMMSGBOXCALL> boxes;
    std::deque<ULONG> answers;
    std::function<ULONG(const PMMSGBOXCALL&)> answer;
    std::vector<std::string> launched;  // the title of every program started
};

// The main window's own tests, under the name they have always had.
using MainWindowFixture = UiFixture;

// Column positions, in insertion order.
enum { COL_ICON, COL_NAME, COL_PROGRAM, COL_PARAMETERS, COL_DAYS, COL_TIME, COL_RAN, COL_ID, COL_LAST, COL_NEXT };
