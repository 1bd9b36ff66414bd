// msgbox.cpp: message boxes, real ones run by our own modal loop so that timers
// and posted messages keep being dispatched while one is open.
#include "pmcore.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <cstdio>

namespace {

std::function<ULONG(const PMMSGBOXCALL&)> g_answerer;

ULONG ShowRealBox(HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG flStyle) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if ((flStyle & MB_ICONMASK) == MB_ERROR)
        icon = QMessageBox::Critical;
    else if ((flStyle & MB_ICONMASK) == MB_WARNING)
        icon = QMessageBox::Warning;
    else if ((flStyle & MB_ICONMASK) == MB_INFORMATION)
        icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((flStyle & MB_TYPEMASK) == MB_YESNO)
        buttons = QMessageBox::Yes | QMessageBox::No;
    else if ((flStyle & MB_TYPEMASK) == MB_OKCANCEL)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;

    // No Qt parent: a child of a disabled owner would be disabled with it.
    QPointer<QMessageBox> box = new QMessageBox(icon, PmQt(pszCaption), PmQt(pszText), buttons);
    box->setWindowModality(Qt::ApplicationModal);
    // The text can be selected and copied: a box may name a path or a command to run.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (PmWindow* ow = PmFromHwnd(hwndOwner); ow && ow->widget) {
        box->winId();
        QWidget* top = ow->widget->window();
        top->winId();
        if (box->windowHandle() && top->windowHandle()) box->windowHandle()->setTransientParent(top->windowHandle());
    }
    QPointer<QWidget> owner = nullptr;
    if (PmWindow* ow = PmFromHwnd(hwndOwner); ow && ow->widget) owner = ow->widget->window();
    bool finished = false;
    int result = -1;
    QObject::connect(box, &QMessageBox::finished, box, [&finished, &result](int r) {
        finished = true;
        result = r;
    });
    box->show();
    PMMODALEND end = PmRunModalLoop([&finished, &box] { return finished || !box; });
    // A box nobody answered (the program quits under it) gives its refusal: the
    // callers take anything but No for a yes.
    ULONG answer = MBID_ERROR;
    if ((flStyle & MB_TYPEMASK) == MB_YESNO)
        answer = MBID_NO;
    else if ((flStyle & MB_TYPEMASK) == MB_OKCANCEL)
        answer = MBID_CANCEL;
    if (end == PMMODAL_DONE && box) {
        QAbstractButton* clicked = box->clickedButton();
        QMessageBox::StandardButton sb = clicked ? box->standardButton(clicked) : QMessageBox::StandardButton(result);
        switch (sb) {
        case QMessageBox::Ok: answer = MBID_OK; break;
        case QMessageBox::Yes: answer = MBID_YES; break;
        case QMessageBox::No: answer = MBID_NO; break;
        case QMessageBox::Cancel: answer = MBID_CANCEL; break;
        default: answer = (flStyle & MB_TYPEMASK) == MB_OK ? MBID_OK : MBID_CANCEL; break;
        }
    }
    if (box) {
        bool held = PmHoldsActivation(box);
        box->hide();
        if (held) PmHandActivationTo(owner);
        box->deleteLater();
    }
    return answer;
}

}  // namespace

void PmSetMessageBoxAnswerer(std::function<ULONG(const PMMSGBOXCALL&)> answerer) {
    g_answerer = std::move(answerer);
}

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
    PmRecordMessageBox(hwndOwner, idWindow, flStyle);
    if (g_answerer) {
        PMMSGBOXCALL call{hwndParent, hwndOwner, pszText ? pszText : "", pszCaption ? pszCaption : "",
                          idWindow,   flStyle};
        auto answerer = g_answerer;
        return answerer(call);
    }
    if (!PmHaveApp()) {
        std::fprintf(stderr, "%s: %s\n", pszCaption ? pszCaption : "", pszText ? pszText : "");
        return MBID_OK;
    }
    return ShowRealBox(hwndOwner, pszText, pszCaption, flStyle);
}
