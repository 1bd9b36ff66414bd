// The details view at the main window's fixed size: however long the texts, every
// column stays in sight, long cells are elided and show their whole text as a tooltip.
#include "ui_fixture.h"

#include <string>

namespace {

// Column positions of the FIELDINFOs, in insertion order ("ID", 7, is invisible).
enum { COL_ICON, COL_NAME, COL_PROGRAM, COL_PARAMS, COL_DAYS, COL_TIME, COL_RAN, COL_ID, COL_LAST, COL_NEXT };

class DetailsViewTest : public UiFixture {
protected:
    void ExpectEveryColumnInSight() {
        for (LONG col :
             {COL_ICON, COL_NAME, COL_PROGRAM, COL_PARAMS, COL_DAYS, COL_TIME, COL_RAN, COL_LAST, COL_NEXT}) {
            LONG left = -1, cx = 0, cxPane = 0;
            ASSERT_TRUE(PmCnrColumnExtent(hwndCnr, col, &left, &cx, &cxPane)) << col;
            EXPECT_GE(left, 0) << col;
            EXPECT_GT(cx, 0) << col;
            EXPECT_LE(left + cx, cxPane) << "column " << col << " runs out of its pane";
        }
    }
};

TEST_F(DetailsViewTest, LongTextsAreElidedAndTheShortColumnsStayWhole) {
    const std::string program = "/opt/tools/" + std::string(243, 'p');
    const std::string name(31, 'N');
    OpenMainWindow({{name.c_str(), program.c_str(), "", "07:30", " NYNYNYN"}, {"Tea", "ls", "", "16:00"}});
    std::string params(63, 'a');
    memcpy(event_info.events[0].parameters, params.c_str(), params.size() + 1);
    WinInvalidateRect(hwndCnr, nullptr, TRUE);
    PmRunUntilIdle(hab);

    ExpectEveryColumnInSight();
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 0, COL_PROGRAM), program);
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 0, COL_PARAMS), params);
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 0, COL_NAME), name);
    // Cells shown whole have no tooltip: the short columns are not cut.
    for (LONG col : {COL_DAYS, COL_TIME, COL_RAN, COL_LAST, COL_NEXT})
        EXPECT_EQ(PmCnrToolTip(hwndCnr, 0, col), "") << col;
    // The narrowed program column still holds a short program whole.
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 1, COL_PROGRAM), "");
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 1, COL_NAME), "");
    // A title cut short has its whole title as tooltip, a whole one none.
    EXPECT_EQ(PmCnrToolTip(hwndCnr, -1, COL_PARAMS), "Parameters");
    for (LONG col : {COL_NAME, COL_DAYS, COL_TIME, COL_RAN, COL_LAST, COL_NEXT})
        EXPECT_EQ(PmCnrToolTip(hwndCnr, -1, col), "") << col;
    // The view stays as it was: its titles, panes and split bar.
    EXPECT_EQ(PmCnrVisibleTitles(hwndCnr, 1),
              (std::vector<std::string>{"Program", "Parameters", "SMTWTFS", "Time", "Ran", "Last", "Next"}));
    EXPECT_EQ(PmCnrSplitbarPos(hwndCnr), 160);
}

TEST_F(DetailsViewTest, ColumnsStayInSightWhenTheRowsNeedAScrollBar) {
    const std::string program = "/opt/" + std::string(249, 'q');
    std::vector<EventDesc> events(40, EventDesc{"Many", program.c_str(), "", "23:59", " YYYYYYY"});
    OpenMainWindow(events);
    ExpectEveryColumnInSight();
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 39, COL_PROGRAM), program);
    EXPECT_EQ(PmCnrToolTip(hwndCnr, 39, COL_LAST), "");
}

}  // namespace
