// The changes CImageFileIf makes to pictures and folders on the target: their
// attributes and their deletion, the local copies following.
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/ImageFileIfParts.h"

#include <filesystem>

#include "platform/fs/FileOps.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace fs = std::filesystem;
using namespace imagefileif;

// ---------------------------------------------------------------- attributes, deletion


int32_t CImageFileIf::setAttribute(const std::string& folder, const std::string& file, bool set, uint32_t bit) {
    // For a camera the ids and key come from cameraIds, whose result is returned unmapped; the
    // controller sets protection when bit is ReadOnly and hiding for any other bit. For a card the
    // card path goes to card_. Only after the target succeeds does the local copy follow, and the
    // result is 0 whatever happens to it.
    int32_t r = 0;
    if (isCamera()) {
        int32_t folderId = 0, fileId = 0;
        CameraPictureKey key;
        if ((r = cameraIds(folder, file, &folderId, &fileId, &key)) != 0)
            return r;
        {
            // The pin lives only inside these braces, so it is released before the result is
            // mapped or the local copy is touched.
            const RundlePicturePin pin(*controller_, folderId, fileId, key);
            r = bit == plat::FileAttr::ReadOnly ? controller_->SetProtectStats(folderId, fileId, set)
                                                : controller_->SetHideStats(folderId, fileId, set);
        }
        if (r != 0)
            return sessionResult(r);
    } else {
        if (!card_)
            return JqIfMngResult_Failed;
        // The card's result is passed back as it is, not through sessionResult.
        if ((r = card_->SetFileAttribute(Ifl_GetCardFilePath(folder, file), set, bit)) != 0)
            return r;
    }
    // the local copy follows
    int32_t kind = 0;
    std::string local;
    // Only a local copy reported with kind 2 follows; a failed lookup or attribute change is not
    // reported.
    if (Ifl_GetTempStatus(folder, file, &kind, &local) == 0 && kind == 2)
        plat::changeDosAttributes(local, set ? bit : 0, set ? 0 : bit);
    return 0;
}

int32_t CImageFileIf::If_SetProtectStatus(const std::string& folder, const std::string& file, bool set) {
    return setAttribute(folder, file, set, plat::FileAttr::ReadOnly);
}

int32_t CImageFileIf::If_SetHideStatus(const std::string& folder, const std::string& file, bool set) {
    return setAttribute(folder, file, set, plat::FileAttr::Hidden);
}

// The picture is removed on the target first; the local copies go only once that has worked.
int32_t CImageFileIf::If_DeleteFile(const std::string& folder, const std::string& file) {
    if (isCamera()) {
        int32_t folderId = 0, fileId = 0;
        CameraPictureKey key;
        if (const int32_t r = cameraIds(folder, file, &folderId, &fileId, &key); r != 0)
            return r;
        int32_t r = 0;
        {
            const RundlePicturePin pin(*controller_, folderId, fileId, key);
            r = controller_->DeleteImage(folderId, fileId);
        }
        if (r != 0)
            return sessionResult(r);
        std::lock_guard<std::mutex> lock(mapsLock_);
        // Erasing the name from the folder's cached map makes If_SearchFileID answer 0 for it
        // without asking the controller.
        fileMaps_[folderId].erase(file);
    } else {
        fs::path p;
        if (!ResolveCardPath(Ifl_GetCardFilePath(folder, file), &p) || !plat::fileExists(p))
            return JqIfMngResult_NotFound;
        // Settable bits are cleared first so a read-only file can be removed; whether that change
        // worked is left to removeFile to show.
        plat::changeDosAttributes(p, 0, plat::FileAttr::Settable);
        if (!plat::removeFile(p))
            return JqIfMngResult_Failed;
    }
    // Unsafe names skip the local cleanup but the call still returns 0, since the target deletion
    // already succeeded.
    if (isSafeName(folder) && isSafeName(file)) {
        const std::string local = localPictureFolder(folder) + "/" + file;
        if (plat::fileExists(local)) {
            plat::changeDosAttributes(local, 0, plat::FileAttr::Settable);
            plat::removeFile(local);
        }
        // The header copy is removed without checking that it exists, and its result is ignored.
        plat::removeFile(localPictureFolder(folder) + "/header/" + file);
    }
    return 0;
}

int32_t CImageFileIf::If_DeleteFolder(const std::string& folder) {
    if (isCamera()) {
        // An id of 0 means the folder is not in folderMap_, which only Ifl_GetFolderList fills.
        const int32_t id = If_SearchFolderID(folder);
        if (id == 0)
            return JqIfMngResult_FolderNotFound;
        if (const int32_t r = controller_->DeleteFolder(id); r != 0)
            return sessionResult(r);
        std::lock_guard<std::mutex> lock(mapsLock_);
        folderMap_.erase(folder);
        // Both maps drop the folder so neither its id nor its files' ids are served from the
        // cache.
        fileMaps_.erase(id);
    } else if (const int32_t r = deleteCardFolder(folder); r != 0) {
        return r;
    }
    if (isSafeName(folder))
        plat::deleteTree(localPictureFolder(folder));
    return 0;
}
