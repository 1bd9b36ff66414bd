// Saves under real faults: failing calls (through an LD_PRELOAD shim), a directory
// that an unprivileged user may not write, a full file system, and a process killed
// part-way. Each ends with the old file intact or the new one whole, and the right box.
#include "store_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <atomic>
#include <random>
#include <sched.h>
#include <thread>
#include <signal.h>
#include <cstring>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program. RunTool copies the inherited
// environment from it.
extern char** environ;

using namespace storetest;
namespace fs = std::filesystem;

namespace {

enum Expect { NONE, OLD, NEW, PREV };

// These strings must stay the same as those Classify returns, because the tests compare the two
// directly.
const char* ExpectName(Expect e) {
    switch (e) {
    case NONE: return "none";
    case OLD: return "old";
    case NEW: return "new";
    case PREV: return "previous";
    }
    return "?";
}

// Three distinguishable generations: the backup before, the file before, the table to save.
struct Generations {
    // The three images must differ in at least one byte, or Classify would report the first match
    // and hide a mix-up.
    Image prev = BuildImage({{"Prev", "/bin/prev", "", "00:01", " YYYYYYY", "N", 'Y', 15, 0, 0x01}});
    Image old = BuildImage(FiveEvents());
    // A lambda builds the image because the program text is changed in place after the build, and
    // TableOf works on a named image.
    Image next = [] {
        Image image = BuildImage(FiveEvents(), 1, 1);
        std::strcpy(TableOf(image)->events[4].program, "/bin/saved-now");
        return image;
    }();

    // Which generation a file holds; anything else (a cut or mixed file) is "damaged".
    std::string Classify(const fs::path& path) const {
        std::error_code ec;
        // The status is taken of the name itself, without following a link, so a dangling link
        // counts as something present and not as none.
        if (!fs::exists(fs::symlink_status(path, ec))) return "none";
        Image bytes = ReadBytes(path);
        // The comparison covers length and content, so one missing, extra or changed byte is
        // enough to fall through to damaged.
        if (bytes == prev) return "previous";
        if (bytes == old) return "old";
        if (bytes == next) return "new";
        return "damaged (" + std::to_string(bytes.size()) + " bytes)";
    }
};

// An empty list gives an empty string, which the tests use to mean no box at all; two captions
// give "A,B".
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

// Runs fn in a forked child and returns the text it produced (or how it died).
std::string RunInChild(const std::function<std::string()>& fn) {
    // The child has its own copy of memory, so the text sent through this pipe is the only result
    // the parent sees. A failed test assertion inside fn would not reach it.
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report = fn();
        size_t done = 0;
        // A write to a pipe may take only part of the data, so the rest is sent until done or an
        // error occurs.
        while (done < report.size()) {
            ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        // Leaving with _exit keeps the child from running the test program's exit handlers and
        // from flushing output buffers it inherited from the parent.
        _exit(0);
    }
    // The parent must close its own writing end, or its read would never see the end of the data.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reading goes on to the end before the wait. The other way round, a child with more text than
    // the pipe holds would block in write while the parent waited for it.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is added to the text, so it cannot be mistaken for an ordinary report.
    if (!WIFEXITED(status)) out += " [child died with signal " + std::to_string(WTERMSIG(status)) + "]";
    return out;
}

struct ToolRun {
    std::string output;
    int status = -1;
};

// Runs the store tool as a program of its own, because a preloaded library takes effect only when
// a program starts. The pipe collects its output, and a death by signal is reported as 128 plus
// the signal number, as a shell does.
ToolRun RunTool(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    std::vector<std::string> envStrings;
    // A preloaded shim comes ahead of the sanitizer's runtime; that is intended here.
    // The inherited options are replaced, not followed: the first of two wins.
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) envStrings.push_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    envStrings.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    std::vector<char*> envp, argv;
    // Pointers into the strings are taken only after the last string is added, since a growing
    // vector may move its strings and leave earlier pointers dangling.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string tool = TAVORINE_STORE_TOOL;
    argv.push_back(tool.data());
    // execve wants writable char pointers and args is const, so the arguments are copied. The copy
    // must live until the exec.
    std::vector<std::string> argCopy = args;
    for (auto& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    ToolRun run;
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        // Standard output and standard error share the pipe, so the tool's lines and whatever a
        // shim prints arrive in one text for the tests to search. The child makes only plain
        // system calls up to the exec, which matters because RunToolHolding forks while a second
        // thread runs.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails. 127 then makes the callers' check for status 0 fail.
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) run.output.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The BOX lines of the tool's output, as "caption|text|parent|owner|id|style".
std::vector<std::string> ToolBoxes(const std::string& output) {
    std::vector<std::string> boxes;
    std::istringstream in(output);
    std::string line;
    // A box's text may hold line ends: its lines go on until its last fields.
    bool open = false;
    // A box is open until its parent field has been seen. For the text "a\nb" the first line ends
    // without "|desktop|", so the next line is joined to it with the line break put back. Lines
    // outside a box that do not start with "BOX " are dropped.
    while (std::getline(in, line)) {
        if (open) {
            boxes.back() += "\n" + line;
        } else if (line.rfind("BOX ", 0) == 0) {
            boxes.push_back(line.substr(4));
        } else {
            continue;
        }
        open = boxes.back().find("|desktop|") == std::string::npos;
    }
    return boxes;
}

// Some compilers announce the address sanitizer by a macro, others by __has_feature. The second
// test is nested because a preprocessor without __has_feature could not parse its use in the same
// condition.
bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// Builds the line ToolBoxes is expected to return for a box with no parent window. The fixed tail
// must match the tool's order of fields: parent, owner, id, style.
std::string FullBox(const char* caption, const char* text) {
    return std::string(caption) + "|" + text + "|desktop|self|256|16448";
}

// Each row runs the tool in a new directory with one kind of fault, then checks boxes, result,
// both files and the directory's entries. The match "TAVORINE.CFG." with its final dot hits names
// that continue after the dot, not the file itself. Where the backup fails, the save must not go
// ahead, so the result is 0 and the file stays old. The plain save rows expect result 1 even when
// the write fails; there the box carries the failure.
TEST(SaveFaults, FailingCallsLeaveTheOldFileOrAWholeNewOne) {
    // clang-format off
    struct Case {
        const char* row;
        const char* command;
        const char* match;
        const char* fail;  // "" for none
        // Counted from 1. The rows that fail at the ninth write also cut writes short, so that
        // there are enough of them and part of the data is already out when the failure comes.
        int nth;
        int err;
        bool choppy;
        const char* caption;  // "" for no box
        const char* text;
        Expect cfg, bak;
        bool wmClose;
        int result;
    } cases[] = {
        {"write fails at once", "save", "TAVORINE.CFG.", "write", 1, EIO, false, ".CFG FILE ERROR", kWriteText, OLD, NONE, false, 1},
        {"disk fills part-way", "save", "TAVORINE.CFG.", "write", 9, ENOSPC, true, ".CFG FILE ERROR", kWriteText, OLD, NONE, false, 1},
        {"fsync fails", "save", "TAVORINE.CFG.", "fsync", 1, EIO, false, ".CFG FILE ERROR", kWriteText, OLD, NONE, false, 1},
        {"rename fails", "save", "TAVORINE.CFG.", "rename", 1, EIO, false, ".CFG FILE ERROR", kWriteText, OLD, NONE, false, 1},
        {"no file can be created", "save", "TAVORINE.CFG.", "mkostemp", 1, ENOSPC, false, "ERROR OPENING .CFG FILE", kOpenText, OLD, NONE, false, 1},
        {"interrupted and short writes", "save", "TAVORINE.CFG.", "", 1, 0, true, "", "", NEW, NONE, false, 1},
        {"backup write fails", "backup", "TAVORINE.BAK", "write", 1, EIO, false, "ERROR COPYING .CFG FILE", kCopyText, OLD, PREV, false, 0},
        {"backup disk fills part-way", "backup", "TAVORINE.BAK", "write", 9, ENOSPC, true, "ERROR COPYING .CFG FILE", kCopyText, OLD, PREV, false, 0},
        {"backup fsync fails", "backup", "TAVORINE.BAK", "fsync", 1, EIO, false, "ERROR COPYING .CFG FILE", kCopyText, OLD, PREV, false, 0},
        {"backup rename fails", "backup", "TAVORINE.BAK", "rename", 1, EIO, false, "ERROR COPYING .CFG FILE", kCopyText, OLD, PREV, false, 0},
        {"backup cannot be created", "backup", "TAVORINE.BAK", "mkostemp", 1, EDQUOT, false, "ERROR COPYING .CFG FILE", kCopyText, OLD, PREV, false, 0},
        {"backup interrupted and short writes", "backup", "TAVORINE.BAK", "", 1, 0, true, "", "", NEW, OLD, false, 1},
        {"backup made, then the save fails", "backup", "TAVORINE.CFG.", "write", 1, EIO, false, ".CFG FILE ERROR", kWriteText, OLD, OLD, false, 1},
    };
    // clang-format on
    Generations gen;
    TempDir images;
    // The image to save lies in a directory of its own, so that it does not turn up among the
    // entries checked at the end.
    fs::path nextImage = images.path / "next.img";
    WriteBytes(nextImage, gen.next);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        WriteBytes(dir.Cfg(), gen.old);
        bool backup = std::string(c.command) == "backup";
        if (backup) WriteBytes(dir.Bak(), gen.prev);
        // The c.nth-th call of c.fail on a path holding c.match fails, and every later one.
        // clang-format off
        std::vector<std::string> env = {std::string("LD_PRELOAD=") + TAVORINE_FAULT_SHIM,
                                        "TAVFAULT_DIR=" + dir.path.string(),
                                        "TAVFAULT_ARMED=1",
                                        "TAVFAULT_REPORT=1"};
        // clang-format on
        if (c.fail[0]) {
            // For the row where the disk fills, this gives "TAVFAULT_FAIL=write:9+@TAVORINE.CFG.",
            // with the plus sign standing for the later calls.
            env.push_back(std::string("TAVFAULT_FAIL=") + c.fail + ":" + std::to_string(c.nth) + "+@" + c.match);
            env.push_back("TAVFAULT_ERRNO=" + std::to_string(c.err));
        }
        if (c.choppy) env.push_back(std::string("TAVFAULT_CHOPPY=") + c.match);
        ToolRun run = RunTool(env, {dir.path.string(), c.command, nextImage.string()});
        ASSERT_EQ(run.status, 0) << run.output;
        // A row that makes calls fail needs a failure count other than zero, a row with short
        // writes only a chopped count other than zero. The report itself must be there too, for
        // without it neither zero would be found and an idle shim would pass as active.
        bool shimActed = run.output.find(c.fail[0] ? " failed 0 " : "chopped 0,") == std::string::npos &&
                         run.output.find("shim: ") != std::string::npos;
        // Only a sanitized build may skip. In a plain build an idle shim is an error, since the
        // row would have tested nothing. The skip returns from the whole test, so later rows are
        // not run either.
        if (!shimActed && Sanitized())
            GTEST_SKIP() << "this sanitizer's runtime takes the file calls before a preloaded shim";
        ASSERT_TRUE(shimActed) << "the shim never acted:\n" << run.output;

        std::vector<std::string> expectedBoxes;
        // This compares addresses, not characters. It works because the rows store the constant
        // kCopyText itself.
        if (c.caption[0] && c.text == kCopyText) {
            // The backup's box names the backup and why it failed.
            const char* why =
                c.err == ENOSPC || c.err == EDQUOT ? "There is no room for it on the disk" : "It could not be written";
            std::string text = std::string(kCopyText) + "\n\n" + dir.Bak().string() + "\n" + why + ".";
            expectedBoxes.push_back(FullBox(c.caption, text.c_str()));
        } else if (c.caption[0]) {
            expectedBoxes.push_back(FullBox(c.caption, c.text));
        }
        // Comparing whole lists also catches a second box, or any box in a row that expects none.
        EXPECT_EQ(ToolBoxes(run.output), expectedBoxes) << run.output;
        EXPECT_EQ(run.output.find("WM_CLOSE") != std::string::npos, c.wmClose) << run.output;
        EXPECT_NE(run.output.find("RESULT " + std::to_string(c.result)), std::string::npos) << run.output;
        EXPECT_EQ(gen.Classify(dir.Cfg()), ExpectName(c.cfg));
        EXPECT_EQ(gen.Classify(dir.Bak()), ExpectName(c.bak));
        std::vector<std::string> files = {"TAVORINE.CFG"};
        // The backup is put in front because the list is compared in name order.
        if (backup) files.insert(files.begin(), "TAVORINE.BAK");
        EXPECT_EQ(Entries(dir.path), files) << "a temporary file was left behind";
    }
}

// The tick's save after a start writes the start's bytes where the file stands. A
// failing write or sync leaves the old file or the new bytes, with nothing beside
// it, and the save says it failed; a kill at any call, in the middle of a page
// too, leaves every byte the old one or the new: the rest of each record is never
// touched. The starts fall in the first page, across two pages and far on.
TEST(SaveFaults, AStartsSaveInPlaceLeavesEachByteOldOrNew) {
    // Old and next differ only in what MarkStarted writes for three slots, so the bytes touched
    // are few and known, and everything else must come through unchanged.
    Image old = SignedTable();
    Image next = old;
    LONG across = SlotAcrossAPage();
    // A negative slot would mean that no record lies across a page boundary, and the case this
    // test most needs would be absent.
    ASSERT_GE(across, 0);
    for (LONG slot : std::vector<LONG>{0, across, 200}) MarkStarted(TableOf(next), slot, 601, 20261226);
    TempDir images;
    fs::path nextImage = images.path / "next.img";
    WriteBytes(nextImage, next);
    // Tells a mixture from damage: the length must be right, and each byte must equal the old or
    // the new image at its place. The first byte that is neither is named. Comparing lengths first
    // keeps the index within both images.
    auto Holds = [&](const fs::path& cfg) -> std::string {
        Image bytes = ReadBytes(cfg);
        if (bytes == old) return "old";
        if (bytes == next) return "new";
        if (bytes.size() != old.size()) return "cut to " + std::to_string(bytes.size()) + " bytes";
        for (size_t i = 0; i < bytes.size(); i++)
            if (bytes[i] != old[i] && bytes[i] != next[i]) return "changed at byte " + std::to_string(i);
        return "old and new";
    };
    // The settings common to all runs. The directory is added per run, since each run gets a new
    // one.
    std::vector<std::string> shim = {std::string("LD_PRELOAD=") + TAVORINE_FAULT_SHIM, "TAVFAULT_ARMED=1",
                                     "TAVFAULT_REPORT=1"};

    struct Case {
        const char* row;
        const char* fail;
        int err;
        // A refused write leaves the old bytes. A refused sync comes after the bytes are written,
        // so the file already reads as new although the save reports failure.
        const char* holds;
    } cases[] = {
        {"its write fails", "write", EIO, "old"},
        {"the disk is full", "write", ENOSPC, "old"},
        // Then the whole save is tried at once, and its sync fails too.
        {"its sync fails", "fsync", EIO, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        WriteBytes(dir.Cfg(), old);
        std::vector<std::string> env = shim;
        env.push_back("TAVFAULT_DIR=" + dir.path.string());
        // The match has no final dot here, so it covers the file itself, which is written in
        // place, as well as the longer names beside it.
        env.push_back(std::string("TAVFAULT_FAIL=") + c.fail + ":1+@TAVORINE.CFG");
        env.push_back("TAVFAULT_ERRNO=" + std::to_string(c.err));
        ToolRun run = RunTool(env, {dir.path.string(), "quiet", nextImage.string()});
        ASSERT_EQ(run.status, 0) << run.output;
        if (run.output.find(" failed 0 ") != std::string::npos && Sanitized())
            GTEST_SKIP() << "this sanitizer's runtime takes the file calls before a preloaded shim";
        // The quiet command reports failure by its result alone; the next check demands that no
        // box appears.
        EXPECT_NE(run.output.find("RESULT 0"), std::string::npos) << run.output;
        EXPECT_TRUE(ToolBoxes(run.output).empty()) << run.output;
        EXPECT_EQ(Holds(dir.Cfg()), c.holds);
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"TAVORINE.CFG"});
    }

    // Killed at the n-th call, half of a write made when it is one, until a run ends.
    int killed = 0, mixed = 0;
    bool ended = false;
    // The kill moves one call further with each run, so the save is cut at each of its calls in
    // turn. The limit of 200 only stops the loop should no run ever end by itself.
    for (int n = 1; n < 200 && !ended; n++) {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        TempDir dir;
        WriteBytes(dir.Cfg(), old);
        std::vector<std::string> env = shim;
        env.push_back("TAVFAULT_DIR=" + dir.path.string());
        env.push_back("TAVFAULT_KILLAT=" + std::to_string(n));
        env.push_back("TAVFAULT_KILLMID=50");
        ToolRun run = RunTool(env, {dir.path.string(), "quiet", nextImage.string()});
        // SIGKILL is 9, so RunTool reports 137. Another status means that the run outlived call n,
        // and it must then be a complete, successful save.
        if (run.status == 128 + SIGKILL) {
            killed++;
            std::string holds = Holds(dir.Cfg());
            EXPECT_TRUE(holds == "old" || holds == "new" || holds == "old and new") << holds;
            mixed += holds == "old and new";
            // Even after a kill there is no second file, which shows that this save does not go
            // through a temporary one.
            EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"TAVORINE.CFG"});
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("RESULT 1"), std::string::npos) << run.output;
        EXPECT_EQ(Holds(dir.Cfg()), "new");
        ended = true;
    }
    EXPECT_TRUE(ended);
    // Without this check a shim that never killed would end the loop at the first run and leave
    // the test passing with nothing tried.
    EXPECT_GT(killed, 0);
    // Killed halfway through the first page: its start's bytes new, the rest old.
    EXPECT_GT(mixed, 0) << "no kill came in the middle of the write in place";
}

// The tool deletes an event while a preloaded library refuses memory, and its file must match what
// the same deletion gives in this process, where memory is available.
TEST(SaveFaults, DeleteWithoutMemoryLosesNothing) {
    if (Sanitized()) GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preloaded one";
    TempDir dir;
    WriteBytes(dir.Cfg(), BuildImage(FiveEvents(), 1, 0));
    ToolRun run = RunTool({std::string("LD_PRELOAD=") + TAVORINE_NOMEM_SHIM}, {dir.path.string(), "delete", "1"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Two checks are needed: the first proves that the shim reported at all, the second that its
    // count was not zero. A missing report would satisfy the second by itself.
    ASSERT_NE(run.output.find("nomem: refused "), std::string::npos) << run.output;
    ASSERT_EQ(run.output.find("nomem: refused 0\n"), std::string::npos) << "no allocation was refused:\n" << run.output;
    EXPECT_TRUE(ToolBoxes(run.output).empty()) << run.output;

    Image expected = BuildImage(FiveEvents(), 1, 0);
    // The deletion runs on the table in memory, and the result is taken back out as bytes, so both
    // ways start from the same image.
    SetTable(expected);
    DeleteEvent(1);
    expected = TableBytes();
    // The unary plus passes a copy of the count, so the macro does not have to take a reference to
    // a member of a struct that follows a file's layout.
    EXPECT_EQ(+event_info.eventCount, 4);
    // Charlie has moved up from slot 2, which confirms that the comparison image itself is right
    // before the file is held against it.
    EXPECT_STREQ(event_info.events[1].name, "Charlie");
    EXPECT_EQ(ReadBytes(dir.Cfg()), expected) << "the in-place deletion differs from the copying one";
}

TEST(SaveFaults, TheDirectoryIsSyncedAfterEachRename) {
    // A rename is only lasting once the directory that holds the new name is synced.
    struct Case {
        const char* command;
        // Saving with a backup replaces two files, the backup and then the table, so two directory
        // syncs are due.
        long syncs;
    } cases[] = {{"save", 1}, {"backup", 2}};
    Generations gen;
    TempDir images;
    fs::path nextImage = images.path / "next.img";
    WriteBytes(nextImage, gen.next);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        WriteBytes(dir.Cfg(), gen.old);
        WriteBytes(dir.Bak(), gen.prev);
        // No fsync should fail here. Naming the 999th call makes the shim count the fsync calls
        // and report them without reaching a failure; "failed 0 of 0," then means that it saw none
        // at all.
        ToolRun run = RunTool({std::string("LD_PRELOAD=") + TAVORINE_FAULT_SHIM, "TAVFAULT_DIR=" + dir.path.string(),
                               "TAVFAULT_ARMED=1", "TAVFAULT_REPORT=1", "TAVFAULT_FAIL=fsync:999"},
                              {dir.path.string(), c.command, nextImage.string()});
        ASSERT_EQ(run.status, 0) << run.output;
        if (run.output.find(" failed 0 of 0,") != std::string::npos && Sanitized())
            GTEST_SKIP() << "this sanitizer's runtime takes the file calls before a preloaded shim";
        // The line end is part of the search, so that a count of 1 does not match 10 or more.
        EXPECT_NE(run.output.find("directory synced " + std::to_string(c.syncs) + "\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(gen.Classify(dir.Cfg()), "new");
    }
}

// ---- Another program's change while a save is on its way -----------------------------

// Runs the tool with the call that hold picks held; while it waits, act changes the
// directory. held tells whether the call was held at all.
ToolRun RunToolHolding(const TempDir& dir, const std::string& hold, const std::vector<std::string>& args,
                       const std::function<void()>& act, bool* held) {
    // The marker file lies outside the tool's directory, where it would otherwise be listed among
    // the entries.
    TempDir side;
    fs::path holdFile = side.path / "held";
    // Set by this thread and read by the watcher, so it must be atomic. The held result needs no
    // such care, as the caller reads it only after the join.
    std::atomic<bool> finished{false};
    *held = false;
    // The watcher looks for the marker file every two milliseconds. Its appearance means that the
    // call is waiting, and removing it lets the call go on, so act has to be finished first.
    std::thread watcher([&] {
        while (!finished) {
            if (fs::exists(holdFile)) {
                *held = true;
                act();
                fs::remove(holdFile);
                return;
            }
            usleep(2000);
        }
    });
    ToolRun run = RunTool({std::string("LD_PRELOAD=") + TAVORINE_FAULT_SHIM, "TAVFAULT_DIR=" + dir.path.string(),
                           "TAVFAULT_ARMED=1", "TAVFAULT_HOLD=" + hold, "TAVFAULT_HOLDFILE=" + holdFile.string()},
                          args);
    // If no call was ever held, this is what ends the watcher. The join must come before the
    // return, because the thread uses locals of this function by reference.
    finished = true;
    watcher.join();
    return run;
}

std::vector<std::string> EventNames(const Image& image) {
    std::vector<std::string> names;
    const EventTable* t = TableOf(image);
    // The count comes from a file, so the loop is also bounded by the size of the array.
    for (LONG i = 0; i < t->eventCount && i < MAX_EVENTS; i++) names.push_back(t->events[i].name);
    return names;
}

// A caption ends at the first bar, in the order of fields ToolBoxes returns.
std::vector<std::string> Captions(const std::vector<std::string>& boxes) {
    std::vector<std::string> captions;
    for (const auto& box : boxes) captions.push_back(box.substr(0, box.find('|')));
    return captions;
}

// The tool's save is stopped at a chosen fsync, the file is changed from here, and the tool then
// goes on to save again. The two rows put the change on either side of the rename: after it the
// change must be noticed and read, before it the save must give way.
TEST(SaveFaults, AChangeFromOutsideDuringASaveIsKept) {
    Generations gen;
    // The file as another program leaves it: the saved image with one name changed
    // (the same size) or a file of its own with two events.
    Image changed = gen.next;
    std::strcpy(TableOf(changed)->events[0].name, "Changed outside");
    Image planted = BuildImage({{"Outside one", "/bin/one", "", "03:00", " YYYYYYY", "N", 'Y', 15, 0, 0x01},
                                {"Outside two", "/bin/two", "", "04:00", " YYYYYYY", "N", 'Y', 15, 0, 0x02}});
    struct Case {
        const char* row;
        const char* hold;
        bool inPlace;
        std::vector<std::string> captions;
        // A reference, so the images it names must be declared before the table and outlive it.
        const Image& expected;
    } cases[] = {
        // The directory's sync (the second fsync) comes after the rename, before the
        // save takes its stamp: the change is noticed, read, and not written over.
        {"a same-size change in place right after the save", "fsync:2", true, {".CFG FILE READ AGAIN"}, changed},
        // The new file's sync comes before the rename: the save refuses, the file stays.
        {"a file renamed in while the save's fsync is slow",
         "fsync:1@TAVORINE.CFG.",
         false,
         {".CFG FILE CHANGED", ".CFG FILE READ AGAIN"},
         planted},
    };
    TempDir images;
    fs::path nextImage = images.path / "next.img";
    WriteBytes(nextImage, gen.next);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        WriteBytes(dir.Cfg(), gen.old);
        auto act = [&] {
            if (c.inPlace) {
                // Opened without truncation and overwritten at the same length, so neither the
                // size nor the file's identity gives the change away.
                int fd = open(dir.Cfg().c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(pwrite(fd, changed.data(), changed.size(), 0), (ssize_t)changed.size());
                close(fd);
            } else {
                // Written under another name and renamed in, so the tool never sees it half
                // written. The rename also uses up the extra name, which keeps the check of the
                // entries valid.
                fs::path outside = dir.path / "outside.new";
                WriteBytes(outside, planted);
                fs::rename(outside, dir.Cfg());
            }
        };
        bool held = false;
        ToolRun run = RunToolHolding(dir, c.hold, {dir.path.string(), "resave", nextImage.string()}, act, &held);
        ASSERT_EQ(run.status, 0) << run.output;
        if (!held && Sanitized())
            GTEST_SKIP() << "this sanitizer's runtime takes the file calls before a preloaded shim";
        ASSERT_TRUE(held) << "the save was never held:\n" << run.output;
        EXPECT_EQ(Captions(ToolBoxes(run.output)), c.captions) << run.output;
        // The next save writes the events read from the outside change, not the old ones.
        EXPECT_EQ(EventNames(ReadBytes(dir.Cfg())), EventNames(c.expected));
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"TAVORINE.CFG"});
    }
}

// ---- An unprivileged user ------------------------------------------------------------

constexpr uid_t kNobody = 65534;

// Drops to "nobody" (root ignores permission bits); an unprivileged test run stays itself.
bool BecomeUnprivileged(const fs::path& dir) {
    // The order is forced: ownership can be given away only while still root, and the groups must
    // be dropped before the user, because afterwards the right to change them is gone. There is no
    // way back, so this belongs in a child process.
    if (geteuid() != 0) return true;
    for (const auto& entry : fs::directory_iterator(dir))
        if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
    if (chown(dir.c_str(), kNobody, kNobody) != 0) return false;
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

// Compares a save by rename with one in place. Where the directory takes no new names, a writable
// file is rewritten where it stands, while a read-only file is refused even in a directory that
// would allow replacing it.
TEST(SaveFaults, PermissionsOfAnUnprivilegedUser) {
    struct Case {
        const char* row;
        mode_t dirMode;
        int cfgMode;  // -1: no file
        int bakMode;  // -1: no file
        bool backup;
        std::vector<std::string> captions;
        // Only the backup rows can give 0 here. The plain save returns nothing, and the value then
        // stays at the TRUE it was set to.
        int result;
        Expect cfg, bak;
        size_t tail = 0;  // bytes behind the image in the file before the save
    } cases[] = {
        {"read-only directory, writable file: rewritten in place", 0555, 0644, -1, false, {}, 1, NEW, NONE},
        // Rewritten in place, a longer file is cut to exactly one image.
        {"read-only directory, a longer file", 0555, 0644, -1, false, {}, 1, NEW, NONE, 500},
        {"read-only directory and file", 0555, 0444, -1, false, {"ERROR OPENING .CFG FILE"}, 1, OLD, NONE},
        {"read-only directory, no file", 0555, -1, -1, false, {"ERROR OPENING .CFG FILE"}, 1, NONE, NONE},
        {"read-only file in a writable directory", 0755, 0444, -1, false, {"ERROR OPENING .CFG FILE"}, 1, OLD, NONE},
        {"read-only directory, both files writable", 0555, 0644, 0644, true, {}, 1, NEW, OLD},
        {"read-only directory, no backup to rewrite", 0555, 0644, -1, true, {"ERROR COPYING .CFG FILE"}, 0, OLD, NONE},
        {"read-only backup", 0755, 0644, 0444, true, {"ERROR COPYING .CFG FILE"}, 0, OLD, PREV},
        {"writable directory", 0755, 0600, 0600, true, {}, 1, NEW, OLD},
    };
    Generations gen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        if (c.cfgMode >= 0) {
            Image before = gen.old;
            // The extra bytes make the file 500 longer than an image. Classify compares lengths
            // too, so a rewrite that left them in place would show as damaged.
            before.insert(before.end(), c.tail, 0x5A);
            WriteBytes(dir.Cfg(), before);
        }
        if (c.bakMode >= 0) WriteBytes(dir.Bak(), gen.prev);
        // The files are written before this, while the directory still accepts new ones. Inside,
        // ownership is settled first and the modes are set by the new owner.
        std::string report = RunInChild([&]() -> std::string {
            if (!BecomeUnprivileged(dir.path)) return "could not become unprivileged";
            if (c.cfgMode >= 0 && chmod(dir.Cfg().c_str(), (mode_t)c.cfgMode) != 0) return "chmod";
            if (c.bakMode >= 0 && chmod(dir.Bak().c_str(), (mode_t)c.bakMode) != 0) return "chmod";
            if (chmod(dir.path.c_str(), c.dirMode) != 0) return "chmod";
            // The recorder has to be made in the child, since boxes shown there do not reach the
            // parent's memory. Their captions travel back in the returned text.
            BoxRecorder boxes;
            UseConfigIn(dir.path);
            SetTable(gen.next);
            BOOL result = TRUE;
            if (c.backup)
                result = SaveEventTableWithBackup(kOwner);
            else
                SaveEventTable(kOwner);
            return Join(boxes.Captions()) + ";" + std::to_string(result);
        });
        EXPECT_EQ(report, Join(c.captions) + ";" + std::to_string(c.result));
        EXPECT_EQ(gen.Classify(dir.Cfg()), ExpectName(c.cfg));
        EXPECT_EQ(gen.Classify(dir.Bak()), ExpectName(c.bak));
        if (c.cfg != NONE) {
            struct stat st;
            ASSERT_EQ(stat(dir.Cfg().c_str(), &st), 0);
            // The mask leaves out the file type bits. The check covers both ways of saving: a file
            // replaced by rename must get the old one's mode, such as 0600 in the last row.
            EXPECT_EQ(st.st_mode & 0777, (mode_t)c.cfgMode) << "the file's permission bits changed";
        }
        // At most the table and its backup may remain; a temporary file beside both would make
        // three.
        EXPECT_LE(Entries(dir.path).size(), 2u) << Join(Entries(dir.path));
    }
}

// ---- A full file system --------------------------------------------------------------

// A private mount namespace for this child (a user namespace too when not root).
std::string EnterMountNamespace() {
    // A plain mount namespace needs privilege. Without it, a user namespace is added, in which the
    // process can be mapped to root. The function returns an empty string on success and a text
    // starting with "SKIP: " otherwise.
    if (unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the new user namespace is entered, for inside it they are
        // unmapped until the maps below are written.
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("SKIP: no mount namespace: ") + strerror(errno);
        auto put = [](const char* file, const std::string& text) {
            int fd = open(file, O_WRONLY);
            bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
            if (fd >= 0) close(fd);
            return ok;
        };
        // An unprivileged process may write its group map only after setgroups has been denied, so
        // this comes first.
        put("/proc/self/setgroups", "deny");
        // For user 1000 the line reads "0 1000 1": id 0 inside stands for 1000 outside, for a
        // single id.
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return "SKIP: cannot map the user namespace";
    }
    // Made private over the whole tree, so that the test's tmpfs does not spread to the mounts of
    // the rest of the system.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("SKIP: cannot make mounts private: ") + strerror(errno);
    return "";
}

// The sizes depend on the size of one image: 160k holds one but not two, 240k holds two, and 280k
// holds two but not a third. They must be chosen anew if the image's size changes. In the last row
// the save is not tried once the copy has failed, so both files stay.
TEST(SaveFaults, FullFileSystem) {
    // clang-format off
    struct Case {
        const char* row;
        const char* size;
        bool backup;
        std::string expected;  // captions;result;cfg;bak;entries
    } cases[] = {
        {"no room for a second image", "160k", false, ".CFG FILE ERROR;1;old;none;TAVORINE.CFG"},
        {"room for just one more image", "240k", false, ";1;new;none;TAVORINE.CFG"},
        {"no room for the backup copy", "280k", true, "ERROR COPYING .CFG FILE;0;old;previous;TAVORINE.BAK,TAVORINE.CFG"},
    };
    // clang-format on
    Generations gen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        std::string report = RunInChild([&]() -> std::string {
            std::string skip = EnterMountNamespace();
            if (!skip.empty()) return skip;
            std::string options = std::string("size=") + c.size;
            // Mounted over the empty temporary directory, so the files must be written after this;
            // earlier ones would be hidden beneath it.
            if (mount("tavorine-test", dir.path.c_str(), "tmpfs", 0, options.c_str()) != 0)
                return std::string("SKIP: cannot mount a tmpfs: ") + strerror(errno);
            WriteBytes(dir.Cfg(), gen.old);
            if (c.backup) WriteBytes(dir.Bak(), gen.prev);
            BoxRecorder boxes;
            UseConfigIn(dir.path);
            SetTable(gen.next);
            BOOL result = TRUE;
            if (c.backup)
                result = SaveEventTableWithBackup(kOwner);
            else
                SaveEventTable(kOwner);
            // The state is gathered before the unmount, after which the path shows the empty
            // directory below again.
            std::string out = Join(boxes.Captions()) + ";" + std::to_string(result) + ";" + gen.Classify(dir.Cfg()) +
                              ";" + gen.Classify(dir.Bak()) + ";" + Join(Entries(dir.path));
            umount(dir.path.c_str());
            return out;
        });
        // The child can only send the reason as text, so the skip itself happens here, with the
        // six characters of the prefix cut off.
        if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
        EXPECT_EQ(report, c.expected);
    }
}

// ---- Killed part-way -----------------------------------------------------------------

TEST(SaveFaults, KilledPartWayLeavesOneWholeImage) {
    Generations gen;
    TempDir dir;
    // The seed fixes the list of delays, though where in a save each kill lands still depends on
    // the machine.
    std::mt19937 rng(7);
    int seen[2] = {0, 0};
    const int kRounds = 150;
    for (int round = 0; round < kRounds; round++) {
        // Each round starts from a whole old file, whatever the round before left.
        WriteBytes(dir.Cfg(), gen.old);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            // Answers each message box at once, so that a box cannot halt the endless loop of
            // saves.
            PmSetMessageBoxAnswerer([](const PMMSGBOXCALL&) { return (ULONG)MBID_OK; });
            UseConfigIn(dir.path);
            for (unsigned n = 0;; n++) {
                // The tables alternate, so consecutive saves have different bytes to write and a
                // mixture of the two would be seen.
                SetTable(n % 2 == 0 ? gen.next : gen.old);
                SaveEventTable(kOwner);
                // One byte after the first save tells the parent that saving is under way, so the
                // kill falls in the loop and not in the setup.
                if (n == 0 && write(fds[1], "s", 1) != 1) _exit(1);
            }
        }
        close(fds[1]);
        char c;
        // If the child died early, the read returns 0 instead of waiting for ever, because the
        // parent has closed its own writing end.
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        close(fds[0]);
        // Up to four milliseconds, varied so that the kills fall at different points of a save.
        usleep(std::uniform_int_distribution<int>(0, 4000)(rng));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        std::string held = gen.Classify(dir.Cfg());
        ASSERT_TRUE(held == "old" || held == "new") << "round " << round << ": the file is " << held;
        // The comparison serves as the index: 0 counts old, 1 counts new.
        seen[held == "new"]++;
        // A killed save may leave its temporary file, which is allowed here. These are removed so
        // that they do not pile up over 150 rounds.
        for (const auto& name : Entries(dir.path))
            if (name != "TAVORINE.CFG") fs::remove(dir.path / name);
    }
    // The counts are recorded but not checked, as their split depends on timing.
    RecordProperty("old", seen[0]);
    RecordProperty("new", seen[1]);
}

}  // namespace
