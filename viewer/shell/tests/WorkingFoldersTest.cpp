/*
 * Tests MakeWorkingFolders and MakeWorkFolderIn against a temporary install folder that has temp,
 * Images and Catalogs subfolders. The fixture builds that folder fresh for each test and points
 * Program Files at a path that does not exist yet, so by default no uploader is found. Each test
 * then breaks or adds one thing and checks the result.
 */
#include "viewer/shell/common/FolderTools.h"
#include "viewer/shell/WorkingFolders.h"

#include "platform/testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class WorkingFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_ = root_.path() / "Lumora";
        for (const char* f : {"temp", "Images", "Catalogs"})
            fs::create_directories(install_ / f);
        // Only a path: nothing creates it here, so the uploader program is absent unless a test
        // makes it.
        programFiles_ = root_.path() / "Program Files";
    }
    void TearDown() override
    {
        // Gives back owner write permission in case a test stopped while a folder was still 0500.
        for (const char* f : {"temp", "Images", "Catalogs"})
            ::chmod((install_ / f).c_str(), 0700);
    }
    plat::testing::TempRoot root_;
    fs::path install_, programFiles_;
};

}  // namespace

TEST_F(WorkingFoldersTest, AllThreeUsableWithoutUploader)
{
    WorkingFolders f;
    ASSERT_TRUE(MakeWorkingFolders(install_.string(), programFiles_.string(), &f));
    EXPECT_EQ(f.temp, (install_ / "temp").string());
    EXPECT_EQ(f.catalogs, (install_ / "Catalogs").string());
    EXPECT_FALSE(f.webUploadAvailable);
    // With no uploader program, the web folder is empty rather than a path.
    EXPECT_EQ(f.webUpload, "");
    // A trailing separator is not doubled.
    ASSERT_TRUE(MakeWorkingFolders(install_.string() + "/", programFiles_.string(), &f));
    // With "install/" as input, the result is still install/Images and not install//Images.
    EXPECT_EQ(f.images, (install_ / "Images").string());
}

TEST_F(WorkingFoldersTest, UploaderProgramSwitchesTheWebFolderOn)
{
    fs::create_directories(programFiles_ / "Vorel" / "Skylet");
    // A file with any content at this place counts as the uploader being installed.
    std::ofstream(programFiles_ / "Vorel" / "Skylet" / "Skylet") << "x";
    WorkingFolders f;
    ASSERT_TRUE(MakeWorkingFolders(install_.string(), programFiles_.string(), &f));
    EXPECT_TRUE(f.webUploadAvailable);
    // The web folder lies under the install folder, not under Program Files.
    EXPECT_EQ(f.webUpload, (install_ / "Brovane").string());
}

TEST_F(WorkingFoldersTest, UnusableFolderFails)
{
    const char* names[] = {"temp", "Images", "Catalogs"};
    // Each folder in turn is made missing, then replaced by a file, then made read-only. Each case
    // must fail, and the folder must pass again once it is restored.
    for (const char* name : names) {
        WorkingFolders f;
        // Missing.
        fs::remove(install_ / name);
        EXPECT_FALSE(MakeWorkingFolders(install_.string(), programFiles_.string(), &f)) << name;
        // A file in its place.
        std::ofstream(install_ / name) << "x";
        EXPECT_FALSE(MakeWorkingFolders(install_.string(), programFiles_.string(), &f)) << name;
        fs::remove(install_ / name);
        fs::create_directories(install_ / name);
        if (::geteuid() != 0) {  // root writes anywhere
            ::chmod((install_ / name).c_str(), 0500);
            EXPECT_FALSE(MakeWorkingFolders(install_.string(), programFiles_.string(), &f)) << name << " read-only";
            ::chmod((install_ / name).c_str(), 0700);
        }
        // Passing after the restore also shows that the two untouched folders were never affected.
        EXPECT_TRUE(MakeWorkingFolders(install_.string(), programFiles_.string(), &f)) << name;
    }
}

TEST_F(WorkingFoldersTest, WorkFolderBelowTemp)
{
    std::string path;
    ASSERT_TRUE(MakeWorkFolderIn((install_ / "temp").string(), "100ABCDE", &path));
    // The work folder goes into a "temp" subfolder below the given folder, so here it is
    // temp/temp/100ABCDE.
    EXPECT_EQ(path, (install_ / "temp" / "temp" / "100ABCDE").string());
    EXPECT_TRUE(fs::is_directory(path));
    ASSERT_TRUE(MakeWorkFolderIn((install_ / "temp").string(), "100ABCDE", &path));  // again: exists
    // A base that does not exist fails, and so do a name that climbs out with ".." and an empty
    // name.
    EXPECT_FALSE(MakeWorkFolderIn((root_.path() / "missing").string(), "x", &path));
    EXPECT_FALSE(MakeWorkFolderIn((install_ / "temp").string(), "../escape", &path));
    EXPECT_FALSE(MakeWorkFolderIn((install_ / "temp").string(), "", &path));
}
