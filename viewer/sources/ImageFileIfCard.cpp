// The card half of CImageFileIf: a picture named by folder and file is a file under
// the card's picture root (or its older folder), mirrored in the local folder.
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/ImageFileIfParts.h"

#include <ctime>
#include <filesystem>

#include "platform/fs/FileOps.h"
#include "viewer/browser/ImageBuffer.h"
#include "viewer/sources/CardPaths.h"
#include "viewer/sources/JqFileLib.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace fs = std::filesystem;
using namespace imagefileif;

std::string CImageFileIf::Ifl_GetCardFilePath(const std::string& folder, const std::string& file) const {
    if (kind_ == kCamera)
        return {};
    return JoinCardPath(cardFolderPath(folder), file);
}

std::string CImageFileIf::cardFolderPath(const std::string& folder) const {
    if (folder == CDCIMFolder::kOlderFolder)
        return JoinCardPath(cardRoot_, CDCIMFolder::kOlderFolder);
    return JoinCardPath(JoinCardPath(cardRoot_, CDCIMFolder::kPictureRoot), folder);
}

std::string CImageFileIf::localPictureFolder(const std::string& folder) const {
    return localFolder_ + "/" + folder;
}

int32_t CImageFileIf::cardStatus(const std::string& folder, const std::string& file, uint32_t* size, int64_t* time,
                                 int32_t* protect, int32_t* hidden) {
    fs::path p;
    plat::FileStatus st;
    if (!ResolveCardPath(Ifl_GetCardFilePath(folder, file), &p) || !plat::fileStatus(p, &st) || st.isDirectory)
        return JqIfMngResult_NotFound;
    if (size) *size = st.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(st.size);
    if (time) *time = st.mtime != 0 ? st.mtime : static_cast<int64_t>(::time(nullptr));
    if (protect) *protect = st.attributes.has(plat::FileAttr::ReadOnly) ? 1 : 0;
    if (hidden) *hidden = st.attributes.has(plat::FileAttr::Hidden) ? 1 : 0;
    return 0;
}

// The card's folder with its pictures: protected and hidden ones too (the user
// was told the folder holds pictures). A folder that is still there afterwards,
// in part or whole, is a failure.
int32_t CImageFileIf::deleteCardFolder(const std::string& folder) {
    if (!isSafeName(folder))
        return JqIfMngResult_FolderNotFound;
    const std::string path = cardFolderPath(folder);
    fs::path p;
    if (!ResolveCardPath(path, &p) || !plat::folderExists(p))
        return JqIfMngResult_FolderNotFound;
    std::vector<plat::DirEntry> entries;
    if (plat::listFolder(p, &entries))
        for (const plat::DirEntry& entry : entries)
            if (!entry.isLink && !entry.attributes.isDirectory())
                plat::changeDosAttributes(p / entry.name, 0, plat::FileAttr::Settable);
    plat::deleteTree(p);
    return plat::folderExists(p) ? JqIfMngResult_Failed : JqIfMngResult_NoError;
}
