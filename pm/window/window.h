// window.h: the window half of the platform layer: the messages and their loop,
// windows, frames and dialogs from templates, the controls and the container,
// menus, accelerators, the tray, message boxes, timers, resources and the user's
// input. The only Qt of the program is here. It builds on the system half
// (pm/system/system.h) and watches that half's descriptors from the loop; code
// outside pm/ includes both through pm/pm.h.
//
// Implemented:
//   anchor and queue   WinInitialize, WinTerminate, WinCreateMsgQueue, WinDestroyMsgQueue
//   messages           WinGetMsg, WinPeekMsg, WinDispatchMsg, WinPostMsg, WinSendMsg,
//                      WinSendDlgItemMsg, WM_QUIT ends WinGetMsg
//   dialogs            WinLoadDlg (templates registered from res/), WinProcessDlg,
//                      WinDismissDlg, WinDefDlgProc, WinDestroyWindow
//   windows            WinShowWindow, WinIsWindowVisible, WinEnableWindow,
//                      WinIsWindowEnabled, WinSetFocus, WinWindowFromID, WinQueryWindow,
//                      WinQueryWindowUShort (QWS_ID), WinSetWindowULong/WinQueryWindowULong,
//                      WinSetWindowPtr/WinQueryWindowPtr (QWL_USER), WinQueryWindowRect,
//                      WinSetWindowPos (SWP_MAXIMIZE, SWP_RESTORE), WinQueryWindowPos,
//                      WinQueryWindowUShort (QWS_CXRESTORE, QWS_CYRESTORE), WM_SIZE,
//                      WM_UPDATEFRAME (FCF_SIZEBORDER, FCF_MAXBUTTON), PmQueryWorkArea,
//                      WinInvalidateRect, WinSetPresParam (PP_FONTNAMESIZE),
//                      WinSetWindowText, WinSetDlgItemText, WinQueryDlgItemText,
//                      WinQueryDlgItemTextLength
//   resources          WinLoadMenu, WinLoadAccelTable, WinSetAccelTable, WinLoadPointer,
//                      WinQuerySysPointer (SPTR_APPICON), WM_SETICON
//   system             WinQuerySysValue (SV_CYMENU, SV_CXSCREEN, SV_CYSCREEN),
//                      WinQueryTaskSizePos, WinStartTimer, WinStopTimer, WinMessageBox,
//                      DosBeep (the display's bell)
//   controls           frame, push button, auto check box, group box, static text,
//                      entry field (EM_SETREADONLY), spin button (SPBM_*),
//                      multi-line entry field (MLS_*; its text set whole, shown from its end),
//                      container (CM_* below, details and icon views)
//   menus              MM_SETITEMATTR, MM_QUERYITEMATTR (MIA_CHECKED), MM_SETITEMTEXT on the
//                      frame's FID_MENU; PmPopupMenu, a context menu
//   desktop            PmSetTrayToolTip, PmSetWindowToolTip, PmNotify (a freedesktop
//                      notification, through Qt's D-Bus module)
//   screen readers     PmLabelControl, PmAnnounce, FIELDSPEECH; frames are read as
//                      windows, message boxes as alerts, the container as one table
//                      of its shown text columns (a list in the icon view)
//   process            PmReportFault, PmInitFaultText, PmListenForShow, PmSetShowWindow,
//                      PmReleaseDirectory, PmBringToFront; the end signals' WM_QUIT
//   text               every text is UTF-8; an entry field's limit counts bytes and
//                      cuts no character, it takes one line without control
//                      characters, and gives back bytes that are not UTF-8 as set
//                      until the user edits it (rules in pm/system/text.h, free of Qt)
//
// Left out: everything else of the original platform: owner-drawn controls, drag and
// drop, tree and text views of the container, sorting, in-place editing, help,
// clipboard, printing.
#pragma once

#include "pm/system/system.h"

#include <cstddef>
#include <cstdint>

// Handles are pointer-sized integers; 0 is "no handle".
typedef uintptr_t LHANDLE;
typedef LHANDLE HWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPOINTER;
typedef LHANDLE HACCEL;
typedef LHANDLE HMODULE;
typedef LHANDLE HBITMAP;

#define NULLHANDLE ((LHANDLE)0)
#define HWND_DESKTOP ((HWND)1)

// Message parameters and results carry pointers on this platform, so they are
// pointer-sized.
typedef void* MPARAM;
typedef void* MRESULT;

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((uintptr_t)(mp)) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define PVOIDFROMMR(mr) ((PVOID)(mr))

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

struct POINTL {
    LONG x;
    LONG y;
};

struct SIZEL {
    LONG cx;
    LONG cy;
};

// Rectangles and positions count from the lower-left corner, y growing upwards.
struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
};

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};

// ---- Messages -----------------------------------------------------------------

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
// A frame that may be resized (FCF_SIZEBORDER) changed size: mp1 the old, mp2 the
// new width and height (low and high 16 bits), in pixels. Sent as it happens, by
// the user's drag, a maximize or WinSetWindowPos, also while it is hidden.
#define WM_SIZE 0x0007
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_INITMENU 0x0031
#define WM_SETICON 0x0035
#define WM_INITDLG 0x003B
// Sent to a frame, handled by WinDefDlgProc: mp1's FCF_SIZEBORDER lets the user
// resize it from its size now upwards (never smaller), FCF_MAXBUTTON lets it be
// maximized. A frame made from a template keeps the template's fixed size without it.
#define WM_UPDATEFRAME 0x0042
#define WM_USER 0x1000

// WM_COMMAND: mp1 low 16 bits the command id; mp2 low 16 bits its source.
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// Dialog ids and results.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// Frame control ids.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

// ---- Window styles --------------------------------------------------------------

#define WS_VISIBLE 0x80000000u
#define WS_DISABLED 0x40000000u
#define WS_CLIPCHILDREN 0x20000000u
#define WS_CLIPSIBLINGS 0x10000000u
#define WS_PARENTCLIP 0x08000000u
#define WS_SAVEBITS 0x04000000u
#define WS_SYNCPAINT 0x02000000u
#define WS_TABSTOP 0x00020000u
#define WS_GROUP 0x00010000u

// Frame creation flags (the frame's control data).
#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_MENU 0x00000004u
#define FCF_SIZEBORDER 0x00000008u
#define FCF_MINBUTTON 0x00000010u
#define FCF_MAXBUTTON 0x00000020u
#define FCF_BORDER 0x00000200u
#define FCF_TASKLIST 0x00000800u
#define FCF_NOBYTEALIGN 0x00001000u
#define FCF_ICON 0x00004000u
#define FCF_ACCELTABLE 0x00008000u

// Button styles and notifications.
#define BS_PUSHBUTTON 0x0000u
#define BS_CHECKBOX 0x0001u
#define BS_AUTOCHECKBOX 0x0002u
#define BN_CLICKED 1

// Static styles and text alignment.
#define SS_TEXT 0x0001u
#define SS_GROUPBOX 0x0005u
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0100u
#define DT_RIGHT 0x0200u
#define DT_VCENTER 0x0400u

// Entry field styles.
#define ES_AUTOSCROLL 0x0004u
#define ES_MARGIN 0x0008u

// Multi-line entry field styles. Lines are never wrapped without MLS_WORDWRAP: a
// long one scrolls sideways.
#define MLS_WORDWRAP 0x0001u
#define MLS_BORDER 0x0002u
#define MLS_VSCROLL 0x0004u
#define MLS_HSCROLL 0x0008u
#define MLS_READONLY 0x0010u

// Spin button styles.
#define SPBS_MASTER 0x0010u
#define SPBS_NUMERICONLY 0x0020u
#define SPBS_READONLY 0x0040u
#define SPBS_JUSTCENTER 0x0080u
#define SPBS_FASTSPIN 0x0100u
#define SPBS_PADWITHZEROS 0x0200u  // shown with as many digits as the upper limit has
#define SPBS_NOWRAP 0x0400u        // stops at its limits instead of wrapping round

// Container styles.
#define CCS_EXTENDSEL 0x0001u
#define CCS_MULTIPLESEL 0x0002u
#define CCS_SINGLESEL 0x0004u
#define CCS_AUTOPOSITION 0x0008u
#define CCS_VERIFYPOINTERS 0x0010u
#define CCS_READONLY 0x0020u
#define CCS_MINIRECORDCORE 0x0040u

// Window classes (the template's class names).
#define WC_FRAME ((PCSZ) "#1")
#define WC_BUTTON ((PCSZ) "#3")
#define WC_MENU ((PCSZ) "#4")
#define WC_STATIC ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_MLE ((PCSZ) "#10")
#define WC_SPINBUTTON ((PCSZ) "#32")
#define WC_CONTAINER ((PCSZ) "#37")

// ---- Control messages ---------------------------------------------------------

#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125

#define EM_SETREADONLY 0x0151

#define SPBM_QUERYVALUE 0x0205
#define SPBM_SETLIMITS 0x0207
#define SPBM_SETCURRENTVALUE 0x0208
#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3

// Menu items, sent to the frame's FID_MENU window: mp1 the item id in the low 16
// bits (submenus are searched too), mp2 the attribute mask in the low and the
// values in the high 16 bits. MM_QUERYITEMATTR returns the masked attributes.
#define MM_SETITEMATTR 0x0192
#define MM_QUERYITEMATTR 0x0193
#define MIA_CHECKED 0x2000u
// mp1 the item id, mp2 the new text (with ~ before its mnemonic).
#define MM_SETITEMTEXT 0x018E

#define CM_ALLOCDETAILFIELDINFO 0x0330
#define CM_ALLOCRECORD 0x0331
#define CM_INSERTDETAILFIELDINFO 0x0337
#define CM_INSERTRECORD 0x0338
#define CM_QUERYCNRINFO 0x033B
#define CM_QUERYRECORD 0x033F
#define CM_QUERYRECORDEMPHASIS 0x0340
#define CM_REMOVERECORD 0x0347
#define CM_SETCNRINFO 0x0349

// Container notifications (high 16 bits of WM_CONTROL's mp1).
#define CN_ENTER 7
// The user asked for the list's context menu (right button, the menu key, Shift+F10);
// mp2 is the NOTIFYRECORDENTER of the selected record, if any.
#define CN_CONTEXTMENU 14

// Container CNRINFO flags (mp2 of CM_SETCNRINFO).
#define CMA_PSORTRECORD 0x0001u
#define CMA_PFIELDINFOLAST 0x0002u
#define CMA_FLWINDOWATTR 0x0004u
#define CMA_XVERTSPLITBAR 0x0100u

// Record positions and removal options.
#define CMA_TOP 0x0001u
#define CMA_BOTTOM 0x0002u
#define CMA_FIRST 0x0010u
#define CMA_LAST 0x0020u
#define CMA_END 0x0040u
#define CMA_NEXT 0x0100u
#define CMA_ITEMORDER 0x0001u
#define CMA_FREE 0x0001u
#define CMA_INVALIDATE 0x0002u

#define CRA_SELECTED 0x0001u
#define CRA_CURSORED 0x0004u

// Views (flWindowAttr).
#define CV_TEXT 0x00000001u
#define CV_NAME 0x00000002u
#define CV_ICON 0x00000004u
#define CV_DETAIL 0x00000008u
#define CA_MIXEDTARGETEMPH 0x00008000u
#define CA_DETAILSVIEWTITLES 0x00200000u

// Column attributes (flData, flTitle).
#define CFA_LEFT 0x00000001u
#define CFA_RIGHT 0x00000002u
#define CFA_CENTER 0x00000004u
#define CFA_TOP 0x00000008u
#define CFA_VCENTER 0x00000010u
#define CFA_BOTTOM 0x00000020u
#define CFA_INVISIBLE 0x00000040u
#define CFA_BITMAPORICON 0x00000100u
#define CFA_SEPARATOR 0x00000200u
#define CFA_HORZSEPARATOR 0x00000400u
#define CFA_STRING 0x00000800u
#define CFA_FIREADONLY 0x00008000u
#define CFA_FITITLEREADONLY 0x00010000u
#define CFA_ULONG 0x00020000u
// pUserData points at the column's FIELDSPEECH (this platform's own).
#define CFA_SPOKEN 0x40000000u

// ---- Container structures -----------------------------------------------------

// The record header every container record starts with.
struct MINIRECORDCORE {
    ULONG cb;
    ULONG flRecordAttr;
    POINTL ptlIcon;
    MINIRECORDCORE* preccNextRecord;
    PSZ pszIcon;
    HPOINTER hptrIcon;
};

// The full record header (a container without CCS_MINIRECORDCORE hands out these).
struct RECORDCORE {
    ULONG cb;
    ULONG flRecordAttr;
    POINTL ptlIcon;
    RECORDCORE* preccNextRecord;
    PSZ pszIcon;
    HPOINTER hptrIcon;
    HPOINTER hptrMiniIcon;
    HBITMAP hbmBitmap;
    HBITMAP hbmMiniBitmap;
    PVOID pTreeItemDesc;
    PSZ pszText;
    PSZ pszName;
    PSZ pszTree;
};

// What a screen reader hears of a column, where FIELDINFO.pUserData points at one
// (the program's own pointer otherwise: the container reads it only when the
// column's flData has CFA_SPOKEN).
struct FIELDSPEECH {
    PCSZ pszTitle;  // said in place of the shown title; null: the title
    // Writes the cell's spoken text from the text it shows; null: the shown text.
    void (*pfnCell)(PCSZ pszShown, PSZ pszSpoken, ULONG cbSpoken);
};

// A column. The container reads each cell at (BYTE*)record + offStruct, as flData
// says (CFA_STRING: a PSZ; CFA_BITMAPORICON: an HPOINTER; CFA_ULONG: a ULONG), every
// time it paints.
struct FIELDINFO {
    ULONG cb;
    ULONG flData;
    ULONG flTitle;
    PVOID pTitleData;
    ULONG offStruct;
    PVOID pUserData;
    FIELDINFO* pNextFieldInfo;
    ULONG cxWidth;
};

// Position arguments that name a place rather than a record.
#define PFIELDINFO_FROM_CMA(c) ((FIELDINFO*)(uintptr_t)(c))
#define PRECORDCORE_FROM_CMA(c) ((RECORDCORE*)(uintptr_t)(c))

struct FIELDINFOINSERT {
    ULONG cb;
    FIELDINFO* pFieldInfoOrder;  // PFIELDINFO_FROM_CMA(CMA_END) to append
    ULONG fInvalidateFieldInfo;
    ULONG cFieldInfoInsert;
};

struct RECORDINSERT {
    ULONG cb;
    RECORDCORE* pRecordOrder;  // PRECORDCORE_FROM_CMA(CMA_END) to append
    RECORDCORE* pRecordParent;
    ULONG fInvalidateRecord;
    ULONG zOrder;
    ULONG cRecordsInsert;
};

struct CNRINFO {
    ULONG cb;
    PVOID pSortRecord;
    FIELDINFO* pFieldInfoLast;
    FIELDINFO* pFieldInfoObject;
    PSZ pszCnrTitle;
    ULONG flWindowAttr;
    POINTL ptlOrigin;
    ULONG cDelta;
    ULONG cRecords;
    SIZEL slBitmapOrIcon;
    SIZEL slTreeBitmapOrIcon;
    HBITMAP hbmExpanded;
    HBITMAP hbmCollapsed;
    HPOINTER hptrExpanded;
    HPOINTER hptrCollapsed;
    LONG cyLineSpacing;
    LONG cxTreeIndent;
    LONG cxTreeLine;
    ULONG cFields;
    LONG xVertSplitbar;
};

// mp2 of WM_CONTROL with CN_ENTER.
struct NOTIFYRECORDENTER {
    HWND hwndCnr;
    ULONG fKey;
    RECORDCORE* pRecord;
};

// ---- Message boxes ------------------------------------------------------------

#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_YESNO 0x0004u
#define MB_WARNING 0x0020u
#define MB_ERROR 0x0040u
#define MB_INFORMATION 0x0030u
#define MB_MOVEABLE 0x4000u
// The bits of a style that choose the buttons, and those that choose the icon.
#define MB_TYPEMASK 0x000Fu
#define MB_ICONMASK 0x00F0u

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ERROR 0xFFFF

// ---- Window words, relations, positions ------------------------------------------

#define QWL_USER 0
#define QWS_ID (-1)
// A frame's restored size: the size it has, or had before it was maximized.
#define QWS_CXRESTORE (-4)
#define QWS_CYRESTORE (-5)
#define QW_PARENT 5
#define QW_OWNER 6

#define SWP_SIZE 0x0001u
#define SWP_MOVE 0x0002u
#define SWP_ZORDER 0x0004u
#define SWP_SHOW 0x0008u
#define SWP_HIDE 0x0010u
#define SWP_MINIMIZE 0x0400u  // WinQueryWindowPos only
#define SWP_MAXIMIZE 0x0800u
#define SWP_RESTORE 0x1000u  // neither maximized nor minimized

#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CYMENU 30

#define SPTR_APPICON 18

// Presentation parameters.
#define PP_FONTNAMESIZE 1
#define PP_BACKGROUNDCOLOR 3

// ---- Resources (data in res/, registered at static initialisation) ---------------------

// One control of a dialog template. Positions and sizes in dialog units, from the
// dialog's lower-left corner.
struct DLGTCONTROL {
    PCSZ pszClass;  // WC_BUTTON, WC_STATIC, ...
    USHORT id;
    ULONG flStyle;
    SHORT x, y, cx, cy;
    PCSZ pszText;         // "~" marks the mnemonic; may be null
    BOOL fBackground;     // PP_BACKGROUNDCOLOR given
    ULONG rgbBackground;  // 0x00RRGGBB
    USHORT cchTextLimit;  // entry fields: the text limit of the control data
};

struct DLGTEMPLATE {
    USHORT id;
    PCSZ pszTitle;
    ULONG flStyle;        // the frame's window style
    ULONG flCreateFlags;  // FCF_* of the frame's control data
    SHORT x, y, cx, cy;
    const DLGTCONTROL* pControls;
    ULONG cControls;
};

#define MIS_TEXT 0x0001u
#define MIS_SUBMENU 0x0010u
#define MIS_SEPARATOR 0x0004u

// Menus are a flat list; sLevel 0 items stand on the action bar, sLevel 1 items in
// the submenu of the last level-0 item before them.
struct MENUTITEM {
    SHORT sLevel;
    USHORT id;
    ULONG afStyle;
    PCSZ pszText;
};

struct MENUTEMPLATE {
    USHORT id;
    const MENUTITEM* pItems;
    ULONG cItems;
};

#define AF_CHAR 0x0001u
#define AF_VIRTUALKEY 0x0002u
#define AF_SHIFT 0x0008u
#define AF_CONTROL 0x0010u
#define AF_ALT 0x0020u

#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_ENTER 0x1E
#define VK_F4 0x23

struct ACCEL {
    USHORT fs;
    USHORT key;
    USHORT cmd;
};

struct ACCELTEMPLATE {
    USHORT id;
    const ACCEL* pAccels;
    ULONG cAccels;
};

// An icon as a picture: cy rows of cx characters, each naming a colour of the
// palette (' ' is transparent).
struct POINTERCOLOR {
    CHAR ch;
    ULONG rgb;  // 0x00RRGGBB
};

struct POINTERTEMPLATE {
    USHORT id;
    LONG cx, cy;
    const POINTERCOLOR* pPalette;
    ULONG cPalette;
    const PCSZ* ppszRows;
};

// res/ registers its resources through these at static initialisation, as the
// linker binds resources into the executable on the original platform.
bool PmRegisterDialog(const DLGTEMPLATE* pTemplate);
bool PmRegisterMenu(const MENUTEMPLATE* pTemplate);
bool PmRegisterAccelTable(const ACCELTEMPLATE* pTemplate);
bool PmRegisterPointer(const POINTERTEMPLATE* pTemplate);
const DLGTEMPLATE* PmQueryDialogTemplate(USHORT id);

// ---- Anchor, queue, messages ----------------------------------------------------

// Returns 0 when no display can be had (no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY).
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
#define PM_REMOVE 1
#define PM_NOREMOVE 0
BOOL WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, QMSG* pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Dialogs and windows -----------------------------------------------------------

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinDestroyWindow(HWND hwnd);

BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
HWND WinQueryFocus(HWND hwndDesktop);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// Where the window stands and its size (a control's within its frame), and in fl a
// frame's state: SWP_MAXIMIZE, SWP_MINIMIZE, SWP_SHOW or SWP_HIDE.
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
// The desktop's room for windows: the screen less its panels, from the lower left.
BOOL PmQueryWorkArea(RECTL* prcl);
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
LONG WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem);

// ---- Resources on windows --------------------------------------------------------------

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);  // 0 when there is no such menu
// Pops up menu idMenu's items (its submenus flattened) at the pointer. Before it
// shows, hwndOwner gets WM_INITMENU with mp1 idMenu and mp2 the popup's own menu
// window, which answers MM_SETITEMATTR and MM_SETITEMTEXT until it closes; a
// chosen item is posted to hwndOwner as WM_COMMAND. FALSE when there is no such menu.
BOOL PmPopupMenu(HWND hwndOwner, ULONG idMenu);
HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);  // 0 when none
BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);  // 0 when none
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);

// ---- System ----------------------------------------------------------------------

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
BOOL WinQueryTaskSizePos(HAB hab, ULONG idProcess, SWP* pswp);
// dtTimeout 0: a WM_TIMER each time the loop has dispatched all else that waits.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
// FALSE when hwnd has no such timer. A WM_TIMER already queued stays.
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);

// The display's bell. Frequency and duration are only hints here.
APIRET DosBeep(ULONG frequency, ULONG duration);

// ---- Desktop ---------------------------------------------------------------------

// The tooltip of the tray icon that keeps the hidden frame reachable, in
// place of its title; kept for the icon's next showing when there is none now.
// An empty or null text gives the title back.
BOOL PmSetTrayToolTip(HWND hwndFrame, PCSZ pszText);
// The tooltip of a window (a control); an empty text removes it. An unchanged text
// is ignored.
BOOL PmSetWindowToolTip(HWND hwnd, PCSZ pszText);

// Shows a desktop notification (UTF-8 texts; the body's "<", ">" and "&" are
// shown as themselves, never taken as markup). FALSE where no notification service
// can be reached: no session bus, or none that shows notifications. Needs no display
// and no WinInitialize; it never starts a bus.
BOOL PmNotify(PCSZ pszSummary, PCSZ pszBody);

// "tavorine: text" on standard error and the same text as a desktop notification,
// for a fault that ends the program; usable before WinInitialize.
void PmReportFault(PCSZ pszText);

// ---- Screen readers ------------------------------------------------------------

// Names a control for a screen reader: pszName, or else the label's text without
// its mnemonic and closing colon. A static text label is also reported as the
// control's label (hwndLabel 0: none).
BOOL PmLabelControl(HWND hwndControl, HWND hwndLabel, PCSZ pszName);
// Has a screen reader say the text now, in the frame's name, without moving the
// focus.
BOOL PmAnnounce(HWND hwndFrame, PCSZ pszText);

// ---- The process's life ---------------------------------------------------------

// Why the last WinInitialize gave 0. A display or platform plugin that fails while
// it makes the application is reported there and then, and the process ends with 1.
PCSZ PmInitFaultText();

// After PmClaimDirectory (pm/system/system.h) and WinInitialize: later claims of the directory are answered, each
// bringing the window of PmSetShowWindow forward (one that came before it, once it is set).
BOOL PmListenForShow();
void PmSetShowWindow(HWND hwnd);
// Stops answering and gives the lock up.
void PmReleaseDirectory();
// Shows the window (from the tray or the taskbar), restores, raises and activates
// it, and any dialog it waits on in front of it.
BOOL PmBringToFront(HWND hwnd);
