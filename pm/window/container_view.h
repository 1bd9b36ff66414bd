// container_view.h: the container control's state and its Qt views, for
// container_view.cpp and the test probes in container_probes.cpp.
#pragma once

#include "container_model.h"
#include "internal.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTableView>

#include <string>
#include <utility>
#include <vector>

struct Container;

// A row's cells as the views were last told of them: their bytes one after
// another, and where each cell's end.
struct CnrShownRow {
    std::string bytes;
    std::vector<size_t> ends;
};

// Columns of the item model: one per inserted FIELDINFO, in insertion order, and
// one last column, never shown in the details view, that carries the record's own
// icon and name for the icon view. Every cell is read through the record's memory
// each time a view asks.
class CnrItemModel : public QAbstractTableModel {
public:
    CnrItemModel(Container* c, QObject* parent) : QAbstractTableModel(parent), cnr(c) {}

    Container* cnr;  // null once the control's state is gone

    int IconColumn() const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsert(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void EndRemove() { endRemoveRows(); }
    // Every cell may have changed; the headers hear of it only when a title did.
    // True when a title did.
    bool AllChanged();
    // Only this cell changed: the views repaint it alone.
    void CellChanged(int row, int column) { emit dataChanged(index(row, column), index(row, column)); }
    // Tells the headers when a title changed since they were last told; true then.
    bool TitlesChanged();

private:
    std::vector<std::pair<QString, ULONG>> shownTitles;  // as last told to the headers
};

// What both views of the container share.
template <class View>
class CnrView : public View {
public:
    CnrView(Container* c, QWidget* parent) : View(parent), cnr(c) {}
    Container* cnr;

protected:
    // Qt's own word to a reader of the view goes out as the container's instead
    // (accessible.cpp), which reads the list once, as shown.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QAbstractItemView::currentChanged(current, previous);
    }
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
        QAbstractItemView::selectionChanged(selected, deselected);
    }
};

class CnrTable : public CnrView<QTableView> {
public:
    using CnrView::CnrView;
    // The widest cell (cellsWidth, from CellsWidth) or the title, as
    // resizeColumnToContents would make it.
    int NaturalWidth(int col, int cellsWidth) const;
    // The widest cell alone, 0 without rows: every cell measured again, or with
    // !fMeasure the widths they were measured at.
    int CellsWidth(int col, bool fMeasure = true) const;
    // The narrowest a column becomes when it gives way: its title, or three
    // characters and the ellipsis where the title is wider.
    int ShortestWidth(int col) const;
    // Measures these cells (row, column) again; true when a shown column's widest
    // cell is now another width, so that the columns must be fitted again.
    bool RemeasureCells(const std::vector<std::pair<int, int>>& cells);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Each cell's width as last measured, by column and row: a change to a few
    // rows measures those, not the list.
    mutable std::vector<std::vector<int>> cellWidths;
    int MeasureCell(int row, int col, const QStyleOptionViewItem& option, bool fRemembered) const;

    // A point on a row but past the pane's last cell, taken as one on that cell.
    QPoint OntoRow(QPoint p) const;
    QMouseEvent OntoRow(const QMouseEvent* e) const;
};

class CnrIcons : public CnrView<QListView> {
public:
    using CnrView::CnrView;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class CnrWidget : public QWidget {
public:
    CnrWidget(Container* c, QWidget* parent) : QWidget(parent), cnr(c) {}
    Container* cnr;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
};

// The details view is two table views over the item model in a splitter, sharing
// one selection model and one vertical scroll position; the icon view is a list
// view in icon mode over the same model and selection.
struct Container : CnrViewHooks {
    PmWindow* self = nullptr;
    CnrModel data;
    QPointer<CnrWidget> widget;
    QPointer<CnrItemModel> items;
    QPointer<QItemSelectionModel> selection;
    QPointer<QSplitter> splitter;
    QPointer<CnrTable> panes[2];
    QPointer<CnrIcons> icons;
    QPointer<QWidget> focusRing;

    ULONG paintCount = 0;
    bool refitPending = false;
    bool invalidatePending = false;
    // What a refit does when it runs: measure every cell again, or only fit the
    // columns to the widths the cells were measured at.
    bool remeasurePending = false;

    // What the views were last told each row shows (its records and the bytes of
    // its cells), so that a repaint tells them only of the cells that changed.
    std::vector<const RECORDCORE*> shownRecords;
    std::vector<CnrShownRow> shownRows;
    CnrShownRow readRow;  // where each row is read, kept to spare the allocations
    // For tests: cells measured for their width, cells painted, cells the views
    // were told changed.
    ULONG cellsMeasured = 0;
    ULONG cellsPainted = 0;
    ULONG cellsChanged = 0;

    void BeginReset() override { items->BeginReset(); }
    void EndReset() override { items->EndReset(); }
    void BeginInsert(size_t first, size_t last) override { items->BeginInsert(int(first), int(last)); }
    void EndInsert(size_t first, size_t last) override;
    void BeginRemove(size_t row) override { items->BeginRemove(int(row), int(row)); }
    void EndRemove() override { items->EndRemove(); }
    bool IsSelected(size_t row, const RECORDCORE* rec) const override;
    LONG CurrentRow() const override;
};

// The list holds the focus: the current row wears the focus mark.
bool CnrHoldsFocus(const Container* c);

// The container of a window, null for another window or one whose state is gone.
Container* CnrFromHwnd(HWND hwnd);
// Lays the views out in the widget, the splitter where the split bar stands.
void CnrRelayout(Container* c);
// Does now the repaint and the column fit that wait for the loop.
void CnrFlushRefit(Container* c);
// The view and index a person would click to reach a record in the current view.
QAbstractItemView* CnrTargetOf(Container* c, LONG row, QModelIndex* index);
void CnrSendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
// Clicks (and, with fDouble, double-clicks) the record's cell as the mouse would.
void CnrClickRecord(Container* c, LONG row, bool fDouble);
