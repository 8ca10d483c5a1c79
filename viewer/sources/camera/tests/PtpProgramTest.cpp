// The installed viewer on a camera reached through libgphoto2's PTP driver: the
// tests' own PTP/IP camera on 127.0.0.1 serves a card, the camera module of the
// installation is pointed at it, and the viewer is started as the device
// monitor starts it for a camera.
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "outside/dorn/tests/ptpip/PtpIpCamera.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"
#include "viewer/sources/camera/tests/CameraFixture.h"

namespace fs = std::filesystem;
using plat::testing::ProgramRun;

namespace {

constexpr int kBoundMs = 60000;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PtpProgram : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    camtest::CameraCard card;
    std::unique_ptr<PtpIpCamera> camera;
    fs::path boxLog, config;
    std::unique_ptr<ProgramRun> viewer;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(plat::testing::installSuite(root.path(), &error)) << error;
        card.AddJpeg("100TEST", "IMG_0001.JPG", 320, 240);
        card.AddJpeg("100TEST", "IMG_0002.JPG", 200, 100);
        camera = std::make_unique<PtpIpCamera>(card.root());
        ASSERT_TRUE(camera->Start()) << "the PTP/IP camera cannot listen on 127.0.0.1";
        fs::create_directories(root.path() / "logs");
        boxLog = root.path() / "logs/boxes.log";
        config = root.path() / "GPhotoCam.conf";
        std::ofstream(config) << "ptpip=" << camera->PortPath().substr(6) << "\nusb=0\nidle_ms=200\n";
    }
    void TearDown() override
    {
        plat::testing::killProgramsInRoot(root.path());
        viewer.reset();
    }
    // The viewer as the monitor starts it for a camera of the module's.
    void StartViewer()
    {
        ProgramRun::Options o;
        // one argument, as the monitor passes it
        o.args = {"-FromWakely -GPhotoCam.kx3 -PTP/IP Camera"};
        o.env = {{"VOREL_MESSAGE_LOG", boxLog.string()}, {"VOREL_GPHOTOCAM_CONFIG", config.string()}};
        o.logFile = root.path() / "logs/Lumora.log";
        viewer = std::make_unique<ProgramRun>(root.path() / "Lumora/Lumora", o);
        ASSERT_TRUE(viewer->started());
    }
};

// Another program's session holds the camera: the user reads that another
// program is using the device, not a general failure.
TEST_F(PtpProgram, ACameraHeldByAnotherSessionIsReportedInUse)
{
    camera->SetHeldByAnotherSession(true);
    StartViewer();
    EXPECT_TRUE(plat::testing::waitForLine(boxLog, "Another program is using the device", kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    EXPECT_EQ(camera->Sessions(), 0);
}

// A camera that is free opens: the browser (the user's start-up choice) reads
// the pictures' headers for its thumbnails, and the user is told of no failure.
TEST_F(PtpProgram, AFreeCameraOpensAndItsPicturesAreRead)
{
    int status = -1;
    plat::testing::runToEnd({(plat::testing::buildDir() / "platform/registry/vreg").string(), "set",
                             "HKCU\\Software\\VOREL\\Lumora\\Settings\\StartUp", "StartType", "dword", "1"},
                            {}, kBoundMs, &status);
    ASSERT_EQ(status, 0);
    StartViewer();
    EXPECT_TRUE(plat::testing::waitUntil([&] { return camera->Sessions() >= 1 && camera->Downloads() >= 2; },
                                         kBoundMs))
        << ReadFile(boxLog) << viewer->output();
    EXPECT_TRUE(viewer->running());
    EXPECT_EQ(ReadFile(boxLog), "");
}

}  // namespace
