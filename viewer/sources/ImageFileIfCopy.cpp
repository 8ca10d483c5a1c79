// Copying a picture of CImageFileIf to a local file, from the card or the camera.
#include "viewer/sources/ImageFileIf.h"

#include <filesystem>

#include "platform/fs/FileOps.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace fs = std::filesystem;

namespace {

// The bits that clearDestination clears and that a copy without kept attributes loses: ReadOnly,
// Hidden and System.
constexpr uint32_t kLowBits = plat::FileAttr::ReadOnly | plat::FileAttr::Hidden | plat::FileAttr::System;

// Clears the low attribute bits of an existing destination before it is overwritten.
bool clearDestination(const std::string& destination) {
    // A destination that cannot be read, or has none of the low bits, needs no change and counts
    // as cleared; otherwise the result is whether the bits could be removed, and a failure makes
    // the callers answer WriteProtected.
    plat::FileStatus st;
    if (!plat::fileStatus(destination, &st))
        return true;  // nothing there
    if (!(st.attributes.bits & kLowBits))
        return true;
    return plat::changeDosAttributes(destination, 0, kLowBits).ok();
}

// The copy takes the source's attribute bits, or loses its low bits.
void settleAttributes(const fs::path& source, const std::string& destination, bool keep) {
    // With keep and a readable source, the destination gets the source's Settable bits and loses
    // the Settable bits the source lacks, so a source with only ReadOnly leaves the copy with only
    // ReadOnly among them. The results of both changes are ignored.
    plat::FileStatus st;
    if (keep && plat::fileStatus(source, &st))
        plat::changeDosAttributes(destination, st.attributes.bits & plat::FileAttr::Settable,
                                  ~st.attributes.bits & plat::FileAttr::Settable);
    else
        plat::changeDosAttributes(destination, 0, kLowBits);
}

}  // namespace

// ---------------------------------------------------------------- copying

int32_t CImageFileIf::If_CopyImageFile(const std::string& folder, const std::string& file,
                                       const std::string& destination, bool keepAttributes, CopyProgressProc progress,
                                       void* reference) {
    // The card case hands the card path from Ifl_GetCardFilePath to the path overload, which
    // clears the destination again.
    if (!clearDestination(destination))
        return JqIfMngResult_WriteProtected;
    if (!isCamera())
        return If_CopyImageFile(Ifl_GetCardFilePath(folder, file), destination, keepAttributes, progress, reference);
    int32_t folderId = 0, fileId = 0;
    CameraPictureKey key;
    if (const int32_t r = cameraIds(folder, file, &folderId, &fileId, &key); r != 0)
        return r;
    int32_t r = 0;
    // Without a progress callback the controller writes the file itself, given the destination's
    // file name and parent folder separately.
    if (!progress) {
        const fs::path dst(destination);
        const std::string name = dst.filename().string();
        {
            const RundlePicturePin pin(*controller_, folderId, fileId, key);
            r = controller_->GetImageFile(folderId, fileId, name, dst.parent_path().string(), keepAttributes, false);
        }
        if (r != 0)
            return sessionResult(r);
    } else {
        // This result is returned as it is, without sessionResult.
        r = IflRundle_CopyCallBack(folder, file, destination, progress, reference);
        if (r != 0)
            return r;
    }
    // The copy is stamped with the camera's time and its attribute with the low four bits cleared,
    // read under a fresh pin; if the status cannot be read the copy keeps what the controller gave
    // it, and the stamping's result is ignored.
    if (!keepAttributes) {
        int64_t time = 0;
        uint32_t size = 0;
        uint8_t attribute = 0;
        const RundlePicturePin pin(*controller_, folderId, fileId, key);
        if (controller_->GetFileStatus(folderId, fileId, &time, &size, &attribute) == 0)
            controller_->_ChangeFileStatus(destination, time, static_cast<uint8_t>(attribute & ~0x0F));
    }
    return 0;
}

// An empty folder turns the scratch check off.
void CImageFileIf::SetScratchFolder(const std::string& folder) { scratchFolder_ = folder; }

// Decides only the durability of card copies made with a progress callback.
bool CImageFileIf::inScratchFolder(const std::string& path) const {
    return !scratchFolder_.empty() && plat::isInsideFolder(path, scratchFolder_);
}

// The source must resolve as a card path, or NotFound is returned before anything is copied.
int32_t CImageFileIf::If_CopyImageFile(const std::string& sourcePath, const std::string& destination,
                                       bool keepAttributes, CopyProgressProc progress, void* reference) {
    if (!clearDestination(destination))
        return JqIfMngResult_WriteProtected;
    fs::path source;
    if (!ResolveCardPath(sourcePath, &source))
        return JqIfMngResult_NotFound;
    if (progress) {
        if (!card_)
            return JqIfMngResult_Failed;
        const int32_t r = card_->CopyCallBack(sourcePath, destination, progress, reference,
                                              inScratchFolder(destination) ? plat::Durability::Scratch
                                                                           : plat::Durability::Synced);
        if (r != 0)
            return r;
    } else {
        // through a temporary name: a failed copy is a failure and leaves nothing behind
        const plat::FsResult r = plat::copyFile(source, destination, true);
        // Both a write-protected and a denied destination are answered as WriteProtected.
        if (r.code == plat::FsError::WriteProtected || r.code == plat::FsError::AccessDenied)
            return JqIfMngResult_WriteProtected;
        // NotFound is passed on only when the source itself is gone; a NotFound for any other
        // reason falls through to Failed.
        if (r.code == plat::FsError::NotFound && !plat::fileExists(source))
            return JqIfMngResult_NotFound;
        if (!r)
            return JqIfMngResult_Failed;
    }
    // Attributes are settled after either copy route.
    settleAttributes(source, destination, keepAttributes);
    return 0;
}
