// DosCopy: the backup's copy; its results and what it leaves behind on refusal.
#include "store_fixture.h"

#include <sys/stat.h>

using namespace storetest;
namespace fs = std::filesystem;

namespace {

TEST(DosCopy, ResultsAndTargets) {
    TempDir dir;
    const Image source = BuildImage(FiveEvents());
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
        std::vector<std::string> expected;
        if (c.targetExists || c.targetIsSource) expected.push_back("dst");
        if (c.sourceExists) expected.push_back("src");
        EXPECT_EQ(Entries(dir.path), expected);
    }
    WriteBytes(src, source);
    EXPECT_EQ(DosCopy(src.c_str(), (dir.path / "no/such/dir/x").c_str(), DCPY_EXISTING), (APIRET)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCopy("", dst.c_str(), DCPY_EXISTING), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST(DosCopy, CopyTakesTheSourcesPermissionBits) {
    TempDir dir;
    fs::path src = dir.path / "src", dst = dir.path / "dst";
    WriteBytes(src, Image(300000, 0x17));
    WriteBytes(dst, Image(10, 0x01));
    ASSERT_EQ(chmod(src.c_str(), 0604), 0);
    ASSERT_EQ(DosCopy(src.c_str(), dst.c_str(), DCPY_EXISTING), (APIRET)NO_ERROR);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(ReadBytes(dst), Image(300000, 0x17));
}

}  // namespace
