#pragma once
// The browser view: folder tree, thumbnail pane, information box, buttons and
// the pane's scroll bar over the browser's view model. Reports of the readers
// and the view's own messages reach it through its window handle.
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/msg/MessageReceiver.h"
#include "viewer/browser/ThumbCells.h"
#include "viewer/browser/view/BrowserViewModel.h"
#include "viewer/browser/view/CommandRules.h"
#include "viewer/browser/view/ViewState.h"
#include "viewer/shell/ui/HotButtonSlot.h"

class QAbstractButton;
class BmpBtnViewer;
class QLabel;
class QScrollBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class CInfoEdit;
class CThumbPaneWnd;

// What the view asks of the program around it; tests give their own.
// Required (the constructor stops the program, naming each one left out):
// text, box, askOkCancel, suspendDeviceCheck, resumeDeviceCheck, targetMessage
// and closeTarget; without them the view could neither tell nor ask the user
// anything, keep the device check off the card while it works on it, nor hand
// a lost target to the main window. Every other service is optional: left
// empty, the view skips that step or command.
struct ViewerViewServices {
    std::function<std::string(uint32_t)> text;                       // language texts (required)
    std::function<void(const BoxDecision&, const std::string&)> box;  // a message box (required)
    std::function<std::string(int32_t)> infoText;                    // information text of item i
    std::function<void(int32_t textId)> targetMessage;               // to the main window (required)
    std::function<void()> closeTarget;                               // to the main window (required)
    std::function<void(int32_t)> statusText;                         // to the frame; 0 resets
    std::function<void(int32_t)> accessState;                        // to the registered viewer frames
    BitmapSource bitmaps;
    // Deleting pictures: the OK/Cancel question, the device check around it and
    // the remove-files job under its dialog (0, or the failing delete's code).
    std::function<bool(const std::string& text)> askOkCancel;   // required
    std::function<bool()> suspendDeviceCheck;                   // required
    std::function<int32_t()> resumeDeviceCheck;   // required; 0 when restarted
    std::function<int32_t(BrowserItemList& items, const std::string& folder)> removeFiles;
    // Saving: the folder chooser (empty on Cancel), what the destination is, the save job.
    std::function<std::string(const std::string& start)> chooseFolder;
    std::function<DriveKind(const std::string& path)> driveKind;
    std::function<bool(const std::string& path)> statusReadable;
    std::function<int32_t(BrowserItemList& items, const std::string& folder, const std::string& target)> saveFiles;
    // Hide (kind 2) or protect (kind 1) on or off for the selected pictures.
    std::function<int32_t(int32_t kind, bool on, BrowserItemList& items, const std::string& folder)> setAttribute;
    std::function<void()> readTransferMarks;   // the card's transfer-mark list, when a target opens
    // Start: a target already open when the view is made is opened at once.
    std::function<bool()> targetConnected;
    // The built-in viewer: the open job under its progress dialog for the
    // selection, and a frame for each picture it hands over (UM_OPEN_VIEWER).
    std::function<void(BrowserItemList& items, const std::string& folder)> openSelection;
    // Takes the picture when it makes a frame (picture left null); else leaves it.
    std::function<void(std::unique_ptr<PictureRecord>& picture, const std::string& title)> openViewerFrame;
    // Picture jobs and the program's windows reached from the view's commands.
    std::function<void(int32_t mode, BrowserItemList& items, const std::string& folder)> printSelection;
    std::function<void(BrowserItemList& items, const std::string& folder)> indexSheets;
    std::function<bool()> settingsSheet;            // true when the settings were stored
    std::function<ViewSettingsCopy()> viewSettings; // the stored settings the view copies
    // Mode 1 over the selection; the view's picture size and checks are stored first.
    std::function<void(BrowserItemList& items, const std::string& folder, const ViewSettingsCopy& view)> transfer;
    std::function<void(int32_t controlId)> help;
    // Drag-out of the selected pictures of folder as files (the pane's drag).
    std::function<void(const std::string& folder)> dragOut;
    std::function<void(int32_t menuId, QWidget* at, QPoint global, const std::function<bool(int32_t)>& enabled,
                       const std::function<bool(int32_t)>& checked, const std::function<void(int32_t)>& run)>
        popupMenu;                                   // a language menu at a point
    // A folder's list was read: the work folders of the source's newest folder are emptied.
    std::function<void(const std::string& folder)> folderListed;
    // Removing a folder: the job under its wait dialog; 1 removed, 0 not (its
    // message shown), -118 when the job could not start.
    std::function<int32_t(const std::string& folder)> removeFolder;
    // Formatting the target's card or the camera's card (asks, formats, reports): 0 when formatted.
    std::function<int32_t()> formatCard;
    std::function<void()> clearTargetConnected;
    // A camera's transfer request: whether the uploader is installed, the reply
    // written to the card ("waiting" or "canceled"), and the switch to the transfer panel.
    bool webUpload = false;
    std::function<bool(bool waiting)> replyToCamera;
    std::function<void()> acceptCameraRequest;
};

// The names of the required services that services leaves empty (none when all are wired).
std::string MissingViewerViewServices(const ViewerViewServices& services);

class CViewerView : public QWidget, private BrowserViewHost {
public:
    // Every command of the view's buttons, menus and tree (menu and control ids).
    void OnCommand(int32_t command);
    // Whether a command of the menus is enabled now.
    bool CommandEnabled(int32_t command) const;
    bool CommandChecked(int32_t command) const;
    // The view's part that has (or last had) the focus.
    enum class Focus { None, Tree, Pane, Info };
    Focus FocusedPart() const;
    int32_t ImageSize() const { return settings_.imageSize; }
    // The selected pictures opened in the built-in viewer (the open job, then a frame each).
    void OpenSelectionInViewer();
    bool ViewerRequested() const { return viewerRequest_.load(); }
    CViewerView(BrowserSource& source, const ViewSettingsCopy& settings, ViewerViewServices services,
                QWidget* parent = nullptr);
    ~CViewerView() override;

    plat::WindowHandle handle() const { return receiver_->handle(); }
    BrowserViewModel& Model() { return *model_; }
    CThumbPaneWnd& Pane() { return *pane_; }
    QTreeWidget& Tree() { return *tree_; }
    const ViewSettingsCopy& Settings() const { return settings_; }
    // The folder on show; empty while the root is selected.
    const std::string& Folder() const { return folder_; }
    const DisplayMode& Mode() const { return mode_; }
    ButtonStates Buttons() const { return buttons_; }

    // Target opened: the tree of the source's folders under rootName, the first folder selected.
    void OpenTarget(const std::string& rootName);
    // The folder shown; the root when empty.
    void SelectFolder(const std::string& folder);
    // The target's folders changed: the tree again, the current folder kept when it is still there.
    void RebuildTree();
    void ApplyNextDisplayMode();
    void ApplyDisplayMode(int32_t mode);
    void SetThumbSize(int32_t size);
    void ShowErrorBox(int32_t code);
    void ShowLibraryResult(int32_t kind, bool fatal);
    void UpdateViewerButtons();
    // Delete with the pane focused: asks, removes the selected pictures and closes the gaps.
    void DeleteSelectedPictures();
    // Quarter turns of the selected thumbnails: 1 clockwise, 3 counter-clockwise.
    void RotateSelected(int32_t direction);
    void SaveSelected();
    void SetAttribute(int32_t kind, bool on);
    // The information box again for the one selected picture (empty otherwise).
    void RefreshInfoText();
    // A transfer has somewhere to go: the uploader is not installed, or a destination check is set.
    bool TransferDestinationChosen() const;
    void PrintSelection(int32_t mode);
    void RemoveFolder(const std::string& folder);
    void SelectByMark(int32_t command);
    void ShowPaneMenu(QPoint global);
    void ShowTreeMenu(QPoint global);
    void ShowInfoMenu(QPoint global);
    void ShowThumbSizeMenu();
    void ShowPictureSizeMenu();
    void FormatCard();
    // A camera whose card is in the drive asks for a transfer.
    void OnTransferRequest();
    // The target's status changed: is the folder on show still there, then the tree again.
    void OnTargetChanged();
    bool SaveSettings(CViewSettings& settings, const FrameGeometry& frame) const;
    // The window whose status bar shows the hints of the hover buttons.
    void SetHintWindow(plat::WindowHandle frame);
    // The hover button of a control id (nullptr for none).
    BmpBtnViewer* HoverButton(int32_t id) const {
        auto found = hoverButtons_.find(id);
        return found == hoverButtons_.end() ? nullptr : found->second;
    }
    HotButtonSlot& HotButton() { return hotButton_; }
    int32_t BusyFrameShown() const { return busy_.Frame(); }
    // The control whose help F1 asks for now.
    int32_t HelpControlId() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // BrowserViewHost
    int32_t PaneWidth() override;
    void ResetPane() override;
    void ItemPlaced(size_t index) override;
    void ItemsChanged() override;
    void BusyAnimation(bool on) override;
    void UpdateButtons() override { UpdateViewerButtons(); }
    void BroadcastAccessState(int32_t flag) override;
    void ResetStatusText() override;
    void SelectionChanged(int32_t index) override;
    void ReportError(int32_t code) override;
    void ReportLibraryResult(int32_t kind) override;
    void TargetMessage(int32_t textId) override;
    void TargetChanged(int32_t status) override;
    void FolderListed(const std::string& folder) override;

    plat::LResult OnMessage(uint32_t message, plat::WParam wParam, plat::LParam lParam);
    // A box with the registered viewers kept off the source; then the target goes
    // back to the main window when the box says so (false), or the view goes on idle.
    bool ShowBoxThenGoOn(const BoxDecision& d, const std::string& text);
    void FolderChanged();
    void CheckTreeSelection();
    void Layout();
    // The pane's offset and the scroll bar follow the scroll state.
    void ShowScroll();
    void BuildButtons();
    void UpdateDisplayModeButton();
    void UpdateSizeButtons();
    void UpdateCheckButtons();
    void PlaceCheckButtons();
    void ShowBusyFrame();
    void RefitScroll();

    BrowserSource& source_;
    ViewerViewServices services_;
    ViewSettingsCopy settings_;
    DisplayMode mode_;
    PaneScroll scroll_;
    BusyFrame busy_;
    ButtonStates buttons_;
    std::unique_ptr<plat::MessageReceiver> receiver_;
    std::unique_ptr<BrowserViewModel> model_;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* root_ = nullptr;
    CThumbPaneWnd* pane_ = nullptr;
    CInfoEdit* info_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QLabel* busyLabel_ = nullptr;
    QTimer* busyTimer_ = nullptr;
    QTimer* treeTimer_ = nullptr;   // a tree selection made with the keys is taken after a pause
    QTreeWidgetItem* rightClicked_ = nullptr;
    std::atomic<bool> viewerRequest_{false};   // the open job reads it on its thread
    bool printing_ = false;
    bool opening_ = false;   // the open job runs (its dialog delivers further requests)
    std::map<int32_t, QAbstractButton*> controls_;
    std::map<int32_t, BmpBtnViewer*> hoverButtons_;
    std::map<int32_t, QAbstractButton*> checks_;   // the local and web destination checks
    std::map<int32_t, QLabel*> captions_;          // their captions, by the check's id
    plat::WindowHandle hintFrame_{};               // where the hints go
    void ShowCheckHint(QObject* watched, bool entered);
    HotButtonSlot hotButton_;   // the one button under the mouse
    QMetaObject::Connection focusWatch_;
    // The part that last had the focus in this window: a menu bar in keyboard
    // mode (after Escape closes a menu), an open menu or a dialog in front holds
    // the focus for a while, and the commands still act on the part they came from.
    Focus lastFocus_ = Focus::None;
    Focus PartOf(const QWidget* w) const;
    std::string folder_;
    bool rootSelected_ = true;
};
