// container.cpp: the container control (details and icon views).
#include "internal.h"
#include "pmtest.h"

#include <QWidget>

#include <string>
#include <vector>

namespace {

struct Container {
    QWidget* widget = nullptr;
};

MRESULT ContainerProc(PmWindow* self, ULONG msg, MPARAM mp1, MPARAM mp2) {
    (void)self;
    (void)msg;
    (void)mp1;
    (void)mp2;
    return nullptr;
}

void FreeContainer(PmWindow* self) {
    delete static_cast<Container*>(self->control);
    self->control = nullptr;
}

}  // namespace

void PmCreateContainer(PmWindow* self, QWidget* parent) {
    auto* c = new Container;
    c->widget = new QWidget(parent);
    self->widget = c->widget;
    self->control = c;
    self->pfnControl = ContainerProc;
    self->pfnFreeControl = FreeContainer;
}

void PmSelectRecord(HWND, LONG) {}
void PmOpenRecord(HWND, LONG) {}
std::string PmCnrCellText(HWND, LONG, LONG) { return {}; }
LONG PmCnrRowCount(HWND) { return 0; }
std::vector<std::string> PmCnrVisibleTitles(HWND, LONG) { return {}; }
LONG PmCnrSplitbarPos(HWND) { return 0; }
ULONG PmCnrView(HWND) { return 0; }
ULONG PmCnrPaintCount(HWND) { return 0; }
