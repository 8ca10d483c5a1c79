#include "platform/fs/Leftovers.h"

#include "platform/fs/FileOps.h"

#include "platform/fs/tests/FsTestUtil.h"
#include "platform/testing/LaterRun.h"
#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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
        {".VORL0031.JPG.lumora-part", true},         // a camera picture or a saved picture on its way
        {".Pictures.pdf.lumora-part", true},          // a printed document on its way
        {".page-0001.png.lumora-part", true},         // a printed page
        {".Sheet2.JPG.lumora-part.jqfl-9NfhEy", true},  // the image library's, writing a job's temporary
        {"VORL0031.JPG.jqfl-9NfhEy", true},           // the image library's, saving straight to its name
        {"VORL0031.JPG.jqfl-9NfhE", false},           // five characters
        {"VORL0031.JPG.jqfl-9N_hEy", false},
        {"VORL0031.JPG.JQFL-9NfhEy", false},
        {".jqfl-9NfhEy", false},                      // no name before it
        {"..VORL0031.JPG.lumora-part.vtmp-abc123", true},  // a save copied through the platform
        {"Pictures.pdf.lumora-part", false},          // not hidden
        {".Pictures.pdf.part", false},                // what another program leaves
        {".Pictures.pdf.lumora-part.bak", false},
        {".Pictures.pdf.Lumora-Part", false},
        {".Pictures.pdf.lumora-part ", false},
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

// Every temporary name the suite's writers give (save, print, index sheet) is
// one that the next run clears, and it sits beside its final name.
TEST(Leftovers, TheWritersTemporaryNamesAreOnesTheSweepKnows) {
    for (const char* final : {"/d/VORL0031.JPG", "/d/Pictures.pdf", "/d/page-0001.png", "/d/IMG 1 été.JPG", "rel.TIF",
                              "/d/.hidden.JPG"}) {
        const fs::path temporary = plat::ownTemporaryPath(final);
        EXPECT_TRUE(plat::isOwnTemporaryName(temporary.filename().string())) << temporary;
        EXPECT_EQ(temporary.parent_path(), fs::path(final).parent_path()) << temporary;
        EXPECT_NE(temporary.filename(), fs::path(final).filename());
    }
}

TEST(Leftovers, OnlyOurStaleFilesGoAndNothingBelowTheFolder) {
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "dest";
    fstest::writeText(dir / ".A.JPG.vtmp-abc123", "half a picture");
    fstest::writeText(dir / ".B.JPG.lumora-part", "half a camera picture");
    fstest::writeText(dir / ".B.pdf.lumora-part", "half a printed document");
    fstest::writeText(dir / ".B.pdf.part", "someone else's");
    fstest::writeText(dir / "A.JPG", "a picture");
    fstest::writeText(dir / ".A.JPG.part", "someone else's");
    fstest::writeText(dir / ".A.JPG.vtmp-abc12", "someone else's");
    fstest::writeText(dir / "sub" / ".C.JPG.vtmp-abc123", "below: another folder's run");
    fs::create_directories(dir / ".D.JPG.vtmp-abc123");
    fs::create_symlink(dir / "A.JPG", dir / ".E.JPG.vtmp-abc123");
    fstest::writeText(dir / ".F.JPG.vtmp-held12", "a copy still at work");
    const int held = ::open((dir / ".F.JPG.vtmp-held12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    EXPECT_EQ(plat::removeOwnLeftovers(dir, later(5)), 3);
    ::close(held);
    EXPECT_EQ(fstest::namesIn(dir), (std::vector<std::string>{".A.JPG.part", ".A.JPG.vtmp-abc12", ".B.pdf.part",
                                                               ".D.JPG.vtmp-abc123",
                                                               ".E.JPG.vtmp-abc123", ".F.JPG.vtmp-held12", "A.JPG",
                                                               "sub"}));
    EXPECT_TRUE(fs::exists(dir / "sub" / ".C.JPG.vtmp-abc123"));
    EXPECT_EQ(fstest::readText(dir / "A.JPG"), "a picture");
    EXPECT_EQ(plat::removeOwnLeftovers(root.path() / "missing", later(5)), 0);
}

using plat::testing::inLaterProcess;
using plat::testing::passBeyond;

// The next run's first copy into the folder clears what a killed copy left.
TEST(Leftovers, TheFirstCopyIntoAFolderClearsWhatAKilledCopyLeftThere) {
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "Saved";
    fstest::writeText(dir / "..VORL0204.JPG.part.vtmp-At1UE6", "half a picture");
    fstest::writeText(dir / "VORL0001.JPG", "the user's picture");
    fstest::writeText(root.path() / "source.JPG", "a whole picture");
    passBeyond(dir / "..VORL0204.JPG.part.vtmp-At1UE6");
    EXPECT_EQ(0, inLaterProcess([&] { return plat::copyFile(root.path() / "source.JPG", dir / "VORL0002.JPG") ? 0 : 1; }));
    EXPECT_EQ(fstest::namesIn(dir), (std::vector<std::string>{"VORL0001.JPG", "VORL0002.JPG"}));
}

// A writer that does not copy through the platform (print, index sheet) clears
// the folder before its first write there in a run.
TEST(Leftovers, AWritersFirstWriteIntoAFolderClearsWhatAKilledRunLeft) {
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "Printed";
    fstest::writeText(dir / ".Old.pdf.lumora-part", "half a document of a killed run");
    fstest::writeText(dir / ".Old.pdf.part", "another program's");
    passBeyond(dir / ".Old.pdf.lumora-part");
    EXPECT_EQ(0, inLaterProcess([&] {
        plat::removeOwnLeftoversOnce(dir);
        return fs::exists(dir / ".Old.pdf.lumora-part") ? 1 : 0;
    }));
    EXPECT_EQ(fstest::namesIn(dir), std::vector<std::string>{".Old.pdf.part"});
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
    passBeyond(dir / ".A.JPG.vtmp-abc123");
    EXPECT_EQ(0, inLaterProcess([&] { return plat::removeOwnLeftovers(dir) == 1 ? 0 : 1; }));
    EXPECT_FALSE(fs::exists(dir / ".A.JPG.vtmp-abc123"));
}
