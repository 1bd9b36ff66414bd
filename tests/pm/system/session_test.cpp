// DosStartSession: the command line it builds, and real starts of /bin/sh.
#include "pm/system/systemtest.h"
#include "pm/system/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Tests session starts from the request down to the reports about them. The terminal search and
// the argument builder are compared with expected lists, the wrapper script they produce is run on
// its own through RunWithInput, and whole starts run with fake terminals that are shell scripts on
// a PATH holding little else. For whole starts the tests call PmCheckSessions repeatedly, as an
// event loop would, and CollectReport appends what it reports to g_reports, which has to be
// cleared before a new start. Programs answer through files and are held by fifos. The fixture's
// TearDown undoes the environment and all session settings.
const char kTitle[] = "Nightly \"big\" job's run";
// Has to arrive at /bin/sh as one argument: any splitting or extra quoting on the way would lose
// the double space or end the command at the semicolon.
const char kCommand[] = "echo \"a  b\" > 'out file'; ls";

// Returns an empty string for a missing file as well, so a comparison of two files read this way
// also needs a check that they are not empty.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Follows symbolic links and treats any stat error as absence.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits for a file that a started program writes; the limit only keeps a broken
// start from hanging the test.
bool WaitForFile(const std::string& path) {
    // Polling every 5 ms for up to 20 seconds leaves room for a loaded machine, while a working
    // start costs a few rounds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The temporary stream closes the file before chmod runs, and it has to be closed before a start,
// since executing a file open for writing fails with ETXTBSY. Passing 0644 makes a file that is
// found by name but cannot be run.
void WriteExecutable(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// Zombie children of this process, from /proc.
int CountZombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    // A failure must not look like the expected count of 0.
    if (proc == nullptr) return -1;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat = ReadWhole(std::string("/proc/") + e->d_name + "/stat");
        // The name in parentheses may contain a closing parenthesis, so the last one is taken. For
        // "40 (x) y) S 12" the text scanned is " S 12 ...", giving state S and parent 12.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // The parent check leaves out zombies of other processes, which this test program neither
        // made nor can reap.
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' && ppid == getpid())
            zombies++;
    }
    closedir(proc);
    return zombies;
}

// In a forked child: becomes args[0] with these arguments, or ends with 127.
[[noreturn]] void ExecOrExit(const std::vector<std::string>& args) {
    // The pointers borrow from args, which stays alive until execv replaces the process. execv
    // requires a null pointer after the last one.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the first argument has to be a path. It returns only on
    // failure, which is how the exit below is reached.
    execv(argv[0], argv.data());
    _exit(127);
}

// Starts one command and returns the result code, with the program's id in ppid. The session id is
// dropped here and PgmControl stays zero, so tests that need either one fill a STARTDATA
// themselves.
APIRET StartShell(const char* command, ULONG* ppid = nullptr, const char* title = "Test") {
    std::string inputs = std::string(" /C ") + command;
    char programName[] = "CMD.EXE";
    char objectBuffer[100] = {};
    STARTDATA sd = {};
    sd.Length = sizeof(sd);
    sd.PgmTitle = const_cast<char*>(title);
    sd.PgmName = programName;
    sd.PgmInputs = inputs.data();
    sd.ObjectBuffer = objectBuffer;
    sd.ObjectBuffLen = sizeof(objectBuffer);
    ULONG idSession = 0;
    // Zero at first, so a caller's old value does not survive a call that stores no pid.
    ULONG pid = 0;
    APIRET rc = DosStartSession(&sd, &idSession, &pid);
    if (ppid) *ppid = pid;
    return rc;
}

// Each test gets a directory of its own and begins without a display. Tests that want a terminal
// set DISPLAY and PATH themselves and rely on TearDown to undo it.
class SessionTest : public ::testing::Test {
protected:
    std::string dir;
    // No value stands for a variable that was not set at all, so Restore can remove it rather than
    // set it to an empty string.
    std::optional<std::string> savedDisplay, savedWayland, savedPath;

    // Copies the text, since the environment's own storage can change with the next setenv.
    static std::optional<std::string> Save(const char* name) {
        const char* value = getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    void SetUp() override {
        // A local array because mkdtemp fills in the X characters in place.
        char templ[] = "/tmp/tavorine-session-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        savedDisplay = Save("DISPLAY");
        savedWayland = Save("WAYLAND_DISPLAY");
        savedPath = Save("PATH");
        // Real starts in these tests run without a terminal window.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    // Undoes the settings here rather than in the tests, since an ASSERT can leave a test halfway.
    // A grace of 300 ms or a collector left behind would change how the next test's sessions are
    // followed and reported.
    void TearDown() override {
        Restore("DISPLAY", savedDisplay);
        Restore("WAYLAND_DISPLAY", savedWayland);
        Restore("PATH", savedPath);
        PmSetSessionStarter(nullptr);
        PmSetSessionReapSlots(-1);
        PmSetSessionStartGrace(-1);
        PmSetSessionStartBound(-1);
        PmSetSessionReport(nullptr);
        // Removes the status files and fake terminals along with the directory. The quotes keep
        // the path one word for the shell.
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    std::string File(const char* name) const { return dir + "/" + name; }

    // Lets a program blocked reading the fifo go on.
    bool ReleaseFifo(const std::string& fifo) {
        // Bounds the wait for a program that does not reach its read at all.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd;
        // Without O_NONBLOCK the open would block until a reader came. With it the call fails with
        // ENXIO meanwhile, so the loop can give up at the deadline, and success proves that the
        // program has opened its end.
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Three bytes are far below the size a pipe writes in one piece, so a short count means a
        // real failure.
        bool ok = write(fd, "go\n", 3) == 3;
        close(fd);
        return ok;
    }
};

// Expects one entry for each usable name, in the order of preference among names, whatever the
// order of directories on PATH.
TEST_F(SessionTest, TerminalsTriedForEachDisplayAndPath) {
    for (const char* sub : {"all", "xterm", "none", "noexec", "dirnamed"}) ASSERT_EQ(mkdir(File(sub).c_str(), 0755), 0);
    // All five are executable, yet gnome-terminal appears in none of the expected lists: being on
    // PATH is not enough to be offered.
    for (const char* name : {"x-terminal-emulator", "xfce4-terminal", "urxvt", "xterm", "gnome-terminal"})
        WriteExecutable(File("all/") + name, "#!/bin/sh\n", 0755);
    WriteExecutable(File("xterm/xterm"), "#!/bin/sh\n", 0755);
    // The preferred name without an execute bit, and below it a directory of that name, must both
    // be passed over in favour of a later entry.
    WriteExecutable(File("noexec/x-terminal-emulator"), "#!/bin/sh\n", 0644);
    ASSERT_EQ(mkdir(File("dirnamed/x-terminal-emulator").c_str(), 0755), 0);

    // A null display or wayland means the variable is unset. An empty list is the expected answer
    // where there is no display, even if PATH has terminals.
    struct TerminalsCase {
        const char* name;
        const char* display;
        const char* wayland;
        std::string path;
        std::vector<std::string> terminals;
    };
    const std::string d = dir + "/";
    // clang-format off
    const TerminalsCase cases[] = {
        {"X display: x-terminal-emulator first, xterm last", ":0", nullptr, d + "all",
         {d + "all/x-terminal-emulator", d + "all/xfce4-terminal", d + "all/urxvt", d + "all/xterm"}},
        {"Wayland display only", nullptr, "wayland-0", d + "xterm", {d + "xterm/xterm"}},
        {"the first on PATH of each name", ":0", nullptr, d + "xterm:" + d + "all",
         {d + "all/x-terminal-emulator", d + "all/xfce4-terminal", d + "all/urxvt", d + "xterm/xterm"}},
        {"not executable, a directory, empty entries passed over", ":0", nullptr,
         "::" + d + "noexec:" + d + "dirnamed::" + d + "xterm", {d + "xterm/xterm"}},
        {"display without a terminal", ":0", nullptr, d + "none", {}},
        {"no display", nullptr, nullptr, d + "all", {}},
        {"empty display names", "", "", d + "all", {}},
    };
    // clang-format on
    for (const TerminalsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For the path "xterm:all" the list still ends with xterm/xterm: names are ranked first,
        // and PATH only decides which file of one name is taken, so all/xterm is left out.
        EXPECT_EQ(PmFindTerminals(c.display, c.wayland, c.path.c_str()), c.terminals);
    }
    EXPECT_TRUE(PmFindTerminals(":0", nullptr, nullptr).empty());
}

TEST_F(SessionTest, ArgvKeepsTitleAndCommandAsArgumentsOfTheirOwn) {
    // An empty terminal means no window, so the title, the status directory and the number have no
    // place in the result.
    std::vector<std::string> bare = PmBuildSessionArgv("", kTitle, kCommand, "/run/x", 7);
    EXPECT_EQ(bare, (std::vector<std::string>{"/bin/sh", "-c", kCommand}));
    // A null command becomes an empty string rather than ending the argument list early.
    EXPECT_EQ(PmBuildSessionArgv("", nullptr, nullptr, "", 1), (std::vector<std::string>{"/bin/sh", "-c", ""}));

    // What x-terminal-emulator names decides how it is given the title.
    for (const char* sub : {"xfce", "lx", "wrapped", "wrapped/bin"}) ASSERT_EQ(mkdir(File(sub).c_str(), 0755), 0);
    WriteExecutable(File("xfce/xfce4-terminal"), "#!/bin/sh\n", 0755);
    WriteExecutable(File("lx/lxterminal"), "#!/bin/sh\n", 0755);
    WriteExecutable(File("wrapped/xfce4-terminal.wrapper"), "#!/bin/sh\n", 0755);
    WriteExecutable(File("wrapped/xfce4-terminal"), "#!/bin/sh\n", 0755);
    // The link carries the general name, and its target's name decides the options. This one must
    // be addressed as xfce4-terminal, the next one in the general way.
    ASSERT_EQ(symlink(File("xfce/xfce4-terminal").c_str(), File("xfce/x-terminal-emulator").c_str()), 0);
    ASSERT_EQ(symlink(File("lx/lxterminal").c_str(), File("lx/x-terminal-emulator").c_str()), 0);
    // The link and its target are in different directories. The expected terminal lies beside the
    // target in "wrapped", so looking beside the link in "wrapped/bin" would not find it.
    ASSERT_EQ(symlink(File("wrapped/xfce4-terminal.wrapper").c_str(), File("wrapped/bin/x-terminal-emulator").c_str()),
              0);

    // The terminal is what the search found and program is what is really run. They differ only in
    // the wrapper row, where the terminal beside the wrapper is run in its place.
    struct ArgvCase {
        const char* name;
        std::string terminal;
        std::string program;  // what is spawned
        std::vector<std::string> titled;
        const char* execOption;
    };
    // A title that looks like an option. As the argument of -T, or joined into --title=--help, it
    // cannot be taken for a request for help.
    const std::string t = "--help";
    // clang-format off
    const ArgvCase cases[] = {
        {"x-terminal-emulator takes the rest after -e", "/opt/none/x-terminal-emulator", "/opt/none/x-terminal-emulator",
         {"-T", t}, "-e"},
        {"xterm", "/opt/bin/xterm", "/opt/bin/xterm", {"-T", t}, "-e"},
        {"urxvt", "/usr/bin/urxvt", "/usr/bin/urxvt", {"-T", t}, "-e"},
        {"xfce4-terminal's own -e would split one string; -x does not; --title= cannot be an option",
         "/usr/bin/xfce4-terminal", "/usr/bin/xfce4-terminal", {"--title=" + t}, "-x"},
        {"x-terminal-emulator that is xfce4-terminal", File("xfce/x-terminal-emulator"), File("xfce/x-terminal-emulator"),
         {"--title=" + t}, "-x"},
        {"x-terminal-emulator that is Debian's wrapper of xfce4-terminal: the terminal beside it",
         File("wrapped/bin/x-terminal-emulator"), File("wrapped/xfce4-terminal"), {"--title=" + t}, "-x"},
        {"x-terminal-emulator that is another terminal", File("lx/x-terminal-emulator"), File("lx/x-terminal-emulator"),
         {"-T", t}, "-e"},
    };
    // clang-format on
    for (const ArgvCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv =
            PmBuildSessionArgv(c.terminal, t.c_str(), kCommand, "/run/user/1/tavorine-a", 42);
        // The part that depends on the terminal. For xterm it has 6 entries, from the program to
        // the shell's -c, while for xfce4-terminal the joined title makes it 5.
        std::vector<std::string> head = {c.program};
        head.insert(head.end(), c.titled.begin(), c.titled.end());
        head.insert(head.end(), {c.execOption, "/bin/sh", "-c"});
        // The six that follow are the script, its name, the command, the status directory, the
        // number and the terminal's name.
        ASSERT_EQ(argv.size(), head.size() + 6);
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + (long)head.size()), head);
        // The entry right after the head is the wrapper script. Keeping the command out of its
        // text means no quoting of the command is needed.
        EXPECT_EQ(argv[head.size()].find(kCommand), std::string::npos) << "the command is never part of the script";
        // The last part of the terminal's path as it was asked for, so the wrapper row still
        // expects x-terminal-emulator and not the name of the program that is run.
        std::string name = c.terminal.substr(c.terminal.rfind('/') + 1);
        // With sh -c the word after the script becomes $0, so "tavorine-run" is its name and the
        // command, directory, number and terminal arrive as $1 to $4.
        EXPECT_EQ(std::vector<std::string>(argv.begin() + (long)head.size() + 1, argv.end()),
                  (std::vector<std::string>{"tavorine-run", kCommand, "/run/user/1/tavorine-a", "42", name}));
        // Without a directory for its files the command runs as it always did.
        std::vector<std::string> plain = head;
        // With an empty directory there is no wrapper: the command itself follows -c and no status
        // can be left behind.
        plain.push_back(kCommand);
        EXPECT_EQ(PmBuildSessionArgv(c.terminal, t.c_str(), kCommand, "", 42), plain);
    }
}

TEST_F(SessionTest, RequestsOtherThanTheCommandProcessorAreRefused) {
    // Each row differs from an acceptable request in one point, so a wrong acceptance shows which
    // check is missing.
    struct RefusedCase {
        const char* name;
        const char* programName;
        const char* inputs;
    };
    // clang-format off
    const RefusedCase cases[] = {
        {"other program", "PROG.EXE", " /C true"},
        {"no program name", nullptr, " /C true"},
        {"no inputs", "CMD.EXE", nullptr},
        {"no /C", "CMD.EXE", "true"},
        {"/K is not /C", "CMD.EXE", " /K true"},
        {"too short", "CMD.EXE", " /C"},
    };
    // clang-format on
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        STARTDATA sd = {};
        sd.Length = sizeof(sd);
        sd.PgmName = const_cast<char*>(c.programName);
        sd.PgmInputs = const_cast<char*>(c.inputs);
        // Values other than 0, to show that a refusal clears both outputs and does not merely
        // leave them.
        ULONG idSession = 77, pid = 77;
        EXPECT_NE(DosStartSession(&sd, &idSession, &pid), (APIRET)NO_ERROR);
        EXPECT_EQ(idSession, 0u);
        EXPECT_EQ(pid, 0u);
    }
    // Covers a missing request and missing outputs in one call: the null request must be refused
    // before anything is stored.
    EXPECT_EQ(DosStartSession(nullptr, nullptr, nullptr), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST_F(SessionTest, StarterTakesTheRequestInsteadOfAStart) {
    std::string marker = File("started");
    std::string command = "echo x > '" + marker + "'";
    // Serves only as a sign that the starter was called. What it points to ends with StartShell,
    // hence the separate copy of the inputs.
    const STARTDATA* seen = nullptr;
    std::string seenInputs;
    PmSetSessionStarter([&](const STARTDATA& sd) {
        seen = &sd;
        seenInputs = sd.PgmInputs;
        // The starter's return value becomes the result of the call, so an unusual number shows
        // that nothing else produced it.
        return (APIRET)4242;
    });
    EXPECT_EQ(StartShell(command.c_str()), 4242u);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(seenInputs, " /C " + command);

    // The same command started for real afterwards proves it would have run.
    PmSetSessionStarter(nullptr);
    // Must stay ahead of the real start, which creates this very file.
    EXPECT_FALSE(Exists(marker));
    EXPECT_EQ(StartShell(command.c_str()), (APIRET)NO_ERROR);
    EXPECT_TRUE(WaitForFile(marker));
}

TEST_F(SessionTest, RealStartReturnsAtOnceInItsOwnSession) {
    std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A descriptor of ours without close-on-exec must not reach the program.
    std::string marker = File("leak-marker");
    // A descriptor without close-on-exec survives a plain exec, so its absence from the program's
    // list shows that the start closed it.
    int leaked = open(marker.c_str(), O_WRONLY | O_CREAT, 0600);
    // Were it 0, 1 or 2, the program's own standard files would take its place and hide a leak.
    ASSERT_GE(leaked, 3);
    // The files are written in the order fds, stdin, sid, and sid is renamed into place, so
    // waiting for sid alone makes all three readable. The shell's table is listed through $$, so
    // redirections made for ls do not show in it.
    std::string command = "ls -l /proc/$$/fd > '" + File("fds") + "'; readlink /proc/$$/fd/0 > '" + File("stdin") +
                          "'; cut -d' ' -f6 /proc/$$/stat > '" + File("sid.tmp") + "'; mv '" + File("sid.tmp") + "' '" +
                          File("sid") + "'; read line < '" + fifo + "'; echo \"$line\" > '" + File("done.tmp") +
                          "'; mv '" + File("done.tmp") + "' '" + File("done") + "'";
    ULONG pid = 0;
    ASSERT_EQ(StartShell(command.c_str(), &pid), (APIRET)NO_ERROR);
    close(leaked);
    EXPECT_GT(pid, 0u);

    ASSERT_TRUE(WaitForFile(File("sid")));
    EXPECT_FALSE(Exists(File("done"))) << "the program waits on the fifo, yet the call had returned";
    std::string fds = ReadWhole(File("fds"));
    EXPECT_EQ(fds.find("leak-marker"), std::string::npos) << fds;
    // The text is the tail of a line of ls -l: descriptor 2 is a link to /dev/null, so error
    // output goes nowhere either.
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
    EXPECT_EQ(ReadWhole(File("stdin")), "/dev/null\n");
    long sid = atol(ReadWhole(File("sid")).c_str());
    EXPECT_NE(sid, (long)getsid(0));
    // The leader of a session has a process id equal to the session id. This also shows that the
    // pid returned is the shell itself and not some helper between.
    EXPECT_EQ(sid, (long)pid) << "the program leads its own session";

    ASSERT_TRUE(ReleaseFifo(fifo));
    ASSERT_TRUE(WaitForFile(File("done")));
    EXPECT_EQ(ReadWhole(File("done")), "go\n");
}

TEST_F(SessionTest, ProgramGetsEverySignalAtItsDefault) {
    // The platform ignores SIGXFSZ for its own saves; an ignored signal would be
    // inherited across exec unless the start puts it back.
    struct sigaction ignore = {}, savedXfsz = {}, savedPipe = {};
    // SIGPIPE is ignored as well, so the check covers a signal the test chose besides the one the
    // platform uses.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &savedXfsz), 0);
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &savedPipe), 0);
    // The process reads its own ignore mask from /proc, and the rename makes the line appear
    // complete.
    std::string command =
        "grep SigIgn /proc/$$/status > '" + File("ign.tmp") + "'; mv '" + File("ign.tmp") + "' '" + File("ign") + "'";
    ULONG pid = 0;
    APIRET rc = StartShell(command.c_str(), &pid);
    // Both dispositions go back before the result is looked at, because a failing ASSERT would
    // leave them changed.
    sigaction(SIGXFSZ, &savedXfsz, nullptr);
    sigaction(SIGPIPE, &savedPipe, nullptr);
    ASSERT_EQ(rc, (APIRET)NO_ERROR);
    ASSERT_TRUE(WaitForFile(File("ign")));
    std::string line = ReadWhole(File("ign"));
    // A backward search from position 0 succeeds only for a prefix. It is 8 characters long with
    // its tab, so the digits start at index 8.
    ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
    // Bit n - 1 stands for signal n; the real-time signals above 31 are the C
    // library's own business and may come ignored from whoever started us.
    unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
    // The constant covers signals 1 to 31 as bits 0 to 30. A mask of 0000000001001000 would mean
    // that signals 13 and 25 were inherited as ignored.
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0ull) << line;
}

TEST_F(SessionTest, ProgramOutlivesTheProcessThatStartedIt) {
    std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string command = "read line < '" + fifo + "'; echo alive > '" + File("out.tmp") + "'; mv '" + File("out.tmp") +
                          "' '" + File("out") + "'";
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    // The forked copy starts the program and leaves by _exit, without the test framework's closing
    // work. Its exit status is the one thing it passes back.
    if (starter == 0) _exit(StartShell(command.c_str()) == NO_ERROR ? 0 : 1);
    int status = -1;
    // Once this returns the starter no longer exists, so the release below meets a program that
    // has lost its parent.
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Can succeed only if a reader is there, so it tests survival before the file does.
    ASSERT_TRUE(ReleaseFifo(fifo)) << "the program did not survive its parent";
    ASSERT_TRUE(WaitForFile(File("out")));
    EXPECT_EQ(ReadWhole(File("out")), "alive\n");
}

TEST_F(SessionTest, ManyStartsLeaveNoZombie) {
    // Enough starts in quick succession for several children to end close together, when one
    // SIGCHLD may stand for more than one child.
    const int starts = 40;
    for (int i = 0; i < starts; i++) {
        std::string command = "echo > '" + File(std::to_string(i).c_str()) + "'";
        ASSERT_EQ(StartShell(command.c_str()), (APIRET)NO_ERROR) << i;
    }
    for (int i = 0; i < starts; i++) ASSERT_TRUE(WaitForFile(File(std::to_string(i).c_str()))) << i;
    // Time for the programs to end after writing; a zombie would show up meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Looks at all children of this process, including any left from earlier tests in the same
    // run.
    EXPECT_EQ(CountZombieChildren(), 0);
}

TEST_F(SessionTest, TerminalGetsTitleAndCommandAsSeparateArguments) {
    // Arguments are ended with a zero byte because the wrapper script among them may hold line
    // breaks, while no argument can hold a zero byte. The PATH line lets the script find mv
    // although the test's PATH does not.
    std::string fake = "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                       File("args.tmp") + "'\nmv '" + File("args.tmp") + "' '" + File("args") + "'\n";
    WriteExecutable(File("x-terminal-emulator"), fake, 0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", dir.c_str(), 1);
    ASSERT_EQ(StartShell(kCommand, nullptr, kTitle), (APIRET)NO_ERROR);
    ASSERT_TRUE(WaitForFile(File("args")));
    std::string args = ReadWhole(File("args"));
    std::vector<std::string> argv;
    // Each round cuts out the text up to the next zero byte. A zero byte ends the last argument
    // too, so nothing is left over, and an empty argument would still be counted.
    for (size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos; start = end + 1)
        argv.push_back(args.substr(start, end - start));
    // In order: -T, the title, -e, /bin/sh, -c, the script, its name, the command at 7, the status
    // directory at 8, the number at 9 and the terminal's name at 10.
    ASSERT_EQ(argv.size(), 11u) << args;
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 3), (std::vector<std::string>{"-T", kTitle, "-e"}));
    EXPECT_EQ(argv[7], kCommand);
    EXPECT_EQ(argv[10], "x-terminal-emulator");
    struct stat st;
    // The fake terminal runs nothing, so the directory was made by the start itself and not by a
    // wrapper.
    ASSERT_EQ(stat(argv[8].c_str(), &st), 0) << argv[8];
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Mode 0700 keeps other users from reading statuses or placing files that would pass for a
    // claim.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the status directory is private";
    EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(SessionTest, ProgramThatCannotBeExecutedIsReported) {
    // Passes every check made before the start, since it is a regular executable file. Only exec
    // discovers the missing interpreter.
    WriteExecutable(File("x-terminal-emulator"), "#!/nonexistent/interpreter\n", 0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", dir.c_str(), 1);
    ULONG pid = 99;
    // No other terminal is on PATH, so there is nothing to fall back to and the failure is
    // returned by the call itself.
    EXPECT_EQ(StartShell("true", &pid), (APIRET)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(pid, 0u);
    // The child whose exec failed must have been collected too.
    EXPECT_EQ(CountZombieChildren(), 0);
}

// Each program writes its session id and input, then waits for the gate file.
TEST_F(SessionTest, StartsBeyondTheReapTableStillRunDetachedAndAreReaped) {
    std::string gate = File("gate");
    // Two slots for four programs that run at the same time, so two of them have to be followed
    // without a slot.
    PmSetSessionReapSlots(2);
    const int starts = 4;
    std::vector<ULONG> pids;
    for (int i = 0; i < starts; i++) {
        std::string name = File(("s" + std::to_string(i)).c_str());
        // The second command appends to the same temporary file, so after the rename it holds two
        // lines, the session id and the input's target. The loop keeps the program alive until the
        // gate exists.
        std::string command = "cut -d' ' -f6 /proc/$$/stat > '" + name + ".tmp'; readlink /proc/$$/fd/0 >> '" + name +
                              ".tmp'; mv '" + name + ".tmp' '" + name + "'; while [ ! -e '" + gate +
                              "' ]; do sleep 0.01; done";
        ULONG pid = 0;
        ASSERT_EQ(StartShell(command.c_str(), &pid), (APIRET)NO_ERROR) << i;
        EXPECT_GT(pid, 0u) << i;
        pids.push_back(pid);
    }
    for (int i = 0; i < starts; i++) {
        SCOPED_TRACE(i);
        std::string name = File(("s" + std::to_string(i)).c_str());
        ASSERT_TRUE(WaitForFile(name));
        // The shell's pid and its session id have to be the same number for starts with and
        // without a slot.
        EXPECT_EQ(ReadWhole(name), std::to_string(pids[size_t(i)]) + "\n/dev/null\n")
            << "each program leads its own session, its input from /dev/null";
    }
    std::ofstream(gate) << "go\n";
    // A program ended and reaped is gone; one ended and not reaped stays a zombie.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A signal of 0 only asks whether the process exists. A zombie still does, so this turns false
    // only when all four have been reaped.
    auto anyLeft = [&] {
        for (ULONG pid : pids)
            if (kill(pid_t(pid), 0) == 0) return true;
        return false;
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(anyLeft());
    EXPECT_EQ(CountZombieChildren(), 0);
}

// In a forked copy, so that the handler the test installs is the one in place
// when a start comes; its outcome comes back as the exit status.
TEST_F(SessionTest, ChildSignalReachesTheHandlerInstalledBeforeAndOtherChildrenStayUnreaped) {
    std::string out = File("out");
    pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // Static because a lambda without captures is what converts to a handler pointer, and
        // volatile sig_atomic_t so that the handler may write it at any moment.
        static volatile sig_atomic_t calls = 0;
        struct sigaction counting = {};
        counting.sa_sigaction = [](int, siginfo_t*, void*) { calls = calls + 1; };
        // SA_SIGINFO selects the handler form with three parameters. SA_RESTART lets interrupted
        // reads and waits in this process go on instead of failing with EINTR.
        counting.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&counting.sa_mask);
        if (sigaction(SIGCHLD, &counting, nullptr) != 0) _exit(10);
        // A child of the tester's own, which ends with 7 while our program runs.
        int hold[2];
        if (pipe(hold) != 0) _exit(11);
        pid_t own = fork();
        if (own == 0) {
            char c;
            // If the child kept this copy of the write end, the end of the pipe would never come
            // and it would wait on itself.
            close(hold[1]);
            ssize_t n = read(hold[0], &c, 1);
            // A result of 0 is the end of the pipe, the expected way out. Status 8 would show that
            // the read failed or brought data.
            _exit(n == 0 ? 7 : 8);
        }
        close(hold[0]);
        std::string command = "echo ran > '" + out + ".tmp'; mv '" + out + ".tmp' '" + out + "'";
        ULONG pid = 0;
        if (StartShell(command.c_str(), &pid) != NO_ERROR) _exit(12);
        // Done after the start on purpose: the other child then ends while the platform is
        // watching for children, which is when it could be taken by mistake.
        close(hold[1]);
        if (!WaitForFile(out)) _exit(13);
        // Both have ended or will: give the handler time to see them.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (kill(pid_t(pid), 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
            size_t close = stat.rfind(')');
            // The state follows the parenthesis and one space, hence the offset of 2. An empty
            // text means the process was reaped just before the read.
            if (close == std::string::npos || stat[close + 2] == 'Z') {
                // A zombie that stays one is the fault this looks for.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After the extra 300 ms a process that still answers was not reaped in reasonable time.
        if (kill(pid_t(pid), 0) == 0) _exit(14);  // our program left a zombie (or never ended)
        int status = 0;
        // The earlier child can be waited for once. Had the platform collected it, waitpid would
        // fail with ECHILD.
        if (waitpid(own, &status, 0) != own) _exit(15);  // the tester's own child was reaped by someone else
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 7) _exit(16);
        _exit(calls > 0 ? 0 : 17);  // the earlier handler was never called
    }
    int status = -1;
    ASSERT_EQ(waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-13: set-up failed; 14: zombie left; 15/16: the tester's own child "
                                         "was taken; 17: the earlier handler was not called";
}

// Runs argv with stdin from `input` and stdout into a string; returns the exit status.
int RunWithInput(const std::vector<std::string>& args, const std::string& input, std::string* output,
                 const std::vector<std::string>& env = {}) {
    // The first pipe carries the input to the program and the second brings its output back. Index
    // 0 is the reading end of each.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The copies at 0 and 1 remain. A spare copy of the write end kept by the program would
        // keep its own input from ever ending.
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        // putenv keeps the pointer it is given, so the text is duplicated and left allocated until
        // exec replaces the process.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        ExecOrExit(args);
    }
    close(in[0]);
    // Without this the parent would hold the output pipe open itself, and the read loop below
    // would not reach its end.
    close(out[1]);
    // The input is written before any output is read, so it has to fit into the pipe's buffer. The
    // tests send at most one line break.
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "could not write the input";
    // Ends the input, so a program that waits for a line gets end of file instead of blocking.
    close(in[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0) output->append(buffer, size_t(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal is reported as a shell would do it: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The wrapper as a terminal runs it: what follows the terminal's own options.
std::vector<std::string> WrapperArgv(const std::string& command, const std::string& statusDir, ULONG id) {
    // The number becomes the name of the status files, so id 9 leaves "9.started" and "9.exit" in
    // statusDir.
    std::vector<std::string> argv = PmBuildSessionArgv("/usr/bin/xterm", "T", command.c_str(), statusDir, id);
    // The first four entries are /usr/bin/xterm, -T, T and -e. What remains begins with /bin/sh
    // and can be executed without a terminal.
    return std::vector<std::string>(argv.begin() + 4, argv.end());
}

TEST_F(SessionTest, WrapperRunsTheCommandByteForByteAndLeavesItsStatus) {
    // Quotes, expansions, backslashes, a tab and UTF-8: whatever /bin/sh -c makes of
    // the text directly, it must make of it inside the wrapper.
    const std::string command = "printf '%s|' \"a  b\" 'c\"d' \"$0\" '$HOME' 'e\\f' \"x\ty\" 'Z\xC3\xBCrich "
                                "\xE6\x97\xA5\xE6\x9C\xAC' $# > \"$OUT\"; exit 3";
    // The command prints $0 and $# as well, so the wrapper's own name and arguments would show up
    // as a difference if they reached the command.
    std::string direct, wrapped;
    // The direct run is the reference. The output path comes through the environment, which leaves
    // the command text identical in both runs.
    EXPECT_EQ(RunWithInput({"/bin/sh", "-c", command}, "", &direct, {"OUT=" + File("direct")}), 3);
    // The line break plays the Enter that the wrapper waits for after a failing command.
    EXPECT_EQ(RunWithInput(WrapperArgv(command, dir, 9), "\n", &wrapped, {"OUT=" + File("wrapped")}), 3);
    EXPECT_EQ(ReadWhole(File("wrapped")), ReadWhole(File("direct")));
    // Two missing files would compare equal above, so this makes sure that there was something to
    // compare.
    EXPECT_NE(ReadWhole(File("direct")), "");
    EXPECT_TRUE(Exists(File("9.started")));
    EXPECT_EQ(ReadWhole(File("9.exit")), "3\n");
    // No partly written file may stay beside the finished status.
    EXPECT_FALSE(Exists(File("9.part")));
    EXPECT_NE(wrapped.find("exit status 3. Press Enter to close this window."), std::string::npos) << wrapped;

    std::string quiet;
    // The input is empty here. After success the wrapper neither prints a prompt nor needs an
    // Enter, and the status file is still written.
    EXPECT_EQ(RunWithInput(WrapperArgv("true", dir, 10), "", &quiet), 0);
    EXPECT_EQ(ReadWhole(File("10.exit")), "0\n");
    EXPECT_EQ(quiet, "") << "a command that succeeded leaves nothing to read and closes";
}

TEST_F(SessionTest, OnlyTheFirstWrapperOfAStartRunsTheCommand) {
    // Appending makes the marker a counter: one line for each time the command ran.
    const std::string command = "echo ran >> \"$OUT\"";
    const std::vector<std::string> env = {"OUT=" + File("marker")};
    std::string output;
    EXPECT_EQ(RunWithInput(WrapperArgv(command, dir, 21), "", &output, env), 0);
    // The file is both the lock and a message: its existence stops later wrappers, and its content
    // tells which terminal got there first.
    EXPECT_EQ(ReadWhole(File("21.started")), "xterm\n") << "the claim names the terminal that ran it";
    // A second terminal given the same start, and one after the run's files were read.
    EXPECT_EQ(RunWithInput(WrapperArgv(command, dir, 21), "", &output, env), 0);
    // With the status file gone, only the claim is left to tell a late wrapper that this start has
    // already been run.
    ASSERT_EQ(unlink(File("21.exit").c_str()), 0);
    EXPECT_EQ(RunWithInput(WrapperArgv(command, dir, 21), "", &output, env), 0);
    EXPECT_EQ(ReadWhole(File("marker")), "ran\n");
    EXPECT_FALSE(Exists(File("21.exit"))) << "a wrapper that did not run it writes no status";
    EXPECT_EQ(ReadWhole(File("21.started")), "xterm\n");

    // Many at once: one runs it.
    std::vector<std::thread> wrappers;
    // Eight wrappers race for the same number 22. The claim has to be taken in one step, since a
    // check followed by a separate creation would let two of them through.
    for (int i = 0; i < 8; i++)
        wrappers.emplace_back([&] {
            std::string out;
            RunWithInput(WrapperArgv(command, dir, 22), "", &out, env);
        });
    for (std::thread& w : wrappers) w.join();
    // Exactly one line more than before, from the one wrapper that won.
    EXPECT_EQ(ReadWhole(File("marker")), "ran\nran\n");

    // The directory removed (a /tmp cleaner) is made again, private; one that
    // someone else owns is not written into and the command does not run.
    std::string gone = File("gone");
    // The directory does not exist yet, so the wrapper has to create it before it can claim the
    // start.
    EXPECT_EQ(RunWithInput(WrapperArgv(command, gone, 23), "", &output, env), 0);
    EXPECT_EQ(ReadWhole(File("marker")), "ran\nran\nran\n");
    struct stat st;
    // lstat looks at the name itself, so a symbolic link put in its place would not pass for the
    // directory.
    ASSERT_EQ(lstat(gone.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(Exists(gone + "/23.started"));
    // Giving a directory to another user needs root, so this part runs only there.
    if (geteuid() == 0) {
        std::string theirs = File("theirs");
        ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
        // The umask may have cut the mode given to mkdir. Set again, the directory is writable for
        // everyone and ownership alone decides.
        ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        // A wrapper that declines still ends with 0, so it is the missing claim and the unchanged
        // marker that show the command did not run.
        EXPECT_EQ(RunWithInput(WrapperArgv(command, theirs, 24), "", &output, env), 0);
        EXPECT_FALSE(Exists(theirs + "/24.started"));
        EXPECT_EQ(ReadWhole(File("marker")), "ran\nran\nran\n");
    }
}

TEST_F(SessionTest, FailedCommandKeepsItsWindowUntilEnter) {
    int in[2];
    // The test keeps the writing end open, so the wrapper's read neither gets a line nor reaches
    // the end until the test decides.
    ASSERT_EQ(pipe(in), 0);
    std::vector<std::string> args = WrapperArgv("exit 4", dir, 11);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(in[0], 0);
        // The child's copy must go, otherwise the pipe would stay open in the wrapper itself.
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        ExecOrExit(args);
    }
    close(in[0]);
    // The status is written before the wrapper waits for Enter, so the command's end is known
    // while the window is still open.
    ASSERT_TRUE(WaitForFile(File("11.exit")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG a result of 0 means that the child exists and has not ended.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the wrapper did not wait for Enter";
    ASSERT_EQ(write(in[1], "\n", 1), 1);
    close(in[1]);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // After Enter the wrapper passes on the command's own status, 4, and not that of its read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
}

// Shared by the tests that follow sessions. It has to be cleared before a start, or an old final
// report would end the next wait at once.
std::vector<SESSIONREPORT> g_reports;

// Copies the whole structure, so nothing depends on how long the caller keeps its report.
void CollectReport(const SESSIONREPORT* report) {
    g_reports.push_back(*report);
}

// Checks the sessions until the last report ends one, or the seconds have passed.
void CheckSessionsUntilOver(int seconds) {
    // Only the last report is examined. STARTED, FALLBACK and STALLED leave the session open, so
    // the wait goes on after them until the time is up.
    auto over = [] {
        return !g_reports.empty() &&
               (g_reports.back().ulKind == SESSION_ENDED || g_reports.back().ulKind == SESSION_FAILED);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!over() && std::chrono::steady_clock::now() < deadline) {
        // The sessions move on in this call: the fallback to another terminal and the reports to
        // the collector come from here, so sleeping alone would bring nothing.
        PmCheckSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One expected report. An empty detail matches any text, because an empty string is found in every
// string.
struct EXPECTEDREPORT {
    ULONG ulKind;
    const char* terminal;
    LONG lStatus;
    const char* detail;  // a part of szDetail
};

// Names the kinds for failure messages and for Summary. An unknown value gives "?" and so fails a
// comparison without stopping the test.
const char* KindName(ULONG kind) {
    switch (kind) {
    case SESSION_STARTED: return "STARTED";
    case SESSION_FALLBACK: return "FALLBACK";
    case SESSION_FAILED: return "FAILED";
    case SESSION_ENDED: return "ENDED";
    case SESSION_STALLED: return "STALLED";
    default: return "?";
    }
}

// One line for each report, with all its fields, so a failed count or comparison shows the whole
// course of the session.
std::string Describe(const std::vector<SESSIONREPORT>& reports) {
    std::string text;
    for (const SESSIONREPORT& r : reports)
        text += std::string(KindName(r.ulKind)) + " [" + r.szTerminal + "] " + std::to_string(r.lStatus) + " " +
                r.szDetail + "\n";
    return text;
}

// A terminal that runs what follows -e with no input, as a window nobody types in.
const char kRunningTerminal[] = "#!/bin/sh\nwhile [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\n"
                                "exec \"$@\" < /dev/null > /dev/null\n";

TEST_F(SessionTest, ReportsSayWhatBecameOfEachStart) {
    // A null script means that terminal is not installed, and two nulls mean no display either.
    // Expected statuses are those of the command: "kill -TERM $$" gives 128 + 15 = 143, and a
    // FALLBACK, STARTED or FAILED report carries 0. A fake terminal gives its program /dev/null as
    // input, so a wrapper that waits for Enter after a failure meets end of file and ends by
    // itself.
    struct ReportCase {
        const char* name;
        const char* xTerminalEmulator;  // script of a fake x-terminal-emulator, or null
        const char* xterm;              // script of a fake xterm, or null
        const char* command;
        std::vector<EXPECTEDREPORT> expected;
        // Visible by default. The row with SSF_CONTROL_INVISIBLE has terminals on PATH and expects
        // an empty terminal name, so the setting outranks the search.
        USHORT pgmControl = SSF_CONTROL_VISIBLE;
    };
    // clang-format off
    const ReportCase cases[] = {
        {"no terminal: the status comes from the reaper", nullptr, nullptr, "exit 5",
         {{SESSION_STARTED, "", 0, ""}, {SESSION_ENDED, "", 5, ""}}},
        {"no terminal, killed by a signal", nullptr, nullptr, "kill -TERM $$",
         {{SESSION_STARTED, "", 0, ""}, {SESSION_ENDED, "", 128 + SIGTERM, ""}}},
        {"in a terminal: the command's status, not the terminal's", nullptr, kRunningTerminal, "exit 3",
         {{SESSION_STARTED, "xterm", 0, ""}, {SESSION_ENDED, "xterm", 3, ""}}},
        {"a terminal that exits at once: the next one runs it", "#!/bin/sh\nexit 1\n", kRunningTerminal, "true",
         {{SESSION_FALLBACK, "xterm", 0, "x-terminal-emulator exited with status 1 before the command started; trying xterm"},
          {SESSION_STARTED, "xterm", 0, ""},
          {SESSION_ENDED, "xterm", 0, ""}}},
        {"a terminal that ends with 0 and never starts it: the next after the grace", "#!/bin/sh\nexit 0\n",
         kRunningTerminal, "true",
         {{SESSION_FALLBACK, "xterm", 0, "x-terminal-emulator ended before the command started; trying xterm"},
          {SESSION_STARTED, "xterm", 0, ""},
          {SESSION_ENDED, "xterm", 0, ""}}},
        {"a terminal that hands the command to a server and ends with 0 at once: no fallback",
         "#!/bin/sh\nwhile [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\n"
         "( /bin/sleep 0.1; exec \"$@\" < /dev/null > /dev/null ) &\nexit 0\n",
         kRunningTerminal, "exit 6",
         {{SESSION_STARTED, "x-terminal-emulator", 0, ""}, {SESSION_ENDED, "x-terminal-emulator", 6, ""}}},
        {"a terminal that cannot be executed", "#!/nonexistent/interpreter\n", kRunningTerminal, "exit 2",
         {{SESSION_FALLBACK, "xterm", 0, "x-terminal-emulator could not be executed; trying xterm"},
          {SESSION_STARTED, "xterm", 0, ""},
          {SESSION_ENDED, "xterm", 2, ""}}},
        {"an invisible session passes the terminal by", "#!/bin/sh\nexit 1\n", kRunningTerminal, "exit 4",
         {{SESSION_STARTED, "", 0, ""}, {SESSION_ENDED, "", 4, ""}}, SSF_CONTROL_INVISIBLE},
        {"no terminal opens a window", "#!/bin/sh\nexit 1\n", "#!/bin/sh\nkill -KILL $$\n", "true",
         {{SESSION_FALLBACK, "xterm", 0, "trying xterm"},
          {SESSION_FAILED, "xterm", 0, "xterm ended by signal 9 before the command started; no terminal opened a window"}}},
    };
    // clang-format on
    PmSetSessionReport(CollectReport);
    // Matters for terminals that end with 0 before the command started. The row with a server
    // needs about 0.1 s and must fall inside it, while the one that starts nothing has to wait it
    // out before xterm is tried.
    PmSetSessionStartGrace(1500);  // far more than the server above takes, even on a busy machine
    int n = 0;
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each row keeps the scripts of one case off the PATH of the next.
        std::string bin = File(("bin" + std::to_string(n++)).c_str());
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        if (c.xTerminalEmulator) WriteExecutable(bin + "/x-terminal-emulator", c.xTerminalEmulator, 0755);
        if (c.xterm) WriteExecutable(bin + "/xterm", c.xterm, 0755);
        if (c.xTerminalEmulator || c.xterm)
            setenv("DISPLAY", ":4242", 1);
        else
            unsetenv("DISPLAY");
        setenv("PATH", bin.c_str(), 1);  // the wrapper needs nothing from PATH
        g_reports.clear();
        std::string inputs = std::string(" /C ") + c.command;
        char programName[] = "CMD.EXE";
        STARTDATA sd = {};
        sd.Length = sizeof(sd);
        // Bytes outside ASCII in the title, which must not disturb how the command is passed or
        // reported.
        sd.PgmTitle = const_cast<char*>("Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC");
        sd.PgmName = programName;
        sd.PgmInputs = inputs.data();
        sd.PgmControl = c.pgmControl;
        ULONG idSession = 0, pid = 0;
        ASSERT_EQ(DosStartSession(&sd, &idSession, &pid), (APIRET)NO_ERROR);
        EXPECT_NE(idSession, 0u);
        // Even where the program has already ended, the collector may not be called from inside
        // DosStartSession.
        EXPECT_TRUE(g_reports.empty()) << "reports come from the loop, not from the start";
        CheckSessionsUntilOver(30);
        // Checked with ASSERT because the loop below indexes g_reports by the expected count.
        ASSERT_EQ(g_reports.size(), c.expected.size()) << Describe(g_reports);
        for (size_t i = 0; i < c.expected.size(); i++) {
            const SESSIONREPORT& r = g_reports[i];
            const EXPECTEDREPORT& e = c.expected[i];
            EXPECT_EQ(r.idSession, idSession);
            EXPECT_EQ(r.ulKind, e.ulKind) << Describe(g_reports);
            EXPECT_STREQ(r.szTerminal, e.terminal) << Describe(g_reports);
            EXPECT_EQ(r.lStatus, e.lStatus) << Describe(g_reports);
            EXPECT_NE(std::string(r.szDetail).find(e.detail), std::string::npos) << Describe(g_reports);
        }
        // Nothing more comes for a session that is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // One more look after a pause would deliver a repeated or late report, which the count
        // below would catch.
        PmCheckSessions();
        EXPECT_EQ(g_reports.size(), c.expected.size()) << Describe(g_reports);
    }
}

// Starts the command and collects its reports until the session is over or
// seconds have passed.
std::vector<SESSIONREPORT> ReportsOf(const std::string& command, int seconds) {
    // Cleared before the start, so whatever is in the list afterwards belongs to this session.
    g_reports.clear();
    if (StartShell(command.c_str(), nullptr, "T") != NO_ERROR) return {};
    CheckSessionsUntilOver(seconds);
    // Returns a copy. The global list stays as it is, so a test can check later that nothing was
    // added to it.
    return g_reports;
}

// Reduces reports to texts such as "ENDED xterm", leaving out status and detail, for tests that
// care about the order and the terminal.
std::vector<std::string> Summary(const std::vector<SESSIONREPORT>& reports) {
    std::vector<std::string> kinds;
    for (const SESSIONREPORT& r : reports) kinds.push_back(std::string(KindName(r.ulKind)) + " " + r.szTerminal);
    return kinds;
}

// A terminal that hands its window to a server: it ends with 0 at once, and the
// server runs the command `delay` seconds later.
std::string SlowTerminal(const char* delay) {
    // The part in parentheses runs in the background, so the script reaches its exit 0 before the
    // command starts. The delay is pasted in as text for /bin/sleep, which is named in full
    // because PATH holds only the fakes.
    return std::string("#!/bin/sh\nwhile [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\n"
                       "( /bin/sleep ") +
           delay + "; exec \"$@\" < /dev/null > /dev/null ) &\nexit 0\n";
}

TEST_F(SessionTest, StartGivenToTwoTerminalsRunsOnceInTheOneThatClaimedIt) {
    // The grace below is 0.8 s. In the first row xterm is tried after that and claims the start
    // well before the slow one comes at 2.5 s. In the second the slow one comes at 1.2 s, while
    // xterm, begun at about 0.8 s, still sleeps for 2 s. The offset of 10 skips the "#!/bin/sh"
    // line of kRunningTerminal, which the new script has already.
    struct SlowCase {
        const char* name;
        std::string xTerminalEmulator;
        std::string xterm;
        std::vector<std::string> expected;
    };
    // clang-format off
    const SlowCase cases[] = {
        {"the slow one comes after the fallback ran it", SlowTerminal("2.5"), kRunningTerminal,
         {"FALLBACK xterm", "STARTED xterm", "ENDED xterm"}},
        {"the slow one comes before the fallback's wrapper", SlowTerminal("1.2"),
         std::string("#!/bin/sh\n/bin/sleep 2\n") + (kRunningTerminal + 10),
         {"FALLBACK xterm", "STARTED x-terminal-emulator", "ENDED x-terminal-emulator"}},
    };
    // clang-format on
    PmSetSessionReport(CollectReport);
    // Has to lie below both delays, 1.2 s and 2.5 s, or the fallback would not be tried and there
    // would be no race.
    PmSetSessionStartGrace(800);
    setenv("DISPLAY", ":4242", 1);
    int n = 0;
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bin = File(("slow" + std::to_string(n++)).c_str());
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        WriteExecutable(bin + "/x-terminal-emulator", c.xTerminalEmulator, 0755);
        WriteExecutable(bin + "/xterm", c.xterm, 0755);
        setenv("PATH", bin.c_str(), 1);
        std::string marker = bin + "/ran";
        // The command appends, so a second run would show as a second line in the marker.
        std::vector<SESSIONREPORT> reports = ReportsOf("echo ran >> '" + marker + "'", 30);
        EXPECT_EQ(Summary(reports), c.expected) << Describe(reports);
        // Both wrappers have had their turn well before this.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        PmCheckSessions();
        // Read after the slower wrapper has had its turn, when a second run would already have
        // left its mark.
        EXPECT_EQ(ReadWhole(marker), "ran\n");
        EXPECT_EQ(g_reports.size(), c.expected.size()) << Describe(g_reports);
    }
}

TEST_F(SessionTest, TerminalThatNeitherStartsNorEndsIsReportedAndNotReplaced) {
    std::string bin = File("hang");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // The exec makes the sleep the terminal process itself. It lives for 4 s, longer than the
    // bound of 1 s and shorter than the 7 s the test watches.
    WriteExecutable(bin + "/x-terminal-emulator", "#!/bin/sh\nexec /bin/sleep 4\n", 0755);
    WriteExecutable(bin + "/xterm", kRunningTerminal, 0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", bin.c_str(), 1);
    PmSetSessionReport(CollectReport);
    PmSetSessionStartBound(1000);
    std::string marker = bin + "/ran";
    // A STALLED report does not end the wait, so this runs for the full 7 s and also covers the
    // moment when the terminal ends at 4 s. Even then no second report may come.
    std::vector<SESSIONREPORT> reports = ReportsOf("echo ran >> '" + marker + "'", 7);
    ASSERT_EQ(Summary(reports), (std::vector<std::string>{"STALLED x-terminal-emulator"})) << Describe(reports);
    // The 1 s in the text is the bound of 1000 ms set above.
    EXPECT_STREQ(reports[0].szDetail, "x-terminal-emulator neither started it nor ended within 1 s; "
                                      "no other terminal is tried");
    EXPECT_FALSE(Exists(marker)) << "xterm was given the start as well";
}

TEST_F(SessionTest, StatusDirectoryRemovedWhileRunningIsMadeAgain) {
    std::string bin = File("gone");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // Leaves the status directory it was given where the test finds it.
    std::string terminal = std::string("#!/bin/sh\nprintf '%s' \"$9\" > '") + bin + "/dir'\n" + (kRunningTerminal + 10);
    // Ends with 0 without running anything, so each start has to go through the grace and the
    // fallback. That also exercises the watch on the directory after it is made again.
    WriteExecutable(bin + "/x-terminal-emulator", "#!/bin/sh\nexit 0\n", 0755);
    WriteExecutable(bin + "/xterm", terminal, 0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", bin.c_str(), 1);
    PmSetSessionReport(CollectReport);
    // Short, because both starts in this test wait it out in full.
    PmSetSessionStartGrace(300);
    std::string marker = bin + "/ran";
    std::string command = "echo ran >> '" + marker + "'";
    std::vector<std::string> expected = {"FALLBACK xterm", "STARTED xterm", "ENDED xterm"};
    EXPECT_EQ(Summary(ReportsOf(command, 30)), expected) << Describe(g_reports);
    // The fake xterm wrote its ninth argument here. After -T, title, -e, /bin/sh, -c, script, name
    // and command, the ninth is the status directory.
    std::string statusDir = ReadWhole(bin + "/dir");
    ASSERT_FALSE(statusDir.empty());
    // The full path to rm is needed since PATH now holds only the fake terminals.
    ASSERT_EQ(system(("/bin/rm -rf '" + statusDir + "'").c_str()), 0);
    // A look while the directory is gone and no session is open must not upset the next start.
    PmCheckSessions();
    EXPECT_EQ(Summary(ReportsOf(command, 30)), expected) << Describe(g_reports);
    EXPECT_EQ(ReadWhole(marker), "ran\nran\n");
    struct stat st;
    // The path is read again, as the second start recorded whichever directory it was given.
    ASSERT_EQ(lstat(ReadWhole(bin + "/dir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// The wrapper writes its exit status straight into "<id>.exit": a file that holds
// no whole line yet is not a status, however the watch or a listing came upon it.
TEST_F(SessionTest, ExitStatusCountsOnlyOnceItsLineIsWhole) {
    std::string bin = File("line");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::string fifo = bin + "/go";
    // Holds the fake terminal between the two halves of the status, so the test decides how long
    // the line stays unfinished.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Plays the wrapper: claims the start, writes half a status and closes it,
    // and stays alive (as a terminal does while its wrapper runs) until let go.
    WriteExecutable(bin + "/xterm",
                    "#!/bin/sh\nd=$9 t=${10}\ntrue > \"$d/$t.started\"\nprintf 4 > \"$d/$t.exit\"\n: > '" + bin +
                        "/half'\nread -r _ < '" + fifo + "'\nprintf '2\\n' >> \"$d/$t.exit\"\n",
                    0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", bin.c_str(), 1);
    PmSetSessionReport(CollectReport);
    g_reports.clear();
    // The fake terminal does not run this command, so a status of 9 could not come from it. What
    // counts is the text it writes itself.
    ASSERT_EQ(StartShell("exit 9"), (APIRET)NO_ERROR);
    // The marker is created after the first digit has been written and its file closed, so the
    // looks below do come upon "4" without a line end.
    ASSERT_TRUE(WaitForFile(bin + "/half"));
    // Each look comes upon the half line, by the watch or by a listing.
    for (int i = 0; i < 20; i++) {
        PmCheckSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The claim is enough for STARTED. An ENDED here would mean that the unfinished "4" had been
    // taken for a status.
    EXPECT_EQ(Summary(g_reports), (std::vector<std::string>{"STARTED xterm"})) << Describe(g_reports);
    ASSERT_TRUE(ReleaseFifo(fifo));
    CheckSessionsUntilOver(20);
    ASSERT_EQ(Summary(g_reports), (std::vector<std::string>{"STARTED xterm", "ENDED xterm"})) << Describe(g_reports);
    // The two writes add up to "42" and a line end. A reader that kept the early digit would
    // report 4.
    EXPECT_EQ(g_reports.back().lStatus, 42);
}

// A burst of terminal starts is followed by the names the watch reports: the
// status directory is read once, not at each wake-up, and each start's files
// cost one read (its exit status; the claim of a start given to one terminal
// names that terminal). Each status still comes back to its own start, and
// nothing is left in the directory.
TEST_F(SessionTest, BurstOfStartsReadsTheStatusDirectoryOnceAndEachExitStatusOnce) {
    std::string bin = File("burst");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // Records the status directory for the final listing and then behaves as the running terminal
    // does, with its first line of 10 characters left out.
    std::string terminal = std::string("#!/bin/sh\nprintf '%s' \"$9\" > '") + bin + "/dir'\n" + (kRunningTerminal + 10);
    WriteExecutable(bin + "/xterm", terminal, 0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", bin.c_str(), 1);
    PmSetSessionReport(CollectReport);
    g_reports.clear();
    const int kStarts = 40;
    // The counters run on from earlier tests, so only the differences from these values are
    // compared.
    ULONG dirReads = PmStatusDirReads(), fileReads = PmStatusFileReads();
    std::vector<ULONG> ids;
    for (int i = 0; i < kStarts; i++) {
        // Seven different statuses in turn, so start 9 expects 2. A status credited to a
        // neighbouring start would not match.
        std::string inputs = " /C exit " + std::to_string(i % 7);
        char programName[] = "CMD.EXE";
        STARTDATA sd = {};
        sd.Length = sizeof(sd);
        sd.PgmTitle = const_cast<char*>("Burst");
        sd.PgmName = programName;
        sd.PgmInputs = inputs.data();
        ULONG idSession = 0, pid = 0;
        ASSERT_EQ(DosStartSession(&sd, &idSession, &pid), (APIRET)NO_ERROR);
        // The position in this list is the start's number, from which the expected status is
        // worked out later.
        ids.push_back(idSession);
        PmCheckSessions();  // as the loop does between starts
    }
    // Counts the sessions that are over. The last report alone would not do here, since the forty
    // may end in any order.
    auto ended = [] {
        return std::count_if(g_reports.begin(), g_reports.end(),
                             [](const SESSIONREPORT& r) { return r.ulKind == SESSION_ENDED; });
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ended() < kStarts && std::chrono::steady_clock::now() < deadline) {
        PmCheckSessions();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(ended(), kStarts) << Describe(g_reports);
    for (const SESSIONREPORT& r : g_reports) {
        // A session id that belongs to none of the starts gives an index equal to the list's size
        // and fails the next check before it is used.
        size_t i = std::find(ids.begin(), ids.end(), r.idSession) - ids.begin();
        ASSERT_LT(i, ids.size());
        EXPECT_STREQ(r.szTerminal, "xterm");
        if (r.ulKind == SESSION_ENDED) {
            EXPECT_EQ(r.lStatus, (LONG)(i % 7)) << "start " << i;
        }
    }
    // One STARTED and one ENDED for each of the 40, so 80 in all and no fallback.
    EXPECT_EQ(g_reports.size(), 2u * kStarts) << Describe(g_reports);
    EXPECT_LE(PmStatusDirReads() - dirReads, 1u);
    // Only the exit statuses are read. With one terminal tried, the claim's content could tell
    // nothing new, so reading it as well would make 80.
    EXPECT_EQ(PmStatusFileReads() - fileReads, (ULONG)kStarts);
    std::string statusDir = ReadWhole(bin + "/dir");
    ASSERT_FALSE(statusDir.empty());
    DIR* d = opendir(statusDir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> left;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) left.push_back(e->d_name);
    closedir(d);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
}

// Our descriptors on /dev/null from /proc/self/fd, above the standard ones.
std::vector<int> OurNullDescriptors() {
    std::vector<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return fds;
    // The listing has a descriptor of its own, which is not one of those looked for.
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        // The names "." and ".." are left out by their first character, and 0 to 2 because the
        // test program's own standard files may be on /dev/null too.
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd < 3 || fd == own) continue;
        // readlink adds no terminating zero. The buffer is cleared and one byte is held back, so
        // the text is ended whatever its length.
        char target[64] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && strcmp(target, "/dev/null") == 0)
            fds.push_back(fd);
    }
    closedir(d);
    return fds;
}

// The flags in fdinfo are octal, and their lowest bits give the access mode: "flags:\t0100001"
// yields 1, O_WRONLY. The offset 6 is the length of "flags:". Without that entry the result is -1,
// which matches no mode.
int AccessModeOf(const std::string& fdinfo) {
    size_t at = fdinfo.find("flags:");
    return at == std::string::npos ? -1 : (int)(strtol(fdinfo.c_str() + at + 6, nullptr, 8) & O_ACCMODE);
}

TEST_F(SessionTest, ProgramHasOnlyItsStandardFilesOnDevNullForEveryStart) {
    // The rounds share one process and build on each other: the first may open descriptors that
    // later ones use again, the third takes them away, and the fourth shows that the repair lasts.
    struct Round {
        const char* name;
        bool fCloseOurNullFirst;  // as code that closes descriptors it does not own would
    };
    const Round rounds[] = {
        {"the first start", false},
        {"a later start", false},
        {"after our descriptors on /dev/null were closed behind our back", true},
        {"the start after that", false},
    };
    int n = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        std::string sub = File(("round" + std::to_string(n++)).c_str());
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        if (round.fCloseOurNullFirst) {
            std::vector<int> ours = OurNullDescriptors();
            // The rounds before this one must have left at least two open. Fewer would make the
            // closing below a test of nothing.
            ASSERT_GE(ours.size(), 2u) << "no descriptor on /dev/null kept for the starts";
            for (int fd : ours) close(fd);
        }
        // The shell waits opening the fifo, before that descriptor exists, so its
        // table is the one the start gave it.
        std::string fifo = sub + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string command = "read line < '" + fifo + "'; echo \"$line\" > '" + sub + "/done'";
        ULONG pid = 0;
        ASSERT_EQ(StartShell(command.c_str(), &pid), (APIRET)NO_ERROR);
        // There is no display in this test, so the returned pid is the shell itself and its /proc
        // entries can be read directly.
        std::string proc = "/proc/" + std::to_string(pid);
        // The shell's own start-up (its loader opening libraries) holds a descriptor
        // for a moment; one the start handed it would stay until the fifo opens.
        std::vector<std::string> fds;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            // Each try starts with an empty list, or names from an earlier listing would add up.
            fds.clear();
            if (DIR* d = opendir((proc + "/fd").c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') fds.push_back(e->d_name);
                closedir(d);
            }
            // The directory is listed in no promised order, so the names are sorted before they
            // are compared.
            std::sort(fds.begin(), fds.end());
            // A passing extra descriptor only costs another round. One that was inherited stays
            // for all 10 seconds and fails the comparison after the loop.
            if (fds == std::vector<std::string>{"0", "1", "2"}) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
        for (int fd = 0; fd < 3; fd++) {
            char target[64] = {};
            std::string link = proc + "/fd/" + std::to_string(fd);
            EXPECT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0) << fd;
            EXPECT_STREQ(target, "/dev/null") << fd;
            // Input has to be open for reading only, output and errors for writing only, so one
            // descriptor opened for both and used three times would fail.
            EXPECT_EQ(AccessModeOf(ReadWhole(proc + "/fdinfo/" + std::to_string(fd))), fd == 0 ? O_RDONLY : O_WRONLY)
                << fd;
        }
        ASSERT_TRUE(ReleaseFifo(fifo));
        ASSERT_TRUE(WaitForFile(sub + "/done"));
        EXPECT_EQ(ReadWhole(sub + "/done"), "go\n");
    }
    // However many starts, the kept descriptors stay two.
    EXPECT_LE(OurNullDescriptors().size(), 2u);
}

TEST_F(SessionTest, TerminalFoundByAnEarlierStartIsLookedForAgainWhenGoneOrThePathChanged) {
    std::string first = File("bin-first");
    std::string second = File("bin-second");
    ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    WriteExecutable(first + "/x-terminal-emulator", kRunningTerminal, 0755);
    WriteExecutable(first + "/xterm", kRunningTerminal, 0755);
    WriteExecutable(second + "/urxvt", kRunningTerminal, 0755);
    // The steps run in order on the same directories, so a file removed in one step is missing in
    // those after it.
    struct Step {
        const char* name;
        const char* removed;  // taken off the path before the start, or null
        const std::string* path;
        const char* terminal;  // the one expected to run it
    };
    // The second step allows a remembered terminal to be used again, and the third and fourth make
    // such a memory wrong, by a deleted file and by a changed PATH.
    const Step steps[] = {
        {"the first found", nullptr, &first, "x-terminal-emulator"},
        {"the same again", nullptr, &first, "x-terminal-emulator"},
        {"the first gone: the next, with no terminal failed", "x-terminal-emulator", &first, "xterm"},
        {"another path", nullptr, &second, "urxvt"},
    };
    PmSetSessionReport(CollectReport);
    setenv("DISPLAY", ":4242", 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.removed) {
            ASSERT_EQ(unlink((*step.path + "/" + step.removed).c_str()), 0);
        }
        setenv("PATH", step.path->c_str(), 1);
        std::vector<SESSIONREPORT> reports = ReportsOf("exit 7", 30);
        // Two reports mean that the right terminal was chosen from the beginning. Trying the
        // deleted one first would add a FALLBACK.
        ASSERT_EQ(reports.size(), 2u) << Describe(reports);
        EXPECT_EQ(reports[0].ulKind, (ULONG)SESSION_STARTED) << Describe(reports);
        EXPECT_STREQ(reports[0].szTerminal, step.terminal) << Describe(reports);
        EXPECT_EQ(reports[1].ulKind, (ULONG)SESSION_ENDED) << Describe(reports);
        // The status shows that the expected terminal really ran the command and did not only
        // open.
        EXPECT_EQ(reports[1].lStatus, 7) << Describe(reports);
    }
}

}  // namespace
