// store_tool.cpp: performs one real save of the store in a process of its own, so that
// tests can run it under a fault shim, as another user or on a small file system.
//
//   store_tool DIR save IMAGE     the table from IMAGE, then SaveEventTable
//   store_tool DIR backup IMAGE   the table from IMAGE, then SaveEventTableWithBackup with a real window
//   store_tool DIR delete POS     LoadEventTable, DeleteEvent(POS), SaveEventTable
//   store_tool DIR quiet IMAGE    LoadEventTable, the table from IMAGE, SaveEventTableQuietly
//                                 (the tick's save after a start)
//   store_tool DIR resave IMAGE   LoadEventTable, the table from IMAGE, SaveEventTable; then
//                                 two ticks' change checks (reading the file again as the
//                                 main window does) and one more SaveEventTable
//
// Prints "BOX caption|text|parent|owner|id|style" for each message box (owner "self" when
// it is the operation's owner), "WM_CLOSE" when the window receives it and "RESULT n".
#include "pm/pmtest.h"
#include "store/event_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static HWND g_owner = (HWND)0x77;

static MRESULT ToolDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CLOSE) {
        std::printf("WM_CLOSE\n");
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

static const DLGTEMPLATE kToolDialog = {0x7E01, "store tool", 0, FCF_TITLEBAR, 0, 0, 80, 40, nullptr, 0};

static bool LoadImage(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof(EventTable)) return false;
    std::memcpy(&event_info, bytes.data(), sizeof(EventTable));
    return true;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: store_tool DIR save|backup|resave|quiet IMAGE | DIR delete POS\n");
        return 2;
    }
    std::string cfg = std::string(argv[1]) + "/TAVORINE.CFG";
    if (cfg.size() >= sizeof(configPath)) return 2;
    std::strcpy(configPath, cfg.c_str());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PmSetMessageBoxAnswerer([](const PMMSGBOXCALL& call) {
        std::printf("BOX %s|%s|%s|%s|%u|%u\n", call.caption.c_str(), call.text.c_str(),
                    call.hwndParent == HWND_DESKTOP ? "desktop" : "other", call.hwndOwner == g_owner ? "self" : "other",
                    (unsigned)call.idWindow, (unsigned)call.flStyle);
        return (ULONG)MBID_OK;
    });

    std::string command = argv[2];
    if (command == "save") {
        if (!LoadImage(argv[3])) return 2;
        SaveEventTable(g_owner);
        std::printf("RESULT 1\n");
        return 0;
    }
    if (command == "resave") {
        LoadEventTable(g_owner);
        if (!LoadImage(argv[3])) return 2;
        SaveEventTable(g_owner);
        for (int tick = 0; tick < 2; tick++) {
            if (!ConfigChangedOnDisk(TRUE)) continue;
            if (ReloadEventTable(g_owner)) ShowConfigReadAgain(g_owner);
            break;
        }
        SaveEventTable(g_owner);
        std::printf("RESULT 1\n");
        return 0;
    }
    if (command == "quiet") {
        LoadEventTable(g_owner);
        if (!LoadImage(argv[3])) return 2;
        std::printf("RESULT %u\n", (unsigned)SaveEventTableQuietly());
        return 0;
    }
    if (command == "delete") {
        LoadEventTable(g_owner);
        DeleteEvent(std::atoi(argv[3]));
        SaveEventTable(g_owner);
        std::printf("RESULT 1\n");
        return 0;
    }
    if (command == "backup") {
        if (!LoadImage(argv[3])) return 2;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        HAB hab = WinInitialize(0);
        HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
        if (hmq == 0 || !PmRegisterDialog(&kToolDialog)) return 3;
        g_owner = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ToolDlgProc, 0, kToolDialog.id, nullptr);
        if (g_owner == 0) return 3;
        BOOL result = SaveEventTableWithBackup(g_owner);
        std::printf("RESULT %u\n", (unsigned)result);
        WinDestroyWindow(g_owner);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 0;
    }
    return 2;
}
