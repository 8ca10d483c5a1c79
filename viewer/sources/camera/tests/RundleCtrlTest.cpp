// The controller's call sequences against the simulated camera, in-process and
// through the module file, and against the same card served through libgphoto2
// by the camera module over that library.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/thread/Event.h"
#include "viewer/sources/camera/AsyncScheduler.h"
#include "viewer/sources/camera/CameraModule.h"
#include "viewer/sources/camera/CameraSource.h"
#include "viewer/sources/camera/tests/CameraTestSupport.h"
#include "viewer/sources/camera/tests/PtpTestSupport.h"

namespace fs = std::filesystem;
using namespace camtest;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RundleCtrlTest : public ::testing::TestWithParam<Road> {
protected:
    // The constructor starts the PTP/IP camera before any test body runs, so the module's
    // configuration already points at it when the test's Connect reads it. By then card_ and
    // setup_ exist, because members are built in declaration order before the body runs.
    RundleCtrlTest() : setup_(card_)
    {
        // On every road but Road::Ptp, ptp_ stays null. Failing to listen is reported in SetUp
        // rather than here, because a fatal assertion in SetUp ends the test before its body runs.
        if (GetParam() == Road::Ptp) ptp_ = ServeOverPtpIp(card_);
    }
    void SetUp() override
    {
        if (GetParam() == Road::Ptp) {
            ASSERT_NE(ptp_, nullptr) << "the PTP/IP camera cannot listen on 127.0.0.1";
        }
    }

    // Each call builds a fresh controller for the fixture's road. EXPECT_EQ is non-fatal, so a
    // test asking for a non-zero result (as EmptyCameraConnectsWith103 does) still gets the
    // controller back and can go on using it.
    std::unique_ptr<CRundleCtrl> Connect(JqIfMngResult expected = 0)
    {
        auto ctrl = std::make_unique<CRundleCtrl>(DeviceFor(GetParam()));
        EXPECT_EQ(ctrl->Initialize(), expected);
        return ctrl;
    }

    // What the library's folder driver cannot do (hide, protect, format, the
    // picture's own date) is checked on the simulated camera only.
    bool SimulatedOnly() const { return GetParam() == Road::GPhoto || GetParam() == Road::Ptp; }
    // The library's folder driver shows only pictures and films; a camera (the
    // simulated one, or one over PTP) shows every file of its folders.
    bool FolderDriver() const { return GetParam() == Road::GPhoto; }

    // Declared first so it is built before setup_, which takes it as its argument. It is also
    // destroyed last, after the camera and the setup that refer to its folders.
    CameraCard card_;
    CameraSetup setup_;
    // Being the last member, it is destroyed first, so the PTP/IP camera stops serving before the
    // setup and the card go away.
    std::unique_ptr<PtpIpCamera> ptp_;
};

// SimulatedOnly is true on Road::GPhoto and Road::Ptp, so tests using this macro run only on
// Road::InProcess and Road::Dlopen.
#define SIMULATED_ONLY() \
    if (SimulatedOnly()) GTEST_SKIP() << "the folder driver of the camera library has no such feature"
// Protection is a PTP camera's too; only the library's folder driver has none.
#define NEEDS_PROTECTION() \
    if (FolderDriver()) GTEST_SKIP() << "the folder driver of the camera library has no protection"
// A PTP camera tells the time it took a picture; the library's folder driver
// has only the file's time and no protection.
#define NEEDS_CAMERA_TIME() \
    if (FolderDriver()) GTEST_SKIP() << "the folder driver of the camera library has no camera time"

TEST_P(RundleCtrlTest, ConnectsListsFoldersAndPictures)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    // MakeStandard's card holds two folders, which come back in name order with numbers counting
    // from 1.
    EXPECT_EQ(ctrl->GetFolderNum(), 2);
    std::vector<std::string> names;
    std::vector<int32_t> numbers;
    ASSERT_EQ(ctrl->GetFolderList(names, numbers), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"100TEST", "101TEST"}));
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2}));
    // The lookup ignores case: "101test" finds 101TEST, folder 2.
    EXPECT_EQ(ctrl->SearchFolderId("101test"), 2);
    EXPECT_EQ(ctrl->SearchFolderId("NOPE"), JqIfMngResult_FolderNotFound);
    // The result starts at 1 so that the following check proves IsFolder wrote 0 into it, rather
    // than the value merely being left at 0.
    int32_t result = 1;
    EXPECT_TRUE(ctrl->IsFolder("100TEST", &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ctrl->IsFolder("NOPE", &result));
    EXPECT_EQ(result, JqIfMngResult_FolderNotFound);

    // Five files in the first folder: the TXT is no picture, the empty JPG is never listed.
    // The camera library's folder driver shows only pictures and films, as a camera would.
    EXPECT_EQ(ctrl->GetFileNum(1), FolderDriver() ? 4 : 5);
    // The return value is the count of listed pictures, 3 here: the TXT and the empty JPG are left
    // out even though GetFileNum counted them.
    ASSERT_EQ(ctrl->GetImgFileList(1, names, numbers, nullptr), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
    FileInfoArray entries;
    ASSERT_EQ(ctrl->GetImgFileInfList(2, entries, nullptr), 2);
    EXPECT_EQ(entries[0].fileName, "IMG_0101.JPG");
    EXPECT_EQ(entries[1].fileId, 2);
    EXPECT_GT(entries[0].size, 0u);
    // File names are matched without regard to case. NOTES.TXT exists, but IsFile still reports
    // false for it because it is no picture.
    EXPECT_TRUE(ctrl->IsFile(1, "img_0002.jpg"));
    EXPECT_FALSE(ctrl->IsFile(1, "NOTES.TXT"));
    // IsExistFile answers with a position in the sorted folder listing, or 0. So NOTES.TXT gives 0
    // even though the file exists.
    EXPECT_EQ(ctrl->IsExistFile(1, "NOTES.TXT"), 0);
    EXPECT_EQ(ctrl->IsExistFile(1, "IMG_0003.JPG"), 3);  // sorted: IMG_0001..0004, NOTES
    EXPECT_EQ(ctrl->_SearchFileId(1, "MISSING.JPG"), JqIfMngResult_NotFound);
}

TEST_P(RundleCtrlTest, ListModesFilterByProtectionAndHiding)
{
    SIMULATED_ONLY();
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    ASSERT_EQ(ctrl->SetProtectStats(1, 1, true), 0);
    ASSERT_EQ(ctrl->SetHideStats(1, 2, true), 0);
    EXPECT_EQ(ctrl->_GetAttribute(1, 1), 1);
    EXPECT_EQ(ctrl->_GetAttribute(1, 2), 2);
    struct Case {
        bool checkHide;
        int32_t mode;
        std::vector<std::string> names;
    };
    // With IMG_0001 protected and IMG_0002 hidden: mode 0 lists everything unless checkHide drops
    // the hidden file, mode 1 lists nothing, mode 3 keeps only protected files, and mode 4 keeps
    // only unprotected ones (the hidden IMG_0002 included).
    const Case cases[] = {
        {false, 0, {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}},
        {true, 0, {"IMG_0001.JPG", "IMG_0003.JPG"}},
        {false, 1, {}},
        {false, 3, {"IMG_0001.JPG"}},
        {false, 4, {"IMG_0002.JPG", "IMG_0003.JPG"}},
    };
    for (const Case& c : cases) {
        FileInfoArray entries;
        EXPECT_EQ(ctrl->GetImgFileInfList(1, entries, c.checkHide, c.mode, nullptr), static_cast<int32_t>(c.names.size()));
        std::vector<std::string> got;
        for (const FileListEntry& e : entries) got.push_back(e.fileName);
        EXPECT_EQ(got, c.names) << "mode " << c.mode << " hide " << c.checkHide;
    }
    FileInfoArray entries;
    // This overload lists without a hide filter, so IMG_0002 is present at index 1 and its hidden
    // flag can be read.
    ctrl->GetImgFileInfList(1, entries, nullptr);
    EXPECT_EQ(entries[0].protect, 1);
    EXPECT_EQ(entries[1].hidden, 1);
    ASSERT_EQ(ctrl->SetProtectStats(1, 1, false), 0);
    EXPECT_EQ(ctrl->_GetAttribute(1, 1), 0);
}

TEST_P(RundleCtrlTest, CancelledListIsEmpty)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    // Manual reset with a set state means the event stays signalled. Both list calls below
    // therefore see the cancellation at their start and return JqIfMngResult_Cancelled.
    plat::Event cancel = plat::Event::create(plat::Event::Reset::Manual, true);
    FileInfoArray entries;
    EXPECT_EQ(ctrl->GetImgFileInfList(1, entries, &cancel), JqIfMngResult_Cancelled);
    EXPECT_TRUE(entries.empty());
    std::vector<std::string> names;
    std::vector<int32_t> numbers;
    EXPECT_EQ(ctrl->GetImgFileList(1, names, numbers, &cancel), JqIfMngResult_Cancelled);
}

TEST_P(RundleCtrlTest, CopiesWholePictureWithTimeAndAttributes)
{
    NEEDS_CAMERA_TIME();
    card_.MakeStandard();
    card_.WriteConfig();
    // A camera time before 1980 gives the copy the time of copying.
    struct timespec old[2] = {{0, UTIME_OMIT}, {315532800 - 86400 * 400, 0}};
    utimensat(AT_FDCWD, card_.PathOf("100TEST", "IMG_0002.JPG").c_str(), old, 0);
    auto ctrl = Connect();
    ASSERT_EQ(ctrl->SetProtectStats(1, 2, true), 0);
    // File 2 is protected first, so the copy should arrive without any write permission.
    ASSERT_EQ(ctrl->GetImageFile(1, 2, "IMG_0002.JPG", card_.dest().string(), true, false), 0);
    const fs::path copy = card_.dest() / "IMG_0002.JPG";
    EXPECT_EQ(ReadAll(copy), ReadAll(card_.PathOf("100TEST", "IMG_0002.JPG")));
    struct stat st{};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    // A copy time after the bound shows the too-old camera time was replaced.
    EXPECT_GT(st.st_mtime, 315532800);
    EXPECT_EQ(st.st_mode & 0222, 0u);  // protected on the camera: read-only here
    // Exactly one entry in the destination: the copy leaves no side file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(card_.dest()), fs::directory_iterator()), 1);
    // IMG_0004 is the empty JPG the listings skip, so asking for it by number gives
    // JqIfMngResult_NotFound.
    EXPECT_EQ(ctrl->GetImageFile(1, 4, "IMG_0004.JPG", card_.dest().string(), false, false), JqIfMngResult_NotFound);
}

TEST_P(RundleCtrlTest, CopyTakesTheCamerasTimeUnlessItIsBefore1980)
{
    NEEDS_CAMERA_TIME();
    card_.AddJpegWithDate("100TEST", "A.JPG", "2001:02:03 04:05:06");
    card_.AddJpegWithDate("100TEST", "B.JPG", "1975:01:01 00:00:00");
    // tm_isdst = -1 lets mktime decide daylight saving itself. The result is local time, the same
    // reading the EXIF date strings are compared against.
    const auto local = [](int year, int month, int day, int hour, int minute, int second) {
        struct tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return mktime(&t);
    };
    // A camera writes a picture's file when it takes it: a PTP camera's file
    // carries that time as well as its EXIF.
    for (const auto& [name, taken] : {std::pair{"A.JPG", local(2001, 2, 3, 4, 5, 6)},
                                      std::pair{"B.JPG", local(1975, 1, 1, 0, 0, 0)}}) {
        // Each file's modification time is set to the moment it was taken, so a road that reports
        // the file time and one that reads the EXIF date expect the same value.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {taken, 0}};
        utimensat(AT_FDCWD, card_.PathOf("100TEST", name).c_str(), times, 0);
    }
    card_.WriteConfig();
    auto ctrl = Connect();
    int64_t time = 0;
    uint32_t size = 0;
    // A is file 1 and B is file 2 of 100TEST, since they are listed in name order.
    ASSERT_EQ(ctrl->GetFileInfo(1, 1, &time, &size), 0);
    EXPECT_EQ(time, static_cast<int64_t>(local(2001, 2, 3, 4, 5, 6)));
    ASSERT_EQ(ctrl->GetImageFile(1, 1, "A.JPG", card_.dest().string(), false, false), 0);
    ASSERT_EQ(ctrl->GetImageFile(1, 2, "B.JPG", card_.dest().string(), false, false), 0);
    struct stat a{}, b{};
    ASSERT_EQ(stat((card_.dest() / "A.JPG").c_str(), &a), 0);
    ASSERT_EQ(stat((card_.dest() / "B.JPG").c_str(), &b), 0);
    EXPECT_EQ(static_cast<int64_t>(a.st_mtime), time);
    EXPECT_GT(b.st_mtime, 315532800);  // the time of copying, not 1975
}

TEST_P(RundleCtrlTest, StepwiseCopyReportsProgressAndRenamesAtTheEnd)
{
    // A 640×480 picture is large enough to need several steps, which the steps and
    // partial-progress checks below depend on.
    card_.AddJpeg("100TEST", "BIG.JPG", 640, 480);
    card_.WriteConfig();
    auto ctrl = Connect();
    ASSERT_EQ(ctrl->GetImageFileCallBack(1, 1, "BIG.JPG", card_.dest().string()), 0);
    uint32_t done = 0, total = 0;
    int32_t result = 0;
    int steps = 0;
    bool sawPartial = false;
    // SavingImage reports true once the copy has ended. In between, done/total give the progress.
    while (!ctrl->SavingImage(&done, &total, &result)) {
        ++steps;
        if (done > 0 && done < total) {
            sawPartial = true;
            // Before the last step the copy must not yet sit under its final name; it is only
            // renamed into place at the end.
            EXPECT_FALSE(fs::exists(card_.dest() / "BIG.JPG"));
        }
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sawPartial);
    EXPECT_GT(steps, 2);
    EXPECT_EQ(done, total);
    EXPECT_EQ(ReadAll(card_.dest() / "BIG.JPG"), ReadAll(card_.PathOf("100TEST", "BIG.JPG")));
}

TEST_P(RundleCtrlTest, ReadsThumbnailAndHeader)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    RundleThumbDescription description;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(ctrl->GetThumbImage(1, 2, &description, pixels), 0);
    // reduced to at most 160 wide; a PTP camera's own thumbnail is its own size
    if (GetParam() != Road::Ptp) {
        EXPECT_EQ(description.width, 100u);
    } else {
        EXPECT_GT(description.width, 0u);
    }
    EXPECT_EQ(description.colourCode, 32u);
    EXPECT_EQ(description.one, 1u);
    EXPECT_EQ(pixels.size(), description.size);
    // The pixel buffer is exactly rowBytes × height, so there is no padding beyond the rows
    // themselves.
    EXPECT_EQ(description.size, description.rowBytes * description.height);

    ASSERT_EQ(ctrl->GetImageFileHeader(1, 1, "IMG_0001.JPG", card_.dest().string()), 0);
    const std::string header = ReadAll(card_.dest() / "IMG_0001.JPG");
    ASSERT_GE(header.size(), 4u);
    // A header copy must still form a whole JPEG stream: the start-of-image marker FF D8 at the
    // front and the end marker's D9 as the last byte.
    EXPECT_EQ(static_cast<unsigned char>(header[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(header[1]), 0xD8);
    EXPECT_EQ(static_cast<unsigned char>(header[header.size() - 1]), 0xD9);
}

TEST_P(RundleCtrlTest, DeletesProtectedPictureAndFolder)
{
    NEEDS_PROTECTION();
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    // The first status call settles the baseline, so the later calls can show that the
    // controller's own deletions raise no change.
    ASSERT_EQ(ctrl->IsTargetStatus("100TEST"), 0);
    ASSERT_EQ(ctrl->SetProtectStats(1, 1, true), 0);
    EXPECT_EQ(ctrl->DeleteImage(1, 1), 0);  // protection is cleared first
    EXPECT_FALSE(fs::exists(card_.PathOf("100TEST", "IMG_0001.JPG")));
    EXPECT_EQ(ctrl->GetFileNum(1), 4);
    // The controller's own delete is not reported as a change.
    EXPECT_EQ(ctrl->IsTargetStatus("100TEST"), 0);

    // Protecting a file inside folder 2 checks that DeleteFolder removes protected contents as
    // well.
    ASSERT_EQ(ctrl->SetProtectStats(2, 1, true), 0);
    EXPECT_EQ(ctrl->DeleteFolder(2), 0);
    EXPECT_FALSE(fs::exists(card_.root() / "DCIM" / "101TEST"));
    EXPECT_EQ(ctrl->GetFolderNum(), 1);
    EXPECT_EQ(ctrl->IsTargetStatus("100TEST"), 0);
}

TEST_P(RundleCtrlTest, CameraSideChangesShowInTheStatus)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    ASSERT_EQ(ctrl->IsTargetStatus("100TEST"), 0);
    card_.AddJpeg("100TEST", "IMG_0005.JPG");
    // The module notices on its idle call, the status check after the settle time.
    JqIfMngResult r = 0;
    // The loop polls for at most 200 × 10 ms = 2 s, stopping at the first non-zero status.
    for (int i = 0; i < 200 && r == 0; ++i) {
        CameraSleep(10);
        r = ctrl->IsTargetStatus("100TEST");
    }
    EXPECT_EQ(r, JqIfMngResult_StatusFilesChanged);
    // One file more than before: 5 → 6 in general, or 4 → 5 under the folder driver, which left
    // out the non-picture.
    EXPECT_EQ(ctrl->GetFileNum(1), FolderDriver() ? 5 : 6);
    // A new folder is reported as a folder change even though the status is asked for 100TEST.
    card_.AddJpeg("102TEST", "IMG_0201.JPG");
    r = 0;
    for (int i = 0; i < 200 && r == 0; ++i) {
        CameraSleep(10);
        r = ctrl->IsTargetStatus("100TEST");
    }
    EXPECT_EQ(r, JqIfMngResult_StatusFoldersChanged);
}

TEST_P(RundleCtrlTest, PicturesAddedAndRemovedOnTheCameraKeepTheirOrder)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    ASSERT_EQ(ctrl->IsTargetStatus("100TEST"), 0);
    // Both changes at once: a module that looks at the card from a thread of its
    // own must not see one without the other.
    const fs::path folder = card_.root() / "DCIM" / "100TEST";
    const fs::path next = card_.dir() / "next";
    // The changed folder is built aside, then renameat2 with RENAME_EXCHANGE swaps it with the
    // original in a single step. After the swap, next holds the old contents, which remove_all
    // then discards.
    fs::copy(folder, next);
    // A second card only supplies a valid JPEG to copy in under the new name.
    camtest::CameraCard other;
    other.AddJpeg("100TEST", "IMG_0000.JPG");  // sorts first
    fs::copy(other.PathOf("100TEST", "IMG_0000.JPG"), next / "IMG_0000.JPG");
    fs::remove(next / "IMG_0002.JPG");
    ASSERT_EQ(::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
    fs::remove_all(next);
    JqIfMngResult r = 0;
    for (int i = 0; i < 200 && r == 0; ++i) {
        CameraSleep(10);
        r = ctrl->IsTargetStatus("100TEST");
    }
    EXPECT_EQ(r, JqIfMngResult_StatusFilesChanged);
    std::vector<std::string> names;
    std::vector<int32_t> numbers;
    ASSERT_EQ(ctrl->GetImgFileList(1, names, numbers, nullptr), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0000.JPG", "IMG_0001.JPG", "IMG_0003.JPG"}));
    // Once the change has been reported and the list re-read, the status is back to 0.
    EXPECT_EQ(ctrl->IsTargetStatus("100TEST"), 0);
}

TEST_P(RundleCtrlTest, FormatLeavesNoMediumAndTheNextStatusSays103)
{
    SIMULATED_ONLY();
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    EXPECT_EQ(ctrl->FormatCFCard(), 0);
    EXPECT_TRUE(fs::is_empty(card_.root() / "DCIM"));
    // After formatting, the DCIM folder is empty and the status reports
    // JqIfMngResult_StatusNotOurs.
    EXPECT_EQ(ctrl->IsTargetStatus("100TEST"), JqIfMngResult_StatusNotOurs);
}

TEST_P(RundleCtrlTest, EmptyCameraConnectsWith103)
{
    card_.AddFolder("100TEST");
    card_.WriteConfig();
    // A card with only an empty folder still connects and yields a source, but Initialize answers
    // JqIfMngResult_StatusNotOurs.
    auto ctrl = Connect(JqIfMngResult_StatusNotOurs);
    EXPECT_NE(ctrl->GetSource(), nullptr);
}

TEST_P(RundleCtrlTest, FirstStatusOneGivesMinus110Once)
{
    SIMULATED_ONLY();
    card_.MakeStandard();
    card_.WriteConfig({"status=1"});
    auto ctrl = Connect();
    // The status=1 setting yields JqIfMngResult_Module135 on the first check only; the next check
    // is 0.
    EXPECT_EQ(ctrl->IsTargetStatus("100TEST"), JqIfMngResult_Module135);
    EXPECT_EQ(ctrl->IsTargetStatus("100TEST"), 0);
}

TEST_P(RundleCtrlTest, NamesThatLeaveTheDestinationAreRefused)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    // A name is refused if it holds a parent step, a forward slash or a backslash, for full copies
    // and header copies alike.
    for (const char* name : {"../x.JPG", "a/b.JPG", "..", "a\\b.JPG"}) {
        EXPECT_EQ(ctrl->GetImageFile(1, 1, name, card_.dest().string(), false, false), JqIfMngResult_Failed) << name;
        EXPECT_EQ(ctrl->GetImageFileHeader(1, 1, name, card_.dest().string()), JqIfMngResult_Failed) << name;
    }
    EXPECT_FALSE(fs::exists(card_.dir() / "x.JPG"));
}

TEST_P(RundleCtrlTest, CopyIntoAMissingFolderFailsAndLeavesNothing)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    const fs::path missing = card_.dest() / "missing";
    // Copying into a folder that does not exist maps to JqIfMngResult_ModuleMinus235, and the
    // folder is not created on the way.
    EXPECT_EQ(ctrl->GetImageFile(1, 1, "IMG_0001.JPG", missing.string(), false, false), JqIfMngResult_ModuleMinus235);
    EXPECT_EQ(ctrl->GetImageFileHeader(1, 1, "IMG_0001.JPG", missing.string()), JqIfMngResult_ModuleMinus235);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_P(RundleCtrlTest, ReconnectsAfterClose)
{
    card_.MakeStandard();
    card_.WriteConfig();
    auto ctrl = Connect();
    // After Close the controller reports no folders, and a second Initialize reconnects it to the
    // same card.
    ctrl->Close();
    EXPECT_EQ(ctrl->GetFolderNum(), 0);
    EXPECT_EQ(ctrl->Initialize(), 0);
    EXPECT_EQ(ctrl->GetFolderNum(), 2);
}

// Each fixture test runs once per road. RoadName turns the road into the suffix of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Roads, RundleCtrlTest,
                         ::testing::Values(Road::InProcess, Road::Dlopen, Road::GPhoto, Road::Ptp),
                         [](const auto& info) { return RoadName(info.param); });

TEST(RundleCtrlTables, ChkErrMapsModuleResults)
{
    const std::pair<int32_t, JqIfMngResult> rows[] = {
        {0, 0}, {-255, -120}, {-254, -119}, {-253, -119}, {-252, -118}, {-241, -99}, {-239, -116}, {-235, -116},
        {-122, -115}, {-118, -118}, {-116, -113}, {132, -112}, {134, -111}, {142, -111}, {135, -110}, {147, -110},
        {141, -109}, {200, -92}, {1, -114}, {2, -114}, {999, -114}, {-123, -114}, {140, -114},
    };
    // Every listed module result maps through ChkErr as given. Codes without a mapping of their
    // own, such as 1, 2, 999, −123 and 140, all come out as −114.
    for (const auto& [module, expected] : rows) EXPECT_EQ(CRundleCtrl::ChkErr(module), expected) << module;
}

TEST(RundleCtrlTables, ExtensionAndColourCode)
{
    // The extension check ignores case and needs a dot before the extension. A bare "JPG" fails,
    // and so does the four-letter "jpeg".
    EXPECT_TRUE(CRundleCtrl::_ChkExtension("a.jpg"));
    EXPECT_TRUE(CRundleCtrl::_ChkExtension("B.TiF"));
    EXPECT_TRUE(CRundleCtrl::_ChkExtension(".RWQ"));
    EXPECT_TRUE(CRundleCtrl::_ChkExtension("M.mov"));
    EXPECT_FALSE(CRundleCtrl::_ChkExtension("JPG"));
    EXPECT_FALSE(CRundleCtrl::_ChkExtension("a.jpeg"));
    const uint32_t codes[] = {2, 2, 32, 32, 34, 36, 35, 32, 32, 32, 32, 32, 32, 32, 32};
    // The table covers models 0 to 14 in order.
    for (uint32_t model = 0; model < 15; ++model) EXPECT_EQ(CRundleCtrl::ColourCodeOf(model), codes[model]) << model;
}

}  // namespace

namespace {

// The device monitor's probe: load the module, walk its sources by name, run
// the scheduler until it has no more work, read the camera-present flag.
TEST(MonitorProbe, FindsTheCameraAndSeesItGo)
{
    CameraCard card;
    CameraSetup setup(card);
    card.MakeStandard();
    card.WriteConfig();
    CDynString path(SIMCAM_MODULE_PATH);
    // Created on the heap and deleted explicitly, after Close, at the end of the test.
    auto* module = new CCameraModule(path);
    ASSERT_EQ(module->InitModule(), 0);
    ASSERT_EQ(module->GetChildren().size(), 1u);
    CDynString name;
    ASSERT_EQ(module->GetChildren()[0]->GetText9(name), 0);
    EXPECT_STREQ(name.GetString(), "Snapwren310");
    // PollScheduler returns non-zero while it still found work, so this loop drains every queued
    // task before presence is read.
    while (CAsyncScheduler::PollScheduler() != 0) {
    }
    EXPECT_EQ(module->IsCameraPresent(), 1);

    // Removing the card's root stands for unplugging. The loop then gives the module up to 100 ×
    // 10 ms = 1 s, draining the scheduler on each pass, to drop its child source.
    std::filesystem::remove_all(card.root());  // unplugged
    for (int i = 0; i < 100 && !module->GetChildren().empty(); ++i) {
        CameraSleep(10);
        while (CAsyncScheduler::PollScheduler() != 0) {
        }
    }
    EXPECT_TRUE(module->GetChildren().empty());
    EXPECT_EQ(module->IsCameraPresent(), 0);
    module->Close();
    delete module;
}

TEST(MonitorProbe, CameraWithoutMediumIsNotPresent)
{
    CameraCard card;
    CameraSetup setup(card);
    card.MakeStandard();
    // The state=2 setting still gives the module one child source, but IsCameraPresent reports 0.
    card.WriteConfig({"state=2"});
    CCameraModule module(SIMCAM_MODULE_PATH);
    ASSERT_EQ(module.InitModule(), 0);
    EXPECT_EQ(module.GetChildren().size(), 1u);
    EXPECT_EQ(module.IsCameraPresent(), 0);
}

}  // namespace
