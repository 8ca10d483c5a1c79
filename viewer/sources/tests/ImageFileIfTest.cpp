/*
 * Tests CImageFileIf against a card laid out on disk by CardFixture, with CardHost answering the
 * application's questions: each fixture test builds files on the card, opens the source and checks
 * folder and picture lists, print-order marks, copying under injected file-system faults, status
 * and attribute changes, deletion and thumbnails. SetUp puts the shared library under the
 * fixture's system root and installs the host through the static SetHost, which TearDown clears,
 * so a host is only set while its own test runs. Most tests build the card before Open, but the
 * print-order file is written after it and GetTransferMarkList still reads it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/fs/DosAttributes.h"
#include "platform/fs/FaultPoint.h"
#include "platform/fs/FileOps.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/tests/CardFixture.h"
#include "viewer/sources/tests/LibraryFixture.h"

namespace fs = std::filesystem;

namespace {

// The application side for a card on E:.
class CardHost : public ImageFileIfHost {
public:
    // Handed out by CardSource; FormatRefusedWithoutTheService clears the drive formatter through
    // this class's static setter.
    CMassStrage card;
    std::string local;
    // Returned by ResumeDeviceCheck; it stays 0 in every test here.
    int32_t resumeAnswer = 0;
    int32_t CurrentDeviceIndex() override { return 4; }
    // The drive root that every expected card path below begins with, as in
    // "E:\\DCIM\\100ABCDE\\ABCD0001.JPG".
    std::string CurrentCardRoot() override { return "E:"; }
    std::string LocalFolder() override { return local; }
    // With no camera controller and AskFormatCameraCard answering false, formatting can only go
    // through the card's own formatter.
    CRundleCtrl* CameraController() override { return nullptr; }
    CMassStrage* CardSource() override { return &card; }
    bool SuspendDeviceCheck() override { return true; }
    int32_t ResumeDeviceCheck() override { return resumeAnswer; }
    bool AskFormatCameraCard() override { return false; }
    int32_t RunCameraFormat(CRundleCtrl*) override { return -1; }
    void ShowFormatFailed() override {}
};

// Members are built in declaration order and destroyed in reverse, so source goes before host and
// card.
class PictureAccess : public ::testing::Test {
protected:
    CardFixture card;
    CardHost host;
    CImageFileIf source;

    void SetUp() override {
        // the card fixture made the system root; the library goes into it
        const fs::path lib = card.top() / "Common Files" / "Vorel" / "Library";
        fs::create_directories(lib);
        // overwrite_existing keeps copy_file from throwing when a copy is already there.
        fs::copy_file(JQFL_SO_PATH, lib / "JqFileLib.so", fs::copy_options::overwrite_existing);
        host.local = (card.top() / "local").string();
        // The host is static state of CImageFileIf, shared by every instance.
        CImageFileIf::SetHost(&host);
    }
    // Cleared so the static pointer never outlives this fixture's host.
    void TearDown() override { CImageFileIf::SetHost(nullptr); }
    // An ASSERT inside a helper only returns from the helper, so a test calling open() keeps
    // running after a failed Open.
    void open() { ASSERT_EQ(source.Open(), 0); }
};

TEST_F(PictureAccess, OpensWithDcimFirstAndListsFolders) {
    // Two numbered folders under DCIM and one folder at the card root.
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    card.file("DCIM/101ABCDE/ABCD0001.JPG");
    card.file("IM01W200/ABCD0001.JPG");
    open();
    EXPECT_EQ(source.Kind(), CImageFileIf::kCard);
    // DCIM is reported as the picture root even though a folder outside it also holds pictures.
    EXPECT_EQ(source.PictureRootName(), "DCIM");
    std::vector<std::string> folders;
    ASSERT_EQ(source.Ifl_GetFolderList(folders), 0);
    ASSERT_EQ(folders.size(), 3u);
    // The root-level folder comes last, after the two DCIM folders.
    EXPECT_EQ(folders.back(), "IM01W200");
    // A root-level folder's path has no DCIM part; a DCIM folder's path does.
    EXPECT_EQ(source.Ifl_GetCardFilePath("IM01W200", "ABCD0001.JPG"), "E:\\IM01W200\\ABCD0001.JPG");
    EXPECT_EQ(source.Ifl_GetCardFilePath("100ABCDE", "ABCD0001.JPG"), "E:\\DCIM\\100ABCDE\\ABCD0001.JPG");
}

TEST_F(PictureAccess, CardWithoutPictureFolders) {
    open();
    // Prefilled so the test sees that an empty card clears the caller's vector rather than leaving
    // it alone.
    std::vector<std::string> folders{"x"};
    EXPECT_EQ(source.Ifl_GetFolderList(folders), 0);
    EXPECT_TRUE(folders.empty());
    FileInfoArray all;
    // A null folder lists across all folders; with no folders it yields EmptyFolder, while the
    // folder list above still returns 0.
    EXPECT_EQ(source.If_GetFileList(nullptr, all, false, 0, nullptr), JqIfMngResult_EmptyFolder);
}

TEST_F(PictureAccess, PictureListsAndMarks) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    card.file("DCIM/100ABCDE/ABCD0002.JPG");
    card.file("DCIM/101ABCDE/ABCD0003.JPG");
    // An empty folder, to get EmptyFolder from the per-folder list.
    card.folder("DCIM/102ABCDE");
    card.setAttributes("DCIM/100ABCDE/ABCD0002.JPG", plat::FileAttr::ReadOnly);
    open();
    std::vector<std::string> names;
    // Two of the three pictures are in 100ABCDE; the null-folder call below collects all three.
    EXPECT_EQ(source.If_GetFileList("100ABCDE", names, nullptr), 0);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(source.If_GetFileList("102ABCDE", names, nullptr), JqIfMngResult_EmptyFolder);
    FileInfoArray all;
    EXPECT_EQ(source.If_GetFileList(nullptr, all, false, 0, nullptr), 0);
    EXPECT_EQ(all.size(), 3u);
    // Starts at 5 so each call is seen to overwrite it: 100ABCDE, which holds the read-only
    // picture, gives 1, and 101ABCDE gives 0.
    int32_t flag = 5;
    EXPECT_EQ(source.If_HasFiles("100ABCDE", &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(source.If_HasFiles("101ABCDE", &flag), 0);
    EXPECT_EQ(flag, 0);
    // transfer marks from the print-order file
    EXPECT_EQ(source.GetTransferMarkList(), JqIfMngResult_NoPictures);
    // Created empty through the fixture, then filled by the stream below.
    card.file("MISC/AUTPRINT.MRK", 0);
    std::ofstream(card.card() / "MISC" / "AUTPRINT.MRK")
        << "[HDR]\nGEN REV = 01.00\nGEN CRT = \"X\"\n[JOB]\nPRT PID = 001\nPRT TYP = STD\nVUQ RGN = BGN\n"
           "VUQ VNM = \"Vorel Corporation\" -ATR \"Dezer Evedaziz Edaveda V1.0\"\n[JOB]\nITM PID = 001\n"
           "ITM QTY = 001\nIMG SRC = \"../dcim/101abcde/abcd0003.jpg\"\nVUQ RGN = END\n";
    ASSERT_EQ(source.GetTransferMarkList(), 0);
    // The second read returns the same single entry, so reading replaces the list instead of
    // appending.
    ASSERT_EQ(source.GetTransferMarkList(), 0);   // read again, as a target opened twice: not doubled
    // The lower-case relative source is resolved against the card root, its ".." leaving MISC, and
    // keeps its case.
    EXPECT_EQ(source.NameList(), std::vector<std::string>{"E:\\dcim\\101abcde\\abcd0003.jpg"});
    // Upper-case folder and file names still match the lower-case list entry.
    source.Ifl_IsInNameList("101ABCDE", "ABCD0003.JPG", &flag);
    EXPECT_EQ(flag, 1);
    source.Ifl_IsInNameList("100ABCDE", "ABCD0001.JPG", &flag);
    EXPECT_EQ(flag, 0);
    // With 1 as the fourth argument only the marked picture is listed; with 2 the call gives two
    // of the three.
    ASSERT_EQ(source.If_GetFileList(nullptr, all, false, 1, nullptr), 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].fileName, "ABCD0003.JPG");
    ASSERT_EQ(source.If_GetFileList(nullptr, all, false, 2, nullptr), 0);
    EXPECT_EQ(all.size(), 2u);
    source.ClearTransferMarkList();
    EXPECT_TRUE(source.NameList().empty());
    // The check accepts a lower-case numbered folder and the root-level folder name, and refuses
    // an unrelated one.
    EXPECT_EQ(source.Ifl_CheckFolderName("100abcde"), 1);
    EXPECT_EQ(source.Ifl_CheckFolderName("IM01W200"), 1);
    EXPECT_EQ(source.Ifl_CheckFolderName("NOTES"), 0);
}

TEST_F(PictureAccess, CopiesOverReadOnlyCopiesAndNeverLeavesPartialFiles) {
    // 300000 bytes, large enough for the copy to report progress before it ends in the cancelled
    // case below.
    card.file("DCIM/100ABCDE/ABCD0001.JPG", 300000);
    card.setAttributes("DCIM/100ABCDE/ABCD0001.JPG", plat::FileAttr::ReadOnly);
    open();
    const fs::path out = card.top() / "out";
    fs::create_directories(out);
    const std::string dst = (out / "ABCD0001.JPG").string();
    std::ofstream(dst) << "old";
    // A read-only file already at the target; the copy must still replace it.
    plat::writeDosAttributes(dst, plat::FileAttr::ReadOnly);
    ASSERT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", dst, false, nullptr, nullptr), 0);
    EXPECT_EQ(fs::file_size(dst), 300000u);
    plat::FileStatus st;
    ASSERT_TRUE(plat::fileStatus(dst, &st));
    // Without keeping attributes the replaced file is writable again.
    EXPECT_FALSE(st.attributes.isReadOnly());  // the copy loses the source's low bits
    // keeping attributes: the copy is protected like the card picture
    const std::string kept = (out / "kept.jpg").string();
    // With true the read-only flag of the card picture is carried to the copy.
    ASSERT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", kept, true, nullptr, nullptr), 0);
    ASSERT_TRUE(plat::fileStatus(kept, &st));
    EXPECT_TRUE(st.attributes.isReadOnly());
    // a write that fails midway: reported, and nothing under the final name
    {
        // The fault callback returns an errno for the step it wants to fail and 0 for all others;
        // it is active only inside this block.
        plat::ScopedFsFault fault([](plat::FsStep step) { return step == plat::FsStep::WriteTarget ? ENOSPC : 0; });
        EXPECT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", (out / "full.jpg").string(), false, nullptr,
                                          nullptr),
                  JqIfMngResult_Failed);
    }
    // The failed write left no file at the final name.
    EXPECT_FALSE(fs::exists(out / "full.jpg"));
    {
        // Failing to create the temporary file with EROFS is reported as WriteProtected, not as a
        // plain failure.
        plat::ScopedFsFault fault([](plat::FsStep step) { return step == plat::FsStep::CreateTemp ? EROFS : 0; });
        EXPECT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", (out / "ro.jpg").string(), false, nullptr,
                                          nullptr),
                  JqIfMngResult_WriteProtected);
    }
    // the source vanished
    EXPECT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0009.JPG", (out / "gone.jpg").string(), false, nullptr, nullptr),
              JqIfMngResult_NotFound);
    // A missing source creates no target file.
    EXPECT_FALSE(fs::exists(out / "gone.jpg"));
    // with progress, stopped by the caller
    auto stop = [](uint64_t done, uint64_t, void*) -> int32_t { return done > 0 ? JqIfMngResult_Cancelled : 0; };
    EXPECT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", (out / "stopped.jpg").string(), false, stop, nullptr),
              JqIfMngResult_Cancelled);
    // A cancelled copy leaves nothing under the target name either.
    EXPECT_FALSE(fs::exists(out / "stopped.jpg"));
    // a card name cannot climb out of the card
    EXPECT_EQ(source.If_CopyImageFile("..", "..", (out / "x.jpg").string(), false, nullptr, nullptr),
              JqIfMngResult_NotFound);

    // copies into the scratch folder are work copies that are not synced; the
    // copies anywhere else are, and a failing sync fails them
    const fs::path scratch = card.top() / "scratch";
    fs::create_directories(scratch / "100ABCDE");
    // Copies whose target lies under this folder are treated as work copies.
    source.SetScratchFolder(scratch.string());
    auto go = [](uint64_t, uint64_t, void*) -> int32_t { return 0; };
    // Sync fails with EIO for the rest of this test, since this fault object lives until the test
    // body ends.
    plat::ScopedFsFault fault([](plat::FsStep step) { return step == plat::FsStep::SyncTarget ? EIO : 0; });
    EXPECT_EQ(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", (scratch / "100ABCDE/w.jpg").string(), false, go,
                                      nullptr),
              0);
    // The work copy succeeded in full even though syncing would fail.
    EXPECT_EQ(fs::file_size(scratch / "100ABCDE/w.jpg"), 300000u);
    // Outside the scratch folder the same sync fault fails the copy and no file is left.
    EXPECT_NE(source.If_CopyImageFile("100ABCDE", "ABCD0001.JPG", (out / "synced.jpg").string(), false, go, nullptr),
              0);
    EXPECT_FALSE(fs::exists(out / "synced.jpg"));
}

TEST_F(PictureAccess, StatusAttributesAndDeletion) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG", 1234);
    open();
    uint32_t size = 0;
    int64_t time = 0;
    // Both flags start at 5 so the call is seen to write 0 for a plain picture.
    int32_t p = 5, h = 5;
    ASSERT_EQ(source.If_GetFileSizeTimeStatus("100ABCDE", "ABCD0001.JPG", &size, &time, &p, &h), 0);
    EXPECT_EQ(size, 1234u);
    // Only checks that a modification time was filled in.
    EXPECT_GT(time, 0);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(h, 0);
    // A missing picture gives NotFound and zeroes the size that the earlier call set to 1234.
    EXPECT_EQ(source.If_GetFileSizeTimeStatus("100ABCDE", "ABCD0002.JPG", &size, &time, &p, &h), JqIfMngResult_NotFound);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(source.If_SetProtectStatus("100ABCDE", "ABCD0001.JPG", true), 0);
    ASSERT_EQ(source.If_SetHideStatus("100ABCDE", "ABCD0001.JPG", true), 0);
    ASSERT_EQ(source.If_GetFileStatus("100ABCDE", "ABCD0001.JPG", &p, &h), 0);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(source.If_SetProtectStatus("100ABCDE", "ABCD0009.JPG", true), JqIfMngResult_NotFound);
    PictureRecord record;
    // The index argument is stored in the record as given: 7 in, 7 out.
    ASSERT_EQ(source.Ifl_SetFileInfo("100ABCDE", "ABCD0001.JPG", record, 7), 0);
    EXPECT_EQ(record.size, 1234u);
    EXPECT_EQ(record.protect, 1);
    EXPECT_EQ(record.index, 7);
    EXPECT_EQ(record.movie, 0);
    std::string path;
    ASSERT_EQ(source.If_GetFullPathFileName("100ABCDE", "ABCD0001.JPG", &path), 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(source.If_IsFile("100ABCDE", "ABCD0001.JPG"), 1);
    EXPECT_EQ(source.If_IsFolder("100ABCDE", nullptr), 1);
    // Deletion succeeds on a picture the call above protected.
    ASSERT_EQ(source.If_DeleteFile("100ABCDE", "ABCD0001.JPG"), 0);  // protected pictures too
    EXPECT_EQ(source.If_IsExistFile("100ABCDE", "ABCD0001.JPG"), 0);
    // Nothing here lost the session, so the query stays 0.
    EXPECT_EQ(source.If_IsSessionLost(), 0);
}

// The status queries the browser's items are built from: a picture's own flags
// and size; a name that is no single name, or a picture that went, is refused with
// the folder's or the picture's code and leaves the caller's record alone.
TEST_F(PictureAccess, StatusOfGoneAndBadNamesIsRefused) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG", 1234);
    card.file("DCIM/100ABCDE/ABCD0002.MOV", 99);
    // This picture is reachable from a numbered folder only by climbing, so each ".." case would
    // find a real file if names were not checked.
    card.file("DCIM/ABCD0009.JPG", 55);   // beside the picture folders, not in one
    card.folder("DCIM/100ABCDE/SUB");
    // The clip is both read-only and hidden, so both flags and the movie mark can be checked on
    // one file.
    card.setAttributes("DCIM/100ABCDE/ABCD0002.MOV", plat::FileAttr::ReadOnly | plat::FileAttr::Hidden);
    open();
    PictureRecord record;
    ASSERT_EQ(source.Ifl_SetFileInfo("100ABCDE", "ABCD0002.MOV", record, 3), 0);
    EXPECT_EQ(record.size, 99u);
    EXPECT_EQ(record.protect, 1);
    EXPECT_EQ(record.hidden, 1);
    EXPECT_EQ(record.movie, 1);
    EXPECT_EQ(record.index, 3);
    PictureRecord again;
    // The record-taking overload reads the same flags as Ifl_SetFileInfo.
    ASSERT_EQ(source.If_GetFileStatus("100ABCDE", "ABCD0002.MOV", again), 0);
    EXPECT_EQ(again.protect, 1);
    EXPECT_EQ(again.hidden, 1);

    // Each case gives NotFound for a bad picture name and FolderNotFound for a bad folder name,
    // except a well-formed folder absent from the card, which gives NotFound.
    struct Case {
        const char* folder;
        const char* file;
        int32_t result;
    } cases[] = {
        {"100ABCDE", "ABCD0003.JPG", JqIfMngResult_NotFound},    // gone (never there)
        {"100ABCDE", "", JqIfMngResult_NotFound},                // would be the folder itself
        {"100ABCDE", "SUB", JqIfMngResult_NotFound},             // a folder is no picture
        {"100ABCDE", "..", JqIfMngResult_NotFound},
        {"100ABCDE", "../ABCD0009.JPG", JqIfMngResult_NotFound},
        {"100ABCDE", "..\\ABCD0009.JPG", JqIfMngResult_NotFound},
        {"", "ABCD0009.JPG", JqIfMngResult_FolderNotFound},     // would be DCIM itself
        {"..", "DCIM", JqIfMngResult_FolderNotFound},
        {"../DCIM", "ABCD0009.JPG", JqIfMngResult_FolderNotFound},
        {"101ABCDE", "ABCD0001.JPG", JqIfMngResult_NotFound},    // no such folder on a card
    };
    // Each refused name must leave the record given to Ifl_SetFileInfo unchanged, yet clear the
    // flags given to If_GetFileStatus and zero the size given to If_GetFileSizeTime.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.file);
        PictureRecord untouched;
        // Sentinel values, so a partial fill on refusal would show.
        untouched.size = 7;
        untouched.index = 2;
        EXPECT_EQ(source.Ifl_SetFileInfo(c.folder, c.file, untouched, 5), c.result);
        EXPECT_EQ(untouched.size, 7u);
        EXPECT_EQ(untouched.index, 2);
        PictureRecord flags;
        // Set to 1 so the refusal is seen to clear them, unlike Ifl_SetFileInfo.
        flags.protect = flags.hidden = 1;
        EXPECT_EQ(source.If_GetFileStatus(c.folder, c.file, flags), c.result);
        EXPECT_EQ(flags.protect, 0);
        EXPECT_EQ(flags.hidden, 0);
        uint32_t size = 9;
        int64_t time = 9;
        EXPECT_EQ(source.If_GetFileSizeTime(c.folder, c.file, &size, &time), c.result);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(source.If_IsFile(c.folder, c.file), 0);
        EXPECT_EQ(source.If_IsExistFile(c.folder, c.file), 0);
    }
    // a picture removed after the list was read
    fs::remove(card.card() / "DCIM" / "100ABCDE" / "ABCD0001.JPG");
    // The picture vanished after Open: both calls refuse it with NotFound instead of answering
    // from earlier data.
    EXPECT_EQ(source.Ifl_SetFileInfo("100ABCDE", "ABCD0001.JPG", record, 0), JqIfMngResult_NotFound);
    EXPECT_EQ(source.If_GetFileStatus("100ABCDE", "ABCD0001.JPG", again), JqIfMngResult_NotFound);
}

// A picture the camera took on its side (orientation 6) has an upright thumbnail.
TEST_F(PictureAccess, ThumbnailOfATurnedCameraPictureIsUpright) {
    const fs::path pic = card.card() / "DCIM" / "100ABCDE" / "ABCD0001.JPG";
    fs::create_directories(pic.parent_path());
    // 800 by 600 as stored; the orientation tag below makes it 600 by 800 as seen.
    LibraryRoot::writeJpeg(pic, 800, 600);   // red left half, as stored
    ASSERT_TRUE(LibraryRoot::exiftool("-Orientation#=6", pic));
    open();
    std::unique_ptr<PictureRecord> record;
    // The orientation argument is 1, so the turn comes from the picture's own tag: 600 by 800 in a
    // 96 by 72 box gives 72 * 600 / 800 = 54 by 72.
    ASSERT_EQ(source.If_GetThumbAndCaption("100ABCDE", "ABCD0001.JPG", record, 96, 72, 1, nullptr), 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->width, 54u);
    EXPECT_EQ(record->height, 72u);
    ASSERT_EQ(record->blocks.size(), 1u);
    const BitmapRecord& tile = record->blocks.front();
    // Rows are padded to 4 bytes: 54 pixels * 3 = 162 bytes, rounded up to 164.
    const uint32_t stride = (tile.width * 3 + 3) / 4 * 4;
    // Rows are stored bottom-up, so y is flipped to count from the top.
    const auto at = [&](uint32_t x, uint32_t y) { return tile.bits() + (tile.height - 1 - y) * stride + x * 3; };
    // Column 27 is the middle of 54; the stored red left half ends up at the top after the turn.
    EXPECT_GT(at(27, 5)[2], 200);    // red on top (B,G,R)
    EXPECT_GT(at(27, 66)[0], 200);   // blue below
}

// Removing a card folder removes it with its pictures, protected ones too; a
// folder that stays is a failure, never a success.
TEST_F(PictureAccess, RemovedCardFolderIsGoneOrReportedAsFailed) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG", 100);
    card.file("DCIM/100ABCDE/ABCD0002.JPG", 100);
    card.file("DCIM/101ABCDE/ABCD0003.JPG", 100);
    open();
    // One picture protected and one hidden, so deletion is seen to take both along with the
    // folder.
    ASSERT_EQ(source.If_SetProtectStatus("100ABCDE", "ABCD0001.JPG", true), 0);
    ASSERT_EQ(source.If_SetHideStatus("100ABCDE", "ABCD0002.JPG", true), 0);
    EXPECT_EQ(source.If_DeleteFolder("100ABCDE"), 0);
    EXPECT_FALSE(fs::exists(card.card() / "DCIM/100ABCDE"));
    EXPECT_TRUE(fs::exists(card.card() / "DCIM/101ABCDE/ABCD0003.JPG"));
    // A folder already removed, or a name climbing out of DCIM, gives FolderNotFound, and DCIM
    // itself stays.
    EXPECT_EQ(source.If_DeleteFolder("100ABCDE"), JqIfMngResult_FolderNotFound);
    EXPECT_EQ(source.If_DeleteFolder(".."), JqIfMngResult_FolderNotFound);
    EXPECT_TRUE(fs::exists(card.card() / "DCIM"));
    // a folder the system will not let go of
    fs::permissions(card.card() / "DCIM", fs::perms::owner_write, fs::perm_options::remove);
    // A process that can still write, such as root, would delete the folder anyway, so the check
    // below runs only when the write really is denied.
    const bool canStillWrite = access((card.card() / "DCIM").c_str(), W_OK) == 0;   // e.g. as root
    const int32_t r = source.If_DeleteFolder("101ABCDE");
    // Restored right after the call so the fixture can clean up the card whatever the expectations
    // find.
    fs::permissions(card.card() / "DCIM", fs::perms::owner_write, fs::perm_options::add);
    if (!canStillWrite) {
        EXPECT_EQ(r, JqIfMngResult_Failed);
        EXPECT_TRUE(fs::exists(card.card() / "DCIM/101ABCDE"));
    }
}

TEST_F(PictureAccess, ThumbnailWithShootingInformation) {
    const fs::path pic = card.card() / "DCIM" / "100ABCDE" / "ABCD0001.JPG";
    fs::create_directories(pic.parent_path());
    LibraryRoot::writeJpeg(pic, 800, 600);
    ASSERT_TRUE(LibraryRoot::exiftool("-Model=M-7 -ExifVersion=0230", pic));
    // A 10-byte file the library cannot decode, used below for the failure case.
    card.file("DCIM/100ABCDE/ABCD0002.TIF", 10);  // not a picture the library reads
    open();
    std::unique_ptr<PictureRecord> record;
    ASSERT_EQ(source.If_GetThumbAndCaption("100ABCDE", "ABCD0001.JPG", record, 96, 72, 1, nullptr), 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "ABCD0001.JPG");
    // 800 by 600 is exactly the 4:3 shape of the 96 by 72 box, so the box is filled.
    EXPECT_EQ(record->width, 96u);
    EXPECT_EQ(record->height, 72u);
    EXPECT_EQ(record->blocks.size(), 1u);
    EXPECT_EQ(record->exif, 1);
    ASSERT_TRUE(record->shotInfo);
    EXPECT_EQ(*record->shotInfo->model, "M-7");
    EXPECT_EQ(record->shotInfo->pixelWidth, 800);
    // turned a quarter: portrait thumbnail in the same box
    std::unique_ptr<PictureRecord> turned;
    // Orientation 8 turns the landscape picture upright: 72 * 600 / 800 = 54 by 72.
    ASSERT_EQ(source.If_GetThumbAndCaption("100ABCDE", "ABCD0001.JPG", turned, 96, 72, 8, nullptr), 0);
    EXPECT_EQ(turned->width, 54u);
    EXPECT_EQ(turned->height, 72u);
    // cancelled before the pixels are read
    plat::Event abort = plat::Event::create(plat::Event::Reset::Manual, true);
    std::unique_ptr<PictureRecord> none;
    EXPECT_EQ(source.If_GetThumbAndCaption("100ABCDE", "ABCD0001.JPG", none, 96, 72, 1, &abort),
              JqIfMngResult_Cancelled);
    // a broken file gives the library's result, not a crash
    std::unique_ptr<PictureRecord> bad;
    // Only a nonzero result is required; the exact code comes from the library.
    EXPECT_NE(source.If_GetThumbAndCaption("100ABCDE", "ABCD0002.TIF", bad, 96, 72, 1, nullptr), 0);
    // index-sheet thumbnail, proportions kept, sides to multiples of 4
    std::unique_ptr<PictureRecord> sheet;
    // With the flag set, 800 by 600 in 268 gives 268 by 201, and the remainder 1 is dropped to
    // 200.
    ASSERT_EQ(source.If_GetThumbnail("100ABCDE", "ABCD0001.JPG", sheet, 268, 268, true, 1), 0);
    EXPECT_EQ(sheet->width, 268u);
    EXPECT_EQ(sheet->height, 200u);
    std::string path;
    ASSERT_EQ(source.If_GetFullPathFileName("100ABCDE", "ABCD0001.JPG", &path), 0);
    EXPECT_TRUE(fs::exists(path));
}

// The longer side takes the asked size; the other is scaled and then brought to a multiple of 4,
// dropping a remainder of 1 and rounding up a remainder of 2 or 3, while the asked side itself is
// not rounded, as 103 shows.
TEST(PictureAccessRules, ThumbnailSizes) {
    struct Case {
        int32_t w, h, asked, ow, oh;
    } cases[] = {
        {1000, 1010, 100, 100, 100},  // 99 -> remainder 3 -> 100
        {1000, 1020, 100, 100, 100},
        {800, 600, 268, 268, 200},    // 201: remainder 1 dropped
        {600, 800, 268, 200, 268},
        {1000, 1020, 103, 100, 103},  // 100: no remainder
        {100, 102, 100, 100, 100},    // 98: remainder 2 rounds up
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        CImageFileIf::FitThumbnail(c.w, c.h, c.asked, &w, &h);
        EXPECT_EQ(w, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.oh) << c.w << "x" << c.h;
    }
}

TEST_F(PictureAccess, FormatRefusedWithoutTheService) {
    open();
    // An empty formatter leaves the card no way to format, and the call reports FormatFailed.
    CMassStrage::SetDriveFormatter({});
    EXPECT_EQ(source.If_FormatCard(), JqIfMngResult_FormatFailed);
}

}  // namespace

namespace {

TEST_F(PictureAccess, ClipThumbnailFromItsThumbnailFileOrTheClip) {
    const fs::path folder = card.card() / "DCIM" / "100ABCDE";
    fs::create_directories(folder);
    // A 160 by 120 thumbnail file beside the clip of the same base name.
    LibraryRoot::writeJpeg(folder / "ABCD0001.THM", 160, 120);
    // The clip's bytes are not a picture; its thumbnail comes from the .THM file, 4:3, filling 96
    // in width.
    card.file("DCIM/100ABCDE/ABCD0001.MOV", 100);  // the clip itself is not read
    card.file("DCIM/100ABCDE/ABCD0002.MOV", 100);  // no thumbnail file, no frame the library reads
    open();
    std::unique_ptr<PictureRecord> record;
    ASSERT_EQ(source.If_GetThumbAndCaption("100ABCDE", "ABCD0001.MOV", record, 96, 72, 1, nullptr), 0);
    EXPECT_EQ(record->width, 96u);
    std::unique_ptr<PictureRecord> none;
    // No thumbnail file and no readable frame: the call fails with a nonzero code.
    EXPECT_NE(source.If_GetThumbAndCaption("100ABCDE", "ABCD0002.MOV", none, 96, 72, 1, nullptr), 0);
    PictureRecord info;
    // A .MOV picture is marked as a movie in its record.
    ASSERT_EQ(source.Ifl_SetFileInfo("100ABCDE", "ABCD0001.MOV", info, 0), 0);
    EXPECT_EQ(info.movie, 1);
    // A camera's H.264 clip without a thumbnail file: its first frame.
    fs::copy_file(fs::path(VOREL_SOURCE_DIR) / "outside/imagefile/tests/clips/h264.mp4", folder / "ABCD0003.MOV");
    std::unique_ptr<PictureRecord> frame;
    ASSERT_EQ(source.If_GetThumbAndCaption("100ABCDE", "ABCD0003.MOV", frame, 96, 72, 1, nullptr), 0);
    EXPECT_EQ(frame->width, 96u);
    EXPECT_FALSE(frame->blocks.empty());
}

}  // namespace
