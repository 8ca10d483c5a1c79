#include "platform/fs/Leftovers.h"

#include "platform/fs/tests/FsTestUtil.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::timespec later(int seconds) {
    std::timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += seconds;
    return t;
}

}  // namespace

TEST(Leftovers, OnlyTheSuitesOwnTemporaryNamesAreRecognised) {
    const std::pair<const char*, bool> cases[] = {
        {".VORL0031.JPG.vtmp-zpRDFl", true},
        {"..VORL0204.JPG.part.vtmp-At1UE6", true},   // a job's ".part" copied through the platform
        {".IMG 1 été.JPG.vtmp-000000", true},
        {".VORL0031.JPG.lumora-part", true},
        {"VORL0031.JPG.vtmp-zpRDFl", false},         // not hidden: not a name we give
        {".VORL0031.JPG.vtmp-zpRDF", false},         // five characters
        {".VORL0031.JPG.vtmp-zpRDFl1", false},
        {".VORL0031.JPG.vtmp-zp_DFl", false},
        {"..vtmp-abcdef", false},                     // no name before it
        {".vtmp-abcdef", false},
        {".lumora-part", false},
        {".VORL0031.JPG.part", false},                // many programs' name: never ours to judge
        {".hidden", false},
        {"VORL0031.JPG", false},
    };
    for (const auto& [name, own] : cases) EXPECT_EQ(plat::isOwnTemporaryName(name), own) << name;
}

TEST(Leftovers, OnlyOurStaleFilesGoAndNothingBelowTheFolder) {
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "dest";
    fstest::writeText(dir / ".A.JPG.vtmp-abc123", "half a picture");
    fstest::writeText(dir / ".B.JPG.lumora-part", "half a camera picture");
    fstest::writeText(dir / "A.JPG", "a picture");
    fstest::writeText(dir / ".A.JPG.part", "someone else's");
    fstest::writeText(dir / ".A.JPG.vtmp-abc12", "someone else's");
    fstest::writeText(dir / "sub" / ".C.JPG.vtmp-abc123", "below: another folder's run");
    fs::create_directories(dir / ".D.JPG.vtmp-abc123");
    fs::create_symlink(dir / "A.JPG", dir / ".E.JPG.vtmp-abc123");

    EXPECT_EQ(plat::removeOwnLeftovers(dir, later(5)), 2);
    EXPECT_EQ(fstest::namesIn(dir), (std::vector<std::string>{".A.JPG.part", ".A.JPG.vtmp-abc12", ".D.JPG.vtmp-abc123",
                                                               ".E.JPG.vtmp-abc123", "A.JPG", "sub"}));
    EXPECT_TRUE(fs::exists(dir / "sub" / ".C.JPG.vtmp-abc123"));
    EXPECT_EQ(fstest::readText(dir / "A.JPG"), "a picture");
    EXPECT_EQ(plat::removeOwnLeftovers(root.path() / "missing", later(5)), 0);
}

TEST(Leftovers, AFileWrittenSinceThisProcessStartedIsLeftToItsWriter) {
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "dest";
    fstest::writeText(dir / ".A.JPG.vtmp-abc123", "being written by us");
    // By default only what was last changed before this process began goes.
    EXPECT_EQ(plat::removeOwnLeftovers(dir), 0);
    EXPECT_TRUE(fs::exists(dir / ".A.JPG.vtmp-abc123"));

    // A later process (the next run) takes it as a leftover of an ended one.
    // Its start is known to the clock's tick: it comes a few ticks after the write.
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir / ".A.JPG.vtmp-abc123").c_str(), &st));
    const auto written = std::chrono::system_clock::from_time_t(st.st_ctim.tv_sec) +
                         std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::system_clock::now() < written + std::chrono::milliseconds(50) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(plat::removeOwnLeftovers(dir) == 1 ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(dir / ".A.JPG.vtmp-abc123"));
}
