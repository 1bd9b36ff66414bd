// What LaunchEvent writes into TAVORINE.LOG for real starts of /bin/sh.
#include "pm/pmtest.h"
#include "pm/system/session.h"
#include "scheduler/launch.h"
#include "scheduler/run_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const char kName[] = "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC";

// Each test runs in its own temporary directory: SetUp aims configPath into it, and the log is
// expected beside that path. event_info, configPath and the environment belong to the whole
// process, so they are refilled before each test or put back after it.
class LaunchLogTest : public ::testing::Test {
protected:
    std::string dir;
    std::string log;
    // An empty optional means the variable was not set, which TearDown has to tell from one set to
    // an empty text.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;

    void SetUp() override {
        char templ[] = "/tmp/tavorine-launchlog-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        log = dir + "/TAVORINE.LOG";
        snprintf(configPath, sizeof(configPath), "%s/TAVORINE.CFG", dir.c_str());
        // No terminal window, and no notification on the desktop of whoever runs the tests.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH"}) {
            const char* value = getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv may not survive a
            // change of the environment.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            // PATH is saved but kept, because the shell needs it to find commands such as sh; one
            // test replaces it.
            if (strcmp(name, "PATH") != 0) unsetenv(name);
        }
        memset(&event_info, 0, sizeof(event_info));
        event_info.eventCount = 1;
        snprintf(event_info.events[0].name, sizeof(event_info.events[0].name), "%s", kName);
    }

    void TearDown() override {
        // The environment comes back first: system() below needs PATH to find rm, and a test may
        // have replaced it.
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        configPath[0] = '\0';
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    void SetProgram(const char* program, const char* parameters = "") {
        snprintf(event_info.events[0].program, sizeof(event_info.events[0].program), "%s", program);
        snprintf(event_info.events[0].parameters, sizeof(event_info.events[0].parameters), "%s", parameters);
    }

    // The log's lines once it has `count`, each without its time.
    std::vector<std::string> WaitForLines(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> lines;
        while (true) {
            // Runs before each read, so that the report of a run that has ended can reach the log
            // within the wait. On timeout the lines found so far are returned, and the caller's
            // comparison shows what is missing.
            PmCheckSessions();
            lines = ReadRunLogTail(log.c_str(), 100);
            if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Drops the time up to the first tab. A line without a tab stays whole, because npos + 1
        // wraps to 0.
        for (std::string& line : lines) line = line.substr(line.find('\t') + 1);
        return lines;
    }
};

TEST_F(LaunchLogTest, StartAndExitStatusOfEachRun) {
    struct RunCase {
        const char* name;
        const char* program;
        const char* parameters;
        bool late;
        // Name, outcome and command, parted by tabs. A backslash in the command is doubled and a
        // line break is written as a backslash and n, so each entry keeps to one line. The 137 is
        // the shell's 128 plus signal 9.
        std::vector<std::string> lines;
    };
    const std::string n = kName;
    // clang-format off
    const RunCase cases[] = {
        {"a failing command", "exit", "3", false,
         {n + "\tstarted without a terminal\texit 3", n + "\texit status 3\texit 3"}},
        {"a command that succeeds", "true", "", false,
         {n + "\tstarted without a terminal\ttrue", n + "\texit status 0\ttrue"}},
        {"a late start is marked", "sh -c 'exit 7'", "", true,
         {n + "\tstarted late without a terminal\tsh -c 'exit 7'", n + "\texit status 7\tsh -c 'exit 7'"}},
        {"a command not found is said so", "no-such-command-of-tavorine", "", false,
         {n + "\tstarted without a terminal\tno-such-command-of-tavorine",
          n + "\tcommand not found (127)\tno-such-command-of-tavorine"}},
        {"a command killed by a signal names it", "kill -KILL $$", "", false,
         {n + "\tstarted without a terminal\tkill -KILL $$", n + "\tkilled by SIGKILL (137)\tkill -KILL $$"}},
        {"a multi-line command stays one line", "printf '%s\\n' a\nexit 1", "", false,
         {n + "\tstarted without a terminal\tprintf '%s\\\\n' a\\nexit 1",
          n + "\texit status 1\tprintf '%s\\\\n' a\\nexit 1"}},
    };
    // clang-format on
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the lines of the row before, so the count waited for is this run's own. On the
        // first row there is no file yet, and the failure does not matter.
        unlink(log.c_str());
        SetProgram(c.program, c.parameters);
        if (c.late)
            LaunchEventLate(0);
        else
            LaunchEvent(0);
        EXPECT_EQ(WaitForLines(c.lines.size()), c.lines);
    }
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LaunchLogTest, StartThatFailsIsLoggedAsNotStarted) {
    // A display whose only terminal cannot be executed: the start itself fails.
    std::string bin = dir + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::ofstream(bin + "/x-terminal-emulator") << "#!/nonexistent/interpreter\n";
    chmod((bin + "/x-terminal-emulator").c_str(), 0755);
    setenv("DISPLAY", ":4242", 1);
    // This directory is the whole PATH, so no other terminal can be found. The execute bit lets
    // the script be tried, and its missing interpreter makes the exec fail.
    setenv("PATH", bin.c_str(), 1);
    SetProgram("true");
    LaunchEvent(0);
    EXPECT_EQ(
        WaitForLines(1),
        (std::vector<std::string>{std::string(kName) + "\tnot started: the terminal or /bin/sh was not found\ttrue"}));
}

TEST_F(LaunchLogTest, ReportOfASessionNotStartedHereWritesNothing) {
    SESSIONREPORT report = {};
    report.idSession = 987654;
    report.ulKind = SESSION_ENDED;
    report.lStatus = 1;
    LogSessionReport(&report);
    report.idSession = 0;
    LogSessionReport(&report);
    LogSessionReport(nullptr);
    struct stat st;
    // The file may not exist at all: an unknown session id, id 0 and a null report each have to
    // leave the log uncreated.
    EXPECT_NE(stat(log.c_str(), &st), 0);
}

}  // namespace
