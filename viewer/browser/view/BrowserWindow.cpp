/*
 * Connects a CViewerFrame to the platform: it builds the image source and job access, fills the
 * view and frame service tables with lambdas that act through this object, and creates frame_
 * last. It also runs the built-in viewer windows (opening, broadcasting access state, closing),
 * printing and the drag-out copy. Most lambdas reach the model through frame_ when called, so they
 * rely on frame_ existing then. The destructor closes the viewers, saves the frame's settings and
 * geometry, then destroys the frame.
 */
#include "viewer/browser/view/BrowserWindow.h"

#include <filesystem>
#include <list>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "platform/msg/MessageBox.h"
#include "platform/shell/FileChooser.h"
#include "viewer/browser/JobAccess.h"
#include "viewer/browser/LangFormat.h"
#include "viewer/browser/PictureInfoText.h"
#include "viewer/browser/PictureJobs.h"
#include "viewer/browser/PrintJob.h"
#include "viewer/browser/picture_viewer/BltInFrameWnd.h"
#include "viewer/browser/picture_viewer/BltInViewerThread.h"
#include "viewer/browser/picture_viewer/DragOut.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "platform/gdi/PrintDocument.h"
#include "platform/msg/Messages.h"
#include "platform/msg/Messaging.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/ui/OpenProgressDlg.h"

#include <QPointer>
#include "viewer/shell/common/FolderTools.h"
#include "viewer/shell/settings/ViewSettings.h"
#include "viewer/sources/ImageFileIf.h"

namespace {

// Values outside the listed cases fall through to None.
plat::MessageIcon IconOf(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Stop: return plat::MessageIcon::Stop;
    case BoxIcon::Exclamation: return plat::MessageIcon::Exclamation;
    case BoxIcon::Information: return plat::MessageIcon::Information;
    case BoxIcon::None: return plat::MessageIcon::None;
    }
    return plat::MessageIcon::None;
}

}  // namespace

// The checks run in order: a name that starts with a backslash gives Unknown; a mapped CD-ROM
// drive other than C gives CdRom; an ISO 9660 or UDF file system gives CdRom; a read-only mount
// gives ReadOnly. Anything else, including failed calls, gives Fixed.
DriveKind SaveDriveKind(const std::string& path) {
    if (!path.empty() && path[0] == '\\') return DriveKind::Unknown;   // a network name
    // A disc: a drive of the drive map that is a CD-ROM drive, or a disc's own
    // file system. Any other medium mounted read-only (a locked card, a stick
    // or folder mounted so) is write-protected, not a CD-ROM drive.
    std::string dosPath;
    if (plat::drivePathOf(std::filesystem::path(path), &dosPath).ok() && !dosPath.empty() && dosPath[0] != 'C' &&
        plat::DriveMap().driveType(dosPath[0]) == plat::DriveType::CdRom)
        return DriveKind::CdRom;
    struct statfs kind {};
    // The magic numbers come from linux/magic.h and identify the file system type.
    if (::statfs(path.c_str(), &kind) == 0 && (kind.f_type == ISOFS_SUPER_MAGIC || kind.f_type == UDF_SUPER_MAGIC))
        return DriveKind::CdRom;
    struct statvfs fs {};
    // ST_RDONLY is set for any read-only mount, so this catches write-protected media that the
    // earlier checks did not class as discs.
    if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return DriveKind::ReadOnly;
    return DriveKind::Fixed;
}

CBrowserWindow::CBrowserWindow(const BrowserWindowParts& parts) : parts_(parts) {
    source_ = std::make_unique<ImageFileSource>(*parts_.files);
    access_ = std::make_unique<ImageFileIfJobAccess>(parts_.files);
    // The access object stops the readers through the frame's model when it runs a job.
    access_->SetReaderStop([this] { frame_->View().Model().StopWorkerThreads(); });

    ViewerViewServices view;
    view.text = [](uint32_t id) { return LangText(id); };
    // A browser on its way out (its target gone, the main window's message shown)
    // has nothing more to tell or ask.
    view.box = [this](const BoxDecision& d, const std::string& text) {
        if (frame_ && frame_->Closing()) return;
        plat::MessageBoxRequest request;
        request.owner = frame_ ? frame_->handle() : plat::WindowHandle{};
        request.text = text;
        request.icon = IconOf(d.icon);
        plat::showMessageBox(request);
    };
    // True only when OK is pressed; a closing frame answers false without showing a box.
    view.askOkCancel = [this](const std::string& text) {
        if (frame_ && frame_->Closing()) return false;
        plat::MessageBoxRequest request;
        request.owner = frame_ ? frame_->handle() : plat::WindowHandle{};
        request.text = text;
        request.buttons = plat::MessageButtons::OkCancel;
        request.icon = plat::MessageIcon::Question;
        request.defaultButton = 2;
        return plat::showMessageBox(request) == plat::kAnswerOk;
    };
    // Without a closeTarget part, closing the target closes the main window.
    view.closeTarget = parts_.closeTarget ? parts_.closeTarget : parts_.closeMainWindow;
    view.targetMessage = parts_.targetMessage;
    view.suspendDeviceCheck = [] { return CImageFileIf::SuspendDeviceCheck(); };
    view.resumeDeviceCheck = [this] { return source_->ResumeDeviceCheck(); };
    view.removeFiles = [this](BrowserItemList& items, const std::string& folder) {
        // The job takes the names as a separate list alongside the items.
        std::list<std::string> names;
        for (const BrowserItem& item : items) names.push_back(item.fileName);
        return RunRemoveFilesJob(frame_.get(), frame_->handle(), items, names, *access_, folder);
    };
    view.chooseFolder = [this](const std::string& start) {
        // A cancelled chooser gives an empty string.
        return plat::chooseFolder(frame_.get(), LangText(62213), start).value_or(std::string());
    };
    view.driveKind = SaveDriveKind;
    view.readTransferMarks = [this] { parts_.files->GetTransferMarkList(); };
    // The item is read under the model's lock; an index out of range gives empty text.
    view.infoText = [this](int32_t index) {
        std::string text;
        BrowserViewModel& model = frame_->View().Model();
        std::lock_guard<std::recursive_mutex> lock(model.ItemLock());
        if (index >= 0 && static_cast<size_t>(index) < model.Items().size())
            BuildPictureInfoText(text, model.Items().item(static_cast<size_t>(index)).record.get(),
                                 source_->IsCamera());
        return text;
    };
    view.statusReadable = [](const std::string& path) {
        plat::FileStatus st;
        // True when the file status can be read.
        return static_cast<bool>(plat::fileStatus(std::filesystem::path(path), &st));
    };
    view.saveFiles = [this](BrowserItemList& items, const std::string& folder, const std::string& target) {
        return RunSaveJob(frame_.get(), frame_->View().handle(), items, *access_, folder, target);
    };
    // Without a changeAttributes part, setAttribute stays unset.
    if (parts_.changeAttributes)
        view.setAttribute = [this](int32_t kind, bool on, BrowserItemList& items, const std::string& folder) {
            return parts_.changeAttributes(kind, on, items, folder, frame_->View().handle());
        };
    view.removeFolder = [this](const std::string& folder) {
        return RunRemoveFolderJob(frame_.get(), frame_->handle(), *access_, folder);
    };
    view.formatCard = [this] { return parts_.files->If_FormatCard(); };
    view.clearTargetConnected = parts_.clearTargetConnected;
    // Only a single plain name that is the current folder is cleaned, so the joined paths stay
    // inside tempFolder; e.g. "100ABC" cleans tempFolder/100ABC and tempFolder/temp/100ABC, while
    // "a/b" or ".." does nothing.
    view.folderListed = [this](const std::string& folder) {
        // The drag-out and viewer copies of the newest folder's pictures are stale now.
        if (parts_.tempFolder.empty() || folder.empty() || folder == "." || folder == ".." ||
            folder.find('/') != std::string::npos || !parts_.files->If_IsCurrentFolder(folder))
            return;
        CleanFolder(parts_.tempFolder + "/" + folder, false, 0, false);
        CleanFolder(parts_.tempFolder + "/temp/" + folder, false, 0, false);
    };
    view.webUpload = parts_.webUpload;
    view.replyToCamera = parts_.replyToCamera;

    view.targetConnected = parts_.targetConnected;
    view.accessState = [this](int32_t flag) { BroadcastAccessState(flag); };
    view.openSelection = [this](BrowserItemList& items, const std::string& folder) { OpenSelection(items, folder); };
    view.openViewerFrame = [this](std::unique_ptr<PictureRecord>& picture, const std::string& title) {
        OpenViewerFrame(picture, title);
    };
    view.printSelection = [this](int32_t mode, BrowserItemList& items, const std::string& folder) {
        Print(mode, items, folder, {}, 0);
    };
    view.indexSheets = [this](BrowserItemList& items, const std::string& folder) {
        const std::string sheets = ChooseSheetFolder(frame_.get());
        if (!sheets.empty()) RunIndexSheetJob(frame_.get(), items, *access_, folder, sheets);
    };
    // With no settingsSheet part this returns false.
    view.settingsSheet = [this] { return parts_.settingsSheet && parts_.settingsSheet(frame_.get()); };
    view.viewSettings = [this] {
        return parts_.settings ? ViewSettingsCopy::FromSettings(*parts_.settings) : ViewSettingsCopy{};
    };
    // The chosen image size and destinations are written back before the transfer starts; with no
    // transfer part, nothing is written.
    view.transfer = [this](BrowserItemList& items, const std::string& folder, const ViewSettingsCopy& copy) {
        if (!parts_.transfer) return;
        if (parts_.settings) {
            parts_.settings->WriteImageSize(copy.imageSize);
            parts_.settings->WriteTransferDestChecks(copy.checkWeb, copy.checkLocal);
        }
        parts_.transfer(frame_.get(), items, folder);
    };
    view.dragOut = [this](const std::string& folder) { DragOut(folder); };
    view.help = [this](int32_t controlId) {
        if (parts_.help) parts_.help(static_cast<uint32_t>(controlId));
    };

    ViewerFrameServices frame;
    frame.closeViewers = [this] { CloseViewers(); };
    frame.endDeviceCheck = parts_.endDeviceCheck;
    frame.cleanTempFolder = [this] {
        if (!parts_.tempFolder.empty()) CleanTempFolderAtEnd(parts_.tempFolder);
    };
    frame.closeMainWindow = parts_.closeMainWindow;
    frame.openTransferPanel = parts_.openTransferPanel;
    frame.clearTargetConnected = parts_.clearTargetConnected;
    frame.targetConnected = parts_.targetConnected;

    const ViewSettingsCopy settings =
        parts_.settings ? ViewSettingsCopy::FromSettings(*parts_.settings) : ViewSettingsCopy{};
    // The frame is built only after both service tables are complete.
    frame_ = std::make_unique<CViewerFrame>(*source_, settings, view, frame);
}

CBrowserWindow::~CBrowserWindow() {
    // The viewers close before the frame, since the viewers belong to its view.
    CloseViewers();
    if (frame_ && parts_.settings) {
        const QRect r = frame_->frameGeometry();
        // QRect::right() is left + width - 1, so 1 is added; e.g. left 100 and width 800 give 899,
        // stored as 900.
        FrameGeometry geometry{r.left(), r.top(), r.right() + 1, r.bottom() + 1, frame_->isMaximized()};
        frame_->View().SaveSettings(*parts_.settings, geometry);
    }
    frame_.reset();
}

// ---------------------------------------------------------------- built-in viewers

void CBrowserWindow::BroadcastAccessState(int32_t flag) {
    // Each viewer is posted the flag, so none is waited on.
    for (const plat::WindowHandle viewer : viewers_.All())
        plat::postMessage(viewer, UM_ACCESS_STATE, static_cast<plat::WParam>(flag), 0);
}

void CBrowserWindow::CloseViewers() {
    // Each frame leaves the list as it closes; one that does not is dropped.
    for (const plat::WindowHandle viewer : viewers_.All()) plat::sendMessage(viewer, plat::kMsgClose, 0, 0);
}

void CBrowserWindow::ErrorText(uint32_t textId) {
    plat::MessageBoxRequest request;
    request.owner = frame_ ? frame_->handle() : plat::WindowHandle{};
    request.text = LangText(textId);
    request.icon = plat::MessageIcon::Stop;
    plat::showMessageBox(request);
}

// Builds a job from the items, runs it on a viewer thread under a modal progress dialog, joins the
// thread, then brings the last viewer forward.
void CBrowserWindow::OpenSelection(BrowserItemList& items, const std::string& folder) {
    CViewerView& view = frame_->View();
    ViewerOpenJob job;
    job.access = access_.get();
    if (parts_.settings) job.settings = parts_.settings->GetViewerSettings();
    job.folder = folder;
    job.tempFolder = parts_.tempFolder;
    for (const BrowserItem& item : items)
        job.items.push_back({item.fileName, item.selected, item.record && item.record->movie != 0,
                             item.record ? item.record->rotation : 0});
    // running is a raw pointer for the cancel callback; the unique_ptr keeps the thread alive
    // until it is joined.
    auto thread = std::make_unique<CBltInViewerThread>(view.handle());
    CBltInViewerThread* running = thread.get();
    // The dialog is the frame's child: it may go with the frame while it runs.
    QPointer<COpenProgressDlg> progress =
        new COpenProgressDlg(SelectedCount(items), [running] { running->Cancel(); }, frame_.get());
    // host lives on this stack and the job points to it, so the thread must be joined before the
    // function returns.
    BrowserViewerHost host(&viewers_, view.handle(), progress->handle(), [&view] { return view.ViewerRequested(); });
    job.host = &host;
    thread->Setup(progress->handle(), plat::Event::create(plat::Event::Reset::Auto, false, "CANCEL_EVENT"), job);
    if (thread->Begin() != 1) {
        thread->Abandon();
        // QPointer gives null if the dialog already went with the frame, and deleting null does
        // nothing.
        delete progress.data();
        plat::postMessage(view.handle(), UM_ERROR, static_cast<plat::WParam>(static_cast<int64_t>(-118)), 0);
        return;
    }
    const int end = progress->DoModal();
    // The join comes before the dialog is deleted and before host goes out of scope.
    thread->Join();
    delete progress.data();
    // The viewer opened or shown last comes to the front only now: while the
    // dialog was up, its closing would hand the activation back to the browser.
    const plat::WindowHandle shown = viewers_.TakeLastShown();
    if (end == 1 && shown) {
        plat::sendMessage(shown, kViewerBringToFront, 0, 0);
    } else if (end != 1 && frame_) {
        frame_->raise();
        frame_->activateWindow();
    }
}

void CBrowserWindow::OpenViewerFrame(std::unique_ptr<PictureRecord>& picture, const std::string& title) {
    BltInFrameServices services;
    services.access = access_.get();
    services.frames = &viewers_;
    // Stopping the readers also tells the viewers, and ending the operation tells them again with
    // flag 1.
    services.stopReaders = [this] {
        frame_->View().Model().StopWorkerThreads();
        BroadcastAccessState(0);
    };
    services.endLongOperation = [this] { BroadcastAccessState(1); };
    const plat::WindowHandle view = frame_->View().handle();
    // The view's handle is captured by value, so the callback does not need this.
    services.libraryResult = [view](int32_t kind) {
        plat::postMessage(view, UM_LIBRARY_RESULT, static_cast<plat::WParam>(kind), 1);
    };
    services.printPicture = [this](const std::string& path, int32_t turns) {
        // A single picture prints by its path, with an empty list and folder.
        BrowserItemList none;
        Print(kPrintOneAPage, none, {}, path, turns);
    };
    services.errorBox = [this](uint32_t textId) { ErrorText(textId); };
    ::OpenViewerFrame(std::move(picture), title, std::move(services));
}

void CBrowserWindow::Print(int32_t mode, BrowserItemList& items, const std::string& folder,
                           const std::string& singlePath, int32_t singleTurns) {
    plat::gdi::PrintTarget target;
    // A cancelled print dialog starts no job.
    if (!plat::gdi::runPrintDialog(frame_.get(), &target)) return;
    RunPrintJob(frame_.get(), mode, items, *access_, folder, singlePath, target, singleTurns);
}

// ---------------------------------------------------------------- drag-out

void CBrowserWindow::DragOut(const std::string& folder) {
    CViewerView& view = frame_->View();
    const plat::WindowHandle viewHandle = view.handle();
    const auto fail = [viewHandle](int32_t code) {
        plat::postMessage(viewHandle, UM_ERROR, static_cast<plat::WParam>(static_cast<int64_t>(code)), 0);
    };
    DragCopyJob job;
    job.access = access_.get();
    job.folder = folder;
    // Without a work folder, the failure is posted to the view and no drag starts.
    if (!MakeWorkFolderIn(parts_.tempFolder, folder, &job.workFolder)) {
        fail(kDragDeviceCheck);
        return;
    }
    {
        BrowserViewModel& model = view.Model();
        std::lock_guard<std::recursive_mutex> lock(model.ItemLock());
        // The items are snapshotted under the model's lock, with each item's selected and hidden
        // flags.
        for (const BrowserItem& item : model.Items().list())
            job.items.push_back({item.fileName, item.selected, item.record && item.record->hidden != 0});
    }
    // The copy reads the source while the drag lasts: the readers wait for it.
    view.Model().HoldReaders(true);
    DragPicturesOut(&view.Pane(), std::move(job), [this](int32_t flag) { BroadcastAccessState(flag); }, fail);
    // When the hold ends, any list read asked for during the drag starts (see HoldReaders).
    view.Model().HoldReaders(false);
}
