// DosStartSession: the command line it builds, and real starts of /bin/sh.
#include "pm/pmtest.h"
#include "pm/session.h"

#include <gtest/gtest.h>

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

// Tests DosStartSession from two sides: the argument list it would run is compared with expected
// vectors, and real shell programs are started and watched from outside. StartShell turns a
// command into a request, and the started program answers through files in the fixture's
// directory, which the test polls for with WaitForFile. Output whose content is checked is
// complete once the last file is renamed into place, so a test does not read half a line. Fifos
// and a gate file hold programs at a known point. The fixture puts back the environment, the
// starter and the reap slots after each test, because one process runs them all.
const char kTitle[] = "Nightly \"big\" job's run";
// The double space, both kinds of quotes and the semicolon would change if the command were split,
// joined or quoted again on its way to the shell.
const char kCommand[] = "echo \"a  b\" > 'out file'; ls";

// A file that cannot be opened gives an empty string, the same as an empty file. Reading to the
// end rather than by size also suits /proc, whose files report a size of 0.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Any failure of stat counts as absent, and a symbolic link whose target is missing does too,
// since stat follows links.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits for a file that a started program writes; the limit only keeps a broken
// start from hanging the test.
bool WaitForFile(const std::string& path)
{
    // The steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The stream is a temporary, so the file is flushed and closed at the end of its statement. That
// matters because Linux refuses to execute a file that is still open for writing. The mode is set
// by chmod, which the umask does not reduce.
void WriteExecutable(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// Zombie children of this process, from /proc.
int CountZombieChildren()
{
    int zombies = 0;
    DIR* proc = opendir("/proc");
    // With -1 a comparison with 0 fails, so an unreadable /proc is not taken for "no zombies".
    if (proc == nullptr)
        return -1;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        // The process may be gone between the listing and this read. The text is then empty, no
        // parenthesis is found and the entry is passed over.
        std::string stat = ReadWhole(std::string("/proc/") + e->d_name + "/stat");
        // The program name stands in parentheses and may hold spaces or parentheses itself, so the
        // fields are counted from the last one. In "12 (a) b) Z 7" the scan starts after "b)" and
        // reads state Z and parent 7.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' && ppid == getpid())
            zombies++;
    }
    closedir(proc);
    return zombies;
}

// Builds the request for one command and starts it. The strings and buffers belong to this call,
// so nothing may use the request's pointers after it returns. The output argument ppid receives
// the started program's id, not a parent's, and it is written on failure too.
APIRET StartShell(const char* command, ULONG* ppid = nullptr, const char* title = "Test")
{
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
    // Starting from 0 means the caller's variable is overwritten even when the call stores nothing
    // here.
    ULONG pid = 0;
    APIRET rc = DosStartSession(&sd, &idSession, &pid);
    if (ppid)
        *ppid = pid;
    return rc;
}

// Gives each test an empty directory and an environment without a display, so that a start runs
// /bin/sh directly unless the test sets DISPLAY itself.
class SessionTest : public ::testing::Test {
protected:
    std::string dir;
    // An empty optional means the variable was not set, which differs from set to an empty string
    // and is restored differently.
    std::optional<std::string> savedDisplay, savedWayland, savedPath;

    // The value is copied because the pointer from getenv may no longer hold after a later setenv
    // or unsetenv.
    static std::optional<std::string> Save(const char* name)
    {
        const char* value = getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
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

    // Runs also when a test returned early through an ASSERT, which is why the settings are put
    // back here and not at the end of the tests that change them.
    void TearDown() override
    {
        Restore("DISPLAY", savedDisplay);
        Restore("WAYLAND_DISPLAY", savedWayland);
        Restore("PATH", savedPath);
        PmSetSessionStarter(nullptr);
        PmSetSessionReapSlots(-1);
        // The single quotes suffice because the directory name is the template with letters and
        // digits filled in.
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    std::string File(const char* name) const { return dir + "/" + name; }

    // Lets a program blocked reading the fifo go on.
    bool ReleaseFifo(const std::string& fifo)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd;
        // A non-blocking open for writing fails with ENXIO until some process has the fifo open
        // for reading. Success therefore shows that the program has reached its read, while a
        // blocking open could hang the test for good.
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            // Another error, such as a missing fifo, will not pass by waiting and ends the attempt
            // at once.
            if (errno != ENXIO || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        bool ok = write(fd, "go\n", 3) == 3;
        close(fd);
        return ok;
    }
};

// Display, PATH and title are passed as arguments, so this test starts nothing and leaves the
// environment alone.
TEST_F(SessionTest, ArgvForEachDisplayAndTerminal)
{
    for (const char* sub : {"both", "xterm", "none", "noexec", "dirnamed"})
        ASSERT_EQ(mkdir(File(sub).c_str(), 0755), 0);
    WriteExecutable(File("both/x-terminal-emulator"), "#!/bin/sh\n", 0755);
    WriteExecutable(File("both/xterm"), "#!/bin/sh\n", 0755);
    WriteExecutable(File("xterm/xterm"), "#!/bin/sh\n", 0755);
    // Without an execute bit this file must be passed over even though its name is the preferred
    // one.
    WriteExecutable(File("noexec/x-terminal-emulator"), "#!/bin/sh\n", 0644);
    // A directory with mode 0755 passes a plain check for execute permission, so only a check of
    // the file type rules it out.
    ASSERT_EQ(mkdir(File("dirnamed/x-terminal-emulator").c_str(), 0755), 0);

    // A null display stands for an unset variable, and an empty one must count the same. The
    // preferred name outranks the position on PATH: with "xterm:both" the result is
    // both/x-terminal-emulator, although xterm/xterm comes first.
    struct ArgvCase {
        const char* name;
        const char* display;
        const char* wayland;
        std::string path;
        std::string terminal;  // empty: no terminal window
    };
    const std::string d = dir + "/";
    const ArgvCase cases[] = {
        {"X display, x-terminal-emulator", ":0", nullptr, d + "both", d + "both/x-terminal-emulator"},
        {"Wayland display only", nullptr, "wayland-0", d + "both", d + "both/x-terminal-emulator"},
        {"only xterm", ":0", nullptr, d + "xterm", d + "xterm/xterm"},
        {"x-terminal-emulator later on PATH still wins", ":0", nullptr, d + "xterm:" + d + "both",
         d + "both/x-terminal-emulator"},
        {"not executable, a directory, empty entries passed over", ":0", nullptr,
         "::" + d + "noexec:" + d + "dirnamed::" + d + "xterm", d + "xterm/xterm"},
        {"display without a terminal", ":0", nullptr, d + "none", ""},
        {"no display", nullptr, nullptr, d + "both", ""},
        {"empty display names", "", "", d + "both", ""},
    };
    for (const ArgvCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a terminal the shell is run directly and the title is dropped. With one, the
        // title and the command each stay a single argument, however many spaces and quotes they
        // hold.
        std::vector<std::string> expected = {"/bin/sh", "-c", kCommand};
        if (!c.terminal.empty())
            expected = {c.terminal, "-T", kTitle, "-e", "/bin/sh", "-c", kCommand};
        EXPECT_EQ(PmBuildSessionArgv(kTitle, kCommand, c.display, c.wayland, c.path.c_str()), expected);
    }
    // Null title, command and path are accepted. The null path yields no terminal and the null
    // command becomes an empty string after -c.
    EXPECT_EQ(PmBuildSessionArgv(nullptr, nullptr, ":0", nullptr, nullptr),
              (std::vector<std::string>{"/bin/sh", "-c", ""}));
}

TEST_F(SessionTest, RequestsOtherThanTheCommandProcessorAreRefused)
{
    struct RefusedCase {
        const char* name;
        const char* programName;
        const char* inputs;
    };
    // Each row breaks one condition of the accepted form, which is CMD.EXE with inputs that begin
    // with " /C " and go on with the command.
    const RefusedCase cases[] = {
        {"other program", "PROG.EXE", " /C true"},
        {"no program name", nullptr, " /C true"},
        {"no inputs", "CMD.EXE", nullptr},
        {"no /C", "CMD.EXE", "true"},
        {"/K is not /C", "CMD.EXE", " /K true"},
        {"too short", "CMD.EXE", " /C"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        STARTDATA sd = {};
        sd.Length = sizeof(sd);
        sd.PgmName = const_cast<char*>(c.programName);
        sd.PgmInputs = const_cast<char*>(c.inputs);
        // Both outputs start at 77, so the zeros expected below prove that a refused request
        // clears them.
        ULONG idSession = 77, pid = 77;
        EXPECT_NE(DosStartSession(&sd, &idSession, &pid), (APIRET)NO_ERROR);
        EXPECT_EQ(idSession, 0u);
        EXPECT_EQ(pid, 0u);
    }
    EXPECT_EQ(DosStartSession(nullptr, nullptr, nullptr), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST_F(SessionTest, StarterTakesTheRequestInsteadOfAStart)
{
    std::string marker = File("started");
    std::string command = "echo x > '" + marker + "'";
    // This pointer is only compared with null after the call. The request it points to lived
    // inside StartShell and is gone by then, so the inputs are copied into seenInputs while the
    // starter runs.
    const STARTDATA* seen = nullptr;
    std::string seenInputs;
    PmSetSessionStarter([&](const STARTDATA& sd) {
        seen = &sd;
        seenInputs = sd.PgmInputs;
        // An arbitrary value that must come back unchanged as the result of DosStartSession.
        return (APIRET)4242;
    });
    EXPECT_EQ(StartShell(command.c_str()), 4242u);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(seenInputs, " /C " + command);

    // The same command started for real afterwards proves it would have run.
    PmSetSessionStarter(nullptr);
    // Has to be checked before the real start below, which creates the same file.
    EXPECT_FALSE(Exists(marker));
    EXPECT_EQ(StartShell(command.c_str()), (APIRET)NO_ERROR);
    EXPECT_TRUE(WaitForFile(marker));
}

TEST_F(SessionTest, RealStartReturnsAtOnceInItsOwnSession)
{
    std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A descriptor of ours without close-on-exec must not reach the program.
    std::string marker = File("leak-marker");
    // Opened without O_CLOEXEC on purpose: a plain exec would hand it on, so the start itself has
    // to keep it from the program.
    int leaked = open(marker.c_str(), O_WRONLY | O_CREAT, 0600);
    // A number below 3 would be replaced by the program's standard files and the leak check would
    // prove nothing.
    ASSERT_GE(leaked, 3);
    // The session id, field 6 of the stat file, is written third and renamed, so once "sid" exists
    // "fds" and "stdin" are complete. The shell then blocks on the fifo, which keeps "done" from
    // appearing before the test releases it.
    std::string command = "ls -l /proc/$$/fd > '" + File("fds") + "'; readlink /proc/$$/fd/0 > '" + File("stdin") +
                          "'; cut -d' ' -f6 /proc/$$/stat > '" + File("sid.tmp") + "'; mv '" + File("sid.tmp") +
                          "' '" + File("sid") + "'; read line < '" + fifo + "'; echo \"$line\" > '" +
                          File("done.tmp") + "'; mv '" + File("done.tmp") + "' '" + File("done") + "'";
    ULONG pid = 0;
    ASSERT_EQ(StartShell(command.c_str(), &pid), (APIRET)NO_ERROR);
    close(leaked);
    EXPECT_GT(pid, 0u);

    ASSERT_TRUE(WaitForFile(File("sid")));
    EXPECT_FALSE(Exists(File("done"))) << "the program waits on the fifo, yet the call had returned";
    std::string fds = ReadWhole(File("fds"));
    EXPECT_EQ(fds.find("leak-marker"), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
    EXPECT_EQ(ReadWhole(File("stdin")), "/dev/null\n");
    long sid = atol(ReadWhole(File("sid")).c_str());
    EXPECT_NE(sid, (long)getsid(0));
    // A session's id is the process id of its leader, so equal numbers show that the returned pid
    // is the program and that it leads the session.
    EXPECT_EQ(sid, (long)pid) << "the program leads its own session";

    ASSERT_TRUE(ReleaseFifo(fifo));
    ASSERT_TRUE(WaitForFile(File("done")));
    EXPECT_EQ(ReadWhole(File("done")), "go\n");
}

TEST_F(SessionTest, ProgramGetsEverySignalAtItsDefault)
{
    // The platform ignores SIGXFSZ for its own saves; an ignored signal would be
    // inherited across exec unless the start puts it back.
    struct sigaction ignore = {}, savedXfsz = {}, savedPipe = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &savedXfsz), 0);
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &savedPipe), 0);
    std::string command = "grep SigIgn /proc/$$/status > '" + File("ign.tmp") + "'; mv '" + File("ign.tmp") +
                          "' '" + File("ign") + "'";
    ULONG pid = 0;
    APIRET rc = StartShell(command.c_str(), &pid);
    // Put back before the next ASSERT, which could leave the test with both signals still ignored
    // for the whole process.
    sigaction(SIGXFSZ, &savedXfsz, nullptr);
    sigaction(SIGPIPE, &savedPipe, nullptr);
    ASSERT_EQ(rc, (APIRET)NO_ERROR);
    ASSERT_TRUE(WaitForFile(File("ign")));
    std::string line = ReadWhole(File("ign"));
    // Searching backwards from position 0 can match only at the start of the line. The prefix is 8
    // characters long, which is where the hexadecimal mask begins.
    ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
    // Bit n - 1 stands for signal n; the real-time signals above 31 are the C
    // library's own business and may come ignored from whoever started us.
    unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
    // The mask keeps bits 0 to 30, signals 1 to 31. An inherited ignore of SIGPIPE, signal 13,
    // would show as 0x1000, and one of SIGXFSZ, signal 25, as 0x1000000.
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0ull) << line;
}

TEST_F(SessionTest, ProgramOutlivesTheProcessThatStartedIt)
{
    std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string command = "read line < '" + fifo + "'; echo alive > '" + File("out.tmp") + "'; mv '" +
                          File("out.tmp") + "' '" + File("out") + "'";
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    // The child leaves through _exit so that it does not run the test program's own exit work or
    // the remaining tests a second time.
    if (starter == 0)
        _exit(StartShell(command.c_str()) == NO_ERROR ? 0 : 1);
    int status = -1;
    // The starter has ended and been collected before the fifo is released, so what the program
    // writes afterwards is written without its parent.
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    ASSERT_TRUE(ReleaseFifo(fifo)) << "the program did not survive its parent";
    ASSERT_TRUE(WaitForFile(File("out")));
    EXPECT_EQ(ReadWhole(File("out")), "alive\n");
}

TEST_F(SessionTest, ManyStartsLeaveNoZombie)
{
    // The test writes one file per start and waits for all of them, so the count below is taken
    // after each program has run.
    const int starts = 40;
    for (int i = 0; i < starts; i++) {
        std::string command = "echo > '" + File(std::to_string(i).c_str()) + "'";
        ASSERT_EQ(StartShell(command.c_str()), (APIRET)NO_ERROR) << i;
    }
    for (int i = 0; i < starts; i++)
        ASSERT_TRUE(WaitForFile(File(std::to_string(i).c_str()))) << i;
    // Time for the programs to end after writing; a zombie would show up meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CountZombieChildren(), 0);
}

TEST_F(SessionTest, TerminalGetsTitleAndCommandAsSeparateArguments)
{
    // The script sets a PATH of its own because the test's PATH holds nothing but the fixture's
    // directory, where mv would not be found. Each argument goes on its own line.
    std::string fake = "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                       File("args.tmp") + "'\nmv '" + File("args.tmp") + "' '" + File("args") + "'\n";
    WriteExecutable(File("x-terminal-emulator"), fake, 0755);
    // Nothing connects to this display. The name only has to be non-empty for a terminal to be
    // looked for.
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", dir.c_str(), 1);
    ASSERT_EQ(StartShell(kCommand, nullptr, kTitle), (APIRET)NO_ERROR);
    ASSERT_TRUE(WaitForFile(File("args")));
    EXPECT_EQ(ReadWhole(File("args")), std::string("-T\n") + kTitle + "\n-e\n/bin/sh\n-c\n" + kCommand + "\n");
}

TEST_F(SessionTest, ProgramThatCannotBeExecutedIsReported)
{
    // The file is executable and so is chosen, but exec fails because its interpreter does not
    // exist. The failure has to travel back from the child to the caller.
    WriteExecutable(File("x-terminal-emulator"), "#!/nonexistent/interpreter\n", 0755);
    setenv("DISPLAY", ":4242", 1);
    setenv("PATH", dir.c_str(), 1);
    ULONG pid = 99;
    EXPECT_EQ(StartShell("true", &pid), (APIRET)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(CountZombieChildren(), 0);
}

// Each program writes its session id and input, then waits for the gate file.
TEST_F(SessionTest, StartsBeyondTheReapTableStillRunDetachedAndAreReaped)
{
    std::string gate = File("gate");
    // With 2 slots the last two of the four starts, all held alive by the gate, find the table
    // full.
    PmSetSessionReapSlots(2);
    const int starts = 4;
    std::vector<ULONG> pids;
    for (int i = 0; i < starts; i++) {
        std::string name = File(("s" + std::to_string(i)).c_str());
        std::string command = "cut -d' ' -f6 /proc/$$/stat > '" + name + ".tmp'; readlink /proc/$$/fd/0 >> '" +
                              name + ".tmp'; mv '" + name + ".tmp' '" + name + "'; while [ ! -e '" + gate +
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
        EXPECT_EQ(ReadWhole(name), std::to_string(pids[size_t(i)]) + "\n/dev/null\n")
            << "each program leads its own session, its input from /dev/null";
    }
    std::ofstream(gate) << "go\n";
    // A program ended and reaped is gone; one ended and not reaped stays a zombie.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Signal 0 sends nothing and succeeds for a zombie too, so a pid stops answering only after it
    // has been reaped.
    auto anyLeft = [&] {
        for (ULONG pid : pids)
            if (kill(pid_t(pid), 0) == 0)
                return true;
        return false;
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(anyLeft());
    EXPECT_EQ(CountZombieChildren(), 0);
}

// In a forked copy, so that the handler the test installs is the one in place
// when a start comes; its outcome comes back as the exit status.
TEST_F(SessionTest, ChildSignalReachesTheHandlerInstalledBeforeAndOtherChildrenStayUnreaped)
{
    std::string out = File("out");
    pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // A lambda used as a signal handler cannot capture, so the counter is static. The volatile
        // sig_atomic_t type lets the handler and the main code share it.
        static volatile sig_atomic_t calls = 0;
        struct sigaction counting = {};
        counting.sa_sigaction = [](int, siginfo_t*, void*) { calls = calls + 1; };
        counting.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&counting.sa_mask);
        if (sigaction(SIGCHLD, &counting, nullptr) != 0)
            _exit(10);
        // A child of the tester's own, which ends with 7 while our program runs.
        int hold[2];
        if (pipe(hold) != 0)
            _exit(11);
        pid_t own = fork();
        if (own == 0) {
            char c;
            // The child must drop its own copy of the write end, or its read below would never see
            // the end of the pipe.
            close(hold[1]);
            ssize_t n = read(hold[0], &c, 1);
            _exit(n == 0 ? 7 : 8);
        }
        close(hold[0]);
        std::string command = "echo ran > '" + out + ".tmp'; mv '" + out + ".tmp' '" + out + "'";
        ULONG pid = 0;
        if (StartShell(command.c_str(), &pid) != NO_ERROR)
            _exit(12);
        // Closing the last write end lets the other child finish, and by now the start has been
        // made. Its SIGCHLD thus comes while the platform's own handling is in place.
        close(hold[1]);
        if (!WaitForFile(out))
            _exit(13);
        // Both have ended or will: give the handler time to see them.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (kill(pid_t(pid), 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
            size_t close = stat.rfind(')');
            // The state letter stands two characters after the parenthesis, behind a space. An
            // empty text means the process went away between the kill and the read.
            if (close == std::string::npos || stat[close + 2] == 'Z') {
                // A zombie that stays one is the fault this looks for.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (kill(pid_t(pid), 0) == 0)
            _exit(14);  // our program left a zombie (or never ended)
        int status = 0;
        // This succeeds only if the platform left the foreign child alone; had it waited for just
        // any child, the status would be lost here.
        if (waitpid(own, &status, 0) != own)
            _exit(15);  // the tester's own child was reaped by someone else
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 7)
            _exit(16);
        _exit(calls > 0 ? 0 : 17);  // the earlier handler was never called
    }
    int status = -1;
    ASSERT_EQ(waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-13: set-up failed; 14: zombie left; 15/16: the tester's own child "
                                         "was taken; 17: the earlier handler was not called";
}

}  // namespace
