// Whole transfers from a camera: the simulated camera module, and a camera
// reached through libgphoto2's own PTP driver (a PTP/IP camera of the tests'
// own on 127.0.0.1), each serving the same card, through the real picture-access
// object, camera controller, image-file library and file system.
#include "viewer/transfer/CatalogLink.h"
#include "viewer/transfer/TransferCtrl.h"
#include "viewer/transfer/UploadClient.h"

#include "platform/msg/MessageBox.h"
#include "platform/msg/MessageReceiver.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/tests/CameraTestSupport.h"
#include "viewer/sources/camera/tests/PtpTestSupport.h"
#include "viewer/sources/tests/LibraryFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace camtest;

namespace {

// The camera-side host for the picture-access object: it hands out the controller and local folder
// that SetUp fills in, and turns down every format request so no run can touch the card.
class CameraHost : public ImageFileIfHost {
public:
    CRundleCtrl* controller = nullptr;
    std::string local;
    int32_t CurrentDeviceIndex() override { return 26; }
    std::string CurrentCardRoot() override { return {}; }
    std::string LocalFolder() override { return local; }
    CRundleCtrl* CameraController() override { return controller; }
    CMassStrage* CardSource() override { return nullptr; }
    // Always allowing the device check to be suspended, and reporting success on resume, keeps the
    // run from stopping over device checks.
    bool SuspendDeviceCheck() override { return true; }
    int32_t ResumeDeviceCheck() override { return 0; }
    bool AskFormatCameraCard() override { return false; }
    int32_t RunCameraFormat(CRundleCtrl*) override { return -1; }
    void ShowFormatFailed() override {}
};

// The transfer worker's host: it gives settings and folders from its fields, answers no-upload and
// no-closing, and counts every upload as done.
class RunHost : public TransferHost {
public:
    CViewSettings settings;
    CImageFileIf* access = nullptr;
    std::string temp, images, web;

    CViewSettings* Settings() override { return &settings; }
    CImageFileIf* PictureAccess() override { return access; }
    std::string TempFolder() override { return temp; }
    std::string ImagesFolder() override { return images; }
    std::string WebUploadFolder() override { return web; }
    bool WebUploadAvailable() override { return false; }
    plat::WindowHandle MainFrame() override { return {}; }
    bool IsClosingTarget() override { return false; }
    int32_t TargetStatus() override { return 0; }
    int AskNoExifQuestion(plat::WindowHandle) override { return 1170; }
    bool UploadFiles(const std::vector<std::string>&, int32_t* result, std::vector<std::string>*) override
    {
        *result = 0;
        return true;
    }
    // A real catalog link, whose messages are looked up through this host's LangText.
    std::unique_ptr<TransferCatalog> MakeCatalogLink() override
    {
        return std::make_unique<CCatalogLink>([this](uint32_t id) { return LangText(id); });
    }
    // Only id 62203 has a text; the catalog steps match the catalog program's name against it.
    // Every other id gives an empty string, which the catalog's refusal text replaces with the
    // id's number.
    std::string LangText(uint32_t id) override { return id == 62203 ? "Quillbase" : std::string(); }
    // The shooting information the caption is made of, as the viewer composes it.
    bool captionOfShot = false;
    // With captionOfShot set, the caption is "width x height, model, f-number", with "---" for a
    // missing part; the phone test expects "640 x 400, T1, F2.2".
    std::string CaptionText(const PictureRecord& record) override
    {
        if (!captionOfShot) return "Taken with a camera";
        if (!record.shotInfo) return "no information";
        const ShotInfo& s = *record.shotInfo;
        return std::to_string(s.pixelWidth) + " x " + std::to_string(s.pixelHeight) + ", " +
               s.model.value_or("---") + ", " + s.fNumber.value_or("---");
    }
};

// Each test runs once per Road: the simulated camera in process, and libgphoto2's PTP driver
// talking to a PTP/IP camera on 127.0.0.1.
class CameraTransfer : public ::testing::TestWithParam<Road> {
protected:
    LibraryRoot root;
    CameraCard card;
    CameraSetup setup{card};
    std::unique_ptr<PtpIpCamera> ptp;
    std::unique_ptr<CRundleCtrl> ctrl;
    CameraHost cameraHost;
    RunHost host;
    std::unique_ptr<CImageFileIf> access;
    // The text of every message box the run showed, gathered by the responder set in SetUp.
    std::vector<std::string> boxes;
    // Stays -1 until the dialog receives UM_TRANSFER_END, so a run that never ends shows up as -1.
    int32_t endResult = -1;

    void SetUp() override
    {
        // Static, because QCoreApplication keeps references to argc and argv for as long as it
        // lives; it is made once and shared by all tests.
        static int argc = 1;
        static char name[] = "transfer_camera_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // Four pictures in two card folders; the 640 x 480 one is large enough for its copy to
        // report progress in many steps.
        card.AddJpegWithDate("100TEST", "IMG_0001.JPG", "2021:06:05 14:03:09");
        card.AddJpeg("100TEST", "IMG_0002.JPG", 640, 480);  // many steps of a copy
        card.AddJpegWithDate("100TEST", "IMG_0003.JPG", "2020:02:29 23:59:58");
        card.AddJpegWithDate("101TEST", "IMG_0101.JPG", "2019:01:02 03:04:05");
        card.WriteConfig();
        // The PTP road serves the card written above, so the card must be complete before
        // ServeOverPtpIp runs.
        if (GetParam() == Road::Ptp) {
            ptp = ServeOverPtpIp(card);
            ASSERT_NE(ptp, nullptr) << "the PTP/IP camera cannot listen on 127.0.0.1";
        }
        ctrl = std::make_unique<CRundleCtrl>(DeviceFor(GetParam()));
        ASSERT_EQ(ctrl->Initialize(), 0);
        cameraHost.controller = ctrl.get();
        cameraHost.local = root.folder("local").string();
        // The host is set before the picture-access object is made and opened, since Open reaches
        // the camera through it.
        CImageFileIf::SetHost(&cameraHost);
        access = std::make_unique<CImageFileIf>();
        ASSERT_EQ(access->Open(), 0);
        host.access = access.get();
        host.temp = root.folder("Lumora/temp").string();
        host.images = root.folder("Lumora/Images").string();
        host.web = root.folder("Lumora/Brovane").string();

        // Pictures go under root's Pictures folder with a preview and no caption, to the local
        // folder only; web copies are off.
        TransferSettings t;
        t.TransferFile = root.folder("Pictures").string();
        t.SerialNumber = "1";
        t.Thumbnail = 1;
        host.settings.SetTransferSettings(t);
        FileInfoSettings f;
        f.CaptionCopy = 0;
        host.settings.SetFileInfoSettings(f);
        host.settings.CheckLocal = 1;
        host.settings.CheckWeb = 0;
        // Every box is answered OK and its text kept, so a run that asks something goes on, and
        // the test can check that nothing was asked.
        plat::setMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return plat::kAnswerOk;
        });
    }
    void TearDown() override
    {
        // Torn down in reverse: the picture-access object goes before its host is cleared and
        // before the controller it uses.
        plat::setMessageBoxResponder({});
        access.reset();
        CImageFileIf::SetHost(nullptr);
        ctrl.reset();
    }

    int32_t runTransfer()
    {
        // Stands in for the transfer dialog: the end message's wParam is the run's result.
        plat::MessageReceiver dialog([this](uint32_t m, plat::WParam w, plat::LParam) -> plat::LResult {
            if (m == UM_TRANSFER_END) endResult = static_cast<int32_t>(w);
            return 0;
        });
        CTransferCtrl worker(dialog.handle(), &host);
        worker.SetMode(kTransferPanel);
        EXPECT_TRUE(worker.create());
        EXPECT_TRUE(worker.resume());
        // The Qt event loop is pumped in 20 ms slices for up to two minutes while waiting for the
        // end message.
        QElapsedTimer clock;
        clock.start();
        while (endResult < 0 && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.waitUntilEnded();
        // Messages the worker posted before it ended, progress among them, are delivered before
        // the result is returned.
        QCoreApplication::processEvents();
        return endResult;
    }
    // Sorted, so results do not depend on directory order; a folder that does not exist yields
    // none.
    std::vector<fs::path> filesBelow(const fs::path& folder) const
    {
        std::vector<fs::path> out;
        if (!fs::exists(folder)) return out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string bytes(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Every picture of the camera arrives whole, byte for byte, its EXIF with it.
TEST_P(CameraTransfer, EveryPictureArrivesByteForByte)
{
    ASSERT_EQ(TransResult_Done, runTransfer());
    std::string shown;
    for (const std::string& b : boxes) shown += "\n  " + b;
    EXPECT_TRUE(boxes.empty()) << "boxes shown:" << shown;
    // IMG_0001, IMG_0002, IMG_0003 and IMG_0101 each arrive as exactly one file below the transfer
    // folder.
    const auto copied = filesBelow(host.settings.GetTransferSettings().TransferFile);
    ASSERT_EQ(copied.size(), 4u);
    for (const fs::path& p : copied) {
        const std::string name = p.filename().string();
        // rfind with position 0 is a prefix test: only IMG_0101 starts with "IMG_01" and so comes
        // from 101TEST; IMG_0001 starts "IMG_00".
        const fs::path original = card.PathOf(name.rfind("IMG_01", 0) == 0 ? "101TEST" : "100TEST", name);
        EXPECT_TRUE(bytes(p) == bytes(original)) << name << " differs from the camera's picture";
    }
}

// A phone's picture (no EXIF thumbnail, no EXIF pixel size, taken turned): the
// caption written into the user's copy tells its true size and camera, as it
// does for the same picture from a card.
TEST_P(CameraTransfer, APhonePicturesCaptionTellsItsTrueSizeAndCamera)
{
    // The picture lies on the camera when it is connected.
    access.reset();
    // Access, host and controller are dropped so the camera is connected again once the fourth
    // picture lies on its card.
    CImageFileIf::SetHost(nullptr);
    ctrl.reset();
    const fs::path phone = card.PathOf("100TEST", "IMG_0004.JPG");
    card.AddJpeg("100TEST", "IMG_0004.JPG", 640, 400);
    // Model T1, f/2.2, and orientation 6 written as a number (turned 90 degrees); the embedded
    // thumbnail and the EXIF pixel size are deleted, so 640 x 400 can only come from the picture
    // itself.
    ASSERT_TRUE(LibraryRoot::exiftool("-Model=T1 -FNumber=2.2 -ExposureTime=0.025 -Orientation#=6 "
                                      "-ThumbnailImage= -ExifImageWidth= -ExifImageHeight=",
                                      phone));
    ctrl = std::make_unique<CRundleCtrl>(DeviceFor(GetParam()));
    ASSERT_EQ(ctrl->Initialize(), 0);
    cameraHost.controller = ctrl.get();
    CImageFileIf::SetHost(&cameraHost);
    access = std::make_unique<CImageFileIf>();
    ASSERT_EQ(access->Open(), 0);
    host.access = access.get();
    FileInfoSettings f;
    f.CaptionCopy = 1;
    host.settings.SetFileInfoSettings(f);
    // Now a caption is written into the user's copy, made of the shooting information.
    host.captionOfShot = true;

    ASSERT_EQ(TransResult_Done, runTransfer());
    fs::path copy;
    for (const fs::path& p : filesBelow(host.settings.GetTransferSettings().TransferFile))
        if (p.filename() == "IMG_0004.JPG") copy = p;
    ASSERT_FALSE(copy.empty());
    // -s3 prints only the IPTC caption's value, followed by a newline.
    const std::string command = "exiftool -s3 -IPTC:Caption-Abstract '" + copy.string() + "'";
    std::string caption;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) caption += buffer;
        ::pclose(pipe);
    }
    EXPECT_EQ(caption, "640 x 400, T1, F2.2\n");
}

INSTANTIATE_TEST_SUITE_P(Roads, CameraTransfer, ::testing::Values(Road::InProcess, Road::Ptp),
                         [](const auto& info) { return RoadName(info.param); });

}  // namespace
