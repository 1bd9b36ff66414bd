// A picture of the real main window over a fixture file, kept as a build artifact.
#include "ui_fixture.h"

#include <fstream>
#include <iterator>

namespace {

ULONG BigEndian32(const std::vector<unsigned char>& bytes, size_t at) {
    return ULONG(bytes[at]) << 24 | ULONG(bytes[at + 1]) << 16 | ULONG(bytes[at + 2]) << 8 | ULONG(bytes[at + 3]);
}

TEST_F(MainWindowFixture, ScreenshotOfTheFilledWindow) {
    WriteConfig(cfgPath,
                {
                    {"Backup", "/usr/local/bin/backup", "--all", "02:30", " NYYYYYN"},
                    {"Mail check", "/usr/bin/fetchmail", "-s", "09:00", " YYYYYYY"},
                    {"Reminder", "/usr/bin/notify-send", "Stand up", "11:15", " NYYYYYN"},
                    {"Weekly report", "/home/me/bin/report.sh", "", "17:45", " NNNNNYN"},
                },
                0, 1);
    Open();
    PmSelectRecord(hwndCnr, 1);
    PmFireTimers(hwndMain);  // Mail check is due: its "Ran" and "Last" cells change
    ASSERT_TRUE(PmRunUntilIdle(hab));
    ASSERT_EQ(Cell(1, COL_RAN), "Y");

    std::filesystem::path dirOut = std::filesystem::path(TAVORINE_BINARY_DIR) / "artifacts";
    std::filesystem::create_directories(dirOut);
    std::string png = (dirOut / "main-window.png").string();
    std::filesystem::remove(png);
    ASSERT_TRUE(PmGrabWindow(hwndMain, png.c_str()));

    std::ifstream in(png, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 33u);
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    RECTL rcl;
    WinQueryWindowRect(hwndMain, &rcl);
    // The picture is at least the window's own area (a frame may add its decorations).
    EXPECT_GE(LONG(BigEndian32(bytes, 16)), rcl.xRight);
    EXPECT_GE(LONG(BigEndian32(bytes, 20)), rcl.yTop);
}

}  // namespace
