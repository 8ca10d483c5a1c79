/*
 * Owns the program's two work windows, the transfer panel and the picture browser, keeping at most
 * one of each; opening either one retires both. A retired window is hidden at once and parked in a
 * list that a zero-delay timer clears on a later turn of the event loop, so deletion never happens
 * inside the call that retired it. The browser reaches the application only through callbacks,
 * most of which post messages to the main frame. Each of those looks the frame up when it runs.
 * TransferSelection runs the browser's transfer as a modal dialog over the transfer host, with the
 * device check suspended around it.
 */
#include "viewer/shell/AppWorkWindows.h"

#include "viewer/shell/AttributeJob.h"

#include "viewer/shell/LumoraApp.h"
#include "viewer/shell/MainFrame.h"
#include "viewer/shell/SourceTargetParts.h"
#include "viewer/shell/common/ViewerMessages.h"

#include "platform/msg/Messages.h"
#include "platform/msg/Messaging.h"
#include "viewer/browser/view/BrowserWindow.h"
#include "viewer/sources/ImageFileIf.h"
#include "viewer/transfer/TransTypes.h"
#include "viewer/transfer/CardJobFile.h"
#include "viewer/transfer/ui/AcquireDlg.h"
#include "viewer/transfer/ui/TransPreviewDlg.h"
#include "viewer/transfer/ui/TransSimpleDlg.h"

#include <QApplication>
#include <QTimer>

// Members are built in declaration order, and acquireHost_ takes a reference to transferHost_, so
// transferHost_ must be declared first.
AppWorkWindows::AppWorkWindows(CLumoraApp& app)
    : app_(app), transferHost_(app), acquireHost_(app, transferHost_)
{
}

AppWorkWindows::~AppWorkWindows()
{
    // Releases the current and the retired windows right away instead of waiting for a queued
    // deletion.
    DestroyAll();
}

void AppWorkWindows::RetireBrowser()
{
    if (!browser_)
        return;
    // The browser is hidden now and deleted later by the timer. With no browser, this does
    // nothing.
    browser_->Frame().hide();
    retiredBrowsers_.push_back(std::move(browser_));
    ScheduleRetiredDeletion();
}

void AppWorkWindows::RetirePanel()
{
    if (!panel_)
        return;
    panel_->hide();
    retiredPanels_.push_back(std::move(panel_));
    ScheduleRetiredDeletion();
}

void AppWorkWindows::ScheduleRetiredDeletion()
{
    // Each retirement queues another clear. A later clear just finds empty lists, so several
    // retirements in one turn cost nothing extra.
    QTimer::singleShot(0, &deletionContext_, [this] {
        retiredPanels_.clear();
        retiredBrowsers_.clear();
    });
}

bool AppWorkWindows::OpenTransferPanel(int index)
{
    // Both windows are retired before the new panel is made, so the panel never shows beside a
    // browser. A negative index leaves the panel's target unset. The method always returns true.
    RetireBrowser();
    RetirePanel();
    panel_ = std::make_unique<CAcquireDlg>(&acquireHost_);
    if (index >= 0)
        panel_->SetTarget(index);
    panel_->ShowCentred();
    return true;
}

bool AppWorkWindows::OpenBrowser(bool maximised)
{
    // Returns false with nothing retired when the parts are not SourceTargetParts, or when picture
    // access neither exists nor can be created.
    auto* parts = dynamic_cast<SourceTargetParts*>(&app_.Parts());
    if (!parts || (!parts->HasPictureAccess() && !parts->CreatePictureAccess()))
        return false;
    RetireBrowser();
    RetirePanel();
    BrowserWindowParts windowParts;
    windowParts.files = parts->PictureAccess();
    windowParts.settings = app_.Settings();
    windowParts.tempFolder = app_.TempFolder();
    // The callbacks capture the application by reference and look up the main frame each time they
    // run. If no frame exists at that moment, nothing is posted.
    CLumoraApp& app = app_;
    const auto postToFrame = [&app](uint32_t message) {
        if (CMainFrame* frame = app.MainFrame())
            plat::postMessage(frame->Handle(), message, 0, 0);
    };
    windowParts.closeMainWindow = [postToFrame] { postToFrame(plat::kMsgClose); };
    windowParts.closeTarget = [postToFrame] { postToFrame(UM_CLOSE_TARGET); };
    windowParts.targetMessage = [&app](int32_t textId) {
        if (CMainFrame* frame = app.MainFrame())
            plat::postMessage(frame->Handle(), UM_TARGET_MESSAGE, 0, textId);
    };
    windowParts.openTransferPanel = [postToFrame] { postToFrame(UM_OPEN_TRANSFER_PANEL); };
    windowParts.clearTargetConnected = [&app] { app.targetOpen = false; };
    windowParts.endDeviceCheck = [&app] {
        if (CMainFrame* frame = app.MainFrame())
            frame->EndDeviceCheck();
    };
    windowParts.targetConnected = [&app] { return app.targetOpen; };
    windowParts.settingsSheet = [&app](QWidget* parent) { return RunAppSettingsSheet(app.Settings(), parent); };
    // Captures this. The browser is owned by this object, both live and retired, and is freed in
    // DestroyAll.
    windowParts.transfer = [this](QWidget* parent, BrowserItemList& items, const std::string& folder) {
        TransferSelection(parent, items, folder);
    };
    windowParts.help = [&app](uint32_t contextId) {
        if (CMainFrame* frame = app.MainFrame())
            frame->ShowHelpTopic(contextId);
    };
    // The picture-access pointer is taken now and kept, not looked up on each call.
    windowParts.changeAttributes = [files = parts->PictureAccess()](int32_t kind, bool on, BrowserItemList& items,
                                                                    const std::string& folder,
                                                                    plat::WindowHandle view) {
        return RunAttributeJob(*files, kind, on, items, folder, view);
    };
    windowParts.webUpload = app_.WebUploadAvailable();
    windowParts.replyToCamera = [&app](bool waiting) {
        // The reply file is built for currentIndex as it stands when the browser calls, not when
        // the window was made.
        return CCardJobFile(app.currentIndex).WriteReply(waiting ? CCardJobFile::kWaiting : CCardJobFile::kCanceled);
    };
    browser_ = std::make_unique<CBrowserWindow>(windowParts);
    if (maximised)
        browser_->Frame().showMaximized();
    else
        browser_->Frame().showNormal();
    // Raised and activated so that a reused or restored frame comes to the front.
    browser_->Frame().raise();
    browser_->Frame().activateWindow();
    return true;
}

// The browser's transfer: the selection in mode 1, under the transfer dialog the
// settings choose, with the device check stopped meanwhile.
void AppWorkWindows::TransferSelection(QWidget* parent, BrowserItemList& items, const std::string& folder)
{
    // The job gets its own copy of each item's name, selection flag and rotation. An item without
    // a record gets rotation 0.
    TransSelection selection;
    selection.folder = folder;
    for (const BrowserItem& item : items)
        selection.items.push_back({item.fileName, item.selected, item.record ? item.record->rotation : 0});
    // Suspended before the dialog exists and resumed only after it is gone.
    CImageFileIf::SuspendDeviceCheck();
    auto job = std::make_unique<CtrlTransferJob>(&transferHost_, selection);
    // A non-zero Thumbnail setting chooses the preview dialog. Missing settings fall back to the
    // simple dialog.
    const bool preview = app_.Settings() && app_.Settings()->GetTransferSettings().Thumbnail != 0;
    std::unique_ptr<CTransProgressDlg> dialog;
    if (preview)
        dialog = std::make_unique<CTransPreviewDlg>(std::move(job), kTransferSelection, parent);
    else
        dialog = std::make_unique<CTransSimpleDlg>(std::move(job), kTransferSelection, parent);
    const int result = dialog->exec();
    // Destroys the dialog, and with it the job it took over, before the device check resumes.
    dialog.reset();
    // A source that went away is closed by the main frame.
    if (result != TransResult_SourceGone && CImageFileIf::ResumeDeviceCheck() < 0) {
        // A failed resume is posted to the browser view as UM_ERROR. With no browser view, nothing
        // is sent.
        if (plat::WindowHandle view = BrowserView())
            plat::postMessage(view, UM_ERROR, static_cast<plat::WParam>(static_cast<int64_t>(-114)), 0);
    }
}

plat::WindowHandle AppWorkWindows::TransferPanel() const
{
    return panel_ ? panel_->handle() : plat::WindowHandle{};
}

plat::WindowHandle AppWorkWindows::BrowserFrame() const
{
    return browser_ ? browser_->FrameHandle() : plat::WindowHandle{};
}

plat::WindowHandle AppWorkWindows::BrowserView() const
{
    return browser_ ? browser_->ViewHandle() : plat::WindowHandle{};
}

void AppWorkWindows::SetPanelDeviceIndex(int index)
{
    if (panel_)
        panel_->SetTarget(index);
}

std::string AppWorkWindows::BrowserCurrentFolder() const
{
    return browser_ ? browser_->CurrentFolder() : std::string();
}

// True while any modal widget in the application is up, whether or not the frame owns it.
bool AppWorkWindows::IsFrameInModalState() const
{
    return QApplication::activeModalWidget() != nullptr;
}

void AppWorkWindows::DestroyAll()
{
    panel_.reset();
    browser_.reset();
    retiredPanels_.clear();
    retiredBrowsers_.clear();
}
