// The plain decisions about the configuration file: who may change it, when it has
// changed, which names are our temporary files, and the command that mends it.
#include "store/file_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// All other fields stay zero, so a verdict in the table below can come only from the owner and the
// mode bits.
struct stat Stat(uid_t uid, mode_t mode) {
    struct stat st = {};
    st.st_uid = uid;
    st.st_mode = mode;
    return st;
}

// Root may own the directory but not the file. A sticky directory that others may write passes
// only when the file exists and is the user's, since the sticky bit keeps others from renaming or
// deleting it; with no file yet, anyone could create it. Another user's file there gives the
// directory's verdict, not TRUST_FILE_OWNER.
TEST(FileGuard, TrustTable) {
    const uid_t me = 1000, other = 1001;
    struct Case {
        const char* row;
        uid_t fileUid;
        mode_t fileMode;
        bool noFile;
        uid_t dirUid;
        mode_t dirMode;
        TRUSTVERDICT verdict;
    } cases[] = {
        {"the user's file in the user's directory", me, S_IFREG | 0600, false, me, S_IFDIR | 0755, TRUST_OK},
        {"readable by all is fine", me, S_IFREG | 0644, false, me, S_IFDIR | 0755, TRUST_OK},
        {"read-only file", me, S_IFREG | 0400, false, me, S_IFDIR | 0555, TRUST_OK},
        {"root owns the directory", me, S_IFREG | 0600, false, 0, S_IFDIR | 0755, TRUST_OK},
        {"group may write the file", me, S_IFREG | 0620, false, me, S_IFDIR | 0755, TRUST_FILE_WRITABLE},
        {"others may write the file", me, S_IFREG | 0602, false, me, S_IFDIR | 0755, TRUST_FILE_WRITABLE},
        {"0666 file", me, S_IFREG | 0666, false, me, S_IFDIR | 0755, TRUST_FILE_WRITABLE},
        {"another user's file", other, S_IFREG | 0600, false, me, S_IFDIR | 0755, TRUST_FILE_OWNER},
        {"root's file", 0, S_IFREG | 0644, false, me, S_IFDIR | 0755, TRUST_FILE_OWNER},
        {"another user's directory", me, S_IFREG | 0600, false, other, S_IFDIR | 0755, TRUST_DIR_OWNER},
        {"group may write the directory", me, S_IFREG | 0600, false, me, S_IFDIR | 0775, TRUST_DIR_WRITABLE},
        {"others may write root's directory", me, S_IFREG | 0600, false, 0, S_IFDIR | 0777, TRUST_DIR_WRITABLE},
        {"sticky directory, the user's file", me, S_IFREG | 0600, false, 0, S_IFDIR | 01777, TRUST_OK},
        {"sticky directory, another user's file", other, S_IFREG | 0600, false, 0, S_IFDIR | 01777, TRUST_DIR_WRITABLE},
        {"sticky directory, no file yet", 0, 0, true, 0, S_IFDIR | 01777, TRUST_DIR_WRITABLE},
        {"no file, the user's directory", 0, 0, true, me, S_IFDIR | 0700, TRUST_OK},
        {"no file, a directory others may write", 0, 0, true, me, S_IFDIR | 0757, TRUST_DIR_WRITABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        struct stat file = Stat(c.fileUid, c.fileMode), dir = Stat(c.dirUid, c.dirMode);
        // A null pointer stands for a file that does not exist, so the zero uid and mode in those
        // rows are not read as a file of root's.
        EXPECT_EQ(CheckTrust(c.noFile ? nullptr : &file, dir, me), c.verdict);
    }
}

TEST(FileGuard, StampTellsEveryChange) {
    struct stat base = {};
    base.st_dev = 5;
    base.st_ino = 77;
    base.st_size = 111024;
    base.st_mtim = {1700000000, 123456789};
    base.st_ctim = {1700000000, 123456789};
    const FILESTAMP stamp = StampFromStat(base);
    EXPECT_TRUE(SameStamp(stamp, StampFromStat(base)));
    struct Change {
        const char* row;
        void (*apply)(struct stat& st);
    } changes[] = {
        {"another inode (replaced)", [](struct stat& st) { st.st_ino = 78; }},
        {"another device", [](struct stat& st) { st.st_dev = 6; }},
        {"cut", [](struct stat& st) { st.st_size = 1000; }},
        {"rewritten a nanosecond later", [](struct stat& st) { st.st_mtim.tv_nsec++; }},
        {"mode or owner changed", [](struct stat& st) { st.st_ctim.tv_sec++; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.row);
        // Each row starts from a fresh copy of the base and alters one field, so a field that the
        // stamp leaves out fails under its own row name.
        struct stat st = base;
        c.apply(st);
        EXPECT_FALSE(SameStamp(stamp, StampFromStat(st)));
    }
    // An error has a stamp of its own, told apart by errno: a file that stays missing is
    // unchanged, while one that goes from missing to unreadable has changed.
    EXPECT_TRUE(SameStamp(StampFromError(ENOENT), StampFromError(ENOENT)));
    EXPECT_FALSE(SameStamp(stamp, StampFromError(ENOENT)));
    EXPECT_FALSE(SameStamp(StampFromError(ENOENT), StampFromError(EACCES)));
}

// A name is ours when one of the two file names, in exact case, is followed by a dot and six
// letters or digits. "ab.def" has six characters, but its dot rules it out.
TEST(FileGuard, OurTemporaryNames) {
    // clang-format off
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"TAVORINE.CFG.a1B2c3", true}, {"TAVORINE.BAK.ZZZZZZ", true}, {"TAVORINE.CFG", false},
        {"TAVORINE.BAK", false},       {"TAVORINE.CFG.abc", false},   {"TAVORINE.CFG.abcdefg", false},
        {"TAVORINE.CFG.ab.def", false}, {"tavorine.cfg.abcdef", false}, {"X.TAVORINE.CFG.abcdef", false},
        {"TAVORINE.CFGXabcdef", false},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(IsOurTempName(c.name), c.ours) << c.name;
}

TEST(FileGuard, FixCommandQuotesThePath) {
    char quoted[64];
    // Nothing can be escaped inside single quotes, so the quote in "it's" closes the string, adds
    // an escaped quote and opens the string again.
    QuoteForShell("/home/a b/it's", quoted, sizeof(quoted));
    EXPECT_STREQ(quoted, "'/home/a b/it'\\''s'");
    QuoteForShell("/a/very/long/path/that/does/not/fit", quoted, 12);
    EXPECT_STREQ(quoted, "") << "a command cut short is never given";

    char text[2048];
    // The first path is the configuration file, the second the file or directory at fault; the
    // command must name the second.
    FormatUntrustedText(TRUST_FILE_WRITABLE, "/opt/t/TAVORINE.CFG", "/opt/t/TAVORINE.CFG", "ann", text, sizeof(text));
    EXPECT_NE(std::string(text).find("/opt/t/TAVORINE.CFG\n"), std::string::npos) << text;
    // The newlines on both sides check that the command has a line to itself, so it can be copied
    // whole.
    EXPECT_NE(std::string(text).find("\nchmod go-w '/opt/t/TAVORINE.CFG'\n"), std::string::npos) << text;
    FormatUntrustedText(TRUST_DIR_WRITABLE, "/opt/t/TAVORINE.CFG", "/opt/t", "ann", text, sizeof(text));
    EXPECT_NE(std::string(text).find("\nchmod go-w '/opt/t'\n"), std::string::npos) << text;
    FormatUntrustedText(TRUST_FILE_OWNER, "/opt/t/TAVORINE.CFG", "/opt/t/TAVORINE.CFG", "ann", text, sizeof(text));
    // The order matters: chmod needs ownership, so it comes after chown and needs no sudo of its
    // own. With && it does not run when chown fails.
    EXPECT_NE(std::string(text).find("\nsudo chown ann '/opt/t/TAVORINE.CFG' && chmod go-w '/opt/t/TAVORINE.CFG'\n"),
              std::string::npos)
        << text;
    FormatUntrustedText(TRUST_DIR_OWNER, "/opt/t/TAVORINE.CFG", "/opt/t", "ann", text, sizeof(text));
    EXPECT_NE(std::string(text).find("\nsudo chown ann '/opt/t' && chmod go-w '/opt/t'\n"), std::string::npos) << text;
}

}  // namespace
