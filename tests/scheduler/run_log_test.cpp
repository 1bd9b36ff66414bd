// TAVORINE.LOG: the line of each entry, its escapes, the rotation and the tail.
#include "scheduler/run_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <climits>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests the run log from the wording of one entry to the files on disk and what a reader is shown.
// Tables of cases drive the functions that only build text: the entry line, the exit status, the
// window text, the escapes and the path. The file tests append with AppendRunLogLine, which gets
// the path anew on each call, then compare the raw bytes through ReadWhole, or the reader's view
// through ReadRunLogTail and PrintRunLog. The fixture gives each test its own directory and the
// UTC zone, so the expected times hold on any machine. A few steps need a file of another user and
// run only as root.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RunLogTest : public ::testing::Test {
protected:
    std::string dir;
    std::string log;
    std::string savedTz;
    // Tells an unset TZ from one set to an empty text, since savedTz is empty in both cases;
    // TearDown must unset the first and set the second.
    bool hadTz = false;

    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp puts the chosen name over
        // the X characters in place.
        char templ[] = "/tmp/tavorine-runlog-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        log = dir + "/TAVORINE.LOG";
        const char* tz = getenv("TZ");
        hadTz = tz != nullptr;
        // Copied before the setenv below, which may make the pointer from getenv stale.
        if (tz) savedTz = tz;
        setenv("TZ", "UTC", 1);
        // localtime_r need not look at TZ again by itself, so the new zone is made known here, and
        // the old one again in TearDown.
        tzset();
    }

    void TearDown() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // Removes whatever a test left, FIFOs and directories included; rm takes away a link
        // itself and does not follow it. The quotes keep the path one word for the shell.
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
};

// 2026-12-22 10:40:04 UTC
const time_t kWhen = 1797936004;

// An entry is four fields with a tab between them: time, title, what happened, command. Tabs
// inside a text come out as a backslash and a t, so a reader can split at the raw tabs: the title
// "a<tab>b" does not add a fifth field. Null texts leave their fields empty, but the tabs stay.
TEST_F(RunLogTest, EachEntryIsOneReadableLine) {
    struct LineCase {
        const char* name;
        // The rows fill it in this order: time, kind, started late, exit status, title, command,
        // detail text, started by hand. Rows that leave out the last value get FALSE, as aggregate
        // initialization zeroes what is not given.
        RUNLOGENTRY entry;
        const char* line;
    };
    // clang-format off
    const LineCase cases[] = {
        {"started in a terminal", {kWhen, RUNLOG_STARTED, FALSE, 0, "Backup", "backup.sh --all", "in xterm"},
         "2026-12-22 10:40:04\tBackup\tstarted in xterm\tbackup.sh --all"},
        {"started late, without a terminal",
         {kWhen, RUNLOG_STARTED, TRUE, 0, "Backup", "backup.sh", "without a terminal"},
         "2026-12-22 10:40:04\tBackup\tstarted late without a terminal\tbackup.sh"},
        {"started by hand", {kWhen, RUNLOG_STARTED, FALSE, 0, "Backup", "b", "in xterm", TRUE},
         "2026-12-22 10:40:04\tBackup\tstarted by hand in xterm\tb"},
        {"not started by hand", {kWhen, RUNLOG_NOTSTARTED, FALSE, 0, "Backup", "b", "no /bin/sh", TRUE},
         "2026-12-22 10:40:04\tBackup\tnot started (by hand): no /bin/sh\tb"},
        {"not started, and why", {kWhen, RUNLOG_NOTSTARTED, FALSE, 0, "Backup", "b", "the terminal was not found"},
         "2026-12-22 10:40:04\tBackup\tnot started: the terminal was not found\tb"},
        {"a terminal failed", {kWhen, RUNLOG_FALLBACK, FALSE, 0, "Backup", "b", "x-terminal-emulator exited; trying xterm"},
         "2026-12-22 10:40:04\tBackup\tterminal failed: x-terminal-emulator exited; trying xterm\tb"},
        {"ended with a status", {kWhen, RUNLOG_ENDED, FALSE, 3, "Backup", "b", nullptr},
         "2026-12-22 10:40:04\tBackup\texit status 3\tb"},
        {"an end is said in words", {kWhen, RUNLOG_ENDED, FALSE, 127, "Backup", "b", nullptr},
         "2026-12-22 10:40:04\tBackup\tcommand not found (127)\tb"},
        {"UTF-8 and bytes that are not UTF-8 are kept",
         {kWhen, RUNLOG_ENDED, FALSE, 0, "Z\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC", "echo \xFF\xFE", nullptr},
         "2026-12-22 10:40:04\tZ\xC3\xBCrich \xE6\x97\xA5\xE6\x9C\xAC\texit status 0\techo \xFF\xFE"},
        {"control characters and backslashes are escaped",
         {kWhen, RUNLOG_ENDED, FALSE, 1, "a\tb", "x\ny\rz\x1B[1m\x7F \\n", nullptr},
         "2026-12-22 10:40:04\ta\\tb\texit status 1\tx\\ny\\rz\\x1B[1m\\x7F \\\\n"},
        {"a terminal that did not start the command",
         {kWhen, RUNLOG_STALLED, FALSE, 0, "Backup", "b", "xterm neither started it nor ended within 30 s"},
         "2026-12-22 10:40:04\tBackup\tterminal did not start the command: xterm neither started it nor ended "
         "within 30 s\tb"},
        {"empty texts", {kWhen, RUNLOG_STARTED, FALSE, 0, "", "", ""}, "2026-12-22 10:40:04\t\tstarted\t"},
        {"null texts", {kWhen, RUNLOG_ENDED, FALSE, 0, nullptr, nullptr, nullptr}, "2026-12-22 10:40:04\t\texit status 0\t"},
    };
    // clang-format on
    for (const LineCase& c : cases) {
        // Puts the row's name into each failure message below; the EXPECT checks let the remaining
        // rows run on.
        SCOPED_TRACE(c.name);
        std::string line = FormatRunLogLine(c.entry);
        EXPECT_EQ(line, c.line);
        // A rule of its own for every row: a raw line feed would make two lines of one entry for
        // whoever reads the log line by line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// Follows the shell's convention that a command killed by a signal gives 128 plus the signal's
// number: 137 - 128 = 9 is SIGKILL. Where no name fits, the plain number is said, as for 128
// (signal 0), 168 (signal 40), 255 and the negative value. 126 and 127 have words of their own.
TEST_F(RunLogTest, ExitStatusesAreSaidInWordsAndNumbers) {
    struct StatusCase {
        LONG lStatus;
        const char* words;
    };
    const StatusCase cases[] = {
        {0, "exit status 0"},
        {1, "exit status 1"},
        {125, "exit status 125"},
        {126, "not executable (126)"},
        {127, "command not found (127)"},
        {128, "exit status 128"},  // no signal 0
        {129, "killed by SIGHUP (129)"},
        {130, "killed by SIGINT (130)"},
        {134, "killed by SIGABRT (134)"},
        {137, "killed by SIGKILL (137)"},
        {139, "killed by SIGSEGV (139)"},
        {141, "killed by SIGPIPE (141)"},
        {143, "killed by SIGTERM (143)"},
        {159, "killed by SIGSYS (159)"},
        {128 + 40, "exit status 168"},  // a real-time signal: no name in the list
        {255, "exit status 255"},
        {-1, "exit status -1"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.lStatus);
        EXPECT_EQ(ExitStatusInWords(c.lStatus), c.words);
    }
}

// The window's text: the columns line up, the command stays whole on its line,
// planted control bytes are shown as text.
TEST_F(RunLogTest, WindowTextLinesUpTheColumnsAndShowsControlsAsText) {
    struct WindowCase {
        const char* name;
        std::vector<std::string> lines;
        // When not empty, the log could not be read: the window then gives this reason and none of
        // the lines, which the "never shown" row checks.
        std::string why;
        std::string text;
    };
    // Long enough to show that the last column is neither cut nor wrapped, however wide it gets.
    const std::string longCommand(300, 'x');
    // clang-format off
    const WindowCase cases[] = {
        {"nothing started yet", {}, "", "No program has been started yet."},
        {"the log cannot be read", {"never shown"}, "/d/TAVORINE.LOG: It is a FIFO, not a regular file",
         "The run log is not shown:\n\n/d/TAVORINE.LOG: It is a FIFO, not a regular file.\n\nTavorine leaves it as it is."},
        {"columns padded to the widest, counted in characters",
         {"2026-12-22 10:40:04\tZ\xC3\xBCrich\tstarted in xterm\techo a",
          "2026-12-22 10:41:00\tBackup all\tcommand not found (127)\t" + longCommand},
         "",
         "2026-12-22 10:40:04  Z\xC3\xBCrich      started in xterm         echo a\n"
         "2026-12-22 10:41:00  Backup all  command not found (127)  " + longCommand},
        {"control bytes planted in the file",
         {"2026-12-22 10:40:04\t\x1B]0;owned\x07\texit status 0\t\x9B" "2J\r"},
         "",
         "2026-12-22 10:40:04  \\x1B]0;owned\\x07  exit status 0  \\x9B2J\\r"},
        {"a line without tabs is shown as it is", {"cut line"}, "", "cut line"},
    };
    // clang-format on
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The padding counts characters, not bytes, and adds two blanks between columns. The
        // Zürich title has 6 characters in 7 bytes, the widest title "Backup all" has 10, so 4 + 2
        // = 6 blanks follow it. In the next column 16 characters stand against 23, which gives 7 +
        // 2 = 9. The command, being last, gets no padding.
        EXPECT_EQ(RunLogWindowText(c.lines, c.why), c.text);
    }
}

// What the log, --log, --list, titles and notifications make of stored bytes:
// nothing in them may act on the terminal that shows them.
TEST_F(RunLogTest, ControlCharactersOfEveryKindAreEscapedAndOtherTextKept) {
    // Valid UTF-8 is judged by its character, other bytes one by one. U+009B, stored as C2 9B, is
    // a control and both its bytes are escaped; the 9C in E2 80 9C belongs to a quotation mark and
    // stays. A lone byte from 80 to 9F is escaped, while a lone A0 or E9 is kept. In the cut
    // sequence E2 9B, E2 stays and 9B is escaped.
    struct EscapeCase {
        const char* name;
        // Some literals in the rows are split in two after a hex escape, because \x takes in all
        // hex digits that follow: without the split, the 2 of "2J" would become part of the byte
        // before it. Keep the split when adding rows.
        const char* text;
        const char* escaped;
    };
    // clang-format off
    const EscapeCase cases[] = {
        {"C0 and DEL", "\x01\x1B[2J\x7F", "\\x01\\x1B[2J\\x7F"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"a backslash is doubled", "C:\\dos", "C:\\\\dos"},
        {"U+0080 and U+009F as UTF-8", "a\xC2\x80" "b\xC2\x9F", "a\\xC2\\x80b\\xC2\\x9F"},
        {"U+009B, CSI, as UTF-8", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
        {"lone 0x9B and 0x9D, as a terminal in Latin-1 reads CSI and OSC", "x\x9B" "2J\x9D" "0;t", "x\\x9B2J\\x9D0;t"},
        {"a C1 byte after a cut sequence", "\xE2\x9B", "\xE2\\x9B"},
        {"U+00A0 and U+00FF are text", "\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
        {"continuation bytes of valid UTF-8 are text", "\xE2\x80\x9C\xE2\x80\x9D \xF0\x9F\x98\x80",
         "\xE2\x80\x9C\xE2\x80\x9D \xF0\x9F\x98\x80"},
        {"Latin-1 letters of another program's file stay", "caf\xE9 \xA0", "caf\xE9 \xA0"},
        {"an overlong C1 is no UTF-8: its bytes as bytes", "\xC0\x9B", "\xC0\\x9B"},
        {"empty", "", ""},
    };
    // clang-format on
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeRunLogText(c.text), c.escaped);
    }
    // Null counts as an empty text, in line with the null row of the entry test.
    EXPECT_EQ(EscapeRunLogText(nullptr), "");
    // As --list and the notifications show it: backslashes as they are.
    EXPECT_EQ(PmInertText("C:\\dos\x9B", false), "C:\\dos\\x9B");
    // The third argument lets the tab through as it is; the ESC next to it is escaped all the
    // same.
    EXPECT_EQ(PmInertText("a\tb\x1B", false, true), "a\tb\\x1B");
}

// The directory is kept up to the last slash and the log's name put after it. A path without a
// slash is refused, so the log does not land in whatever directory happens to be current.
TEST_F(RunLogTest, PathIsBesideTheConfigurationFile) {
    CHAR path[64];
    EXPECT_TRUE(BuildRunLogPath("/home/u/.local/lib/tavorine/TAVORINE.CFG", path, sizeof(path)));
    EXPECT_STREQ(path, "/home/u/.local/lib/tavorine/TAVORINE.LOG");
    EXPECT_TRUE(BuildRunLogPath("/TAVORINE.CFG", path, sizeof(path)));
    EXPECT_STREQ(path, "/TAVORINE.LOG");
    EXPECT_FALSE(BuildRunLogPath("TAVORINE.CFG", path, sizeof(path))) << "no directory";
    EXPECT_FALSE(BuildRunLogPath("", path, sizeof(path)));
    // One byte too many: 1 + 50 characters of directory and 13 for "/TAVORINE.LOG" make 64, and
    // the closing zero needs a 65th byte where path has 64.
    std::string longDir = "/" + std::string(50, 'd') + "/TAVORINE.CFG";
    EXPECT_FALSE(BuildRunLogPath(longDir.c_str(), path, sizeof(path))) << "does not fit";
    // sizeof of the literal counts its closing zero, so this holds the result with no byte to
    // spare: 17 bytes for "/ab/TAVORINE.LOG". The same path under "/abc" needs 18 and must be
    // refused, not cut.
    CHAR exact[sizeof("/ab/TAVORINE.LOG")];
    EXPECT_TRUE(BuildRunLogPath("/ab/TAVORINE.CFG", exact, sizeof(exact)));
    EXPECT_STREQ(exact, "/ab/TAVORINE.LOG");
    EXPECT_FALSE(BuildRunLogPath("/abc/TAVORINE.CFG", exact, sizeof(exact)));
}

TEST_F(RunLogTest, LinesAreAppendedToAPrivateFile) {
    // Under this mask a file made with mode 0666 would end as 0644, so the 0600 found below must
    // come from the log's own choice of mode. A stricter mask in the caller's shell could hide the
    // difference.
    umask(022);
    ASSERT_TRUE(AppendRunLogLine(log.c_str(), "first"));
    ASSERT_TRUE(AppendRunLogLine(log.c_str(), "second"));
    EXPECT_EQ(ReadWhole(log), "first\nsecond\n");
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link another user planted in the log's place is not written through; the
    // user's own link is.
    std::string target = dir + "/elsewhere";
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so the
    // text is on disk before the next line runs.
    std::ofstream(target) << "keep\n";
    std::string planted = dir + "/planted.LOG";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    ASSERT_TRUE(AppendRunLogLine(planted.c_str(), "mine"));
    EXPECT_EQ(ReadWhole(target), "keep\nmine\n");
    // Only root can give a link away. lchown changes the owner of the link itself and leaves the
    // target the user's, so the refusal can only come from who made the link.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(AppendRunLogLine(planted.c_str(), "x"));
        EXPECT_EQ(ReadWhole(target), "keep\nmine\n");
    }
    // The append does not make a missing directory; it reports failure.
    EXPECT_FALSE(AppendRunLogLine((dir + "/missing/TAVORINE.LOG").c_str(), "x"));
}

TEST_F(RunLogTest, RotationKeepsTheLogAndOneOlderPartBounded) {
    const ULONG cbRotate = 100;
    std::string older = log + ".1";
    std::vector<std::string> written;
    for (int i = 0; i < 40; i++) {
        std::string line = "entry " + std::to_string(i) + " " + std::string(10, 'x');
        // Each entry is 19 or 20 bytes with its line feed, so a part of 100 bytes takes five of
        // them and the 40 entries force several rotations.
        ASSERT_TRUE(AppendRunLogLine(log.c_str(), line, cbRotate)) << i;
        written.push_back(line);
        struct stat st;
        ASSERT_EQ(stat(log.c_str(), &st), 0);
        EXPECT_LE(st.st_size, (off_t)cbRotate) << i;
        // There is no older part until the first rotation, so its size is checked only once it
        // exists.
        if (stat(older.c_str(), &st) == 0) {
            EXPECT_LE(st.st_size, (off_t)cbRotate) << i;
        }
    }
    // Nothing between the two parts is lost: together they end with the last lines written.
    std::string both = ReadWhole(older) + ReadWhole(log);
    std::string expected;
    // Eight entries of 20 bytes are 160 bytes, more than one part may hold, so the comparison has
    // to run across the seam between the two files.
    for (size_t i = written.size() - 8; i < written.size(); i++) expected += written[i] + "\n";
    ASSERT_GE(both.size(), expected.size());
    EXPECT_EQ(both.substr(both.size() - expected.size()), expected);
    EXPECT_EQ(ReadRunLogTail(log.c_str(), 3), (std::vector<std::string>{written[37], written[38], written[39]}));

    // A line longer than the limit still goes in, alone.
    std::string huge(300, 'h');
    ASSERT_TRUE(AppendRunLogLine(log.c_str(), huge, cbRotate));
    EXPECT_EQ(ReadWhole(log), huge + "\n");
    // The huge line pushed the former log aside, so the line before it now comes from the older
    // part.
    EXPECT_EQ(ReadRunLogTail(log.c_str(), 2), (std::vector<std::string>{written[39], huge}));
}

// A line goes in whole or not at all: a write cut short by the file size limit,
// as by a full disk, is taken back, and a line cut short before is ended first.
TEST_F(RunLogTest, LineIsWrittenWholeOrNotAtAll) {
    ASSERT_TRUE(AppendRunLogLine(log.c_str(), "first"));
    struct sigaction ignore = {}, before;
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process when a write goes past the size limit; ignored, it lets
    // the write fail with an error that the append can handle. This has to be in place before the
    // limit is lowered.
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // The log holds "first" and its line feed, 6 bytes, so 10 more fit and the long line is cut in
    // the middle. Only the soft limit is lowered: an unprivileged process can raise it again up to
    // the hard limit, but could not bring back a lowered hard one.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    BOOL written = AppendRunLogLine(log.c_str(), "a line far longer than the room left");
    // Lifted before the result is checked, because the limit holds for every file this process
    // writes, a test report included.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadWhole(log), "first\n") << "the cut part stayed";
    EXPECT_TRUE(AppendRunLogLine(log.c_str(), "second"));
    EXPECT_EQ(ReadWhole(log), "first\nsecond\n");

    // A line someone else left cut (a crash, another writer on a full disk).
    std::ofstream(log, std::ios::binary | std::ios::app) << "cut sh";
    // The cut text has no line feed, so the append must supply one first; otherwise the file would
    // hold the single line "cut shthird".
    EXPECT_TRUE(AppendRunLogLine(log.c_str(), "third"));
    EXPECT_EQ(ReadRunLogTail(log.c_str(), 10), (std::vector<std::string>{"first", "second", "cut sh", "third"}));
}

// A file planted or written by another program may hold escape sequences: --log
// shows them as text.
TEST_F(RunLogTest, PrintShowsPlantedControlBytesAsText) {
    std::ofstream(log, std::ios::binary) << "2026-12-22 10:40:04\tx\x1B]0;owned\x07\texit status 0\t\x9B"
                                            "2J\xC2\x9D"
                                            "8;;http://a\x1B\\ C:\\\\dos\n";
    std::string outPath = dir + "/out";
    FILE* out = fopen(outPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(PrintRunLog(log.c_str(), out, stderr, 5), 0);
    // Closing flushes the buffer; read earlier, the file could still be empty.
    fclose(out);
    // Tabs and backslashes pass unchanged, as a stored line is already in escaped form: the two
    // backslashes after "C:" are printed as two, not doubled again to four.
    EXPECT_EQ(ReadWhole(outPath), "2026-12-22 10:40:04\tx\\x1B]0;owned\\x07\texit status 0\t\\x9B2J\\xC2\\x9D"
                                  "8;;http://a\\x1B\\ C:\\\\dos\n");
}

TEST_F(RunLogTest, TailAndPrint) {
    std::string older = log + ".1";
    struct TailCase {
        const char* name;
        const char* olderText;  // null: no rotated part
        const char* text;       // null: no log
        ULONG cLines;
        std::vector<std::string> lines;
    };
    const TailCase cases[] = {
        {"no log at all", nullptr, nullptr, 5, {}},
        {"fewer lines than asked", nullptr, "a\nb\n", 5, {"a", "b"}},
        {"the last ones", nullptr, "a\nb\nc\n", 2, {"b", "c"}},
        {"across the rotated part", "a\nb\n", "c\n", 2, {"b", "c"}},
        {"only the rotated part", "a\nb\n", nullptr, 5, {"a", "b"}},
        {"a last line cut short still shows", "a\nb", "c", 5, {"a", "b", "c"}},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row decides which of the two files exist, so both leftovers of the row before must
        // go first.
        unlink(log.c_str());
        unlink(older.c_str());
        if (c.olderText) std::ofstream(older, std::ios::binary) << c.olderText;
        if (c.text) std::ofstream(log, std::ios::binary) << c.text;
        // An unfinished end of the older part is not joined to the start of the log: "a\nb" and
        // "c" give three lines, not "a" and "bc".
        EXPECT_EQ(ReadRunLogTail(log.c_str(), c.cLines), c.lines);

        std::string outPath = dir + "/out", errPath = dir + "/err";
        FILE* out = fopen(outPath.c_str(), "w");
        FILE* err = fopen(errPath.c_str(), "w");
        ASSERT_TRUE(out && err);
        EXPECT_EQ(PrintRunLog(log.c_str(), out, err, c.cLines), 0);
        fclose(out);
        fclose(err);
        std::string printed;
        // Each printed line gets a line feed, even one that had none in the file.
        for (const std::string& line : c.lines) printed += line + "\n";
        EXPECT_EQ(ReadWhole(outPath), printed);
        // Something is said on the error stream only when neither part exists; that is no failure,
        // and the status above is 0 in this case too.
        EXPECT_EQ(ReadWhole(errPath).empty(), c.text != nullptr || c.olderText != nullptr) << ReadWhole(errPath);
    }
}

TEST_F(RunLogTest, EachLineGoesToTheFileThePathNamesNow) {
    std::string older = log + ".1";
    std::string target = dir + "/elsewhere";
    std::string other = dir + "/OTHER.LOG";
    // Each step changes the file under the log's path between two lines, as other
    // programs, a log rotation or the user may, then appends a line.
    struct Step {
        // The steps build on one another: each expected text includes what the earlier steps left
        // in the log, so their order matters.
        const char* name;
        std::function<void()> change;
        const char* line;
        bool fWritten;
        const char* log;  // the log's whole text after the step
    };
    auto append = [](const std::string& path, const char* text) { std::ofstream(path, std::ios::app) << text; };
    // clang-format off
    const Step steps[] = {
        {"the first line", [] {}, "one", true, "one\n"},
        {"another writer appended", [&] { append(log, "other\n"); }, "two", true, "one\nother\ntwo\n"},
        {"the file deleted", [&] { unlink(log.c_str()); }, "three", true, "three\n"},
        {"the file replaced by a new one", [&] {
             // The rename puts a different file under the same path. A descriptor kept from the
             // step before would still write to the old file, which no longer has a name, and
             // "four" would be lost.
             std::ofstream(dir + "/new") << "fresh\n";
             rename((dir + "/new").c_str(), log.c_str());
         }, "four", true, "fresh\nfour\n"},
        {"the file moved away", [&] { rename(log.c_str(), (dir + "/moved").c_str()); }, "five", true, "five\n"},
        {"a FIFO planted in its place", [&] {
             // Opening a FIFO for writing normally waits until someone reads it, so this step also
             // shows that the append returns instead of hanging.
             unlink(log.c_str());
             mkfifo(log.c_str(), 0666);
         }, "six", false, nullptr},
        {"the FIFO gone again", [&] { unlink(log.c_str()); }, "seven", true, "seven\n"},
        {"a line to another log between", [&] { ASSERT_TRUE(AppendRunLogLine(other.c_str(), "elsewhere")); },
         "eight", true, "seven\neight\n"},
    };
    // clang-format on
    std::ofstream(target) << "keep\n";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(AppendRunLogLine(log.c_str(), step.line), step.fWritten ? TRUE : FALSE);
        // Null for the FIFO step: ReadWhole would itself wait there for a writer.
        if (step.log) {
            EXPECT_EQ(ReadWhole(log), step.log);
            struct stat st;
            // lstat looks at the path itself, so a link to a regular file would not pass for the
            // log.
            ASSERT_EQ(lstat(log.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
    }
    EXPECT_EQ(ReadWhole(target), "keep\n");
    EXPECT_EQ(ReadWhole(dir + "/moved"), "fresh\nfour\n") << "a line went into the file moved away";
    EXPECT_EQ(ReadWhole(other), "elsewhere\n");
    // The file made anew here is private, as the first one was.
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Rotation with the descriptor held: the lines go on in order across the parts.
    std::vector<std::string> lines;
    for (int i = 0; i < 12; i++) {
        lines.push_back("rotated " + std::to_string(i) + std::string(20, 'r'));
        ASSERT_TRUE(AppendRunLogLine(log.c_str(), lines.back(), 100)) << i;
    }
    // Each line is at least 30 bytes, so four of them need 120 and cannot share a part of 100: the
    // tail has to join both files in the right order.
    EXPECT_EQ(ReadRunLogTail(log.c_str(), 4), (std::vector<std::string>{lines[8], lines[9], lines[10], lines[11]}));
    struct stat rotated;
    ASSERT_EQ(stat(older.c_str(), &rotated), 0);
    EXPECT_LE(rotated.st_size, 100);

    // The descriptor held for the log is not handed to the programs started.
    int held = -1;
    for (int fd = 3; fd < 1024; fd++) {
        // readlink adds no closing zero, so the buffer starts as zeros and the call below is given
        // one byte less than its size.
        char name[PATH_MAX] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(link.c_str(), name, sizeof(name) - 1) > 0 && log == name) held = fd;
    }
    // Holding a descriptor open is not required here; but if one is, it must close on exec.
    if (held >= 0) {
        EXPECT_TRUE(fcntl(held, F_GETFD) & FD_CLOEXEC);
    }
}

// What is in the place of the log or its older part is read only when it is a
// regular file of the user's: anything else is named, never waited on or shown.
TEST_F(RunLogTest, WhatIsNotTheUsersFileIsNamedAndLeftUnread) {
    const bool root = geteuid() == 0;
    std::string older = log + ".1";
    std::string mine = dir + "/mine";
    // clang-format off
    const struct {
        const char* row;
        std::function<void()> plant;
        bool needsRoot;
        const char* why;  // "" when it is read
    } cases[] = {
        {"a FIFO as the log", [&] { mkfifo(log.c_str(), 0666); }, false, "It is a FIFO, not a regular file"},
        {"a FIFO as the older part", [&] { mkfifo(older.c_str(), 0666); }, false, "It is a FIFO, not a regular file"},
        {"a directory as the log", [&] { mkdir(log.c_str(), 0700); }, false, "It is a directory, not a regular file"},
        {"another user's 0666 log", [&] {
             std::ofstream(log) << "\x1b]0;planted\x07\n";
             chown(log.c_str(), 65534, 65534);
             chmod(log.c_str(), 0666);
         }, true, "It belongs to another user"},
        {"another user's link to the user's file", [&] {
             symlink(mine.c_str(), log.c_str());
             lchown(log.c_str(), 65534, 65534);
         }, true, "It is a link made by another user"},
        {"the user's own link to the user's file", [&] { symlink(mine.c_str(), log.c_str()); }, false, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        if (c.needsRoot && !root) continue;
        // The row before may have left a file, a FIFO, a link or a directory under this name.
        // unlink does not remove a directory and rmdir removes nothing else, so both are tried.
        unlink(log.c_str());
        rmdir(log.c_str());
        unlink(older.c_str());
        std::ofstream(mine) << "mine\n";
        c.plant();
        std::string why;
        std::vector<std::string> lines = ReadRunLogTail(log.c_str(), 5, &why);
        char* outText = nullptr;
        char* errText = nullptr;
        size_t outSize = 0, errSize = 0;
        // The buffer and size of a memory stream can be relied on only after a flush or close, so
        // the strings are built after both fclose calls; the buffers are then the test's to free.
        FILE* out = open_memstream(&outText, &outSize);
        FILE* err = open_memstream(&errText, &errSize);
        int status = PrintRunLog(log.c_str(), out, err, 5);
        fclose(out);
        fclose(err);
        std::string printed(outText, outSize), complaint(errText, errSize);
        free(outText);
        free(errText);
        if (c.why[0] == '\0') {
            EXPECT_EQ(why, "");
            EXPECT_EQ(lines, std::vector<std::string>{"mine"});
            EXPECT_EQ(status, 0);
            continue;
        }
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(printed, "") << "nothing of it is printed";
        EXPECT_NE(complaint.find(c.why), std::string::npos) << complaint;
        // Both sides must agree: the complaint names the ".1" file in the row with the older part
        // at fault, and does not in the others.
        EXPECT_EQ(std::string(c.row).find("older") == std::string::npos, complaint.find(".1:") == std::string::npos)
            << "the file named is the one at fault: " << complaint;
        // Nor is a line appended to anything but a regular file of the user's.
        bool appended = AppendRunLogLine(log.c_str(), "line");
        // In the row of the older part nothing stands in the log's own place, so whether the
        // append succeeds is left open there.
        if (std::string(c.row).find("older") == std::string::npos) {
            EXPECT_FALSE(appended);
        }
        // This matters most for the other user's link, which points here: an append that followed
        // it would have added a line.
        EXPECT_EQ(ReadWhole(mine), "mine\n");
    }
}

// A rotation that cannot move the log aside keeps logging into the log itself.
TEST_F(RunLogTest, FailedRotationLogsOnInTheCurrentFile) {
    std::string older = log + ".1";
    // A file cannot be renamed over a directory, so every rotation fails from here on.
    ASSERT_EQ(mkdir(older.c_str(), 0700), 0);
    std::string expected;
    for (int i = 0; i < 8; i++) {
        std::string line = "line " + std::to_string(i) + std::string(30, 'x');
        // A line is 37 bytes: two make 74, a third would make 111 and call for a rotation. From
        // there on the limit of 100 gives way, so that no line is lost.
        ASSERT_TRUE(AppendRunLogLine(log.c_str(), line, 100)) << i;
        expected += line + "\n";
    }
    EXPECT_EQ(ReadWhole(log), expected);
    struct stat st;
    ASSERT_EQ(lstat(older.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the directory in the older part's place is left as it is";
}

// A directory others may write gets no log at all; a sticky one holds the user's own.
TEST_F(RunLogTest, NoLogInADirectoryOthersMayWrite) {
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    EXPECT_FALSE(AppendRunLogLine(log.c_str(), "line"));
    struct stat st;
    // The refusal must come before anything is created; lstat would find even an empty file.
    EXPECT_NE(lstat(log.c_str(), &st), 0) << "a file was made there";
    // With the sticky bit, others may still add files but can no longer rename or delete the
    // user's log, which is why the same open mode is accepted now.
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    EXPECT_TRUE(AppendRunLogLine(log.c_str(), "line"));
    chmod(dir.c_str(), 0700);
}

}  // namespace
