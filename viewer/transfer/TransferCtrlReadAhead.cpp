// The transfer worker's reading ahead: a card's next pictures are read on
// other cores while the worker copies the current one (their previews, their
// temporary copies and, where a picture only takes its caption, its work copy).
#include "viewer/transfer/TransferCtrl.h"

#include "platform/fs/DosAttributes.h"
#include "platform/fs/FileOps.h"
#include "platform/thread/Event.h"
#include "viewer/shell/common/FolderTools.h"
#include "viewer/shell/common/ViewTables.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/transfer/PictureProcessing.h"
#include "viewer/transfer/TransferCtrlParts.h"

#include <exception>
#include <thread>

using namespace transfer_parts;

namespace {

constexpr int32_t kThumbWidth = 160;
constexpr int32_t kThumbHeight = 120;

}  // namespace

// The next pictures' previews, temporary copies and work copies, read and
// made on other cores while the worker copies the current picture.
void CTransferCtrl::StartReadingAhead() {
    // A card's files can be read side by side; a camera answers one request at a time.
    if (access_->Kind() != CImageFileIf::kCard || list_->size() <= 1) return;
    const unsigned threads = PreviewsAhead::ThreadsBeside(std::thread::hardware_concurrency());
    // Four pictures a reader ahead: where previews are made from the
    // pictures, some take far longer than their neighbours, and the readers
    // keep busy with the pictures after them. A much wider window slows a
    // card of camera files, whose readers mostly copy.
    const size_t window = 4 * threads;
    // A picture's read costs about its size, be it the copy made ahead or
    // the preview made from the whole picture.
    std::vector<double> sizes;
    for (const auto& rec : *list_) sizes.push_back(static_cast<double>(rec->size));
    prepared_.clear();
    prepared_.resize(list_->size());
    previews_ = std::make_unique<PreviewsAhead>(
        list_->size(),
        [this](size_t i, std::unique_ptr<PictureRecord>& record, const plat::Event* abort) {
            const int32_t r = ReadAhead(*(*list_)[i], record, abort);
            if (r == 0 && record && record->thumbValue == 2) {
                try {
                    PrepareWorkCopy(i, *record);
                } catch (...) {
                    // out of memory, say: the worker makes the copy in the picture's turn
                    // (and whatever was made for it goes with the run's folder)
                    prepared_[i].reset();
                }
            }
            return r;
        },
        threads, window,
        [this](size_t i, std::unique_ptr<PictureRecord>& record) {
            // the copies made ahead for a picture the run never reached
            if (record->thumbValue == 2) plat::removeFile(TempCopyPath(*(*list_)[i]));
            RemovePrepared(prepared_[i]);
        },
        std::move(sizes));
}

std::string CTransferCtrl::TempCopyFolder(const TransFileRecord& rec) const {
    return tempFolder_ + "/" + SafeNameComponent(rec.sourceFolder);
}

std::string CTransferCtrl::TempCopyPath(const TransFileRecord& rec) const {
    return TempCopyFolder(rec) + "/" + SafeNameComponent(rec.fileName);
}

// A picture's preview (thumbnail and shooting information) as the panel shows it.
int32_t CTransferCtrl::ReadPreview(const TransFileRecord& rec, std::unique_ptr<PictureRecord>& record,
                                   const plat::Event* abort) const {
    return access_->If_GetThumbAndCaption(rec.sourceFolder, rec.fileName, record, kThumbWidth, kThumbHeight,
                                          RotationToOrientation(rec.rotation), abort, buildThumbFromPicture_);
}

// A card picture's preview read ahead, with its temporary copy made beside it
// on the reader's core; the reader then reports 2 (a fresh whole local copy),
// which spares the worker that copy. Where the copy cannot be made ahead the
// worker makes it, and meets any failure, in its own turn.
int32_t CTransferCtrl::ReadAhead(const TransFileRecord& rec, std::unique_ptr<PictureRecord>& record,
                                 const plat::Event* abort) const {
    const int32_t r = ReadPreview(rec, record, abort);
    if (r == 0 && record && record->thumbValue == 0 && CopyToTempAhead(rec, abort)) record->thumbValue = 2;
    return r;
}

bool CTransferCtrl::CopyToTempAhead(const TransFileRecord& rec, const plat::Event* abort) const {
    // Copies made ahead stand in the temp folder until their pictures come: each
    // leaves room for the worker's own largest copies on that drive.
    if (!HasFreeSpace(tempFolder_, rec.size + 2 * largestSize_)) return false;
    const std::string temp = TempCopyPath(rec);
    if (!plat::createFolders(TempCopyFolder(rec)).ok()) return false;
    const CopyProgressProc stopWhenAborted = [](uint64_t, uint64_t, void* reference) -> int32_t {
        return plat::isSignalled(static_cast<const plat::Event*>(reference)) ? 1 : 0;
    };
    const int32_t r = access_->If_CopyImageFile(rec.sourceFolder, rec.fileName, temp, true, stopWhenAborted,
                                                const_cast<plat::Event*>(abort));
    if (r == 0) return true;
    plat::removeFile(temp);
    return false;
}

// On a reader, once a card picture's preview and temporary copy are read: the
// picture's work copy is made there too, where it only takes the caption and
// keywords (the bytes of its picture stay as they are), so that the worker
// only writes it out. Anything but a work copy made well is left for the
// worker to meet in the picture's turn, except the caption text's own failure,
// which that turn throws. Turning and scaling stay with the worker: one
// picture's pixels in memory at a time.
void CTransferCtrl::PrepareWorkCopy(size_t index, PictureRecord& record) {
    const TransFileRecord& rec = *(*list_)[index];
    if (imageSize_ != 0 || rec.rotation != 0) return;
    CompleteRecord(rec, record);
    if (!NeedsWorkCopy(rec, record)) return;
    // beside the temporary copies made ahead, and until the temporary copy goes, with it
    if (!HasFreeSpace(tempFolder_, 2 * rec.size + 2 * largestSize_)) return;
    auto prepared = std::make_unique<PreparedCopy>();
    // Its own folder: pictures of different card folders may share a name.
    prepared->folder = workFolder_ + "/ahead/" + std::to_string(index);
    if (!plat::createFolders(prepared->folder).ok()) return;
    ProcessRequest request;
    try {
        request = WorkCopyRequest(rec, record, TempCopyPath(rec), prepared->folder);
    } catch (...) {
        prepared->failure = std::current_exception();
        prepared_[index] = std::move(prepared);
        return;
    }
    const ProcessOutcome out = ProcessPicture(request);
    const bool captioned = out.captionWritten || (!request.writeCaption && request.keywords.empty());
    prepared->outcome = out;
    prepared->name = request.name;
    if (out.kind != ProcessOutcome::kDone || !captioned) {
        RemovePrepared(prepared);
        return;
    }
    plat::removeFile(TempCopyPath(rec));
    prepared_[index] = std::move(prepared);
}

void CTransferCtrl::RemovePrepared(std::unique_ptr<PreparedCopy>& prepared) {
    if (!prepared) return;
    const std::string& copy = prepared->outcome.workCopy;
    if (!copy.empty()) {
        plat::changeDosAttributes(copy, 0, plat::FileAttr::ReadOnly | plat::FileAttr::Hidden | plat::FileAttr::System);
        plat::removeFile(copy);
    }
    plat::removeEmptyFolder(prepared->folder);
    prepared.reset();
}
