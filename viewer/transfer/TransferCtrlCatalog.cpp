// The transfer worker's catalog steps: the catalog is opened before anything
// is copied, hears of each copy before it is named, takes the copies in
// batches once they stand under their names, and is closed at the end.
#include "viewer/transfer/TransferCtrl.h"

#include "platform/fs/CardPath.h"
#include "platform/fs/FileOps.h"
#include "viewer/transfer/CatalogHerald.h"
#include "viewer/transfer/CatalogWatch.h"
#include "viewer/transfer/TransferCtrlParts.h"

#include <algorithm>
#include <chrono>

using namespace transfer_parts;

namespace {

constexpr uint32_t kCatalogNames[] = {62203, 62204, 62205};
// The largest batch of pictures the catalog takes in one call (one transaction
// there); larger ones leave more pictures waiting for the catalog for nothing
// measurable.
constexpr size_t kCatalogBatch = 64;
// How many of its batches the copies not yet in the catalog may come to before
// the worker waits for the batch the catalog is taking.
constexpr size_t kCatalogBatchesAhead = 4;
// How long a cancelled run lets the catalog program say nothing while a call
// waits for it before giving it up: a program that answers is never given up
// for the cancel, one that works but is slow is asked again (below).
constexpr uint32_t kCancelGraceMs = 5000;
// The host has no catalog client to give.
constexpr int32_t kNoCatalogLink = -1;

}  // namespace

void CTransferCtrl::DropCatalog() {
    if (herald_) herald_->Close();
    herald_.reset();
    catalogWatch_.reset();
    catalog_.reset();
}

int32_t CTransferCtrl::DatabaseCheck() {
    catalogKind_ = 0;
    if (registration_.valid()) registration_.wait();
    registration_ = {};
    registering_ = 0;
    uncatalogued_.clear();
    catalogBatch_ = 1;
    if (database_.CheckRegistry == 0) return 0;
    if (!CheckLocal()) {
        ShowMessage(kMsgCatalogNeedsLocal, kIconInformation);
        return 0;
    }
    const std::string program = afterLastSeparator(database_.DataBaseSoft);
    for (int32_t i = 0; i < 3; ++i) {
        const std::string name = host_->LangText(kCatalogNames[i]);
        if (!name.empty() && plat::equalsIgnoreAsciiCase(program, name)) {
            catalogKind_ = i + 1;
            break;
        }
    }
    // A catalog program we do not know would stop the run after the first picture.
    if (catalogKind_ == 0) {
        ShowMessage(kMsgUnknownCatalog, kIconExclamation);
        return TransResult_Failed;
    }
    if (catalogKind_ == 1 && !database_.Catalogfile.empty() &&
        (!plat::fileExists(database_.Catalogfile) || plat::folderExists(database_.Catalogfile))) {
        ShowMessage(kMsgNoCatalogFile, kIconExclamation);
        return TransResult_Failed;
    }
    // The catalog is opened before anything is copied: a setting it refuses
    // (no catalog file, a program that is gone) is told once, with the catalog's
    // own message, instead of after the first picture of every transfer.
    catalog_ = host_->MakeCatalogLink();
    const std::string target = catalogKind_ == 1 ? database_.Catalogfile : destBase_;
    const int32_t code = catalog_ ? catalog_->OpenDatabase(database_.DataBaseSoft, target) : kNoCatalogLink;
    if (code != 0) {
        ShowMessage(catalog_ ? catalog_->ResultToMessageId(code) : kMsgFailed, kIconExclamation);
        catalog_.reset();
        return TransResult_Failed;
    }
    catalogOpen_ = true;
    herald_ = std::make_shared<CatalogHerald>(catalog_.get());
    catalogWatch_ = std::make_unique<CatalogWatch>(catalog_.get(), cancel_, kCancelGraceMs);
    return 0;
}

// A catalog that is there but not served, or that its program cannot open,
// would take no picture: found before the first is copied. Its program is
// waited for here, after the checks, where the user can cancel the wait.
int32_t CTransferCtrl::CatalogReached() {
    if (!catalogOpen_ || !catalog_) return 0;
    const int32_t code = catalog_->ReachCatalog();
    if (code == 0) return 0;
    ShowMessage(catalog_->ResultToMessageId(code), kIconExclamation);
    catalogOpen_ = false;
    DropCatalog();
    return Cancelled() ? TransResult_Stopped : TransResult_Failed;
}

int32_t CTransferCtrl::CloseDatabaseAtEnd(int32_t result) {
    if (!catalogOpen_ || !catalog_) return result;
    catalogOpen_ = false;
    // every copy is settled by now: nothing more is told
    if (herald_) herald_->Close();
    if (result != 0 && result != 2) return result;
    const int32_t code = catalog_->CloseDatabase();
    if (code != 0) ShowMessage(catalog_->ResultToMessageId(code), kIconExclamation);
    DropCatalog();
    // Showing the catalog application is not part of the copy: its failure changes nothing.
    return result;
}

bool CTransferCtrl::Cataloguing() const {
    return CheckLocal() && database_.CheckRegistry != 0 && catalogKind_ == 1 && catalogOpen_ && catalog_;
}

int32_t CTransferCtrl::DatabaseCopy() {
    if (!CheckLocal() || database_.CheckRegistry == 0) return 0;
    // The run's check opened the catalog; a link lost since then is a failure.
    if (catalogKind_ == 0 || !catalogOpen_ || !catalog_) {
        ShowMessage(kMsgFailed, kIconExclamation);
        catalogOpen_ = false;
        return TransResult_Failed;
    }
    if (catalogKind_ != 1) return 0;
    // The catalog reads the copy under its name, which it may not have yet: it
    // is added with others once it does, while the next pictures are copied.
    uncatalogued_.emplace_back(destFolder_ + "/" + newName_, newName_);
    if (uncatalogued_.size() < catalogBatch_) return 0;
    return CatalogNamedCopies(false);
}

int32_t CTransferCtrl::RegistrationOutcome(bool wait) {
    if (!registration_.valid()) return 0;
    if (!wait && registration_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return 0;
    const int32_t code = registration_.get();
    if (code == 0) {
        uncatalogued_.erase(uncatalogued_.begin(), uncatalogued_.begin() + static_cast<std::ptrdiff_t>(registering_));
        catalogBatch_ = std::min(catalogBatch_ * 2, kCatalogBatch);
    }
    registering_ = 0;
    return code;
}

int32_t CTransferCtrl::CatalogNamedCopies(bool settled) {
    if (!catalogOpen_ || !catalog_) return 0;
    // The batch the catalog was taking: a refusal stops the run here. The
    // copies run ahead of the catalog by a few of its batches at most, further
    // as its batches grow: a catalog that refuses a batch early in the run
    // leaves few copies to name to the user.
    const bool farAhead = uncatalogued_.size() >= kCatalogBatchesAhead * catalogBatch_;
    if (const int32_t code = RegistrationOutcome(settled || farAhead); code != 0) return CatalogRefused(code, settled);
    // One batch at a time: the next waits for the catalog to finish this one.
    if (registration_.valid() || uncatalogued_.empty()) return 0;
    // The first picture waits for its copy: a catalog that refuses pictures
    // stops the run before a second one is made.
    if (!settled && catalogBatch_ == 1) {
        if (const int32_t r = SettleLocalCopy(); r != 0) return r;
        settled = true;
    }
    size_t named = uncatalogued_.size();
    if (!settled) {
        // Copies are named in the order they were handed over: those before the
        // first one still under way stand under their names (unless one failed,
        // which fails the run as it would have when that copy was made).
        if (localCommits_.failed()) return SettleLocalCopy();
        named = 0;
        while (named < uncatalogued_.size() && !localCommits_.underWay(uncatalogued_[named].second)) ++named;
        if (localCommits_.failed()) return SettleLocalCopy();
        if (named == 0) return 0;
    }
    // After a failed copy the ones behind it were dropped unnamed: they are not listed.
    std::vector<std::string> batch;
    for (size_t i = 0; i < named; ++i)
        if (plat::fileExists(uncatalogued_[i].first)) batch.push_back(uncatalogued_[i].first);
    registering_ = named;
    if (settled) {
        // the first picture, and the last ones at the end of the run: the answer is waited for
        registration_ = std::async(std::launch::deferred, [&] { return catalog_->CatalogAssets(batch); });
        const int32_t code = RegistrationOutcome(true);
        return code == 0 ? 0 : CatalogRefused(code, true);
    }
    // The catalog takes the batch (its file synced a few times) while the worker copies the next pictures.
    // Their names are put on the medium before the catalog lists them.
    registration_ = std::async(std::launch::async, [catalog = catalog_.get(), batch = std::move(batch),
                                                    folder = destFolder_] {
        plat::syncFolder(folder);
        return catalog->CatalogAssets(batch);
    });
    return 0;
}

int32_t CTransferCtrl::CatalogRefused(int32_t code, bool settled) {
    // The catalog's own message, read while the link is still there, with the
    // pictures that stand in the folder but not in the catalog (the copies
    // still under way too, once named): the user can add them by hand, and the
    // run stops before making more of them.
    if (!settled) SettleLocalCopy();
    std::vector<std::string> left;
    for (const auto& u : uncatalogued_)
        if (plat::fileExists(u.first)) left.push_back(u.first);
    uncatalogued_.clear();
    const auto textOf = [this](uint32_t id) {
        const std::string text = host_->LangText(id);
        return text.empty() ? std::to_string(id) : text;
    };
    // Nor does the catalog take them later, when the link goes (nor hear of more).
    if (herald_) herald_->Close();
    const bool givenUp = catalog_->GivenUp();
    if (givenUp) code = CatalogGivenUp(code, &left);
    catalog_->ForgetExpected();
    const std::string told = textOf(catalog_->ResultToMessageId(code));
    if (!givenUp || !left.empty()) ShowNamedText(told + "\n" + textOf(kMsgNotInCatalog), left);
    // The program that had stopped answering took them all in the end; the run
    // stopped for it all the same, which a cancelled run need not hear.
    else if (!Cancelled()) ShowMessage(catalog_->ResultToMessageId(code), kIconExclamation);
    catalogOpen_ = false;
    DropCatalog();
    // A catalog given up after a cancel ends the run as the cancel does.
    return Cancelled() ? TransResult_Stopped : TransResult_Failed;
}

// A catalog program given up (it had said nothing for a while) may answer
// again: a slow one finishing what it was taking, or one the system had
// stopped. Before the user is told which copies are not in the catalog, it is
// asked once more to take them; `left` keeps those it does not hold. The
// result is why not (`code` while it still does not answer).
int32_t CTransferCtrl::CatalogGivenUp(int32_t code, std::vector<std::string>* left) {
    if (left->empty()) return code;
    const int32_t again = catalog_->CatalogAssetsAfresh(*left);
    if (again == 0) left->clear();
    return again == 0 ? code : again;
}
