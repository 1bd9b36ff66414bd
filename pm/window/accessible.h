// accessible.h: what the window half tells screen readers (accessible.cpp).
#pragma once

class QPainter;
class QRect;
class QWidget;
struct Container;

// Has Qt ask us first for the interfaces of frames, message boxes and the container.
void PmInstallAccessibility();
// The container's rows, columns or view changed: its cells are read afresh.
void PmAccessibleRowsChanged(Container* c);
// Tells a reader of the container's current row: its selection, and its focus
// while the list holds the focus and fFocus.
void PmAccessibleCurrentRow(Container* c, bool fFocus);
// The same for the focus, once the loop has passed what Qt says of the view.
void PmAccessibleRowFocusLater(Container* c);

// The mark of the focused control, the list's row among them: the frame the list
// wears while it holds the focus, a line two pixels wide in the highlight colour,
// drawn just inside r.
void PmPaintFocusMark(QPainter& p, const QWidget* w, const QRect& r);
