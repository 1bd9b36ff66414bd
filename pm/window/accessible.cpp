// accessible.cpp: what a screen reader is told of our windows, through Qt's
// accessibility interfaces: frames are windows named by their titles, message
// boxes alerts, controls named by their labels, and the container one table of
// the text columns it shows (one list item per record in the icon view) in
// place of its views' own trees, which would read it once per pane with the
// hidden and picture columns. Announcements go out through an object of its
// own in each frame, as a notification a reader speaks when it shows.
#include "accessible.h"
#include "container_view.h"
#include "frame.h"
#include "pm/system/text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

#include <map>
#include <utility>
#include <vector>

namespace {

// ---- Frames and message boxes --------------------------------------------------

// A reader reads a frame as a window named by its title; a plain widget would be
// a nameless filler.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
};

// A message box is an alert, its text read with its title.
class MessageBoxAccessible : public QAccessibleWidget {
public:
    explicit MessageBoxAccessible(QMessageBox* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        auto* box = static_cast<QMessageBox*>(widget());
        if (t == QAccessible::Name) return box->windowTitle();
        if (t == QAccessible::Description) return box->text();
        return QAccessibleWidget::text(t);
    }
};

// ---- Announcements ---------------------------------------------------------------

// Says what it was last given; a reader speaks a notification as it shows.
class Announcer : public QObject {
public:
    using QObject::QObject;
    QString said;
};

class AnnouncerAccessible : public QAccessibleObject {
public:
    explicit AnnouncerAccessible(Announcer* a) : QAccessibleObject(a) {}
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(object()->parent()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? static_cast<Announcer*>(object())->said : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = static_cast<Announcer*>(object())->said.isEmpty();
        return s;
    }
    QRect rect() const override { return {}; }
};

// ---- The container -----------------------------------------------------------------

// The text columns a reader gets, by model column, in the order they are shown:
// neither the hidden ones nor the pictures.
std::vector<int> SpokenColumns(const Container* c) {
    std::vector<int> cols;
    for (size_t i = 0; i < c->data.columns.size(); ++i) {
        ULONG fl = c->data.columns[i]->flData;
        if (fl & (CFA_INVISIBLE | CFA_BITMAPORICON)) continue;
        if (!(fl & (CFA_STRING | CFA_ULONG))) continue;
        cols.push_back(int(i));
    }
    return cols;
}

const FIELDSPEECH* SpeechOf(const FIELDINFO* fi) {
    return (fi->flData & CFA_SPOKEN) ? static_cast<const FIELDSPEECH*>(fi->pUserData) : nullptr;
}

QString SpokenCell(const Container* c, int row, int col) {
    if (row < 0 || size_t(row) >= c->data.records.size() || col < 0 || size_t(col) >= c->data.columns.size()) return {};
    const FIELDINFO* fi = c->data.columns[size_t(col)];
    CnrCell cell = c->data.ReadCell(c->data.records[size_t(row)], fi);
    if (cell.kind == CNRCELL_ULONG) return QString::number(cell.ul);
    if (cell.kind != CNRCELL_STRING) return {};
    if (const FIELDSPEECH* sp = SpeechOf(fi); sp && sp->pfnCell && cell.psz) {
        CHAR spoken[256] = {};
        sp->pfnCell(cell.psz, spoken, sizeof spoken);
        return PmQt(spoken);
    }
    return QString::fromStdString(CnrTextAt(cell.psz));
}

QString RecordName(const Container* c, int row) {
    if (row < 0 || size_t(row) >= c->data.records.size()) return {};
    return QString::fromStdString(CnrTextAt(c->data.records[size_t(row)]->pszIcon));
}

class CnrAccessible;

// One cell of the table, or one item of the icon view's list; read through the
// records each time it is asked.
class CnrCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CnrCellAccessible(CnrWidget* w, int row, int spokenCol) : widget_(w), row_(row), spokenCol_(spokenCol) {}

    Container* Cnr() const { return widget_ ? widget_->cnr : nullptr; }
    bool IsItem() const { return spokenCol_ < 0; }
    int ModelColumn() const {
        Container* c = Cnr();
        if (!c) return -1;
        if (IsItem()) return c->items->IconColumn();
        std::vector<int> cols = SpokenColumns(c);
        return size_t(spokenCol_) < cols.size() ? cols[size_t(spokenCol_)] : -1;
    }

    bool isValid() const override {
        Container* c = Cnr();
        return c && size_t(row_) < c->data.records.size() && ModelColumn() >= 0;
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(widget_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        Container* c = Cnr();
        if (!c || t != QAccessible::Name) return {};
        return IsItem() ? RecordName(c, row_) : SpokenCell(c, row_, ModelColumn());
    }
    QAccessible::Role role() const override { return IsItem() ? QAccessible::ListItem : QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        Container* c = Cnr();
        if (!c) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.readOnly = true;
        s.selected = isSelected();
        QModelIndex cur = c->selection->currentIndex();
        QWidget* focus = QApplication::focusWidget();
        s.focused = cur.isValid() && cur.row() == row_ && focus && widget_->isAncestorOf(focus) &&
                    (IsItem() || spokenCol_ == 0);
        QModelIndex index;
        QAbstractItemView* view = CnrTargetOf(c, row_, &index);
        s.invisible = !view || !view->isVisible();
        return s;
    }
    QRect rect() const override {
        Container* c = Cnr();
        if (!c) return {};
        QAbstractItemView* view = nullptr;
        QModelIndex index = c->items->index(row_, ModelColumn());
        if (IsItem())
            view = c->icons;
        else
            view = c->panes[0]->isColumnHidden(index.column()) ? c->panes[1].data() : c->panes[0].data();
        if (!view) return {};
        QRect r = view->visualRect(index);
        return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface && !IsItem()) return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // The table cell's side.
    bool isSelected() const override {
        Container* c = Cnr();
        return c && c->selection->isRowSelected(row_, QModelIndex());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return spokenCol_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<CnrWidget> widget_;
    int row_;
    int spokenCol_;  // -1: the icon view's item
};

// The container: a table of its spoken columns in the details view, a list of
// its records in the icon view. The views inside are not its children.
class CnrAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CnrAccessible(CnrWidget* w) : QAccessibleWidget(w, QAccessible::Table) {}
    ~CnrAccessible() override { Forget(); }

    Container* Cnr() const {
        auto* w = static_cast<CnrWidget*>(widget());
        return w ? w->cnr : nullptr;
    }
    bool Details() const {
        Container* c = Cnr();
        return c && c->data.IsDetails();
    }
    int Columns() const {
        Container* c = Cnr();
        return c ? int(SpokenColumns(c).size()) : 0;
    }
    int Rows() const {
        Container* c = Cnr();
        return c ? int(c->data.records.size()) : 0;
    }
    // The cells handed out are let go when the rows, columns or view change.
    void Forget() {
        for (auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    QAccessible::Role role() const override { return Details() ? QAccessible::Table : QAccessible::List; }
    int childCount() const override { return Details() ? Rows() * Columns() : Rows(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (!Details()) return Cell(index, -1);
        return Cell(index / Columns(), index % Columns());
    }
    int indexOfChild(const QAccessibleInterface* iface) const override {
        if (!iface || iface->object()) return -1;
        for (auto& [key, id] : cells_)
            if (QAccessible::accessibleInterface(id) == iface) {
                if (key.second < 0) return Details() ? -1 : key.first;
                return Details() ? key.first * Columns() + key.second : -1;
            }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* cell = child(i); cell && cell->rect().contains(x, y)) return cell;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        Container* c = Cnr();
        QModelIndex cur = c ? c->selection->currentIndex() : QModelIndex();
        if (!cur.isValid() || cur.row() >= Rows()) return nullptr;
        return Details() ? (Columns() ? Cell(cur.row(), 0) : nullptr) : Cell(cur.row(), -1);
    }
    // The index of the child a reader is told of for the row: the row's first cell.
    int ChildOfRow(int row) const { return Details() ? row * Columns() : row; }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface && Details()) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The table's side.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= Rows() || column < 0 || column >= Columns()) return nullptr;
        return Cell(row, column);
    }
    int selectedCellCount() const override { return selectedRowCount() * Columns(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows())
            for (int col = 0; col < Columns(); ++col) cells.append(Cell(row, col));
        return cells;
    }
    QString columnDescription(int column) const override {
        Container* c = Cnr();
        if (!c) return {};
        std::vector<int> cols = SpokenColumns(c);
        if (column < 0 || size_t(column) >= cols.size()) return {};
        const FIELDINFO* fi = c->data.columns[size_t(cols[size_t(column)])];
        if (const FIELDSPEECH* sp = SpeechOf(fi); sp && sp->pszTitle) return PmQt(sp->pszTitle);
        return QString::fromStdString(CnrTextAt(static_cast<PCSZ>(fi->pTitleData)));
    }
    // A row is named by its record.
    QString rowDescription(int row) const override {
        Container* c = Cnr();
        return c ? RecordName(c, row) : QString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        Container* c = Cnr();
        if (!c) return rows;
        for (int row = 0; row < Rows(); ++row)
            if (c->selection->isRowSelected(row, QModelIndex())) rows.append(row);
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        Container* c = Cnr();
        return c && c->selection->isRowSelected(row, QModelIndex());
    }
    // A reader does not select: a selection may start an event.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

private:
    QAccessibleInterface* Cell(int row, int col) const {
        auto key = std::make_pair(row, col);
        auto found = cells_.find(key);
        if (found != cells_.end()) return QAccessible::accessibleInterface(found->second);
        auto* cell = new CnrCellAccessible(static_cast<CnrWidget*>(widget()), row, col);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

// A view inside the container: when it takes the focus a reader hears the list by
// its name, then its row; it has no children of its own to read the list again.
class CnrViewAccessible : public QAccessibleWidget {
public:
    CnrViewAccessible(QWidget* view, Container* c) : QAccessibleWidget(view, QAccessible::Table), widget_(c->widget) {}
    QAccessibleInterface* List() const { return QAccessible::queryAccessibleInterface(widget_.data()); }
    QAccessible::Role role() const override {
        QAccessibleInterface* list = widget_ ? List() : nullptr;
        return list ? list->role() : QAccessible::Table;
    }
    QString text(QAccessible::Text t) const override {
        QAccessibleInterface* list = widget_ ? List() : nullptr;
        return list && t == QAccessible::Name ? list->text(t) : QString();
    }
    QAccessibleInterface* parent() const override { return widget_ ? List() : nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    QPointer<CnrWidget> widget_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    // Each class is answered once, for the object's own class: the walk up the
    // class names asks again for the same object.
    if (auto* frame = dynamic_cast<PmFrameWidget*>(object)) return new FrameAccessible(frame);
    if (auto* cnr = dynamic_cast<CnrWidget*>(object)) return new CnrAccessible(cnr);
    if (auto* pane = dynamic_cast<CnrTable*>(object); pane && pane->cnr) return new CnrViewAccessible(pane, pane->cnr);
    if (auto* icons = dynamic_cast<CnrIcons*>(object); icons && icons->cnr)
        return new CnrViewAccessible(icons, icons->cnr);
    if (auto* box = qobject_cast<QMessageBox*>(object)) return new MessageBoxAccessible(box);
    if (auto* a = dynamic_cast<Announcer*>(object)) return new AnnouncerAccessible(a);
    return nullptr;
}

QString LabelName(const QString& shown) {
    QString name = shown.trimmed();
    while (name.endsWith(QLatin1Char(':'))) name.chop(1);
    return name.trimmed();
}

}  // namespace

void PmInstallAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(Factory);
}

void PmAccessibleRowsChanged(Container* c) {
    if (!c || !c->widget || !QAccessible::isActive()) return;
    if (auto* iface = dynamic_cast<CnrAccessible*>(QAccessible::queryAccessibleInterface(c->widget.data())))
        iface->Forget();
    QAccessibleEvent event(c->widget.data(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void PmAccessibleCurrentRow(Container* c, bool fFocus) {
    if (!c || !c->widget || !QAccessible::isActive()) return;
    QModelIndex cur = c->selection->currentIndex();
    if (!cur.isValid()) return;
    auto* iface = dynamic_cast<CnrAccessible*>(QAccessible::queryAccessibleInterface(c->widget.data()));
    if (!iface || cur.row() >= iface->Rows()) return;
    QWidget* focus = QApplication::focusWidget();
    if (fFocus && focus && c->widget->isAncestorOf(focus)) {
        QAccessibleEvent event(c->widget.data(), QAccessible::Focus);
        event.setChild(iface->ChildOfRow(cur.row()));
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleEvent selection(c->widget.data(), QAccessible::Selection);
    selection.setChild(iface->ChildOfRow(cur.row()));
    QAccessible::updateAccessibility(&selection);
}

void PmAccessibleRowFocusLater(Container* c) {
    if (!c || !c->widget) return;
    QPointer<CnrWidget> w = c->widget;
    // After the focus Qt reports for the view itself, so that the row is the last word.
    QMetaObject::invokeMethod(
        c->widget,
        [w] {
            if (w && w->cnr) PmAccessibleCurrentRow(w->cnr, true);
        },
        Qt::QueuedConnection);
}

BOOL PmLabelControl(HWND hwndControl, HWND hwndLabel, PCSZ pszName) {
    PmWindow* w = PmFromHwnd(hwndControl);
    if (!w || !w->widget) return FALSE;
    PmWindow* l = hwndLabel ? PmFromHwnd(hwndLabel) : nullptr;
    if (hwndLabel && (!l || !l->widget)) return FALSE;
    QString name;
    if (pszName && *pszName)
        name = PmQt(pszName);
    else if (l)
        name = LabelName(PmQt(PmControlText(l).c_str()).remove(QLatin1Char('~')));
    if (auto* label = l ? qobject_cast<QLabel*>(l->widget) : nullptr) label->setBuddy(w->widget);
    w->widget->setAccessibleName(name);
    return TRUE;
}

BOOL PmAnnounce(HWND hwndFrame, PCSZ pszText) {
    PmWindow* f = PmFromHwnd(hwndFrame);
    if (!f || !PmIsFrame(f) || !f->widget || !pszText) return FALSE;
    // Found by its type itself: it has no meta-object of its own for findChild.
    Announcer* a = nullptr;
    for (QObject* child : f->widget->children())
        if ((a = dynamic_cast<Announcer*>(child))) break;
    if (!a) a = new Announcer(f->widget);
    a->said = PmQt(pszText);
    if (!QAccessible::isActive()) return TRUE;
    QAccessibleEvent name(a, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent shown(a, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    return TRUE;
}

void PmPaintFocusMark(QPainter& p, const QWidget* w, const QRect& r) {
    p.save();
    p.setPen(QPen(w->palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    p.restore();
}
