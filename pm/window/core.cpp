// core.cpp: the message core. One FIFO of posted messages, sent messages as
// direct calls, dispatch to window procedures, the modal loops and the recorder.
// Qt only wakes the loop and runs its own events here; the order of our messages
// is the order they were posted, whatever order Qt emits its signals in.
#include "pmcore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

namespace {

// Messages leave from the front through DispatchOne, or from any position when WinPeekMsg or
// WinGetMsg filters; the rest keep their order.
std::deque<QMSG> g_queue;
// A count of posts rather than a clock: the first message gets time 1, the next 2.
ULONG g_msgTime = 0;

bool g_recording = false;
std::vector<PMDELIVERY> g_record;

// Lives on the stack of its WinProcessDlg call; g_modalRuns holds its address, so it must be taken
// off that list before the call returns.
struct ModalRun {
    HWND hwnd;
    bool done;
    ULONG result;
    HWND reenable;  // the owner the run disabled, enabled again as it ends
};
std::vector<ModalRun*> g_modalRuns;
std::function<void(HWND)> g_modalHook;
ULONG g_modalTimeoutMs = 0;
std::function<void()> g_onModalTimeout;

// A zero window filter takes every window, and 0, 0 every message; otherwise both ends count, so
// 0, 5 takes 0 to 5. Under a window filter a message posted to window 0 stays unmatched, WM_QUIT
// included.
bool Matches(const QMSG& q, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    if (hwndFilter && q.hwnd != hwndFilter) return false;
    if (msgFirst == 0 && msgLast == 0) return true;
    return q.msg >= msgFirst && q.msg <= msgLast;
}

std::deque<QMSG>::iterator FindQueued(HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
        if (Matches(*it, hwndFilter, msgFirst, msgLast)) return it;
    return g_queue.end();
}

// The loops sleep inside Qt, which knows nothing of g_queue; without the wake-up, a post made
// while one sleeps could lie there until some Qt event came.
void Wake() {
    if (!PmHaveApp()) return;
    if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

// Dispatches the first queued message unless it is WM_QUIT. False when nothing
// was dispatched.
bool DispatchOne() {
    // WM_QUIT stays at the front, so that each nested loop finds it in turn and ends.
    if (g_queue.empty() || g_queue.front().msg == WM_QUIT) return false;
    // Copied and removed before the call: the procedure may post, drop messages or run a modal
    // loop of its own, all of which change the queue.
    QMSG q = g_queue.front();
    g_queue.pop_front();
    WinDispatchMsg(0, &q);
    return true;
}

}  // namespace

// ---- Delivery -------------------------------------------------------------------------

MRESULT PmDeliver(PmWindow* w, ULONG msg, MPARAM mp1, MPARAM mp2, PMRECKIND kind) {
    // Recorded before the procedure runs, so a message it sends in turn follows its cause in the
    // record.
    if (g_recording) g_record.push_back(PMDELIVERY{w->hwnd, msg, kind, mp1, mp2});
    if (w->pfnControl) return w->pfnControl(w, msg, mp1, mp2);
    if (w->pfnProc) return w->pfnProc(w->hwnd, msg, mp1, mp2);
    return WinDefDlgProc(w->hwnd, msg, mp1, mp2);
}

void PmRecordMessageBox(HWND hwndOwner, ULONG idWindow, ULONG flStyle) {
    // The owner stands as the window, the style as mp1 and the box's id as mp2; the message is
    // WM_NULL, which Same does not compare for this kind.
    if (g_recording)
        g_record.push_back(PMDELIVERY{hwndOwner, WM_NULL, PMREC_MSGBOX, MPFROMLONG(flStyle), MPFROMLONG(idWindow)});
}

void PmDropMessages(HWND hwnd) {
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->hwnd == hwnd)
            it = g_queue.erase(it);
        else
            ++it;
    }
}

bool PmIsQueued(HWND hwnd, ULONG msg, MPARAM mp1) {
    for (const QMSG& q : g_queue)
        if (q.hwnd == hwnd && q.msg == msg && q.mp1 == mp1) return true;
    return false;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // A message without a window goes to the thread's queue (WM_QUIT may).
    if (hwnd && !PmFromHwnd(hwnd)) return FALSE;
    QMSG q{};
    q.hwnd = hwnd;
    q.msg = msg;
    q.mp1 = mp1;
    q.mp2 = mp2;
    q.time = ++g_msgTime;
    g_queue.push_back(q);
    Wake();
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PmWindow* w = PmFromHwnd(hwnd);
    if (!w) return 0;
    return PmDeliver(w, msg, mp1, mp2, PMREC_SENT);
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

// Looks once, without running Qt events or waiting, and returns TRUE for WM_QUIT too, unlike
// WinGetMsg. Without PM_REMOVE the message stays queued.
BOOL WinPeekMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl) {
    auto it = FindQueued(hwndFilter, msgFirst, msgLast);
    if (it == g_queue.end()) return FALSE;
    if (pqmsg) *pqmsg = *it;
    if (fl & PM_REMOVE) g_queue.erase(it);
    return TRUE;
}

BOOL WinGetMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
    for (;;) {
        auto it = FindQueued(hwndFilter, msgFirst, msgLast);
        if (it != g_queue.end()) {
            QMSG q = *it;
            g_queue.erase(it);
            if (pqmsg) *pqmsg = q;
            // WM_QUIT is taken off the queue here and handed over with FALSE, which ends the
            // caller's loop.
            return q.msg != WM_QUIT;
        }
        if (!PmHaveApp()) {
            // Nothing can ever arrive without an application: end the loop
            // rather than hang.
            if (pqmsg) *pqmsg = QMSG{0, WM_QUIT, 0, 0, 0, {0, 0}};
            return FALSE;
        }
        // processEvents alone can leave deleteLater requests waiting, so the widgets of destroyed
        // windows are freed before the sleep.
        PmFlushDeletes();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

MRESULT WinDispatchMsg(HAB, QMSG* pqmsg) {
    if (!pqmsg) return 0;
    PmWindow* w = PmFromHwnd(pqmsg->hwnd);
    if (!w) return 0;
    return PmDeliver(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2, PMREC_POSTED);
}

HMQ WinCreateMsgQueue(HAB, LONG) {
    return 1;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (!hmq) return FALSE;
    // Whatever is still posted is lost, a waiting WM_QUIT as well.
    g_queue.clear();
    return TRUE;
}

// ---- Modal loops --------------------------------------------------------------------

PMMODALEND PmRunModalLoop(const std::function<bool()>& done) {
    bool timedOut = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer* guard = nullptr;
    if (g_modalTimeoutMs && PmHaveApp()) {
        // Only there to wake the wait below when the guard runs out.
        guard = new QTimer;
        guard->setSingleShot(true);
        QObject::connect(guard, &QTimer::timeout, [] {});
        guard->start(int(g_modalTimeoutMs));
    }
    PMMODALEND end = PMMODAL_DONE;
    while (!done()) {
        // Only looked at, not removed, so the loops further out can end on it as well.
        if (!g_queue.empty() && g_queue.front().msg == WM_QUIT) {
            end = PMMODAL_QUIT;
            break;
        }
        if (g_modalTimeoutMs && elapsed.elapsed() >= qint64(g_modalTimeoutMs)) {
            timedOut = true;
            break;
        }
        if (DispatchOne()) continue;
        // Counts as a timeout even when no limit is set, so the timeout callback runs here too.
        if (!PmHaveApp()) {
            // Nothing would ever end the loop.
            timedOut = true;
            break;
        }
        PmFlushDeletes();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    delete guard;
    if (timedOut) {
        end = PMMODAL_TIMEOUT;
        if (g_onModalTimeout) g_onModalTimeout();
    }
    return end;
}

// Runs a loaded dialog until WinDismissDlg, its destruction, WM_QUIT or the time limit ends the
// loop. A dismissed dialog is hidden, not destroyed.
ULONG WinProcessDlg(HWND hwndDlg) {
    PmWindow* w = PmFromHwnd(hwndDlg);
    if (!w || !PmIsFrame(w)) return DID_ERROR;
    HWND owner = w->hwndOwner;
    PmWindow* ow = PmFromHwnd(owner);
    bool reenable = false;
    // An owner already disabled, say by an outer run, is left alone, so that this run does not
    // enable it too early.
    if (ow && PmIsFrame(ow) && WinIsWindowEnabled(owner)) {
        WinEnableWindow(owner, FALSE);
        reenable = true;
    }
    if (!WinIsWindowVisible(hwndDlg)) WinShowWindow(hwndDlg, TRUE);
    // Shown before it was known to be modal: the window manager is told now, so
    // that it keeps the dialog over its owner and gives it the owner's clicks.
    if (ow && PmIsFrame(ow)) PmX11SetModal(w->widget);

    // DID_ERROR stands unless WinDismissDlg sets another result, so a run ended by WM_QUIT or a
    // timeout returns it.
    ModalRun run{hwndDlg, false, DID_ERROR, reenable ? owner : 0};
    // Listed before the hook is called, so the hook can already dismiss the dialog; the loop then
    // ends at its first check.
    g_modalRuns.push_back(&run);
    if (g_modalHook) {
        // A copy, since the hook may call PmSetModalHook and so replace the function being run.
        auto hook = g_modalHook;
        hook(hwndDlg);
    }
    PmRunModalLoop([&run] { return run.done; });
    g_modalRuns.erase(std::find(g_modalRuns.begin(), g_modalRuns.end(), &run));
    // WinDismissDlg has zeroed reenable if it ended the run; this serves the other ends, by which
    // time the owner may be gone.
    if (run.reenable && PmFromHwnd(run.reenable)) WinEnableWindow(run.reenable, TRUE);
    return run.result;
}

// Works without a modal run too: the dialog is then just hidden, and the activation it held is
// offered to its owner.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    PmWindow* w = PmFromHwnd(hwndDlg);
    if (!w) return FALSE;
    HWND owner = 0;
    // Searches from the innermost run outwards and passes over runs already done, so a second
    // dismissal does not change the first result.
    for (auto it = g_modalRuns.rbegin(); it != g_modalRuns.rend(); ++it) {
        if ((*it)->hwnd == hwndDlg && !(*it)->done) {
            (*it)->done = true;
            (*it)->result = usResult;
            // Enabled before the dialog goes, so that the activation can go to it.
            owner = (*it)->reenable;
            if (owner && PmFromHwnd(owner)) WinEnableWindow(owner, TRUE);
            (*it)->reenable = 0;
            break;
        }
    }
    PmWindow* ow = PmFromHwnd(owner ? owner : w->hwndOwner);
    // Asked before the hide, which would itself take the activation away.
    bool held = w->fShown && PmHoldsActivation(w->widget);
    WinShowWindow(hwndDlg, FALSE);
    if (held && ow && PmIsFrame(ow)) PmHandActivationTo(ow->widget);
    return TRUE;
}

void PmModalWindowGone(HWND hwnd) {
    // The result is left as it stands: DID_ERROR, or what an earlier dismissal set.
    for (ModalRun* run : g_modalRuns)
        if (run->hwnd == hwnd) run->done = true;
}

void PmSetModalHook(std::function<void(HWND hwndDlg)> hook) {
    g_modalHook = std::move(hook);
}

void PmSetModalTimeout(ULONG ms, std::function<void()> onTimeout) {
    g_modalTimeoutMs = ms;
    g_onModalTimeout = std::move(onTimeout);
}

// Alternates Qt's events with single messages. TRUE means the queue ran empty; FALSE means WM_QUIT
// came to the front, where it is left.
BOOL PmRunUntilIdle(HAB) {
    for (;;) {
        if (PmHaveApp()) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            PmFlushDeletes();
        }
        if (!g_queue.empty() && g_queue.front().msg == WM_QUIT) return FALSE;
        if (!DispatchOne()) {
            if (!PmHaveApp()) return TRUE;
            // Dispatching may have made Qt events; one more round decides.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (g_queue.empty()) return TRUE;
        }
    }
}

// ---- Recorder ---------------------------------------------------------------------------

void PmStartRecording() {
    g_record.clear();
    g_recording = true;
}

std::vector<PMDELIVERY> PmStopRecording() {
    g_recording = false;
    std::vector<PMDELIVERY> out;
    out.swap(g_record);
    return out;
}

namespace {

std::map<ULONG, std::string>& Names() {
    static std::map<ULONG, std::string> names = {
        {WM_NULL, "WM_NULL"},
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_SHOW, "WM_SHOW"},
        {WM_SIZE, "WM_SIZE"},
        {WM_COMMAND, "WM_COMMAND"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_PAINT, "WM_PAINT"},
        {WM_TIMER, "WM_TIMER"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_QUIT, "WM_QUIT"},
        {WM_CONTROL, "WM_CONTROL"},
        {WM_INITMENU, "WM_INITMENU"},
        {WM_SETICON, "WM_SETICON"},
        {WM_INITDLG, "WM_INITDLG"},
        {WM_UPDATEFRAME, "WM_UPDATEFRAME"},
        {BM_QUERYCHECK, "BM_QUERYCHECK"},
        {BM_SETCHECK, "BM_SETCHECK"},
        {EM_SETREADONLY, "EM_SETREADONLY"},
        {SPBM_QUERYVALUE, "SPBM_QUERYVALUE"},
        {SPBM_SETLIMITS, "SPBM_SETLIMITS"},
        {SPBM_SETCURRENTVALUE, "SPBM_SETCURRENTVALUE"},
        {CM_ALLOCDETAILFIELDINFO, "CM_ALLOCDETAILFIELDINFO"},
        {CM_ALLOCRECORD, "CM_ALLOCRECORD"},
        {CM_INSERTDETAILFIELDINFO, "CM_INSERTDETAILFIELDINFO"},
        {CM_INSERTRECORD, "CM_INSERTRECORD"},
        {CM_QUERYCNRINFO, "CM_QUERYCNRINFO"},
        {CM_QUERYRECORD, "CM_QUERYRECORD"},
        {CM_QUERYRECORDEMPHASIS, "CM_QUERYRECORDEMPHASIS"},
        {CM_REMOVERECORD, "CM_REMOVERECORD"},
        {CM_SETCNRINFO, "CM_SETCNRINFO"},
    };
    return names;
}

// Keeps the texts made for unnamed messages, so that the pointer PmMessageName returns outlives
// the call.
std::map<ULONG, std::string>& NumberNames() {
    static std::map<ULONG, std::string> numbers;
    return numbers;
}

const char* KindName(PMRECKIND kind) {
    switch (kind) {
    case PMREC_SENT: return "sent";
    case PMREC_POSTED: return "posted";
    case PMREC_MSGBOX: return "msgbox";
    }
    return "?";
}

std::string Describe(HWND hwnd, ULONG msg, PMRECKIND kind, bool params, MPARAM mp1, MPARAM mp2) {
    char buf[160];
    const char* name = kind == PMREC_MSGBOX ? "message box" : PmMessageName(msg);
    if (params)
        std::snprintf(buf, sizeof buf, "%lu %s %s %#lx %#lx", (unsigned long)hwnd, name, KindName(kind),
                      (unsigned long)(uintptr_t)mp1, (unsigned long)(uintptr_t)mp2);
    else
        std::snprintf(buf, sizeof buf, "%lu %s %s", (unsigned long)hwnd, name, KindName(kind));
    return buf;
}

// An expected window of 0 matches any window, while the kind must agree; parameters count only
// when fCheckParams is set.
bool Same(const PMEXPECT& e, const PMDELIVERY& d) {
    if (e.hwnd && e.hwnd != d.hwnd) return false;
    if (e.kind != d.kind) return false;
    if (e.kind != PMREC_MSGBOX && e.msg != d.msg) return false;
    if (e.fCheckParams && (e.mp1 != d.mp1 || e.mp2 != d.mp2)) return false;
    return true;
}

}  // namespace

const char* PmMessageName(ULONG msg) {
    auto& names = Names();
    auto it = names.find(msg);
    if (it != names.end()) return it->second.c_str();
    auto& numbers = NumberNames();
    auto nt = numbers.find(msg);
    if (nt == numbers.end()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04lX", (unsigned long)msg);
        nt = numbers.emplace(msg, buf).first;
    }
    return nt->second.c_str();
}

// Names are looked up before numbers, so a name given late still wins; a null name changes
// nothing.
void PmNameMessage(ULONG msg, const char* name) {
    if (name) Names()[msg] = name;
}

std::string PmCompareSequence(const std::vector<PMEXPECT>& expected, const std::vector<PMDELIVERY>& actual) {
    bool equal = expected.size() == actual.size();
    for (size_t i = 0; equal && i < expected.size(); ++i) equal = Same(expected[i], actual[i]);
    if (equal) return {};

    std::string out = "    expected                                       | recorded\n";
    size_t n = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i) {
        std::string left, right;
        // Rows are paired by position: with 3 expected and 2 recorded, row 2 is marked with an
        // exclamation mark and its right side is empty.
        bool ok = i < expected.size() && i < actual.size() && Same(expected[i], actual[i]);
        if (i < expected.size()) {
            const PMEXPECT& e = expected[i];
            left = e.hwnd ? "" : "* ";
            left += Describe(e.hwnd, e.msg, e.kind, e.fCheckParams, e.mp1, e.mp2);
        }
        if (i < actual.size()) {
            const PMDELIVERY& d = actual[i];
            right = Describe(d.hwnd, d.msg, d.kind, true, d.mp1, d.mp2);
        }
        char line[256];
        std::snprintf(line, sizeof line, "%s%2zu %-46s | %s\n", ok ? "  " : "! ", i, left.c_str(), right.c_str());
        out += line;
    }
    return out;
}
