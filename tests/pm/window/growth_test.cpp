// What the layer holds after use: dialogs and message boxes opened and closed
// many times leave windows, widgets, descriptors, threads and memory where they
// were, and a repaint of the list hands no work to a pool of threads.
#include "pm_fixture.h"
#include "pm/window/internal.h"
#include "tests/growth_check.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QThreadPool>
#include <QTimer>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

namespace {

using growth::ExpectNoGrowth;

// Records the palette key of every push button the style paints.
class PaletteSpy : public QProxyStyle {
public:
    // A set, so repeated paints under one key count once and its size is the number of distinct
    // keys.
    std::set<qint64> keys;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The override has to be const, hence the cast; writing through it is defined because the
        // test's spy is not a const object.
        if (element == CE_PushButton) const_cast<PaletteSpy*>(this)->keys.insert(option->palette.cacheKey());
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

class GrowthTest : public PmFixture {};

TEST_F(GrowthTest, DialogsAndMessageBoxesLeaveNothingBehind) {
    // Loaded once outside the cycles, so the owner is not among the windows a cycle opens and
    // closes.
    HWND owner = Load(ID_PLAINDLG);
    WinShowWindow(owner, TRUE);
    struct Case {
        const char* name;
        std::function<void()> cycle;
    };
    const Case cases[] = {
        {"a dialog with a coloured button, shown and destroyed",
         [&] {
             HWND dlg = WinLoadDlg(HWND_DESKTOP, owner, TestDlgProc, 0, ID_TESTDLG, nullptr);
             ASSERT_NE(dlg, 0u);
             WinShowWindow(dlg, TRUE);
             WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, IDT_ENTRY));
             PmRunUntilIdle(hab);
             WinDestroyWindow(dlg);
             // Runs what the destruction left queued before the cycle ends, so that pending work
             // is not taken for growth.
             PmRunUntilIdle(hab);
         }},
        {"a real message box, answered",
         [&] {
             // WinMessageBox does not return until the box is answered, so the click must come
             // from a timer running inside its loop. The timer repeats: ticks before the box is up
             // find no modal QMessageBox and do nothing.
             QTimer clicker;
             QObject::connect(&clicker, &QTimer::timeout, &clicker, [] {
                 if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                     if (QAbstractButton* b = box->button(QMessageBox::No)) b->click();
             });
             clicker.start(1);
             EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Z\xfcrich?", "Confirmation", 256,
                                     MB_YESNO | MB_WARNING | MB_MOVEABLE),
                       ULONG(MBID_NO));
             PmRunUntilIdle(hab);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNoGrowth(hab, c.cycle);
    }
}

// The style keeps a button's pictures under its palette's key: the same colour in
// every dialog must paint under one key, or each dialog adds pictures of its own.
TEST_F(GrowthTest, ColouredButtonsOfEveryDialogPaintUnderOneKeyPerColour) {
    // Lives outside the loop so that it gathers the keys of all three dialogs.
    PaletteSpy spy;
    QColor painted;
    for (int i = 0; i < 3; ++i) {
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, ID_TESTDLG, nullptr);
        ASSERT_NE(dlg, 0u);
        auto* button = qobject_cast<QPushButton*>(PmFromHwnd(WinWindowFromID(dlg, IDT_PUSH))->widget);
        ASSERT_NE(button, nullptr);
        // setStyle does not take ownership, so the spy stays the test's own and has to be taken
        // off again before the dialog goes.
        button->setStyle(&spy);
        // Renders the button at once into a pixmap, so the style is called although the dialog is
        // never shown.
        button->grab();
        painted = button->palette().color(QPalette::Button);
        button->setStyle(nullptr);
        WinDestroyWindow(dlg);
        PmRunUntilIdle(hab);
    }
    // Guards the next check: buttons left in a shared default palette could also paint under one
    // key.
    EXPECT_EQ(painted, QColor(0, 0xFF, 0)) << "the template's colour";
    // Exactly one: 0 would mean the spy saw no paint, 3 a key for each dialog.
    EXPECT_EQ(spy.keys.size(), 1u) << "each dialog's green button painted under a key of its own";
}

// ---- A repaint of the list ----------------------------------------------------------

constexpr USHORT IDD_GROWTHCNR = 0x7C20;
constexpr USHORT IDC_GROWTHCNR = 1000;
// The list leaves a margin of 4 on each side: 4 + 312 + 4 = 320 and 4 + 120 + 4 = 128, the
// dialog's size.
const DLGTCONTROL kCnrControls[] = {
    {WC_CONTAINER, IDC_GROWTHCNR, WS_VISIBLE | WS_TABSTOP | CCS_SINGLESEL | CCS_READONLY, 4, 4, 312, 120, nullptr,
     FALSE, 0, 0},
};
// clang-format off
const DLGTEMPLATE kCnrDialog = {IDD_GROWTHCNR, "repaint test", WS_CLIPSIBLINGS, FCF_TITLEBAR | FCF_SYSMENU, 0, 0,
                                320, 128, kCnrControls, 1};
// clang-format on
const bool cnrRegistered = PmRegisterDialog(&kCnrDialog);

// The core must come first: the container handles a Row as a RECORDCORE, and column offsets count
// from that same start.
struct Row {
    RECORDCORE core;
    PSZ pszCity;
};

TEST_F(GrowthTest, ARepaintOfTheListReadsItsCellsAndStartsNoThread) {
#if !defined(TAVORINE_COUNTS_THREADS)
    GTEST_SKIP() << "thread starts are not counted under the sanitizers";
#else
    ASSERT_TRUE(cnrRegistered);
    HWND dlg = Load(IDD_GROWTHCNR);
    HWND cnr = WinWindowFromID(dlg, IDC_GROWTHCNR);
    auto* first = static_cast<FIELDINFO*>(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(3), 0)));
    ASSERT_NE(first, nullptr);
    // The columns keep pointers to these buffers, so they must outlive the setup, and a title can
    // later be changed in place.
    static CHAR titles[3][16] = {"Icon", "Name", "City"};
    const ULONG data[3] = {CFA_BITMAPORICON | CFA_CENTER, CFA_STRING | CFA_LEFT, CFA_STRING | CFA_LEFT};
    const ULONG offs[3] = {offsetof(RECORDCORE, hptrIcon), offsetof(RECORDCORE, pszIcon), offsetof(Row, pszCity)};
    FIELDINFO* fi = first;
    for (int i = 0; i < 3; ++i, fi = fi->pNextFieldInfo) {
        fi->flData = data[i];
        fi->flTitle = CFA_CENTER;
        fi->pTitleData = titles[i];
        fi->offStruct = offs[i];
    }
    FIELDINFOINSERT fii{sizeof(FIELDINFOINSERT), PFIELDINFO_FROM_CMA(CMA_END), TRUE, 3};
    ASSERT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&fii))), 3u);
    // Split after "Name", as the main window is.
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    // Icon and Name stand left of the split bar, which leaves City alone on the right.
    ci.pFieldInfoLast = first->pNextFieldInfo;
    ci.xVertSplitbar = 160;
    // The flags name the CNRINFO fields to take over; a field set above without its flag would be
    // ignored.
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR | CMA_PFIELDINFOLAST | CMA_XVERTSPLITBAR));
    // Rows enough for a scroll bar, whose long lines the painter would share out.
    static CHAR cities[60][32];
    for (int i = 0; i < 60; ++i) {
        // CM_ALLOCRECORD takes the bytes wanted beyond the RECORDCORE, here the room for pszCity.
        auto* row = static_cast<Row*>(
            PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(Row) - sizeof(RECORDCORE)), MPFROMSHORT(1))));
        ASSERT_NE(row, nullptr);
        std::snprintf(cities[i], sizeof cities[i], "City %d", i);
        // Name and City share one buffer per row, so rewriting cities[0] later changes both cells
        // of row 0.
        row->core.pszIcon = cities[i];
        row->core.hptrIcon = WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE);
        row->pszCity = cities[i];
        // Each record goes in behind the last, so row i shows cities[i] and row 0 is the one the
        // cases change.
        RECORDINSERT ri{sizeof(RECORDINSERT), PRECORDCORE_FROM_CMA(CMA_END), nullptr, TRUE, CMA_TOP, 1};
        WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(row), MPFROMP(&ri));
    }
    // The first paint takes in the scroll bar, taller than the painter's threshold.
    QThreadPool::globalInstance()->waitForDone();
    int startedAtShow = g_threadsStarted.load();
    WinShowWindow(dlg, TRUE);
    PmRunUntilIdle(hab);
    PmFromHwnd(dlg)->widget->grab();
    EXPECT_EQ(g_threadsStarted.load(), startedAtShow) << "the first paint handed work to a pool of threads";

    struct Case {
        const char* name;
        const char* city;   // written into row 0 before the repaint
        const char* title;  // written into the third title
    } const cases[] = {
        {"a cell changed", "Z\xc3\xbcrich", "City"},
        {"nothing changed", "Z\xc3\xbcrich", "City"},
        {"a title changed", "Z\xc3\xbcrich", "Town"},
    };
    // Order matters: the first case puts the new city in, the second writes the same texts again
    // and so repaints unchanged data, and the third changes the title alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the buffer without telling the container, so the new text shows
        // only if the repaint reads the cell again.
        std::snprintf(cities[0], sizeof cities[0], "%s", c.city);
        std::snprintf(titles[2], sizeof titles[2], "%s", c.title);
        QThreadPool::globalInstance()->waitForDone();  // the pool ends its threads
        // Taken once the pool is drained: a thread still idling there could pick up work without a
        // new start, and the counter would miss it.
        int startedBefore = g_threadsStarted.load();
        ULONG paints = PmCnrPaintCount(cnr);
        WinInvalidateRect(cnr, nullptr, TRUE);
        PmRunUntilIdle(hab);
        // Without a paint the thread check below would pass for nothing.
        EXPECT_GT(PmCnrPaintCount(cnr), paints);
        // Columns count from 0, so 2 is City.
        EXPECT_EQ(PmCnrCellText(cnr, 0, 2), c.city);
        EXPECT_EQ(PmCnrVisibleTitles(cnr, 1).back(), c.title);
        // The thread count is compared only in the two cases that keep the title; the changed
        // title is checked for its text and the paint.
        if (std::strcmp(c.title, "City") == 0) {
            EXPECT_EQ(g_threadsStarted.load(), startedBefore) << "the repaint handed work to a pool of threads";
        }
    }
#endif
}

}  // namespace
