// The browser view's making: its parts and buttons, the folder tree, the
// buttons' states and the settings it stores. Its layout, commands and
// notifications live in ViewerViewLayout.cpp, ViewerViewCommands.cpp and
// ViewerViewNotify.cpp.
#include "viewer/browser/view/ViewerView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

#include "platform/msg/Messaging.h"
#include "viewer/browser/view/InfoEdit.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/art/ProgramArt.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/ui/BmpBtnViewer.h"
#include "viewer/sources/JqIfMngResult.h"

namespace {

// The hover buttons of the view with their tooltip (and status hint) text ids
// and their bitmap sets; the sets of the display-mode, thumbnail-size and
// picture-size buttons follow the view's state (-1 here).
struct ButtonDef {
    int32_t id;
    uint32_t tip;
    int32_t set;
};
const ButtonDef kButtons[] = {
    {kIdOpenViewer, 62414, 4}, {kIdSave, 62403, 5},         {kIdPrint, 62404, 6},     {kIdDelete, 62405, 7},
    {kIdRotateLeft, 62406, 8}, {kIdRotateRight, 62407, 9},  {kIdSettings, 62408, 10}, {kIdTransfer, 62409, 11},
    {kIdHelp, 62410, 12},      {kIdDisplayMode, 62413, -1}, {kIdThumbSize, 62412, -1}, {kIdPictureSize, 62411, -1},
};

BitmapSource ProgramBitmaps() {
    return [](uint32_t id) { return ProgramDib(id); };
}

}  // namespace

std::string MissingViewerViewServices(const ViewerViewServices& services) {
    std::string missing;
    const auto note = [&missing](bool wired, const char* name) {
        if (wired) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    };
    note(static_cast<bool>(services.text), "text");
    note(static_cast<bool>(services.box), "box");
    note(static_cast<bool>(services.askOkCancel), "askOkCancel");
    note(static_cast<bool>(services.suspendDeviceCheck), "suspendDeviceCheck");
    note(static_cast<bool>(services.resumeDeviceCheck), "resumeDeviceCheck");
    note(static_cast<bool>(services.targetMessage), "targetMessage");
    note(static_cast<bool>(services.closeTarget), "closeTarget");
    return missing;
}

CViewerView::CViewerView(BrowserSource& source, const ViewSettingsCopy& settings, ViewerViewServices services,
                         QWidget* parent)
    : QWidget(parent), source_(source), services_(std::move(services)), settings_(settings) {
    // A service left unwired is a wiring fault: stop here, by name, rather than
    // let a question or a message go unasked later.
    if (const std::string missing = MissingViewerViewServices(services_); !missing.empty()) {
        std::fprintf(stderr, "CViewerView: required services not wired: %s\n", missing.c_str());
        std::abort();
    }
    receiver_ = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t m, plat::WParam w, plat::LParam l) { return OnMessage(m, w, l); }, this);
    const plat::WindowHandle self = receiver_->handle();
    BrowserViewHost& host = *this;
    model_ = std::make_unique<BrowserViewModel>(source_, host, [self](std::function<void()> work) {
        plat::postToWindowThread(self, [work = std::move(work)](plat::MessageReceiver&) { work(); });
    });
    model_->SetThumbSize(settings_.thumbSize);
    model_->SetBuildFromPicture(settings_.createThumbnail != 0);

    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem*, int) {
        treeTimer_->stop();
        FolderChanged();
    });
    treeTimer_ = new QTimer(this);
    treeTimer_->setInterval(500);
    treeTimer_->setSingleShot(true);
    connect(treeTimer_, &QTimer::timeout, this, [this] { CheckTreeSelection(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { treeTimer_->start(); });

    PaneActions actions;
    actions.selectionChanged = [this] { UpdateViewerButtons(); };
    actions.deleteSelected = [this] { DeleteSelectedPictures(); };
    actions.scrollBy = [this](int32_t step) {
        scroll_.Track(scroll_.Position() + step);
        ShowScroll();
    };
    actions.openViewer = [this] { plat::postMessage(handle(), UM_VIEW_SELECTION, 0, 0); };
    actions.contextMenu = [this](QPoint global) { ShowPaneMenu(global); };
    // The keys the Edit menu names for its turns.
    actions.rotate = [this](int32_t direction) {
        const int32_t command = direction == 1 ? kCmdBarRotateRight : kCmdBarRotateLeft;
        if (CommandEnabled(command)) OnCommand(command);
    };
    actions.dragOut = [this] {
        if (services_.dragOut) services_.dragOut(folder_);
        UpdateViewerButtons();
    };
    pane_ = new CThumbPaneWnd(*model_, services_.bitmaps ? services_.bitmaps : ProgramBitmaps(), actions, this);
    info_ = new CInfoEdit(this);
    info_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(info_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowInfoMenu(info_->mapToGlobal(at)); });
    tree_->installEventFilter(this);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowTreeMenu(tree_->viewport()->mapToGlobal(at)); });
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (v != scroll_.Position()) {
            scroll_.Track(v);
            ShowScroll();
        }
    });
    busyLabel_ = new QLabel(this);
    busyTimer_ = new QTimer(this);
    busyTimer_->setInterval(500);
    connect(busyTimer_, &QTimer::timeout, this, [this] {
        busy_.Step();
        ShowBusyFrame();
    });
    ShowBusyFrame();
    BuildButtons();
    // The panels' art, the display-mode button and the picture buttons follow the focus.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Another control of this window takes the part's place; the menu bar,
        // a menu, another window or none (the window inactive) leave it.
        if (const Focus part = PartOf(now); part != Focus::None)
            lastFocus_ = part;
        else if (now && now->window() == window() && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now))
            lastFocus_ = Focus::None;
        UpdateDisplayModeButton();
        UpdateViewerButtons();
        update();
    });

    mode_.SetNext(settings_.viewInfo);
    ResetPane();
    if (services_.statusText) services_.statusText(0);
    ApplyNextDisplayMode();
    // A target already open (the browser opened from the transfer panel) is
    // shown at once; otherwise the main frame says when one opens.
    if (services_.targetConnected && services_.targetConnected())
        plat::postMessage(handle(), UM_TARGET_OPENED, 0, 0);
}

CViewerView::~CViewerView() {
    disconnect(focusWatch_);   // focus moves while the children go; this view is gone by then
    // The buttons outlive this object's members (Qt deletes them with the
    // widget): they must not reach the view's hot-button slot then.
    for (auto& [id, button] : hoverButtons_) button->SetHotSlot(nullptr);
    model_->StopThumbnailRun();
    model_.reset();
}

bool CViewerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        ShowCheckHint(watched, event->type() == QEvent::Enter);
    if (watched != tree_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;   // the tree is short: no paging through it
    case Qt::Key_Delete: {
        // The folder marked in the tree, even before the pause after a key has shown it.
        QTreeWidgetItem* item = tree_->currentItem();
        if (item && item != root_ && model_->Idle()) RemoveFolder(item->text(0).toStdString());
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void CViewerView::BuildButtons() {
    for (const ButtonDef& def : kButtons) {
        auto* button = new BmpBtnViewer(this);
        button->setFocusPolicy(Qt::NoFocus);
        button->SetHotSlot(&hotButton_);
        button->SetTextId(def.tip);
        if (def.set >= 0) button->LoadBitmapSet(def.set, 0);
        button->setToolTip(QString::fromStdString(services_.text(def.tip)));
        controls_[def.id] = button;
        hoverButtons_[def.id] = button;
    }
    UpdateSizeButtons();
    // Every button is the command of its control id (the pane's delete only with the pane focused).
    for (auto& [id, button] : controls_)
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    auto* f1 = new QShortcut(QKeySequence::HelpContents, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(f1, &QShortcut::activated, this, [this] {
        if (services_.help) services_.help(HelpControlId());
    });
    // The destinations of a transfer, local and web, each a check of its own
    // with its caption; without the uploader every transfer is local and they
    // are not shown.
    for (int32_t id : {kIdCheckLocal, kIdCheckWeb}) {
        auto* check = new QToolButton(this);
        check->setObjectName(id == kIdCheckLocal ? QStringLiteral("checkLocal") : QStringLiteral("checkWeb"));
        check->setCheckable(true);
        check->setFocusPolicy(Qt::NoFocus);
        const std::string caption = services_.text(id == kIdCheckLocal ? 1055u : 1056u);
        check->setToolTip(QString::fromStdString(caption));
        auto* label = new QLabel(QString::fromStdString(caption), this);
        label->setObjectName(id == kIdCheckLocal ? QStringLiteral("captionLocal") : QStringLiteral("captionWeb"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        check->setVisible(services_.webUpload);
        label->setVisible(services_.webUpload);
        connect(check, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        check->installEventFilter(this);   // its hint in the status bar
        checks_[id] = check;
        captions_[id] = label;
    }
    UpdateCheckButtons();
    if (!TransferDestinationChosen()) controls_[kIdTransfer]->setEnabled(false);
}

// A destination check says in the frame's status bar what it does while the
// pointer is on it, as the hover buttons do; leaving it clears the hint.
void CViewerView::ShowCheckHint(QObject* watched, bool entered) {
    for (const auto& [id, check] : checks_)
        if (check == watched && hintFrame_)
            plat::postMessage(hintFrame_, UM_SHOW_HINT, entered ? (id == kIdCheckLocal ? 62415u : 62416u) : 0u, 0);
}

bool CViewerView::TransferDestinationChosen() const {
    return !services_.webUpload || settings_.checkLocal != 0 || settings_.checkWeb != 0;
}

void CViewerView::UpdateCheckButtons() {
    for (auto& [id, check] : checks_) {
        const bool on = (id == kIdCheckLocal ? settings_.checkLocal : settings_.checkWeb) != 0;
        check->setChecked(on);
        check->setText(on ? QStringLiteral("\u2713") : QString());
    }
}

// ---------------------------------------------------------------- tree and folders

void CViewerView::OpenTarget(const std::string& rootName) {
    std::vector<std::string> folders;
    if (const int32_t r = source_.GetFolderList(folders); r != 0) {
        ReportError(r);
        return;
    }
    tree_->clear();
    root_ = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(rootName)));
    for (const std::string& folder : folders) new QTreeWidgetItem(root_, QStringList(QString::fromStdString(folder)));
    root_->setExpanded(true);
    tree_->setCurrentItem(root_->childCount() > 0 ? root_->child(0) : root_);
    FolderChanged();
}

void CViewerView::RebuildTree() {
    if (!root_) return;
    std::vector<std::string> folders;
    if (const int32_t r = source_.GetFolderList(folders); r != 0) {
        ReportError(r);
        return;
    }
    const QString rootName = root_->text(0);
    tree_->clear();
    root_ = new QTreeWidgetItem(tree_, QStringList(rootName));
    QTreeWidgetItem* keep = root_;
    for (const std::string& folder : folders) {
        auto* item = new QTreeWidgetItem(root_, QStringList(QString::fromStdString(folder)));
        if (folder == folder_) keep = item;
    }
    root_->setExpanded(true);
    tree_->setCurrentItem(keep);
    if (keep == root_ && !rootSelected_) {
        // The folder on show is gone.
        model_->StopThumbnailRun();
        folder_.clear();
        rootSelected_ = true;
        ResetPane();
        UpdateViewerButtons();
    }
}

void CViewerView::SelectFolder(const std::string& folder) {
    if (!root_) return;
    QTreeWidgetItem* target = root_;
    for (int i = 0; i < root_->childCount(); ++i)
        if (root_->child(i)->text(0).toStdString() == folder) target = root_->child(i);
    tree_->setCurrentItem(target);
    FolderChanged();
}

void CViewerView::CheckTreeSelection() {
    QTreeWidgetItem* item = tree_->currentItem();
    const bool root = !item || item == root_;
    if (root != rootSelected_ || (!root && item->text(0).toStdString() != folder_)) FolderChanged();
}

void CViewerView::FolderChanged() {
    QTreeWidgetItem* item = tree_->currentItem();
    rootSelected_ = !item || item == root_;
    model_->StopThumbnailRun();
    busy_.Reset();
    ResetPane();
    if (rootSelected_) {
        folder_.clear();
        BusyAnimation(false);
        BroadcastAccessState(1);
        ResetStatusText();
    } else {
        folder_ = item->text(0).toStdString();
        if (!model_->StartFileListRead(folder_, 0)) ReportError(JqIfMngResult_NoMemory);
    }
    UpdateViewerButtons();
}

// ---------------------------------------------------------------- button states and settings

void CViewerView::UpdateViewerButtons() {
    ButtonInputs in;
    const SelectionCounts& c = model_->Counts();
    in.anySelected = c.anySelected;
    // The part that has this window's focus, also while a box or another
    // window is in front: the buttons are right again when the window is.
    const Focus focus = FocusedPart();
    in.treeFocus = focus == Focus::Tree;
    in.paneFocus = focus == Focus::Pane;
    in.idle = model_->Idle();
    in.rootSelected = rootSelected_;
    in.treeHasItems = tree_->topLevelItemCount() > 0;
    in.selected = c.selected;
    in.selectedMovies = c.selectedMovies;
    in.selectedWithoutThumb = c.selectedWithoutThumb;
    in.movieSelected = c.anyMovie;
    in.checkLocal = settings_.checkLocal != 0;
    in.checkWeb = settings_.checkWeb != 0;
    in.webUpload = services_.webUpload;
    buttons_ = ::UpdateViewerButtons(in);
    controls_[kIdOpenViewer]->setEnabled(buttons_.open);
    controls_[kIdSave]->setEnabled(buttons_.save);
    controls_[kIdPrint]->setEnabled(buttons_.print);
    controls_[kIdRotateLeft]->setEnabled(buttons_.rotate);
    controls_[kIdRotateRight]->setEnabled(buttons_.rotate);
    controls_[kIdTransfer]->setEnabled(buttons_.transfer);
    controls_[kIdDelete]->setEnabled(buttons_.remove);
}

bool CViewerView::SaveSettings(CViewSettings& settings, const FrameGeometry& frame) const {
    ViewSettingsCopy copy = settings_;
    copy.thumbSize = model_->ThumbSize();
    return SaveViewSettings(settings, copy, frame, mode_.Current());
}
