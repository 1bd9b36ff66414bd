// The main window that grows: the kept size's text and where a restored window
// opens, as plain functions; then the real window resized, its list taking the
// room, its size kept in the state directory and restored at the next start.
#include "ui/window_size.h"
#include "ui_fixture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

struct ParseCase {
    const char* text;
    BOOL fParsed;
    WINDOWSIZE size;
};

TEST(WindowSizeText, ParsesWhatItWritesAndRefusesTheRest) {
    const WINDOWSIZE none = {7, 7, TRUE};
    const ParseCase cases[] = {
        {"size 640 400\nmaximized no\n", TRUE, {640, 400, FALSE}},
        {"maximized yes\nsize 1 32767\n", TRUE, {1, 32767, TRUE}},
        {"size 640 400", TRUE, {640, 400, FALSE}},  // no last newline, no maximized
        {"# a comment\n\n  size   800  600  \nlater-word 1 2 3\n", TRUE, {800, 600, FALSE}},
        {"", FALSE, none},
        {"maximized yes\n", FALSE, none},
        {"size 640\n", FALSE, none},
        {"size 640 400 300\n", FALSE, none},
        {"size 0 400\n", FALSE, none},
        {"size 32768 400\n", FALSE, none},
        {"size 99999999999 400\n", FALSE, none},
        {"size -640 400\n", FALSE, none},
        {"size 6x0 400\n", FALSE, none},
        {"size 640 400\nsize 800 600\n", FALSE, none},
        {"size 640 400\nmaximized 1\n", FALSE, none},
        {"size 640 400\nmaximized yes\nmaximized no\n", FALSE, none},
        {"size 640 400\r\n", FALSE, none},
        {"\x00\xff garbage", FALSE, none},
    };
    for (const ParseCase& c : cases) {
        WINDOWSIZE got = none;
        EXPECT_EQ(ParseWindowSize(c.text, &got), c.fParsed) << c.text;
        EXPECT_EQ(got.cx, c.size.cx) << c.text;
        EXPECT_EQ(got.cy, c.size.cy) << c.text;
        EXPECT_EQ(got.fMaximized, c.size.fMaximized) << c.text;
    }
    for (WINDOWSIZE size : {WINDOWSIZE{478, 239, FALSE}, WINDOWSIZE{32767, 1, TRUE}}) {
        WINDOWSIZE back = {};
        ASSERT_TRUE(ParseWindowSize(FormatWindowSize(size), &back));
        EXPECT_EQ(back.cx, size.cx);
        EXPECT_EQ(back.cy, size.cy);
        EXPECT_EQ(back.fMaximized, size.fMaximized);
    }
}

struct PlaceCase {
    WINDOWSIZE size;
    RECTL area;
    LONG x, y, cx, cy;
};

TEST(WindowSizeText, RestoredWindowIsClampedAndCentredInTheWorkArea) {
    const LONG cxMin = 480, cyMin = 240;
    const PlaceCase cases[] = {
        {{800, 600, FALSE}, {0, 0, 1280, 1024}, 240, 212, 800, 600},
        // Larger than the area: the area, where its panels leave it.
        {{9000, 7000, FALSE}, {0, 30, 1280, 1024}, 0, 30, 1280, 994},
        {{9000, 300, FALSE}, {100, 0, 1380, 1000}, 100, 350, 1280, 300},
        // Smaller than the fonts and controls need: the least size.
        {{100, 50, FALSE}, {0, 0, 1280, 1024}, 400, 392, 480, 240},
        // An area smaller than the least size: the least size, overhanging evenly.
        {{800, 600, FALSE}, {0, 0, 400, 200}, -40, -20, 480, 240},
    };
    for (const PlaceCase& c : cases) {
        SWP swp = PlaceRestoredWindow(c.size, cxMin, cyMin, c.area);
        EXPECT_EQ(swp.x, c.x) << c.size.cx;
        EXPECT_EQ(swp.y, c.y) << c.size.cx;
        EXPECT_EQ(swp.cx, c.cx) << c.size.cx;
        EXPECT_EQ(swp.cy, c.cy) << c.size.cx;
        EXPECT_EQ(swp.fl, SWP_SIZE | SWP_MOVE);
    }
    EXPECT_EQ(PlaceRestoredWindow({800, 600, TRUE}, cxMin, cyMin, {0, 0, 1280, 1024}).fl,
              SWP_SIZE | SWP_MOVE | SWP_MAXIMIZE);
}

// Column positions of the FIELDINFOs, in insertion order.
enum { COL_PROGRAM = 2, COL_PARAMS = 3 };

const char kLongProgram[] = "/usr/local/bin/a-rather-long-program-name-for-the-list";

class GrowingWindowTest : public UiFixture {
protected:
    std::string StatePath() { return dir + "/state/tavorine/main-window"; }

    std::string StateText() {
        std::ifstream in(StatePath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void WriteState(const std::string& text) {
        std::filesystem::create_directories(dir + "/state/tavorine");
        std::ofstream(StatePath(), std::ios::binary) << text;
    }

    SWP Pos(HWND hwnd) {
        SWP swp = {};
        EXPECT_TRUE(WinQueryWindowPos(hwnd, &swp));
        return swp;
    }

    void Resize(LONG cx, LONG cy) {
        WinSetWindowPos(hwndMain, NULLHANDLE, 0, 0, cx, cy, SWP_SIZE);
        PmRunUntilIdle(hab);
    }

    // What ends a resize: the quiet moment after it, here its timer at once.
    void EndResize() {
        PmFireTimers(hwndMain);
        PmRunUntilIdle(hab);
    }

    void Reopen() {
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        PmRunUntilIdle(hab);
        Open();
    }
};

TEST_F(GrowingWindowTest, ListTakesTheRoomAndTheRowsBelowKeepTheirPlaces) {
    OpenMainWindow({{"Backup", kLongProgram, "", "23:30"}, {"Tea", "ls", "", "16:00"}});
    const SWP least = Pos(hwndMain);
    const SWP list = Pos(hwndCnr);
    const HWND below[] = {WinWindowFromID(hwndMain, IDC_ADD), WinWindowFromID(hwndMain, IDC_CLOCK),
                          WinWindowFromID(hwndMain, MINIMIZED), WinWindowFromID(hwndMain, IDC_LABEL)};
    SWP before[4];
    for (int i = 0; i < 4; ++i) before[i] = Pos(below[i]);
    EXPECT_NE(PmCnrToolTip(hwndCnr, 0, COL_PROGRAM), "") << "the long command fits the least size";
    PMCNRWORK work = PmCnrWork(hwndCnr);

    // Wider and taller step by step, as a drag does.
    for (LONG step = 1; step <= 8; ++step) Resize(least.cx + step * 70, least.cy + step * 30);
    const SWP grown = Pos(hwndMain);
    EXPECT_EQ(grown.cx, least.cx + 560);
    EXPECT_EQ(grown.cy, least.cy + 240);
    const SWP bigList = Pos(hwndCnr);
    EXPECT_EQ(bigList.x, list.x);
    EXPECT_EQ(bigList.y, list.y);
    EXPECT_EQ(bigList.cx, list.cx + 560);
    EXPECT_EQ(bigList.cy, list.cy + 240);
    for (int i = 0; i < 4; ++i) {
        SWP now = Pos(below[i]);
        EXPECT_EQ(now.x, before[i].x) << i;
        EXPECT_EQ(now.y, before[i].y) << i;
        EXPECT_EQ(now.cx, before[i].cx) << i;
    }
    // The long command is whole now, and no cell was measured again for it: the
    // widths the cells had were fitted to the new room.
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 0, COL_PROGRAM), "");
    EXPECT_EQ(PmCnrWork(hwndCnr).cCellsMeasured, work.cCellsMeasured);
    LONG left = 0, cx = 0, cxPane = 0;
    ASSERT_TRUE(PmCnrColumnExtent(hwndCnr, COL_PARAMS, &left, &cx, &cxPane));
    EXPECT_LE(left + cx, cxPane);

    // Never smaller than it opened.
    Resize(100, 50);
    EXPECT_EQ(Pos(hwndMain).cx, least.cx);
    EXPECT_EQ(Pos(hwndMain).cy, least.cy);
    EXPECT_EQ(Pos(hwndCnr).cx, list.cx);
    EXPECT_EQ(Pos(hwndCnr).cy, list.cy);
}

TEST_F(GrowingWindowTest, SizeIsKeptOnceTheResizeEndsAndRestoredAtTheNextStart) {
    OpenMainWindow({{"Backup", kLongProgram, "", "23:30"}});
    const std::vector<BYTE> table = ReadBytes(cfgPath);
    const SWP least = Pos(hwndMain);
    const SWP listLeast = Pos(hwndCnr);
    // Opening and closing at the template's size writes nothing.
    Reopen();
    EXPECT_FALSE(std::filesystem::exists(StatePath()));

    Resize(least.cx + 200, least.cy + 100);
    EXPECT_FALSE(std::filesystem::exists(StatePath())) << "written while the resize goes on";
    EndResize();
    EXPECT_EQ(StateText(), FormatWindowSize({least.cx + 200, least.cy + 100, FALSE}));
    struct stat st;
    ASSERT_EQ(stat(StatePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((dir + "/state/tavorine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadBytes(cfgPath), table) << "the size went into the table";

    // A resize the window is destroyed in the middle of is kept as it ends.
    Resize(least.cx + 300, least.cy + 150);
    Reopen();
    EXPECT_EQ(StateText(), FormatWindowSize({least.cx + 300, least.cy + 150, FALSE}));
    EXPECT_EQ(Pos(hwndMain).cx, least.cx + 300);
    EXPECT_EQ(Pos(hwndMain).cy, least.cy + 150);
    EXPECT_EQ(Pos(hwndCnr).cx, listLeast.cx + 300);
    EXPECT_EQ(Pos(hwndCnr).cy, listLeast.cy + 150);

    // Larger than the screen (the test's is 800 by 600): the screen.
    WriteState("size 5000 4000\nmaximized no\n");
    Reopen();
    RECTL area = {};
    ASSERT_TRUE(PmQueryWorkArea(&area));
    EXPECT_EQ(Pos(hwndMain).cx, area.xRight - area.xLeft);
    EXPECT_EQ(Pos(hwndMain).cy, area.yTop - area.yBottom);
}

TEST_F(GrowingWindowTest, MaximizedIsKeptWithTheRestoredSize) {
    WriteState("size 700 400\nmaximized yes\n");
    OpenMainWindow({{"Backup", "ls", "", "23:30"}});
    EXPECT_TRUE(Pos(hwndMain).fl & SWP_MAXIMIZE);
    EXPECT_EQ(WinQueryWindowUShort(hwndMain, QWS_CXRESTORE), 700);
    EXPECT_EQ(WinQueryWindowUShort(hwndMain, QWS_CYRESTORE), 400);
    WinSetWindowPos(hwndMain, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    PmRunUntilIdle(hab);
    EndResize();
    EXPECT_FALSE(Pos(hwndMain).fl & SWP_MAXIMIZE);
    EXPECT_EQ(StateText(), FormatWindowSize({700, 400, FALSE}));
}

TEST_F(GrowingWindowTest, GarbledOrForeignStateGivesTheDefaultSize) {
    OpenMainWindow({{"Backup", "ls", "", "23:30"}});
    const SWP least = Pos(hwndMain);
    WinDestroyWindow(hwndMain);
    hwndMain = NULLHANDLE;
    for (const char* text : {"size 700\n", "garbage", "size 700 400\nmaximized perhaps\n"}) {
        WriteState(text);
        Open();
        EXPECT_EQ(Pos(hwndMain).cx, least.cx) << text;
        EXPECT_EQ(Pos(hwndMain).cy, least.cy) << text;
        EXPECT_FALSE(Pos(hwndMain).fl & SWP_MAXIMIZE) << text;
        EXPECT_TRUE(boxes.empty()) << text;
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        EXPECT_EQ(StateText(), text) << "rewritten though nobody resized it";
    }
    // A FIFO in its place is neither waited on nor read.
    std::filesystem::remove(StatePath());
    ASSERT_EQ(mkfifo(StatePath().c_str(), 0600), 0);
    Open();
    EXPECT_EQ(Pos(hwndMain).cx, least.cx);
}

}  // namespace
