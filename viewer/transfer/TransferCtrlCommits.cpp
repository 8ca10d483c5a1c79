// The transfer worker's copies: each local copy is handed to the commit
// queue, which writes, syncs and names it behind the worker, in order; the
// web copies are made on the spot.
#include "viewer/transfer/TransferCtrl.h"

#include "platform/fs/DosAttributes.h"
#include "platform/fs/FileOps.h"
#include "viewer/shell/common/FolderTools.h"
#include "viewer/transfer/CatalogHerald.h"
#include "viewer/transfer/PictureProcessing.h"
#include "viewer/transfer/TransferCtrlParts.h"

using namespace transfer_parts;

int32_t CTransferCtrl::CopyRoutine(const std::string& folder, std::string* target, bool commitBehind,
                                   size_t heraldTicket) {
    *target = folder + "/" + newName_;
    const int64_t size = plat::fileSize64(sourceForCopy_);
    if (size < 0) {
        ShowMessage(kMsgFailed, kIconExclamation);
        return TransResult_Failed;
    }
    if (!HasFreeSpace(folder, static_cast<uint64_t>(size))) {
        ShowMessage(kMsgNoSpace, kIconExclamation);
        return TransResult_Failed;
    }
    // Through a temporary name, checked and synced: never a partial file under the final name.
    plat::FsResult r;
    if (commitBehind) {
        // The copy is written, synced and named behind, in its turn; its source
        // is held open, for the picture's temporary and work copies go before
        // then. An earlier picture's copy that has failed fails the run here,
        // and this one is never made. One that fails later still has every copy
        // behind it dropped unnamed, and the run fails when the copies are
        // settled.
        plat::SourceFile source;
        r = plat::SourceFile::open(sourceForCopy_, &source);
        if (r.ok()) {
            if (localCommits_.failed()) return SettleLocalCopy();
            auto held = std::make_shared<plat::SourceFile>(std::move(source));
            // the catalog hears of it before it is written, its name not taken before then
            std::shared_ptr<CatalogHerald> herald = heraldTicket ? herald_ : nullptr;
            localCommits_.start(
                [held, to = *target, herald, heraldTicket](plat::WrittenCopy* out) {
                    if (herald) herald->Told(heraldTicket);
                    return plat::copyFileWritten(*held, to, {}, plat::kCopyChunk, false, out);
                },
                newName_);
        }
    } else {
        Progress copy{progress_.position, progress_.weight, progress_.shown, owner_};
        const plat::CopyProgress step = [&copy](uint64_t done, uint64_t total) {
            copyProgress(done, total, &copy);
            return true;
        };
        r = plat::copyFileChunked(sourceForCopy_, *target, step, plat::kCopyChunk, false);
        progress_.shown = copy.shown;
    }
    if (!r.ok()) {
        ReportCopyFailure(r, newName_);
        return TransResult_Failed;
    }
    return 0;
}

void CTransferCtrl::ReportCopyFailure(const plat::FsResult& r, const std::string& name) {
    if (r.code == plat::FsError::NoSpace) ShowMessage(kMsgNoSpace, kIconExclamation);
    else if (r.code == plat::FsError::WriteProtected) ShowMessage(kMsgWriteProtected, kIconStop, false, name);
    else ShowMessage(kMsgFailed, kIconExclamation);
}

// Waits for the local copies still being synced and named; a failure fails the
// run as it would have when the copy was made, naming that copy.
int32_t CTransferCtrl::SettleLocalCopy() {
    const plat::CommitBehind::Outcome o = localCommits_.wait();
    if (o) return 0;
    ReportCopyFailure(o.result, o.label);
    return TransResult_Failed;
}

int32_t CTransferCtrl::LocalCopy(const TransFileRecord&) {
    if (!CheckLocal()) return 0;
    // The catalog hears of the copy before it can stand under its name, so that
    // a run killed before adding it still leaves it catalogued.
    const size_t ticket = Cataloguing() && herald_ ? herald_->Add(destFolder_ + "/" + newName_) : 0;
    std::string target;
    return CopyRoutine(destFolder_, &target, true, ticket);
}

int32_t CTransferCtrl::WebCopy(const TransFileRecord&) {
    if (!CheckWeb()) return 0;
    if (HasExtension(newName_, ".RWQ") || HasExtension(newName_, ".MOV")) return 0;
    if (HasExtension(newName_, ".TIF") && !(picture_->shotInfo && picture_->shotInfo->maker80004 == 17)) return 0;
    std::string target;
    const int32_t r = CopyRoutine(webFolder_, &target);
    if (r != 0) return r;
    plat::changeDosAttributes(target, 0, plat::FileAttr::ReadOnly | plat::FileAttr::Hidden | plat::FileAttr::System);
    webList_.push_back(target);
    return 0;
}
