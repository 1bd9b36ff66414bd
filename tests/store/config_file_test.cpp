// Loading and saving the configuration file, with and without backup, on a sound file system.
#include "store_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;
namespace fs = std::filesystem;

namespace {

class ConfigFile : public ::testing::Test {
protected:
    TempDir dir;
    BoxRecorder boxes;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        UseConfigIn(dir.path);
        std::memset(&event_info, 0, sizeof(event_info));
    }
};

TEST_F(ConfigFile, MissingFileShowsBoxLeavesEmptyTableAndFirstSaveCreatesItWithoutBackup) {
    std::memset(&event_info, 0x5A, sizeof(event_info));
    LoadEventTable(kOwner);
    ASSERT_EQ(boxes.calls.size(), 1u);
    ExpectStoreBox(boxes.calls[0], kOwner, "MISSING .CFG FILE", kMissingText);
    EXPECT_EQ(TableBytes(), Image(sizeof(EventTable), 0));

    ASSERT_EQ(AppendEvent(), 0);
    std::strcpy(event_info.events[0].name, "First");
    Image expected = TableBytes();
    EXPECT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(boxes.calls.size(), 1u) << "the first save must not show anything";
    EXPECT_EQ(ReadBytes(dir.Cfg()), expected);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"TAVORINE.CFG"});
}

TEST_F(ConfigFile, ShortFileKeepsWhatWasReadAndZeroesTheRest) {
    Image full = BuildImage({{"One", "/bin/one", "p1", "00:10", " YYYYYYY", "Y", 'Y', 15, 11, 0x11},
                             {"Two", "/bin/two", "p2", "00:20", " NNNNNNY", "N", 'Y', 15, 0, 0x22}});
    // 1000 bytes: the header, slot 0 and the first 34 bytes of slot 1 (its id and most of its name).
    WriteBytes(dir.Cfg(), Image(full.begin(), full.begin() + 1000));
    LoadEventTable(kOwner);
    ASSERT_EQ(boxes.calls.size(), 1u);
    // The cut record is no event the editor could store: it does not start.
    ExpectStoreBox(boxes.calls[0], kOwner, ".CFG FILE ERROR", ReadTextHolding(1).c_str());
    EXPECT_FALSE(eventHeldBack[0]);
    EXPECT_TRUE(eventHeldBack[1]);
    Image expected(sizeof(EventTable), 0);
    std::copy(full.begin(), full.begin() + 1000, expected.begin());
    EXPECT_EQ(TableBytes(), expected);
    EXPECT_STREQ(event_info.events[1].name, "Two");
}

TEST_F(ConfigFile, LongerFileLoadsSilentlyAndNextSaveCutsIt) {
    Image image = BuildImage(FiveEvents(), 1, 2);
    Image longer = image;
    longer.insert(longer.end(), 777, 0xEE);
    WriteBytes(dir.Cfg(), longer);
    LoadEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(TableBytes(), image);
    SaveEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(ReadBytes(dir.Cfg()), image);
}

// Bytes nobody interprets (header and record reserved bytes, free slots, text behind
// the terminators) go through a load and a save unchanged.
TEST_F(ConfigFile, SaveCarriesEveryUninterpretedByte) {
    Image image = BuildImage(FiveEvents());
    EventTable* t = TableOf(image);
    t->eventCount = 3;  // slots 3 and 4 are free now but keep what they held
    std::memcpy(t->events[0].program + 20, "left behind", 11);
    t->events[249].recordReserved[48] = 0x99;
    WriteBytes(dir.Cfg(), image);
    LoadEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    SaveEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(ReadBytes(dir.Cfg()), image);
}

TEST_F(ConfigFile, BackupIsOneGenerationBack) {
    Image first = BuildImage(FiveEvents());
    WriteBytes(dir.Cfg(), first);
    LoadEventTable(kOwner);

    std::strcpy(event_info.events[0].program, "/bin/changed-once");
    Image second = TableBytes();
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(ReadBytes(dir.Cfg()), second);
    EXPECT_EQ(ReadBytes(dir.Bak()), first);
    EXPECT_STREQ(backupPath, dir.Bak().c_str());

    DeleteEvent(1);
    Image third = TableBytes();
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(ReadBytes(dir.Cfg()), third);
    EXPECT_EQ(ReadBytes(dir.Bak()), second);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"TAVORINE.BAK", "TAVORINE.CFG"}));
}

// A new file is 0600 whatever the umask; an existing one keeps its mode less any
// write bit for the group and others.
TEST_F(ConfigFile, SavedFileKeepsItsModeLessGroupAndOtherWriteAndANewFileIs0600) {
    // clang-format off
    struct Case {
        int before;  // -1: no file yet
        mode_t umask;
        mode_t after;
    } cases[] = {
        {-1, 000, 0600}, {-1, 022, 0600}, {-1, 027, 0600}, {-1, 0277, 0600},
        {0640, 022, 0640}, {0600, 000, 0600}, {0666, 000, 0644}, {0664, 022, 0644}, {0620, 022, 0600},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << std::oct << c.before << " umask " << c.umask);
        fs::remove(dir.Cfg());
        if (c.before >= 0) {
            WriteBytes(dir.Cfg(), BuildImage(FiveEvents()));
            ASSERT_EQ(chmod(dir.Cfg().c_str(), (mode_t)c.before), 0);
        }
        LoadEventTable(kOwner);
        boxes.calls.clear();
        mode_t old = umask(c.umask);
        BOOL saved = SaveEventTableWithBackup(kOwner);
        umask(old);
        EXPECT_TRUE(saved);
        EXPECT_TRUE(boxes.calls.empty()) << boxes.calls[0].text;
        struct stat st;
        ASSERT_EQ(stat(dir.Cfg().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        if (c.before >= 0) {
            ASSERT_EQ(stat(dir.Bak().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, (mode_t)c.before & ~(mode_t)022) << "the backup";
        }
        fs::remove(dir.Bak());
    }
}

TEST_F(ConfigFile, ConfigurationThatIsALinkIsSavedAtItsTarget) {
    TempDir elsewhere;
    fs::path target = elsewhere.path / "real.cfg";
    WriteBytes(target, BuildImage(FiveEvents()));
    fs::create_symlink(target, dir.Cfg());
    LoadEventTable(kOwner);
    DeleteEvent(0);
    Image expected = TableBytes();
    SaveEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_TRUE(fs::is_symlink(dir.Cfg()));
    EXPECT_EQ(ReadBytes(target), expected);
    EXPECT_EQ(Entries(elsewhere.path), std::vector<std::string>{"real.cfg"});
}

}  // namespace
