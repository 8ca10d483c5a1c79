// The browser view's notifications: what the view model reports as its host,
// the messages posted to the view's window, and the boxes they end in.
#include "viewer/browser/view/ViewerView.h"

#include <QTimer>
#include <QTreeWidget>

#include "platform/msg/Messaging.h"
#include "viewer/browser/view/InfoEdit.h"
#include "viewer/browser/view/LongOperation.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/shell/common/TextFormat.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/sources/JqIfMngResult.h"

// ---------------------------------------------------------------- host of the model

int32_t CViewerView::PaneWidth() { return pane_->width(); }

// The scroll state is reset and shown before the pane is cleared.
void CViewerView::ResetPane() {
    scroll_.Reset();
    ShowScroll();
    pane_->ResetPane(true);
}

// The top is read under the item lock. An index past the end returns without scrolling or
// repainting, because the items may have changed since the notice. The scroll range is then grown
// outside the lock.
void CViewerView::ItemPlaced(size_t index) {
    int32_t top = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        if (index >= model_->Items().size()) return;
        top = model_->Items().cell(index).top;
    }
    scroll_.GrowTo(top, model_->ThumbSize(), pane_->height());
    ShowScroll();
    pane_->RepaintItem(index);
}

void CViewerView::ItemsChanged() { pane_->update(); }

// Starting and stopping both reset the busy counter and show its first frame.
void CViewerView::BusyAnimation(bool on) {
    busy_.Reset();
    ShowBusyFrame();
    if (on)
        busyTimer_->start();
    else
        busyTimer_->stop();
}

// The access-state, status and info services are optional, and an unset one is skipped.
void CViewerView::BroadcastAccessState(int32_t flag) {
    if (services_.accessState) services_.accessState(flag);
}

void CViewerView::ResetStatusText() {
    if (services_.statusText) services_.statusText(0);
}

void CViewerView::SelectionChanged(int32_t index) {
    // A negative index, or a missing info service, clears the info box.
    info_->SetInfoText(index >= 0 && services_.infoText ? services_.infoText(index) : std::string());
}

void CViewerView::ReportError(int32_t code) {
    // The code goes through int64_t so that a negative code keeps its sign; UM_ERROR converts it
    // back the same way.
    plat::postMessage(handle(), UM_ERROR, static_cast<plat::WParam>(static_cast<int64_t>(code)), 0);
}

void CViewerView::ReportLibraryResult(int32_t kind) {
    // An lParam of 1 reaches ShowLibraryResult as fatal = true.
    plat::postMessage(handle(), UM_LIBRARY_RESULT, static_cast<plat::WParam>(kind), 1);
}

void CViewerView::TargetMessage(int32_t textId) {
    services_.targetMessage(textId);
}

// Posted like the main frame's own status check, so a change found either way is
// handled alike and in the same order: folders first, then the files.
void CViewerView::TargetChanged(int32_t status) {
    // When both kinds change, both messages are posted, the folder one first.
    if (status == JqIfMngResult_StatusFoldersChanged || status == JqIfMngResult_StatusBothChanged)
        plat::postMessage(handle(), UM_TARGET_CHANGED, 0, 0);
    if (status == JqIfMngResult_StatusFilesChanged || status == JqIfMngResult_StatusBothChanged)
        plat::postMessage(handle(), UM_TARGET_FILES_CHANGED, 0, 0);
}

// ---------------------------------------------------------------- messages and boxes

plat::LResult CViewerView::OnMessage(uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
    case UM_ERROR: ShowErrorBox(static_cast<int32_t>(static_cast<int64_t>(wParam))); return 0;
    case UM_LIBRARY_RESULT: ShowLibraryResult(static_cast<int32_t>(wParam), lParam != 0); return 0;
    case UM_TARGET_FILES_CHANGED: model_->OnTargetFilesChanged(); return 0;
    case UM_TARGET_CHANGED: OnTargetChanged(); return 0;
    case UM_TRANSFER_REQUEST: OnTransferRequest(); return 0;
    case UM_VIEW_SELECTION: OpenSelectionInViewer(); return 0;
    // Each message is handled on the view's own thread, and every case returns 0.
    case UM_OPEN_VIEWER: {
        // The open job hands over a picture and its title; both are ours now.
        std::unique_ptr<PictureRecord> picture(reinterpret_cast<PictureRecord*>(wParam));
        // Both pointers are owned from here on and are deleted when this case returns, whether or
        // not a viewer is opened.
        std::unique_ptr<std::string> title(reinterpret_cast<std::string*>(lParam));
        if (viewerRequest_ && picture && title && services_.openViewerFrame)
            services_.openViewerFrame(picture, *title);
        // The viewer request is cleared only when a picture actually arrived. A null picture
        // leaves the request pending.
        if (picture) {
            FreePictureRecord(picture, true);
            viewerRequest_ = false;
        }
        return 0;
    }
    case UM_FILE_MISSING:
        // On OK the target's files are read again; on Cancel nothing happens.
        if (services_.askOkCancel(services_.text(61643)))
            model_->OnTargetFilesChanged();
        return 0;
    case UM_TARGET_OPENED:
        // The transfer marks are read before the target opens. The caption depends on whether the
        // source is a camera.
        if (services_.readTransferMarks) services_.readTransferMarks();
        OpenTarget(services_.text(source_.IsCamera() ? 62421 : 62422));
        return 0;
    default: return 0;
    }
}

void CViewerView::ShowErrorBox(int32_t code) {
    // Whatever failed, a camera that went away is the message.
    code = ErrorBoxCode(code, source_.IsSessionLost() != 0);
    // A lost target shows no box here. Access is withdrawn, and the message is passed to the
    // target-message service.
    if (IsTargetGone(code)) {
        // The main window's watch finds the same lost target: it tells the user
        // once, whichever of the two comes first, and closes the target.
        BroadcastAccessState(0);
        TargetMessage(CImageFileIf::GetErrorStringID(code, 0));
        return;
    }
    const BoxDecision d = DecideErrorBox(code);
    // When no box is wanted, the model goes idle and the buttons refresh silently.
    if (!d.show) {
        model_->SetIdle(true);
        UpdateViewerButtons();
        return;
    }
    std::string text;
    // The text comes from one of three sources, in order: the decided text with the program name
    // filled in, the decided text alone, or the error string for the code.
    if (d.withProgramName)
        text = FormatLang(services_.text(static_cast<uint32_t>(d.textId)), {services_.text(62051)});
    else if (d.textId != 0)
        text = services_.text(static_cast<uint32_t>(d.textId));
    else
        text = services_.text(static_cast<uint32_t>(CImageFileIf::GetErrorStringID(code, 0)));
    // The buttons are refreshed only if the box did not close the target.
    if (ShowBoxThenGoOn(d, text)) UpdateViewerButtons();
}

void CViewerView::ShowLibraryResult(int32_t kind, bool fatal) {
    const BoxDecision d = DecideLibraryResult(kind, fatal);
    ShowBoxThenGoOn(d, services_.text(static_cast<uint32_t>(d.textId)));
}

bool CViewerView::ShowBoxThenGoOn(const BoxDecision& d, const std::string& text) {
    // Access is withdrawn while the box is up. It is given back only after the box, and only when
    // the target stays open.
    BroadcastAccessState(0);
    services_.box(d, text);
    if (d.closeTarget) {
        services_.closeTarget();
        return false;
    }
    model_->SetIdle(true);
    ResetStatusText();
    BroadcastAccessState(1);
    return true;
}

void CViewerView::RefreshInfoText() {
    int32_t index = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        // Only a single selection gives an index; any other count clears the info text.
        if (model_->Counts().selected == 1) index = SingleSelected(model_->Items());
    }
    SelectionChanged(index);
}

void CViewerView::FolderListed(const std::string& folder) {
    if (services_.folderListed) services_.folderListed(folder);
}

void CViewerView::OnTargetChanged() {
    // The folder is checked only when a folder other than the root is selected.
    if (!rootSelected_ && !folder_.empty()) {
        int32_t code = 0;
        const bool there = source_.IsFolder(folder_, &code);
        // The folder is treated as missing in two cases: the source reports it not found, or the
        // source says it is not a folder without giving a code.
        if (code == JqIfMngResult_FolderNotFound || (!there && code == 0)) {
            BoxDecision d;
            d.icon = BoxIcon::Exclamation;
            services_.box(d, services_.text(61638));
            // The run stops before the folder is cleared. The view then falls back to the root,
            // with an empty pane and an idle model.
            model_->StopThumbnailRun();
            folder_.clear();
            rootSelected_ = true;
            ResetPane();
            model_->SetIdle(true);
        } else if (code != 0) {
            // Any other failure is posted and boxed later, while the tree is still rebuilt now.
            ReportError(code);
        }
    }
    RebuildTree();
    UpdateViewerButtons();
}

void CViewerView::OnTransferRequest() {
    // The device check is suspended for the whole exchange and resumed at the end. A nonzero
    // result from resuming is posted as a failure.
    services_.suspendDeviceCheck();
    const CameraRequestDecision d =
        DecideCameraRequest(services_.webUpload, settings_.checkLocal != 0, settings_.checkWeb != 0);
    const bool replied = services_.replyToCamera != nullptr;
    if (d.askUser) {
        // The camera hears that somebody is looking before the user is asked.
        if (!replied || !services_.replyToCamera(true)) {
            BoxDecision stop;
            services_.box(stop, services_.text(61675));
        } else if (services_.askOkCancel(services_.text(61670))) {
            if (services_.acceptCameraRequest) services_.acceptCameraRequest();
        } else {
            services_.replyToCamera(false);
        }
    } else {
        // When asking is not allowed, the refusal text is shown. The camera is refused only if a
        // reply service exists.
        BoxDecision info;
        info.icon = BoxIcon::Information;
        services_.box(info, services_.text(d.refuseTextId));
        if (replied) services_.replyToCamera(false);
    }
    if (services_.resumeDeviceCheck() != 0) ReportError(JqIfMngResult_Failed);
}
