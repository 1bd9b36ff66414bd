// container_probes.cpp: what tests read of the container and do to it as a person
// would (windowtest.h). The program itself never calls these.
#include "container_view.h"
#include "windowtest.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>
#include <string>
#include <vector>

// Drives the container through synthetic mouse and tooltip events, and reports what its views
// show. Each probe first turns the window handle into its Container and gives up quietly, with an
// empty or zero result, when there is none. Clicks go to the viewports, so they pass through the
// same handlers, selection model and owner notifications as a person's. Layout and repaints are
// normally queued, so probes that depend on geometry may have to flush them first.
void PmSelectRecord(HWND hwndCnr, LONG index) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c) return;
    if (index >= 0) {
        if (size_t(index) < c->data.records.size()) CnrClickRecord(c, index, false);
        return;
    }
    // A control-click on the selected record takes its selection away.
    QModelIndex cur = c->selection->currentIndex();
    // The current record need not be the selected one; then the first selected index is used, and
    // with none selected there is nothing to undo.
    if (!cur.isValid() || !c->selection->isSelected(cur)) {
        if (c->selection->selectedIndexes().isEmpty()) return;
        cur = c->selection->selectedIndexes().front();
    }
    QModelIndex index0;
    QAbstractItemView* view = CnrTargetOf(c, cur.row(), &index0);
    if (!view) return;
    view->scrollTo(index0);
    QRect r = view->visualRect(index0);
    if (r.isEmpty()) return;
    CnrSendMouse(view->viewport(), QEvent::MouseButtonPress, r.center(), Qt::LeftButton, Qt::ControlModifier);
    CnrSendMouse(view->viewport(), QEvent::MouseButtonRelease, r.center(), Qt::NoButton, Qt::ControlModifier);
}

// CnrClickRecord sends a full double-click, whose handler notifies the owner with CN_ENTER. The
// owner may destroy the window, so nothing touches c afterwards.
void PmOpenRecord(HWND hwndCnr, LONG index) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (c && index >= 0 && size_t(index) < c->data.records.size()) CnrClickRecord(c, index, true);
}

BOOL PmClickRowPastCells(HWND hwndCnr, LONG pane, LONG index) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c || pane < 0 || pane > 1 || index < 0 || size_t(index) >= c->data.records.size()) return FALSE;
    // A pending fit would move the column edges measured below.
    CnrFlushRefit(c);
    CnrTable* t = c->panes[pane];
    if (!t->isVisibleTo(c->widget)) return FALSE;
    int right = 0;
    for (int col = 0; col < c->items->columnCount(); ++col)
        if (!t->isColumnHidden(col)) right = std::max(right, t->columnViewportPosition(col) + t->columnWidth(col));
    QWidget* vp = t->viewport();
    // Needs more than 4 free pixels: with the cells ending at 100, a viewport of 104 is refused
    // and one of 105 is accepted.
    if (right + 4 >= vp->width()) return FALSE;
    t->scrollTo(c->items->index(int(index), 0));
    // Halfway between the last cell and the viewport's edge: 150 for 100 and 200. Taken after
    // scrollTo, which may move the row.
    QPoint at((right + vp->width()) / 2, t->rowViewportPosition(int(index)) + t->rowHeight(int(index)) / 2);
    // Handling the press may destroy the viewport; the guard then turns null and the release is
    // skipped.
    QPointer<QWidget> guard = vp;
    CnrSendMouse(vp, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
    if (guard) CnrSendMouse(vp, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier);
    return TRUE;
}

std::string PmCnrCellText(HWND hwndCnr, LONG row, LONG column) {
    Container* c = CnrFromHwnd(hwndCnr);
    // The column check also keeps out the icon column, whose number is columns.size().
    if (!c || row < 0 || column < 0 || size_t(column) >= c->data.columns.size()) return {};
    return c->items->index(int(row), int(column)).data(Qt::DisplayRole).toString().toUtf8().toStdString();
}

LONG PmCnrRowCount(HWND hwndCnr) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c) return 0;
    QAbstractItemView* view = c->data.IsDetails() ? static_cast<QAbstractItemView*>(c->panes[0]) : c->icons;
    return view->model()->rowCount();
}

std::vector<std::string> PmCnrVisibleTitles(HWND hwndCnr, LONG pane) {
    std::vector<std::string> titles;
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c || pane < 0 || pane > 1 || !c->data.IsDetails()) return titles;
    CnrTable* t = c->panes[pane];
    if (!t->isVisibleTo(c->widget) || !t->horizontalHeader()->isVisibleTo(c->widget)) return titles;
    QHeaderView* h = t->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        // Walks the titles in the order shown, and maps each position back to the model's column.
        int col = h->logicalIndex(v);
        if (h->isSectionHidden(col)) continue;
        titles.push_back(c->items->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toUtf8().toStdString());
    }
    return titles;
}

LONG PmCnrSplitbarPos(HWND hwndCnr) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c || c->splitter->count() < 2) return 0;
    // The stored split position reaches the splitter only through a layout, so one is run before
    // reading.
    CnrRelayout(c);
    // Handle 1 lies between the two panes. Its x is relative to the splitter, hence the sum.
    QSplitterHandle* h = c->splitter->handle(1);
    return LONG(c->splitter->x() + h->x());
}

ULONG PmCnrView(HWND hwndCnr) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c) return 0;
    // isVisibleTo ignores whether the window itself is on screen, so this works before it is
    // shown.
    return c->splitter->isVisibleTo(c->widget) ? CV_DETAIL : CV_ICON;
}

BOOL PmCnrColumnExtent(HWND hwndCnr, LONG column, LONG* pxLeft, LONG* pcx, LONG* pcxPane) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c || column < 0 || size_t(column) >= c->data.columns.size() || !c->data.IsDetails()) return FALSE;
    for (auto& t : c->panes) {
        // The split hides a column in one pane or the other, so the first pane showing it is the
        // one meant. The left edge is relative to that pane's viewport.
        if (!t->isVisibleTo(c->widget) || t->isColumnHidden(int(column))) continue;
        QHeaderView* h = t->horizontalHeader();
        if (pxLeft) *pxLeft = h->sectionViewportPosition(int(column));
        if (pcx) *pcx = h->sectionSize(int(column));
        if (pcxPane) *pcxPane = t->viewport()->width();
        return TRUE;
    }
    return FALSE;
}

// QToolTip::hideText lets a tooltip fade out; a probe must not read the last one.
static void HideToolTipNow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label")) w->hide();
}

std::string PmCnrToolTip(HWND hwndCnr, LONG row, LONG column) {
    Container* c = CnrFromHwnd(hwndCnr);
    if (!c || row < -1 || (row >= 0 && size_t(row) >= c->data.records.size()) || column < 0 ||
        size_t(column) >= c->data.columns.size())
        return {};
    for (auto& t : c->panes) {
        if (!t->isVisibleTo(c->widget) || t->isColumnHidden(int(column))) continue;
        QHeaderView* header = t->horizontalHeader();
        // Row -1 asks for the column's title rather than a cell.
        QWidget* target = row < 0 ? header->viewport() : t->viewport();
        QRect r = row < 0 ? QRect(header->sectionViewportPosition(int(column)), 0, header->sectionSize(int(column)),
                                  header->height())
                          : t->visualRect(c->items->index(int(row), int(column)));
        if (r.isEmpty()) return {};
        // With any earlier tooltip gone, one visible after the event must come from it.
        HideToolTipNow();
        QPoint at = r.center();
        QHelpEvent e(QEvent::ToolTip, at, target->mapToGlobal(at));
        // Sent directly, without waiting for the hover delay. Text that is not cut short brings up
        // no tooltip, so the result is empty.
        QApplication::sendEvent(target, &e);
        std::string text = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
        HideToolTipNow();
        return text;
    }
    return {};
}

ULONG PmCnrPaintCount(HWND hwndCnr) {
    Container* c = CnrFromHwnd(hwndCnr);
    // Counts the repaints asked for, including those merged into one queued flush.
    return c ? c->paintCount : 0;
}

PMCNRWORK PmCnrWork(HWND hwndCnr) {
    PMCNRWORK work{};
    // Running totals, so a test compares readings from before and after a step.
    if (Container* c = CnrFromHwnd(hwndCnr)) work = {c->cellsMeasured, c->cellsPainted, c->cellsChanged};
    return work;
}
