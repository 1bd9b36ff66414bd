// The user's state files: where they are, what may be read as one, and how one
// is written (whole, 0600, only over the user's own file).
#include "pm/system/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory under /tmp and points HOME into it, so PmStateFilePath,
// PmReadStateFile and PmWriteStateFile work on a throwaway tree and not on the real user's state.
// SetUp works out the folder these functions should use, and the tests compare with it or put
// files, links and a FIFO there by hand. TearDown puts HOME back and deletes the tree. The
// environment belongs to the whole process, so two of these tests must not run at once in one
// process.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tavorine-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const char* home = std::getenv("HOME");
        // Copied at once, because the pointer from getenv may no longer hold after setenv.
        savedHome = home ? home : "";
        setenv("HOME", (dir + "/home").c_str(), 1);
        unsetenv("XDG_STATE_HOME");
        // Only a name so far: not even home exists yet, so a write has to make every folder on the
        // way.
        folder = dir + "/home/.local/state/tavorine";
    }
    void TearDown() override {
        setenv("HOME", savedHome.c_str(), 1);
        unsetenv("XDG_STATE_HOME");
        // With an error code remove_all reports a failure there and does not throw out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir, savedHome, folder;
};

TEST_F(StateFileTest, PathFollowsTheStateHomeWhenItIsAbsolute) {
    std::string path;
    ASSERT_TRUE(PmStateFilePath("main-window", &path));
    EXPECT_EQ(path, folder + "/main-window");
    setenv("XDG_STATE_HOME", "/var/state/", 1);
    ASSERT_TRUE(PmStateFilePath("main-window", &path));
    EXPECT_EQ(path, "/var/state/tavorine/main-window");
    // A relative one is as if none were set.
    setenv("XDG_STATE_HOME", "state", 1);
    ASSERT_TRUE(PmStateFilePath("main-window", &path));
    EXPECT_EQ(path, folder + "/main-window");
    // None of these is a plain file name inside the folder: two name directories, two hold a slash
    // and one is empty.
    for (const char* name : {"", ".", "..", "a/b", "/abs"}) EXPECT_FALSE(PmStateFilePath(name, &path)) << name;
    // With neither variable absolute the call fails; a relative path would depend on the working
    // directory.
    setenv("HOME", "relative", 1);
    unsetenv("XDG_STATE_HOME");
    EXPECT_FALSE(PmStateFilePath("main-window", &path));
}

TEST_F(StateFileTest, WriteMakesThePrivateFolderAndReplacesTheFileWhole) {
    ASSERT_EQ(PmWriteStateFile("main-window", "first\n"), NO_ERROR);
    ASSERT_EQ(PmWriteStateFile("main-window", "second\n"), NO_ERROR);
    std::string text;
    ASSERT_EQ(PmReadStateFile("main-window", &text, 64), NO_ERROR);
    EXPECT_EQ(text, "second\n");
    struct stat st;
    ASSERT_EQ(stat((folder + "/main-window").c_str(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits, so none of those may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const std::string& d : {dir + "/home/.local", dir + "/home/.local/state", folder}) {
        ASSERT_EQ(stat(d.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a temp file stayed";
}

TEST_F(StateFileTest, ReadRefusesWhatIsNotTheUsersOwnFile) {
    // Not empty at first, so the check below shows that a failed read clears the caller's string.
    std::string text = "left";
    EXPECT_EQ(PmReadStateFile("main-window", &text, 64), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, "");
    fs::create_directories(folder);
    std::string path = folder + "/main-window";

    // One byte over the limit of 64: the read hands back nothing, not the first 64 bytes.
    std::ofstream(path) << std::string(65, 'x');
    EXPECT_EQ(PmReadStateFile("main-window", &text, 64), ERROR_READ_FAULT);
    EXPECT_EQ(text, "");
    fs::remove(path);

    // A FIFO would hold the start until someone wrote into it.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(PmReadStateFile("main-window", &text, 64), ERROR_ACCESS_DENIED);
    EXPECT_EQ(PmWriteStateFile("main-window", "size\n"), ERROR_ACCESS_DENIED);
    fs::remove(path);

    // The user's own link is followed, to read and to write; the link stays.
    std::ofstream(dir + "/target") << "kept\n";
    fs::create_symlink(dir + "/target", path);
    ASSERT_EQ(PmReadStateFile("main-window", &text, 64), NO_ERROR);
    EXPECT_EQ(text, "kept\n");
    // Renaming a new file over path would replace the link and leave the target at "kept", which
    // the next two checks would show.
    ASSERT_EQ(PmWriteStateFile("main-window", "new\n"), NO_ERROR);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(Read(dir + "/target"), "new\n");

    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    // Another user's link, and another user's file, are neither read nor written.
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    // lchown changed the link and not its target, so the link's owner alone causes the refusal.
    EXPECT_EQ(PmReadStateFile("main-window", &text, 64), ERROR_ACCESS_DENIED);
    EXPECT_EQ(PmWriteStateFile("main-window", "size\n"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(dir + "/target"), "new\n");
    fs::remove(path);
    std::ofstream(path) << "theirs\n";
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PmReadStateFile("main-window", &text, 64), ERROR_ACCESS_DENIED);
    EXPECT_EQ(PmWriteStateFile("main-window", "size\n"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(path), "theirs\n");
    // A folder others may write is refused for writing.
    fs::remove(path);
    // With path gone, only the folder's mode is left as a reason to refuse.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(PmWriteStateFile("main-window", "size\n"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
