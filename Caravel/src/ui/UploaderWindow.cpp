/*
 * Builds the uploader's main window and serves as the screen side of CUploaderDlg. Buttons forward
 * their clicks to the logic object, and the logic calls the setters here to update the labels, the
 * progress bar, the file list and which buttons are enabled. The setters go through OnUi, which
 * runs work at once on the window's thread and otherwise blocks the caller until that thread has
 * run it; PostToUi only queues. A close request is passed to the logic's OnExit, and only after
 * Quit does a close actually go through.
 */
#include "Caravel/src/ui/UploaderWindow.h"

#include "Caravel/src/ui/ContextHelp.h"

#include "Caravel/src/UploaderDlg.h"
#include "Caravel/src/ui/AlbumDialog.h"
#include "Caravel/src/ui/UploaderArt.h"
#include "Caravel/src/ui/UserInfoDialog.h"
#include "platform/msg/MessageBox.h"
#include "platform/msg/MessageReceiver.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace caravel {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Framed, centred label starting with a single space rather than empty text.
QLabel* Sunken(QWidget* parent)
{
    auto* l = new QLabel(" ", parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

UploaderWindow::UploaderWindow()
{
    setWindowTitle("Brovane Uploader");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(UploaderIcon());  // big and small alike
    // The handler ignores every message and returns 0. The receiver exists for its handle, which
    // ShowMessage uses as the owner of its boxes.
    m_receiver = std::make_unique<plat::MessageReceiver>([](uint32_t, plat::WParam, plat::LParam) { return 0; }, this);

    m_banner = new QLabel(this);
    // When the drawing is missing, the pixmap is null and the label stays empty.
    m_banner->setPixmap(UploaderBanner(kBannerSize));
    m_banner->setAlignment(Qt::AlignCenter);

    m_upload = new QPushButton("&Upload to\nBrovane", this);
    m_cancel = new QPushButton("&Cancel", this);
    m_details = new QPushButton("<< &Details", this);
    m_exit = new QPushButton("E&xit", this);
    m_loginName = new QPushButton("Login &Name", this);
    m_album = new QPushButton("&Album  ", this);
    m_loginText = Sunken(this);
    m_albumText = Sunken(this);
    m_progress = new QProgressBar(this);
    // Callers pass positions from 0 to 100.
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_fileName = new QLabel("File Name", this);
    m_fileName->setAlignment(Qt::AlignCenter);
    m_status = new QLabel(" Status", this);
    m_status->setAlignment(Qt::AlignCenter);

    auto* files = new QWidget(this);
    m_files = new QListWidget(files);
    // Several rows can be selected at once, and OnRemoveClicked hands every selected row to the
    // logic.
    m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_remove = new QPushButton("&Remove", files);
    m_remove->setToolTip("Remove selected file from the list");
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->addWidget(m_files);
    filesLayout->addWidget(m_remove, 0, Qt::AlignRight);
    m_pages = new QTabWidget(this);
    m_pages->addTab(files, "Files to Upload");

    auto* top = new QGridLayout;
    top->addWidget(m_loginName, 0, 0);
    top->addWidget(m_loginText, 0, 1);
    top->addWidget(m_album, 1, 0);
    top->addWidget(m_albumText, 1, 1);
    // Upload spans both rows of column 2, beside the login and album lines.
    top->addWidget(m_upload, 0, 2, 2, 1);
    auto* group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_progress);
    groupLayout->addWidget(m_fileName);
    groupLayout->addWidget(m_status);
    auto* side = new QVBoxLayout;
    side->addWidget(m_cancel);
    side->addWidget(m_details);
    side->addWidget(m_exit);
    auto* middle = new QHBoxLayout;
    middle->addWidget(group, 1);
    middle->addLayout(side);
    auto* all = new QVBoxLayout(this);
    all->addWidget(m_banner);
    all->addLayout(top);
    all->addLayout(middle);
    // Stretch factor 1 gives the tab page all the extra height when the window grows.
    all->addWidget(m_pages, 1);

    // Every handler calls through m_logic, so SetLogic must have been called before any click
    // arrives.
    connect(m_upload, &QPushButton::clicked, this, [this] { m_logic->OnUpload(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic->OnCancelUpload(); });
    connect(m_details, &QPushButton::clicked, this, [this] { m_logic->OnDetails(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { m_logic->OnExit(); });
    connect(m_loginName, &QPushButton::clicked, this, [this] { m_logic->OnLoginName(); });
    connect(m_album, &QPushButton::clicked, this, [this] { m_logic->SelectAlbum(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveClicked(); });

    // right-click help: login name 1082, album 1084, their texts 1051 and 1052,
    // upload 1059, cancel 1056, details 1048, exit 1072
    InstallContextHelp({{m_loginName, 3000}, {m_album, 3010}, {m_loginText, 3020}, {m_albumText, 3030},
                        {m_upload, 3040}, {m_cancel, 3050}, {m_details, 3060}, {m_exit, 3070}});
}

UploaderWindow::~UploaderWindow() = default;

void UploaderWindow::OnUi(const std::function<void()>& work)
{
    // On another thread, BlockingQueuedConnection holds the caller until the window's thread has
    // run work. The caller therefore must not hold anything that thread is waiting on.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void UploaderWindow::ShowMessage(const std::string& text)
{
    // through the suite's box, which also writes what the user was told where a test reads it;
    // owned by this window, so that the box stays above it (a run's box comes while the user
    // may be at the window) and goes with it, never left behind it unanswered
    OnUi([this, text] {
        plat::MessageBoxRequest box;
        box.owner = m_receiver->handle();
        box.text = text;
        box.caption = windowTitle().toStdString();
        box.icon = plat::MessageIcon::Information;
        plat::showMessageBox(box);
    });
}

void UploaderWindow::SetStatusText(const std::string& text)
{
    OnUi([this, text] { m_status->setText(Q(text)); });
}

void UploaderWindow::SetFileNameText(const std::string& text)
{
    OnUi([this, text] { m_fileName->setText(Q(text)); });
}

void UploaderWindow::AddFileRow(const std::string& name)
{
    // rows hold at most 128 characters
    OnUi([this, name] { m_files->addItem(Q(name).left(127)); });
}

void UploaderWindow::RemoveFileRow(int index)
{
    // takeItem gives up ownership of the row, so it is deleted here. An index out of range yields
    // null, and deleting null does nothing.
    OnUi([this, index] { delete m_files->takeItem(index); });
}

void UploaderWindow::SetRunning(bool running)
{
    // Only Cancel is enabled during a run; Details and Exit are not touched and stay usable.
    OnUi([this, running] {
        m_cancel->setEnabled(running);
        m_upload->setEnabled(!running);
        m_album->setEnabled(!running);
        m_loginName->setEnabled(!running);
        m_remove->setEnabled(!running);
    });
}

void UploaderWindow::SetLoginNameText(const std::string& text)
{
    OnUi([this, text] { m_loginText->setText(Q(text)); });
}

void UploaderWindow::SetAlbumText(const std::string& text)
{
    OnUi([this, text] { m_albumText->setText(Q(text)); });
}

void UploaderWindow::SetDetails(bool expanded, const std::string& buttonText)
{
    OnUi([this, expanded, buttonText] {
        m_pages->setVisible(expanded);
        m_details->setText(Q(buttonText));
        // Lets the window shrink or grow as the tab page is hidden or shown.
        adjustSize();
    });
}

void UploaderWindow::SetProgressPosition(int position)
{
    OnUi([this, position] {
        m_progress->setValue(position);
        // Paints at once instead of waiting for the event loop, which may be busy.
        m_progress->repaint();
    });
}

void UploaderWindow::SetWaitCursor(bool wait)
{
    OnUi([wait] {
        // Override cursors stack, so the loop below pops every one of them. One call with false
        // undoes any number of earlier wait calls.
        if (wait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
    });
}

void UploaderWindow::FocusUpload()
{
    OnUi([this] { m_upload->setFocus(); });
}

bool UploaderWindow::AskLoginData(LoginData* data, bool keyReady)
{
    // The dialog starts from *data, and *data is changed only when the user accepts.
    UserInfoDialog dialog(this, *data, keyReady);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *data = dialog.Data();
    return true;
}

bool UploaderWindow::AskAlbum(CAlbumSession* session, int32_t* selectedAlbum, bool* useStorageRoom)
{
    // selectedAlbum is read as the initial choice and written back, with useStorageRoom, only on
    // acceptance.
    AlbumDialog dialog(this, session, *selectedAlbum);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *selectedAlbum = dialog.SelectedAlbum();
    *useStorageRoom = dialog.UseStorageRoom();
    return true;
}

void UploaderWindow::PostToUi(std::function<void()> work)
{
    // Returns at once; work runs later on the window's thread. The progress sink uses this so that
    // a worker is never held up by the window.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void UploaderWindow::Quit()
{
    // Set before hide so that the close event arriving during quit is accepted rather than routed
    // back to OnExit.
    m_quitting = true;
    hide();
    QApplication::quit();
}

// Routed to the logic's OnExit, so this path ends the program the same way the Exit button does.
void UploaderWindow::reject() { m_logic->OnExit(); }

void UploaderWindow::closeEvent(QCloseEvent* event)
{
    if (m_quitting) {
        event->accept();
        return;
    }
    // The close is refused here, and the logic decides through OnExit whether and when to call
    // Quit.
    event->ignore();
    m_logic->OnExit();
}

void UploaderWindow::OnRemoveClicked()
{
    std::vector<int> rows;
    // Row indices are collected in ascending order.
    for (int i = 0; i < m_files->count(); ++i)
        if (m_files->item(i)->isSelected())
            rows.push_back(i);
    m_logic->OnRemove(rows);
}

}  // namespace caravel
