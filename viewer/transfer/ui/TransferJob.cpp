#include "viewer/transfer/ui/TransferJob.h"

#include "platform/msg/MessageWait.h"
#include "viewer/transfer/TransferCtrl.h"

#include <cstdio>

CtrlTransferJob::CtrlTransferJob(TransferHost* host, std::optional<TransSelection> selection)
    : host_(host), selection_(std::move(selection)) {}

CtrlTransferJob::~CtrlTransferJob() { Join(); }

bool CtrlTransferJob::Start(plat::WindowHandle owner, int32_t mode) {
    if (host_ == nullptr) return false;
    ctrl_ = std::make_unique<CTransferCtrl>(owner, host_);
    if (!ctrl_->create(plat::WorkerThread::Start::Suspended)) {
        ctrl_.reset();
        return false;
    }
    ctrl_->SetMode(mode);
    if (mode == kTransferSelection && selection_) ctrl_->SetSelection(*selection_);
    return ctrl_->resume();
}

void CtrlTransferJob::Cancel() {
    if (ctrl_) ctrl_->Cancel();
}

void CtrlTransferJob::Join() {
    // Owned here, never deleting itself: wait, then free once.
    if (!ctrl_) return;
    ctrl_->waitUntilEnded();
    ctrl_.reset();
}

std::optional<int32_t> CtrlTransferJob::Abandon(uint32_t boundMs) {
    if (!ctrl_) return std::nullopt;
    ctrl_->Abandon();
    // The run may be waiting for this (the UI) thread: a box it asked for before
    // it was told, a device check. Those are served while we wait for it.
    if (plat::waitServingSends(*ctrl_, boundMs) == plat::kWaitTimeout) {
        // Stuck in a device or file call that does not come back: the program
        // ends without it rather than hang at the end of the session.
        std::fprintf(stderr, "Lumora: the transfer did not stop within %u ms; leaving it\n", boundMs);
        (void)ctrl_.release();
        return std::nullopt;
    }
    uint32_t code = 0;
    const bool known = ctrl_->exitCode(&code);
    ctrl_.reset();
    if (!known || code == plat::kStillActive || code == plat::kThreadAborted) return std::nullopt;
    return static_cast<int32_t>(code);
}
