// DosCopy: the backup's copy; its results and what it leaves behind on refusal.
#include "store_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

using namespace storetest;
namespace fs = std::filesystem;

namespace {

TEST(DosCopy, ResultsAndTargets) {
    TempDir dir;
    const Image source = BuildImage(FiveEvents());
    // The old target differs from the source in both length and content, so a kept, a replaced and
    // a half-written target can be told apart.
    const Image previous(5000, 0x42);
    fs::path src = dir.path / "src", dst = dir.path / "dst";
    struct Case {
        const char* row;
        bool sourceExists;
        bool targetExists;
        ULONG option;
        APIRET rc;
        bool targetIsSource;  // else the target still holds the previous bytes (or is absent)
    } cases[] = {
        {"replaces an existing target", true, true, DCPY_EXISTING, NO_ERROR, true},
        {"creates a new target", true, false, DCPY_EXISTING, NO_ERROR, true},
        {"keeps an existing target without DCPY_EXISTING", true, true, 0, ERROR_FILE_EXISTS, false},
        {"missing source", false, true, DCPY_EXISTING, ERROR_FILE_NOT_FOUND, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Both names are cleared because each row starts from its own set of files. Removing a
        // file that is absent is no error here.
        fs::remove(src);
        fs::remove(dst);
        if (c.sourceExists) WriteBytes(src, source);
        if (c.targetExists) WriteBytes(dst, previous);
        EXPECT_EQ(DosCopy(src.c_str(), dst.c_str(), c.option), c.rc);
        if (c.targetIsSource) {
            EXPECT_EQ(ReadBytes(dst), source);
        } else if (c.targetExists) {
            EXPECT_EQ(ReadBytes(dst), previous);
        }
        // The names are pushed in alphabetical order because the whole list is compared, order
        // included. A temporary file left behind would show up as an extra entry, on success as
        // well as on refusal.
        std::vector<std::string> expected;
        if (c.targetExists || c.targetIsSource) expected.push_back("dst");
        if (c.sourceExists) expected.push_back("src");
        EXPECT_EQ(Entries(dir.path), expected);
    }
    // The last row ran without a source, so it is written again. Otherwise the next call could
    // fail for the missing source instead of the missing target directory, which has its own code,
    // ERROR_PATH_NOT_FOUND.
    WriteBytes(src, source);
    EXPECT_EQ(DosCopy(src.c_str(), (dir.path / "no/such/dir/x").c_str(), DCPY_EXISTING), (APIRET)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCopy("", dst.c_str(), DCPY_EXISTING), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST(DosCopy, CopyTakesTheSourcesPermissionBits) {
    TempDir dir;
    fs::path src = dir.path / "src", dst = dir.path / "dst";
    WriteBytes(src, Image(300000, 0x17));
    WriteBytes(dst, Image(10, 0x01));
    // chmod sets the bits exactly, without the umask. 0604 lets others read but not the group, a
    // mode that a newly created file would hardly get by default, so finding it on the target
    // shows that it was taken from the source.
    ASSERT_EQ(chmod(src.c_str(), 0604), 0);
    ASSERT_EQ(DosCopy(src.c_str(), dst.c_str(), DCPY_EXISTING), (APIRET)NO_ERROR);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(ReadBytes(dst), Image(300000, 0x17));
}

// The step that the copy and the save share: a failure at any point leaves the old
// target and no temporary file; success puts the new bytes in place with their mode.
TEST(PmReplaceFile, WholeNewFileOrTheOldOneAndNothingBeside) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    // The new content is shorter than the old on purpose: writing it over the old file without
    // cutting it would leave 1000 old bytes at the end, and the comparison would fail.
    const Image old(3000, 0x11), fresh(2000, 0x22);
    // A fill gets the descriptor of the new file and answers with a result code. A short write
    // counts as a failure here, just like an error from write.
    auto fillFresh = [&](int fd) {
        return write(fd, fresh.data(), fresh.size()) == (ssize_t)fresh.size() ? (APIRET)NO_ERROR
                                                                              : (APIRET)ERROR_WRITE_FAULT;
    };
    // Writes 1000 of the 2000 bytes before it fails, so there is a partly filled file to get rid
    // of and not merely an empty one.
    auto fillHalfThenFail = [&](int fd) {
        (void)!write(fd, fresh.data(), fresh.size() / 2);
        return (APIRET)ERROR_DISK_FULL;
    };
    struct Case {
        const char* row;
        bool targetExists;
        bool fillFails;
        APIRET rc;
    } cases[] = {
        {"replaces an existing file", true, false, NO_ERROR},
        {"creates a new file", false, false, NO_ERROR},
        {"a failed fill keeps the old file", true, true, ERROR_DISK_FULL},
        {"a failed fill makes no file", false, true, ERROR_DISK_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        fs::remove(target);
        if (c.targetExists) WriteBytes(target, old);
        struct stat written {};
        // Starts at -1, so that the 0 expected below must have been stored by the call.
        int errTemp = -1;
        // The two lambdas have different types, so the choice is made between two whole calls and
        // not between two arguments. An id of -1 is what chown takes as "leave unchanged".
        APIRET rc =
            c.fillFails
                ? PmReplaceFile(target.c_str(), fillHalfThenFail, 0640, (uid_t)-1, (gid_t)-1, &written, &errTemp)
                : PmReplaceFile(target.c_str(), fillFresh, 0640, (uid_t)-1, (gid_t)-1, &written, &errTemp);
        EXPECT_EQ(rc, c.rc);
        // errTemp stays 0 even when the fill fails, since it tells only about making the temporary
        // file. A caller can thus tell a full disk during the fill from a directory that takes no
        // new file.
        EXPECT_EQ(errTemp, 0);
        if (!c.fillFails) {
            EXPECT_EQ(ReadBytes(target), fresh);
            struct stat now {};
            ASSERT_EQ(stat(target.c_str(), &now), 0);
            EXPECT_EQ(now.st_mode & 07777, 0640u);
            // The inode reported by the call is the one now found under the target's name, so the
            // caller can recognise its own file later.
            EXPECT_EQ(now.st_ino, written.st_ino);
        } else if (c.targetExists) {
            EXPECT_EQ(ReadBytes(target), old);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        std::vector<std::string> expected;
        if (c.targetExists || !c.fillFails) expected.push_back("target");
        EXPECT_EQ(Entries(dir.path), expected);
    }
}

// No temporary file can be made: the caller learns why, to write in place or to
// refuse. (A directory that takes no new file, EACCES, needs an unprivileged user:
// SaveFaults.PermissionsOfAnUnprivilegedUser drives it through the save.)
TEST(PmReplaceFile, ToldWhenNoTemporaryFileCanBeMade) {
    TempDir dir;
    int errTemp = 0;
    bool filled = false;
    auto fill = [&](int) {
        filled = true;
        return (APIRET)NO_ERROR;
    };
    fs::path missing = dir.path / "no-such-dir" / "target";
    // The result is the translated code, while errTemp carries the plain errno, here ENOENT. The
    // fill must not run at all, as there is no file to fill.
    EXPECT_EQ(PmReplaceFile(missing.c_str(), fill, 0600, (uid_t)-1, (gid_t)-1, nullptr, &errTemp),
              (APIRET)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(errTemp, ENOENT);
    EXPECT_FALSE(filled);
}

// The last check, asked right before the rename: it sees the whole new file (synced,
// with its mode), and its refusal leaves the target as another program left it.
TEST(PmReplaceFile, TheCheckBeforeTheRenameCanKeepTheTarget) {
    // The outside file has the same length as the old one but other bytes, so the final comparison
    // shows which of the three files is in place.
    const Image old(3000, 0x11), fresh(2000, 0x22), outside(3000, 0x33);
    auto fill = [&](int fd) {
        return write(fd, fresh.data(), fresh.size()) == (ssize_t)fresh.size() ? (APIRET)NO_ERROR
                                                                              : (APIRET)ERROR_WRITE_FAULT;
    };
    struct Case {
        const char* row;
        APIRET answer;
        const Image& expected;
    } cases[] = {
        {"the check passes: the new file takes the place", NO_ERROR, fresh},
        {"the check refuses: the file renamed in meanwhile stays", ERROR_ACCESS_DENIED, outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Each row has its own directory, made inside the loop, so no file of one row can appear
        // in the listing of the next.
        TempDir dir;
        const fs::path target = dir.path / "target";
        WriteBytes(target, old);
        std::vector<std::string> seen;
        auto check = [&]() -> APIRET {
            // Another program replaces the target while the new file is on its way.
            WriteBytes(dir.path / "planted", outside);
            // The rename uses up "planted", so apart from the target the listing below can hold
            // only the new file that is still waiting under its temporary name.
            fs::rename(dir.path / "planted", target);
            for (const auto& name : Entries(dir.path)) {
                struct stat st {};
                if (name != "target" && stat((dir.path / name).c_str(), &st) == 0)
                    seen.push_back(std::to_string(st.st_size) + " " + std::to_string(st.st_mode & 07777));
            }
            // The answer becomes the result of PmReplaceFile: NO_ERROR lets the rename go ahead,
            // any other code here keeps the target and is handed back unchanged.
            return c.answer;
        };
        int errTemp = -1;
        EXPECT_EQ(PmReplaceFile(target.c_str(), fill, 0640, (uid_t)-1, (gid_t)-1, nullptr, &errTemp, check), c.answer);
        // 2000 is the size of the new content and 416 is 0640 in decimal (6 * 64 + 4 * 8). A
        // single entry also shows that the check was asked just once.
        EXPECT_EQ(seen, std::vector<std::string>{"2000 416"}) << "the check came before the file was whole";
        EXPECT_EQ(ReadBytes(target), c.expected);
        // The temporary file must be gone after a refusal too, not only after the rename has used
        // it up.
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"target"});
    }
}

// The rule for every file beside the program, on stat values.
TEST(OwnFileRule, KindAndOwner) {
    // Only the mode and the owner are set and the rest is zero, so files of other users, devices
    // and sockets can be tried without root and without making them.
    auto st = [](mode_t mode, uid_t uid) {
        struct stat s = {};
        s.st_mode = mode;
        s.st_uid = uid;
        return s;
    };
    // clang-format off
    const struct {
        const char* row;
        struct stat st;
        BOOL fSocket;
        // The rows are judged for user 1000. A file's permission bits are no fault, as the 0666
        // row shows, but its kind and owner are, and root's file is refused as well.
        const char* fault;  // nullptr when it may be used
    } files[] = {
        {"the user's regular file", st(S_IFREG | 0600, 1000), FALSE, nullptr},
        {"the user's 0666 file", st(S_IFREG | 0666, 1000), FALSE, nullptr},
        {"another user's file", st(S_IFREG | 0666, 65534), FALSE, "It belongs to another user"},
        {"root's file for a user", st(S_IFREG | 0644, 0), FALSE, "It belongs to another user"},
        {"a FIFO", st(S_IFIFO | 0600, 1000), FALSE, "It is a FIFO, not a regular file"},
        {"a directory", st(S_IFDIR | 0700, 1000), FALSE, "It is a directory, not a regular file"},
        {"a device", st(S_IFCHR | 0666, 1000), FALSE, "It is a device, not a regular file"},
        {"a socket where a file goes", st(S_IFSOCK | 0600, 1000), FALSE, "It is a socket, not a regular file"},
        {"the user's socket", st(S_IFSOCK | 0600, 1000), TRUE, nullptr},
        {"another user's socket", st(S_IFSOCK | 0777, 65534), TRUE, "It belongs to another user"},
        {"a file where the socket goes", st(S_IFREG | 0600, 1000), TRUE, "It is a regular file, not a socket"},
    };
    const struct {
        const char* row;
        struct stat st;
        // Directories follow a different rule from files: root may own one, and write access for
        // the group or others is a fault unless the sticky bit is set, which keeps users from
        // renaming or deleting each other's entries.
        const char* fault;
    } dirs[] = {
        {"the user's 0755 directory", st(S_IFDIR | 0755, 1000), nullptr},
        {"root's 0755 directory", st(S_IFDIR | 0755, 0), nullptr},
        {"a 0777 directory", st(S_IFDIR | 0777, 1000), "Its group or other users may write its directory"},
        {"a group-writable directory", st(S_IFDIR | 0775, 1000), "Its group or other users may write its directory"},
        {"a sticky 1777 directory", st(S_IFDIR | 01777, 0), nullptr},
        {"another user's directory", st(S_IFDIR | 0755, 65534), "Its directory belongs to another user"},
    };
    // clang-format on
    for (const auto& c : files) {
        PCSZ fault = PmOwnFileFault(&c.st, 1000, c.fSocket);
        // EXPECT_STREQ takes two null pointers as equal and a null and a text as different, so
        // rows with and without a fault need no separate branches.
        EXPECT_STREQ(fault, c.fault) << c.row;
    }
    for (const auto& c : dirs) EXPECT_STREQ(PmDirFault(&c.st, 1000), c.fault) << c.row;
}

// Opened by the rule: nothing waits on a FIFO, and what is refused is left as it is.
TEST(OwnFileRule, OpenRefusesWithoutWaitingAndLeavesItAlone) {
    TempDir dir;
    fs::path fifo = dir.path / "fifo", file = dir.path / "file", link = dir.path / "link";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(file, Image(10, 0x41));
    fs::create_symlink(file, link);
    PCSZ why = nullptr;
    // A plain open of a FIFO waits for the other end, for reading as well as for writing, and
    // nobody opens it here. A wrong open would therefore hang the test rather than fail it.
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT}) {
        EXPECT_EQ(PmOpenOwnFile(fifo.c_str(), flags, 0600, &why), -1);
        EXPECT_STREQ(why, "It is a FIFO, not a regular file");
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    int fd = PmOpenOwnFile(link.c_str(), O_RDONLY, 0, &why);
    EXPECT_GE(fd, 0) << "the user's own link is followed";
    if (fd >= 0) {
        // Opening without waiting must not leave O_NONBLOCK on the descriptor that is handed out.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a file's reads wait as a file's do";
        close(fd);
    }
    // Giving a file to another user needs root, so an ordinary run ends before these cases.
    if (geteuid() == 0) {
        // lchown changes the link itself and not the file behind it. The file still belongs to the
        // caller, so the link's owner alone causes the refusal.
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        EXPECT_EQ(PmOpenOwnFile(link.c_str(), O_RDONLY, 0, &why), -1);
        EXPECT_STREQ(why, "It is a link made by another user");
        // A backup is never written through it either, wherever it points.
        fs::path src = dir.path / "src";
        WriteBytes(src, BuildImage(FiveEvents()));
        EXPECT_EQ(DosCopy(src.c_str(), link.c_str(), DCPY_EXISTING), (APIRET)ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadBytes(file), Image(10, 0x41));
        // The refused copy must not have put a regular file in the link's place either.
        EXPECT_TRUE(fs::is_symlink(link));
        // The file changes hands only after the link cases, and is then opened by its own name, so
        // each refusal has a single cause. Root could write it regardless of its mode, so the
        // refusal comes from the ownership rule and not from the system's permissions.
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(PmOpenOwnFile(file.c_str(), O_RDONLY, 0, &why), -1);
        EXPECT_STREQ(why, "It belongs to another user");
        EXPECT_EQ(DosCopy(src.c_str(), file.c_str(), DCPY_EXISTING), (APIRET)ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadBytes(file), Image(10, 0x41));
    }
}

}  // namespace
