// The file the user trusts with their events: only a missing file is missing, writes
// go only to regular files, a backup is always a whole image, another program's
// change is read again and never written over, and a file that others can change
// runs nothing.
#include "store_fixture.h"

#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace storetest;
namespace fs = std::filesystem;

namespace {

class FileRules : public ::testing::Test {
protected:
    TempDir dir;
    BoxRecorder boxes;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        UseConfigIn(dir.path);
        std::memset(&event_info, 0, sizeof(event_info));
    }
    // Another program's rewrite: a new file renamed into place, as editors and most tools do.
    void ReplaceByHand(const fs::path& path, const Image& image) {
        fs::path temp = path.string() + ".by-hand";
        WriteBytes(temp, image);
        fs::rename(temp, path);
    }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Things that are not a missing file: each is reported with the path and the reason,
// the table stays empty, and no later save writes the file or its backup.
TEST_F(FileRules, OnlyAMissingFileIsMissing) {
    struct Case {
        const char* row;
        void (*make)(const fs::path& cfg, const fs::path& dir);
        const char* reason;
    } cases[] = {
        {"a directory", [](const fs::path& cfg, const fs::path&) { fs::create_directory(cfg); },
         "It is a directory, not a regular file"},
        {"a FIFO", [](const fs::path& cfg, const fs::path&) { ASSERT_EQ(mkfifo(cfg.c_str(), 0600), 0); },
         "It is a FIFO, not a regular file"},
        {"a link to a FIFO",
         [](const fs::path& cfg, const fs::path& d) {
             ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
             fs::create_symlink(d / "fifo", cfg);
         },
         "It is a FIFO, not a regular file"},
        {"a link to a device", [](const fs::path& cfg, const fs::path&) { fs::create_symlink("/dev/zero", cfg); },
         "It is a device, not a regular file"},
        {"a link loop",
         [](const fs::path& cfg, const fs::path& d) {
             fs::create_symlink(d / "loop-b", cfg);
             fs::create_symlink(cfg, d / "loop-b");
         },
         "Too many levels of symbolic links"},
    };
    const Image backup = BuildImage(FiveEvents());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir d;
        UseConfigIn(d.path);
        boxes.calls.clear();
        c.make(d.Cfg(), d.path);
        WriteBytes(d.Bak(), backup);
        std::vector<std::string> before = Entries(d.path);
        auto type = fs::symlink_status(d.Cfg()).type();
        std::memset(&event_info, 0x5A, sizeof(event_info));
        LoadEventTable(kOwner);
        ASSERT_EQ(boxes.calls.size(), 1u);
        ExpectStoreBox(boxes.calls[0], kOwner, "CANNOT READ .CFG FILE", boxes.calls[0].text.c_str());
        EXPECT_TRUE(Contains(boxes.calls[0].text, d.Cfg().string())) << boxes.calls[0].text;
        EXPECT_TRUE(Contains(boxes.calls[0].text, c.reason)) << boxes.calls[0].text;
        EXPECT_EQ(TableBytes(), Image(sizeof(EventTable), 0));

        ASSERT_EQ(AppendEvent(), 0);
        std::strcpy(event_info.events[0].name, "Typed");
        EXPECT_TRUE(SaveEventTableWithBackup(kOwner));
        SaveEventTable(kOwner);
        EXPECT_EQ(boxes.Captions(), (std::vector<std::string>{"CANNOT READ .CFG FILE", "CANNOT READ .CFG FILE",
                                                              "CANNOT READ .CFG FILE"}));
        EXPECT_TRUE(Contains(boxes.calls[1].text, "not saved")) << boxes.calls[1].text;
        EXPECT_EQ(Entries(d.path), before);
        EXPECT_EQ(ReadBytes(d.Bak()), backup);
        EXPECT_EQ(fs::symlink_status(d.Cfg()).type(), type);
    }
    UseConfigIn(dir.path);
}

// A name that is, or links to, anything but a regular file of the user's is left
// alone; a link to the user's own file is followed and stays a link.
TEST_F(FileRules, SavesWriteOnlyRegularFiles) {
    fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directory(elsewhere);
    const Image image = BuildImage(FiveEvents());
    SetTable(image);

    // The table came from nowhere, so only the target rules decide here.
    struct Case {
        const char* row;
        void (*make)(const fs::path& cfg, const fs::path& elsewhere);
        const char* reason;  // nullptr: saved at the link's target
    } cases[] = {
        {"a link to nothing", [](const fs::path& cfg, const fs::path& e) { fs::create_symlink(e / "none", cfg); },
         "It is a link to nothing"},
        {"a link to a directory", [](const fs::path& cfg, const fs::path& e) { fs::create_symlink(e, cfg); },
         "It is a link to a directory, not to a regular file"},
        {"a link to a device", [](const fs::path& cfg, const fs::path&) { fs::create_symlink("/dev/null", cfg); },
         "It is a link to a device, not to a regular file"},
        {"a socket",
         [](const fs::path& cfg, const fs::path&) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr = {};
             addr.sun_family = AF_UNIX;
             std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", cfg.c_str());
             ASSERT_EQ(bind(s, (sockaddr*)&addr, sizeof(addr)), 0);
             close(s);
         },
         "It is a socket, not a regular file"},
        {"a link to another user's file",
         [](const fs::path& cfg, const fs::path& e) {
             WriteBytes(e / "theirs", Image(10, 1));
             ASSERT_EQ(chown((e / "theirs").c_str(), 65534, 65534), 0);
             fs::create_symlink(e / "theirs", cfg);
         },
         "It is a link to a file of another user"},
        {"a link to the user's own file",
         [](const fs::path& cfg, const fs::path& e) {
             WriteBytes(e / "mine", Image(10, 1));
             fs::create_symlink(e / "mine", cfg);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        if (geteuid() != 0 && Contains(c.row, "another user")) continue;
        TempDir d;
        UseConfigIn(d.path);
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        boxes.calls.clear();
        c.make(d.Cfg(), elsewhere);
        fs::path link = fs::is_symlink(d.Cfg()) ? fs::read_symlink(d.Cfg()) : fs::path();
        SaveEventTable(kOwner);
        if (c.reason == nullptr) {
            EXPECT_TRUE(boxes.calls.empty());
            EXPECT_EQ(ReadBytes(elsewhere / "mine"), image);
            EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{"mine"});
        } else {
            ASSERT_EQ(boxes.calls.size(), 1u);
            ExpectStoreBox(boxes.calls[0], kOwner, "ERROR OPENING .CFG FILE", boxes.calls[0].text.c_str());
            EXPECT_TRUE(Contains(boxes.calls[0].text, c.reason)) << boxes.calls[0].text;
            EXPECT_TRUE(Contains(boxes.calls[0].text, d.Cfg().string())) << boxes.calls[0].text;
        }
        if (!link.empty()) {
            EXPECT_EQ(fs::read_symlink(d.Cfg()), link) << "the link changed";
        }
        EXPECT_EQ(Entries(d.path), std::vector<std::string>{"TAVORINE.CFG"});
    }
    UseConfigIn(dir.path);
}

// DosCopy writes a target only as a regular file too, and never widens the copy's
// permission bits before the copy is whole.
TEST_F(FileRules, BackupTargetsThatAreNotRegularFilesAreRefused) {
    fs::path src = dir.path / "src";
    WriteBytes(src, BuildImage(FiveEvents()));
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    // clang-format off
    struct Case {
        const char* row;
        fs::path target;
        void (*make)(const fs::path& target, const fs::path& dir);
    } cases[] = {
        {"a FIFO", dir.path / "t1", [](const fs::path& t, const fs::path&) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }},
        {"a link to a FIFO", dir.path / "t2", [](const fs::path& t, const fs::path& d) { fs::create_symlink(d / "fifo", t); }},
        {"a link to a device", dir.path / "t3", [](const fs::path& t, const fs::path&) { fs::create_symlink("/dev/null", t); }},
        {"a directory", dir.path / "t4", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }},
        {"a link to nothing", dir.path / "t5", [](const fs::path& t, const fs::path& d) { fs::create_symlink(d / "none", t); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        c.make(c.target, dir.path);
        auto type = fs::symlink_status(c.target).type();
        std::vector<std::string> before = Entries(dir.path);
        EXPECT_EQ(DosCopy(src.c_str(), c.target.c_str(), DCPY_EXISTING), (APIRET)ERROR_ACCESS_DENIED);
        EXPECT_EQ(fs::symlink_status(c.target).type(), type);
        EXPECT_EQ(Entries(dir.path), before);
    }
    EXPECT_FALSE(fs::exists(dir.path / "none"));
    EXPECT_TRUE(fs::is_fifo(dir.path / "fifo"));
}

// A backup is the file as it was, byte for byte, up to CB_BACKUP_MAX: a longer file
// is neither backed up nor replaced (the change is not made), and a cut file never
// replaces a whole backup.
TEST_F(FileRules, BackupIsTheWholeFileAsItWas) {
    const Image first = BuildImage(FiveEvents());
    const Image prev = BuildImage({{"Prev", "/bin/prev", "", "00:01", " YYYYYYY", "N", 'Y', 15, 0, 0x01}});

    // 500 bytes behind the image, of the user's behind a link: all of it is backed up.
    fs::path longer = dir.path / "longer.cfg";
    Image withTail = first;
    withTail.insert(withTail.end(), 500, 0x5a);
    WriteBytes(longer, withTail);
    fs::create_symlink(longer, dir.Cfg());
    LoadEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(ReadBytes(dir.Bak()), withTail) << "the tail is in neither file";
    EXPECT_EQ(fs::file_size(longer), sizeof(EventTable)) << "the save cuts the target to one image";
    EXPECT_TRUE(fs::is_symlink(dir.Cfg()));

    // A 2 GiB file (sparse): not backed up, so not written; the box says so.
    WriteBytes(dir.Bak(), prev);
    WriteBytes(longer, first);
    ASSERT_EQ(truncate(longer.c_str(), (off_t)2 << 30), 0);
    LoadEventTable(kOwner);
    boxes.calls.clear();
    EXPECT_FALSE(SaveEventTableWithBackup(kOwner));
    ASSERT_EQ(boxes.Captions(), std::vector<std::string>{"ERROR COPYING .CFG FILE"});
    EXPECT_NE(boxes.calls[0].text.find("your change was not made"), std::string::npos) << boxes.calls[0].text;
    EXPECT_NE(boxes.calls[0].text.find("longer than Tavorine backs up"), std::string::npos) << boxes.calls[0].text;
    EXPECT_EQ(fs::file_size(longer), (uintmax_t)2 << 30);
    EXPECT_EQ(ReadBytes(dir.Bak()), prev);
    fs::remove(dir.Cfg());
    fs::remove(longer);
    boxes.calls.clear();

    // A file cut short: the user is told at the load, the whole backup stays.
    WriteBytes(dir.Cfg(), Image(first.begin(), first.begin() + 5000));
    WriteBytes(dir.Bak(), prev);
    boxes.calls.clear();
    LoadEventTable(kOwner);
    EXPECT_EQ(boxes.Captions(), std::vector<std::string>{".CFG FILE ERROR"});
    Image saved = TableBytes();
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(ReadBytes(dir.Bak()), prev);
    EXPECT_EQ(ReadBytes(dir.Cfg()), saved);
    // The next save backs up the whole image written just now.
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(ReadBytes(dir.Bak()), saved);
}

// ---- The save after a start ---------------------------------------------------------

ino_t InodeOf(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A start's bytes go into the file where it stands, in whichever pages they lie:
// no new file a minute. The file is then the table byte for byte, and neither the
// next look nor the next save takes it for another program's change.
TEST_F(FileRules, AStartsRunStateIsWrittenWhereTheFileStands) {
    LONG across = SlotAcrossAPage();
    ASSERT_GE(across, 0);
    WriteBytes(dir.Cfg(), SignedTable());
    LoadEventTable(kOwner);
    ino_t inode = InodeOf(dir.Cfg());
    ULONG reads = ulConfigReads;
    LONG minute = 600;
    for (LONG slot : std::vector<LONG>{0, across, MAX_EVENTS - 1}) {
        SCOPED_TRACE(slot);
        MarkStarted(&event_info, slot, ++minute, 20261226);
        ASSERT_TRUE(SaveEventTableQuietly());
        EXPECT_EQ(InodeOf(dir.Cfg()), inode) << "replaced, not written where it stands";
        EXPECT_EQ(ReadBytes(dir.Cfg()), TableBytes());
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"TAVORINE.CFG"});
        EXPECT_FALSE(ConfigChangedOnDisk());
    }
    EXPECT_EQ(ulConfigReads, reads);
    // A save through the window after them finds the file as it left it.
    std::strcpy(event_info.events[3].name, "Renamed");
    SaveEventTable(kOwner);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(ReadBytes(dir.Cfg()), TableBytes());
}

// Whatever is more than a start's bytes, or a file not as last seen, goes through
// the whole save: a new file renamed into place, or nothing written at all.
TEST_F(FileRules, AStartsSaveIsWholeOrRefusedWhenMoreThanItsBytesDiffer) {
    enum Outcome { REPLACED, REFUSED };
    struct Case {
        const char* what;
        bool fSigned;
        std::function<void(const TempDir&)> change;  // after the load, before the start
        Outcome outcome;
        bool fLinked = false;  // the file is a link to the user's own file beside it
    };
    const Case cases[] = {
        {"a new name in the started record's page", true,
         [](const TempDir&) { std::strcpy(event_info.events[0].name, "Renamed"); }, REPLACED},
        {"a new program in another page", true,
         [](const TempDir&) { std::strcpy(event_info.events[200].program, "/bin/other"); }, REPLACED},
        {"the first run date signs the table", false, [](const TempDir&) { ClaimReservedBytes(&event_info); },
         REPLACED},
        {"a file its group may write", true, [](const TempDir& d) { ASSERT_EQ(chmod(d.Cfg().c_str(), 0620), 0); },
         REPLACED},
        {"another program's file renamed in", true,
         [](const TempDir& d) {
             Image theirs = SignedTable();
             std::strcpy(TableOf(theirs)->events[5].name, "Theirs");
             WriteBytes(d.path / "by-hand", theirs);
             fs::rename(d.path / "by-hand", d.Cfg());
         },
         REFUSED},
        {"another program's bytes written in place", true,
         [](const TempDir& d) {
             int fd = open(d.Cfg().c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, "Theirs", 6, (off_t)offsetof(EventTable, events) + 4), 6);
             close(fd);
             // At another time, as a later change has: the file's times are coarser than a test.
             timespec times[2] = {{1, 0}, {1, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, d.Cfg().c_str(), times, 0), 0);
         },
         REFUSED},
        // Never opened through the link: the target is replaced and the link stays.
        {"a link to the user's own file", true, [](const TempDir&) {}, REPLACED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
        UseConfigIn(d.path);
        Image image = c.fSigned ? SignedTable() : BuildImage(FiveEvents());
        WriteBytes(c.fLinked ? d.path / "mine.CFG" : d.Cfg(), image);
        if (c.fLinked) fs::create_symlink("mine.CFG", d.Cfg());
        LoadEventTable(kOwner);
        ino_t inode = InodeOf(d.Cfg());
        c.change(d);
        Image before = ReadBytes(d.Cfg());
        MarkStarted(&event_info, 0, 601, 20261226);
        if (c.outcome == REPLACED) {
            ASSERT_TRUE(SaveEventTableQuietly());
            EXPECT_NE(InodeOf(d.Cfg()), inode) << "written where it stands";
            EXPECT_EQ(ReadBytes(d.Cfg()), TableBytes());
            struct stat st;
            ASSERT_EQ(stat(d.Cfg().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 022, 0u);
        } else {
            EXPECT_FALSE(SaveEventTableQuietly());
            EXPECT_EQ(ReadBytes(d.Cfg()), before);
        }
        EXPECT_EQ(fs::is_symlink(d.Cfg()), c.fLinked);
        std::vector<std::string> entries = {"TAVORINE.CFG"};
        if (c.fLinked) entries.push_back("mine.CFG");
        EXPECT_EQ(Entries(d.path), entries);
    }
    EXPECT_TRUE(boxes.calls.empty());
}

// ---- Another program's change ---------------------------------------------------

TEST_F(FileRules, ChangeOnDiskIsNoticedAndNeverWrittenOver) {
    Image mine = BuildImage(FiveEvents());
    WriteBytes(dir.Cfg(), mine);
    LoadEventTable(kOwner);
    EXPECT_FALSE(ConfigChangedOnDisk());
    // Our own saves are no change, told without reading the file back.
    ULONG reads = ulConfigReads;
    SaveEventTable(kOwner);
    EXPECT_FALSE(ConfigChangedOnDisk());
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_FALSE(ConfigChangedOnDisk());
    EXPECT_EQ(ulConfigReads, reads);
    EXPECT_TRUE(boxes.calls.empty());
    // A new mode or owner (the fix a box asks for), or a rewrite of the same bytes, is no change.
    ASSERT_EQ(chmod(dir.Cfg().c_str(), 0600), 0);
    EXPECT_FALSE(ConfigChangedOnDisk());
    ASSERT_EQ(chmod(dir.Cfg().c_str(), 0640), 0);
    SaveEventTable(kOwner);
    ReplaceByHand(dir.Cfg(), ReadBytes(dir.Cfg()));
    EXPECT_FALSE(ConfigChangedOnDisk());
    EXPECT_FALSE(ReloadEventTable(kOwner));
    EXPECT_TRUE(boxes.calls.empty());

    Image theirs = BuildImage({{"Theirs", "/bin/theirs", "", "00:07", " YYYYYYY", "N", 'Y', 15, 0, 0x07}});
    ReplaceByHand(dir.Cfg(), theirs);
    Image bakBefore = ReadBytes(dir.Bak());
    EXPECT_TRUE(ConfigChangedOnDisk());

    // Before the tick has read it, every save refuses and says so.
    DeleteEvent(0);
    EXPECT_TRUE(SaveEventTableWithBackup(kOwner));
    SaveEventTable(kOwner);
    EXPECT_EQ(boxes.Captions(), (std::vector<std::string>{".CFG FILE CHANGED", ".CFG FILE CHANGED"}));
    EXPECT_TRUE(Contains(boxes.calls[0].text, "not saved")) << boxes.calls[0].text;
    EXPECT_TRUE(Contains(boxes.calls[0].text, dir.Cfg().string()));
    EXPECT_EQ(ReadBytes(dir.Cfg()), theirs);
    EXPECT_EQ(ReadBytes(dir.Bak()), bakBefore);

    boxes.calls.clear();
    ULONG generation = ulTableGeneration;
    EXPECT_TRUE(ReloadEventTable(kOwner));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(ulTableGeneration, generation + 1);
    EXPECT_EQ(+event_info.eventCount, 1);
    EXPECT_STREQ(event_info.events[0].name, "Theirs");
    EXPECT_FALSE(ConfigChangedOnDisk());
    ShowConfigReadAgain(kOwner);
    ASSERT_EQ(boxes.calls.size(), 1u);
    ExpectStoreBox(boxes.calls[0], kOwner, ".CFG FILE READ AGAIN", boxes.calls[0].text.c_str());
    EXPECT_TRUE(Contains(boxes.calls[0].text, dir.Cfg().string()));

    // Now a change is saved over the file that was read.
    boxes.calls.clear();
    std::strcpy(event_info.events[0].program, "/bin/changed");
    ASSERT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(ReadBytes(dir.Cfg()), TableBytes());
    EXPECT_EQ(ReadBytes(dir.Bak()), theirs);
}

// Each kind of change tells: rewritten in place at the same size, cut, replaced,
// made unreadable, removed; a removed file leaves the table as it was.
TEST_F(FileRules, EveryKindOfChangeIsReadAgainWithTheUsualBoxes) {
    const Image mine = BuildImage(FiveEvents());
    // clang-format off
    struct Case {
        const char* row;
        void (*change)(const fs::path& cfg, const Image& mine);
        bool replaced;
        std::vector<std::string> captions;
        LONG count;
    } cases[] = {
        {"same size, in place, another time",
         [](const fs::path& cfg, const Image& m) {
             Image other = m;
             std::strcpy(TableOf(other)->events[0].program, "/bin/other");
             WriteBytes(cfg, other);
             timespec times[2] = {{1, 0}, {1, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, cfg.c_str(), times, 0), 0);
         },
         true, {}, 5},
        {"cut to 1000 bytes", [](const fs::path& cfg, const Image& m) { WriteBytes(cfg, Image(m.begin(), m.begin() + 1000)); },
         true, {".CFG FILE ERROR"}, 5},
        {"replaced by a directory",
         [](const fs::path& cfg, const Image&) {
             fs::remove(cfg);
             fs::create_directory(cfg);
         },
         false, {"CANNOT READ .CFG FILE"}, 5},
        {"removed", [](const fs::path& cfg, const Image&) { fs::remove(cfg); }, false, {".CFG FILE REMOVED"}, 5},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        fs::remove_all(dir.Cfg());
        WriteBytes(dir.Cfg(), mine);
        LoadEventTable(kOwner);
        boxes.calls.clear();
        c.change(dir.Cfg(), mine);
        ASSERT_TRUE(ConfigChangedOnDisk());
        EXPECT_EQ(ReloadEventTable(kOwner), c.replaced ? TRUE : FALSE);
        EXPECT_EQ(boxes.Captions(), c.captions);
        EXPECT_EQ(+event_info.eventCount, c.count);
        EXPECT_FALSE(ConfigChangedOnDisk()) << "told once, not at every tick";
        if (!c.replaced) {
            EXPECT_EQ(TableBytes(), mine);
        }
    }
    // After a removal the next change writes a new file.
    EXPECT_TRUE(SaveEventTableWithBackup(kOwner));
    EXPECT_EQ(ReadBytes(dir.Cfg()), mine);
}

// An event in both the old and the new table keeps what it ran today, so reading
// the file again never starts it twice; a new event starts as not yet run.
TEST_F(FileRules, ReadingAgainKeepsTodaysRunStateOfTheSameEvents) {
    WriteBytes(dir.Cfg(), BuildImage(FiveEvents()));
    LoadEventTable(kOwner);
    std::memcpy(event_info.events[2].ranFlag, "Y", 2);
    event_info.events[2].lastRunMinute = 185;
    std::memcpy(event_info.events[2].lastRunText, "03:05", 6);

    std::vector<EventDesc> events = FiveEvents();
    events.erase(events.begin());  // Charlie moves to slot 1
    events.push_back({"Foxtrot", "/bin/fox", "", "03:00", " YYYYYYY", "Y", 'Y', 15, 181, 0xF6});
    Image theirs = BuildImage(events);
    ReplaceByHand(dir.Cfg(), theirs);
    ASSERT_TRUE(ConfigChangedOnDisk());
    ASSERT_TRUE(ReloadEventTable(kOwner));
    ASSERT_EQ(+event_info.eventCount, 5);
    EXPECT_STREQ(event_info.events[1].name, "Charlie");
    EXPECT_STREQ(event_info.events[1].ranFlag, "Y");
    EXPECT_EQ(+event_info.events[1].lastRunMinute, 185);
    EXPECT_STREQ(event_info.events[1].lastRunText, "03:05");
    EXPECT_STREQ(event_info.events[4].name, "Foxtrot");
    EXPECT_STREQ(event_info.events[4].ranFlag, "N");
    EXPECT_EQ(+event_info.events[4].lastRunMinute, 0);
    EXPECT_STREQ(event_info.events[4].lastRunText, "00:00");
}

// ---- Who may change the file --------------------------------------------------

TEST_F(FileRules, AFileOthersCanChangeRunsNothingAndTheUserIsToldOnce) {
    WriteBytes(dir.Cfg(), BuildImage(FiveEvents()));
    ASSERT_EQ(chmod(dir.Cfg().c_str(), 0600), 0);
    LoadEventTable(kOwner);
    EXPECT_TRUE(ConfigMayRunEvents(kOwner));

    ASSERT_EQ(chmod(dir.Cfg().c_str(), 0666), 0);
    EXPECT_FALSE(ConfigMayRunEvents(kOwner));
    EXPECT_FALSE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(boxes.calls.size(), 1u) << "told once";
    ExpectStoreBox(boxes.calls[0], kOwner, "EVENTS NOT STARTED", boxes.calls[0].text.c_str());
    EXPECT_TRUE(Contains(boxes.calls[0].text, "chmod go-w '" + dir.Cfg().string() + "'")) << boxes.calls[0].text;
    // Asked for by the user, it is told every time.
    EXPECT_FALSE(ConfigMayRunEvents(kOwner, TRUE));
    EXPECT_EQ(boxes.calls.size(), 2u);

    ASSERT_EQ(chmod(dir.Cfg().c_str(), 0644), 0);
    EXPECT_TRUE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(chmod(dir.path.c_str(), 0775), 0);
    EXPECT_FALSE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(boxes.calls.size(), 3u) << "broken again after the fix: told again";
    EXPECT_TRUE(Contains(boxes.calls[2].text, "chmod go-w '" + dir.path.string() + "'")) << boxes.calls[2].text;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    EXPECT_TRUE(ConfigMayRunEvents(kOwner));
}

// Through a link the target and its directory count as well.
TEST_F(FileRules, ThroughALinkTheTargetAndItsDirectoryCount) {
    fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directory(elsewhere);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
    WriteBytes(elsewhere / "real.cfg", BuildImage(FiveEvents()));
    ASSERT_EQ(chmod((elsewhere / "real.cfg").c_str(), 0600), 0);
    fs::create_symlink(elsewhere / "real.cfg", dir.Cfg());
    LoadEventTable(kOwner);
    EXPECT_TRUE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(chmod(elsewhere.c_str(), 0777), 0);
    EXPECT_FALSE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_TRUE(Contains(boxes.calls[0].text, "chmod go-w '" + elsewhere.string() + "'")) << boxes.calls[0].text;
    ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
    EXPECT_TRUE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(chmod((elsewhere / "real.cfg").c_str(), 0620), 0);
    EXPECT_FALSE(ConfigMayRunEvents(kOwner));
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_TRUE(Contains(boxes.calls[1].text, "chmod go-w '" + (elsewhere / "real.cfg").string() + "'"))
        << boxes.calls[1].text;
}

// ---- Left by a killed save ----------------------------------------------------

TEST_F(FileRules, StaleTemporaryFilesOfOursAreRemovedAndNothingElse) {
    const char* ours[] = {"TAVORINE.CFG.a1B2c3", "TAVORINE.BAK.XyZ009"};
    const char* kept[] = {"TAVORINE.CFG",         "TAVORINE.BAK",        "TAVORINE.CFG.by-hand", "TAVORINE.CFG.abc",
                          "TAVORINE.CFG.abcdefg", "tavorine.cfg.abcdef", "TAVORINE.CFG.ab-def",  "notes.txt"};
    for (const char* name : ours) WriteBytes(dir.path / name, Image(100, 1));
    for (const char* name : kept) WriteBytes(dir.path / name, Image(100, 2));
    // Our names, but a link (its target stays) and a directory are not files a save leaves.
    WriteBytes(dir.path / "target", Image(3, 3));
    fs::create_symlink(dir.path / "target", dir.path / "TAVORINE.CFG.LiNk00");
    fs::create_directory(dir.path / "TAVORINE.BAK.dir000");
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert(expected.end(), {"target", "TAVORINE.CFG.LiNk00", "TAVORINE.BAK.dir000"});
    if (geteuid() == 0) {
        WriteBytes(dir.path / "TAVORINE.CFG.nobody", Image(5, 5));
        ASSERT_EQ(chown((dir.path / "TAVORINE.CFG.nobody").c_str(), 65534, 65534), 0);
        expected.push_back("TAVORINE.CFG.nobody");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RemoveStaleTempFiles(), 2);
    EXPECT_EQ(Entries(dir.path), expected);
    EXPECT_EQ(RemoveStaleTempFiles(), 0);
}

}  // namespace
