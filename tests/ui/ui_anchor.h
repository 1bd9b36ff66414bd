// ui_anchor.h: the one anchor block and message queue of the UI tests' process,
// with the private messages named so that recorded deliveries read by name.
#pragma once

#include "pm/pmtest.h"
#include "ui/main_window.h"

inline HAB UiTestAnchor() {
    static HAB hab = [] {
        HAB h = WinInitialize(0);
        WinCreateMsgQueue(h, 0);
        PmNameMessage(UM_HIDE, "UM_HIDE");
        PmNameMessage(UM_SHOW, "UM_SHOW");
        PmNameMessage(UM_ADDNEWEST, "UM_ADDNEWEST");
        PmNameMessage(UM_FILLALL, "UM_FILLALL");
        PmNameMessage(UM_REFRESH, "UM_REFRESH");
        PmNameMessage(UM_RELOAD, "UM_RELOAD");
        return h;
    }();
    return hab;
}
