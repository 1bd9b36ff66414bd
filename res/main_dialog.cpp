// main_dialog.cpp: the main window's dialog template, its action bar and its
// accelerator table, all with id 256.
#include "pm/pm.h"
#include "res/ids.h"

#define MAIN_BUTTON (WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | WS_TABSTOP | BS_PUSHBUTTON)
#define MAIN_CHECKBOX (WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | WS_TABSTOP | BS_AUTOCHECKBOX)
#define MAIN_CONTAINER \
    (WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP | CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_VERIFYPOINTERS | CCS_READONLY)
#define MAIN_LABEL (WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | SS_TEXT | DT_RIGHT | DT_VCENTER)
#define MAIN_CLOCK (WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | SS_TEXT | DT_CENTER | DT_VCENTER)
#define MAIN_FRAMESTYLE (WS_CLIPSIBLINGS | WS_SAVEBITS)
#define MAIN_FRAMEFLAGS                                                                                               \
    (FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_BORDER | FCF_TASKLIST | FCF_NOBYTEALIGN | FCF_ICON | \
     FCF_ACCELTABLE)

static_assert(MAIN_BUTTON == 0x8A020000);
static_assert(MAIN_CHECKBOX == 0x8A020002);
static_assert(MAIN_CONTAINER == 0xA002003C);
static_assert(MAIN_LABEL == 0x8A000601);
static_assert(MAIN_CLOCK == 0x8A000501);
static_assert(MAIN_FRAMESTYLE == 0x14000000);
static_assert(MAIN_FRAMEFLAGS == 0x0000DA17);

#define RGB_CYAN 0x0000FFFFu
#define RGB_YELLOW 0x00FFFF00u
#define RGB_RED 0x00FF0000u

// In tab order. The middle row holds the two option boxes with the clock between
// them; the bottom row the three buttons and the fixed label.
static const DLGTCONTROL mainControls[] = {
    {WC_CONTAINER, IDC_CONTAINER, MAIN_CONTAINER, 4, 39, 312, 85, nullptr, FALSE, 0, 0},
    {WC_BUTTON, IDC_ADD, MAIN_BUTTON, 6, 4, 51, 14, "~Add Event", TRUE, RGB_CYAN, 0},
    {WC_BUTTON, IDC_EDIT, MAIN_BUTTON, 77, 4, 50, 14, "~Edit Event", TRUE, RGB_YELLOW, 0},
    {WC_BUTTON, IDC_DELETE, MAIN_BUTTON, 145, 4, 61, 14, "~Delete Event", TRUE, RGB_RED, 0},
    {WC_BUTTON, MINIMIZED, MAIN_CHECKBOX, 9, 24, 75, 11, "Start ~Minimized", FALSE, 0, 0},
    {WC_STATIC, IDC_LABEL, MAIN_LABEL, 220, 4, 93, 9, "Events run every 20 s", FALSE, 0, 0},
    {WC_STATIC, IDC_CLOCK, MAIN_CLOCK, 136, 24, 49, 13, "00:00", FALSE, 0, 0},
    {WC_BUTTON, IDC_EXECSEL, MAIN_CHECKBOX, 207, 24, 97, 11, "Execute on selection", FALSE, 0, 0},
};

// clang-format off
static const DLGTEMPLATE mainDialog = {
    ID_MAINDLG,  "Tavorine!", MAIN_FRAMESTYLE, MAIN_FRAMEFLAGS, 0, 0, 319, 126, mainControls,
    sizeof(mainControls) / sizeof(mainControls[0]),
};
// clang-format on

// Nothing in the menu is disabled; "~Catch up missed events" and "Pause ~all
// events" are checked when on; the current view is not marked.
// clang-format off
static const MENUTITEM mainMenuItems[] = {
    {0, IDM_VIEW, MIS_SUBMENU | MIS_TEXT, "~View"},
    {1, IDM_ICON, MIS_TEXT, "~Icon"},
    {1, IDM_DETAILS, MIS_TEXT, "~Details"},
    {1, 0, MIS_SEPARATOR, nullptr},
    {1, IDM_EXIT, MIS_TEXT, "E~xit (Alt + F4)"},
    {0, IDM_EVENTS, MIS_SUBMENU | MIS_TEXT, "E~vents"},
    {1, IDM_RESET, MIS_TEXT, "Re~set Events"},
    {1, IDM_CATCHUP, MIS_TEXT, "~Catch up missed events"},
    {1, IDM_RUNLOG, MIS_TEXT, "Run ~log"},
    {1, 0, MIS_SEPARATOR, nullptr},
    {1, IDM_RUNNOW, MIS_TEXT, TEXT_RUNNOW},
    {1, IDM_PAUSE, MIS_TEXT, TEXT_PAUSE},
    {1, IDM_PAUSEALL, MIS_TEXT, "Pause ~all events"},
};

// The list's context menu: what is done to the selected event.
static const MENUTITEM listMenuItems[] = {
    {0, IDM_RUNNOW, MIS_TEXT, TEXT_RUNNOW},
    {0, IDM_PAUSE, MIS_TEXT, TEXT_PAUSE},
};
// clang-format on

static const MENUTEMPLATE listMenu = {
    ID_LISTMENU,
    listMenuItems,
    sizeof(listMenuItems) / sizeof(listMenuItems[0]),
};
static const bool registeredListMenu = PmRegisterMenu(&listMenu);

static const MENUTEMPLATE mainMenu = {
    ID_MAINDLG,
    mainMenuItems,
    sizeof(mainMenuItems) / sizeof(mainMenuItems[0]),
};

static const ACCEL mainAccels[] = {
    {AF_VIRTUALKEY | AF_ALT, VK_F4, IDM_EXIT},
};

static const ACCELTEMPLATE mainAccelTable = {
    ID_MAINDLG,
    mainAccels,
    sizeof(mainAccels) / sizeof(mainAccels[0]),
};

static const bool registeredDialog = PmRegisterDialog(&mainDialog);
static const bool registeredMenu = PmRegisterMenu(&mainMenu);
static const bool registeredAccels = PmRegisterAccelTable(&mainAccelTable);
