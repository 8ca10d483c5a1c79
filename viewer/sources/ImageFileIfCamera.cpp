// The camera half of CImageFileIf: pictures named by folder and file are found by
// the ids and key of the camera's list, copied and shown through the camera controller.
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/ImageFileIfParts.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/fs/FileOps.h"
#include "viewer/browser/ImageBuffer.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace fs = std::filesystem;
using namespace imagefileif;

namespace {

// Packed rows of `channels` bytes a pixel, turned clockwise by quarter turns.
std::vector<uint8_t> turnedPixels(const std::vector<uint8_t>& in, uint32_t* width, uint32_t* height,
                                  uint32_t channels, int32_t turns) {
    // Turns are brought into 0 to 3, so negative counts work: -1 becomes 3.
    turns = ((turns % 4) + 4) % 4;
    if (turns == 0) return in;
    const uint32_t w = *width, h = *height;
    // A quarter turn swaps width and height, and a half turn keeps them: 4x2 turned once is 2x4.
    const uint32_t ow = turns == 2 ? w : h, oh = turns == 2 ? h : w;
    std::vector<uint8_t> out(in.size());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t nx = x, ny = y;
            // One clockwise turn sends (x,y) to (h-1-y, x). On a 4x2 image, pixel (0,0) lands at
            // (1,0), the top-right of the 2-wide result.
            if (turns == 1) nx = h - 1 - y, ny = x;
            if (turns == 2) nx = w - 1 - x, ny = h - 1 - y;
            if (turns == 3) nx = y, ny = w - 1 - x;
            // Offsets are computed in size_t so large images cannot overflow 32-bit products.
            std::memcpy(&out[(size_t{ny} * ow + nx) * channels], &in[(size_t{y} * w + x) * channels], channels);
        }
    *width = ow;
    *height = oh;
    return out;
}

// Pixels of w x h shrunk to fit the box, each the average of the pixels it
// covers.
std::vector<uint8_t> fittedPixels(const std::vector<uint8_t>& in, uint32_t* width, uint32_t* height,
                                  uint32_t channels, int32_t boxWidth, int32_t boxHeight) {
    const uint32_t w = *width, h = *height;
    int32_t fw = 0, fh = 0;
    fitInBox(static_cast<int32_t>(w), static_cast<int32_t>(h), boxWidth, boxHeight, &fw, &fh);
    const uint32_t ow = static_cast<uint32_t>(fw), oh = static_cast<uint32_t>(fh);
    // When the fitted size equals the source size, the input is returned untouched.
    if (ow == w && oh == h) return in;
    std::vector<uint8_t> out(size_t{ow} * oh * channels);
    for (uint32_t oy = 0; oy < oh; ++oy) {
        // Each output row averages source rows y0 up to y1, with at least one row. With h=100 and
        // oh=30, row 0 covers 0 to 3, row 1 covers 3 to 6, and row 29 covers 96 to 100.
        const uint32_t y0 = static_cast<uint32_t>(uint64_t{oy} * h / oh);
        const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{oy + 1} * h / oh));
        for (uint32_t ox = 0; ox < ow; ++ox) {
            const uint32_t x0 = static_cast<uint32_t>(uint64_t{ox} * w / ow);
            const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{ox + 1} * w / ow));
            for (uint32_t c = 0; c < channels; ++c) {
                uint64_t sum = 0;
                for (uint32_t y = y0; y < y1; ++y)
                    for (uint32_t x = x0; x < x1; ++x) sum += in[(size_t{y} * w + x) * channels + c];
                // The sum is divided by the block's pixel count and truncated.
                out[(size_t{oy} * ow + ox) * channels + c] =
                    static_cast<uint8_t>(sum / (uint64_t{y1 - y0} * (x1 - x0)));
            }
        }
    }
    *width = ow;
    *height = oh;
    return out;
}

}  // namespace

int32_t CImageFileIf::sessionResult(int32_t failure) const {
    // Without a controller the given failure stands. Otherwise a lost session's code replaces it,
    // so callers report the camera gone rather than the particular error.
    if (!controller_)
        return failure;
    int32_t lost = 0;
    return controller_->IsSessionCheck(&lost) ? failure : lost;
}

int32_t CImageFileIf::cameraIds(const std::string& folder, const std::string& file, int32_t* folderId,
                                int32_t* fileId, CameraPictureKey* key) const {
    // A camera that is gone has no pictures: that it is gone is the answer, not
    // that the picture is missing from the names listed before.
    *folderId = If_SearchFolderID(folder);
    // An id of 0 means the name was not among those listed before.
    if (*folderId == 0)
        return sessionResult(JqIfMngResult_FolderNotFound);
    *fileId = If_SearchFileID(*folderId, file);
    if (*fileId == 0)
        return sessionResult(JqIfMngResult_NotFound);
    // The key holds the names, plus the size and time recorded at listing. If the file is not in
    // the map, those keep their defaults.
    if (key) {
        *key = CameraPictureKey{};
        key->folder = folder;
        key->name = file;
        // The lock is needed because reader threads fill and read fileMaps_ concurrently.
        std::lock_guard<std::mutex> lock(mapsLock_);
        if (auto map = fileMaps_.find(*folderId); map != fileMaps_.end())
            if (auto it = map->second.find(file); it != map->second.end()) {
                key->size = it->second.size;
                key->time = it->second.time;
            }
    }
    return JqIfMngResult_NoError;
}

int32_t CImageFileIf::IflRundle_CopyCallBack(const std::string& folder, const std::string& file,
                                             const std::string& destination, CopyProgressProc progress,
                                             void* reference) {
    if (!isCamera())
        return JqIfMngResult_Failed;
    int32_t folderId = 0, fileId = 0;
    CameraPictureKey key;
    if (const int32_t r = cameraIds(folder, file, &folderId, &fileId, &key); r != 0)
        return r;
    // A file name that isSafeName rejects fails the copy before the camera is touched.
    if (!isSafeName(file))
        return JqIfMngResult_Failed;
    // The controller writes straight to the destination's own name (through its
    // temporary one), so no other file in that folder is ever written or removed,
    // whatever the camera calls the picture.
    const fs::path dst(destination);
    const std::string folderPath = dst.parent_path().string();
    int32_t r = 0;
    {
        // the copy holds the picture's item from its start on
        const RundlePicturePin pin(*controller_, folderId, fileId, key);
        // The pin's block ends once the copy has started, so the progress polling below runs
        // without it.
        r = controller_->GetImageFileCallBack(folderId, fileId, dst.filename().string(), folderPath);
    }
    if (r != 0)
        return sessionResult(r);
    uint32_t done = 0, total = 0;
    int32_t result = 0;
    // SavingImage returns false while the copy runs, and it is polled without pause. A non-zero
    // return from progress asks the copy to stop.
    while (!controller_->SavingImage(&done, &total, &result)) {
        if (progress && progress(done, total, reference) != 0) {
            // asked to stop: the controller ends the copy and drops what it wrote
            controller_->DropCopy();
            // After DropCopy, this waits until the controller reports the copy ended, then answers
            // Cancelled whatever the copy's own result was.
            while (!controller_->SavingImage(&done, &total, &result)) {
            }
            return JqIfMngResult_Cancelled;
        }
    }
    if (result != 0)
        return sessionResult(result);
    if (progress)
        progress(total, total, reference);
    return 0;
}

JqCalendar CImageFileIf::cameraFileDate(int32_t folderId, int32_t fileId) {
    int64_t time = 0;
    uint32_t size = 0;
    uint8_t attribute = 0;
    // The status result is not checked. On failure the time stays 0, and the date comes out as the
    // epoch in local time.
    controller_->GetFileStatus(folderId, fileId, &time, &size, &attribute);
    const time_t t = static_cast<time_t>(time);
    struct tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values; seconds
    // become a double.
    return JqCalendar{32, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      static_cast<double>(local.tm_sec)};
}

void CImageFileIf::cameraDateTaken(const std::string& folder, const std::string& file, ShotInfo& info) {
    int32_t folderId = 0, fileId = 0;
    CameraPictureKey key;
    // A date already read from the header is kept. A picture that cannot be found among the listed
    // names is left undated.
    if (info.dateTime || cameraIds(folder, file, &folderId, &fileId, &key) != 0)
        return;
    const RundlePicturePin pin(*controller_, folderId, fileId, key);
    info.dateTime = cameraFileDate(folderId, fileId);
}

// The camera's thumbnail as a JPEG file with the picture's date, made through the
// image-file library.
int32_t CImageFileIf::writeCameraThumbFile(int32_t folderId, int32_t fileId, const std::string& path) {
    RundleThumbDescription d;
    std::vector<uint8_t> pixels;
    if (const int32_t r = controller_->GetThumbImage(folderId, fileId, &d, pixels); r != 0)
        return sessionResult(r);
    // A grey thumbnail has one byte per pixel; any other colour code is handled as three-byte
    // colour.
    const bool grey = static_cast<int32_t>(d.colourCode) == kGreyModel;
    const uint64_t rowBytes = uint64_t{d.width} * (grey ? 1 : 3);
    // A rowBytes of 0 from the camera means the rows are packed with no padding.
    const uint64_t srcRow = d.rowBytes ? d.rowBytes : rowBytes;
    // Empty thumbnails and short buffers are refused. For example, a 160x120 colour image with a
    // 480-byte stride needs at least 57,600 bytes.
    if (d.width == 0 || d.height == 0 || srcRow < rowBytes || pixels.size() < srcRow * d.height)
        return JqIfMngResult_Failed;
    std::vector<uint8_t> packed;
    packed.reserve(static_cast<size_t>(rowBytes * d.height));
    // Each row keeps its pixel bytes and drops any padding up to the stride.
    for (uint32_t y = 0; y < d.height; ++y)
        packed.insert(packed.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * srcRow),
                      pixels.begin() + static_cast<std::ptrdiff_t>(y * srcRow + rowBytes));
    const JqCalendar date = cameraFileDate(folderId, fileId);
    CJqFileLib lib(path);
    // If the library is not loaded, the method returns before Initialize is ever called.
    if (!lib.IsLoaded())
        return kLibraryMissing;
    int32_t r = lib.Initialize();
    if (r != 0)
        return r;
    // Each step runs only when the previous one returned 0, and the first failing code is
    // returned. CloseFile follows a successful NewImage, and Terminate follows a successful
    // Initialize.
    if ((r = lib.NewImage()) == 0) {
        const int32_t w = static_cast<int32_t>(d.width), h = static_cast<int32_t>(d.height);
        if ((r = lib.SetImageInfo(w, h, 1, grey ? kGreyModel : 32, 1)) == 0 &&
            (r = lib.WriteImage(0, 0, w, h, static_cast<uint32_t>(packed.size()), packed.data())) == 0 &&
            (r = lib.SetTag(306, JQFL_TAGTYPE_CALENDAR, sizeof date, &date)) == 0)
            r = lib.SaveFile(JQFL_TYPE_JPEG, 3, path.c_str());
        lib.CloseFile();
    }
    lib.Terminate();
    return r;
}

int32_t CImageFileIf::cameraThumbnail(const std::string& folder, const std::string& file, PictureRecord& record,
                                      int32_t turns, int32_t width, int32_t height) {
    int32_t folderId = 0, fileId = 0;
    CameraPictureKey key;
    if (const int32_t r = cameraIds(folder, file, &folderId, &fileId, &key); r != 0)
        return r;
    RundleThumbDescription d;
    std::vector<uint8_t> pixels;
    int32_t read = 0;
    {
        const RundlePicturePin pin(*controller_, folderId, fileId, key);
        // The pin is held only while the thumbnail is read.
        read = controller_->GetThumbImage(folderId, fileId, &d, pixels);
    }
    if (read != 0)
        return sessionResult(read);
    const int32_t model = static_cast<int32_t>(d.colourCode) == kGreyModel ? kGreyModel : 32;
    const uint64_t rowBytes = uint64_t{d.width} * (model == kGreyModel ? 1 : 3);
    const uint64_t srcRow = d.rowBytes ? d.rowBytes : rowBytes;
    if (srcRow < rowBytes || pixels.size() < srcRow * d.height)
        return JqIfMngResult_Failed;
    std::vector<uint8_t> packed;
    packed.reserve(static_cast<size_t>(rowBytes * d.height));
    for (uint32_t y = 0; y < d.height; ++y)
        packed.insert(packed.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * srcRow),
                      pixels.begin() + static_cast<std::ptrdiff_t>(y * srcRow + rowBytes));
    // the camera's thumbnail is stored as the sensor saw it: turned upright as
    // the picture's own orientation asks
    uint32_t tw = d.width, th = d.height;
    // The thumbnail is turned before fitting, so the box applies to the upright shape: 160x120
    // turned once is 120x160.
    packed = turnedPixels(packed, &tw, &th, model == kGreyModel ? 1 : 3, turns);
    // turned, a wide thumbnail is tall: it is fitted into the cell as a card's is
    packed = fittedPixels(packed, &tw, &th, model == kGreyModel ? 1 : 3, width, height);
    CImageBuffer buffer;
    FreeBitmapArray(record);
    const ImageDescription description{static_cast<int32_t>(tw), static_cast<int32_t>(th), 1, model};
    // A failed tile build is reported as NoMemory.
    return BuildPictureTiles(buffer, true, description, packed.size(), packed.data(), record) ? 0
                                                                                           : JqIfMngResult_NoMemory;
}
