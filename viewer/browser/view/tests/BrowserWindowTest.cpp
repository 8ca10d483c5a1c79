/*
 * Builds the browser window over a real image-file interface and settings and checks how save
 * destinations are classed. SaveDriveKind maps a folder to a DriveKind, and CheckSaveTarget takes
 * that kind. Each call passes the kind just computed for the same folder, so the result codes
 * checked depend on both. Drives are declared through plat::DriveMap beside a TempRoot, and the
 * read-only case needs root to mount a tmpfs.
 */
#include "viewer/browser/view/BrowserWindow.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/DriveMap.h"
#include "platform/msg/Messaging.h"
#include "platform/testing/TempRoot.h"
#include "viewer/shell/settings/ViewSettings.h"
#include "viewer/sources/ImageFileIf.h"

namespace {

TEST(BrowserWindowTest, OpensOverTheProgramsPartsAndClosesCleanly) {
    static int argc = 1;
    static char name[] = "browser_view_ui_tests";
    static char* argv[] = {name, nullptr};
    // QApplication keeps argc and argv by reference, so they are static and the application is
    // made once per process.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    plat::testing::TempRoot root;
    CImageFileIf files;
    CViewSettings settings;
    // A thumbnail size of 0 in the settings is checked below to come out as 64 in the model.
    settings.ThumbSize = 0;
    int mainClosed = 0;
    BrowserWindowParts parts;
    parts.files = &files;
    parts.settings = &settings;
    parts.closeMainWindow = [&] { ++mainClosed; };
    parts.targetMessage = [](int32_t) {};
    {
        // The braces end the window inside the test, so its destruction runs before the drive
        // checks.
        CBrowserWindow window(parts);
        EXPECT_TRUE(plat::isWindow(window.ViewHandle()));
        EXPECT_EQ(64, window.Frame().View().Model().ThumbSize());
        window.Frame().show();
        // Closing the browser's frame calls closeMainWindow exactly once.
        window.Frame().close();
        EXPECT_EQ(1, mainClosed);
    }
    EXPECT_EQ(DriveKind::Unknown, SaveDriveKind("\\\\server\\share"));
    EXPECT_EQ(DriveKind::Fixed, SaveDriveKind("/"));
}

// A folder anywhere on a disc drive is a medium that cannot be written; a card's
// folder and the system drive's are not.
TEST(BrowserWindowTest, SaveDestinationsOnADiscDriveAreToldApart) {
    plat::testing::TempRoot root;
    const std::filesystem::path disc = root.path() / "disc";
    const std::filesystem::path card = root.path() / "card";
    std::filesystem::create_directories(disc / "DCIM" / "100DISC");
    std::filesystem::create_directories(card / "DCIM");
    // Drive letters are mapped by hand to the temporary folders, each with its drive type.
    ASSERT_TRUE(plat::DriveMap().addManual('F', disc, plat::DriveType::CdRom).ok());
    ASSERT_TRUE(plat::DriveMap().addManual('E', card, plat::DriveType::Removable).ok());
    EXPECT_EQ(DriveKind::CdRom, SaveDriveKind((disc / "DCIM" / "100DISC").string()));
    // The disc's root and any folder under it are both classed as a disc.
    EXPECT_EQ(DriveKind::CdRom, SaveDriveKind(disc.string()));
    // A folder on the Removable mapping is expected to class as Fixed, not as a disc.
    EXPECT_EQ(DriveKind::Fixed, SaveDriveKind((card / "DCIM").string()));
    EXPECT_EQ(DriveKind::Fixed, SaveDriveKind(root.path().string()));
    EXPECT_EQ(61680, CheckSaveTarget((disc / "DCIM").string(), SaveDriveKind((disc / "DCIM").string()), true));
}

// A folder mounted read-only that is no disc (a locked card, a read-only
// stick) is write-protected: only a real optical drive is called one.
TEST(BrowserWindowTest, AReadOnlyMountIsWriteProtectedNotADiscDrive) {
    // Mounting needs root, so the test is skipped for other users.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    plat::testing::TempRoot root;
    const std::filesystem::path locked = root.path() / "locked";
    std::filesystem::create_directories(locked);
    // A 1 MB tmpfs mounted read-only stands for a medium that cannot be written but is no optical
    // drive.
    ASSERT_EQ(0, ::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=1m")) << "mount: " << errno;
    const std::string folder = locked.string();
    EXPECT_EQ(DriveKind::ReadOnly, SaveDriveKind(folder));
    EXPECT_EQ(61679, CheckSaveTarget(folder, SaveDriveKind(folder), true));
    ::umount2(locked.c_str(), MNT_DETACH);
}

}  // namespace
