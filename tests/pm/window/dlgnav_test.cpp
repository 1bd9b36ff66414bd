// Where Tab, Shift+Tab and the arrow keys move the focus, from template style bits.
#include "pm/window/dlgnav.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Cases below name a control by its index in kControls, the number in each row's trailing comment,
// and not by its id: index 4 is the control with id 14.
constexpr ULONG kTab = WS_VISIBLE | WS_TABSTOP;

// Two groups: 0..3 (no WS_GROUP on the first control) and 4..8 from the WS_GROUP box.
// clang-format off
const DLGTCONTROL kControls[] = {
    {WC_ENTRYFIELD, 10, kTab, 0, 0, 10, 10, "", FALSE, 0, 8},                            // 0
    {WC_STATIC, 11, WS_VISIBLE | SS_TEXT, 0, 0, 10, 10, "label", FALSE, 0, 0},          // 1
    {WC_BUTTON, 12, kTab | BS_PUSHBUTTON, 0, 0, 10, 10, "push", FALSE, 0, 0},           // 2
    {WC_STATIC, 13, WS_VISIBLE | WS_TABSTOP | SS_TEXT, 0, 0, 10, 10, "x", FALSE, 0, 0}, // 3: a static never takes it
    {WC_BUTTON, 14, kTab | WS_GROUP | BS_AUTOCHECKBOX, 0, 0, 10, 10, "all", FALSE, 0, 0},  // 4
    {WC_BUTTON, 15, WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 10, 10, "a", FALSE, 0, 0},          // 5
    {WC_BUTTON, 16, WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 10, 10, "b", FALSE, 0, 0},          // 6
    {WC_STATIC, 17, WS_VISIBLE | SS_GROUPBOX, 0, 0, 10, 10, "box", FALSE, 0, 0},            // 7
    {WC_BUTTON, 18, kTab | BS_PUSHBUTTON, 0, 0, 10, 10, "save", FALSE, 0, 0},               // 8
};
// clang-format on
const DLGTEMPLATE kDialog = {1, "t", 0, 0, 0, 0, 100, 100, kControls, sizeof kControls / sizeof kControls[0]};

// Each case takes one step from an index. As a start, -1 means no control has the focus; as a
// result, it means there is nowhere to go. The two kinds differ when only the starting control is
// left: Tab from 4 with 0, 2 and 8 unavailable returns 4 itself, while an arrow from 0 with 2
// unavailable returns -1.
TEST(DialogNavigation, TabAndArrowsFollowTabStopsAndGroups) {
    enum Kind { TAB, GROUP };
    static const struct {
        const char* name;
        Kind kind;
        LONG from;
        BOOL forward;
        // Indexes the callback refuses, standing for disabled controls.
        std::set<ULONG> unavailable;
        LONG expected;
    } cases[] = {
        {"first tab stop from none", TAB, -1, TRUE, {}, 0},
        {"last tab stop backwards from none", TAB, -1, FALSE, {}, 8},
        {"tab skips labels and controls without a tab stop", TAB, 0, TRUE, {}, 2},
        {"a static with WS_TABSTOP is still skipped", TAB, 2, TRUE, {}, 4},
        {"tab from a box without a tab stop goes on from where it stands", TAB, 5, TRUE, {}, 8},
        {"shift+tab from a box without a tab stop", TAB, 6, FALSE, {}, 4},
        {"tab wraps to the first", TAB, 8, TRUE, {}, 0},
        {"shift+tab wraps to the last", TAB, 0, FALSE, {}, 8},
        {"a disabled tab stop is passed over", TAB, 0, TRUE, {2}, 4},
        {"none can take it", TAB, 0, TRUE, {0, 2, 4, 8}, -1},
        {"only the one that has it", TAB, 4, TRUE, {0, 2, 8}, 4},
        {"down into the group's boxes", GROUP, 4, TRUE, {}, 5},
        {"down past the group box to the push button", GROUP, 6, TRUE, {}, 8},
        {"down wraps to the group's first", GROUP, 8, TRUE, {}, 4},
        {"up wraps to the group's last", GROUP, 4, FALSE, {}, 8},
        {"disabled boxes are passed over", GROUP, 4, TRUE, {5, 6}, 8},
        {"the first group ends before the WS_GROUP control", GROUP, 2, TRUE, {}, 0},
        {"the first group wraps backwards within itself", GROUP, 0, FALSE, {}, 2},
        {"nothing else in the group", GROUP, 0, TRUE, {2}, -1},
        {"from no control", GROUP, -1, TRUE, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback says yes to statics and to boxes without a tab stop as well, so passing
        // over those has to come from the navigation functions. Tab from 0 gives 2 although the
        // callback would accept the label at 1.
        PmCanFocus canFocus = [&](ULONG i) { return c.unavailable.count(i) == 0; };
        // From 6 the two walks part: Shift+Tab passes 5, which has no tab stop, and lands on 4; an
        // arrow forward passes the static at 7 and lands on 8.
        LONG got = c.kind == TAB ? PmNextTabStop(&kDialog, c.from, c.forward, canFocus)
                                 : PmNextGroupItem(&kDialog, c.from, c.forward, canFocus);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DialogNavigation, AnEmptyTemplateHasNowhereToGo) {
    const DLGTEMPLATE empty = {1, "t", 0, 0, 0, 0, 10, 10, nullptr, 0};
    // With no controls there is nothing to ask about, so an empty callback is enough here.
    EXPECT_EQ(PmNextTabStop(&empty, -1, TRUE, nullptr), -1);
    // Index 0 already lies outside a template with no controls, and the answer must still be -1.
    EXPECT_EQ(PmNextGroupItem(&empty, 0, TRUE, nullptr), -1);
    EXPECT_EQ(PmNextTabStop(nullptr, -1, TRUE, nullptr), -1);
}

}  // namespace
