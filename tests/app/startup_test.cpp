// Start-up: where the configuration file is looked for, and the real program's exit
// status without a display.
#include "app/startup.h"
#include "store/event_table.h"
#include "tests/fixture_bytes.h"
#include "tests/table_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Checks how the configuration path is derived from the program's path, then runs copies of the
// built tavorine executable as child processes in temporary directories. EnvWithout prepares a
// child's environment, Start forks and executes it, and WaitFor and Stop collect it. Which files a
// child opens is seen from outside through inotify watches, which have to be in place before the
// child starts. A status from WaitFor means that the child is already reaped, while -1 leaves it
// to be ended with Stop.
extern char** environ;

namespace fs = std::filesystem;

namespace {

TEST(BuildConfigPath, DirectoryOfTheProgramThenTheFixedName) {
    // Room for the longest name made beside the file (a temporary one), with both slashes.
    const std::string fits(CCHMAXPATH - CCH_LONGEST_NAME_BESIDE - 2, 'f');
    // With its two slashes the fitting directory takes CCHMAXPATH - CCH_LONGEST_NAME_BESIDE
    // characters. One more letter would leave no room for the longest temporary name, so the path
    // is refused although TAVORINE.CFG itself, being shorter, would still fit.
    const std::string tooLong = fits + "g";
    struct Case {
        const char* row;
        std::string program;
        bool ok;
        std::string config;
    } cases[] = {
        {"program in a directory", "/opt/t/tavorine", true, "/opt/t/TAVORINE.CFG"},
        {"program in the root", "/tavorine", true, "/TAVORINE.CFG"},
        {"another executable name", "/opt/t/event-timer.bin", true, "/opt/t/TAVORINE.CFG"},
        {"dots and blanks in the directory", "/a.b/c d/t", true, "/a.b/c d/TAVORINE.CFG"},
        {"a directory just fitting", "/" + fits + "/tavorine", true, "/" + fits + "/TAVORINE.CFG"},
        {"a directory one character too long", "/" + tooLong + "/tavorine", false, ""},
        {"no directory at all", "tavorine", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // configPath is a global buffer, so a marker is put in before each row: a refused program
        // path must leave the earlier contents alone, not a half-built path.
        std::strcpy(configPath, "/untouched");
        EXPECT_EQ(BuildConfigPath(c.program.c_str()), c.ok ? TRUE : FALSE);
        EXPECT_EQ(std::string(configPath), c.ok ? c.config : std::string("/untouched"));
    }
    // Built again because the last row of the loop was a refusal and left the marker in
    // configPath.
    ASSERT_TRUE(BuildConfigPath(("/" + fits + "/t").c_str()));
    // Copies the directory with its final slash and adds a 19-character temporary name. The sum
    // has to be CCHMAXPATH - 1, the last place being the terminator's, so CCH_LONGEST_NAME_BESIDE
    // has to be 20 and counts the terminator.
    std::string longest = std::string(configPath, std::strrchr(configPath, '/') + 1) + "TAVORINE.BAK.XXXXXX";
    EXPECT_EQ(longest.size(), (size_t)CCHMAXPATH - 1) << "the longest name made beside it fits exactly";
}

TEST(QueryProgramPath, TheRealExecutableWhateverTheName) {
    CHAR path[CCHMAXPATH];
    // The name passed in leads nowhere, so the right answer can only come from the running process
    // itself.
    ASSERT_TRUE(QueryProgramPath("no/such/name", path, sizeof(path)));
    EXPECT_EQ(fs::path(path), fs::canonical(TAVORINE_BINARY_DIR "/tests/app_tests"));
    CHAR tiny[8];
    // A path that does not fit the buffer is reported as a failure, not cut short.
    EXPECT_FALSE(QueryProgramPath("app_tests", tiny, sizeof(tiny)));
}

// ---- The real program -----------------------------------------------------------------

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tavorine-startup-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) path = tmpl;
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // test program if it happened in a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<std::string> EnvWithout(std::initializer_list<const char*> drop, std::vector<std::string> add) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string s = *e;
        bool dropped = false;
        // rfind from position 0 finds only a match at the very start. The "=" belongs to what is
        // compared, so dropping DISPLAY keeps a variable whose name merely begins with it.
        for (const char* d : drop) dropped |= s.rfind(std::string(d) + "=", 0) == 0;
        if (!dropped) env.push_back(s);
    }
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

pid_t Start(const std::string& program, const fs::path& cwd, std::vector<std::string> env) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child changes directory before execve, so a relative program path is resolved
        // against cwd. It leaves by _exit on failure, so that neither the test program's exit
        // handlers nor its copied output buffers run a second time: 126 means no such directory,
        // 127 that the program could not be executed.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        std::vector<char*> envp;
        // These pointers lead into the strings of env, which is the child's own copy and lives
        // until execve replaces the process. The list must end with a null pointer.
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string argv0 = program;
        char* argv[] = {argv0.data(), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when the process is still running after the timeout.
int WaitFor(pid_t pid, std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status;
        // WNOHANG makes waitpid return 0 at once while the child runs. A child ended by a signal
        // gives 128 plus its number, as in a shell: 137 for SIGKILL, which is 9.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// SIGKILL cannot be caught or ignored, so the blocking waitpid comes back, and it removes the
// zombie.
void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

// The real executable copied into a directory of its own, beside a configuration file.
void InstallCopy(const fs::path& dir, const char* name) {
    // A copy and not a link, because the program looks beside the real executable and a link would
    // lead it back to the build directory.
    fs::copy_file(TAVORINE_BINARY_DIR "/tavorine", dir / name);
    WriteBytes(dir / "TAVORINE.CFG", BuildTableImage({}));
}

TEST(RealProgram, FindsItsFileBesideTheRealExecutable) {
    ASSERT_TRUE(fs::exists(TAVORINE_BINARY_DIR "/tavorine")) << "build the tavorine target first";
    struct Case {
        const char* row;
        const char* exeName;
        enum { ABSOLUTE, SYMLINK, RELATIVE } how;
    } cases[] = {
        {"absolute path from another working directory", "tavorine", Case::ABSOLUTE},
        {"through a symlink in another directory", "tavorine", Case::SYMLINK},
        {"relative path", "tavorine", Case::RELATIVE},
        {"another executable name", "renamed-timer", Case::ABSOLUTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir home, links, work;
        InstallCopy(home.path, c.exeName);
        // Decoys where a wrong guess would look.
        for (const fs::path& decoy : {links.path, work.path})
            std::ofstream(decoy / "TAVORINE.CFG", std::ios::binary).write("decoy", 5);

        // The watches are set after the files were written and before the program starts, so the
        // queue holds no opens from the preparation and misses none of the child's. Non-blocking
        // mode leaves the waiting to poll.
        int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(inotify, 0);
        // The watch number is kept because an event carries only the file's name, and that is the
        // same in all three directories.
        int homeWatch = inotify_add_watch(inotify, home.path.c_str(), IN_OPEN);
        inotify_add_watch(inotify, links.path.c_str(), IN_OPEN);
        inotify_add_watch(inotify, work.path.c_str(), IN_OPEN);

        std::string program = (home.path / c.exeName).string();
        fs::path cwd = work.path;
        if (c.how == Case::SYMLINK) {
            fs::create_symlink(home.path / c.exeName, links.path / "timer-link");
            program = (links.path / "timer-link").string();
        } else if (c.how == Case::RELATIVE) {
            // The child starts in the parent of the home directory and gets a path of two parts,
            // the directory's name and the executable's.
            cwd = home.path.parent_path();
            program = (home.path.filename() / c.exeName).string();
        }
        pid_t pid = Start(program, cwd, EnvWithout({"DISPLAY", "WAYLAND_DISPLAY"}, {"QT_QPA_PLATFORM=offscreen"}));

        bool openedHome = false;
        std::vector<std::string> wrong;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!openedHome && std::chrono::steady_clock::now() < end) {
            pollfd p = {inotify, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            // One read can return several events of different lengths, each a fixed head followed
            // by len bytes of padded name. The buffer is aligned for the head, and adding both
            // sizes to off reaches the next event.
            alignas(inotify_event) char buf[4096];
            ssize_t n = read(inotify, buf, sizeof(buf));
            for (ssize_t off = 0; off < n;) {
                auto* ev = reinterpret_cast<inotify_event*>(buf + off);
                // An event on the watched directory itself has no name and a len of 0.
                if (ev->len > 0 && std::strcmp(ev->name, "TAVORINE.CFG") == 0) {
                    if (ev->wd == homeWatch)
                        openedHome = true;
                    else
                        wrong.push_back(ev->name);
                }
                off += (ssize_t)sizeof(inotify_event) + ev->len;
            }
        }
        int early = WaitFor(pid, std::chrono::seconds(0));
        Stop(pid);
        close(inotify);
        EXPECT_TRUE(openedHome) << "TAVORINE.CFG beside the real executable was never opened";
        EXPECT_TRUE(wrong.empty()) << "a decoy TAVORINE.CFG was opened";
        EXPECT_EQ(early, -1) << "the program ended by itself";
    }
}

TEST(RealProgram, ExitStatus1WithoutADisplay) {
    ASSERT_TRUE(fs::exists(TAVORINE_BINARY_DIR "/tavorine")) << "build the tavorine target first";
    TempDir home;
    InstallCopy(home.path, "tavorine");
    // QT_QPA_PLATFORM is dropped as well, since an inherited value such as offscreen would let Qt
    // start without a display.
    pid_t pid = Start((home.path / "tavorine").string(), home.path,
                      EnvWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}));
    int status = WaitFor(pid, std::chrono::seconds(30));
    if (status == -1) Stop(pid);
    EXPECT_EQ(status, 1);
}

// The socket beside the lock is reached through the directory's descriptor, so a
// directory far longer than a socket address (108 bytes) works as a short one.
TEST(RealProgram, SecondStartInALongDirectoryAsksTheFirst) {
    ASSERT_TRUE(fs::exists(TAVORINE_BINARY_DIR "/tavorine")) << "build the tavorine target first";
    TempDir top;
    // Two nested names are used because Linux file systems commonly limit a single name to 255
    // bytes, while together they go well past the socket address limit.
    fs::path home = top.path / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(home);
    ASSERT_GT(home.string().size(), 200u);
    InstallCopy(home, "tavorine");
    auto env = EnvWithout({"DISPLAY", "WAYLAND_DISPLAY"}, {"QT_QPA_PLATFORM=offscreen"});
    int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    // IN_CLOSE_NOWRITE tells when the first start has finished reading its file. The other flags
    // make opening, changing or creating a file in the directory visible when the second one runs.
    inotify_add_watch(inotify, home.c_str(), IN_OPEN | IN_MODIFY | IN_CREATE | IN_CLOSE_NOWRITE);
    alignas(inotify_event) char buf[4096];
    // Every event waiting now, by name and mask.
    auto drain = [&] {
        std::vector<std::pair<std::string, uint32_t>> events;
        // The descriptor is non-blocking, so read fails once the queue is empty and the loop ends
        // there instead of waiting.
        for (ssize_t n; (n = read(inotify, buf, sizeof(buf))) > 0;)
            for (ssize_t off = 0; off < n;) {
                auto* ev = reinterpret_cast<inotify_event*>(buf + off);
                if (ev->len > 0) events.emplace_back(ev->name, ev->mask);
                off += (ssize_t)sizeof(inotify_event) + ev->len;
            }
        return events;
    };
    pid_t first = Start((home / "tavorine").string(), top.path, env);
    // The first one listens before it has read its file: it is settled once both
    // are done, so that what follows is the second start's alone.
    bool fileRead = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(fileRead && fs::exists(home / "TAVORINE.SCK")) && std::chrono::steady_clock::now() < end) {
        for (const auto& [name, mask] : drain())
            if (name == "TAVORINE.CFG" && (mask & IN_CLOSE_NOWRITE)) fileRead = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(home / "TAVORINE.SCK")) << "the first start does not listen";
    ASSERT_TRUE(fileRead) << "the first start never read its file";
    // Throws away what the first start has caused so far, so that the next drain shows what
    // happened after this point.
    drain();

    pid_t second = Start((home / "tavorine").string(), top.path, env);
    int secondStatus = WaitFor(second, std::chrono::seconds(30));
    if (secondStatus == -1) Stop(second);
    std::vector<std::string> touched;
    // The program itself is opened to be run.
    for (const auto& [name, mask] : drain())
        if (name != "tavorine") touched.push_back(name + " (inotify mask " + std::to_string(mask) + ")");
    close(inotify);
    EXPECT_EQ(secondStatus, 0);
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(touched.empty()) << "the second start touched " << touched.front();
    EXPECT_EQ(WaitFor(first, std::chrono::seconds(0)), -1) << "the first one ended";

    // SIGTERM lets the program end in order, with status 0 and its socket removed. The SIGKILL
    // that Stop sends would give it no chance to clean up.
    kill(first, SIGTERM);
    int firstStatus = WaitFor(first, std::chrono::seconds(30));
    if (firstStatus == -1) Stop(first);
    EXPECT_EQ(firstStatus, 0);
    EXPECT_FALSE(fs::exists(home / "TAVORINE.SCK")) << "an orderly end leaves its socket behind";
}

}  // namespace
