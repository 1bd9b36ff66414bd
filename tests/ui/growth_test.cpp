// The real main window used again and again: the editor saved, cancelled and
// closed, the views, the commands and their boxes leave the process as they found
// it, and a tick that starts every event repaints the list without starting threads.
#include "ui_fixture.h"
#include "scheduler/scheduler.h"
#include "tests/growth_check.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using growth::ExpectNoGrowth;

constexpr LONG kRanColumn = 6;  // "Ran", in insertion order

class GrowthUiTest : public UiFixture {
protected:
    std::vector<EventDesc> Events(int count) {
        static std::vector<std::string> names;
        names.clear();
        for (int i = 0; i < count; i++) names.push_back("Z\xfcrich " + std::to_string(i + 1));
        std::vector<EventDesc> events;
        for (const std::string& name : names) events.push_back(EventDesc{name.c_str(), "/usr/bin/printf"});
        return events;
    }

    // Lets the editor paint, as a user sees it before acting, then acts.
    void Shown(HWND, const std::function<void()>& act) {
        PmRunUntilIdle(hab);
        act();
    }

    void SelectFirst() {
        PmSelectRecord(hwndCnr, 0);
        PmRunUntilIdle(hab);
    }
};

TEST_F(GrowthUiTest, EditorViewsAndCommandsLeaveNothingBehind) {
    OpenMainWindow(Events(20));
    struct Case {
        const char* name;
        std::function<void()> cycle;
    };
    const Case cases[] = {
        {"editor cancelled",
         [&] {
             Act([&] { Click(IDC_ADD); }, [&](HWND dlg) { Shown(dlg, [dlg] { PmClick(Item(dlg, IDE_CANCEL)); }); });
             ASSERT_EQ(editorOpened, 1);
         }},
        {"editor closed by its close button",
         [&] {
             Act([&] { Click(IDC_ADD); }, [&](HWND dlg) { Shown(dlg, [dlg] { PmCloseWindow(dlg); }); });
             ASSERT_EQ(editorOpened, 1);
         }},
        {"editor saved",
         [&] {
             SelectFirst();
             Act([&] { Click(IDC_EDIT); }, [&](HWND dlg) { Shown(dlg, [dlg] { PmClick(Item(dlg, IDE_SAVE)); }); });
             ASSERT_EQ(editorOpened, 1);
         }},
        {"icon view and back",
         [&] {
             PmSelectMenuItem(hwndMain, IDM_ICON);
             PmRunUntilIdle(hab);
             PmSelectMenuItem(hwndMain, IDM_DETAILS);
             PmRunUntilIdle(hab);
         }},
        {"delete answered no, reset",
         [&] {
             SelectFirst();
             answers.push_back(MBID_NO);
             Act([&] { Click(IDC_DELETE); });
             PmSelectMenuItem(hwndMain, IDM_RESET);
             PmRunUntilIdle(hab);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(TAVORINE_COUNTS_THREADS)
        PmEndPoolThreads();
        int threadsBefore = g_threadsStarted.load();
        c.cycle();
        EXPECT_EQ(g_threadsStarted.load(), threadsBefore) << "the cycle started a thread";
#endif
        // The boxes are the test's own record; it must not count as growth.
        ExpectNoGrowth(hab, [&] {
            c.cycle();
            boxes.clear();
        });
        ASSERT_EQ(PmCnrRowCount(hwndCnr), 20);
    }
}

[[maybe_unused]] CLOCKREADING EightOClock() {
    return CLOCKREADING{8, 0, 1, 2024, 3, 4};
}

TEST_F(GrowthUiTest, ATickThatStartsEveryEventRepaintsTheListWithoutStartingThreads) {
#if !defined(TAVORINE_COUNTS_THREADS)
    GTEST_SKIP() << "thread starts are not counted under the sanitizers";
#else
    // From before the first paint: a list this long has a tall scroll bar.
    PmEndPoolThreads();
    int threadsBefore = g_threadsStarted.load();
    OpenMainWindow(Events(MAX_EVENTS));
    PmRunUntilIdle(hab);
    EXPECT_EQ(g_threadsStarted.load(), threadsBefore) << "the first paint handed work to a pool of threads";
    int started = 0;
    PmSetSessionStarter([&started](const STARTDATA&) {
        started++;
        return (APIRET)NO_ERROR;
    });
    pfnReadClock = EightOClock;

    WinSendMsg(hwndMain, WM_TIMER, MPFROMLONG(ID_TIMER), MPVOID);
    PmRunUntilIdle(hab);

    pfnReadClock = ReadLocalClock;
    EXPECT_EQ(started, MAX_EVENTS);
    for (LONG row : {0L, 124L, 249L}) EXPECT_EQ(PmCnrCellText(hwndCnr, row, kRanColumn), "Y") << row;
    EXPECT_EQ(g_threadsStarted.load(), threadsBefore) << "the repaint handed work to a pool of threads";
#endif
}

}  // namespace
