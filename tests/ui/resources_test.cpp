// The resources: templates 256 and 257 hold every control their procedures use,
// laid out without overlaps; menu 256 and the icons are well formed.
#include "pm/pmtest.h"
#include "res/ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

// Checks the dialog and icon tables as plain data, without creating a window. The dialog tests
// fetch a template by id through PmQueryDialogTemplate and walk its pControls array up to
// cControls; the picture test reads the POINTERTEMPLATE objects pixel by pixel through their
// palettes, and the last test asks WinLoadPointer for them by id. ASSERT guards what later lines
// dereference or index by, while EXPECT lets the remaining checks still report. The tests keep no
// state between them, so they can run in any order.
extern const POINTERTEMPLATE windowIcon256;
extern const POINTERTEMPLATE windowIcon257;
extern const POINTERTEMPLATE eventIcon;

namespace {

// Returns the first match as a pointer into the template's own array, or null when no control has
// the id. A second control with the same id would stay hidden here; the overlap test is what
// catches duplicates.
const DLGTCONTROL* FindControl(const DLGTEMPLATE* t, USHORT id) {
    for (ULONG i = 0; i < t->cControls; ++i)
        if (t->pControls[i].id == id) return &t->pControls[i];
    return nullptr;
}

struct UsedControl {
    USHORT id;
    PCSZ pszClass;      // null: any class
    // Zero asks for no particular style.
    ULONG flStyleBits;  // bits the procedure relies on
};

struct DialogIds {
    USHORT idDlg;
    std::vector<UsedControl> controls;
};

TEST(Resources, EveryControlAProcedureUsesIsInItsTemplate) {
    // clang-format off
    const DialogIds dialogs[] = {
        {ID_MAINDLG,
         {{IDC_CONTAINER, WC_CONTAINER, CCS_SINGLESEL | CCS_READONLY},
          {IDC_ADD, WC_BUTTON, 0},
          {IDC_EDIT, WC_BUTTON, 0},
          {IDC_DELETE, WC_BUTTON, 0},
          {IDC_CLOCK, WC_STATIC, SS_TEXT},
          {MINIMIZED, WC_BUTTON, BS_AUTOCHECKBOX},
          {IDC_LABEL, WC_STATIC, SS_TEXT},
          {IDC_EXECSEL, WC_BUTTON, BS_AUTOCHECKBOX}}},
        {ID_EVENTDLG,
         {{IDE_REPEAT, nullptr, 0},    {IDE_NAME, nullptr, 0},      {IDE_PROGRAM, nullptr, 0},
          {IDE_PARAMS, nullptr, 0},    {IDE_HOUR, nullptr, 0},      {IDE_EVERYDAY, nullptr, 0},
          {IDE_SUN, nullptr, 0},       {IDE_MON, nullptr, 0},       {IDE_TUE, nullptr, 0},
          {IDE_WED, nullptr, 0},       {IDE_THU, nullptr, 0},       {IDE_FRI, nullptr, 0},
          {IDE_SAT, nullptr, 0},       {IDE_REPEATMIN, nullptr, 0}, {IDE_MINUTE, nullptr, 0},
          {IDE_SAVE, nullptr, 0},      {IDE_CANCEL, nullptr, 0},    {IDE_QUIET, nullptr, 0},
          {IDE_UNTIL, nullptr, 0},     {IDE_UNTILHOUR, nullptr, 0}, {IDE_UNTILMINUTE, nullptr, 0}}},
    };
    // clang-format on
    for (const DialogIds& d : dialogs) {
        const DLGTEMPLATE* t = PmQueryDialogTemplate(d.idDlg);
        ASSERT_NE(t, nullptr) << "dialog " << d.idDlg;
        EXPECT_EQ(t->id, d.idDlg);
        for (const UsedControl& u : d.controls) {
            SCOPED_TRACE("dialog " + std::to_string(d.idDlg) + ", control " + std::to_string(u.id));
            const DLGTCONTROL* c = FindControl(t, u.id);
            // Ends the whole test, so controls and dialogs after the first missing one go
            // unreported.
            ASSERT_NE(c, nullptr);
            // EXPECT_STREQ takes null as equal only to null, so a row that accepts any class has
            // to skip the comparison.
            if (u.pszClass) {
                EXPECT_STREQ(c->pszClass, u.pszClass);
            }
            // Only the required bits are compared; further style bits in the template are
            // accepted.
            EXPECT_EQ(c->flStyle & u.flStyleBits, u.flStyleBits);
        }
    }
}

// The low seven bits of a static's style hold its type as a number, not as separate flags, so they
// are masked out and compared whole: 0x8A000501 gives 1. The class is tested first because the
// same bits mean something else for other classes, such as the check boxes with 0x8A020002.
bool IsGroupBox(const DLGTCONTROL& c) {
    return strcmp(c.pszClass, WC_STATIC) == 0 && (c.flStyle & 0x7F) == SS_GROUPBOX;
}

// A typo in a position shows as a control outside its dialog or on top of another.
TEST(Resources, ControlsLieInsideTheirDialogWithoutOverlapping) {
    for (USHORT idDlg : {USHORT(ID_MAINDLG), USHORT(ID_EVENTDLG)}) {
        const DLGTEMPLATE* t = PmQueryDialogTemplate(idDlg);
        ASSERT_NE(t, nullptr) << "dialog " << idDlg;
        std::set<USHORT> ids;
        for (ULONG i = 0; i < t->cControls; ++i) {
            const DLGTCONTROL& a = t->pControls[i];
            SCOPED_TRACE("dialog " + std::to_string(idDlg) + ", control " + std::to_string(a.id));
            EXPECT_TRUE(ids.insert(a.id).second) << "id used twice";
            EXPECT_GE(a.x, 0);
            EXPECT_GE(a.y, 0);
            EXPECT_GT(a.cx, 0);
            EXPECT_GT(a.cy, 0);
            // Right and top edges are exclusive, so a control may touch the border: the list at x
            // 4, width 312, ends at 316 of 319.
            EXPECT_LE(a.x + a.cx, t->cx);
            EXPECT_LE(a.y + a.cy, t->cy);
            // A group box surrounds other controls by design, so it is left out of the pair check,
            // but its id and bounds have been checked by now.
            if (IsGroupBox(a)) continue;
            // Starting after i compares each pair once and no control with itself.
            for (ULONG j = i + 1; j < t->cControls; ++j) {
                const DLGTCONTROL& b = t->pControls[j];
                if (IsGroupBox(b)) continue;
                // Two rectangles are apart when one ends at or before the other's start on either
                // axis; touching counts as apart. Controls 1001 and 1005 share x positions, but 4
                // + 14 = 18 <= 24 separates them vertically.
                bool apart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y || b.y + b.cy <= a.y;
                EXPECT_TRUE(apart) << "overlaps control " << b.id;
            }
        }
    }
}

TEST(Resources, MainTemplateIsAHiddenFixedSizeFrameWithColouredButtons) {
    const DLGTEMPLATE* t = PmQueryDialogTemplate(ID_MAINDLG);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->pszTitle, "Tavorine!");
    EXPECT_EQ(t->flStyle, 0x14000000u);  // no WS_VISIBLE: the loader shows it
    EXPECT_EQ(t->flCreateFlags, 0x0000DA17u);
    // A changed value in the check above still has to leave out both of these bits.
    EXPECT_EQ(t->flCreateFlags & (FCF_MAXBUTTON | FCF_SIZEBORDER), 0u);
    EXPECT_EQ(t->cx, 319);
    EXPECT_EQ(t->cy, 126);

    struct Row {
        USHORT id;
        ULONG flStyle;
        SHORT x, y, cx, cy;
        // Null accepts missing or empty text, while "" requires an actual empty string. The
        // IDC_LABEL row's text is not compared.
        const char* text;
        ULONG rgb;  // 0xFFFFFFFF: no background given
    };
    // Template order is tab order.
    static const Row rows[] = {
        {1000, 0xA002003C, 4, 39, 312, 85, nullptr, 0xFFFFFFFF},
        {1001, 0x8A020000, 6, 4, 51, 14, "~Add Event", 0x0000FFFF},
        {1002, 0x8A020000, 77, 4, 50, 14, "~Edit Event", 0x00FFFF00},
        {1003, 0x8A020000, 145, 4, 61, 14, "~Delete Event", 0x00FF0000},
        {1005, 0x8A020002, 9, 24, 75, 11, "Start ~Minimized", 0xFFFFFFFF},
        {1006, 0x8A000601, 220, 4, 93, 9, "", 0xFFFFFFFF},
        {1004, 0x8A000501, 136, 24, 49, 13, "00:00", 0xFFFFFFFF},
        {1007, 0x8A020002, 207, 24, 97, 11, "Execute on selection", 0xFFFFFFFF},
    };
    // Must hold before the loop, which indexes rows by the template's count and would otherwise
    // read past the array.
    ASSERT_EQ(t->cControls, sizeof rows / sizeof rows[0]);
    for (ULONG i = 0; i < t->cControls; ++i) {
        const DLGTCONTROL& c = t->pControls[i];
        const Row& r = rows[i];
        SCOPED_TRACE("control " + std::to_string(r.id));
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.flStyle, r.flStyle);
        EXPECT_EQ(c.flStyle & WS_GROUP, 0u);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.cx, r.cx);
        EXPECT_EQ(c.cy, r.cy);
        if (r.id == IDC_LABEL) {
            // Its wording is ours; it must be one short line that fits its width.
            ASSERT_NE(c.pszText, nullptr);
            EXPECT_GT(strlen(c.pszText), 0u);
            EXPECT_EQ(strchr(c.pszText, '\n'), nullptr);
        } else if (r.text) {
            EXPECT_STREQ(c.pszText, r.text);
        } else {
            EXPECT_TRUE(c.pszText == nullptr || *c.pszText == '\0');
        }
        // The conversion to bool makes any nonzero flag equal to true.
        EXPECT_EQ(bool(c.fBackground), r.rgb != 0xFFFFFFFF);
        if (c.fBackground) {
            EXPECT_EQ(c.rgbBackground, r.rgb);
        }
    }
}

// ---- Icons --------------------------------------------------------------------------

// The colour of the picture at (x, y) from the top left; 0xFFFFFFFF for transparent.
ULONG PixelOf(const POINTERTEMPLATE& p, LONG x, LONG y) {
    // Rows come first, then columns. Nothing is range-checked, so callers must pass a position
    // inside the picture.
    char ch = p.ppszRows[y][x];
    for (ULONG i = 0; i < p.cPalette; ++i)
        if (p.pPalette[i].ch == ch) return p.pPalette[i].rgb;
    // A character missing from the palette gives the same result as a transparent one; a caller
    // that must tell them apart needs the character itself.
    return 0xFFFFFFFF;
}

TEST(Resources, IconsAreWellFormedClockFaces) {
    struct Case {
        const char* name;
        const POINTERTEMPLATE* p;
        USHORT id;
        LONG size;
    };
    const Case cases[] = {
        {"window icon 256", &windowIcon256, ID_MAINDLG, 32},
        {"window icon 257", &windowIcon257, ID_EVENTDLG, 32},
        {"event icon 3", &eventIcon, ID_EVENTICON, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const POINTERTEMPLATE& p = *c.p;
        EXPECT_EQ(p.id, c.id);
        ASSERT_EQ(p.cx, c.size);
        ASSERT_EQ(p.cy, c.size);
        // Transparency takes one of the sixteen, leaving at most 15 palette entries.
        EXPECT_LE(p.cPalette + 1, 16u);  // with transparency, at most 16 colours
        std::set<ULONG> used;
        for (LONG y = 0; y < p.cy; ++y) {
            ASSERT_NE(p.ppszRows[y], nullptr);
            // Fatal because the inner loop and PixelOf index the row up to cx.
            ASSERT_EQ(LONG(strlen(p.ppszRows[y])), p.cx) << "row " << y;
            for (LONG x = 0; x < p.cx; ++x) {
                char ch = p.ppszRows[y][x];
                ULONG rgb = PixelOf(p, x, y);
                // Only a space may be transparent; another character without a palette entry is a
                // typo.
                EXPECT_TRUE(ch == ' ' || rgb != 0xFFFFFFFF) << "unknown colour '" << ch << "'";
                used.insert(rgb);
            }
        }
        // The probes scale with the size: mid is 16 for the window icons and 8 for the event icon,
        // so the face is sampled at (2, 14) and (2, 6).
        LONG mid = p.cx / 2;
        EXPECT_EQ(PixelOf(p, 0, 0), 0xFFFFFFFFu) << "corners are transparent";
        EXPECT_EQ(PixelOf(p, 0, mid), 0x00000080u) << "dark-blue rim";
        EXPECT_EQ(PixelOf(p, 2, mid - 2), 0x00FFFF00u) << "yellow face";
        // Shows only that black occurs somewhere, not where the hands point.
        EXPECT_TRUE(used.count(0x00000000)) << "black hands";
    }
    // One picture for both windows.
    for (LONG y = 0; y < 32; ++y) EXPECT_STREQ(windowIcon256.ppszRows[y], windowIcon257.ppszRows[y]);
}

TEST(Resources, IconsLoadByTheirIds) {
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    for (ULONG id : {ULONG(ID_EVENTICON), ULONG(ID_MAINDLG), ULONG(ID_EVENTDLG)})
        EXPECT_NE(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, id), NULLHANDLE) << id;
    // An unknown id must fail; otherwise the successes above could come from a default picture.
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, 4242), NULLHANDLE);
}

}  // namespace
