/*
 * Tests the folder-clearing and free-space helpers against a real folder tree. Each test builds
 * files and folders under a fresh temporary folder, sets their times and permissions, calls
 * CleanFolder or one of the temp-folder variants, and then checks what is left. The fixture's
 * helpers create parent folders as needed, can make a file read-only, and can back-date a folder.
 * TearDown first makes everything writable again, so that read-only leftovers do not stop the
 * removal.
 */
#include "viewer/shell/common/FolderTools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class FolderToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array. root_
        // then names the folder that mkdtemp created.
        char pattern[] = "/tmp/lumora-folders-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // A test can leave read-only files and 0500 folders behind, and these would stop
        // remove_all. Setting 0700 on every entry lets the removal go through. Errors go into ec
        // and are not checked.
        for (auto& p : fs::recursive_directory_iterator(root_, ec))
            ::chmod(p.path().c_str(), 0700);
        fs::remove_all(root_, ec);
    }
    fs::path file(const fs::path& p, bool readOnly = false)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        if (readOnly)
            ::chmod(p.c_str(), 0444);
        return p;
    }
    fs::path folderAgedHours(const fs::path& p, int hours)
    {
        fs::create_directories(p);
        // The extra 60 seconds puts the folder just past the given age. For example, 24 gives an
        // age of 24 h 1 min, which a 24-hour limit treats as old, while 23 stays young.
        const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(hours) * 3600 - 60;
        const timespec times[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        return p;
    }
    fs::path root_;
};

}  // namespace

TEST_F(FolderToolsTest, CleanFolderKeepsYoungSubFoldersAndDropsFiles)
{
    const fs::path web = root_ / "Brovane";
    file(web / "loose.jpg");
    file(web / "locked.jpg", true);
    file(folderAgedHours(web / "young", 23) / "a.jpg");
    // Writing a.jpg into "young" moved the folder's modification time forward, so the folder is
    // back-dated again after its file exists.
    folderAgedHours(web / "young", 23);
    file(folderAgedHours(web / "old", 24) / "b.jpg");
    folderAgedHours(web / "old", 24);

    // With these arguments the folder itself stays and its files go, even the read-only one. A
    // subfolder goes with its contents only when it is older than 24 hours.
    CleanFolder(web.string(), false, 24, false);

    EXPECT_FALSE(fs::exists(web / "loose.jpg"));
    EXPECT_FALSE(fs::exists(web / "locked.jpg"));
    EXPECT_TRUE(fs::exists(web / "young" / "a.jpg"));
    EXPECT_FALSE(fs::exists(web / "old"));
    EXPECT_TRUE(fs::exists(web));
}

TEST_F(FolderToolsTest, CleanFolderEmptyYoungRule)
{
    // The test runs once for each flag value, in separate folders "on" and "off". An empty young
    // folder goes only when the flag is true, and a young folder that holds a file stays either
    // way.
    for (bool removeEmptyYoung : {false, true}) {
        const fs::path f = root_ / (removeEmptyYoung ? "on" : "off");
        folderAgedHours(f / "empty", 1);
        file(f / "full" / "x");
        folderAgedHours(f / "full", 1);
        CleanFolder(f.string(), false, 24, removeEmptyYoung);
        EXPECT_EQ(fs::exists(f / "empty"), !removeEmptyYoung);
        EXPECT_TRUE(fs::exists(f / "full" / "x"));
    }
}

TEST_F(FolderToolsTest, CleanFolderWithoutAgeRemovesAllAndSelf)
{
    const fs::path temp = root_ / "temp";
    file(temp / "a" / "b" / "c.jpg", true);
    ::chmod((temp / "a" / "b").c_str(), 0500);  // a read-only folder
    file(temp / "d.txt");
    CleanFolder(temp.string(), false, 0, false);
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    CleanFolder(temp.string(), true, 0, false);
    EXPECT_FALSE(fs::exists(temp));
}

// The drag's work folders (temp/temp/<card folder>) outlive the program's end:
// a file manager may still be copying a drop from them. A start clears them
// with the rest, but for one a process is still reading a file of.
TEST_F(FolderToolsTest, WorkFoldersStayAtTheEndAndGoAtAStartUnlessStillRead)
{
    const fs::path temp = root_ / "temp";
    const auto filesIn = [&temp] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(temp))
            if (e.is_regular_file())
                names.insert(fs::relative(e.path(), temp).string());
        return names;
    };
    file(temp / "loose.jpg");
    file(temp / "100VOREL" / "VORL0001.JPG");
    file(temp / "temp" / "100VOREL" / "VORL0001.JPG", true);
    file(temp / "temp" / "101VOREL" / "VORL0002.JPG", true);
    file(temp / "temp" / "101VOREL" / "VORL0003.JPG", true);

    // The loose file and the card folder at the top level go. The nested temp/temp work folders
    // all stay, including their read-only copies.
    CleanTempFolderAtEnd(temp.string());
    EXPECT_EQ(filesIn(), (std::set<std::string>{"temp/100VOREL/VORL0001.JPG", "temp/101VOREL/VORL0002.JPG",
                                                "temp/101VOREL/VORL0003.JPG"}));

    // A reader of one copy keeps its whole folder: the others are still to come.
    const int reader = ::open((temp / "temp" / "101VOREL" / "VORL0002.JPG").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The open descriptor on VORL0002.JPG keeps its whole folder, including VORL0003.JPG, which no
    // process has open. The other work folder is removed.
    CleanTempFolderAtStart(temp.string());
    EXPECT_EQ(filesIn(), (std::set<std::string>{"temp/101VOREL/VORL0002.JPG", "temp/101VOREL/VORL0003.JPG"}));
    ::close(reader);

    CleanTempFolderAtStart(temp.string());
    EXPECT_TRUE(fs::is_empty(temp / "temp"));
}

TEST_F(FolderToolsTest, LinksAreRemovedNeverFollowed)
{
    const fs::path outside = root_ / "outside";
    file(outside / "keep.jpg");
    const fs::path temp = root_ / "temp";
    fs::create_directories(temp / "sub");
    fs::create_directory_symlink(outside, temp / "link");
    fs::create_directory_symlink(outside, temp / "sub" / "link");
    fs::create_symlink(outside / "keep.jpg", temp / "file-link");

    // The folder links and the file link are deleted as entries, so keep.jpg in the outside folder
    // survives while temp ends empty.
    CleanFolder(temp.string(), false, 0, false);
    EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
    EXPECT_TRUE(fs::is_empty(temp));

    // A link given as the folder itself is left alone.
    fs::create_directory_symlink(outside, root_ / "alias");
    CleanFolder((root_ / "alias").string(), true, 0, false);
    EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
}

TEST_F(FolderToolsTest, FreeSpace)
{
    EXPECT_TRUE(HasFreeSpace(root_.string(), 1));
    // No volume has UINT64_MAX bytes free. A missing path or an empty path gives false rather than
    // an error.
    EXPECT_FALSE(HasFreeSpace(root_.string(), UINT64_MAX));
    EXPECT_FALSE(HasFreeSpace((root_ / "missing").string(), 1));
    EXPECT_FALSE(HasFreeSpace("", 1));
    EXPECT_EQ(TimeDifferenceSeconds(100, 40), 60);
}
