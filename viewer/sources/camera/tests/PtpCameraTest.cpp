// The camera road a real camera takes: the module over libgphoto2 reaches a
// camera through the library's own PTP driver, here a PTP/IP camera of the
// tests' own on 127.0.0.1 serving the card. Object handles, object info,
// protection, deletes by handle, the camera's events and a camera held by
// another session are the PTP driver's, not the folder driver's.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "viewer/sources/camera/tests/PtpTestSupport.h"

namespace fs = std::filesystem;
using namespace camtest;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PtpCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_.WriteConfig();
        ptp_ = ServeOverPtpIp(card_);
        ASSERT_NE(ptp_, nullptr) << "the PTP/IP camera cannot listen on 127.0.0.1";
    }
    std::unique_ptr<CRundleCtrl> Connect(JqIfMngResult expected = 0)
    {
        auto ctrl = std::make_unique<CRundleCtrl>(DeviceFor(Road::Ptp));
        EXPECT_EQ(ctrl->Initialize(), expected);
        return ctrl;
    }
    bool DestEmpty() const { return !fs::exists(card_.dest()) || fs::is_empty(card_.dest()); }

    CameraCard card_;
    CameraSetup setup_{card_};
    std::unique_ptr<PtpIpCamera> ptp_;
};

// Every picture of the card arrives whole, byte for byte (its EXIF with it),
// pictures larger than one step of the copy included.
TEST_F(PtpCamera, EveryPictureArrivesByteForByte)
{
    card_.AddJpegWithDate("100TEST", "IMG_0001.JPG", "2021:06:05 14:03:09");
    card_.AddJpeg("100TEST", "IMG_0002.JPG", 640, 480);  // many steps of 4 KiB
    card_.AddJpegWithDate("101TEST", "IMG_0101.JPG", "2019:01:02 03:04:05");
    card_.AddJpeg("101TEST", "IMG_0102.JPG", 300, 200);
    auto ctrl = Connect();
    std::vector<std::string> folders;
    std::vector<int32_t> numbers;
    ASSERT_EQ(ctrl->GetFolderList(folders, numbers), 0);
    ASSERT_EQ(folders, (std::vector<std::string>{"100TEST", "101TEST"}));
    fs::create_directories(card_.dest());
    int copied = 0;
    for (size_t f = 0; f < folders.size(); ++f) {
        std::vector<std::string> names;
        std::vector<int32_t> files;
        ASSERT_EQ(ctrl->GetImgFileList(numbers[f], names, files, nullptr), 2);
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(folders[f] + "/" + names[i]);
            const fs::path dir = card_.dest() / folders[f];
            fs::create_directories(dir);
            ASSERT_EQ(ctrl->GetImageFile(numbers[f], files[i], names[i], dir.string(), false, false), 0);
            const std::string original = ReadAll(card_.PathOf(folders[f], names[i]));
            EXPECT_TRUE(ReadAll(dir / names[i]) == original) << "the copy differs from the camera's picture";
            ++copied;
        }
    }
    EXPECT_EQ(copied, 4);
    // The picture's own facts come with it: its size and the camera's protection.
    int64_t time = 0;
    uint32_t size = 0;
    uint8_t attribute = 0xFF;
    ASSERT_EQ(ctrl->GetFileStatus(1, 2, &time, &size, &attribute), 0);
    EXPECT_EQ(size, fs::file_size(card_.PathOf("100TEST", "IMG_0002.JPG")));
    EXPECT_EQ(attribute, 0);
    // Protection is the camera's: set, read back, cleared.
    EXPECT_EQ(ctrl->SetProtectStats(1, 2, true), 0);
    EXPECT_EQ(fs::status(card_.PathOf("100TEST", "IMG_0002.JPG")).permissions() & fs::perms::owner_write,
              fs::perms::none);
    EXPECT_EQ(ctrl->SetProtectStats(1, 2, false), 0);
    EXPECT_NE(fs::status(card_.PathOf("100TEST", "IMG_0002.JPG")).permissions() & fs::perms::owner_write,
              fs::perms::none);
    // A thumbnail is the camera's own.
    RundleThumbDescription thumb;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(ctrl->GetThumbImage(1, 2, &thumb, pixels), 0);
    EXPECT_GT(thumb.width, 0u);
    EXPECT_GT(thumb.height, 0u);
}

// Another program's session holds the camera: the user is told the camera is in
// use (61687), not that it could not be opened.
TEST_F(PtpCamera, HeldByAnotherSessionIsInUse)
{
    card_.AddJpeg("100TEST", "IMG_0001.JPG");
    ptp_->SetHeldByAnotherSession(true);
    Connect(JqIfMngResult_Code107);
    EXPECT_EQ(ptp_->Sessions(), 0);
    // Released, the camera opens as ever.
    ptp_->SetHeldByAnotherSession(false);
    auto ctrl = Connect();
    EXPECT_EQ(ctrl->GetFolderNum(), 1);
}

// The camera stops answering part-way through a picture but its address still
// takes connections, as a hung camera's does: once the library's wait runs out
// the copy ends with the camera not answering (never as a camera unplugged,
// whichever side notices first that it is gone), the camera is gone, and
// nothing is left in the destination, neither under the picture's name nor
// under a temporary one.
TEST_F(PtpCamera, CameraThatStopsAnsweringMidCopyIsNotAnsweringAndLeavesNoFile)
{
    card_.AddJpeg("100TEST", "IMG_0001.JPG", 640, 480);
    auto ctrl = Connect();
    ASSERT_EQ(ctrl->GetFileNum(1), 1);
    ptp_->StallAfterBytes(10000);
    fs::create_directories(card_.dest());
    const JqIfMngResult r = ctrl->GetImageFile(1, 1, "IMG_0001.JPG", card_.dest().string(), false, false);
    EXPECT_TRUE(ptp_->Stalled());
    EXPECT_EQ(r, JqIfMngResult_NoAnswer);
    EXPECT_TRUE(DestEmpty());
    int32_t lost = 0;
    EXPECT_FALSE(ctrl->IsSessionCheck(&lost));
}

}  // namespace
