// main_fixture.h: the real main window over a small configuration file in a temp
// directory, with a fixed clock, captured program starts and answered boxes.
#pragma once

#include "pm/pmtest.h"
#include "res/ids.h"
#include "scheduler/scheduler.h"
#include "store/event_table.h"
#include "tests/fixture_bytes.h"
#include "tests/table_builder.h"
#include "ui/main_window.h"
#include "ui_anchor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mainfix {

// Call this before Open, because the window reads the file while it is being created. The options
// take any LONG, so a test can also write 2.
inline void WriteConfig(const std::string& path, const std::vector<EventSpec>& events, LONG startMinimized,
                        LONG executeOnSelection) {
    WriteBytes(path, BuildTableImage(events, {.startMinimized = startMinimized,
                                              .executeOnSelection = executeOnSelection}));
}

// Wednesday 15 May 2024, 09:02.
inline CLOCKREADING FixedClock() {
    // The fields run hour, minute, weekday, year, month, day. The weekday is not worked out from
    // the date: 3 is Wednesday counted from Sunday as 0, so a new date needs a new weekday too.
    return CLOCKREADING{9, 2, 3, 2024, 5, 15};
}

// Expected deliveries by control id, resolved against the window once it exists.
#define ON_MAIN 0
#define ON_ANY 0xFFFF
// Holds ids and plain numbers instead of handles, so that a sequence can be a constant built
// before a window exists. Rows whose parameters are not compared set fCheckParams to FALSE and
// leave mp1 and mp2 at 0.
struct STEP {
    USHORT idWindow;
    ULONG msg;
    PMRECKIND kind;
    BOOL fCheckParams;
    ULONG mp1;
    ULONG mp2;
};

// A test writes its configuration, calls Open and then drives the window. SetUp swaps process-wide
// hooks (clock, box answerer, program starter, modal timeout) and clears the global event_info, so
// TearDown has to put the hooks back; two of the lambdas hold this and must not outlive the test.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hab = UiTestAnchor();
        ASSERT_NE(hab, NULLHANDLE);
        char tmpl[] = "/tmp/tavorine-mainXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        cfg = dir + "/TAVORINE.CFG";
        snprintf(configPath, sizeof configPath, "%s", cfg.c_str());
        memset(&event_info, 0, sizeof event_info);
        pfnReadClock = FixedClock;
        // The box is recorded before it is answered, so boxes already holds it while answer runs.
        // With answer unset, a box gets MBID_OK.
        PmSetMessageBoxAnswerer([this](const PMMSGBOXCALL& call) {
            boxes.push_back(call);
            return answer ? answer(call) : ULONG(MBID_OK);
        });
        PmSetSessionStarter([this](const STARTDATA& sd) {
            launched.push_back(sd.PgmTitle ? sd.PgmTitle : "");
            return APIRET(0);
        });
        PmSetModalTimeout(10000, [] { ADD_FAILURE() << "a modal loop did not end"; });
    }

    void TearDown() override {
        if (hwnd) WinDestroyWindow(hwnd);
        // Pending messages run off while the answerer and starter are still in place.
        // PmRunUntilIdle stops at a WM_QUIT and leaves it queued, so the peek loop below takes out
        // what remains; otherwise the next test's loop would end at once.
        PmRunUntilIdle(hab);
        QMSG qmsg;
        while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
        }
        PmSetModalTimeout(0, nullptr);
        PmSetMessageBoxAnswerer(nullptr);
        PmSetSessionStarter(nullptr);
        pfnReadClock = ReadLocalClock;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Creates the window as start-up does, then lets the loop run its first messages.
    void Open(bool runLoop = true) {
        // With runLoop false the posted messages stay queued, and a test can look at the window
        // before its list is filled.
        hwnd = LoadMainWindow(HWND_DESKTOP, calloc(1, sizeof(PVOID)));
        ASSERT_NE(hwnd, NULLHANDLE);
        cnr = WinWindowFromID(hwnd, IDC_CONTAINER);
        ASSERT_NE(cnr, NULLHANDLE);
        if (runLoop) {
            ASSERT_TRUE(PmRunUntilIdle(hab));
        }
    }

    // Needs an open window, and must run again for each new one, since the handles it returns
    // belong to the present hwnd.
    std::vector<PMEXPECT> Resolve(const std::vector<STEP>& steps) const {
        std::vector<PMEXPECT> out;
        for (const STEP& s : steps) {
            HWND h = s.idWindow == ON_MAIN ? hwnd : s.idWindow == ON_ANY ? NULLHANDLE : WinWindowFromID(hwnd, s.idWindow);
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

    std::vector<EventCnrRecord*> Records() const {
        std::vector<EventCnrRecord*> out;
        auto* rec = static_cast<EventCnrRecord*>(PVOIDFROMMR(
            WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        // The bound ends the walk even if the chain of records loops. It lets one record more than
        // MAX_EVENTS through, so an overfull list still shows as a wrong count.
        while (rec && out.size() <= MAX_EVENTS) {
            out.push_back(rec);
            rec = static_cast<EventCnrRecord*>(
                PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        }
        return out;
    }

    // Each record belongs to the slot of its position and points into it.
    void ExpectRecordsMatchTable() const {
        std::vector<EventCnrRecord*> records = Records();
        ASSERT_EQ(LONG(records.size()), event_info.eventCount);
        ASSERT_EQ(PmCnrRowCount(cnr), event_info.eventCount);
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const EventRecord& slot = event_info.events[i];
            const EventCnrRecord* r = records[i];
            EXPECT_EQ(r->ulId, ULONG(i + 1));
            // The name is the record's own copy, because a full field in the slot has no
            // terminator; hence strnlen below. The other texts are compared as pointers, since the
            // list must show changes in the slot without a rebuild.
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

    // Columns count by position, shown or not: COL_ID is 7 and COL_LAST 8, though the id has no
    // visible title.
    std::string Cell(LONG row, LONG column) const { return PmCnrCellText(cnr, row, column); }

    std::string ClockText() const {
        char text[16] = "";
        WinQueryDlgItemText(hwnd, IDC_CLOCK, sizeof text, text);
        return text;
    }

    ULONG Checked(ULONG id) const { return LONGFROMMR(WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, MPVOID, MPVOID)); }

    HAB hab = NULLHANDLE;
    HWND hwnd = NULLHANDLE;
    HWND cnr = NULLHANDLE;
    std::string dir;
    std::string cfg;
    std::vector<PMMSGBOXCALL> boxes;
    std::function<ULONG(const PMMSGBOXCALL&)> answer;
    std::vector<std::string> launched;
};

// Column positions, in insertion order.
enum { COL_ICON, COL_NAME, COL_PROGRAM, COL_PARAMETERS, COL_DAYS, COL_TIME, COL_RAN, COL_ID, COL_LAST, COL_NEXT };

}  // namespace mainfix
