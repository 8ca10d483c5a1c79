// The thumbnails and shot information of CImageFileIf's pictures, read through the
// image-file library.
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/ImageFileIfParts.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/fs/CardPath.h"
#include "platform/fs/FileOps.h"
#include "viewer/browser/ImageBuffer.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace fs = std::filesystem;
using namespace imagefileif;

// ---------------------------------------------------------------- thumbnails and information

std::unique_ptr<CJqFileLib> CImageFileIf::OpenImageFile(const std::string& path, int32_t* result) {
    auto lib = std::make_unique<CJqFileLib>(path);
    if (!lib->IsLoaded()) {
        *result = kLibraryMissing;
        return nullptr;
    }
    int32_t r = lib->Initialize();
    if (r == 0) {
        r = lib->OpenFile();
        if (r != 0)
            lib->Terminate();
    }
    *result = r;
    return r == 0 ? std::move(lib) : nullptr;
}

int32_t CImageFileIf::MakeNamedRecord(std::unique_ptr<PictureRecord>& record, const std::string& name) {
    if (record)
        return 0;
    try {
        record = std::make_unique<PictureRecord>();
        record->name = name;
    } catch (const std::bad_alloc&) {
        record.reset();
        return 1;
    }
    return 0;
}

void CImageFileIf::FitThumbnail(int32_t width, int32_t height, int32_t asked, int32_t* outWidth, int32_t* outHeight) {
    if (width <= 0 || height <= 0 || asked <= 0) {
        *outWidth = asked;
        *outHeight = asked;
        return;
    }
    const bool landscape = width >= height;
    const int32_t longer = landscape ? width : height;
    const int32_t shorter = landscape ? height : width;
    int32_t other = static_cast<int32_t>(int64_t{asked} * shorter / longer);
    const int32_t rem = other % 4;
    if (rem == 1) other -= 1;
    else if (rem >= 2) other += 4 - rem;
    if (other < 4) other = 4;
    *outWidth = landscape ? asked : other;
    *outHeight = landscape ? other : asked;
}

namespace {

// A picture the library opened and measured but whose samples it does not
// read (32-bit floating point, say) is a valid picture it cannot show, as a
// CMYK one is, not a damaged one: it goes on with no thumbnail.
int32_t shownOrNot(int32_t readResult) {
    return readResult == JQFL_UNSUPPORTED ? JqIfMngResult_StatusCannotShow : readResult;
}

}  // namespace

int32_t CImageFileIf::readThumbPixels(CJqFileLib& lib, PictureRecord& record, int32_t width, int32_t height,
                                      int32_t orientation) {
    int32_t w = 0, h = 0, depth = 1, model = 0, o = 1;
    int32_t r = lib.GetSubImageInfo(&w, &h, &depth, &model, &o);
    if (r != 0) return r;
    if (model == 4 || model == 34 || w <= 0 || h <= 0)
        return JqIfMngResult_StatusCannotShow;
    // fit the box, keeping the proportions (turned when asked), never enlarging
    const bool turned = orientation == 8 || orientation == 6;
    int32_t tw = 0, th = 0;
    fitInBox(turned ? h : w, turned ? w : h, width, height, &tw, &th);
    if ((r = lib.SetSubImageInfo(tw, th, depth, model, orientation)) != 0) return r;
    if ((r = lib.GetSubImageInfo(&w, &h, &depth, &model, &o)) != 0) return r;
    const uint64_t channels = model == kGreyModel ? 1 : 3;
    const uint64_t bytes = channels * static_cast<uint64_t>(depth) * static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (bytes == 0 || bytes > (64u << 20))
        return JqIfMngResult_NoMemory;
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
    if ((r = lib.ReadSubImage(0, 0, w, h, static_cast<uint32_t>(bytes), pixels.data())) != 0)
        return shownOrNot(r);
    CImageBuffer buffer;
    FreeBitmapArray(record);
    if (!BuildPictureTiles(buffer, true, ImageDescription{w, h, depth, model}, bytes, pixels.data(), record))
        return JqIfMngResult_NoMemory;
    return 0;
}

int32_t CImageFileIf::cameraThumbFilePath(const std::string& folder, const std::string& file, std::string* path,
                                          bool* standIn) {
    // the picture's header (with its thumbnail) is written to a local file first
    path->clear();
    *standIn = false;
    if (!isSafeName(file))
        return JqIfMngResult_NotFound;
    int32_t folderId = 0, fileId = 0;
    CameraPictureKey key;
    if (const int32_t r = cameraIds(folder, file, &folderId, &fileId, &key); r != 0)
        return r;
    if (!isSafeName(folder))
        return JqIfMngResult_FolderNotFound;
    const std::string dir = localPictureFolder(folder) + "/header";
    if (!plat::createFolders(dir))
        return JqIfMngResult_Failed;
    int32_t r = 0;
    {
        const RundlePicturePin pin(*controller_, folderId, fileId, key);
        r = controller_->GetImageFileHeader(folderId, fileId, file, dir);
    }
    if (r != 0)
        return sessionResult(r);
    *path = dir + "/" + file;
    // a header the library cannot read a thumbnail from: a local thumbnail file instead
    int32_t opened = 0;
    if (std::unique_ptr<CJqFileLib> lib = OpenImageFile(*path, &opened)) {
        lib->CloseFile();
        lib->Terminate();
        return 0;
    }
    if (opened == kLibraryMissing)
        return opened;
    const std::string thumbDir = localPictureFolder(folder) + "/thumb";
    if (!plat::createFolders(thumbDir))
        return JqIfMngResult_Failed;
    *path = thumbDir + "/" + file;
    *standIn = true;
    const RundlePicturePin pin(*controller_, folderId, fileId, key);
    return writeCameraThumbFile(folderId, fileId, *path);
}

int32_t CImageFileIf::Ifl_GetThumbFilePath(const std::string& folder, const std::string& file, std::string* path) {
    if (isCamera()) {
        bool standIn = false;
        return cameraThumbFilePath(folder, file, path, &standIn);
    }
    path->clear();
    if (!isSafeName(file))
        return JqIfMngResult_NotFound;
    fs::path p;
    if (!ResolveCardPath(Ifl_GetCardFilePath(folder, file), &p) || !plat::fileExists(p))
        return JqIfMngResult_NotFound;
    *path = p.string();
    if (IsMovieName(file)) {
        // a clip's thumbnail file beside it ("ABCD0001.THM"); else the library reads the clip itself
        fs::path thm;
        const std::string thmName = file.substr(0, file.size() - 4) + ".THM";
        if (ResolveCardPath(Ifl_GetCardFilePath(folder, thmName), &thm) && plat::fileExists(thm))
            *path = thm.string();
    }
    return 0;
}

namespace {

// The picture is closed and the library let go on every way out of a read.
struct LibraryCloser {
    CJqFileLib& lib;
    ~LibraryCloser() {
        lib.CloseFile();
        lib.Terminate();
    }
};

// Whether the library reports any tag of an EXIF structure (standard ids other
// than the IPTC block; its own maker-data codes lie above them).
bool carriesExifTags(CJqFileLib& lib) {
    uint32_t count = 0;
    if (lib.GetTagCount(&count) != 0 || count == 0 || count > 100000) return false;
    std::vector<JqflTagEntry> tags(count);
    if (lib.GetTagList(tags.data(), count) != 0) return false;
    return std::any_of(tags.begin(), tags.end(),
                       [](const JqflTagEntry& t) { return t.tag <= 0xFFFF && t.tag != JQFL_TAG_IPTC; });
}

// Quarter turns clockwise that show a picture upright, from its EXIF
// orientation (mirrored codes without their mirror, as the library does).
int32_t uprightTurnsOf(CJqFileLib& lib) {
    uint32_t type = 0, count = 0, size = 0;
    if (lib.GetTag(274, &type, &count, &size, nullptr) != 0 || type != 3 || size < 2) return 0;
    std::vector<uint8_t> value(size);
    if (lib.GetTag(274, &type, &count, &size, value.data()) != 0) return 0;
    uint16_t code = 1;
    std::memcpy(&code, value.data(), 2);
    switch (code) {
    case 6: case 5: return 1;
    case 3: case 4: return 2;
    case 8: case 7: return 3;
    default: return 0;
    }
}

}  // namespace

int32_t CImageFileIf::If_GetThumbAndCaption(const std::string& folder, const std::string& file,
                                            std::unique_ptr<PictureRecord>& record, int32_t width, int32_t height,
                                            int32_t orientation, const plat::Event* abort,
                                            bool buildFromPicture) {
    if (MakeNamedRecord(record, file) != 0)
        return JqIfMngResult_Failed;
    std::string path;
    bool standIn = false;
    if (const int32_t r = isCamera() ? cameraThumbFilePath(folder, file, &path, &standIn)
                                     : Ifl_GetThumbFilePath(folder, file, &path);
        r != 0)
        return r;
    int32_t r = 0;
    std::unique_ptr<CJqFileLib> lib = OpenImageFile(path, &r);
    if (!lib && isCamera() && r != kLibraryMissing)
        return cameraThumbnail(folder, file, *record, 0, width, height);  // a header the library cannot read
    if (!lib)
        return r;
    const LibraryCloser closer{*lib};
    if (plat::isSignalled(abort))
        return JqIfMngResult_Cancelled;
    lib->GetFileType();
    if (!buildFromPicture)
        lib->AllowEmbeddedThumbnail(true);
    // A picture the library cannot show still has its information told (the
    // caption made from it names the picture): only its thumbnail is missing.
    const int32_t shown = readThumbPixels(*lib, *record, width, height, orientation);
    const bool cannotShow = shown == JqIfMngResult_StatusCannotShow && !isCamera();
    if (shown != 0 && !cannotShow) {
        if (!isCamera())
            return shown;
        if ((r = cameraThumbnail(folder, file, *record, uprightTurnsOf(*lib), width, height)) != 0)
            return r;
    }
    // A camera's thumbnail file standing in for an unreadable header carries
    // the thumbnail's size and the camera's file time, not the picture's:
    // nothing is told of the picture but its time on the camera, and it
    // counts as without EXIF.
    if (standIn) {
        record->exif = 0;
    } else if (plat::endsWithIgnoreAsciiCase(file, ".JPG")) {
        lib->HasExifVersion(&record->exif);
        // An editor may write EXIF with its first directory alone, no version
        // tag: the picture still carries EXIF, and its caption and keywords.
        if (record->exif == 0) record->exif = carriesExifTags(*lib) ? 1 : 0;
    } else {
        record->exif = 1;
    }
    if (!record->shotInfo) {
        int32_t w = 0, h = 0, d = 0, model = -1;
        if (lib->GetImageInfo(&w, &h, &d, &model) != 0)
            model = -1;
        try {
            record->shotInfo = std::make_unique<ShotInfo>();
        } catch (const std::bad_alloc&) {
            return JqIfMngResult_NoMemory;
        }
        if (!standIn)
            lib->BuildShotInfo(record->shotInfo.get(), model);
        if (isCamera())
            cameraDateTaken(folder, file, *record->shotInfo);
    }
    return cannotShow ? JqIfMngResult_StatusCannotShow : 0;
}

int32_t CImageFileIf::If_GetThumbnail(const std::string& folder, const std::string& file,
                                      std::unique_ptr<PictureRecord>& record, int32_t width, int32_t height,
                                      bool keepProportions, int32_t orientation) {
    if (MakeNamedRecord(record, file) != 0)
        return JqIfMngResult_Failed;
    if (isCamera()) {
        // the picture's header tells how the camera's thumbnail is shown upright
        int32_t turns = 0;
        std::string header;
        int32_t opened = 0;
        if (Ifl_GetThumbFilePath(folder, file, &header) == 0)
            if (std::unique_ptr<CJqFileLib> lib = OpenImageFile(header, &opened)) {
                turns = uprightTurnsOf(*lib);
                lib->CloseFile();
                lib->Terminate();
            }
        return cameraThumbnail(folder, file, *record, turns, width, height);
    }
    std::string path;
    if (const int32_t r = Ifl_GetThumbFilePath(folder, file, &path); r != 0)
        return r;
    return libraryThumbnail(path, file, *record, width, height, keepProportions, orientation);
}

int32_t CImageFileIf::libraryThumbnail(const std::string& path, const std::string& file, PictureRecord& target,
                                       int32_t width, int32_t height, bool keepProportions, int32_t orientation) {
    PictureRecord* record = &target;
    int32_t r = 0;
    std::unique_ptr<CJqFileLib> lib = OpenImageFile(path, &r);
    if (!lib)
        return r;
    const LibraryCloser closer{*lib};
    const bool wholePicture = plat::endsWithIgnoreAsciiCase(file, ".MOV") || plat::endsWithIgnoreAsciiCase(file, ".RWQ") || plat::endsWithIgnoreAsciiCase(file, ".TIF");
    int32_t w = 0, h = 0, depth = 1, model = 0, o = 1;
    if (wholePicture) {
        if ((r = lib->GetFileType()) != 0) return r;
        if ((r = lib->GetImageInfo(&w, &h, &depth, &model)) != 0) return r;
    } else if ((r = lib->GetSubImageInfo(&w, &h, &depth, &model, &o)) != 0) {
        return r;
    }
    int32_t tw = width, th = height;
    if (keepProportions)
        FitThumbnail(w, h, width, &tw, &th);
    if (wholePicture) {
        if ((r = lib->SetImageInfo(tw, th, depth, model, orientation)) != 0) return r;
        if ((r = lib->GetImageInfo(&w, &h, &depth, &model)) != 0) return r;
    } else {
        if ((r = lib->SetSubImageInfo(tw, th, depth, model, orientation)) != 0) return r;
        if ((r = lib->GetSubImageInfo(&w, &h, &depth, &model, &o)) != 0) return r;
    }
    if (model == 4 || model == 34)
        return JqIfMngResult_StatusCannotShow;
    const uint64_t bytes = uint64_t{model == kGreyModel ? 1u : 3u} * static_cast<uint64_t>(depth) *
                           static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (bytes == 0 || bytes > (64u << 20))
        return JqIfMngResult_NoMemory;
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
    r = wholePicture ? lib->ReadImage(0, 0, w, h, static_cast<uint32_t>(bytes), pixels.data())
                     : lib->ReadSubImage(0, 0, w, h, static_cast<uint32_t>(bytes), pixels.data());
    if (r != 0)
        return shownOrNot(r);
    CImageBuffer buffer;
    FreeBitmapArray(*record);
    return BuildPictureTiles(buffer, true, ImageDescription{w, h, depth, model}, bytes, pixels.data(), *record)
               ? 0
               : JqIfMngResult_NoMemory;
}

int32_t CImageFileIf::Ifl_SetFileInfo(const std::string& folder, const std::string& file, PictureRecord& record,
                                      int32_t index) {
    uint32_t size = 0;
    int32_t p = 0, h = 0;
    const int32_t r = If_GetFileSizeTimeStatus(folder, file, &size, nullptr, &p, &h);
    if (r != 0)
        return r;
    record.protect = p;
    record.hidden = h;
    record.size = size;
    record.movie = IsMovieName(file) ? 1 : 0;
    record.transferMarked = 0;
    record.index = index;
    return 0;
}
