// The lists of CImageFileIf: the folders and pictures of the target now open, the
// camera's numbers they were listed with, and the card's transfer marks.
#include "viewer/sources/ImageFileIf.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/PrintOrderFile.h"
#include "viewer/sources/camera/RundleCtrl.h"

namespace {

// Each byte is cast to unsigned char before toupper, as negative char values are not valid
// arguments to it.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---------------------------------------------------------------- lists

void CImageFileIf::rebuildFileMap(int32_t folderId, const std::vector<std::string>& names,
                                  const std::vector<int32_t>& ids) {
    // Names and ids are paired by index up to the shorter vector, with size and time left 0; a
    // repeated name keeps its last id. The folder's map is replaced whole under the lock.
    std::map<std::string, CameraFileRef> map;
    for (size_t i = 0; i < names.size() && i < ids.size(); ++i)
        map[names[i]] = CameraFileRef{ids[i], 0, 0};
    std::lock_guard<std::mutex> lock(mapsLock_);
    fileMaps_[folderId] = std::move(map);
}

int32_t CImageFileIf::Ifl_GetFolderList(std::vector<std::string>& list) {
    list.clear();
    if (isCamera()) {
        std::vector<int32_t> ids;
        const int32_t r = controller_->GetFolderList(list, ids);
        if (r != 0)
            return sessionResult(r);
        std::map<std::string, int32_t> folders;
        for (size_t i = 0; i < list.size() && i < ids.size(); ++i)
            folders[list[i]] = ids[i];
        std::lock_guard<std::mutex> lock(mapsLock_);
        folderMap_ = std::move(folders);
        // Every cached file map is dropped with the new folder list, so If_SearchFileID asks the
        // controller until each folder's files are listed again.
        fileMaps_.clear();
        return 0;
    }
    if (!card_)
        return JqIfMngResult_Failed;
    // The card root is checked both ways before reading the flags; the card path returns 0 even
    // when it finds no folder.
    CDCIMFolder probe;
    probe.SetRoot(cardRoot_);
    probe.CheckRootFolder(false);
    probe.CheckRootFolder(true);
    if (probe.DcimFlag()) {
        probe.SetFolderPath(CDCIMFolder::kPictureRoot);
        probe.ListDCFFolders(list);
    }
    // The older folder, when present, is always listed after the picture-root folders.
    if (probe.OlderFlag())
        list.push_back(CDCIMFolder::kOlderFolder);
    return 0;
}

int32_t CImageFileIf::If_GetFileList(const std::string& folder, std::vector<std::string>& list,
                                     const plat::Event* abort) {
    list.clear();
    if (isCamera()) {
        // The folder must have been listed before by Ifl_GetFolderList, otherwise it is
        // FolderNotFound.
        const int32_t id = If_SearchFolderID(folder);
        if (id == 0)
            return JqIfMngResult_FolderNotFound;
        std::vector<int32_t> ids;
        // the controller answers with the count, or a negative result
        const int32_t r = controller_->GetImgFileList(id, list, ids, abort);
        // An empty folder still rebuilds its (empty) map; a cancel is returned raw, any other
        // negative result through sessionResult. A non-negative count is not used, as the list
        // decides.
        if (r < 0 && r != JqIfMngResult_EmptyFolder)
            return r == JqIfMngResult_Cancelled ? r : sessionResult(r);
        rebuildFileMap(id, list, ids);
    } else {
        if (!card_)
            return JqIfMngResult_Failed;
        const std::string path = cardFolderPath(folder);
        const int32_t r = card_->ListDCFFileNames(list, path, abort);
        if (r != 0)
            return r;
    }
    // Both targets answer an empty list with EmptyFolder.
    return list.empty() ? JqIfMngResult_EmptyFolder : 0;
}

int32_t CImageFileIf::If_GetFileList(const std::string* folder, FileInfoArray& array, bool skipHidden, int32_t mode,
                                     const plat::Event* abort) {
    // Any failure below frees the array again, so the caller never gets a partial list.
    FreeFileInfoArray(array);
    std::vector<std::string> folders;
    if (folder) {
        folders.push_back(*folder);
    } else {
        // Without a folder every folder is listed, which for a camera also resets the cached maps.
        const int32_t r = Ifl_GetFolderList(folders);
        if (r != 0)
            return r;
        if (folders.empty())
            return JqIfMngResult_EmptyFolder;
    }
    // Plain lists use the unfiltered calls: no hidden skipping and mode 0.
    const bool plain = !skipHidden && mode == 0;
    for (const std::string& f : folders) {
        FileInfoArray part;
        int32_t r = 0;
        if (isCamera()) {
            const int32_t id = If_SearchFolderID(f);
            if (id == 0) {
                FreeFileInfoArray(array);
                return JqIfMngResult_FolderNotFound;
            }
            // the controller answers with the count, or a negative result
            r = plain ? controller_->GetImgFileInfList(id, part, abort)
                      : controller_->GetImgFileInfList(id, part, skipHidden, mode, abort);
            // A cancel stays raw; a count of zero or more becomes 0 and rebuilds the folder's map
            // with id, size and time.
            if (r < 0 && r != JqIfMngResult_Cancelled)
                r = sessionResult(r);
            if (r >= 0) {
                r = 0;
                std::map<std::string, CameraFileRef> map;
                for (FileListEntry& e : part) {
                    map[e.fileName] = CameraFileRef{e.fileId, e.size, e.time};
                    // Entries without a folder name take the one they were listed under, and every
                    // entry gets the folder's id.
                    if (e.folderName.empty()) e.folderName = f;
                    e.folderId = id;
                }
                std::lock_guard<std::mutex> lock(mapsLock_);
                fileMaps_[id] = std::move(map);
            }
        } else {
            if (!card_) return JqIfMngResult_Failed;
            const std::string path = cardFolderPath(f);
            // Filtered card listings are given a copy of the transfer marks.
            r = plain ? card_->ListFiles(path, part, abort)
                      : card_->ListFilesFiltered(path, part, skipHidden, mode, NameList(), abort);
        }
        if (r != 0) {
            FreeFileInfoArray(array);
            return r;
        }
        // Running out of memory while joining the lists is answered with NoMemory, not an
        // exception.
        try {
            array.insert(array.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        } catch (const std::bad_alloc&) {
            FreeFileInfoArray(array);
            return JqIfMngResult_NoMemory;
        }
    }
    // Unlike the single-folder list, nothing found here is NoPictures.
    return array.empty() ? JqIfMngResult_NoPictures : 0;
}

int32_t CImageFileIf::If_HasFiles(const std::string& folder, int32_t* flag) {
    *flag = 0;
    FileInfoArray list;
    // Mode 3 with hidden pictures included; NoPictures is not an error here and leaves the flag 0.
    // The flag pointer must not be null.
    const int32_t r = If_GetFileList(&folder, list, false, 3, nullptr);
    if (r == JqIfMngResult_NoPictures)
        return 0;
    if (r != 0)
        return r;
    *flag = list.empty() ? 0 : 1;
    return 0;
}

int32_t CImageFileIf::If_GetFileNum(const std::string& folder) {
    // Counts come only from a camera.
    if (!isCamera())
        return JqIfMngResult_Failed;
    const int32_t id = If_SearchFolderID(folder);
    return id == 0 ? JqIfMngResult_FolderNotFound : controller_->GetFileNum(id);
}

// ---------------------------------------------------------------- names and folders

int32_t CImageFileIf::GetTransferMarkList() {
    if (kind_ == kCamera)
        return JqIfMngResult_NeedsCard;
    CPrintOrderFile order;
    // A print order that cannot be loaded is answered with NoPictures and leaves the old marks in
    // place.
    if (order.Load(cardRoot_) != 0)
        return JqIfMngResult_NoPictures;
    // Read again (the target opened once more), the marks are the card's as they are now.
    std::vector<std::string> names;
    for (int32_t i = 0; i < order.GetCount(); ++i) {
        std::string path = order.GetAt(i);
        // Slashes become backslashes so the marks match the "folder\file" form built by
        // Ifl_IsInNameList: "A/B/C.JPG" becomes "A\B\C.JPG", which contains "B\C.JPG".
        std::replace(path.begin(), path.end(), '/', '\\');
        names.push_back(std::move(path));
    }
    std::lock_guard<std::mutex> lock(mapsLock_);
    nameList_ = std::move(names);
    return 0;
}

void CImageFileIf::ClearTransferMarkList() {
    std::lock_guard<std::mutex> lock(mapsLock_);
    nameList_.clear();
}

std::vector<std::string> CImageFileIf::NameList() const {
    std::lock_guard<std::mutex> lock(mapsLock_);
    return nameList_;
}

int32_t CImageFileIf::Ifl_IsInNameList(const std::string& folder, const std::string& file, int32_t* flag) const {
    *flag = 0;
    // A mark matches when it contains the needle anywhere, ignoring case; the result is always 0
    // and the flag pointer must not be null.
    const std::string needle = upper(folder + "\\" + file);
    std::lock_guard<std::mutex> lock(mapsLock_);
    for (const std::string& entry : nameList_)
        if (upper(entry).find(needle) != std::string::npos) {  // both sides upper-cased
            *flag = 1;
            break;
        }
    return 0;
}

int32_t CImageFileIf::If_SearchFolderID(const std::string& folder) const {
    std::lock_guard<std::mutex> lock(mapsLock_);
    auto it = folderMap_.find(folder);
    // 0 stands for "not listed", so it is also what every caller tests for.
    return it == folderMap_.end() ? 0 : it->second;
}

int32_t CImageFileIf::If_SearchFileID(int32_t folderId, const std::string& file) const {
    {
        std::lock_guard<std::mutex> lock(mapsLock_);
        auto map = fileMaps_.find(folderId);
        if (map != fileMaps_.end()) {
            auto it = map->second.find(file);
            return it == map->second.end() ? 0 : it->second.id;
        }
    }
    if (!controller_)
        return 0;
    const int32_t id = controller_->_SearchFileId(folderId, file);
    // Only folders without a cached map reach the controller, and its negative answers become 0.
    return id < 0 ? 0 : id;
}

int32_t CImageFileIf::If_IsCurrentFolder(const std::string& folder) const {
    if (kind_ != kCamera)
        return 0;
    std::lock_guard<std::mutex> lock(mapsLock_);
    auto it = folderMap_.find(folder);
    // The current folder is the one whose id equals that of the last name in folderMap_'s sorted
    // order: with {"100A": 5, "101B": 7}, only "101B" is current.
    return it != folderMap_.end() && it->second != 0 && it->second == folderMap_.rbegin()->second ? 1 : 0;
}

int32_t CImageFileIf::Ifl_CheckFolderName(const std::string& name) const {
    std::string n = name;
    // DCF folder names and the older folder are accepted for any target.
    if (CDCIMFolder::IsDCFFolderName(n) || name == CDCIMFolder::kOlderFolder)
        return 1;
    // A camera also accepts any other name it has listed.
    return kind_ == kCamera && If_SearchFolderID(name) != 0 ? 1 : 0;
}
