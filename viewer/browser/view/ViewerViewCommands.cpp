// The browser view's commands: the buttons', menus' and keys' work on the
// selected pictures and folders, whether each command is enabled or checked,
// and the pop-up menus that run them.
#include "viewer/browser/view/ViewerView.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include "platform/msg/Messaging.h"
#include "viewer/browser/PictureDrawing.h"
#include "viewer/browser/PrintJob.h"
#include "viewer/browser/view/FrameRules.h"
#include "viewer/browser/view/InfoEdit.h"
#include "viewer/browser/view/LangMenus.h"
#include "viewer/browser/view/LongOperation.h"
#include "viewer/browser/view/PaneSelection.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/shell/common/TextFormat.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/sources/JqIfMngResult.h"

// ---------------------------------------------------------------- work on the selection

void CViewerView::DeleteSelectedPictures() {
    // Nothing happens without a selection or while the model's run is not active. The protect
    // flags are read under the item lock, so the question (61641 when any selected picture is
    // protected, else 61640) matches the list as it is now.
    BrowserViewModel& model = *model_;
    if (model.Counts().selected == 0 || !model.RunActive()) return;
    bool protectedOne = false;
    {
        std::lock_guard<std::recursive_mutex> lock(model.ItemLock());
        for (const BrowserItem& item : model.Items().list())
            if (item.selected && item.record && item.record->protect) protectedOne = true;
    }
    // The device check is suspended before the question and resumed at the end on both answers, so
    // OK and Cancel leave it running the same way.
    services_.suspendDeviceCheck();
    const std::string question = services_.text(protectedOne ? 61641 : 61640);
    if (services_.askOkCancel(question)) {
        // Taken before the removal changes the counts; a single selected picture had its
        // information shown, and that is cleared once it is gone.
        const bool oneSelected = model.Counts().selected == 1;
        // The worker threads stop before the list goes to the remove job, which then runs with the
        // item lock held.
        model.StopWorkerThreads();
        int32_t removed = 0;
        int32_t failed = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(model.ItemLock());
            if (services_.removeFiles) failed = services_.removeFiles(model.Items().list(), folder_);
            // The count of entries taken out of the list decides below whether the source is asked
            // to check the folder again.
            removed = CompactRemovedItems(model.Items(), model.ThumbSize());
            // Item indexes shift once the list is compacted, so an anchor kept from before could
            // point at another picture or past the end.
            pane_->Selection().ClearAnchor();
        }
        if (oneSelected) SelectionChanged(-1);
        model.RecountSelection(false);
        {
            // The user keeps the place in the pane: the range shrinks to the last
            // remaining picture and the position stays inside it.
            std::lock_guard<std::recursive_mutex> lock(model.ItemLock());
            const size_t n = model.Items().size();
            if (n > 0) scroll_.Refit(model.Items().cell(n - 1).top, model.ThumbSize(), pane_->height());
            else scroll_.Reset();
        }
        ShowScroll();
        if (removed > 0) source_.CheckSource(folder_);
        UpdateViewerButtons();
        pane_->update();
        BroadcastAccessState(1);
        // The delete said nothing of a target that went: the main window tells it.
        if (failed != 0 && IsTargetGone(ErrorBoxCode(failed, source_.IsSessionLost() != 0))) ReportError(failed);
    }
    // A nonzero result means the device check did not restart; this runs whether the user answered
    // OK or Cancel.
    if (services_.resumeDeviceCheck() != 0) ReportError(JqIfMngResult_Failed);
}

// A zero result from the rotation is taken as memory running out, and the pane is left as it was.
void CViewerView::RotateSelected(int32_t direction) {
    int32_t r = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        r = RotateSelectedThumbnails(model_->Items().list(), direction);
    }
    if (r == 0) {
        ReportError(JqIfMngResult_NoMemory);
        return;
    }
    model_->RecentreSelected();
    pane_->update();
}

// With no folder chooser, the path is empty, just as on Cancel, and the focus goes back to the
// pane.
void CViewerView::SaveSelected() {
    const std::string path = services_.chooseFolder ? services_.chooseFolder(settings_.repFolder) : std::string();
    if (path.empty()) {
        pane_->setFocus();
        return;
    }
    // Without these services, the destination counts as a fixed drive whose status can be read, so
    // only the path itself is checked.
    const DriveKind drive = services_.driveKind ? services_.driveKind(path) : DriveKind::Fixed;
    const bool readable = services_.statusReadable ? services_.statusReadable(path) : true;
    // A nonzero refusal is the text id of the box to show. For every refusal except 61602, the
    // first selected picture's file name is put into the text.
    if (const int32_t refusal = CheckSaveTarget(path, drive, readable); refusal != 0) {
        std::string text = services_.text(static_cast<uint32_t>(refusal));
        if (refusal != 61602) {
            std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
            for (const BrowserItem& item : model_->Items().list())
                if (item.selected) {
                    text = FormatLang(text, {item.fileName});
                    break;
                }
        }
        BoxDecision d;
        services_.box(d, text);
        return;
    }
    model_->StopWorkerThreads();
    // The chooser starts from this folder next time; it is stored only for a destination that
    // passed the checks.
    settings_.repFolder = path;
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        if (services_.saveFiles) services_.saveFiles(model_->Items().list(), folder_, path);
    }
    BroadcastAccessState(1);
}

// Kind 2 is hide and kind 1 is protect (see OnCommand). The device check is suspended only after
// both early returns, so each suspend here is paired with the resume below.
void CViewerView::SetAttribute(int32_t kind, bool on) {
    if (!services_.setAttribute || !model_->RecountSelection(false)) return;
    services_.suspendDeviceCheck();
    // The readers stop for the job (and the registered viewers are told); the
    // thumbnails not read yet are read afterwards.
    const bool wasReading = !model_->Idle();
    model_->StopWorkerThreads();
    int32_t r = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        r = services_.setAttribute(kind, on, model_->Items().list(), folder_);
    }
    BroadcastAccessState(1);
    if (wasReading) model_->RestartThumbnailRun();
    const int32_t resumed = services_.resumeDeviceCheck();
    // The job's code and the device check's restart are combined into one result; NotFound gets
    // its own question, and any other nonzero result goes to the error report.
    r = AttributeJobResult(r, resumed);
    if (r == JqIfMngResult_NotFound) {
        // The picture is gone: ask, and unless Cancel read the folder again.
        if (services_.askOkCancel(services_.text(61643)))
            model_->OnTargetFilesChanged();
    } else if (r != 0) {
        ReportError(r);
    }
    RefreshInfoText();   // "Protected" follows the picture's new state
    pane_->update();
}

// ---------------------------------------------------------------- commands

CViewerView::Focus CViewerView::PartOf(const QWidget* f) const {
    // A widget belongs to a part when it is the part itself or any widget inside it; a null widget
    // belongs to none.
    auto within = [f](const QWidget* w) { return f && (f == w || w->isAncestorOf(f)); };
    if (within(pane_)) return Focus::Pane;
    if (within(tree_)) return Focus::Tree;
    if (within(info_)) return Focus::Info;
    return Focus::None;
}

CViewerView::Focus CViewerView::FocusedPart() const {
    // The window's focus widget stays set while the window is inactive, so a box in front still
    // leaves the part found here.
    const QWidget* f = window() ? window()->focusWidget() : nullptr;
    if (const Focus part = PartOf(f); part != Focus::None) return part;
    // Escape out of a menu opened from the keyboard leaves the focus on the menu
    // bar until a second Escape; the next menu must still see the pane's selection.
    if (!f || qobject_cast<const QMenuBar*>(f) || qobject_cast<const QMenu*>(f)) return lastFocus_;
    return Focus::None;
}

bool CViewerView::CommandEnabled(int32_t command) const {
    const Focus focus = FocusedPart();
    // Counts and states are gathered here, and IsFrameCommandEnabled applies the rules. Whether a
    // transfer has a destination at all is passed as checkLocal, with checkWeb left false.
    FrameInputs in;
    in.idle = model_->Idle();
    in.paneFocus = focus == Focus::Pane;
    in.treeFocus = focus == Focus::Tree;
    in.infoFocus = focus == Focus::Info;
    in.items = static_cast<int32_t>(model_->Items().size());
    in.selected = model_->Counts().selected;
    in.selectedMovies = model_->Counts().selectedMovies;
    in.selectedWithoutThumb = model_->Counts().selectedWithoutThumb;
    in.treeHasItems = tree_->topLevelItemCount() > 0;
    in.rootSelected = rootSelected_;
    in.checkLocal = TransferDestinationChosen();
    in.checkWeb = false;
    in.infoHasSelection = info_->textCursor().hasSelection();
    in.targetConnected = services_.targetConnected && services_.targetConnected();
    return IsFrameCommandEnabled(command, in);
}

bool CViewerView::CommandChecked(int32_t command) const {
    // The tree and information-box commands follow the current display mode; size commands are
    // checked when they name the size now in use; every other command is unchecked.
    const int32_t mode = mode_.Current();
    switch (command) {
    case kCmdPopupFolderTree: case kCmdBarFolderTree: return DisplayMode::TreeShown(mode);
    case kCmdBarInfoBox: case kCmdPopupInfoBox: return DisplayMode::InfoShown(mode);
    default: break;
    }
    if (command >= kCmdThumbSizeFirst && command <= kCmdThumbSizeLast) return ThumbSizeForCommand(command) == model_->ThumbSize();
    if (const int32_t size = ImageSizeForCommand(command); size >= 0) return static_cast<uint32_t>(size) == settings_.imageSize;
    return false;
}

void CViewerView::OnCommand(int32_t command) {
    // Read once, before any step below can move the focus, so a command acts on the part it came
    // from.
    const Focus focus = FocusedPart();
    switch (command) {
    case kCmdPopupFolderTree: case kCmdBarFolderTree: ApplyDisplayMode(mode_.ToggleTree()); return;
    case kCmdPopupInfoBox: case kCmdBarInfoBox: ApplyDisplayMode(mode_.ToggleInfo()); return;
    case kIdDisplayMode: ApplyNextDisplayMode(); return;
    case kIdThumbSize: ShowThumbSizeMenu(); return;
    case kIdPictureSize: ShowPictureSizeMenu(); return;
    case kIdRotateLeft: case kCmdBarRotateLeft: case kCmdPopupRotateLeft: RotateSelected(3); return;
    case kIdRotateRight: case kCmdBarRotateRight: case kCmdPopupRotateRight: RotateSelected(1); return;
    case kCmdSelectAll:
        if (focus == Focus::Info) info_->selectAll();
        else pane_->SelectAll();
        return;
    case kCmdCopyInfo: info_->copy(); return;
    case kCmdSelectTransferMarked: case kCmdSelectUnmarked: case kCmdSelectProtected: case kCmdSelectUnprotected: SelectByMark(command); return;
    case kIdDelete: case kCmdBarDelete:
        // The button and the menu-bar delete act by focus: with the tree focused and a folder
        // shown, they remove that folder; with the pane focused, they delete pictures; otherwise
        // nothing happens.
        if (focus == Focus::Tree && !rootSelected_) RemoveFolder(folder_);
        else if (focus == Focus::Pane) DeleteSelectedPictures();
        return;
    case kCmdPopupDelete: DeleteSelectedPictures(); return;
    case kCmdRemoveFolder:
        // The folder under the tree menu's last right click; a click on the root or on empty space
        // left this null.
        if (rightClicked_ && rightClicked_ != root_) RemoveFolder(rightClicked_->text(0).toStdString());
        return;
    case kCmdHide: case kCmdShow: SetAttribute(2, command == kCmdHide); return;
    case kCmdProtect: case kCmdUnprotect: SetAttribute(1, command == kCmdProtect); return;
    case kIdSave: case kCmdSaveToFolder: SaveSelected(); return;
    case kCmdFormatCard: FormatCard(); return;
    case kIdSettings: case kCmdSettings:
        // Only the representative folder and the thumbnail source are taken over from the stored
        // settings, and only when the sheet says they were stored.
        if (services_.settingsSheet && services_.settingsSheet() && services_.viewSettings) {
            const ViewSettingsCopy stored = services_.viewSettings();
            settings_.repFolder = stored.repFolder;
            // Thumbnails made from the pictures or taken from their own: the
            // folder on show is read again the new way at once.
            if (stored.createThumbnail != settings_.createThumbnail) {
                settings_.createThumbnail = stored.createThumbnail;
                model_->SetBuildFromPicture(settings_.createThumbnail != 0);
                if (!rootSelected_ && !folder_.empty()) model_->RestartThumbnailRun();
            }
        }
        pane_->setFocus();
        return;
    case kIdTransfer: case kCmdBarTransfer: case kCmdPopupTransfer: {
        if (!services_.transfer) return;
        model_->StopWorkerThreads();
        // The lock is held until the case returns, so the focus change and the broadcast also run
        // under it.
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        services_.transfer(model_->Items().list(), folder_, settings_);
        pane_->setFocus();
        BroadcastAccessState(1);
        return;
    }
    case kIdCheckLocal: case kIdCheckWeb: {
        uint32_t& check = command == kIdCheckLocal ? settings_.checkLocal : settings_.checkWeb;
        // The check turns from any nonzero value to 0 and from 0 to 1. The transfer button is then
        // forced off when no destination is left.
        check = check != 0 ? 0 : 1;
        UpdateCheckButtons();
        UpdateViewerButtons();
        if (!TransferDestinationChosen()) controls_[kIdTransfer]->setEnabled(false);
        return;
    }
    case kIdHelp: case kCmdHelpTopics: if (services_.help) services_.help(kIdHelp); return;
    // Opening is posted to the view's own window, not run here, the same way a double click in the
    // pane asks for it.
    case kIdOpenViewer: case kCmdBarOpenViewer: case kCmdPopupOpenViewer: plat::postMessage(handle(), UM_VIEW_SELECTION, 0, 0); return;
    case kCmdIndexPrint: PrintSelection(kPrintIndex); return;
    case kIdPrint: case kCmdBarPrint: case kCmdPopupPrint: PrintSelection(kPrintOneAPage); return;
    case kCmdIndexSheets:
        if (services_.indexSheets) {
            model_->StopWorkerThreads();
            std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
            services_.indexSheets(model_->Items().list(), folder_);
            BroadcastAccessState(1);
        }
        return;
    default:
        // Thumbnail-size ids form a range; any other id is tried as a picture size, and an id that
        // is neither is ignored.
        if (command >= kCmdThumbSizeFirst && command <= kCmdThumbSizeLast) SetThumbSize(ThumbSizeForCommand(command));
        else if (const int32_t size = ImageSizeForCommand(command); size >= 0) {
            settings_.imageSize = static_cast<uint32_t>(size);
            UpdateSizeButtons();   // the picture-size button shows the new choice
        }
        return;
    }
}

void CViewerView::OpenSelectionInViewer() {
    // One open at a time: double clicks that queued up while the open job's
    // dialog is up reach here from inside it, before the first picture has a
    // viewer that a second request could bring forward.
    if (opening_ || model_->Items().empty() || !services_.openSelection) return;
    // A double click can come while the folder is still being read: the readers
    // stop for the open job and start again afterwards, or the rest of the
    // folder (or what the card gained) would stay unshown for good.
    const bool wasReading = !model_->Idle();
    // After the stop, the model is marked idle and the busy animation is stopped for the time the
    // open job runs.
    model_->StopWorkerThreads();
    BusyAnimation(false);
    model_->SetIdle(true);
    viewerRequest_ = true;
    opening_ = true;
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        services_.openSelection(model_->Items().list(), folder_);
    }
    // Cleared when the job returns, so a later request opens again.
    opening_ = false;
    BroadcastAccessState(1);
    if (wasReading) model_->RestartThumbnailRun();
    UpdateViewerButtons();
}

void CViewerView::PrintSelection(int32_t mode) {
    // One print at a time: a second request while the dialog is up does nothing.
    if (printing_ || !services_.printSelection) return;
    // Set around the job because requests can arrive while its dialog is up; the readers stay
    // stopped afterwards, unlike after the open and attribute jobs.
    printing_ = true;
    model_->StopWorkerThreads();
    {
        std::lock_guard<std::recursive_mutex> lock(model_->ItemLock());
        services_.printSelection(mode, model_->Items().list(), folder_);
    }
    printing_ = false;
    BroadcastAccessState(1);
    pane_->setFocus();
}

void CViewerView::RemoveFolder(const std::string& folder) {
    // Only an idle model may remove a folder, so no reader is working in it when the question is
    // asked.
    if (folder.empty() || !model_->Idle() || !services_.removeFolder) return;
    // The removal deletes every picture in the folder, protected or not, so the
    // question says so whenever it holds any; a list that cannot be read is
    // taken as holding pictures rather than as empty.
    std::vector<std::string> names;
    const int32_t listed = source_.GetFileList(folder, names, nullptr);
    // Example: an empty name list with JqIfMngResult_NoPictures and HasFiles false asks 61635; any
    // other failing result asks 61636.
    const bool holdsPictures =
        !names.empty() || (listed != 0 && listed != JqIfMngResult_NoPictures) || source_.HasFiles(folder);
    services_.suspendDeviceCheck();
    const std::string question =
        FormatLang(services_.text(holdsPictures ? 61636 : 61635), {folder});
    if (services_.askOkCancel(question)) {
        const bool shown = !rootSelected_ && folder == folder_;
        model_->StopWorkerThreads();
        // Access state 0 is broadcast for the time the job runs, and 1 is broadcast again after
        // any outcome of the job.
        BroadcastAccessState(0);
        const int32_t removed = services_.removeFolder(folder);
        // A negative result means the job could not start and is reported as out of memory.
        if (removed < 0) {
            ReportError(JqIfMngResult_NoMemory);
        } else if (removed == 0) {
            // Its message has been shown; what is left of the folder is read again.
            if (shown) model_->OnTargetFilesChanged();
        } else {
            // The folder on show is gone, so the view falls back to the root first; RebuildTree
            // then finds no folder to keep and does not reset again.
            if (shown) {
                folder_.clear();
                model_->StopThumbnailRun();
                rootSelected_ = true;
                tree_->setCurrentItem(root_);
                ResetPane();
                UpdateViewerButtons();
            }
            RebuildTree();
        }
        BroadcastAccessState(1);
    }
    if (services_.resumeDeviceCheck() != 0) ReportError(JqIfMngResult_Failed);
    UpdateViewerButtons();
}

void CViewerView::SelectByMark(int32_t command) {
    // Example: kCmdSelectUnprotected gives transferMark false and on false, which selects the
    // pictures without protection.
    const bool transferMark = command == kCmdSelectTransferMarked || command == kCmdSelectUnmarked;
    const bool on = command == kCmdSelectTransferMarked || command == kCmdSelectProtected;
    const int32_t before = model_->Counts().selected;
    const int32_t n = pane_->SelectByMark(transferMark, on);
    // The information box shows one picture only; when the selection moves off a single picture,
    // it is cleared.
    if (n != 1 && before == 1) SelectionChanged(-1);
    UpdateViewerButtons();
}

void CViewerView::FormatCard() {
    if (!services_.formatCard) return;
    services_.suspendDeviceCheck();
    model_->StopWorkerThreads();
    BroadcastAccessState(0);
    // On success the browser drops the target. The tree is emptied and root_ is null, so
    // RebuildTree and SelectFolder do nothing until OpenTarget builds the tree again. The box is
    // shown before the target goes back to the main window.
    if (services_.formatCard() == 0) {
        model_->StopThumbnailRun();
        // The card is empty now: the browser has nothing left to show.
        if (services_.clearTargetConnected) services_.clearTargetConnected();
        tree_->clear();
        root_ = nullptr;
        folder_.clear();
        rootSelected_ = true;
        ResetPane();
        BoxDecision d;
        d.icon = BoxIcon::Information;
        services_.box(d, services_.text(61668));
        services_.closeTarget();
    } else {
        // Access state 1 is broadcast only on this path; the success path hands the target back
        // instead.
        BroadcastAccessState(1);
        // Not formatted (declined, refused or failed): the pictures are shown again.
        if (!rootSelected_) model_->OnTargetFilesChanged();
    }
    if (services_.resumeDeviceCheck() != 0) ReportError(JqIfMngResult_Failed);
}

// ---------------------------------------------------------------- menus

void CViewerView::ShowPaneMenu(QPoint global) {
    if (services_.statusText) services_.statusText(0);
    const SelectionCounts& c = model_->Counts();
    // The enabling is worked out once, when the menu opens; commands not listed here stay enabled.
    const PaneMenuStates states = PaneMenuEnabling(c.selected, c.selectedMovies, c.selectedWithoutThumb,
                                                   model_->Idle(), TransferDestinationChosen(), false);
    LangMenuHooks hooks;
    hooks.enabled = [states](int32_t command) {
        switch (command) {
        case kCmdPopupOpenViewer: return states.open;
        case kCmdSaveToFolder: return states.save;
        case kCmdPopupPrint: return states.print;
        case kCmdPopupRotateRight: case kCmdPopupRotateLeft: return states.rotate;
        case kCmdPopupTransfer: return states.transfer;
        case kCmdPopupDelete: return states.remove;
        default: return true;
        }
    };
    hooks.run = [this](int32_t command) { OnCommand(command); };
    PopupLangMenu(140, this, global, hooks);
}

void CViewerView::ShowTreeMenu(QPoint global) {
    QTreeWidgetItem* item = tree_->itemAt(tree_->viewport()->mapFromGlobal(global));
    // Kept after the menu closes, so kCmdRemoveFolder removes the folder that was right-clicked,
    // not the one on show. Menu 137 is used for a folder, 136 otherwise.
    rightClicked_ = item && item != root_ ? item : nullptr;
    LangMenuHooks hooks;
    hooks.enabled = [this](int32_t command) { return command != kCmdRemoveFolder || model_->Idle(); };
    hooks.checked = [this](int32_t command) { return CommandChecked(command); };
    hooks.run = [this](int32_t command) { OnCommand(command); };
    PopupLangMenu(rightClicked_ ? 137 : 136, this, global, hooks);
}

void CViewerView::ShowInfoMenu(QPoint global) {
    // The focus moves to the information box first, so Select All from this menu selects its text
    // and not the pane's pictures.
    info_->setFocus(Qt::MouseFocusReason);
    const bool one = model_->Counts().selected == 1;
    LangMenuHooks hooks;
    hooks.enabled = [this, one](int32_t command) {
        if (command == kCmdSelectAll) return one;
        if (command == kCmdCopyInfo) return one && info_->textCursor().hasSelection();
        return true;
    };
    hooks.checked = [this](int32_t command) { return CommandChecked(command); };
    hooks.run = [this](int32_t command) { OnCommand(command); };
    PopupLangMenu(139, this, global, hooks);
}

void CViewerView::ShowThumbSizeMenu() {
    QAbstractButton* at = controls_[kIdThumbSize];
    LangMenuHooks hooks;
    hooks.checked = [this](int32_t command) { return CommandChecked(command); };
    hooks.run = [this](int32_t command) { OnCommand(command); };
    // The menu opens at the button's bottom-left corner, and afterwards the focus goes back to the
    // pane.
    PopupLangMenu(141, this, at->mapToGlobal(QPoint(0, at->height())), hooks);
    pane_->setFocus();
}

void CViewerView::ShowPictureSizeMenu() {
    QAbstractButton* at = controls_[kIdPictureSize];
    LangMenuHooks hooks;
    hooks.checked = [this](int32_t command) { return CommandChecked(command); };
    hooks.run = [this](int32_t command) { OnCommand(command); };
    // The same as the thumbnail-size menu, but two pixels higher.
    PopupLangMenu(143, this, at->mapToGlobal(QPoint(0, at->height() - 2)), hooks);
    pane_->setFocus();
}
