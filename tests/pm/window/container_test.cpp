// The container control, driven through the real message path: a registered
// dialog template holds one container, and every request goes through WinSendMsg.
#include "pm/window/internal.h"
#include "pm/window/window.h"
#include "pm/window/windowtest.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <QWidget>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The template below and the WinLoadDlg call in SetUp meet only through this id, so the two uses
// must stay the same.
constexpr USHORT IDD_CNRTEST = 0x7C10;
constexpr USHORT IDC_CNR = 1000;

// Several tests rest on these style bits. With CCS_SINGLESEL a newly selected record takes the
// selection from the old one, and CCS_READONLY goes with the check that opening a record creates
// no QLineEdit.
const DLGTCONTROL cnrControls[] = {
    {WC_CONTAINER, IDC_CNR,
     WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP | CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_VERIFYPOINTERS | CCS_READONLY,
     4, 39, 312, 85, nullptr, FALSE, 0, 0},
};
// clang-format off
const DLGTEMPLATE cnrDialog = {IDD_CNRTEST, "container test", WS_CLIPSIBLINGS,
                               FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER, 0, 0, 319, 126, cnrControls, 1};
// clang-format on
const bool registered = PmRegisterDialog(&cnrDialog);

// The strings a record points at, as the application's table holds them.
struct Slot {
    // Filled with strcpy, which checks no length, so a city may have at most 63 bytes before its
    // terminator. The longest one used here, "Ouagadougou, Burkina Faso", takes 25.
    CHAR city[64];
    ULONG count;
};

// A record as the application lays it out behind the RECORDCORE header.
struct TestRecord {
    // The header has to stay the first member. The tests turn a RECORDCORE pointer into a
    // TestRecord pointer and back, and the column offsets for the header and for the fields behind
    // it are both counted from the start of the same block.
    RECORDCORE core;  // core.pszIcon points at szName
    PSZ pszCity;
    ULONG ulId;
    ULONG ulCount;
    // The name lies inside the container's block and goes away with it, while the city is reached
    // through a pointer to memory of the fixture. AddRecord copies with strcpy, so a name may have
    // at most 31 bytes.
    CHAR szName[32];
};

// Columns in insertion order; "ID" is invisible.
enum { COL_ICON, COL_NAME, COL_CITY, COL_ID, COL_COUNT, COL_N };

// One entry for each WM_CONTROL the dialog gets. The members after mp1 stay zero or null unless
// the message was CN_ENTER and carried a NOTIFYRECORDENTER.
struct Notice {
    ULONG mp1;
    HWND hwndCnr;
    ULONG fKey;
    RECORDCORE* pRecord;
    RECORDCORE* pSelectedThen;  // what CM_QUERYRECORDEMPHASIS answered inside the handler
};
// Kept at namespace scope because the dialog procedure is a plain function with no way to the
// fixture. SetUp empties it, so the counts in a test begin at zero.
std::vector<Notice> notices;
bool destroyOnEnter = false;  // the owner destroys its dialog while it handles CN_ENTER

MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) {
        // The cast is made before the notification code is known, so the pointer may be used only
        // after the CN_ENTER test below has passed.
        auto* nre = static_cast<NOTIFYRECORDENTER*>(PVOIDFROMMP(mp2));
        Notice n{LONGFROMMP(mp1), 0, 0, nullptr, nullptr};
        if (SHORT2FROMMP(mp1) == CN_ENTER && nre) {
            n.hwndCnr = nre->hwndCnr;
            n.fKey = nre->fKey;
            n.pRecord = nre->pRecord;
            // The selection is asked for while the sender is still waiting for this handler to
            // return. This proves that the record was selected before the notification went out,
            // which a query made after the call could not tell.
            n.pSelectedThen = static_cast<RECORDCORE*>(
                PVOIDFROMMR(WinSendMsg(nre->hwndCnr, CM_QUERYRECORDEMPHASIS, MPFROMP(PRECORDCORE_FROM_CMA(CMA_FIRST)),
                                       MPFROMSHORT(CRA_SELECTED))));
        }
        // The notice is stored before the dialog may be destroyed, so nothing after
        // WinDestroyWindow needs the window or the data behind mp2.
        notices.push_back(n);
        if (destroyOnEnter) WinDestroyWindow(hwnd);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Counts the key presses that reach a widget.
struct KeyWatch : QObject {
    int keys = 0;
    // Returning false lets the event go on to the watched widget, so counting changes nothing in
    // how the key is handled.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++keys;
        return false;
    }
};

std::vector<std::string> Titles(std::initializer_list<const char*> l) {
    return {l.begin(), l.end()};
}

class ContainerTest : public ::testing::Test {
protected:
    // A fatal failure in here skips the test body, but GoogleTest still runs TearDown. That is why
    // TearDown looks at the handles before it destroys them.
    void SetUp() override {
        ASSERT_TRUE(registered);
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        notices.clear();
        destroyOnEnter = false;
        hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, IDD_CNRTEST, nullptr);
        ASSERT_NE(hwndDlg, 0u);
        hwndCnr = WinWindowFromID(hwndDlg, IDC_CNR);
        ASSERT_NE(hwndCnr, 0u);
        // The array has no initializer of its own. After this a slot not yet used holds an empty
        // string and a zero count.
        std::memset(places, 0, sizeof places);
    }

    void TearDown() override {
        // Records and columns still held are the container's to free (LeakSanitizer
        // sees it when they are not).
        if (hwndDlg) WinDestroyWindow(hwndDlg);
        // Lets the work that the destruction left behind run while the message queue still exists;
        // the queue goes next and the anchor block last.
        PmRunUntilIdle(hab);
        if (hmq) WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }

    MRESULT Send(ULONG msg, MPARAM mp1, MPARAM mp2) { return WinSendMsg(hwndCnr, msg, mp1, mp2); }

    // Usable only while the container exists. PmFromHwnd answers null for a destroyed handle, and
    // the result is dereferenced here without a check.
    QWidget* CnrWidget() { return PmFromHwnd(hwndCnr)->widget; }

    // Five columns, "Icon" and "Name" in the left pane, split at 160, details view.
    void MakeColumns() {
        // One request hands out all COL_N blocks, linked through pNextFieldInfo. The loop below
        // fills them in enum order, so fields[COL_CITY] is the block of the "City" column and the
        // same number serves as column index in PmCnrCellText.
        auto* first = static_cast<FIELDINFO*>(PVOIDFROMMR(Send(CM_ALLOCDETAILFIELDINFO, MPFROMLONG(COL_N), MPVOID)));
        ASSERT_NE(first, nullptr);
        struct Col {
            const char* title;
            ULONG flData;
            ULONG off;
        } const cols[COL_N] = {
            {"Icon", CFA_BITMAPORICON | CFA_CENTER | CFA_VCENTER, offsetof(RECORDCORE, hptrIcon)},
            {"Name", CFA_STRING | CFA_LEFT | CFA_VCENTER, offsetof(RECORDCORE, pszIcon)},
            {"City", CFA_STRING | CFA_LEFT | CFA_VCENTER, offsetof(TestRecord, pszCity)},
            {"ID", CFA_ULONG | CFA_INVISIBLE | CFA_LEFT | CFA_BOTTOM, offsetof(TestRecord, ulId)},
            {"Count", CFA_ULONG | CFA_RIGHT | CFA_VCENTER, offsetof(TestRecord, ulCount)},
        };
        FIELDINFO* fi = first;
        for (int i = 0; i < COL_N; ++i) {
            ASSERT_NE(fi, nullptr) << "chain ends after " << i;
            EXPECT_EQ(fi->cb, sizeof(FIELDINFO));
            // Checked before the assignment below, since it tests that the block came zeroed from
            // the container.
            EXPECT_EQ(fi->flData, 0u) << "not zeroed";
            fi->flData = cols[i].flData;
            fi->flTitle = CFA_CENTER | CFA_VCENTER | CFA_FITITLEREADONLY;
            fi->pTitleData = const_cast<char*>(cols[i].title);
            // The container finds a cell's value at this distance from the start of the record.
            // For CFA_STRING the place holds a pointer to the text, for CFA_ULONG the number
            // itself.
            fi->offStruct = cols[i].off;
            fields[i] = fi;
            fi = fi->pNextFieldInfo;
        }
        // After COL_N steps the walk must stand on null: a chain that is too short is caught
        // inside the loop, one that is too long here.
        EXPECT_EQ(fi, nullptr) << "the chain is longer than asked";
        // The chain goes in as a whole behind whatever columns are there. The last member says how
        // many blocks to follow, and the reply is the number of columns the container then holds,
        // 5 on an empty one.
        FIELDINFOINSERT fii{sizeof(FIELDINFOINSERT), PFIELDINFO_FROM_CMA(CMA_END), TRUE, COL_N};
        EXPECT_EQ(LONGFROMMR(Send(CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&fii))), ULONG(COL_N));

        CNRINFO ci{};
        ci.cb = sizeof ci;
        // Names the last column of the left pane, so "Icon" and "Name" stand left of the split bar
        // and the later columns right of it. It is sent after the insert, when the column belongs
        // to the container.
        ci.pFieldInfoLast = fields[COL_NAME];
        ASSERT_TRUE(LONGFROMMR(Send(CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PFIELDINFOLAST))));
        // The same structure is used again. It still holds pFieldInfoLast, but the flags of the
        // second message name only the attributes and the split bar, so that member is not taken a
        // second time.
        ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES | CA_MIXEDTARGETEMPH;
        ci.xVertSplitbar = 160;
        ASSERT_TRUE(LONGFROMMR(Send(CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR))));
    }

    TestRecord* Alloc() {
        // CM_ALLOCRECORD takes the bytes wanted behind the header, not the full size, so the
        // header is subtracted. Giving sizeof(TestRecord) would ask for a block larger than the
        // record.
        auto* rec = static_cast<TestRecord*>(
            PVOIDFROMMR(Send(CM_ALLOCRECORD, MPFROMLONG(sizeof(TestRecord) - sizeof(RECORDCORE)), MPFROMSHORT(1))));
        EXPECT_NE(rec, nullptr);
        return rec;
    }

    // Builds and appends the record of slot i, as the application does.
    TestRecord* AddRecord(int i, const char* name, const char* city, ULONG count) {
        TestRecord* rec = Alloc();
        if (!rec) return nullptr;
        std::strcpy(places[i].city, city);
        places[i].count = count;
        std::strcpy(rec->szName, name);
        rec->core.pszIcon = rec->szName;
        rec->core.hptrIcon = WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE);
        // The record keeps only the pointer. A later write into places[i].city changes what the
        // cell shows without any message to the container, and the repaint tests are built on
        // that.
        rec->pszCity = places[i].city;
        rec->ulId = ULONG(i + 1);
        rec->ulCount = count;
        // Appends one record at the end with no parent. TRUE asks for the repaint along with the
        // insert, and the final 1 is the number of records to take from the chain.
        RECORDINSERT ri{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 1};
        // The reply is the number of records now held. Slots must therefore be added in order from
        // 0 into an empty list: slot 2 is the third record and expects 3, and a skipped slot would
        // fail here.
        EXPECT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri))), ULONG(i + 1));
        records[i] = rec;
        return rec;
    }

    void AddThree() {
        AddRecord(0, "Backup", "Lisbon", 3);
        AddRecord(1, "Mail", "Oslo", 14);
        AddRecord(2, "Sync", "Quito", 159);
    }

    // The structure starts zeroed and the reply is not looked at, so a refused query shows up as
    // zeros in the caller's comparisons.
    CNRINFO QueryInfo() {
        CNRINFO ci{};
        Send(CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMLONG(sizeof ci));
        return ci;
    }

    // Searches from the first record on and gives null when none is selected. With single
    // selection the first hit is the only one.
    RECORDCORE* Selected() {
        return static_cast<RECORDCORE*>(PVOIDFROMMR(
            Send(CM_QUERYRECORDEMPHASIS, MPFROMP(PRECORDCORE_FROM_CMA(CMA_FIRST)), MPFROMSHORT(CRA_SELECTED))));
    }

    // Replaces the whole attribute word, not just the view. Flags the caller leaves out are
    // dropped, so SetView(CV_DETAIL) also turns the titles off.
    void SetView(ULONG fl) {
        CNRINFO ci{};
        ci.cb = sizeof ci;
        ci.flWindowAttr = fl;
        ASSERT_TRUE(LONGFROMMR(Send(CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR))));
    }

    // Runs the queue dry after showing the dialog, so that layout and first paint are done before
    // a test reads widths or paint counters.
    void Show() {
        WinShowWindow(hwndDlg, TRUE);
        PmRunUntilIdle(hab);
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndDlg = 0;
    HWND hwndCnr = 0;
    FIELDINFO* fields[COL_N] = {};
    // Pointers into blocks the container owns. After a removal with CMA_FREE the entry stays here
    // but must not be dereferenced any more. The index has to stay below 256; the largest one used
    // is 199.
    TestRecord* records[256] = {};
    // The records point into this array. It belongs to the fixture, which GoogleTest destroys
    // after TearDown, so the strings outlive the container that reads them.
    Slot places[256];
};

TEST_F(ContainerTest, ColumnsGoToTheirPanesAndTheInvisibleOneIsNeverShown) {
    MakeColumns();
    AddThree();
    Show();
    EXPECT_EQ(PmCnrView(hwndCnr), ULONG(CV_DETAIL));
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), Titles({"Icon", "Name"}));
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 1), Titles({"City", "Count"}));
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), 160);

    CNRINFO ci = QueryInfo();
    EXPECT_EQ(ci.cb, sizeof(CNRINFO));
    EXPECT_EQ(ci.cFields, ULONG(COL_N));
    EXPECT_EQ(ci.cRecords, 3u);
    EXPECT_EQ(ci.pFieldInfoLast, fields[COL_NAME]);
    EXPECT_EQ(ci.flWindowAttr, ULONG(CV_DETAIL | CA_DETAILSVIEWTITLES | CA_MIXEDTARGETEMPH));
    EXPECT_EQ(ci.xVertSplitbar, 160);

    // The hidden column carries its value, but no pane shows it, wherever the split is.
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, COL_ID), "");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, COL_COUNT), "159");
    // Slot 2 got the id 3 from AddRecord. The value is in the record even though its cell gives an
    // empty text.
    EXPECT_EQ(reinterpret_cast<TestRecord*>(records[2])->ulId, 3u);
    ci = CNRINFO{};
    ci.cb = sizeof ci;
    // The hidden column itself is made the last one on the left. Counted in insertion order the
    // left pane gets Icon, Name, City and ID, of which three are shown, and only "Count" remains
    // on the right.
    ci.pFieldInfoLast = fields[COL_ID];
    ASSERT_TRUE(LONGFROMMR(Send(CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_PFIELDINFOLAST))));
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), Titles({"Icon", "Name", "City"}));
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 1), Titles({"Count"}));
}

TEST_F(ContainerTest, SetCnrInfoChangesOnlyTheFlaggedFields) {
    MakeColumns();
    Show();
    // Every other field holds something that would show if it were taken.
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pFieldInfoLast = fields[COL_CITY];
    ci.flWindowAttr = CV_ICON;
    ci.xVertSplitbar = 90;
    // Only the split bar is flagged. The city column as last one and the icon view also stand in
    // the structure, so a container that ignored the flags would move a column or change the view,
    // and the checks below would see it.
    ASSERT_TRUE(LONGFROMMR(Send(CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_XVERTSPLITBAR))));
    CNRINFO now = QueryInfo();
    EXPECT_EQ(now.xVertSplitbar, 90);
    EXPECT_EQ(now.pFieldInfoLast, fields[COL_NAME]);
    EXPECT_EQ(now.flWindowAttr, ULONG(CV_DETAIL | CA_DETAILSVIEWTITLES | CA_MIXEDTARGETEMPH));
    EXPECT_EQ(PmCnrView(hwndCnr), ULONG(CV_DETAIL));
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), 90);
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), Titles({"Icon", "Name"}));
}

TEST_F(ContainerTest, QueryCnrInfoFillsNoMoreThanAsked) {
    MakeColumns();
    AddThree();
    // Eight bytes longer than the structure, so that a write past its end is caught as well as one
    // past the size asked for.
    unsigned char buf[sizeof(CNRINFO) + 8];
    std::memset(buf, 0xAB, sizeof buf);
    // The size ends just behind cRecords: that member must be filled in and the next byte must
    // keep its pattern. The reply is the same number of bytes.
    const size_t upTo = offsetof(CNRINFO, cRecords) + sizeof(ULONG);
    EXPECT_EQ(LONGFROMMR(Send(CM_QUERYCNRINFO, MPFROMP(buf), MPFROMLONG(upTo))), ULONG(upTo));
    CNRINFO part;
    // Copied out instead of cast, because a plain byte array need not be aligned for CNRINFO. The
    // members behind cRecords hold only the 0xAB pattern and are not read.
    std::memcpy(&part, buf, sizeof part);
    EXPECT_EQ(part.cRecords, 3u);
    for (size_t i = upTo; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xAB) << "byte " << i << " written";
}

TEST_F(ContainerTest, CellsShowWhatTheRecordPointsAtAtTheNextRepaint) {
    MakeColumns();
    AddThree();
    Show();
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_NAME), "Backup");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 1, COL_CITY), "Oslo");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, COL_COUNT), "159");

    QTableView* table = nullptr;  // the pane that shows "City"
    for (QTableView* t : CnrWidget()->findChildren<QTableView*>())
        if (!t->isColumnHidden(COL_CITY)) table = t;
    ASSERT_NE(table, nullptr);
    // Taken with "Lisbon", "Oslo" and "Quito" in the column, as the width that the longer city has
    // to exceed at the end.
    const int cityWidth = table->columnWidth(COL_CITY);
    ASSERT_GT(cityWidth, 0);
    const ULONG paints = PmCnrPaintCount(hwndCnr);

    // The application writes into the memory the record points at, and changes
    // one of its pointers, then asks for a repaint: nothing is rebuilt.
    std::strcpy(places[1].city, "Ouagadougou, Burkina Faso");
    // Static, because the record keeps pointing at it until the container is destroyed in
    // TearDown, after this function has returned.
    static CHAR other[] = "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC";  // UTF-8
    records[2]->pszCity = other;
    // A null string pointer is a legal cell and must show as empty text.
    records[0]->pszCity = nullptr;
    // Above 2147483647, the largest signed 32-bit value, so a cell formatted as a signed number
    // would show a negative one.
    records[0]->ulCount = 4000000000u;
    // This is the only thing the container is told. It has to find the changed texts itself when
    // it paints.
    WinInvalidateRect(hwndCnr, nullptr, TRUE);
    PmRunUntilIdle(hab);

    EXPECT_GT(PmCnrPaintCount(hwndCnr), paints);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 1, COL_CITY), "Ouagadougou, Burkina Faso");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, COL_CITY), "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_CITY), "");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_COUNT), "4000000000");
    EXPECT_GT(table->columnWidth(COL_CITY), cityWidth) << "the column was not refitted to its widest cell";
}

// A repaint after one record's text changed costs that cell, whether the list
// holds ten records or two hundred: it alone is measured and painted again, and
// the columns are fitted again only when the widest cell of one changed, in
// either direction.
TEST_F(ContainerTest, ARepaintAfterOneTextChangedCostsOneCellWhateverTheListsSize) {
    MakeColumns();
    Show();
    QTableView* table = nullptr;  // the pane that shows "City"
    for (QTableView* t : CnrWidget()->findChildren<QTableView*>())
        if (!t->isColumnHidden(COL_CITY)) table = t;
    ASSERT_NE(table, nullptr);
    struct Cost {
        ULONG measured, painted, changed;
    };
    // Performs one change and gives its cost. The counters run on for the life of the container,
    // so the cost is the difference between the readings before and after, and the queue must be
    // run dry in between for the paint to be counted.
    auto change = [&](int slot, const char* city) {
        PMCNRWORK before = PmCnrWork(hwndCnr);
        std::strcpy(places[slot].city, city);
        WinInvalidateRect(hwndCnr, nullptr, TRUE);
        PmRunUntilIdle(hab);
        PMCNRWORK after = PmCnrWork(hwndCnr);
        // Read after the second reading of the counters, so that whatever this query does is not
        // part of the cost.
        EXPECT_EQ(PmCnrCellText(hwndCnr, slot, COL_CITY), city);
        return Cost{after.cCellsMeasured - before.cCellsMeasured, after.cCellsPainted - before.cCellsPainted,
                    after.cCellsChanged - before.cCellsChanged};
    };
    std::vector<Cost> costs;
    int count = 0;
    for (int size : {10, 200}) {
        SCOPED_TRACE(size);
        // The count is kept between the two rounds: the first adds records 0 to 9, the second 10
        // to 199, and the list is never emptied in between.
        for (; count < size; ++count) AddRecord(count, "Job", "Lisbon", ULONG(count));
        PmRunUntilIdle(hab);
        // All cities are "Lisbon" at this point, in the second round too because the first one
        // ends by restoring it. This is the width for the widest cell being "Lisbon".
        const int lisbon = table->columnWidth(COL_CITY);

        // Writes the same text again, so the repaint finds nothing different and must not measure
        // a single cell.
        Cost same = change(1, "Lisbon");
        EXPECT_EQ(same.changed, 0u) << "a cell that shows what it showed was told of";
        EXPECT_EQ(same.measured, 0u);

        Cost narrower = change(1, "Oslo");
        EXPECT_EQ(narrower.changed, 1u);
        EXPECT_GT(narrower.painted, 0u) << "the changed cell was not repainted";
        // The cell below, whose edge the changed one touches, may be painted too.
        EXPECT_LE(narrower.painted, 2u) << "more than the changed cell was repainted";
        EXPECT_EQ(table->columnWidth(COL_CITY), lisbon) << "a cell narrower than the widest moved the column";
        // This step is kept for the comparison because it changes one cell without moving the
        // column width, so no refit takes part in its cost.
        costs.push_back(narrower);

        // Now the changed cell is the widest one and the column has to grow. The next step takes
        // it away again, and the width must fall back to that of the remaining "Lisbon" cells.
        Cost wider = change(1, "Ouagadougou, Burkina Faso");
        EXPECT_EQ(wider.changed, 1u);
        EXPECT_GT(table->columnWidth(COL_CITY), lisbon) << "the column was not widened to its new widest cell";

        Cost back = change(1, "Lisbon");
        EXPECT_EQ(back.changed, 1u);
        EXPECT_EQ(table->columnWidth(COL_CITY), lisbon) << "the column kept the width of a cell no longer there";
    }
    ASSERT_EQ(costs.size(), 2u);
    EXPECT_EQ(costs[1].measured, costs[0].measured) << "cells measured grew with the list";
    // Without this, two zeros would pass the comparison above even if the counter never moved.
    EXPECT_GT(costs[0].measured, 0u);
}

TEST_F(ContainerTest, RemovingWithCountZeroEmptiesAndFrees) {
    MakeColumns();
    AddThree();
    // Kept for its address only. After the removal the block is freed, and the test passes the
    // pointer on without reading through it.
    TestRecord* held = records[0];
    RECORDCORE* first =
        static_cast<RECORDCORE*>(PVOIDFROMMR(Send(CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    const ULONG paints = PmCnrPaintCount(hwndCnr);
    // A count of 0 means all records, so the array in mp1 does not limit the removal to the first
    // one. The reply is the number left, here 0.
    EXPECT_EQ(LONGFROMMR(Send(CM_REMOVERECORD, MPFROMP(&first), MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))), 0u);
    // The queue is not run between the two readings, so the repaint asked for with CMA_INVALIDATE
    // must have been counted by the time the message returns.
    EXPECT_GT(PmCnrPaintCount(hwndCnr), paints);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);
    EXPECT_EQ(QueryInfo().cRecords, 0u);
    EXPECT_EQ(Send(CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)), nullptr);
    // A freed block is no longer the container's: inserting it again is refused.
    RECORDINSERT ri{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 1};
    EXPECT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(held), MPFROMP(&ri))), 0u);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);

    // The list can be filled again afterwards.
    AddRecord(0, "Again", "Lima", 1);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 1);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_NAME), "Again");
}

TEST_F(ContainerTest, RemovingNamedRecordsKeepsTheOthersInOrder) {
    MakeColumns();
    AddThree();
    // Without CMA_FREE the block stays the caller's to insert again.
    RECORDCORE* middle = &records[1]->core;
    // mp1 is the address of an array of record pointers, here with one element, and the reply is
    // the number of records left: 3 - 1 = 2.
    EXPECT_EQ(LONGFROMMR(Send(CM_REMOVERECORD, MPFROMP(&middle), MPFROM2SHORT(1, CMA_INVALIDATE))), 2u);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_NAME), "Backup");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 1, COL_NAME), "Sync");
    RECORDINSERT ri{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 1};
    // The block goes back in at the end, so "Mail" moves from row 1 to row 2, and the count is 3
    // again.
    EXPECT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(middle), MPFROMP(&ri))), 3u);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, COL_NAME), "Mail");
}

TEST_F(ContainerTest, QueryFirstNextLastAndSelectedEmphasis) {
    MakeColumns();
    AddThree();
    Show();
    // Collects the records by asking for the one after each in turn. A null reply, which is what
    // follows the last record, ends the loop.
    std::vector<RECORDCORE*> walked;
    for (auto* r = static_cast<RECORDCORE*>(
             PVOIDFROMMR(Send(CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
         r; r = static_cast<RECORDCORE*>(
                PVOIDFROMMR(Send(CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
        walked.push_back(r);
    EXPECT_EQ(walked, (std::vector<RECORDCORE*>{&records[0]->core, &records[1]->core, &records[2]->core}));
    EXPECT_EQ(Send(CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_LAST, CMA_ITEMORDER)), &records[2]->core);

    EXPECT_EQ(Selected(), nullptr);
    // Selects by row index, counted from 0, and -1 further down clears the selection.
    PmSelectRecord(hwndCnr, 1);
    EXPECT_EQ(Selected(), &records[1]->core);
    // The selection is also written into the flags of the record itself, where the application can
    // read it without a message. It has to be cleared there too when the selection moves on.
    EXPECT_TRUE(records[1]->core.flRecordAttr & CRA_SELECTED);
    // Single selection: another record takes the selection over.
    PmSelectRecord(hwndCnr, 2);
    EXPECT_EQ(Selected(), &records[2]->core);
    EXPECT_FALSE(records[1]->core.flRecordAttr & CRA_SELECTED);
    // Given a record, the search begins behind it, so null means that no later record is selected.
    EXPECT_EQ(Send(CM_QUERYRECORDEMPHASIS, MPFROMP(&records[2]->core), MPFROMSHORT(CRA_SELECTED)), nullptr)
        << "a second selected record after the first";
    PmSelectRecord(hwndCnr, -1);
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_EQ(records[2]->core.flRecordAttr & CRA_SELECTED, 0u);
}

// Records inserted around a selected one: the selection stays on it, and an
// inserted record never claims it, whatever its flags said when it came.
TEST_F(ContainerTest, InsertingAroundTheSelectionKeepsEveryRecordsEmphasis) {
    MakeColumns();
    AddThree();
    Show();
    PmSelectRecord(hwndCnr, 1);
    ASSERT_EQ(Selected(), &records[1]->core);

    TestRecord* before = Alloc();
    TestRecord* after = Alloc();
    TestRecord* pair = Alloc();
    TestRecord* pairSecond = Alloc();
    ASSERT_TRUE(before && after && pair && pairSecond);
    // All four come in claiming to be selected. The insert has to clear the flag, or two records
    // would carry it under single selection.
    for (TestRecord* r : {before, after, pair, pairSecond}) r->core.flRecordAttr = CRA_SELECTED;
    RECORDINSERT first{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_FIRST), nullptr, TRUE, CMA_TOP, 1};
    // A real record pointer in place of a CMA value puts the new record right behind that one.
    RECORDINSERT afterSelected{sizeof(RECORDINSERT), &records[1]->core, nullptr, TRUE, CMA_TOP, 1};
    RECORDINSERT two{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 2};
    // With a count of 2 the container takes the second record from this link, so it must be set
    // before the insert is sent.
    pair->core.preccNextRecord = &pairSecond->core;
    // The replies are running totals on top of the three records already there: 3 + 1 = 4, 4 + 1 =
    // 5 and 5 + 2 = 7.
    EXPECT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(before), MPFROMP(&first))), 4u);
    EXPECT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(after), MPFROMP(&afterSelected))), 5u);
    EXPECT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(pair), MPFROMP(&two))), 7u);
    PmRunUntilIdle(hab);

    // Item order now: before, Backup, Mail (selected), after, Sync, pair, pairSecond.
    EXPECT_EQ(Selected(), &records[1]->core);
    EXPECT_EQ(Send(CM_QUERYRECORDEMPHASIS, MPFROMP(&records[1]->core), MPFROMSHORT(CRA_SELECTED)), nullptr);
    EXPECT_TRUE(records[1]->core.flRecordAttr & CRA_SELECTED);
    const struct {
        const char* name;
        TestRecord* rec;
    } unselected[] = {{"before", before},   {"Backup", records[0]}, {"after", after},
                      {"Sync", records[2]}, {"pair", pair},         {"pairSecond", pairSecond}};
    for (const auto& u : unselected) EXPECT_EQ(u.rec->core.flRecordAttr & CRA_SELECTED, 0u) << u.name;

    // The selection moves on to an inserted record as to any other.
    PmSelectRecord(hwndCnr, 6);
    EXPECT_EQ(Selected(), &pairSecond->core);
    EXPECT_TRUE(pairSecond->core.flRecordAttr & CRA_SELECTED);
    EXPECT_EQ(records[1]->core.flRecordAttr & CRA_SELECTED, 0u);
}

TEST_F(ContainerTest, EnterAndDoubleClickSendCnEnterWithTheSelectedRecord) {
    MakeColumns();
    AddThree();
    Show();

    PmOpenRecord(hwndCnr, 2);
    ASSERT_EQ(notices.size(), 1u);
    // The control's id lies in the low half of mp1 and the notification code in the high half,
    // which is where TestDlgProc reads it.
    EXPECT_EQ(notices[0].mp1, LONGFROMMP(MPFROM2SHORT(IDC_CNR, CN_ENTER)));
    EXPECT_EQ(notices[0].hwndCnr, hwndCnr);
    EXPECT_EQ(notices[0].fKey, ULONG(FALSE));
    EXPECT_EQ(notices[0].pRecord, &records[2]->core);
    // No record was selected beforehand, so opening record 2 must have selected it before the
    // owner was told.
    EXPECT_EQ(notices[0].pSelectedThen, &records[2]->core);

    // Enter on the list that has the focus, after the arrow key moved the selection.
    PmSelectRecord(hwndCnr, 0);
    // The container hands the focus to one of its views, and the keys have to go to that view to
    // take the path a user's typing takes.
    QWidget* view = CnrWidget()->focusProxy();
    ASSERT_NE(view, nullptr);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    EXPECT_EQ(Selected(), &records[1]->core);
    EXPECT_EQ(notices.size(), 1u) << "selecting sent a notification";
    // Qt passes a key press that a widget does not accept on to its parent. A count of 0 on the
    // dialog side therefore shows that the container accepted Enter itself.
    KeyWatch dialogSide;
    CnrWidget()->parentWidget()->installEventFilter(&dialogSide);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_EQ(dialogSide.keys, 0) << "Enter went on to the dialog";
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].fKey, ULONG(TRUE));
    EXPECT_EQ(notices[1].pRecord, &records[1]->core);
    EXPECT_EQ(notices[1].pSelectedThen, &records[1]->core);

    // The same in the icon view.
    SetView(CV_ICON);
    PmOpenRecord(hwndCnr, 0);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].pRecord, &records[0]->core);
    EXPECT_EQ(notices[2].pSelectedThen, &records[0]->core);

    // Read-only: opening never starts an editor in place.
    EXPECT_TRUE(CnrWidget()->findChildren<QLineEdit*>().isEmpty());
}

TEST_F(ContainerTest, TheOwnerMayDestroyTheWindowWhileHandlingCnEnter) {
    MakeColumns();
    AddThree();
    Show();
    // Set only now, so the whole setup runs with the normal handler. The flag is cleared by SetUp
    // before the next dialog is loaded.
    destroyOnEnter = true;
    // When the handler returns, control comes back into the container's code with the window
    // already gone, so nothing on that way back may touch it.
    PmOpenRecord(hwndCnr, 1);
    ASSERT_EQ(notices.size(), 1u);
    PmRunUntilIdle(hab);
    EXPECT_EQ(PmFromHwnd(hwndCnr), nullptr);
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 0);
    // Tells TearDown that the dialog is already destroyed, so it is not destroyed a second time.
    hwndDlg = 0;
}

TEST_F(ContainerTest, SwitchingViewsKeepsColumnsSplitRecordsAndSelection) {
    MakeColumns();
    AddThree();
    Show();
    PmSelectRecord(hwndCnr, 1);
    // Both title lists and the split position are held as copies, to be compared after the trip
    // through the icon view.
    const auto left = PmCnrVisibleTitles(hwndCnr, 0);
    const auto right = PmCnrVisibleTitles(hwndCnr, 1);
    const LONG split = PmCnrSplitbarPos(hwndCnr);

    SetView(CV_ICON);
    PmRunUntilIdle(hab);
    EXPECT_EQ(PmCnrView(hwndCnr), ULONG(CV_ICON));
    EXPECT_TRUE(PmCnrVisibleTitles(hwndCnr, 0).empty());
    EXPECT_EQ(PmCnrRowCount(hwndCnr), 3);
    EXPECT_EQ(Selected(), &records[1]->core);
    // Each record as its icon with its name.
    auto* icons = CnrWidget()->findChild<QListView*>();
    ASSERT_NE(icons, nullptr);
    ASSERT_TRUE(icons->isVisible());
    // The list view shows a single column of its model, and its modelColumn says which. Row 2 is
    // the third record.
    const QModelIndex shown = icons->model()->index(2, icons->modelColumn());
    EXPECT_EQ(shown.data(Qt::DisplayRole).toString(), QString("Sync"));
    EXPECT_FALSE(shown.data(Qt::DecorationRole).value<QIcon>().isNull());
    // An empty rectangle would mean the item exists in the model but has no place in the view.
    EXPECT_FALSE(icons->visualRect(shown).isEmpty());
    CNRINFO ci = QueryInfo();
    EXPECT_EQ(ci.pFieldInfoLast, fields[COL_NAME]);
    EXPECT_EQ(ci.xVertSplitbar, 160);
    EXPECT_EQ(ci.cFields, ULONG(COL_N));

    SetView(CV_DETAIL | CA_DETAILSVIEWTITLES | CA_MIXEDTARGETEMPH);
    PmRunUntilIdle(hab);
    EXPECT_EQ(PmCnrView(hwndCnr), ULONG(CV_DETAIL));
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), left);
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 1), right);
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), split);
    EXPECT_EQ(Selected(), &records[1]->core);

    // The user drags the split bar; the new place is the container's and survives a switch.
    auto* splitter = CnrWidget()->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    // QSplitter keeps a hidden handle 0 before its first widget; handle 1 is the one between the
    // two panes.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // Builds the event with both positions, local to the handle and global, and sends it straight
    // to the handle, so the splitter goes through its own drag code.
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    };
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // Moves 40 pixels to the left with the button held. From a split of 160 the bar must end at
    // 120, and the container must report that place without having been sent CM_SETCNRINFO.
    mouse(QEvent::MouseMove, grip - QPoint(40, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grip - QPoint(40, 0), Qt::NoButton);
    EXPECT_EQ(QueryInfo().xVertSplitbar, split - 40);
    SetView(CV_ICON);
    SetView(CV_DETAIL | CA_DETAILSVIEWTITLES);
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), split - 40);

    // Details without CA_DETAILSVIEWTITLES shows the columns but no titles.
    SetView(CV_DETAIL);
    EXPECT_TRUE(PmCnrVisibleTitles(hwndCnr, 0).empty());
    EXPECT_EQ(PmCnrCellText(hwndCnr, 1, COL_CITY), "Oslo");
}

TEST_F(ContainerTest, PointersTheContainerDidNotHandOutAreRefused) {
    MakeColumns();
    AddThree();
    TestRecord stranger{};  // never allocated by the container
    RECORDCORE* pStranger = &stranger.core;
    FIELDINFO strangeField{};
    RECORDINSERT ri{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 1};
    RECORDINSERT afterStranger = ri;
    afterStranger.pRecordOrder = pStranger;
    FIELDINFOINSERT fii{sizeof(FIELDINFOINSERT), PFIELDINFO_FROM_CMA(CMA_END), TRUE, 1};
    // One good pointer and one foreign one. The removal must refuse both, since taking out the
    // good one first would leave the list half changed.
    RECORDCORE* mixed[2] = {&records[0]->core, pStranger};
    CNRINFO badLast{};
    badLast.cb = sizeof badLast;
    badLast.pFieldInfoLast = &strangeField;
    // Allocated by the container but not inserted, so in the cases that use it the record is valid
    // and only the other argument can be the reason for the refusal.
    TestRecord* fresh = Alloc();

    // The last case asks for 0xFFFFFFF0 bytes behind the header. With a header of 16 bytes or more
    // the total no longer fits in 32 bits, and a wrapped sum would pass for a tiny block.
    struct Case {
        const char* name;
        ULONG msg;
        MPARAM mp1;
        MPARAM mp2;
    } const cases[] = {
        {"insert a foreign record", CM_INSERTRECORD, MPFROMP(pStranger), MPFROMP(&ri)},
        {"insert a record twice", CM_INSERTRECORD, MPFROMP(&records[1]->core), MPFROMP(&ri)},
        {"insert after a foreign record", CM_INSERTRECORD, MPFROMP(fresh), MPFROMP(&afterStranger)},
        {"insert without RECORDINSERT", CM_INSERTRECORD, MPFROMP(fresh), MPVOID},
        {"insert null", CM_INSERTRECORD, MPVOID, MPFROMP(&ri)},
        {"remove a foreign record", CM_REMOVERECORD, MPFROMP(&pStranger), MPFROM2SHORT(1, CMA_FREE)},
        {"remove one known, one foreign", CM_REMOVERECORD, MPFROMP(mixed), MPFROM2SHORT(2, CMA_FREE)},
        {"remove through null", CM_REMOVERECORD, MPVOID, MPFROM2SHORT(1, CMA_FREE)},
        {"next of a foreign record", CM_QUERYRECORD, MPFROMP(pStranger), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)},
        {"emphasis after a foreign record", CM_QUERYRECORDEMPHASIS, MPFROMP(pStranger), MPFROMSHORT(CRA_SELECTED)},
        {"insert a foreign column", CM_INSERTDETAILFIELDINFO, MPFROMP(&strangeField), MPFROMP(&fii)},
        {"insert a column twice", CM_INSERTDETAILFIELDINFO, MPFROMP(fields[COL_CITY]), MPFROMP(&fii)},
        {"a foreign last column", CM_SETCNRINFO, MPFROMP(&badLast), MPFROMLONG(CMA_PFIELDINFOLAST)},
        {"set from null", CM_SETCNRINFO, MPVOID, MPFROMLONG(CMA_XVERTSPLITBAR)},
        {"query into null", CM_QUERYCNRINFO, MPVOID, MPFROMLONG(sizeof(CNRINFO))},
        {"no columns", CM_ALLOCDETAILFIELDINFO, MPFROMLONG(0), MPVOID},
        {"no records", CM_ALLOCRECORD, MPFROMLONG(8), MPFROMSHORT(0)},
        {"an absurd record", CM_ALLOCRECORD, MPFROMLONG(0xFFFFFFF0u), MPFROMSHORT(1)},
    };
    // The cases run on one container, and its counts and last column are compared after each of
    // them, so a request that was refused but still changed something is reported under its own
    // name.
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.msg, c.mp1, c.mp2), nullptr) << c.name;
        CNRINFO ci = QueryInfo();
        EXPECT_EQ(ci.cRecords, 3u) << c.name;
        EXPECT_EQ(ci.cFields, ULONG(COL_N)) << c.name;
        EXPECT_EQ(ci.pFieldInfoLast, fields[COL_NAME]) << c.name;
    }
    // A refused record must not have been written to either: neither a flag nor a link was set in
    // it.
    EXPECT_EQ(stranger.core.flRecordAttr, 0u);
    EXPECT_EQ(stranger.core.preccNextRecord, nullptr);
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, COL_NAME), "Backup");
    EXPECT_EQ(PmCnrCellText(hwndCnr, 2, COL_NAME), "Sync");
}

TEST_F(ContainerTest, ACellOutsideItsRecordReadsNothing) {
    // A column whose offset lies beyond the record block must not be read.
    auto* fi = static_cast<FIELDINFO*>(PVOIDFROMMR(Send(CM_ALLOCDETAILFIELDINFO, MPFROMLONG(1), MPVOID)));
    ASSERT_NE(fi, nullptr);
    fi->flData = CFA_STRING;
    fi->pTitleData = const_cast<char*>("Far");
    // Starts 4096 bytes behind the end of a TestRecord block. Read as a CFA_STRING cell it would
    // give a wild pointer, so the container has to compare the offset with the size it allocated.
    fi->offStruct = sizeof(TestRecord) + 4096;
    FIELDINFOINSERT fii{sizeof(FIELDINFOINSERT), PFIELDINFO_FROM_CMA(CMA_END), TRUE, 1};
    ASSERT_EQ(LONGFROMMR(Send(CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii))), 1u);
    SetView(CV_DETAIL | CA_DETAILSVIEWTITLES);
    TestRecord* rec = Alloc();
    RECORDINSERT ri{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 1};
    ASSERT_EQ(LONGFROMMR(Send(CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri))), 1u);
    Show();
    EXPECT_EQ(PmCnrCellText(hwndCnr, 0, 0), "");
    // No last left column was set here, and the one column is then found in pane 0.
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 0), Titles({"Far"}));
}

TEST_F(ContainerTest, ChildViewsTakeTheContainerFont) {
    MakeColumns();
    AddThree();
    const char font[] = "10.System Monospaced";
    // The size includes the terminator: 20 characters and one zero byte make 21.
    ASSERT_TRUE(WinSetPresParam(hwndCnr, PP_FONTNAMESIZE, sizeof font, const_cast<char*>(font)));
    Show();
    QWidget* w = CnrWidget();
    for (QTableView* t : w->findChildren<QTableView*>()) {
        EXPECT_EQ(t->font(), w->font());
        // Rows have to follow the new font too, or taller letters would be cut off.
        EXPECT_GE(t->rowHeight(0), t->fontMetrics().height());
    }
    // QFontInfo describes the font that was actually matched on this system, while QFont would
    // only repeat what was requested.
    EXPECT_TRUE(QFontInfo(w->font()).fixedPitch());
}

}  // namespace

// ---- What a screen reader is told ---------------------------------------------------

namespace {

// Turns the shown text into the spoken one, in a buffer that the caller provides. The text must
// not be null, because it goes straight into a std::string.
void ShoutCity(PCSZ pszShown, PSZ pszSpoken, ULONG cbSpoken) {
    std::string s = pszShown;
    // Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
    // negative values, which bytes above 0x7F become where char is signed.
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // Cuts a text that is too long to cbSpoken - 1 bytes and still ends it with a zero.
    std::snprintf(pszSpoken, cbSpoken, "%s", s.c_str());
}

const FIELDSPEECH kCitySpeech = {"Town", ShoutCity};

// A missing interface gives a text of its own, so the comparison fails with a readable message
// instead of a crash.
std::string Said(QAccessibleInterface* iface) {
    return iface ? iface->text(QAccessible::Name).toStdString() : "(none)";
}

}  // namespace

// One table of the text columns in their order: no picture, no hidden column, the
// spoken title and text where the column has them, rows named by their records.
TEST_F(ContainerTest, AReaderGetsOneTableOfTheShownTextColumns) {
    MakeColumns();
    // The column is already inserted at this point. The container must therefore look at the
    // column block when it is asked, not only at the insert.
    fields[COL_CITY]->flData |= CFA_SPOKEN;
    fields[COL_CITY]->pUserData = const_cast<FIELDSPEECH*>(&kCitySpeech);
    AddThree();
    Show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(CnrWidget());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    // Of the five columns the picture and the hidden "ID" fall away, which leaves Name, City and
    // Count as table columns 0 to 2. These numbers are not the COL_ values.
    ASSERT_EQ(table->columnCount(), 3);
    ASSERT_EQ(table->rowCount(), 3);
    std::vector<std::string> titles;
    for (int c = 0; c < 3; ++c) titles.push_back(table->columnDescription(c).toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Town", "Count"}));
    EXPECT_EQ(table->rowDescription(1).toStdString(), "Mail");

    // The children are the cells, row by row, and nothing else: not the panes.
    ASSERT_EQ(iface->childCount(), 9);
    std::vector<std::string> cells;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* cell = iface->child(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(iface->indexOfChild(cell), i);
        EXPECT_EQ(cell->parent(), iface);
        cells.push_back(Said(cell));
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"Backup", "LISBON", "3", "Mail", "OSLO", "14", "Sync", "QUITO", "159"}));
    // Cells are numbered row by row, so row 2, column 1 is child 2 * 3 + 1 = 7. Comparing the
    // pointers also shows that both ways lead to the same object.
    EXPECT_EQ(table->cellAt(2, 1), iface->child(7));
    // A pane that takes the focus is the list by name, with nothing of its own to read.
    for (QTableView* pane : CnrWidget()->findChildren<QTableView*>()) {
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(pane);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->childCount(), 0);
        EXPECT_EQ(view->parent(), iface);
        EXPECT_EQ(view->role(), QAccessible::Table);
    }
    // Rows run from 0 to 2, so row 3 is the first one outside and gives null.
    EXPECT_EQ(table->cellAt(3, 0), nullptr);

    // A text changed is read as it is now.
    std::strcpy(places[1].city, "Bergen");
    // No repaint was requested since the write, so the spoken text has to come from the record's
    // memory and not from what was last painted.
    EXPECT_EQ(Said(table->cellAt(1, 1)), "BERGEN");

    // The selection and the focus are the current row's, its first cell focused.
    PmSelectRecord(hwndCnr, 2);
    PmRunUntilIdle(hab);
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    EXPECT_TRUE(table->cellAt(2, 2)->tableCellInterface()->isSelected());
    EXPECT_FALSE(table->cellAt(1, 0)->tableCellInterface()->isSelected());
    EXPECT_EQ(iface->focusChild(), table->cellAt(2, 0));
    EXPECT_TRUE(table->cellAt(2, 0)->state().focused);
    EXPECT_FALSE(table->cellAt(2, 1)->state().focused);
    // A reader selects nothing: a selection may start an event.
    EXPECT_FALSE(table->selectRow(0));
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
}

TEST_F(ContainerTest, AReaderGetsOneItemPerRecordInTheIconView) {
    MakeColumns();
    AddThree();
    SetView(CV_ICON);
    Show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(CnrWidget());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    // With no table interface a reader takes the container as a plain list and asks for its
    // children.
    EXPECT_EQ(iface->tableInterface(), nullptr);
    ASSERT_EQ(iface->childCount(), 3);
    std::vector<std::pair<QAccessible::Role, std::string>> items;
    for (int i = 0; i < 3; ++i) items.push_back({iface->child(i)->role(), Said(iface->child(i))});
    EXPECT_EQ(items, (std::vector<std::pair<QAccessible::Role, std::string>>{{QAccessible::ListItem, "Backup"},
                                                                             {QAccessible::ListItem, "Mail"},
                                                                             {QAccessible::ListItem, "Sync"}}));

    // A record removed leaves the others, read afresh.
    RECORDCORE* gone[] = {&records[0]->core};
    Send(CM_REMOVERECORD, MPFROMP(gone), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
    PmRunUntilIdle(hab);
    // The interface obtained before the removal is used again, so its children must follow the
    // container's records. After two are left, index 2 lies outside and gives null.
    ASSERT_EQ(iface->childCount(), 2);
    EXPECT_EQ(Said(iface->child(0)), "Mail");
    EXPECT_EQ(Said(iface->child(1)), "Sync");
    EXPECT_EQ(iface->child(2), nullptr);
}

// The current row wears the focus mark while the list holds the focus, in its pane.
TEST_F(ContainerTest, TheCurrentRowIsMarkedWhileTheListHoldsTheFocus) {
    MakeColumns();
    AddThree();
    Show();
    PmSelectRecord(hwndCnr, 1);
    PmRunUntilIdle(hab);
    // value(0) gives null for an empty list, where an index would be out of range.
    auto* pane = CnrWidget()->findChildren<QTableView*>().value(0);
    ASSERT_NE(pane, nullptr);
    QModelIndex cur = pane->currentIndex();
    ASSERT_TRUE(cur.isValid());
    ASSERT_EQ(cur.row(), 1);
    QColor mark = pane->palette().color(QPalette::Highlight);
    // The row's top edge, as the pane's viewport shows it.
    auto markedShare = [&] {
        // Draws the viewport into an image and looks at one line of pixels just below the top of
        // row 1. Two pixels are left out at either end, and the result is the share that has
        // exactly the highlight colour.
        QImage image = pane->viewport()->grab().toImage();
        int y = pane->rowViewportPosition(1) + 1, marked = 0, all = 0;
        for (int x = 2; x < image.width() - 2; ++x, ++all)
            if (QColor(image.pixel(x, y)) == mark) ++marked;
        return all ? double(marked) / all : 0;
    };
    pane->setFocus();
    PmRunUntilIdle(hab);
    ASSERT_TRUE(pane->hasFocus());
    // An image 104 pixels wide gives 100 samples, so at least 91 of them must have the mark's
    // colour.
    EXPECT_GT(markedShare(), 0.9);
    // The row is still the current one after this; only the focus is gone, so the fall in the
    // share comes from the focus alone.
    pane->clearFocus();
    PmRunUntilIdle(hab);
    EXPECT_LT(markedShare(), 0.5);
}
