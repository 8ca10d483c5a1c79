// The picture-access object on a camera: the simulated camera module serves a
// folder as a camera, reached through the camera controller.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/tests/CameraTestSupport.h"
#include "viewer/sources/camera/tests/PtpTestSupport.h"
#include "viewer/sources/tests/LibraryFixture.h"

namespace fs = std::filesystem;
using namespace camtest;

namespace {

class CameraHost : public ImageFileIfHost {
public:
    CRundleCtrl* controller = nullptr;
    std::string local;
    int32_t CurrentDeviceIndex() override { return 26; }
    std::string CurrentCardRoot() override { return {}; }
    std::string LocalFolder() override { return local; }
    CRundleCtrl* CameraController() override { return controller; }
    CMassStrage* CardSource() override { return nullptr; }
    bool SuspendDeviceCheck() override { return true; }
    int32_t ResumeDeviceCheck() override { return 0; }
    bool AskFormatCameraCard() override { return false; }
    int32_t RunCameraFormat(CRundleCtrl*) override { return -1; }
    void ShowFormatFailed() override {}
};

// A camera serving a card on one road, opened through the library as the
// browser opens it; the library's host stays set for as long as it lives.
struct OpenCamera {
    std::unique_ptr<PtpIpCamera> ptp;
    CameraHost host;
    std::unique_ptr<CRundleCtrl> ctrl;
    struct Unset {
        ~Unset() { CImageFileIf::SetHost(nullptr); }
    } unset;
    CImageFileIf source;

    // Call through ASSERT_NO_FATAL_FAILURE.
    void Open(CameraCard& card, Road road) {
        if (road == Road::Ptp) {
            ptp = ServeOverPtpIp(card);
            ASSERT_NE(ptp, nullptr);
        }
        ctrl = std::make_unique<CRundleCtrl>(DeviceFor(road));
        ASSERT_EQ(ctrl->Initialize(), 0);
        host.controller = ctrl.get();
        host.local = (card.dir() / "local").string();
        CImageFileIf::SetHost(&host);
        ASSERT_EQ(source.Open(), 0);
    }

    // Opens the camera and lists a folder's pictures, as the browser does
    // before it shows one. Call through ASSERT_NO_FATAL_FAILURE.
    void OpenAndList(CameraCard& card, Road road, const std::string& folder) {
        ASSERT_NO_FATAL_FAILURE(Open(card, road));
        std::vector<std::string> folders;
        ASSERT_EQ(source.Ifl_GetFolderList(folders), 0);
        std::vector<std::string> names;
        ASSERT_EQ(source.If_GetFileList(folder, names, nullptr), 0);
    }
};

class CameraPictureAccess : public ::testing::Test {
protected:
    LibraryRoot root_;  // a system root with the image-file library
    CameraCard card_;
    CameraSetup setup_{card_};
    CameraHost host_;
    std::unique_ptr<CRundleCtrl> ctrl_;
    CImageFileIf source_;

    void SetUp() override {
        card_.MakeStandard();
        card_.WriteConfig();
        ctrl_ = std::make_unique<CRundleCtrl>(DeviceFor(Road::InProcess));
        ASSERT_EQ(ctrl_->Initialize(), 0);
        host_.controller = ctrl_.get();
        host_.local = (card_.dir() / "local").string();
        CImageFileIf::SetHost(&host_);
        ASSERT_EQ(source_.Open(), 0);
    }
    void TearDown() override { CImageFileIf::SetHost(nullptr); }
};

TEST_F(CameraPictureAccess, FoldersPicturesAndIds) {
    EXPECT_EQ(source_.Kind(), CImageFileIf::kCamera);
    std::vector<std::string> names;
    // a folder the object has not seen is refused without asking the camera
    EXPECT_EQ(source_.If_GetFileList("100TEST", names, nullptr), JqIfMngResult_FolderNotFound);
    std::vector<std::string> folders;
    ASSERT_EQ(source_.Ifl_GetFolderList(folders), 0);
    EXPECT_EQ(folders, (std::vector<std::string>{"100TEST", "101TEST"}));
    EXPECT_EQ(source_.If_SearchFolderID("101TEST"), 2);
    EXPECT_EQ(source_.If_IsCurrentFolder("101TEST"), 1);
    EXPECT_EQ(source_.If_IsCurrentFolder("100TEST"), 0);
    ASSERT_EQ(source_.If_GetFileList("100TEST", names, nullptr), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
    EXPECT_EQ(source_.If_SearchFileID(1, "IMG_0002.JPG"), 2);
    FileInfoArray all;
    ASSERT_EQ(source_.If_GetFileList(nullptr, all, false, 0, nullptr), 0);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3].folderName, "101TEST");
    EXPECT_EQ(all[3].folderId, 2);
    EXPECT_EQ(source_.If_GetFileNum("101TEST"), 2);
    EXPECT_EQ(source_.GetTransferMarkList(), JqIfMngResult_NeedsCard);
    EXPECT_EQ(source_.If_IsFile("100TEST", "IMG_0001.JPG"), 1);
    EXPECT_EQ(source_.If_IsExistFile("100TEST", "IMG_0009.JPG"), 0);
    EXPECT_EQ(source_.If_IsSessionLost(), 0);
    EXPECT_EQ(source_.Ifl_CheckFolderName("101TEST"), 1);
}

// The browser's record of a camera picture: its flags and size from the camera;
// names that name no picture of a listed folder are refused without a record change.
TEST_F(CameraPictureAccess, RecordStatusFromTheCameraAndNamesThatNameNoPicture) {
    std::vector<std::string> folders;
    ASSERT_EQ(source_.Ifl_GetFolderList(folders), 0);
    std::vector<std::string> names;
    ASSERT_EQ(source_.If_GetFileList("100TEST", names, nullptr), 0);
    ASSERT_EQ(source_.If_SetProtectStatus("100TEST", "IMG_0002.JPG", true), 0);
    ASSERT_EQ(source_.If_SetHideStatus("100TEST", "IMG_0002.JPG", true), 0);
    PictureRecord record;
    ASSERT_EQ(source_.Ifl_SetFileInfo("100TEST", "IMG_0002.JPG", record, 1), 0);
    EXPECT_EQ(record.size, fs::file_size(card_.PathOf("100TEST", "IMG_0002.JPG")));
    EXPECT_EQ(record.protect, 1);
    EXPECT_EQ(record.hidden, 1);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.movie, 0);
    ASSERT_EQ(source_.If_SetProtectStatus("100TEST", "IMG_0002.JPG", false), 0);
    ASSERT_EQ(source_.If_GetFileStatus("100TEST", "IMG_0002.JPG", record), 0);
    EXPECT_EQ(record.protect, 0);
    EXPECT_EQ(record.hidden, 1);

    struct Case {
        const char* folder;
        const char* file;
        int32_t result;
    } cases[] = {
        {"100TEST", "IMG_0009.JPG", JqIfMngResult_NotFound},
        {"100TEST", "", JqIfMngResult_NotFound},
        {"100TEST", "..", JqIfMngResult_NotFound},
        {"100TEST", "../101TEST/IMG_0101.JPG", JqIfMngResult_NotFound},
        {"", "IMG_0001.JPG", JqIfMngResult_FolderNotFound},
        {"..", "IMG_0001.JPG", JqIfMngResult_FolderNotFound},
        {"999TEST", "IMG_0001.JPG", JqIfMngResult_FolderNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.file);
        PictureRecord untouched;
        untouched.size = 7;
        EXPECT_EQ(source_.Ifl_SetFileInfo(c.folder, c.file, untouched, 5), c.result);
        EXPECT_EQ(untouched.size, 7u);
        EXPECT_EQ(untouched.index, 0);
        PictureRecord flags;
        flags.hidden = 1;
        EXPECT_EQ(source_.If_GetFileStatus(c.folder, c.file, flags), c.result);
        EXPECT_EQ(flags.hidden, 0);
    }
}

// The browser lists a folder on its reader thread while the window reads the
// folder list again (the target opened twice, say): the ids stay whole.
TEST_F(CameraPictureAccess, FolderListReadAgainWhileAFolderIsListed) {
    std::vector<std::string> folders;
    ASSERT_EQ(source_.Ifl_GetFolderList(folders), 0);
    std::thread reader([this] {
        for (int i = 0; i < 150; ++i) {
            std::vector<std::string> names;
            const int32_t r = source_.If_GetFileList("100TEST", names, nullptr);
            EXPECT_TRUE(r == 0 || r == JqIfMngResult_FolderNotFound) << r;
            const int32_t id = source_.If_SearchFileID(1, "IMG_0002.JPG");
            EXPECT_TRUE(id == 2 || id == 0) << id;
        }
    });
    for (int i = 0; i < 150; ++i) {
        std::vector<std::string> again;
        EXPECT_EQ(source_.Ifl_GetFolderList(again), 0);
        EXPECT_EQ(source_.If_IsCurrentFolder("101TEST"), 1);
    }
    reader.join();
    std::vector<std::string> names;
    ASSERT_EQ(source_.If_GetFileList("100TEST", names, nullptr), 0);
    EXPECT_EQ(source_.If_SearchFileID(1, "IMG_0002.JPG"), 2);
}

TEST_F(CameraPictureAccess, CopiesWithProgressUnderANewName) {
    std::vector<std::string> folders;
    ASSERT_EQ(source_.Ifl_GetFolderList(folders), 0);
    std::vector<std::string> names;
    ASSERT_EQ(source_.If_GetFileList("100TEST", names, nullptr), 0);
    fs::create_directories(card_.dest());
    struct Count {
        int calls = 0;
        static int32_t step(uint64_t, uint64_t, void* ref) {
            ++static_cast<Count*>(ref)->calls;
            return 0;
        }
    } count;
    const fs::path dst = card_.dest() / "renamed.jpg";
    ASSERT_EQ(source_.If_CopyImageFile("100TEST", "IMG_0002.JPG", dst.string(), false, Count::step, &count), 0);
    EXPECT_GT(count.calls, 0);
    EXPECT_EQ(fs::file_size(dst), fs::file_size(card_.PathOf("100TEST", "IMG_0002.JPG")));
    EXPECT_FALSE(fs::exists(card_.dest() / "IMG_0002.JPG"));
    const fs::path plain = card_.dest() / "IMG_0001.JPG";
    ASSERT_EQ(source_.If_CopyImageFile("100TEST", "IMG_0001.JPG", plain.string(), false, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::exists(plain));
    EXPECT_EQ(source_.If_CopyImageFile("100TEST", "IMG_0009.JPG", plain.string(), false, nullptr, nullptr),
              JqIfMngResult_NotFound);
    std::string local;
    ASSERT_EQ(source_.If_GetFullPathFileName("100TEST", "IMG_0003.JPG", &local), 0);
    EXPECT_TRUE(fs::exists(local));
    uint32_t size = 0;
    int64_t time = 0;
    int32_t p = 0, h = 0;
    ASSERT_EQ(source_.If_GetFileSizeTimeStatus("100TEST", "IMG_0003.JPG", &size, &time, &p, &h), 0);
    EXPECT_EQ(size, fs::file_size(local));
    ASSERT_EQ(source_.If_SetProtectStatus("100TEST", "IMG_0003.JPG", true), 0);
    ASSERT_EQ(source_.If_GetFileStatus("100TEST", "IMG_0003.JPG", &p, &h), 0);
    EXPECT_EQ(p, 1);
    std::unique_ptr<PictureRecord> caption;
    ASSERT_EQ(source_.If_GetThumbAndCaption("100TEST", "IMG_0002.JPG", caption, 96, 72, 1, nullptr), 0);
    EXPECT_EQ(caption->blocks.size(), 1u);
    EXPECT_GT(caption->width, 0u);
    ASSERT_TRUE(caption->shotInfo);
    ASSERT_TRUE(caption->shotInfo->dateTime);  // the camera's time of the picture
    EXPECT_GE(caption->shotInfo->dateTime->year, 1980);
    std::unique_ptr<PictureRecord> thumb;
    ASSERT_EQ(source_.If_GetThumbnail("100TEST", "IMG_0002.JPG", thumb, 96, 96, true, 1), 0);
    EXPECT_GT(thumb->width, 0u);
}

// A picture whose header carries EXIF but no EXIF thumbnail (phones in PTP mode
// write such files): its shooting information and true size come from the
// header, and the camera's thumbnail is shown upright as its orientation asks.
TEST_F(CameraPictureAccess, AHeaderWithoutAThumbnailKeepsShootingInformationSizeAndOrientation) {
    const std::vector<std::pair<std::string, int>> pictures{{"IMG_0201.JPG", 6}, {"IMG_0202.JPG", 1}};
    ctrl_.reset();  // the pictures lie on the card when the camera is connected
    for (const auto& [name, orientation] : pictures) {
        card_.AddJpeg("101TEST", name, 600, 450);
        const fs::path p = card_.PathOf("101TEST", name);
        ASSERT_TRUE(LibraryRoot::exiftool("-Model=T1 -FNumber=2.2 -ExposureTime=0.025 -ExifImageWidth=600 "
                                          "-ExifImageHeight=450 -Orientation#=" + std::to_string(orientation) +
                                          " -ThumbnailImage=",
                                          p));
    }
    ctrl_ = std::make_unique<CRundleCtrl>(DeviceFor(Road::InProcess));
    ASSERT_EQ(ctrl_->Initialize(), 0);
    host_.controller = ctrl_.get();
    CImageFileIf camera;
    ASSERT_EQ(camera.Open(), 0);
    std::vector<std::string> folders;
    ASSERT_EQ(camera.Ifl_GetFolderList(folders), 0);
    std::vector<std::string> names;
    ASSERT_EQ(camera.If_GetFileList("101TEST", names, nullptr), 0);
    for (const auto& [name, orientation] : pictures) {
        SCOPED_TRACE(name);
        std::unique_ptr<PictureRecord> caption;
        ASSERT_EQ(camera.If_GetThumbAndCaption("101TEST", name, caption, 96, 72, 1, nullptr), 0);
        ASSERT_TRUE(caption->shotInfo);
        EXPECT_EQ(caption->shotInfo->model.value_or("(none)"), "T1");
        EXPECT_EQ(caption->shotInfo->fNumber.value_or("(none)"), "F2.2");
        EXPECT_EQ(caption->shotInfo->pixelWidth, 600);
        EXPECT_EQ(caption->shotInfo->pixelHeight, 450);
        // upright: a quarter-turned picture shows taller than wide
        ASSERT_GT(caption->width, 0u);
        EXPECT_EQ(caption->height > caption->width, orientation == 6) << caption->width << "x" << caption->height;
        std::unique_ptr<PictureRecord> thumb;
        ASSERT_EQ(camera.If_GetThumbnail("101TEST", name, thumb, 96, 96, true, 1), 0);
        EXPECT_EQ(thumb->height > thumb->width, orientation == 6) << thumb->width << "x" << thumb->height;
    }
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Puts `count` comment segments of 65,000 bytes after a JPEG's APP segments:
// its frame header then lies far past the file's first quarter megabyte, as a
// large colour profile or editor block puts it.
void PushFrameHeaderBack(const fs::path& jpeg, int count) {
    std::vector<uint8_t> bytes = ReadBytes(jpeg);
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] >= 0xE0 && bytes[at + 1] <= 0xEF)
        at += 2 + ((size_t{bytes[at + 2]} << 8) | bytes[at + 3]);
    std::vector<uint8_t> comments;
    for (int i = 0; i < count; ++i) {
        const size_t length = 65000;
        comments.insert(comments.end(), {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        comments.insert(comments.end(), length - 2, static_cast<uint8_t>('a' + i));
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), comments.begin(), comments.end());
    WriteBytes(jpeg, bytes);
}

// Copies a little-endian TIFF's first directory to the file's end and points
// the header at the copy (its values stay where they are): the directory then
// lies past whatever a reader of the file's start holds, where many writers
// put it.
void MoveFirstDirectoryToTheEnd(const fs::path& tiff) {
    std::vector<uint8_t> bytes = ReadBytes(tiff);
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_EQ(bytes[0], 'I');
    const auto u32 = [&bytes](size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    const size_t ifd = u32(4);
    ASSERT_LE(ifd + 2, bytes.size());
    const size_t length = 2 + 12 * (size_t{bytes[ifd]} | size_t{bytes[ifd + 1]} << 8) + 4;
    ASSERT_LE(ifd + length, bytes.size());
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t moved = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(ifd),
                 bytes.begin() + static_cast<std::ptrdiff_t>(ifd + length));
    for (int i = 0; i < 4; ++i) bytes[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(moved >> (8 * i));
    WriteBytes(tiff, bytes);
}

// What the card road tells of a picture (the library reads the whole file):
// its information and whether it counts as carrying EXIF.
struct CardRoad {
    ShotInfo info;
    int32_t exif = 0;
};

CardRoad ReadOnTheCard(const fs::path& picture) {
    CardRoad card;
    int32_t opened = 0;
    std::unique_ptr<CJqFileLib> lib = CImageFileIf::OpenImageFile(picture.string(), &opened);
    EXPECT_TRUE(lib) << opened;
    if (!lib) return card;
    lib->GetFileType();
    lib->BuildShotInfo(&card.info, 0);
    lib->HasExifVersion(&card.exif);
    lib->CloseFile();
    lib->Terminate();
    return card;
}

// The camera road's caption tells what the card road's tells.
void ExpectSameInformation(const PictureRecord& caption, const ShotInfo& whole) {
    ASSERT_TRUE(caption.shotInfo);
    const ShotInfo& shown = *caption.shotInfo;
    EXPECT_EQ(shown.pixelWidth, whole.pixelWidth);
    EXPECT_EQ(shown.pixelHeight, whole.pixelHeight);
    EXPECT_EQ(shown.model.value_or("(none)"), whole.model.value_or("(none)"));
    EXPECT_EQ(shown.fNumber.value_or("(none)"), whole.fNumber.value_or("(none)"));
    EXPECT_EQ(shown.exposureTime.value_or("(none)"), whole.exposureTime.value_or("(none)"));
    // (a picture without a date of its own is dated by its time on the camera)
    EXPECT_TRUE(shown.dateTime.has_value());
    if (shown.dateTime && whole.dateTime) {
        EXPECT_EQ(shown.dateTime->year, whole.dateTime->year);
        EXPECT_EQ(shown.dateTime->minute, whole.dateTime->minute);
    }
}

// Phones write neither an EXIF thumbnail nor the EXIF pixel size, some
// pictures carry no EXIF at all, and some carry so much before their pixels
// that the frame header lies far into the file. On the camera road, where
// only the picture's header is read, each still shows what the card road
// shows for the same file: the true size (not the thumbnail's), the camera
// model and exposure, the date taken, EXIF or none; and the camera's
// thumbnail is turned upright as its orientation asks.
class CameraHeaderOnly : public ::testing::TestWithParam<Road> {};

TEST_P(CameraHeaderOnly, ShowsWhatTheCardRoadShowsForTheSameFile) {
    struct Case {
        const char* name;
        const char* exif;  // exiftool arguments written into the picture
        int orientation;
        int comments = 0;  // 65,000-byte comment segments before the frame header
    };
    const char* const noSizeNoThumbnail = "-Model=T1 -FNumber=2.2 -ExposureTime=0.025 "
                                          "'-DateTimeOriginal=2023:04:05 06:07:08' -ThumbnailImage= "
                                          "-ExifImageWidth= -ExifImageHeight=";
    const std::string upright = std::string(noSizeNoThumbnail) + " -Orientation#=1";
    const std::string turned = std::string(noSizeNoThumbnail) + " -Orientation#=6";
    const Case cases[] = {
        {"IMG_0301.JPG", turned.c_str(), 6},
        {"IMG_0302.JPG", upright.c_str(), 1},
        {"IMG_0303.JPG", "-all=", 1},
        {"IMG_0304.JPG", "-all=", 1, 5},
        {"IMG_0305.JPG", upright.c_str(), 1, 5},
    };
    LibraryRoot root;
    CameraCard card;
    for (const Case& c : cases) {
        card.AddJpeg("100TEST", c.name, 640, 400);
        ASSERT_TRUE(LibraryRoot::exiftool(c.exif, card.PathOf("100TEST", c.name))) << c.name;
        PushFrameHeaderBack(card.PathOf("100TEST", c.name), c.comments);
    }
    card.WriteConfig();
    CameraSetup setup(card);
    OpenCamera opened;
    ASSERT_NO_FATAL_FAILURE(opened.OpenAndList(card, GetParam(), "100TEST"));
    CImageFileIf& camera = opened.source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CardRoad whole = ReadOnTheCard(card.PathOf("100TEST", c.name));
        ASSERT_EQ(whole.info.pixelWidth, 640);

        std::unique_ptr<PictureRecord> caption;
        ASSERT_EQ(camera.If_GetThumbAndCaption("100TEST", c.name, caption, 96, 72, 1, nullptr), 0);
        ExpectSameInformation(*caption, whole.info);
        EXPECT_EQ(caption->exif, whole.exif);  // a caption is written into the copy for EXIF only
        // upright: a quarter-turned landscape picture shows taller than wide
        ASSERT_GT(caption->width, 0u);
        EXPECT_EQ(caption->height > caption->width, c.orientation == 6) << caption->width << "x" << caption->height;
        std::unique_ptr<PictureRecord> thumb;
        ASSERT_EQ(camera.If_GetThumbnail("100TEST", c.name, thumb, 96, 96, true, 1), 0);
        EXPECT_EQ(thumb->height > thumb->width, c.orientation == 6) << thumb->width << "x" << thumb->height;
    }
}

// A picture whose header tells nothing (a JPEG cut short before its frame
// header, without EXIF): the camera's thumbnail stands in for it, but its
// size and its file's date are the thumbnail's, not the picture's. The
// caption tells no size, and no EXIF that a copy's caption would be made of.
TEST_P(CameraHeaderOnly, AThumbnailStandingInForAnUnreadableHeaderTellsNothingOfThePicture) {
    LibraryRoot root;
    CameraCard card;
    const char* const name = "IMG_0320.JPG";
    card.AddJpeg("100TEST", name, 640, 400);
    const fs::path p = card.PathOf("100TEST", name);
    ASSERT_TRUE(LibraryRoot::exiftool("-all=", p));
    PushFrameHeaderBack(p, 2);
    std::vector<uint8_t> cut = ReadBytes(p);
    cut.resize(2 + 2 * 65002);  // SOI and the comments: no frame header, no pixels
    WriteBytes(p, cut);
    card.WriteConfig();
    CameraSetup setup(card);
    OpenCamera opened;
    ASSERT_NO_FATAL_FAILURE(opened.OpenAndList(card, GetParam(), "100TEST"));
    CImageFileIf& camera = opened.source;
    std::unique_ptr<PictureRecord> caption;
    ASSERT_EQ(camera.If_GetThumbAndCaption("100TEST", name, caption, 96, 72, 1, nullptr), 0);
    ASSERT_TRUE(caption->shotInfo);
    EXPECT_EQ(caption->shotInfo->pixelWidth, ShotInfo{}.pixelWidth);
    EXPECT_EQ(caption->shotInfo->pixelHeight, ShotInfo{}.pixelHeight);
    EXPECT_EQ(caption->exif, 0);
    EXPECT_TRUE(caption->shotInfo->dateTime.has_value());  // its time on the camera
}

// A TIFF's directory may lie anywhere in the file, at its end as often as not:
// the camera road still tells its size and shooting information as the card
// road does, and shows a thumbnail of the picture (twice as wide as high
// here, where a stand-in would be square).
TEST_P(CameraHeaderOnly, ATiffShowsWhatTheCardRoadShowsWhereverItsDirectoryLies) {
    struct Case {
        const char* name;
        bool directoryAtTheEnd;
    } cases[] = {{"IMG_0311.TIF", false}, {"IMG_0312.TIF", true}};
    LibraryRoot root;
    CameraCard card;
    card.AddJpeg("100TEST", "IMG_0310.JPG");
    for (const Case& c : cases) {
        const fs::path p = card.PathOf("100TEST", c.name);
        ASSERT_EQ(std::system(("convert -size 300x300 xc:red xc:blue +append -depth 8 -compress none '" +
                               p.string() + "'").c_str()),
                  0);
        ASSERT_TRUE(LibraryRoot::exiftool("-Model=T1 -FNumber=2.2 -ExposureTime=0.025 "
                                          "'-DateTimeOriginal=2023:04:05 06:07:08'",
                                          p));
        if (c.directoryAtTheEnd) {
            ASSERT_NO_FATAL_FAILURE(MoveFirstDirectoryToTheEnd(p));
        }
        ASSERT_GT(fs::file_size(p), 256u << 10);
    }
    card.WriteConfig();
    CameraSetup setup(card);
    OpenCamera opened;
    ASSERT_NO_FATAL_FAILURE(opened.OpenAndList(card, GetParam(), "100TEST"));
    CImageFileIf& camera = opened.source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CardRoad whole = ReadOnTheCard(card.PathOf("100TEST", c.name));
        ASSERT_EQ(whole.info.pixelWidth, 600);
        ASSERT_EQ(whole.info.model.value_or("(none)"), "T1");

        std::unique_ptr<PictureRecord> caption;
        ASSERT_EQ(camera.If_GetThumbAndCaption("100TEST", c.name, caption, 96, 72, 1, nullptr), 0);
        ExpectSameInformation(*caption, whole.info);
        EXPECT_EQ(caption->exif, 1);
        EXPECT_EQ(caption->width, 2 * caption->height) << caption->width << "x" << caption->height;
        std::unique_ptr<PictureRecord> thumb;
        ASSERT_EQ(camera.If_GetThumbnail("100TEST", c.name, thumb, 96, 96, true, 1), 0);
        EXPECT_EQ(thumb->width, 2 * thumb->height) << thumb->width << "x" << thumb->height;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, CameraHeaderOnly, ::testing::Values(Road::InProcess, Road::Ptp),
                         [](const auto& info) { return RoadName(info.param); });

// A camera that refuses a delete (a locked card, a phone that allows none) while
// its driver answers success: the user is told the delete failed, and the
// picture stays, on the camera and in the listing, protected if it was.
TEST(CameraRefusedDelete, IsReportedAndThePictureStays) {
    LibraryRoot root;
    CameraCard card;
    card.AddJpeg("100TEST", "IMG_0001.JPG");
    card.AddJpeg("100TEST", "IMG_0002.JPG");
    card.AddJpeg("100TEST", "IMG_0003.JPG");
    card.WriteConfig();
    CameraSetup setup(card);
    OpenCamera opened;
    ASSERT_NO_FATAL_FAILURE(opened.Open(card, Road::Ptp));
    CImageFileIf& camera = opened.source;
    PtpIpCamera* ptp = opened.ptp.get();
    std::vector<std::string> folders;
    ASSERT_EQ(camera.Ifl_GetFolderList(folders), 0);
    std::vector<std::string> names;
    ASSERT_EQ(camera.If_GetFileList("100TEST", names, nullptr), 0);
    const auto writable = [&card](const char* name) {
        return (fs::status(card.PathOf("100TEST", name)).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    struct Case {
        const char* name;
        bool protect;
    } cases[] = {{"IMG_0001.JPG", false}, {"IMG_0002.JPG", true}};
    ptp->RefuseDeletes(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(camera.If_SetProtectStatus("100TEST", c.name, c.protect), 0);
        EXPECT_EQ(camera.If_DeleteFile("100TEST", c.name), JqIfMngResult_ModuleMinus235);  // the camera's error
        EXPECT_TRUE(fs::exists(card.PathOf("100TEST", c.name)));
        EXPECT_EQ(camera.If_IsFile("100TEST", c.name), 1);
        int32_t protect = -1, hidden = -1;
        ASSERT_EQ(camera.If_GetFileStatus("100TEST", c.name, &protect, &hidden), 0);
        EXPECT_EQ(protect, c.protect ? 1 : 0);
        EXPECT_EQ(writable(c.name), !c.protect);
    }
    ASSERT_EQ(camera.If_GetFileList("100TEST", names, nullptr), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
    // the same deletes the camera carries out, the protected picture's too
    ptp->RefuseDeletes(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(camera.If_DeleteFile("100TEST", c.name), 0);
        EXPECT_FALSE(fs::exists(card.PathOf("100TEST", c.name)));
    }
    ASSERT_EQ(camera.If_GetFileList("100TEST", names, nullptr), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0003.JPG"}));
}

// A copy under a new name writes only its temporary name and that new name: a
// file in the destination that happens to carry the camera's name stays, and a
// stopped copy leaves even the file it would have replaced as it was.
TEST_F(CameraPictureAccess, CopiesTouchOnlyTheirOwnName) {
    std::vector<std::string> folders;
    ASSERT_EQ(source_.Ifl_GetFolderList(folders), 0);
    std::vector<std::string> names;
    ASSERT_EQ(source_.If_GetFileList("100TEST", names, nullptr), 0);
    fs::create_directories(card_.dest());
    const auto write = [](const fs::path& p, const std::string& text) {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    const auto read = [](const fs::path& p) {
        std::string text;
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
            std::fclose(f);
        }
        return text;
    };
    const fs::path unrelated = card_.dest() / "IMG_0002.JPG";
    const fs::path target = card_.dest() / "2024_0002.JPG";
    write(unrelated, "another camera's picture");
    const auto go = [](uint64_t, uint64_t, void*) -> int32_t { return 0; };
    const auto stop = [](uint64_t, uint64_t, void*) -> int32_t { return 1; };
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "whole");
        write(target, "the earlier copy");
        const int32_t r = source_.If_CopyImageFile("100TEST", "IMG_0002.JPG", target.string(), false,
                                                   stopped ? +stop : +go, nullptr);
        EXPECT_EQ(r, stopped ? JqIfMngResult_Cancelled : 0);
        EXPECT_EQ(read(unrelated), "another camera's picture");
        if (stopped)
            EXPECT_EQ(read(target), "the earlier copy");
        else
            EXPECT_EQ(read(target), read(card_.PathOf("100TEST", "IMG_0002.JPG")));
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(card_.dest())) ++entries;
        EXPECT_EQ(entries, 2u);  // no temporary file is left behind
    }
}

// The camera interface carries sizes in 32 bits: a picture of 4 GiB or more is
// refused and nothing is written, never copied short and called a success. The
// pictures beside it are listed and copied as ever.
TEST_F(CameraPictureAccess, APictureTooBigToDescribeIsRefusedNotCut) {
    // The big picture lies on the card when the camera is connected, so the
    // first listing meets it: the folder still lists, without it.
    ctrl_.reset();
    card_.AddJpeg("101TEST", "IMG_0100.JPG");
    fs::resize_file(card_.PathOf("101TEST", "IMG_0100.JPG"), (uint64_t{1} << 32) + 10);  // sparse
    ctrl_ = std::make_unique<CRundleCtrl>(DeviceFor(Road::InProcess));
    ASSERT_EQ(ctrl_->Initialize(), 0);
    host_.controller = ctrl_.get();
    CImageFileIf camera;
    ASSERT_EQ(camera.Open(), 0);
    std::vector<std::string> folders;
    ASSERT_EQ(camera.Ifl_GetFolderList(folders), 0);
    std::vector<std::string> names;
    ASSERT_EQ(camera.If_GetFileList("101TEST", names, nullptr), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0101.JPG", "IMG_0102.JPG"}));
    FileInfoArray all;
    ASSERT_EQ(camera.If_GetFileList(nullptr, all, false, 0, nullptr), 0);
    EXPECT_EQ(all.size(), 5u);
    fs::create_directories(card_.dest());
    const auto go = [](uint64_t, uint64_t, void*) -> int32_t { return 0; };
    for (const bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "with progress" : "plain");
        const fs::path big = card_.dest() / "big.jpg";
        EXPECT_NE(camera.If_CopyImageFile("101TEST", "IMG_0100.JPG", big.string(), false, stepwise ? +go : nullptr,
                                           nullptr),
                  0);
        EXPECT_FALSE(fs::exists(big));
        const fs::path small = card_.dest() / (stepwise ? "a.jpg" : "b.jpg");
        EXPECT_EQ(camera.If_CopyImageFile("101TEST", names.front(), small.string(), false, stepwise ? +go : nullptr,
                                           nullptr),
                  0);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(card_.dest())) ++entries;
    EXPECT_EQ(entries, 2u);
}

// The camera's side changes between the browser's listing and the user's act (a
// picture deleted on the camera, a new one taken, a card in a second slot): the
// act reaches the picture the user picked, by its name, size and time, wherever
// it now stands, and a picture that is gone is "not found". None ever reaches
// the picture that took the old place.
class CameraSideChange : public ::testing::TestWithParam<Road> {
protected:
    enum class Act { Delete, Protect, Copy, Info };
    struct Case {
        const char* what;
        const char* removed;  // on the camera's side, or null
        const char* added;    // on the camera's side, or null
        const char* picked;   // the picture the user acts on
        bool gone;            // the picked picture is the one removed
    };

    static std::string bytesOf(const fs::path& p) {
        std::string text;
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
            std::fclose(f);
        }
        return text;
    }
    static bool writable(const fs::path& p) {
        return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    }

    void run(const Case& c, Act act) {
        LibraryRoot root;
        CameraCard card;
        card.AddJpeg("100TEST", "IMG_0001.JPG", 64, 48);
        card.AddJpeg("100TEST", "IMG_0002.JPG", 200, 100);
        card.AddJpeg("100TEST", "IMG_0003.JPG", 32, 32);
        card.AddJpeg("101TEST", "IMG_0101.JPG", 40, 30);
        card.WriteConfig({"idle_ms=50"});
        CameraSetup setup(card);
        OpenCamera opened;
        ASSERT_NO_FATAL_FAILURE(opened.Open(card, GetParam()));
        CImageFileIf& source = opened.source;
        CRundleCtrl* ctrl = opened.ctrl.get();
        std::vector<std::string> folders;
        ASSERT_EQ(source.Ifl_GetFolderList(folders), 0);
        FileInfoArray listed;
        ASSERT_EQ(source.If_GetFileList(&folders.front(), listed, false, 0, nullptr), 0);
        ASSERT_EQ(listed.size(), 3u);
        const std::string wanted = c.gone ? std::string() : bytesOf(card.PathOf("100TEST", c.picked));

        // The camera's side changes, and the camera reports it (the browser has
        // not listed the folder again).
        const int32_t before = ctrl->GetFileNum(1);
        if (c.removed) fs::remove(card.PathOf("100TEST", c.removed));
        if (c.added) card.AddJpeg("100TEST", c.added, 120, 90);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ctrl->IsTargetStatus("100TEST"), ctrl->GetFileNum(1) == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the camera never reported the change";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> left;
        for (const char* name : {"IMG_0000.JPG", "IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
            if (fs::exists(card.PathOf("100TEST", name))) left.push_back(name);

        const int32_t expected = c.gone ? JqIfMngResult_NotFound : 0;
        switch (act) {
        case Act::Delete: {
            EXPECT_EQ(source.If_DeleteFile("100TEST", c.picked), expected);
            for (const std::string& name : left)
                EXPECT_EQ(fs::exists(card.PathOf("100TEST", name)), name != c.picked) << name;
            break;
        }
        case Act::Protect: {
            EXPECT_EQ(source.If_SetProtectStatus("100TEST", c.picked, true), expected);
            for (const std::string& name : left)
                EXPECT_EQ(writable(card.PathOf("100TEST", name)), name != c.picked) << name;
            break;
        }
        case Act::Copy: {
            fs::create_directories(card.dest());
            const fs::path copy = card.dest() / "PICKED.JPG";
            const auto go = [](uint64_t, uint64_t, void*) -> int32_t { return 0; };
            for (const bool stepwise : {false, true}) {
                SCOPED_TRACE(stepwise ? "with progress" : "plain");
                EXPECT_EQ(source.If_CopyImageFile("100TEST", c.picked, copy.string(), false,
                                                  stepwise ? +go : nullptr, nullptr),
                          expected);
                if (c.gone) {
                    EXPECT_FALSE(fs::exists(copy));
                } else {
                    EXPECT_TRUE(bytesOf(copy) == wanted) << "another picture's bytes";
                }
                fs::remove(copy);
            }
            // the picture's own facts, not its neighbour's
            uint32_t size = 0;
            int64_t time = 0;
            int32_t protect = 0, hidden = 0;
            EXPECT_EQ(source.If_GetFileSizeTimeStatus("100TEST", c.picked, &size, &time, &protect, &hidden),
                      expected);
            EXPECT_EQ(size, wanted.size());
            break;
        }
        case Act::Info: {
            // the browser's record of the picked picture: its own size, or left alone
            PictureRecord made;
            made.size = 7;
            EXPECT_EQ(source.Ifl_SetFileInfo("100TEST", c.picked, made, 5), expected);
            EXPECT_EQ(made.size, c.gone ? 7u : wanted.size());
            EXPECT_EQ(made.index, c.gone ? 0 : 5);
            PictureRecord kept;
            kept.protect = 1;
            EXPECT_EQ(source.If_GetFileStatus("100TEST", c.picked, kept), expected);
            EXPECT_EQ(kept.protect, 0);
            break;
        }
        }
    }
};

TEST_P(CameraSideChange, ActsReachThePickedPictureOrNone) {
    const Case cases[] = {
        {"a picture before it removed", "IMG_0001.JPG", nullptr, "IMG_0002.JPG", false},
        {"a picture taken that sorts in front", nullptr, "IMG_0000.JPG", "IMG_0002.JPG", false},
        {"the picture itself removed", "IMG_0002.JPG", nullptr, "IMG_0002.JPG", true},
        {"the picture removed, the one after it acted on", "IMG_0002.JPG", nullptr, "IMG_0003.JPG", false},
    };
    const bool canProtect = GetParam() != Road::GPhoto;  // the served folder refuses protection
    for (const Case& c : cases)
        for (const Act act : {Act::Delete, Act::Protect, Act::Copy, Act::Info}) {
            if (act == Act::Protect && !canProtect) continue;
            SCOPED_TRACE(std::string(c.what) + (act == Act::Delete    ? ": delete"
                                                : act == Act::Protect ? ": protect"
                                                : act == Act::Copy    ? ": copy"
                                                                      : ": status"));
            run(c, act);
        }
}

INSTANTIATE_TEST_SUITE_P(Roads, CameraSideChange, ::testing::Values(Road::InProcess, Road::GPhoto, Road::Ptp),
                         [](const auto& info) { return RoadName(info.param); });

}  // namespace
