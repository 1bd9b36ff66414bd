// container.cpp: the container control, in its details and icon views.
//
// The container owns the FIELDINFO and record blocks it hands out and keeps them
// in the order they were inserted. One table model reads every cell through the
// record's memory each time a view asks, so a repaint shows whatever the record's
// pointers point at now. The details view is two table views over that model in a
// splitter, sharing one selection model and one vertical scroll position; the
// icon view is a list view in icon mode over the same model and selection.
#include "colfit.h"
#include "internal.h"
#include "pmtest.h"
#include "pm/text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Limits that keep a bad argument from asking for absurd amounts of memory.
constexpr ULONG kMaxRecordExtra = 64 * 1024;
// Both allocators refuse a larger count, and a count of zero, by returning null: 4096 blocks are
// handed out in one call, 4097 are not.
constexpr ULONG kMaxAllocCount = 4096;
// A text cell is read up to its terminator, but never further than this.
constexpr size_t kMaxCellText = 1024;

class CnrModel;
class CnrWidget;
class CnrTable;
class CnrIcons;

// The state behind a container window's PmWindow::control, made by PmCreateContainer and deleted
// by FreeContainer. Qt's parent-child tree owns the widgets, the model and the selection, so they
// are held as QPointer, which turns null when Qt deletes one first. The field and record blocks
// belong to this struct alone.
struct Container {
    PmWindow* self = nullptr;
    QPointer<CnrWidget> widget;
    QPointer<CnrModel> model;
    QPointer<QItemSelectionModel> selection;
    QPointer<QSplitter> splitter;
    QPointer<CnrTable> panes[2];
    QPointer<CnrIcons> icons;
    QPointer<QWidget> focusRing;

    std::unordered_set<FIELDINFO*> fieldsOwned;  // allocated, whether inserted or not
    std::vector<FIELDINFO*> columns;              // inserted, in insertion order
    struct RecordBlock {
        size_t size;    // in bytes
        bool inserted;  // in records
    };
    std::unordered_map<RECORDCORE*, RecordBlock> recordsOwned;
    std::vector<RECORDCORE*> records;             // inserted, in item order

    // The last column of the left pane. Null means no split: every visible column is then in the
    // left pane and the right one is hidden.
    FIELDINFO* pFieldInfoLast = nullptr;
    ULONG flWindowAttr = CV_ICON;
    // Wanted width of the left pane in pixels. SetCnrInfo never stores a negative value and
    // dragging the splitter updates it; Relayout clamps a copy to the window's width.
    LONG xVertSplitbar = 0;
    // Counts the calls of Invalidate, not real paints, so merged requests still count one each.
    ULONG paintCount = 0;
    // Set while a queued refit or invalidate waits for the event loop; further requests are
    // dropped until it is cleared.
    bool refitPending = false;
    bool invalidatePending = false;
};

// Compares addresses only and never follows p, so a pointer handed in by the owner can be tested
// here before it is known to be a record. Returns -1 for one that is not inserted.
LONG RecordRow(const Container* c, const RECORDCORE* p) {
    auto it = std::find(c->records.begin(), c->records.end(), p);
    return it == c->records.end() ? -1 : LONG(it - c->records.begin());
}

// Like RecordRow, this never follows p. Null is in no column list, so it gives -1, which
// UpdatePanes takes as "no split".
LONG ColumnIndex(const Container* c, const FIELDINFO* p) {
    auto it = std::find(c->columns.begin(), c->columns.end(), p);
    return it == c->columns.end() ? -1 : LONG(it - c->columns.begin());
}

// Whatever lacks the CV_DETAIL bit is shown as the icon view.
bool IsDetails(const Container* c) { return (c->flWindowAttr & CV_DETAIL) != 0; }

// Conflicting flags have a fixed outcome: centre beats right, and top beats bottom. With none set
// the cell is left-aligned and vertically centred.
Qt::Alignment AlignmentOf(ULONG fl) {
    Qt::Alignment a = Qt::AlignLeft;
    if (fl & CFA_RIGHT) a = Qt::AlignRight;
    if (fl & CFA_CENTER) a = Qt::AlignHCenter;
    if (fl & CFA_TOP) return a | Qt::AlignTop;
    if (fl & CFA_BOTTOM) return a | Qt::AlignBottom;
    return a | Qt::AlignVCenter;
}

QString TextAt(PCSZ p) {
    if (!p) return QString();
    return QString::fromStdString(PmLegibleUtf8(std::string_view(p, strnlen(p, kMaxCellText))));
}

// Reads a value of type T at offset off of a record, only inside its block.
template <typename T>
bool ReadField(const Container* c, RECORDCORE* rec, ULONG off, T* out) {
    // The lookup comes first, so a block this container does not own is never read. The end of the
    // value must lie within the block: in a block of 100 bytes a 4-byte value at offset 96 is
    // read, at offset 97 it is refused. The sum is made in size_t, and memcpy copes with an offset
    // that is not aligned.
    auto it = c->recordsOwned.find(rec);
    if (it == c->recordsOwned.end() || size_t(off) + sizeof(T) > it->second.size) return false;
    std::memcpy(out, reinterpret_cast<BYTE*>(rec) + off, sizeof(T));
    return true;
}

// Columns of the model: one per inserted FIELDINFO, in insertion order, and one
// last column, never shown in the details view, that carries the record's own
// icon and name for the icon view.
class CnrModel : public QAbstractTableModel {
public:
    CnrModel(Container* c, QObject* parent) : QAbstractTableModel(parent), cnr(c) {}

    // FreeContainer sets this to null while the model may live on a little longer; the overrides
    // that need the container's state then answer as an empty model.
    Container* cnr;

    // The icon column's number is the count of inserted columns, so with three columns it is 3,
    // and it moves whenever columns are inserted. UpdatePanes has to tell the icon view its new
    // number.
    int IconColumn() const { return cnr ? int(cnr->columns.size()) : 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return (parent.isValid() || !cnr) ? 0 : int(cnr->records.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return (parent.isValid() || !cnr) ? 0 : int(cnr->columns.size()) + 1;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Never editable, whatever the column's flags say.
        return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
    }

    // Nothing is cached: each call goes to the record's memory, which must therefore stay valid
    // for as long as the record is inserted. The tests run in order of precedence, with the icon
    // column first, then invisible columns, alignment, pictures, numbers and strings. An offset
    // outside the record's block gives an empty cell.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!cnr || !index.isValid() || index.row() >= int(cnr->records.size())) return {};
        RECORDCORE* rec = cnr->records[size_t(index.row())];
        if (index.column() == IconColumn()) {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return TextAt(rec->pszIcon);
            if (role == Qt::DecorationRole) return PmIconFromHandle(rec->hptrIcon);
            if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            return {};
        }
        if (index.column() > IconColumn()) return {};
        const FIELDINFO* fi = cnr->columns[size_t(index.column())];
        // An invisible column answers nothing in any role, so PmCnrCellText reads it as empty too.
        if (fi->flData & CFA_INVISIBLE) return {};
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(fi->flData));
        // Tested before the number and string flags, so a column that carries several is shown as
        // a picture. It has no display text, which is what makes CnrDelegate align the picture by
        // the column's flags.
        if (fi->flData & CFA_BITMAPORICON) {
            HPOINTER h = 0;
            if (role == Qt::DecorationRole && ReadField(cnr, rec, fi->offStruct, &h))
                return PmIconFromHandle(h);
            return {};
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        if (fi->flData & CFA_ULONG) {
            ULONG ul = 0;
            if (ReadField(cnr, rec, fi->offStruct, &ul)) return QString::number(ul);
            return {};
        }
        // The record holds only a pointer to the text. That pointer is copied out of the block and
        // then followed, so the owner may change either the pointer or the text it leads to and
        // ask for a repaint.
        if (fi->flData & CFA_STRING) {
            PSZ psz = nullptr;
            if (ReadField(cnr, rec, fi->offStruct, &psz)) return TextAt(psz);
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (!cnr || o != Qt::Horizontal || section < 0 || section >= IconColumn()) return {};
        const FIELDINFO* fi = cnr->columns[size_t(section)];
        // The header shows it only where the title is cut short.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return TextAt(static_cast<PCSZ>(fi->pTitleData));
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(fi->flTitle));
        return {};
    }

    // These wrappers open the model's protected notifications to the message functions. The
    // container's vectors must change strictly between a Begin and its End, since the views and
    // the selection model adjust their own indexes from the pair.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsert(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void EndRemove() { endRemoveRows(); }
    // Tells the views that every cell may differ, because nobody tracks which of the record's
    // pointers the owner has changed.
    void AllChanged() {
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        // Told only when a title did change: a header that hears of a change lays
        // its views out again and repaints their scroll bars and frames, long
        // lines the painter spreads over a pool of threads that end a while later.
        std::vector<std::pair<QString, ULONG>> titles;
        // Both the text and the title flags are compared, so a change of alignment alone is told
        // to the headers as well.
        for (int section = 0; section < IconColumn(); ++section)
            titles.emplace_back(headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(),
                                cnr->columns[size_t(section)]->flTitle);
        if (titles == shownTitles) return;
        // Stored before the signal goes out, so that a further call with the same titles stops at
        // the comparison above.
        shownTitles = std::move(titles);
        if (IconColumn() > 0) emit headerDataChanged(Qt::Horizontal, 0, IconColumn() - 1);
    }

private:
    std::vector<std::pair<QString, ULONG>> shownTitles;  // as last told to the headers
};

// Places an icon cell's picture as the column's alignment says, and never edits.
class CnrDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return nullptr;
    }
    // A cell's full text is its tooltip where the cell shows it cut short.
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // The cell is measured again at the moment the tooltip is asked for, so the answer follows
        // the current column width. Returning true ends the event here, and the base class shows
        // nothing.
        if (e->type() == QEvent::ToolTip && !Elided(option, index)) {
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(e, view, option, index);
    }

protected:
    // A cell without text is a picture on its own, and it takes the alignment that the model gave
    // for the column's text. Where there is text as well, as in the icon view, the picture keeps
    // the place the view chose.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.isEmpty()) option->decorationAlignment = option->displayAlignment;
    }

private:
    // As the style lays out an item's text: its text rectangle less the focus margins.
    bool Elided(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        // Worked on a copy, because the view's option has not been filled with this cell's text
        // and alignment yet.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (opt.text.isEmpty()) return false;
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // The margin comes off both sides: a text rectangle 100 wide with a margin of 3 leaves 94
        // for the text.
        int width = text.width() - 2 * margin;
        // elidedText returns its input unchanged when it fits, so any difference means that the
        // cell is cut.
        return opt.fontMetrics.elidedText(opt.text, opt.textElideMode, width) != opt.text;
    }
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
        // A pen two pixels wide is centred on its line, so the rectangle is drawn one pixel inside
        // the edge. On the edge itself, the outer half of the stroke would be clipped.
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
            // A position beyond the last section gives -1 and goes on to the base class. A section
            // at least as wide as its size hint shows its whole title, so its tooltip is
            // suppressed.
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
void FlushRefit(Container* c);
void RequestRefit(Container* c);

// Qt reports the main Return key and the keypad's Enter as two different keys.
bool IsEnterKey(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// One pane of the details view. Both panes share the model and the selection, so a record chosen
// in one is chosen in the other, and Enter or a double-click in either reaches the owner through
// Notify.
class CnrTable : public QTableView {
public:
    CnrTable(Container* c, QWidget* parent) : QTableView(parent), cnr(c) {}
    Container* cnr;
    // The widest cell or the title, as resizeColumnToContents would make it.
    int NaturalWidth(int col) const {
        // The title takes part, so a column of short values is not made narrower than its heading,
        // and a column without rows is as wide as its title.
        return std::max(sizeHintForColumn(col), horizontalHeader()->sectionSizeHint(col));
    }
    // The widest cell alone, 0 without rows.
    int CellsWidth(int col) const { return std::max(sizeHintForColumn(col), 0); }
    // The narrowest a column becomes when it gives way: its title, or three
    // characters and the ellipsis where the title is wider.
    int ShortestWidth(int col) const {
        // The same margin that CnrDelegate takes off each side when it tests for a cut text; the
        // two have to change together.
        int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
        int few = fontMetrics().horizontalAdvance(QStringLiteral("0\u2026")) + 2 * margin;
        return std::min(horizontalHeader()->sectionSizeHint(col), few);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (IsEnterKey(e)) {
            e->accept();  // the dialog must not see it as its default button's key
            // With no current cell the index is invalid and the owner gets a null pRecord. The
            // owner may destroy the window during this call, so the handler returns at once.
            Notify(cnr, currentIndex(), true);
            return;
        }
        QTableView::keyPressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // A double-click below the last row gives an invalid index, and the owner is still told,
        // with a null pRecord.
        QModelIndex index = indexAt(e->position().toPoint());
        QTableView::mouseDoubleClickEvent(e);
        // The owner may run a modal loop or destroy the window: nothing after this.
        Notify(cnr, index, false);
    }
    // The columns share the pane's width, so a new width shares it anew.
    void resizeEvent(QResizeEvent* e) override {
        QTableView::resizeEvent(e);
        // The sizes are those of the viewport, so a vertical scroll bar that comes or goes counts
        // as a new width too. A change of height alone moves no column and asks for nothing.
        if (cnr && e->size().width() != e->oldSize().width()) RequestRefit(cnr);
    }
};

// The icon view's counterpart of CnrTable. Enter and double-clicks reach the owner in the same
// way, so the owner need not know which view is showing.
class CnrIcons : public QListView {
public:
    CnrIcons(Container* c, QWidget* parent) : QListView(parent), cnr(c) {}
    Container* cnr;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (IsEnterKey(e)) {
            e->accept();
            Notify(cnr, currentIndex(), true);
            return;
        }
        QListView::keyPressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QModelIndex index = indexAt(e->position().toPoint());
        QListView::mouseDoubleClickEvent(e);
        Notify(cnr, index, false);
    }
};

void Relayout(Container* c);
void ApplyRowHeight(Container* c);

// The control's outer widget and the Qt parent of both views, the model and the selection. No
// layout manages the children, so each resize has to place them through Relayout.
class CnrWidget : public QWidget {
public:
    CnrWidget(Container* c, QWidget* parent) : QWidget(parent), cnr(c) {}
    Container* cnr;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (cnr) Relayout(cnr);
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (cnr && e->type() == QEvent::FontChange) {
            // The row height is derived from the font and so are the widths. The widths are redone
            // at once here instead of waiting for the event loop.
            ApplyRowHeight(cnr);
            FlushRefit(cnr);
        }
    }
};

// The row height is the font's height, but at least 16, plus 4: a font 13 pixels high gives rows
// of 20, one of 22 gives rows of 26. The minimum section size of 1 leaves this default to decide
// the height.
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
    // maximumViewportSize is the room as if no scroll bar were shown, so the result does not
    // depend on whether one happens to be visible now.
    QSize room = t->maximumViewportSize();
    int width = room.width();
    // Rows taller than the room bring a scroll bar, whose width is then not available. With room
    // for 300 by 200, eleven rows of 20 need 220, so a bar 15 wide leaves 285. The left pane of a
    // split view has its bar switched off and keeps its full width.
    if (t->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && t->verticalHeader()->length() > room.height())
        width -= t->verticalScrollBar()->sizeHint().width();
    return width;
}

// Column widths fit their widest cell (or the FIELDINFO's cxWidth when given), as
// far as the pane is wide: the widest columns give way, so that every column stays
// in sight and a long text is elided.
void Refit(Container* c) {
    // Cleared before the widths are set, so that a request raised by setting them queues a new
    // refit instead of being dropped.
    c->refitPending = false;
    for (auto& t : c->panes) {
        std::vector<int> cols, natural, minimum, cells;
        for (size_t col = 0; col < c->columns.size(); ++col) {
            if (t->isColumnHidden(int(col))) continue;
            int width;
            // A width given by the owner is entered as the wanted width and as the minimum alike,
            // and the cells are not measured.
            if (c->columns[col]->cxWidth) {
                width = int(c->columns[col]->cxWidth);
                minimum.push_back(width);
                cells.push_back(width);
            } else {
                width = t->NaturalWidth(int(col));
                minimum.push_back(t->ShortestWidth(int(col)));
                cells.push_back(t->CellsWidth(int(col)));
            }
            // Hidden columns are skipped, so positions in these lists are not column numbers. In a
            // right pane that shows columns 3 and 4, cols is {3, 4} and the first width computed
            // belongs to column 3.
            cols.push_back(int(col));
            natural.push_back(width);
        }
        // A pane that has not been laid out yet can have no room at all; its columns then take
        // their natural widths until a resize asks for another refit.
        int room = PaneWidth(t);
        std::vector<int> widths = room > 0 ? PmFitColumns(natural, minimum, room, cells) : natural;
        for (size_t i = 0; i < cols.size(); ++i) t->setColumnWidth(cols[i], widths[i]);
    }
    if (c->icons) c->icons->doItemsLayout();
}

void FlushInvalidate(Container* c);

// Does the waiting work now, for callers that need the final geometry, such as ClickRecord. The
// invalidate goes first because it changes what is measured. It may queue a refit of its own, but
// the Refit below clears the flag and the queued call then does nothing.
void FlushRefit(Container* c) {
    FlushInvalidate(c);
    if (c->widget) Refit(c);
}

// Many insertions in a row ask for one refit, done when the loop next runs.
void RequestRefit(Container* c) {
    if (c->refitPending || !c->widget) return;
    c->refitPending = true;
    // The queued call can run after the container has been freed. It therefore holds a weak
    // pointer to the widget and reaches the state through w->cnr, which FreeContainer sets to
    // null; a captured c could dangle.
    QPointer<CnrWidget> w = c->widget;
    QMetaObject::invokeMethod(
        c->widget,
        [w] {
            if (w && w->cnr && w->cnr->refitPending) Refit(w->cnr);
        },
        Qt::QueuedConnection);
}

// A repaint: every view reads every cell afresh. Many in a row (a record inserted
// at a time, each asking for it) tell the views once, when the loop next runs and
// before anything is painted.
void FlushInvalidate(Container* c) {
    if (!c->invalidatePending || !c->widget) return;
    c->invalidatePending = false;
    // Only marks the change and asks for a refit. The widths are measured in a later queued call,
    // or directly afterwards when FlushRefit is the caller.
    c->model->AllChanged();
    RequestRefit(c);
    // The whole viewport is marked, not just its cells, so a list without rows is repainted as
    // well.
    for (auto& t : c->panes) t->viewport()->update();
    c->icons->viewport()->update();
}

void Invalidate(Container* c) {
    // Counted before the early return: three requests in one pass of the event loop add three here
    // but reach the views once.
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

// Shares the columns between the panes. With five columns and the third as pFieldInfoLast, last is
// 2: the left pane shows columns 0 to 2, the right one 3 and 4, and the icon column 5 is hidden in
// both. It has to run after every change to the columns, their order or the split, because hiding
// goes by column number.
void UpdatePanes(Container* c) {
    LONG last = ColumnIndex(c, c->pFieldInfoLast);
    bool split = last >= 0;
    int iconCol = c->model->IconColumn();
    for (int col = 0; col <= iconCol; ++col) {
        // The icon column is tested first because it has no FIELDINFO; its number is one past the
        // end of columns.
        bool invisible = col == iconCol || (c->columns[size_t(col)]->flData & CFA_INVISIBLE);
        c->panes[0]->setColumnHidden(col, invisible || (split && col > last));
        c->panes[1]->setColumnHidden(col, invisible || col <= last);
    }
    c->panes[1]->setVisible(split);
    // In a split view the right pane's scroll bar moves both panes, so the left one shows none.
    c->panes[0]->setVerticalScrollBarPolicy(split ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    bool titles = (c->flWindowAttr & CA_DETAILSVIEWTITLES) != 0;
    for (auto& t : c->panes) t->horizontalHeader()->setVisible(titles);
    c->icons->setModelColumn(iconCol);
    RequestRefit(c);
}

// Both views get the whole area, since ShowView leaves only one of them visible. The focus ring is
// raised again so that it stays above them.
void Relayout(Container* c) {
    if (!c->widget) return;
    QRect r = c->widget->rect();
    c->splitter->setGeometry(r);
    c->icons->setGeometry(r);
    if (c->focusRing) {
        c->focusRing->setGeometry(r);
        c->focusRing->raise();
    }
    // isVisibleTo asks whether the pane would show once its parent does, so the split is also set
    // before the window first appears.
    if (c->panes[1]->isVisibleTo(c->splitter)) {
        // In a window 600 wide, a split at 200 with a handle of 5 gives panes of 200 and 395. With
        // the split at 500 in a window 300 wide, the left pane takes 300 and the right one 0. Only
        // the copy is clamped, so a window made wider again gets back the wanted split.
        int left = std::clamp(int(c->xVertSplitbar), 0, r.width());
        c->splitter->setSizes({left, std::max(0, r.width() - left - c->splitter->handleWidth())});
    }
}

void ShowView(Container* c) {
    bool details = IsDetails(c);
    // Read before the views are switched, because hiding the view that has the focus would take
    // the focus away. On the first call there is no proxy yet.
    QWidget* before = c->widget->focusProxy();
    bool hadFocus = before && before->hasFocus();
    c->splitter->setVisible(details);
    c->icons->setVisible(!details);
    QWidget* now = details ? static_cast<QWidget*>(c->panes[0]) : static_cast<QWidget*>(c->icons);
    c->widget->setFocusProxy(now);
    if (hadFocus) now->setFocus();
    // UpdatePanes decides whether the right pane is shown, and Relayout reads that to place the
    // splitter, so the order matters.
    UpdatePanes(c);
    Relayout(c);
}

// The selected emphasis of records [first, last) follows the selection model's.
void SyncRecordAttr(Container* c, size_t first, size_t last) {
    if (!c->selection) return;
    last = std::min(last, c->records.size());
    for (size_t i = first; i < last; ++i) {
        // Selection goes by whole rows, so one column can speak for the record. The icon column is
        // used because it exists even before any FIELDINFO is inserted.
        bool sel = c->selection->isSelected(c->model->index(int(i), c->model->IconColumn()));
        RECORDCORE* r = c->records[i];
        // Only the selected bit is touched; the other attribute bits in the record stay as they
        // are.
        r->flRecordAttr = sel ? (r->flRecordAttr | CRA_SELECTED) : (r->flRecordAttr & ~CRA_SELECTED);
    }
}

void Notify(Container* c, const QModelIndex& index, bool fKey) {
    if (!c) return;  // the control's state is gone; its widget waits to be deleted
    NOTIFYRECORDENTER nre{};
    nre.hwndCnr = c->self->hwnd;
    nre.fKey = fKey ? TRUE : FALSE;
    // An invalid index, as from a click on empty space, gives the owner a null record.
    nre.pRecord = (index.isValid() && index.row() < int(c->records.size())) ? c->records[size_t(index.row())] : nullptr;
    // The structure lives on this stack frame, so the owner can use it only during the call. The
    // owner may also free the container in there, so c is not used afterwards.
    PmNotifyOwner(c->self, CN_ENTER, &nre);
}

// ---- Messages --------------------------------------------------------------------

MRESULT AllocFieldInfo(Container* c, ULONG n) {
    // The blocks come back as a chain linked through pNextFieldInfo, zeroed apart from cb and the
    // links. They stay the container's property whether they are inserted or not, and
    // FreeContainer deletes them.
    if (n == 0 || n > kMaxAllocCount) return nullptr;
    FIELDINFO* first = nullptr;
    FIELDINFO* prev = nullptr;
    for (ULONG i = 0; i < n; ++i) {
        auto* fi = new FIELDINFO{};
        fi->cb = sizeof(FIELDINFO);
        c->fieldsOwned.insert(fi);
        if (prev) prev->pNextFieldInfo = fi;
        else first = fi;
        prev = fi;
    }
    return MRFROMP(first);
}

// All checks are made before the first change, so an answer of 0 means that the columns are as
// they were. On success the answer is the new total, not the number added.
MRESULT InsertFieldInfo(Container* c, FIELDINFO* first, const FIELDINFOINSERT* fii) {
    if (!first || !fii || fii->cFieldInfoInsert == 0) return MRFROMLONG(0);
    std::vector<FIELDINFO*> chain;
    FIELDINFO* fi = first;
    for (ULONG i = 0; i < fii->cFieldInfoInsert; ++i) {
        // Ownership is tested before the link is read, so a foreign pointer is never followed. A
        // chain shorter than the count, a column already inserted and a chain that loops back on
        // itself are all refused.
        if (!fi || !c->fieldsOwned.count(fi) || ColumnIndex(c, fi) >= 0 ||
            std::find(chain.begin(), chain.end(), fi) != chain.end())
            return MRFROMLONG(0);
        chain.push_back(fi);
        fi = fi->pNextFieldInfo;
    }
    size_t at;
    if (fii->pFieldInfoOrder == PFIELDINFO_FROM_CMA(CMA_END)) at = c->columns.size();
    else if (fii->pFieldInfoOrder == PFIELDINFO_FROM_CMA(CMA_FIRST)) at = 0;
    else {
        LONG after = ColumnIndex(c, fii->pFieldInfoOrder);
        if (after < 0) return MRFROMLONG(0);
        // The new columns go right behind the named one: after column 1 they start at 2.
        at = size_t(after) + 1;
    }
    // The insert also moves the icon column to a higher number, and the reset makes the views
    // forget every old column number at once.
    c->model->BeginReset();
    c->columns.insert(c->columns.begin() + long(at), chain.begin(), chain.end());
    c->model->EndReset();
    UpdatePanes(c);
    if (fii->fInvalidateFieldInfo) Invalidate(c);
    return MRFROMLONG(ULONG(c->columns.size()));
}

// Fields of a CNRINFO that lie wholly inside the caller's cb.
bool Within(const CNRINFO* ci, size_t offset, size_t size) { return ci->cb == 0 || offset + size <= ci->cb; }

MRESULT SetCnrInfo(Container* c, const CNRINFO* ci, ULONG fl) {
    // Every requested field is checked before one is stored, so a refusal leaves the settings
    // untouched. A null pFieldInfoLast is accepted and takes the split away; any other value must
    // be an inserted column.
    if (!ci) return MRFROMLONG(FALSE);
    if ((fl & CMA_PFIELDINFOLAST) &&
        (!Within(ci, offsetof(CNRINFO, pFieldInfoLast), sizeof(ci->pFieldInfoLast)) ||
         (ci->pFieldInfoLast && ColumnIndex(c, ci->pFieldInfoLast) < 0)))
        return MRFROMLONG(FALSE);
    if ((fl & CMA_FLWINDOWATTR) && !Within(ci, offsetof(CNRINFO, flWindowAttr), sizeof(ci->flWindowAttr)))
        return MRFROMLONG(FALSE);
    if ((fl & CMA_XVERTSPLITBAR) && !Within(ci, offsetof(CNRINFO, xVertSplitbar), sizeof(ci->xVertSplitbar)))
        return MRFROMLONG(FALSE);
    if (fl & CMA_PFIELDINFOLAST) c->pFieldInfoLast = ci->pFieldInfoLast;
    if (fl & CMA_FLWINDOWATTR) c->flWindowAttr = ci->flWindowAttr;
    if (fl & CMA_XVERTSPLITBAR) c->xVertSplitbar = std::max<LONG>(0, ci->xVertSplitbar);
    // Flags other than these three change nothing, and the answer is still TRUE.
    if (fl & (CMA_PFIELDINFOLAST | CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR)) ShowView(c);
    return MRFROMLONG(TRUE);
}

MRESULT QueryCnrInfo(Container* c, CNRINFO* out, ULONG cbMax) {
    if (!out) return MRFROMLONG(0);
    CNRINFO ci{};
    ci.cb = sizeof(CNRINFO);
    ci.pFieldInfoLast = c->pFieldInfoLast;
    ci.flWindowAttr = c->flWindowAttr;
    ci.cRecords = ULONG(c->records.size());
    ci.cFields = ULONG(c->columns.size());
    ci.xVertSplitbar = c->xVertSplitbar;
    // Copies no more than the caller's buffer holds and answers with the number of bytes written.
    // A short buffer gets the first part of the structure, in which cb still gives the full size.
    size_t n = std::min<size_t>(cbMax, sizeof(CNRINFO));
    std::memcpy(out, &ci, n);
    return MRFROMLONG(ULONG(n));
}

// Each block is a RECORDCORE with cbExtra bytes behind it for the owner's own fields, all zeroed
// by calloc. The records are chained through preccNextRecord, and they stay out of the list until
// InsertRecord takes them.
MRESULT AllocRecord(Container* c, ULONG cbExtra, ULONG count) {
    if (count == 0 || count > kMaxAllocCount || cbExtra > kMaxRecordExtra) return nullptr;
    size_t size = sizeof(RECORDCORE) + cbExtra;
    RECORDCORE* first = nullptr;
    RECORDCORE* prev = nullptr;
    for (ULONG i = 0; i < count; ++i) {
        auto* rec = static_cast<RECORDCORE*>(std::calloc(1, size));
        if (!rec) {
            // On failure the records made so far are given back, so the caller gets the whole
            // chain or nothing. The link is read before its block is freed.
            for (RECORDCORE* p = first; p;) {
                RECORDCORE* next = p->preccNextRecord;
                c->recordsOwned.erase(p);
                std::free(p);
                p = next;
            }
            return nullptr;
        }
        // cb covers only the fixed part. The full size, which ReadField needs for its bounds
        // check, is kept in recordsOwned.
        rec->cb = sizeof(RECORDCORE);
        c->recordsOwned[rec] = {size, false};
        if (prev) prev->preccNextRecord = rec;
        else first = rec;
        prev = rec;
    }
    return MRFROMP(first);
}

// Like InsertFieldInfo, this checks the whole chain and the position before changing anything; 0
// means nothing was inserted, and success gives the new total.
MRESULT InsertRecord(Container* c, RECORDCORE* first, const RECORDINSERT* ri) {
    if (!first || !ri || ri->cRecordsInsert == 0) return MRFROMLONG(0);
    std::vector<RECORDCORE*> chain;
    RECORDCORE* rec = first;
    for (ULONG i = 0; i < ri->cRecordsInsert; ++i) {
        auto owned = rec ? c->recordsOwned.find(rec) : c->recordsOwned.end();
        // The map is searched by address before the record is read, so an unknown pointer is
        // refused without being followed. A record already in the list or met twice in the chain
        // is refused too.
        if (owned == c->recordsOwned.end() || owned->second.inserted ||
            std::find(chain.begin(), chain.end(), rec) != chain.end())
            return MRFROMLONG(0);
        chain.push_back(rec);
        // The link of the last wanted record is not read, so the owner may insert just the first
        // part of a longer chain.
        if (i + 1 < ri->cRecordsInsert) rec = rec->preccNextRecord;
    }
    size_t at;
    if (ri->pRecordOrder == PRECORDCORE_FROM_CMA(CMA_END)) at = c->records.size();
    else if (ri->pRecordOrder == PRECORDCORE_FROM_CMA(CMA_FIRST)) at = 0;
    else {
        LONG after = RecordRow(c, ri->pRecordOrder);
        if (after < 0) return MRFROMLONG(0);
        at = size_t(after) + 1;
    }
    // Rows are given as first and last, both included: three records at position 2 become rows 2
    // to 4. The announcement must come before the vector changes.
    c->model->BeginInsert(int(at), int(at + chain.size() - 1));
    c->records.insert(c->records.begin() + long(at), chain.begin(), chain.end());
    for (RECORDCORE* inserted : chain) c->recordsOwned[inserted].inserted = true;
    c->model->EndInsert();
    // Rows inserted leave the others' selection as it was.
    SyncRecordAttr(c, at, at + chain.size());
    if (ri->fInvalidateRecord) Invalidate(c);
    return MRFROMLONG(ULONG(c->records.size()));
}

// CMA_FIRST followed by repeated CMA_NEXT walks the list in item order until null. Null also
// answers an empty list, a record that is not inserted and any other command.
MRESULT QueryRecord(Container* c, RECORDCORE* rec, USHORT cmd) {
    if (c->records.empty()) return nullptr;
    switch (cmd) {
    case CMA_FIRST:
        return MRFROMP(c->records.front());
    case CMA_LAST:
        return MRFROMP(c->records.back());
    case CMA_NEXT: {
        LONG row = RecordRow(c, rec);
        if (row < 0 || size_t(row) + 1 >= c->records.size()) return nullptr;
        return MRFROMP(c->records[size_t(row) + 1]);
    }
    default:
        return nullptr;
    }
}

MRESULT QueryRecordEmphasis(Container* c, RECORDCORE* after, ULONG fsEmphasis) {
    size_t from = 0;
    // CMA_FIRST is a marker, not a record, so it is tested before the list is searched. Otherwise
    // the search starts behind the given record, so passing each result back in finds the next
    // match.
    if (after != PRECORDCORE_FROM_CMA(CMA_FIRST)) {
        LONG row = RecordRow(c, after);
        if (row < 0) return nullptr;
        from = size_t(row) + 1;
    }
    // Without a current record this is -1, which equals no row.
    int current = c->selection->currentIndex().isValid() ? c->selection->currentIndex().row() : -1;
    for (size_t i = from; i < c->records.size(); ++i) {
        bool sel = c->selection->isSelected(c->model->index(int(i), c->model->IconColumn()));
        bool cur = int(i) == current;
        // All requested bits must hold at once: selected and cursored together match only a record
        // that is both. No bits at all, or a bit other than these two, match nothing.
        bool match = fsEmphasis != 0;
        if ((fsEmphasis & CRA_SELECTED) && !sel) match = false;
        if ((fsEmphasis & CRA_CURSORED) && !cur) match = false;
        if (fsEmphasis & ~(CRA_SELECTED | CRA_CURSORED)) match = false;
        if (match) return MRFROMP(c->records[i]);
    }
    return nullptr;
}

// The map entry and the memory must go together; an entry left behind would be freed again by
// FreeContainer.
void FreeRecordBlock(Container* c, RECORDCORE* rec) {
    c->recordsOwned.erase(rec);
    std::free(rec);
}

// A count of 0 removes every record and ignores the array. Otherwise the whole array is checked
// first, and one unknown or repeated record makes the call remove nothing. The answer is the
// number of records left, so 0 can mean either a refusal or an emptied list.
MRESULT RemoveRecord(Container* c, RECORDCORE** array, USHORT count, USHORT fs) {
    std::vector<RECORDCORE*> gone;
    if (count == 0) {
        gone = c->records;
        c->model->BeginReset();
        c->records.clear();
        c->model->EndReset();
    } else {
        if (!array) return MRFROMLONG(0);
        for (USHORT i = 0; i < count; ++i) {
            if (RecordRow(c, array[i]) < 0 || std::find(gone.begin(), gone.end(), array[i]) != gone.end())
                return MRFROMLONG(0);
            gone.push_back(array[i]);
        }
        for (RECORDCORE* rec : gone) {
            // Looked up anew each time because earlier removals shift the rows: after row 1 is
            // gone, the record that was in row 3 is in row 2.
            int row = int(RecordRow(c, rec));
            c->model->BeginRemove(row, row);
            c->records.erase(c->records.begin() + row);
            c->model->EndRemove();
        }
    }
    // Memory is released only after the model has dropped the rows, so no view can read a freed
    // record.
    for (RECORDCORE* rec : gone) {
        if (fs & CMA_FREE) {
            FreeRecordBlock(c, rec);
        } else {
            // Without CMA_FREE the block stays the container's and can be inserted again, starting
            // unselected.
            c->recordsOwned[rec].inserted = false;
            rec->flRecordAttr &= ~CRA_SELECTED;
        }
    }
    if (fs & CMA_INVALIDATE) Invalidate(c);
    return MRFROMLONG(ULONG(c->records.size()));
}

// Unpacks the message parameters for the functions above. Its address also marks a window as a
// container, which FromHwnd relies on.
MRESULT ContainerProc(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* c = static_cast<Container*>(self->control);
    // A window whose state is freed or whose widget Qt has already deleted answers every message
    // with null.
    if (!c || !c->widget) return nullptr;
    switch (msg) {
    case CM_ALLOCDETAILFIELDINFO:
        return AllocFieldInfo(c, LONGFROMMP(mp1));
    case CM_INSERTDETAILFIELDINFO:
        return InsertFieldInfo(c, static_cast<FIELDINFO*>(PVOIDFROMMP(mp1)),
                               static_cast<const FIELDINFOINSERT*>(PVOIDFROMMP(mp2)));
    case CM_SETCNRINFO:
        return SetCnrInfo(c, static_cast<const CNRINFO*>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
    case CM_QUERYCNRINFO:
        return QueryCnrInfo(c, static_cast<CNRINFO*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_ALLOCRECORD:
        return AllocRecord(c, LONGFROMMP(mp1), LONGFROMMP(mp2));
    case CM_INSERTRECORD:
        return InsertRecord(c, static_cast<RECORDCORE*>(PVOIDFROMMP(mp1)),
                            static_cast<const RECORDINSERT*>(PVOIDFROMMP(mp2)));
    case CM_QUERYRECORD:
        return QueryRecord(c, static_cast<RECORDCORE*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_QUERYRECORDEMPHASIS:
        return QueryRecordEmphasis(c, static_cast<RECORDCORE*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_REMOVERECORD:
        return RemoveRecord(c, static_cast<RECORDCORE**>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2),
                            SHORT2FROMMP(mp2));
    default:
        return nullptr;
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
        // These two connections lead to lambdas that hold c itself. They are cut first, because
        // the reset below could otherwise call into state that is being taken apart.
        c->selection->disconnect(c->widget);
        c->splitter->disconnect(c->widget);
    }
    if (c->model) {
        // The lists are emptied inside a reset, so the views let go of their rows and columns
        // before the memory behind them is freed. Only then is the model cut off from the state.
        c->model->BeginReset();
        c->records.clear();
        c->columns.clear();
        c->model->EndReset();
        c->model->cnr = nullptr;
    }
    for (auto& t : c->panes)
        if (t) t->cnr = nullptr;
    if (c->icons) c->icons->cnr = nullptr;
    if (c->widget) c->widget->cnr = nullptr;
    // Goes through everything allocated, not just what was inserted, so blocks the owner never
    // used are released too.
    for (auto& [rec, size] : c->recordsOwned) std::free(rec);
    for (FIELDINFO* fi : c->fieldsOwned) delete fi;
    delete c;
    self->control = nullptr;
    self->pfnInvalidate = nullptr;
}

Container* FromHwnd(HWND hwnd) {
    PmWindow* w = PmFromHwnd(hwnd);
    // The control pointer may be cast only when pfnControl is ContainerProc; another kind of
    // control would keep a different type there.
    if (!w || w->pfnControl != ContainerProc || !w->control) return nullptr;
    auto* c = static_cast<Container*>(w->control);
    return c->widget ? c : nullptr;
}

// The view and index a person would click to reach a record in the current view.
QAbstractItemView* TargetOf(Container* c, LONG row, QModelIndex* index) {
    if (!IsDetails(c)) {
        *index = c->model->index(int(row), c->model->IconColumn());
        return c->icons;
    }
    for (auto& t : c->panes) {
        // In the details view the first pane that shows a column is taken, normally the left one.
        // With every column hidden there is nothing to click, and the result is null.
        if (!t->isVisibleTo(c->widget)) continue;
        for (int col = 0; col < int(c->columns.size()); ++col) {
            if (!t->isColumnHidden(col)) {
                *index = c->model->index(int(row), col);
                return t;
            }
        }
    }
    return nullptr;
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
    QPointF local(pos);
    QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, mods);
    // The event is handled before this returns, so the target may already be gone afterwards. The
    // buttons argument is the state after the event: the left button for a press, none for a
    // release.
    QApplication::sendEvent(target, &e);
}

// Clicks (and, with fDouble, double-clicks) the record's cell as the mouse would.
void ClickRecord(Container* c, LONG row, bool fDouble) {
    FlushRefit(c);
    QModelIndex index;
    QAbstractItemView* view = TargetOf(c, row, &index);
    if (!view || !index.isValid()) return;
    // The record is scrolled into view before its rectangle is read, because a click outside the
    // viewport would miss it.
    view->scrollTo(index);
    QRect r = view->visualRect(index);
    if (r.isEmpty()) return;
    // The owner may destroy the window in response to any of these events, so the viewport is
    // checked again before each further one. The order of press, release, double-click and release
    // is that of a real mouse.
    QPointer<QWidget> vp = view->viewport();
    SendMouse(vp, QEvent::MouseButtonPress, r.center(), Qt::LeftButton, Qt::NoModifier);
    if (vp) SendMouse(vp, QEvent::MouseButtonRelease, r.center(), Qt::NoButton, Qt::NoModifier);
    if (!fDouble) return;
    if (vp) SendMouse(vp, QEvent::MouseButtonDblClick, r.center(), Qt::LeftButton, Qt::NoModifier);
    if (vp) SendMouse(vp, QEvent::MouseButtonRelease, r.center(), Qt::NoButton, Qt::NoModifier);
}

}  // namespace

// Builds the widgets under one CnrWidget, so that deleting it deletes them all, and joins them to
// the new state. The state itself belongs to the PmWindow and is released through pfnFreeControl.
void PmCreateContainer(PmWindow* self, QWidget* parent) {
    auto* c = new Container;
    c->self = self;
    c->widget = new CnrWidget(c, parent);
    c->model = new CnrModel(c, c->widget);
    c->selection = new QItemSelectionModel(c->model, c->widget);
    c->splitter = new QSplitter(Qt::Horizontal, c->widget);
    c->splitter->setChildrenCollapsible(true);
    for (auto& t : c->panes) {
        t = new CnrTable(c, c->splitter);
        t->setHorizontalHeader(new CnrHeader(Qt::Horizontal, t));
        t->setModel(c->model);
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
    // Keeps a dragged split, so the next Relayout does not put the old position back. The lambda
    // holds c itself and is safe to run only until FreeContainer cuts the connection.
    QObject::connect(c->splitter, &QSplitter::splitterMoved, c->widget, [c](int pos, int) {
        c->xVertSplitbar = pos;
        RequestRefit(c);
    });
    QScrollBar* left = c->panes[0]->verticalScrollBar();
    QScrollBar* right = c->panes[1]->verticalScrollBar();
    // The two bars drive each other without an endless loop, since setValue emits nothing when the
    // value is already set.
    QObject::connect(left, &QScrollBar::valueChanged, right, &QScrollBar::setValue);
    QObject::connect(right, &QScrollBar::valueChanged, left, &QScrollBar::setValue);

    c->icons = new CnrIcons(c, c->widget);
    c->icons->setModel(c->model);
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
                     [c] { SyncRecordAttr(c, 0, c->records.size()); });

    c->focusRing = new CnrFocusRing(c->widget);
    // The ring lies on top of the views, so mouse events have to pass through it to reach them.
    c->focusRing->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->focusRing->hide();
    QPointer<CnrWidget> w = c->widget;
    // FreeContainer does not cut this connection, so the lambda goes through a weak pointer and
    // checks cnr each time. Focus on either pane or on the icon view shows the ring; focus
    // elsewhere, or none, hides it.
    QObject::connect(qApp, &QApplication::focusChanged, c->widget, [w](QWidget*, QWidget* now) {
        if (!w || !w->cnr || !w->cnr->focusRing) return;
        w->cnr->focusRing->setVisible(now && w->isAncestorOf(now));
        w->cnr->focusRing->raise();
    });

    self->widget = c->widget;
    self->control = c;
    // From here on the window's messages, repaint requests and cleanup reach this container.
    // FromHwnd needs control and pfnControl both set.
    self->pfnControl = ContainerProc;
    self->pfnFreeControl = FreeContainer;
    self->pfnInvalidate = InvalidateContainer;
    ApplyRowHeight(c);
    ShowView(c);
}

// ---- Test hooks --------------------------------------------------------------------

void PmSelectRecord(HWND hwndCnr, LONG index) {
    Container* c = FromHwnd(hwndCnr);
    if (!c) return;
    // A negative index means "deselect", and an index past the last record is ignored.
    if (index >= 0) {
        if (size_t(index) < c->records.size()) ClickRecord(c, index, false);
        return;
    }
    // A control-click on the selected record takes its selection away.
    QModelIndex cur = c->selection->currentIndex();
    // The current record need not be the selected one, and a control-click on an unselected record
    // would select it. So the selected record is looked up when the current one is not selected.
    if (!cur.isValid() || !c->selection->isSelected(cur)) {
        if (c->selection->selectedIndexes().isEmpty()) return;
        cur = c->selection->selectedIndexes().front();
    }
    QModelIndex index0;
    QAbstractItemView* view = TargetOf(c, cur.row(), &index0);
    if (!view) return;
    view->scrollTo(index0);
    QRect r = view->visualRect(index0);
    if (r.isEmpty()) return;
    SendMouse(view->viewport(), QEvent::MouseButtonPress, r.center(), Qt::LeftButton, Qt::ControlModifier);
    SendMouse(view->viewport(), QEvent::MouseButtonRelease, r.center(), Qt::NoButton, Qt::ControlModifier);
}

void PmOpenRecord(HWND hwndCnr, LONG index) {
    Container* c = FromHwnd(hwndCnr);
    if (c && index >= 0 && size_t(index) < c->records.size()) ClickRecord(c, index, true);
}

std::string PmCnrCellText(HWND hwndCnr, LONG row, LONG column) {
    Container* c = FromHwnd(hwndCnr);
    if (!c || row < 0 || column < 0 || size_t(column) >= c->columns.size()) return {};
    // Read from the model, so the text is complete even where the view elides it, and it is found
    // whichever pane or view is showing. A row past the end gives an invalid index and an empty
    // string.
    return c->model->index(int(row), int(column)).data(Qt::DisplayRole).toString().toUtf8().toStdString();
}

LONG PmCnrRowCount(HWND hwndCnr) {
    Container* c = FromHwnd(hwndCnr);
    if (!c) return 0;
    QAbstractItemView* view = IsDetails(c) ? static_cast<QAbstractItemView*>(c->panes[0]) : c->icons;
    return view->model()->rowCount();
}

std::vector<std::string> PmCnrVisibleTitles(HWND hwndCnr, LONG pane) {
    std::vector<std::string> titles;
    Container* c = FromHwnd(hwndCnr);
    if (!c || pane < 0 || pane > 1 || !IsDetails(c)) return titles;
    CnrTable* t = c->panes[pane];
    if (!t->isVisibleTo(c->widget) || !t->horizontalHeader()->isVisibleTo(c->widget)) return titles;
    QHeaderView* h = t->horizontalHeader();
    // Goes through the sections in the order they appear on screen and leaves out hidden ones,
    // including those that belong to the other pane.
    for (int v = 0; v < h->count(); ++v) {
        int col = h->logicalIndex(v);
        if (h->isSectionHidden(col)) continue;
        titles.push_back(c->model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toUtf8().toStdString());
    }
    return titles;
}

LONG PmCnrSplitbarPos(HWND hwndCnr) {
    Container* c = FromHwnd(hwndCnr);
    if (!c || c->splitter->count() < 2) return 0;
    // Applies the stored position first, in case the splitter has not been laid out since. Handle
    // 1 is the one between the two panes; Qt keeps handle 0 hidden.
    Relayout(c);
    QSplitterHandle* h = c->splitter->handle(1);
    return LONG(c->splitter->x() + h->x());
}

ULONG PmCnrView(HWND hwndCnr) {
    Container* c = FromHwnd(hwndCnr);
    if (!c) return 0;
    // Answers from the widgets, not from flWindowAttr, so it tells what ShowView really put up.
    return c->splitter->isVisibleTo(c->widget) ? CV_DETAIL : CV_ICON;
}

BOOL PmCnrColumnExtent(HWND hwndCnr, LONG column, LONG* pxLeft, LONG* pcx, LONG* pcxPane) {
    Container* c = FromHwnd(hwndCnr);
    if (!c || column < 0 || size_t(column) >= c->columns.size() || !IsDetails(c)) return FALSE;
    for (auto& t : c->panes) {
        // A column is shown in at most one visible pane, so the first match is the answer. The
        // left edge is relative to that pane's viewport and can be negative when it is scrolled
        // sideways. Each output pointer may be null, and a FALSE answer writes none of them.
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
    // The tooltip is a top-level widget of Qt's own, found here by the object name Qt gives it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label")) w->hide();
}

std::string PmCnrToolTip(HWND hwndCnr, LONG row, LONG column) {
    Container* c = FromHwnd(hwndCnr);
    // Row -1 stands for the column's title; records start at 0.
    if (!c || row < -1 || (row >= 0 && size_t(row) >= c->records.size()) || column < 0 ||
        size_t(column) >= c->columns.size())
        return {};
    for (auto& t : c->panes) {
        if (!t->isVisibleTo(c->widget) || t->isColumnHidden(int(column))) continue;
        QHeaderView* header = t->horizontalHeader();
        QWidget* target = row < 0 ? header->viewport() : t->viewport();
        QRect r = row < 0 ? QRect(header->sectionViewportPosition(int(column)), 0, header->sectionSize(int(column)),
                                  header->height())
                          : t->visualRect(c->model->index(int(row), int(column)));
        if (r.isEmpty()) return {};
        // Hidden before the probe so that an earlier tooltip is not mistaken for the answer, and
        // again after it so that none is left over. An empty result means that the cell or title
        // is not cut short, or has no text.
        HideToolTipNow();
        QPoint at = r.center();
        QHelpEvent e(QEvent::ToolTip, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &e);
        std::string text = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
        HideToolTipNow();
        return text;
    }
    return {};
}

ULONG PmCnrPaintCount(HWND hwndCnr) {
    Container* c = FromHwnd(hwndCnr);
    return c ? c->paintCount : 0;
}
