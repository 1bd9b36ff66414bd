// container_view.cpp: the container control's Qt views, in its details and icon
// views, over what container_model.cpp holds.
//
// One item model reads every cell through the record's memory each time a view
// asks, so a repaint shows whatever the record's pointers point at now.
#include "accessible.h"
#include "colfit.h"
#include "container_view.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QHelpEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

Qt::Alignment AlignmentOf(ULONG fl) {
    Qt::Alignment a = Qt::AlignLeft;
    if (fl & CFA_RIGHT) a = Qt::AlignRight;
    if (fl & CFA_CENTER) a = Qt::AlignHCenter;
    if (fl & CFA_TOP) return a | Qt::AlignTop;
    if (fl & CFA_BOTTOM) return a | Qt::AlignBottom;
    return a | Qt::AlignVCenter;
}

// Null for a null pointer, as the views have always been given.
QString TextAt(PCSZ p) {
    if (!p) return QString();
    return QString::fromStdString(CnrTextAt(p));
}

}  // namespace

// ---- The item model --------------------------------------------------------------

int CnrItemModel::IconColumn() const {
    return cnr ? int(cnr->data.columns.size()) : 0;
}

int CnrItemModel::rowCount(const QModelIndex& parent) const {
    return (parent.isValid() || !cnr) ? 0 : int(cnr->data.records.size());
}

int CnrItemModel::columnCount(const QModelIndex& parent) const {
    return (parent.isValid() || !cnr) ? 0 : int(cnr->data.columns.size()) + 1;
}

Qt::ItemFlags CnrItemModel::flags(const QModelIndex& index) const {
    // Never editable, whatever the column's flags say.
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

QVariant CnrItemModel::data(const QModelIndex& index, int role) const {
    if (!cnr || !index.isValid() || index.row() >= int(cnr->data.records.size())) return {};
    RECORDCORE* rec = cnr->data.records[size_t(index.row())];
    if (index.column() == IconColumn()) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return TextAt(rec->pszIcon);
        if (role == Qt::DecorationRole) return PmIconFromHandle(rec->hptrIcon);
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    if (index.column() > IconColumn()) return {};
    const FIELDINFO* fi = cnr->data.columns[size_t(index.column())];
    if (fi->flData & CFA_INVISIBLE) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(fi->flData));
    // Read only for the roles a cell of its type answers: a view asks for many.
    if (fi->flData & CFA_BITMAPORICON) {
        if (role != Qt::DecorationRole) return {};
        CnrCell cell = cnr->data.ReadCell(rec, fi);
        return cell.kind == CNRCELL_ICON ? QVariant(PmIconFromHandle(cell.hptr)) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    CnrCell cell = cnr->data.ReadCell(rec, fi);
    if (cell.kind == CNRCELL_ULONG) return QString::number(cell.ul);
    if (cell.kind == CNRCELL_STRING) return TextAt(cell.psz);
    return {};
}

QVariant CnrItemModel::headerData(int section, Qt::Orientation o, int role) const {
    if (!cnr || o != Qt::Horizontal || section < 0 || section >= IconColumn()) return {};
    const FIELDINFO* fi = cnr->data.columns[size_t(section)];
    // The header shows it only where the title is cut short.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return TextAt(static_cast<PCSZ>(fi->pTitleData));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(fi->flTitle));
    return {};
}

bool CnrItemModel::AllChanged() {
    if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return TitlesChanged();
}

bool CnrItemModel::TitlesChanged() {
    // Told only when a title did change: a header that hears of a change lays
    // its views out again and repaints their scroll bars and frames, long
    // lines the painter spreads over a pool of threads that end a while later.
    std::vector<std::pair<QString, ULONG>> titles;
    for (int section = 0; section < IconColumn(); ++section)
        titles.emplace_back(headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(),
                            cnr->data.columns[size_t(section)]->flTitle);
    if (titles == shownTitles) return false;
    shownTitles = std::move(titles);
    if (IconColumn() > 0) emit headerDataChanged(Qt::Horizontal, 0, IconColumn() - 1);
    return true;
}

namespace {

// What a remembered size is kept under: its view, column, font, icon and text. The
// font itself (shared, not copied) rather than its key: that key is a long text,
// made anew at every ask, and it would be kept with every cell.
struct CnrSizeKey {
    quintptr widget;
    int column;
    qint64 icon;
    QFont font;
    QString text;
    bool operator==(const CnrSizeKey& o) const {
        return widget == o.widget && column == o.column && icon == o.icon && text == o.text && font == o.font;
    }
};

size_t qHash(const CnrSizeKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.widget, k.column, k.icon, k.text, k.font);
}

// Places an icon cell's picture as the column's alignment says, and never edits.
class CnrDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
    // A cell's full text is its tooltip where the cell shows it cut short.
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (e->type() == QEvent::ToolTip && !Elided(option, index)) {
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(e, view, option, index);
    }
    // The columns are fitted after every repaint, which asks every cell its size,
    // and laying out a text is the dear part; most cells hold what they held
    // before, so a size is remembered for its view, column, font, icon and text,
    // from one fit to the next: what no cell asked for in a whole fit is let go.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        CnrSizeKey key = {quintptr(option.widget), index.column(), icon.isNull() ? 0 : icon.cacheKey(), option.font,
                          index.data(Qt::DisplayRole).toString()};
        auto found = sizes_.constFind(key);
        if (found != sizes_.constEnd()) return *found;
        auto older = older_.constFind(key);
        QSize size = older != older_.constEnd() ? *older : QStyledItemDelegate::sizeHint(option, index);
        sizes_.insert(key, size);
        return size;
    }
    // A cell's size laid out now, remembered by no one: what a change to a few
    // rows measures, which would otherwise keep every text a cell ever held.
    QSize Measure(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (auto* items = dynamic_cast<const CnrItemModel*>(index.model()); items && items->cnr)
            ++items->cnr->cellsPainted;
        QStyledItemDelegate::paint(painter, option, index);
    }
    // A fit begins: sizes not asked for since the last one go at the next.
    void NextGeneration() {
        older_ = std::move(sizes_);
        sizes_.clear();
    }
    // The fit is done: what it did not ask for goes now, not at the next one.
    void EndGeneration() { older_.clear(); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.isEmpty()) option->decorationAlignment = option->displayAlignment;
    }

private:
    // As the style lays out an item's text: its text rectangle less the focus margins.
    bool Elided(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (opt.text.isEmpty()) return false;
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        int width = text.width() - 2 * margin;
        return opt.fontMetrics.elidedText(opt.text, opt.textElideMode, width) != opt.text;
    }

    mutable QHash<CnrSizeKey, QSize> sizes_, older_;
};

// A frame around the list while it holds the focus: the views mark only their
// current cell, and an empty list has none.
class CnrFocusRing : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Titles elided with "…" where their column gave way (Qt's own header only
// clips them).
class CnrHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid()) return;
        QStyleOptionHeader opt;
        initStyleOptionForIndex(&opt, logicalIndex);
        opt.rect = rect;
        QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
        // Only a section narrower than its title asks for is cut.
        if (rect.width() < sectionSizeHint(logicalIndex))
            opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, label.width());
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    }
    // The whole title is the tooltip of a title cut short, and of no other.
    bool viewportEvent(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            int logical = logicalIndexAt(static_cast<QHelpEvent*>(e)->pos());
            if (logical >= 0 && sectionSize(logical) >= sectionSizeHint(logical)) {
                QToolTip::hideText();
                return true;
            }
        }
        return QHeaderView::viewportEvent(e);
    }
};

void Notify(Container* c, const QModelIndex& index, bool fKey);
void RequestRefit(Container* c);
void RequestFit(Container* c);

bool IsEnterKey(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// Without a cursor a view's every key goes to the first record; End goes to the
// last one, in the column the view would have chosen.
QModelIndex EndFromNone(const QAbstractItemView* view, bool fEnd, QModelIndex to) {
    if (!fEnd || view->currentIndex().isValid() || !to.isValid()) return to;
    return to.model()->index(to.model()->rowCount() - 1, to.column());
}

void ShowView(Container* c);
void SyncRecordAttr(Container* c, size_t first, size_t last);
void Invalidate(Container* c);

void ApplyRowHeight(Container* c) {
    // Both panes must have the same rows, or their shared scroll position drifts apart.
    int h = std::max(c->widget->fontMetrics().height(), 16) + 4;
    for (auto& t : c->panes) {
        t->verticalHeader()->setMinimumSectionSize(1);
        t->verticalHeader()->setDefaultSectionSize(h);
    }
}

// The width the pane's columns can have without scrolling sideways.
int PaneWidth(CnrTable* t) {
    QSize room = t->maximumViewportSize();
    int width = room.width();
    if (t->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && t->verticalHeader()->length() > room.height())
        width -= t->verticalScrollBar()->sizeHint().width();
    return width;
}

// Column widths fit their widest cell (or the FIELDINFO's cxWidth when given), as
// far as the pane is wide: the widest columns give way, so that every column stays
// in sight and a long text is elided.
// Every cell is measured again only when asked (RequestRefit); a new pane width
// or a few rows changed (RequestFit) fit the widths the cells had.
// The view's delegate when this fit measures every cell, whose sizes it then renews.
CnrDelegate* MeasuringDelegate(QAbstractItemDelegate* delegate, bool fMeasure) {
    return fMeasure ? dynamic_cast<CnrDelegate*>(delegate) : nullptr;
}

void Refit(Container* c) {
    c->refitPending = false;
    bool fMeasure = c->remeasurePending;
    c->remeasurePending = false;
    for (auto& t : c->panes) {
        CnrDelegate* d = MeasuringDelegate(t->itemDelegate(), fMeasure);
        if (d) d->NextGeneration();
        std::vector<int> cols, natural, minimum, cells;
        for (size_t col = 0; col < c->data.columns.size(); ++col) {
            if (t->isColumnHidden(int(col))) continue;
            int width;
            if (c->data.columns[col]->cxWidth) {
                width = int(c->data.columns[col]->cxWidth);
                minimum.push_back(width);
                cells.push_back(width);
            } else {
                int cellsWidth = t->CellsWidth(int(col), fMeasure);
                width = t->NaturalWidth(int(col), cellsWidth);
                minimum.push_back(t->ShortestWidth(int(col)));
                cells.push_back(cellsWidth);
            }
            cols.push_back(int(col));
            natural.push_back(width);
        }
        int room = PaneWidth(t);
        std::vector<int> widths = room > 0 ? PmFitColumns(natural, minimum, room, cells) : natural;
        for (size_t i = 0; i < cols.size(); ++i) t->setColumnWidth(cols[i], widths[i]);
        if (d) d->EndGeneration();
    }
    // The icon view lays itself out when it is shown.
    if (c->icons && c->icons->isVisibleTo(c->widget)) {
        CnrDelegate* d = MeasuringDelegate(c->icons->itemDelegate(), fMeasure);
        if (d) d->NextGeneration();
        c->icons->doItemsLayout();
        if (d) d->EndGeneration();
    }
}

void FlushInvalidate(Container* c);

// Many insertions in a row ask for one refit, done when the loop next runs.
void RequestRefit(Container* c) {
    if (!c->widget) return;
    c->remeasurePending = true;
    RequestFit(c);
}

void RequestFit(Container* c) {
    if (c->refitPending || !c->widget) return;
    c->refitPending = true;
    QPointer<CnrWidget> w = c->widget;
    QMetaObject::invokeMethod(
        c->widget,
        [w] {
            if (w && w->cnr && w->cnr->refitPending) Refit(w->cnr);
        },
        Qt::QueuedConnection);
}

// The bytes a row's cells show, one after another, and where each cell's end:
// cells of equal bytes look the same. The icon view's column is the last.
void ReadRowBytes(const Container* c, const RECORDCORE* rec, CnrShownRow* row) {
    std::string& bytes = row->bytes;
    bytes.clear();
    row->ends.clear();
    auto text = [&bytes](PCSZ p) {
        if (p) bytes.append(p, strnlen(p, kCnrMaxCellText));
        bytes += '\0';
    };
    auto raw = [&bytes](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const FIELDINFO* fi : c->data.columns) {
        CnrCell cell = c->data.ReadCell(rec, fi);
        raw(fi->flData);
        raw(cell.kind);
        if (cell.kind == CNRCELL_STRING) text(cell.psz);
        raw(cell.ul);
        raw(cell.hptr);
        row->ends.push_back(bytes.size());
    }
    text(rec->pszIcon);
    raw(rec->hptrIcon);
    row->ends.push_back(bytes.size());
}

// The columns whose cells differ between two readings of a row.
void ChangedColumns(const CnrShownRow& was, const CnrShownRow& now, std::vector<int>* columns) {
    columns->clear();
    if (was.ends.size() != now.ends.size()) {
        for (size_t col = 0; col < now.ends.size(); ++col) columns->push_back(int(col));
        return;
    }
    for (size_t col = 0, from = 0, fromWas = 0; col < now.ends.size(); ++col) {
        std::string_view a(now.bytes.data() + from, now.ends[col] - from);
        std::string_view b(was.bytes.data() + fromWas, was.ends[col] - fromWas);
        if (a != b) columns->push_back(int(col));
        from = now.ends[col];
        fromWas = was.ends[col];
    }
}

// A repaint. Many in a row (a record inserted at a time, each asking for it) tell
// the views once, when the loop next runs and before anything is painted. When
// the same records are there, the views hear only of the cells that now show
// something else, and the columns are fitted again only when a column's widest
// cell changed: a tick that starts one event of many costs that event's cells.
void FlushInvalidate(Container* c) {
    if (!c->invalidatePending || !c->widget) return;
    c->invalidatePending = false;
    const std::vector<RECORDCORE*>& records = c->data.records;
    bool fSameRecords = std::equal(records.begin(), records.end(), c->shownRecords.begin(), c->shownRecords.end());
    c->shownRecords.assign(records.begin(), records.end());
    c->shownRows.resize(records.size());
    std::vector<std::pair<int, int>> changed;  // row, column
    std::vector<int> columns;
    CnrShownRow& now = c->readRow;
    for (size_t i = 0; i < records.size(); ++i) {
        ReadRowBytes(c, records[i], &now);
        CnrShownRow& was = c->shownRows[i];
        if (now.bytes == was.bytes && now.ends == was.ends) continue;
        ChangedColumns(was, now, &columns);
        for (int col : columns) changed.emplace_back(int(i), col);
        std::swap(now, was);
    }
    bool fTitles = c->items->TitlesChanged();
    if (!fSameRecords || fTitles || !c->data.IsDetails() || c->remeasurePending) {
        c->items->AllChanged();
        c->cellsChanged += ULONG(records.size() * size_t(c->items->columnCount()));
        RequestRefit(c);
        for (auto& t : c->panes) t->viewport()->update();
        c->icons->viewport()->update();
        return;
    }
    if (changed.empty()) return;
    c->cellsChanged += ULONG(changed.size());
    for (auto [row, col] : changed) c->items->CellChanged(row, col);
    bool fFit = false;
    for (auto& t : c->panes) fFit = t->RemeasureCells(changed) || fFit;
    if (fFit) RequestFit(c);
}

void Invalidate(Container* c) {
    ++c->paintCount;
    if (c->invalidatePending || !c->widget) return;
    c->invalidatePending = true;
    QPointer<CnrWidget> w = c->widget;
    QMetaObject::invokeMethod(
        c->widget,
        [w] {
            if (w && w->cnr) FlushInvalidate(w->cnr);
        },
        Qt::QueuedConnection);
}

void UpdatePanes(Container* c) {
    LONG last = c->data.ColumnIndex(c->data.pFieldInfoLast);
    bool split = last >= 0;
    int iconCol = c->items->IconColumn();
    for (int col = 0; col <= iconCol; ++col) {
        bool invisible = col == iconCol || (c->data.columns[size_t(col)]->flData & CFA_INVISIBLE);
        c->panes[0]->setColumnHidden(col, invisible || (split && col > last));
        c->panes[1]->setColumnHidden(col, invisible || col <= last);
    }
    c->panes[1]->setVisible(split);
    c->panes[0]->setVerticalScrollBarPolicy(split ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    bool titles = (c->data.flWindowAttr & CA_DETAILSVIEWTITLES) != 0;
    for (auto& t : c->panes) t->horizontalHeader()->setVisible(titles);
    c->icons->setModelColumn(iconCol);
    PmAccessibleRowsChanged(c);
    RequestRefit(c);
}

void ShowView(Container* c) {
    bool details = c->data.IsDetails();
    QWidget* before = c->widget->focusProxy();
    bool hadFocus = before && before->hasFocus();
    c->splitter->setVisible(details);
    c->icons->setVisible(!details);
    PmAccessibleRowsChanged(c);
    QWidget* now = details ? static_cast<QWidget*>(c->panes[0]) : static_cast<QWidget*>(c->icons);
    c->widget->setFocusProxy(now);
    if (hadFocus) now->setFocus();
    UpdatePanes(c);
    CnrRelayout(c);
    // The cursor stays on its record, in a column the view now shown moves from:
    // the icon view knows only its own, and the panes none of it.
    QModelIndex cur = c->selection->currentIndex();
    QModelIndex there;
    if (cur.isValid() && CnrTargetOf(c, cur.row(), &there) && there.isValid() && there != cur)
        c->selection->setCurrentIndex(there, QItemSelectionModel::NoUpdate);
}

// The selected emphasis of records [first, last) follows the selection model's.
void SyncRecordAttr(Container* c, size_t first, size_t last) {
    if (!c->selection) return;
    last = std::min(last, c->data.records.size());
    for (size_t i = first; i < last; ++i) {
        bool sel = c->selection->isSelected(c->items->index(int(i), c->items->IconColumn()));
        RECORDCORE* r = c->data.records[i];
        r->flRecordAttr = sel ? (r->flRecordAttr | CRA_SELECTED) : (r->flRecordAttr & ~CRA_SELECTED);
    }
}

// The context menu is the owner's: it is told which record is selected.
void NotifyContextMenu(Container* c) {
    if (!c) return;
    NOTIFYRECORDENTER nre{};
    nre.hwndCnr = c->self->hwnd;
    const std::vector<RECORDCORE*>& records = c->data.records;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]->flRecordAttr & CRA_SELECTED) {
            nre.pRecord = records[i];
            break;
        }
    PmNotifyOwner(c->self, CN_CONTEXTMENU, &nre);
}

void Notify(Container* c, const QModelIndex& index, bool fKey) {
    if (!c) return;  // the control's state is gone; its widget waits to be deleted
    NOTIFYRECORDENTER nre{};
    nre.hwndCnr = c->self->hwnd;
    nre.fKey = fKey ? TRUE : FALSE;
    const std::vector<RECORDCORE*>& records = c->data.records;
    nre.pRecord = (index.isValid() && index.row() < int(records.size())) ? records[size_t(index.row())] : nullptr;
    PmNotifyOwner(c->self, CN_ENTER, &nre);
}

// ---- Messages --------------------------------------------------------------------

MRESULT ContainerProc(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* c = static_cast<Container*>(self->control);
    if (!c || !c->widget) return nullptr;
    CnrModel& m = c->data;
    switch (msg) {
    case CM_ALLOCDETAILFIELDINFO: return MRFROMP(m.AllocFieldInfo(LONGFROMMP(mp1)));
    case CM_INSERTDETAILFIELDINFO: {
        auto* fii = static_cast<const FIELDINFOINSERT*>(PVOIDFROMMP(mp2));
        ULONG n = m.InsertFieldInfo(static_cast<FIELDINFO*>(PVOIDFROMMP(mp1)), fii);
        if (n == 0) return MRFROMLONG(0);
        UpdatePanes(c);
        if (fii->fInvalidateFieldInfo) Invalidate(c);
        return MRFROMLONG(n);
    }
    case CM_SETCNRINFO: {
        ULONG fl = LONGFROMMP(mp2);
        if (!m.SetCnrInfo(static_cast<const CNRINFO*>(PVOIDFROMMP(mp1)), fl)) return MRFROMLONG(FALSE);
        if (fl & (CMA_PFIELDINFOLAST | CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR)) ShowView(c);
        return MRFROMLONG(TRUE);
    }
    case CM_QUERYCNRINFO: return MRFROMLONG(m.QueryCnrInfo(static_cast<CNRINFO*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2)));
    case CM_ALLOCRECORD: return MRFROMP(m.AllocRecord(LONGFROMMP(mp1), LONGFROMMP(mp2)));
    case CM_INSERTRECORD: {
        auto* ri = static_cast<const RECORDINSERT*>(PVOIDFROMMP(mp2));
        ULONG n = m.InsertRecord(static_cast<RECORDCORE*>(PVOIDFROMMP(mp1)), ri);
        if (n == 0) return MRFROMLONG(0);
        if (ri->fInvalidateRecord) Invalidate(c);
        return MRFROMLONG(n);
    }
    case CM_QUERYRECORD: return MRFROMP(m.QueryRecord(static_cast<RECORDCORE*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2)));
    case CM_QUERYRECORDEMPHASIS:
        return MRFROMP(m.QueryRecordEmphasis(static_cast<RECORDCORE*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2)));
    case CM_REMOVERECORD: {
        LONG left = m.RemoveRecord(static_cast<RECORDCORE**>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        if (left < 0) return MRFROMLONG(0);
        if (SHORT2FROMMP(mp2) & CMA_INVALIDATE) Invalidate(c);
        return MRFROMLONG(ULONG(left));
    }
    default: return nullptr;
    }
}

void InvalidateContainer(PmWindow* self) {
    if (auto* c = static_cast<Container*>(self->control)) Invalidate(c);
}

void FreeContainer(PmWindow* self) {
    auto* c = static_cast<Container*>(self->control);
    if (!c) return;
    // The widget may outlive this state for a moment: leave it with nothing to read.
    if (c->widget) {
        c->selection->disconnect(c->widget);
        c->splitter->disconnect(c->widget);
    }
    if (c->items) {
        c->items->BeginReset();
        c->data.records.clear();
        c->data.columns.clear();
        c->items->EndReset();
        c->items->cnr = nullptr;
    }
    for (auto& t : c->panes)
        if (t) t->cnr = nullptr;
    if (c->icons) c->icons->cnr = nullptr;
    if (c->widget) c->widget->cnr = nullptr;
    delete c;  // and with it the blocks the model handed out
    self->control = nullptr;
    self->pfnInvalidate = nullptr;
}

}  // namespace

// ---- The views -------------------------------------------------------------------

int CnrTable::NaturalWidth(int col, int cellsWidth) const {
    return std::max(cellsWidth, horizontalHeader()->sectionSizeHint(col));
}

// As sizeHintForColumn measures, cell by cell, each width kept for RemeasureRows.
int CnrTable::MeasureCell(int row, int col, const QStyleOptionViewItem& option, bool fRemembered) const {
    QModelIndex index = model()->index(row, col);
    QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (cnr) ++cnr->cellsMeasured;
    auto* ours = dynamic_cast<CnrDelegate*>(delegate);
    if (!fRemembered && ours) return ours->Measure(option, index).width();
    return delegate ? delegate->sizeHint(option, index).width() : 0;
}

int CnrTable::CellsWidth(int col, bool fMeasure) const {
    if (col < 0) return 0;
    if (size_t(col) >= cellWidths.size()) cellWidths.resize(size_t(col) + 1);
    std::vector<int>& widths = cellWidths[size_t(col)];
    int rows = model() ? model()->rowCount() : 0;
    if (fMeasure || widths.size() != size_t(rows)) {
        ensurePolished();
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        widths.assign(size_t(rows), 0);
        for (int row = 0; row < rows; ++row) widths[size_t(row)] = MeasureCell(row, col, option, true);
    }
    return widths.empty() ? 0 : std::max(*std::max_element(widths.begin(), widths.end()), 0);
}

bool CnrTable::RemeasureCells(const std::vector<std::pair<int, int>>& cells) {
    int count = model() ? model()->rowCount() : 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    std::vector<int> before(cellWidths.size(), -1);
    bool fChanged = false;
    for (auto [row, col] : cells) {
        size_t column = size_t(col);
        if (!cnr || column >= cnr->data.columns.size() || row < 0 || row >= count) continue;
        if (isColumnHidden(col) || cnr->data.columns[column]->cxWidth) continue;
        if (column >= cellWidths.size() || cellWidths[column].size() != size_t(count)) {
            fChanged = true;  // never measured: the fit measures it
            continue;
        }
        std::vector<int>& widths = cellWidths[column];
        if (before[column] < 0) before[column] = *std::max_element(widths.begin(), widths.end());
        widths[size_t(row)] = MeasureCell(row, col, option, false);
    }
    for (size_t col = 0; col < before.size(); ++col)
        if (before[col] >= 0 && *std::max_element(cellWidths[col].begin(), cellWidths[col].end()) != before[col])
            fChanged = true;
    return fChanged;
}

int CnrTable::ShortestWidth(int col) const {
    int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int few = fontMetrics().horizontalAdvance(QStringLiteral("0\u2026")) + 2 * margin;
    return std::min(horizontalHeader()->sectionSizeHint(col), few);
}

// Home and End go to the first and last record, as in any list: a table's own
// go to the first and last cell of the row, which here is the same record.
QModelIndex CnrTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    QModelIndex to = QTableView::moveCursor(action, modifiers);
    return EndFromNone(this, action == MoveEnd, to);
}

bool CnrHoldsFocus(const Container* c) {
    QWidget* focus = QApplication::focusWidget();
    return c && c->widget && focus && c->widget->isAncestorOf(focus);
}

// The current row is marked across the pane, as the list's frame marks the list.
void CnrTable::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
    if (!CnrHoldsFocus(cnr)) return;
    QModelIndex cur = currentIndex();
    if (!cur.isValid()) return;
    int y = rowViewportPosition(cur.row()), h = rowHeight(cur.row());
    if (y < 0 && y + h <= 0) return;
    QPainter p(viewport());
    PmPaintFocusMark(p, this, QRect(0, y, viewport()->width(), h));
}

void CnrIcons::paintEvent(QPaintEvent* e) {
    QListView::paintEvent(e);
    if (!CnrHoldsFocus(cnr)) return;
    QModelIndex cur = currentIndex();
    if (!cur.isValid()) return;
    QPainter p(viewport());
    PmPaintFocusMark(p, this, visualRect(cur));
}

void CnrTable::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    PmAccessibleRowFocusLater(cnr);
}

void CnrTable::keyPressEvent(QKeyEvent* e) {
    if (IsEnterKey(e)) {
        e->accept();  // the dialog must not see it as its default button's key
        Notify(cnr, currentIndex(), true);
        return;
    }
    QTableView::keyPressEvent(e);
}

QPoint CnrTable::OntoRow(QPoint p) const {
    if (indexAt(p).isValid() || rowAt(p.y()) < 0) return p;
    int right = -1;
    for (int col = 0; col < model()->columnCount(); ++col)
        if (!isColumnHidden(col) && columnWidth(col) > 0)
            right = std::max(right, columnViewportPosition(col) + columnWidth(col) - 1);
    return right >= 0 && p.x() > right ? QPoint(right, p.y()) : p;
}

QMouseEvent CnrTable::OntoRow(const QMouseEvent* e) const {
    QPoint p = e->position().toPoint();
    QPoint onto = OntoRow(p);
    QPointF shift(onto - p);
    return QMouseEvent(e->type(), e->position() + shift, e->scenePosition() + shift, e->globalPosition() + shift,
                       e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
}

void CnrTable::mousePressEvent(QMouseEvent* e) {
    QMouseEvent onto = OntoRow(e);
    QTableView::mousePressEvent(&onto);
}

void CnrTable::mouseMoveEvent(QMouseEvent* e) {
    QMouseEvent onto = OntoRow(e);
    QTableView::mouseMoveEvent(&onto);
}

void CnrTable::mouseReleaseEvent(QMouseEvent* e) {
    QMouseEvent onto = OntoRow(e);
    QTableView::mouseReleaseEvent(&onto);
}

void CnrTable::mouseDoubleClickEvent(QMouseEvent* e) {
    QMouseEvent onto = OntoRow(e);
    QModelIndex index = indexAt(onto.position().toPoint());
    QTableView::mouseDoubleClickEvent(&onto);
    // The owner may run a modal loop or destroy the window: nothing after this.
    Notify(cnr, index, false);
}

// The columns share the pane's width, so a new width shares it anew.
void CnrTable::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    if (cnr && e->size().width() != e->oldSize().width()) RequestFit(cnr);
}

QModelIndex CnrIcons::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    return EndFromNone(this, action == MoveEnd, QListView::moveCursor(action, modifiers));
}

void CnrIcons::focusInEvent(QFocusEvent* e) {
    QListView::focusInEvent(e);
    PmAccessibleRowFocusLater(cnr);
}

void CnrIcons::keyPressEvent(QKeyEvent* e) {
    if (IsEnterKey(e)) {
        e->accept();
        Notify(cnr, currentIndex(), true);
        return;
    }
    QListView::keyPressEvent(e);
}

void CnrIcons::mouseDoubleClickEvent(QMouseEvent* e) {
    QModelIndex index = indexAt(e->position().toPoint());
    QListView::mouseDoubleClickEvent(e);
    Notify(cnr, index, false);
}

void CnrWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (cnr) CnrRelayout(cnr);
}

void CnrWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (cnr && e->type() == QEvent::FontChange) {
        ApplyRowHeight(cnr);
        cnr->remeasurePending = true;
        CnrFlushRefit(cnr);
    }
}

// ---- The control's state -------------------------------------------------------

void Container::EndInsert(size_t first, size_t last) {
    items->EndInsert();
    // Rows inserted leave the others' selection as it was.
    SyncRecordAttr(this, first, last + 1);
}

bool Container::IsSelected(size_t row, const RECORDCORE*) const {
    return selection->isSelected(items->index(int(row), items->IconColumn()));
}

LONG Container::CurrentRow() const {
    return selection->currentIndex().isValid() ? selection->currentIndex().row() : -1;
}

Container* CnrFromHwnd(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w || w->pfnControl != ContainerProc || !w->control) return nullptr;
    auto* c = static_cast<Container*>(w->control);
    return c->widget ? c : nullptr;
}

void CnrFlushRefit(Container* c) {
    FlushInvalidate(c);
    if (c->widget) Refit(c);
}

void CnrRelayout(Container* c) {
    if (!c->widget) return;
    QRect r = c->widget->rect();
    c->splitter->setGeometry(r);
    c->icons->setGeometry(r);
    if (c->focusRing) {
        c->focusRing->setGeometry(r);
        c->focusRing->raise();
    }
    if (c->panes[1]->isVisibleTo(c->splitter)) {
        int left = std::clamp(int(c->data.xVertSplitbar), 0, r.width());
        c->splitter->setSizes({left, std::max(0, r.width() - left - c->splitter->handleWidth())});
    }
}

QAbstractItemView* CnrTargetOf(Container* c, LONG row, QModelIndex* index) {
    if (!c->data.IsDetails()) {
        *index = c->items->index(int(row), c->items->IconColumn());
        return c->icons;
    }
    for (auto& t : c->panes) {
        if (!t->isVisibleTo(c->widget)) continue;
        for (int col = 0; col < int(c->data.columns.size()); ++col) {
            if (!t->isColumnHidden(col)) {
                *index = c->items->index(int(row), col);
                return t;
            }
        }
    }
    return nullptr;
}

void CnrSendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers mods) {
    QPointF local(pos);
    QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(target, &e);
}

void CnrClickRecord(Container* c, LONG row, bool fDouble) {
    CnrFlushRefit(c);
    QModelIndex index;
    QAbstractItemView* view = CnrTargetOf(c, row, &index);
    if (!view || !index.isValid()) return;
    view->scrollTo(index);
    QRect r = view->visualRect(index);
    if (r.isEmpty()) return;
    QPointer<QWidget> vp = view->viewport();
    CnrSendMouse(vp, QEvent::MouseButtonPress, r.center(), Qt::LeftButton, Qt::NoModifier);
    if (vp) CnrSendMouse(vp, QEvent::MouseButtonRelease, r.center(), Qt::NoButton, Qt::NoModifier);
    if (!fDouble) return;
    if (vp) CnrSendMouse(vp, QEvent::MouseButtonDblClick, r.center(), Qt::LeftButton, Qt::NoModifier);
    if (vp) CnrSendMouse(vp, QEvent::MouseButtonRelease, r.center(), Qt::NoButton, Qt::NoModifier);
}

void PmCreateContainer(PmWindow* self, QWidget* parent) {
    auto* c = new Container;
    c->self = self;
    c->widget = new CnrWidget(c, parent);
    c->items = new CnrItemModel(c, c->widget);
    c->data.view = c;
    c->selection = new QItemSelectionModel(c->items, c->widget);
    c->splitter = new QSplitter(Qt::Horizontal, c->widget);
    c->splitter->setChildrenCollapsible(true);
    for (auto& t : c->panes) {
        t = new CnrTable(c, c->splitter);
        t->setHorizontalHeader(new CnrHeader(Qt::Horizontal, t));
        t->setModel(c->items);
        t->setSelectionModel(c->selection);
        t->setItemDelegate(new CnrDelegate(t));
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setShowGrid(false);
        t->setWordWrap(false);
        t->verticalHeader()->hide();
        t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        t->horizontalHeader()->setSectionsClickable(false);
        t->horizontalHeader()->setHighlightSections(false);
        t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Tab leaves the list instead of walking its cells.
        t->setTabKeyNavigation(false);
    }
    // The list is one tab stop: the left pane takes it, a click still focuses either.
    c->panes[1]->setFocusPolicy(Qt::ClickFocus);
    c->widget->setFocusPolicy(Qt::StrongFocus);
    c->splitter->setStretchFactor(0, 0);
    c->splitter->setStretchFactor(1, 1);
    QObject::connect(c->splitter, &QSplitter::splitterMoved, c->widget, [c](int pos, int) {
        c->data.xVertSplitbar = pos;
        RequestFit(c);
    });
    QScrollBar* left = c->panes[0]->verticalScrollBar();
    QScrollBar* right = c->panes[1]->verticalScrollBar();
    QObject::connect(left, &QScrollBar::valueChanged, right, &QScrollBar::setValue);
    QObject::connect(right, &QScrollBar::valueChanged, left, &QScrollBar::setValue);

    c->icons = new CnrIcons(c, c->widget);
    c->icons->setModel(c->items);
    c->icons->setSelectionModel(c->selection);
    c->icons->setItemDelegate(new CnrDelegate(c->icons));
    c->icons->setViewMode(QListView::IconMode);
    c->icons->setMovement(QListView::Static);
    c->icons->setResizeMode(QListView::Adjust);
    c->icons->setWrapping(true);
    c->icons->setWordWrap(true);
    c->icons->setIconSize(QSize(32, 32));
    c->icons->setSpacing(4);
    c->icons->setSelectionMode(QAbstractItemView::SingleSelection);
    c->icons->setSelectionBehavior(QAbstractItemView::SelectRows);
    c->icons->setEditTriggers(QAbstractItemView::NoEditTriggers);

    QObject::connect(c->selection, &QItemSelectionModel::selectionChanged, c->widget,
                     [c] { SyncRecordAttr(c, 0, c->data.records.size()); });
    // A reader hears of the row the cursor moves to, and reads the rows afresh
    // when they change.
    QObject::connect(c->selection, &QItemSelectionModel::currentChanged, c->widget,
                     [c] { PmAccessibleCurrentRow(c, true); });
    QObject::connect(c->items, &QAbstractItemModel::modelReset, c->widget, [c] { PmAccessibleRowsChanged(c); });
    QObject::connect(c->items, &QAbstractItemModel::layoutChanged, c->widget, [c] { PmAccessibleRowsChanged(c); });
    QObject::connect(c->items, &QAbstractItemModel::rowsInserted, c->widget, [c] { PmAccessibleRowsChanged(c); });
    QObject::connect(c->items, &QAbstractItemModel::rowsRemoved, c->widget, [c] { PmAccessibleRowsChanged(c); });
    // The press of the right button selects its row first, as the left one does.
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(c->panes[0]), static_cast<QAbstractItemView*>(c->panes[1]),
          static_cast<QAbstractItemView*>(c->icons)}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(v, &QWidget::customContextMenuRequested, c->widget, [c](const QPoint&) {
            SyncRecordAttr(c, 0, c->data.records.size());
            NotifyContextMenu(c);
        });
    }

    c->focusRing = new CnrFocusRing(c->widget);
    c->focusRing->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->focusRing->hide();
    QPointer<CnrWidget> w = c->widget;
    QObject::connect(qApp, &QApplication::focusChanged, c->widget, [w](QWidget*, QWidget* now) {
        if (!w || !w->cnr || !w->cnr->focusRing) return;
        w->cnr->focusRing->setVisible(now && w->isAncestorOf(now));
        w->cnr->focusRing->raise();
        // Each pane marks the current row while any of the list holds the focus.
        for (auto& t : w->cnr->panes) t->viewport()->update();
        w->cnr->icons->viewport()->update();
    });

    self->widget = c->widget;
    self->control = c;
    self->pfnControl = ContainerProc;
    self->pfnFreeControl = FreeContainer;
    self->pfnInvalidate = InvalidateContainer;
    ApplyRowHeight(c);
    ShowView(c);
}
