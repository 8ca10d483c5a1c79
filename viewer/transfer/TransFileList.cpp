/*
 * Builds the list of pictures a transfer will copy, one record per picture, while summing their
 * total size and noting the largest. Three modes are handled: the pictures of every folder of the
 * source, filtered by transfer marks where asked; a camera request, which always uses filter 1;
 * and a selection the user made in one folder. On any failure the array is released, so the caller
 * gets either a full list or none.
 */
#include "viewer/transfer/TransFileList.h"

#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqIfMngResult.h"

#include <algorithm>
#include <tuple>

void CTransFileList::AddRecord(TransFileArray& array, const std::string& folder, const std::string& name,
                               int32_t readOnly, int32_t hidden, int64_t time, uint64_t size, int32_t rotation) {
    auto r = std::make_unique<TransFileRecord>();
    r->sourceFolder = folder;
    r->fileName = name;
    r->readOnly = readOnly;
    r->hidden = hidden;
    r->time = time;
    r->size = size;
    r->rotation = rotation;
    array.push_back(std::move(r));
}

void CTransFileList::count(uint64_t size) {
    total_ += size;
    if (size > largest_) largest_ = size;
}

int32_t CTransFileList::Build(int32_t mode, uint32_t selectTransfer, uint32_t saveImage,
                              const TransSelection* selection, std::unique_ptr<TransFileArray>* array,
                              uint64_t* total, uint64_t* largest) {
    // Cleared so that a second Build does not add to the previous one's sums.
    total_ = largest_ = 0;
    // A mode matching none of the three leaves r at 0, returning an empty array with both sums 0.
    if (!*array) *array = std::make_unique<TransFileArray>();
    int32_t r = 0;
    if (!source_) {
        r = JqIfMngResult_Failed;
    } else if (mode == kTransferPanel) {
        r = folderList(selectTransfer, saveImage, **array);
    } else if (mode == kTransferCameraRequest) {
        r = folderList(1, saveImage, **array);
    } else if (mode == kTransferSelection) {
        r = selection ? selectionList(*selection, **array) : JqIfMngResult_NoPictures;
    }
    if (r != 0) {
        array->reset();
        return r;
    }
    *total = total_;
    *largest = largest_;
    return 0;
}

int32_t CTransFileList::folderList(uint32_t filter, uint32_t saveImage, TransFileArray& array) {
    // Filters 1 and 2 read the source's transfer marks. With 1, any failure ends the build; with
    // 2, only JqIfMngResult_NeedsCard does, and otherwise the listing goes on.
    const bool marks = filter == 1 || filter == 2;
    if (marks) {
        source_->ClearTransferMarkList();
        const int32_t r = source_->GetTransferMarkList();
        if (r != 0 && (filter == 1 || r == JqIfMngResult_NeedsCard)) {
            source_->ClearTransferMarkList();
            return r;
        }
    }
    // Every folder of the source: marked pictures may lie in any of them.
    FileInfoArray listed;
    int32_t r = source_->If_GetFileList(nullptr, listed, saveImage == 0, static_cast<int32_t>(filter), nullptr);
    // An empty source counts as success with no records.
    if (r == JqIfMngResult_EmptyFolder) r = 0;
    // A card folder lists in the file system's order (hashed on many); the
    // camera numbered its pictures by name, folder by folder, so new names and
    // serial numbers follow that order. A camera gives its own order.
    if (source_->Kind() == CImageFileIf::kCard)
        std::stable_sort(listed.begin(), listed.end(), [](const FileListEntry& a, const FileListEntry& b) {
            // Orders by folder, then name, then time.
            return std::tie(a.folderName, a.fileName, a.time) < std::tie(b.folderName, b.fileName, b.time);
        });
    if (r == 0) {
        for (const FileListEntry& e : listed) {
            AddRecord(array, e.folderName, e.fileName, e.protect, e.hidden, e.time, e.size, 0);
            count(e.size);
        }
    }
    FreeFileInfoArray(listed);
    // The marks are cleared again so a later listing does not see them.
    if (marks) source_->ClearTransferMarkList();
    return r;
}

// A picture no longer found is skipped, unless the session is lost, which ends the loop like any
// other error. The pictures added up to then are kept. JqIfMngResult_NoPictures comes back only
// when the array is empty, including when nothing was selected.
int32_t CTransFileList::selectionList(const TransSelection& selection, TransFileArray& array) {
    for (const TransSelectionItem& item : selection.items) {
        if (!item.selected) continue;
        uint32_t size = 0;
        int64_t time = 0;
        int32_t protect = 0, hidden = 0;
        const int32_t r = source_->If_GetFileSizeTimeStatus(selection.folder, item.name, &size, &time, &protect, &hidden);
        if (r == JqIfMngResult_NotFound) {
            if (source_->If_IsSessionLost() != 0) break;
            continue;
        }
        if (r != 0) break;
        AddRecord(array, selection.folder, item.name, protect, hidden, time, size, item.rotation);
        count(size);
    }
    return array.empty() ? JqIfMngResult_NoPictures : 0;
}
