// resources.cpp: the resources res/ registers (dialog templates, menus,
// accelerator tables, pointers) and what frames make of them.
#include "frame.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <map>

namespace {

// Function-local tables: res/ registers during static initialisation, in an order
// that no one controls.
template <typename T>
std::map<USHORT, const T*>& Table() {
    // Each template type has its own table, so a dialog and a menu may share an id.
    static std::map<USHORT, const T*> table;
    return table;
}

// Stores the pointer, not a copy, so the template must stay alive. A second template of the same
// type and id replaces the first.
template <typename T>
bool Register(const T* t) {
    if (!t) return false;
    Table<T>()[t->id] = t;
    return true;
}

// Looks up with find, since operator[] would add a null entry for each unknown id.
template <typename T>
const T* Find(USHORT id) {
    auto& table = Table<T>();
    auto it = table.find(id);
    return it == table.end() ? nullptr : it->second;
}

// Handles of pointers and accelerator tables carry the resource id.
constexpr HPOINTER kPointerBase = 0x10000;
// The bases lie 0x10000 apart and ids have 16 bits, so the ranges cannot overlap: id 5 is 0x10005
// as a pointer and 0x30005 as an accelerator table.
constexpr HPOINTER kSysPointerBase = 0x20000;
constexpr HACCEL kAccelBase = 0x30000;

// Draws the picture from rows of characters, each looked up in the palette, where the first match
// wins. A space, a character without an entry and the rest of a short row stay transparent; a null
// row ends the picture. A side outside 1 to 1024 gives a null icon.
QIcon IconFromTemplate(const POINTERTEMPLATE* t) {
    if (!t || t->cx <= 0 || t->cy <= 0 || t->cx > 1024 || t->cy > 1024) return QIcon();
    QImage image(t->cx, t->cy, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (LONG y = 0; y < t->cy && t->ppszRows; ++y) {
        PCSZ row = t->ppszRows[y];
        if (!row) break;
        for (LONG x = 0; x < t->cx && row[x]; ++x) {
            for (ULONG i = 0; i < t->cPalette; ++i) {
                if (t->pPalette[i].ch != row[x] || row[x] == ' ') continue;
                ULONG rgb = t->pPalette[i].rgb;
                // The colour is packed as 0xRRGGBB: 0x336699 splits into 0x33, 0x66 and 0x99. qRgb
                // makes the pixel opaque.
                image.setPixel(x, y, qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
                break;
            }
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

// Tries the style's computer icon, then the application's window icon, and draws a plain box when
// both are null, so the caller has something to show in any theme.
QIcon AppIcon() {
    QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    if (icon.isNull()) icon = QApplication::windowIcon();
    if (icon.isNull()) {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setBrush(Qt::darkBlue);
        p.drawRect(4, 6, 24, 18);
        // Painting has to end before the pixmap is handed on to the icon.
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}

std::map<HPOINTER, QIcon>& IconCache() {
    static std::map<HPOINTER, QIcon> cache;
    return cache;
}

}  // namespace

bool PmRegisterDialog(const DLGTEMPLATE* pTemplate) {
    return Register(pTemplate);
}

bool PmRegisterMenu(const MENUTEMPLATE* pTemplate) {
    return Register(pTemplate);
}

bool PmRegisterAccelTable(const ACCELTEMPLATE* pTemplate) {
    return Register(pTemplate);
}

bool PmRegisterPointer(const POINTERTEMPLATE* pTemplate) {
    return Register(pTemplate);
}

const DLGTEMPLATE* PmQueryDialogTemplate(USHORT id) {
    return Find<DLGTEMPLATE>(id);
}

// ---- Pointers ------------------------------------------------------------------------

HPOINTER WinLoadPointer(HWND, HMODULE, ULONG idres) {
    // The range is checked before the cast, which would otherwise turn 0x10005 into id 5. Only a
    // number is made here; PmIconFromHandle builds the picture when it is first asked for.
    if (idres > 0xFFFF || !Find<POINTERTEMPLATE>(USHORT(idres))) return 0;
    return kPointerBase + idres;
}

HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL) {
    if (iptr != SPTR_APPICON) return 0;
    return kSysPointerBase + HPOINTER(iptr);
}

QIcon PmIconFromHandle(HPOINTER hptr) {
    // Pixmaps need the application, so before it exists the answer is a null icon, and nothing is
    // cached.
    if (!hptr || !PmHaveApp()) return QIcon();
    auto& cache = IconCache();
    auto it = cache.find(hptr);
    if (it != cache.end()) return it->second;
    QIcon icon;
    if (hptr == kSysPointerBase + SPTR_APPICON)
        icon = AppIcon();
    else if (hptr > kPointerBase && hptr <= kPointerBase + 0xFFFF)
        icon = IconFromTemplate(Find<POINTERTEMPLATE>(USHORT(hptr - kPointerBase)));
    // A null icon is not kept, so a later call tries again. One that was built stays for the whole
    // run, even if another template is registered under its id.
    if (!icon.isNull()) cache[hptr] = icon;
    return icon;
}

// ---- Menus -----------------------------------------------------------------------------

namespace {

// Searches the submenus too, since findChildren descends. Titles and separators are passed over,
// as are actions without data, whose toInt() would give 0 and match id 0. With duplicate ids the
// first one found is used.
QAction* MenuItemAction(PmWindow* menu, USHORT id) {
    if (!menu || !menu->widget) return nullptr;
    for (QAction* a : menu->widget->findChildren<QAction*>())
        if (!a->menu() && !a->isSeparator() && a->data().isValid() && a->data().toInt() == int(id)) return a;
    return nullptr;
}

// The menu window answers the item attributes; only the check mark is kept.
MRESULT MenuItemProc(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != MM_SETITEMATTR && msg != MM_QUERYITEMATTR && msg != MM_SETITEMTEXT) return 0;
    QAction* a = MenuItemAction(self, SHORT1FROMMP(mp1));
    if (!a) return msg == MM_QUERYITEMATTR ? 0 : MRFROMLONG(FALSE);
    if (msg == MM_SETITEMTEXT) {
        PCSZ text = static_cast<PCSZ>(PVOIDFROMMP(mp2));
        a->setText(PmMnemonicText(text ? text : ""));
        return MRFROMLONG(TRUE);
    }
    // Setting packs two halves into mp2, the mask low and the new state high: (MIA_CHECKED,
    // MIA_CHECKED) sets the mark and (MIA_CHECKED, 0) clears it. A query passes the mask alone.
    USHORT mask = msg == MM_SETITEMATTR ? SHORT1FROMMP(mp2) : USHORT(LONGFROMMP(mp2));
    if (msg == MM_QUERYITEMATTR) return MRFROMLONG((a->isChecked() ? MIA_CHECKED : 0) & mask);
    if (mask & MIA_CHECKED) {
        // Checkable from the first mark on, so that Qt draws the mark's place.
        a->setCheckable(true);
        a->setChecked((SHORT2FROMMP(mp2) & MIA_CHECKED) != 0);
    }
    return MRFROMLONG(TRUE);
}

}  // namespace

// Builds the bar from a flat list: a level 0 item with MIS_SUBMENU opens a title, and the deeper
// items after it go into that menu until the next level 0 item. Both the template and the frame
// are checked before any widget is made, so a failed call leaves the old bar in place.
HWND WinLoadMenu(HWND hwndFrame, HMODULE, ULONG idMenu) {
    PmWindow* frame = PmFromHwnd(hwndFrame);
    const MENUTEMPLATE* t = idMenu <= 0xFFFF ? Find<MENUTEMPLATE>(USHORT(idMenu)) : nullptr;
    if (!t || !PmFrameOf(frame)) return 0;

    auto* bar = new QMenuBar(frame->widget);
    // Keeps the bar inside the frame, where PmAttachMenuWindow measures and shows it, instead of
    // in a desktop's global menu.
    bar->setNativeMenuBar(false);
    QMenu* sub = nullptr;
    for (ULONG i = 0; i < t->cItems; ++i) {
        const MENUTITEM& item = t->pItems[i];
        USHORT id = item.id;
        if (item.sLevel == 0) {
            sub = nullptr;
            if (item.afStyle & MIS_SUBMENU) {
                sub = bar->addMenu(PmMnemonicText(item.pszText));
                sub->menuAction()->setData(int(id));
                // Sent, not posted, so that the frame can set check marks and texts before the
                // menu is drawn.
                QObject::connect(sub, &QMenu::aboutToShow, sub,
                                 [hwndFrame, id] { WinSendMsg(hwndFrame, WM_INITMENU, MPFROMSHORT(id), 0); });
                continue;
            }
            if (item.afStyle & MIS_SEPARATOR) continue;
            QAction* a = bar->addAction(PmMnemonicText(item.pszText));
            a->setData(int(id));
            QObject::connect(a, &QAction::triggered, a, [hwndFrame, id] {
                WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
            });
            continue;
        }
        // A deeper item with no open title above it is dropped.
        if (!sub) continue;
        if (item.afStyle & MIS_SEPARATOR) {
            sub->addSeparator();
            continue;
        }
        QAction* a = sub->addAction(PmMnemonicText(item.pszText));
        a->setData(int(id));
        QObject::connect(a, &QAction::triggered, a, [hwndFrame, id] {
            WinPostMsg(hwndFrame, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
        });
    }
    HWND hwndMenu = PmAttachMenuWindow(frame, bar, t);
    // This must follow the attaching, which sets MenuProc.
    if (PmWindow* m = PmFromHwnd(hwndMenu)) m->pfnControl = MenuItemProc;
    return hwndMenu;
}

// Returns as soon as the menu is up; the choice arrives later as a posted WM_COMMAND. The list is
// shown flat: titles are skipped and levels ignored, so the items of a submenu stand beside the
// others.
BOOL PmPopupMenu(HWND hwndOwner, ULONG idMenu) {
    PmWindow* owner = PmFromHwnd(hwndOwner);
    const MENUTEMPLATE* t = idMenu <= 0xFFFF ? Find<MENUTEMPLATE>(USHORT(idMenu)) : nullptr;
    if (!t || !owner || !owner->widget) return FALSE;
    auto* popup = new QMenu(owner->widget);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    for (ULONG i = 0; i < t->cItems; ++i) {
        const MENUTITEM& item = t->pItems[i];
        if (item.afStyle & MIS_SUBMENU) continue;
        if (item.afStyle & MIS_SEPARATOR) {
            popup->addSeparator();
            continue;
        }
        USHORT id = item.id;
        QAction* a = popup->addAction(PmMnemonicText(item.pszText));
        a->setData(int(id));
        QObject::connect(a, &QAction::triggered, a, [hwndOwner, id] {
            WinPostMsg(hwndOwner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
        });
    }
    PmWindow* m = PmNewWindow(WC_MENU, USHORT(idMenu), 0, hwndOwner, hwndOwner);
    m->widget = popup;
    m->pfnControl = MenuItemProc;
    HWND hwndMenu = m->hwnd;
    // The window goes with the menu: an item the owner still names afterwards is not found.
    QObject::connect(popup, &QMenu::aboutToHide, popup, [popup, hwndMenu] {
        // Qt hides the menu before it triggers the chosen action. Deleting the popup here at once
        // would take the action with it and lose the WM_COMMAND, hence deleteLater.
        PmFreeWindow(hwndMenu);
        popup->deleteLater();
    });
    // The menu's window exists by now and its handle travels in mp2, so the owner can send
    // MM_SETITEMATTR to it before the popup appears.
    WinSendMsg(hwndOwner, WM_INITMENU, MPFROMSHORT(USHORT(idMenu)), MPFROMHWND(hwndMenu));
    popup->popup(QCursor::pos());
    return TRUE;
}

// Reads the template, not the widgets: a text changed by MM_SETITEMTEXT does not show here, and
// the "~" marks remain. A separator is given as "-".
std::vector<std::string> PmMenuTexts(HWND hwndFrame) {
    std::vector<std::string> texts;
    PmFrame* fd = PmFrameOf(PmFromHwnd(hwndFrame));
    if (!fd || !fd->menu) return texts;
    for (ULONG i = 0; i < fd->menu->cItems; ++i) {
        const MENUTITEM& item = fd->menu->pItems[i];
        texts.push_back((item.afStyle & MIS_SEPARATOR) ? std::string("-")
                                                       : std::string(item.pszText ? item.pszText : ""));
    }
    return texts;
}

void PmSelectMenuItem(HWND hwndFrame, USHORT id) {
    PmWindow* frame = PmFromHwnd(hwndFrame);
    PmFrame* fd = PmFrameOf(frame);
    PmWindow* menu = fd ? PmFromHwnd(fd->hwndMenu) : nullptr;
    if (!menu || !menu->widget) return;
    // Triggering posts the WM_COMMAND, so it is still queued on return. As with a click, Qt also
    // flips the mark of a checkable item. No WM_INITMENU is sent, because no menu opens, and a
    // disabled item does nothing.
    for (QAction* a : menu->widget->findChildren<QAction*>()) {
        if (a->menu() || a->isSeparator() || !a->data().isValid() || a->data().toInt() != int(id)) continue;
        // What a click on the item does.
        if (a->isEnabled()) a->trigger();
        return;
    }
}

// ---- Accelerators ------------------------------------------------------------------------

HACCEL WinLoadAccelTable(HAB, HMODULE, ULONG idAccelTable) {
    if (idAccelTable > 0xFFFF || !Find<ACCELTEMPLATE>(USHORT(idAccelTable))) return 0;
    return kAccelBase + idAccelTable;
}

// Handle 0 removes the frame's accelerators. A handle out of range or without a table returns
// FALSE before PmAttachAccelerators is reached, so the present ones stay in force.
BOOL WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame) {
    PmWindow* frame = PmFromHwnd(hwndFrame);
    if (!PmFrameOf(frame)) return FALSE;
    const ACCELTEMPLATE* t = nullptr;
    if (haccel) {
        if (haccel <= kAccelBase || haccel > kAccelBase + 0xFFFF) return FALSE;
        t = Find<ACCELTEMPLATE>(USHORT(haccel - kAccelBase));
        if (!t) return FALSE;
    }
    PmAttachAccelerators(frame, t);
    return TRUE;
}
