// Whether a picture of CImageFileIf is there, its local path, size, time and
// attributes.
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/ImageFileIfParts.h"

#include <filesystem>

#include "platform/fs/FileOps.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace fs = std::filesystem;
using namespace imagefileif;

// ---------------------------------------------------------------- existence and paths

int32_t CImageFileIf::If_IsFile(const std::string& folder, const std::string& file) {
    if (!isSafeName(folder) || !isSafeName(file))
        return 0;  // as the status queries: no picture, never the folder itself
    if (isCamera()) {
        // the names are the ones listed last: a camera that is gone has none
        if (If_IsSessionLost() != 0)
            return 0;
        const int32_t id = If_SearchFolderID(folder);
        return id != 0 && controller_->IsFile(id, file) ? 1 : 0;
    }
    fs::path p;
    plat::FileStatus st;
    return ResolveCardPath(Ifl_GetCardFilePath(folder, file), &p) && plat::fileStatus(p, &st) && !st.isDirectory
               ? 1
               : 0;
}

int32_t CImageFileIf::If_IsFolder(const std::string& folder, int32_t* code) {
    if (code) *code = 0;
    if (isCamera()) {
        // the folders are the ones listed last: a camera that is gone has none
        int32_t lost = 0;
        if (!controller_->IsSessionCheck(&lost)) {
            if (code) *code = lost;
            return 0;
        }
        int32_t result = 0;
        const bool is = controller_->IsFolder(folder, &result);
        if (result != 0 && code)
            *code = result;
        return is ? 1 : 0;
    }
    const std::string path = cardFolderPath(folder);
    fs::path p;
    return ResolveCardPath(path, &p) && plat::folderExists(p) ? 1 : 0;
}

int32_t CImageFileIf::If_IsExistFile(const std::string& folder, const std::string& file) {
    if (isCamera()) {
        // the names are the ones listed last: a camera that is gone is lost, not
        // a picture missing
        if (If_IsSessionLost() != 0)
            return JqIfMngResult_ConnectionLost;
        const int32_t id = If_SearchFolderID(folder);
        return id != 0 && controller_->IsExistFile(id, file) > 0 ? 1 : 0;
    }
    return If_IsFile(folder, file);
}

int32_t CImageFileIf::Ifl_GetTempStatus(const std::string& folder, const std::string& file, int32_t* kind,
                                        std::string* path) {
    *kind = 0;
    path->clear();
    if (!isSafeName(folder) || !isSafeName(file))
        return 0;
    const std::string local = localPictureFolder(folder) + "/" + file;
    plat::FileStatus st;
    if (!plat::fileStatus(local, &st) || st.isDirectory)
        return 0;
    uint32_t size = 0;
    int64_t time = 0;
    int32_t p = 0, h = 0;
    // only a complete copy of this very picture counts
    if (If_GetFileSizeTimeStatus(folder, file, &size, &time, &p, &h) == 0 && st.size == size) {
        *kind = 2;
        *path = local;
    }
    return 0;
}

int32_t CImageFileIf::If_GetFullPathFileName(const std::string& folder, const std::string& file, std::string* path) {
    path->clear();
    if (!isSafeName(folder) || !isSafeName(file))
        return JqIfMngResult_NotFound;
    int32_t kind = 0;
    if (const int32_t r = Ifl_GetTempStatus(folder, file, &kind, path); r != 0)
        return r;
    if (kind == 2)
        return 0;
    if (!plat::createFolders(localFolder_))
        return JqIfMngResult_Failed;
    if (isCamera()) {
        const std::string dir = localPictureFolder(folder);
        if (!plat::createFolders(dir))
            return JqIfMngResult_Failed;
        const int32_t r = If_CopyImageFile(folder, file, dir + "/" + file, true, nullptr, nullptr);
        if (r != 0)
            return r;
        *path = dir + "/" + file;
        return 0;
    }
    fs::path p;
    if (!ResolveCardPath(Ifl_GetCardFilePath(folder, file), &p) || !plat::fileExists(p))
        return JqIfMngResult_NotFound;
    *path = p.string();
    return 0;
}

int32_t CImageFileIf::If_GetFileSizeTimeStatus(const std::string& folder, const std::string& file, uint32_t* size,
                                               int64_t* time, int32_t* protect, int32_t* hidden) {
    if (size) *size = 0;
    if (time) *time = 0;
    if (protect) *protect = 0;
    if (hidden) *hidden = 0;
    // Names come from lists and selections: one that is not a single name (empty,
    // "..", a path) names no picture, and never the folder or a file beside it.
    if (!isSafeName(folder))
        return JqIfMngResult_FolderNotFound;
    if (!isSafeName(file))
        return JqIfMngResult_NotFound;
    if (!isCamera())
        return cardStatus(folder, file, size, time, protect, hidden);
    int32_t folderId = 0, fileId = 0;
    CameraPictureKey key;
    if (const int32_t r = cameraIds(folder, file, &folderId, &fileId, &key); r != 0)
        return r;
    int64_t t = 0;
    uint32_t s = 0;
    uint8_t attribute = 0;
    int32_t read = 0;
    {
        const RundlePicturePin pin(*controller_, folderId, fileId, key);
        read = controller_->GetFileStatus(folderId, fileId, &t, &s, &attribute);
    }
    if (read != 0)
        return sessionResult(read);
    if (size) *size = s;
    if (time) *time = t;
    if (protect) *protect = attribute & 0x01 ? 1 : 0;
    if (hidden) *hidden = attribute & 0x02 ? 1 : 0;
    return 0;
}

int32_t CImageFileIf::If_GetFileStatus(const std::string& folder, const std::string& file, int32_t* protect,
                                       int32_t* hidden) {
    return If_GetFileSizeTimeStatus(folder, file, nullptr, nullptr, protect, hidden);
}

int32_t CImageFileIf::If_GetFileStatus(const std::string& folder, const std::string& file, PictureRecord& record) {
    int32_t p = 0, h = 0;
    const int32_t r = If_GetFileStatus(folder, file, &p, &h);
    record.protect = p;
    record.hidden = h;
    return r;
}

int32_t CImageFileIf::If_GetFileSizeTime(const std::string& folder, const std::string& file, uint32_t* size,
                                         int64_t* time) {
    return If_GetFileSizeTimeStatus(folder, file, size, time, nullptr, nullptr);
}
