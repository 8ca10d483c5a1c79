#include "Caravel/src/ui/UploaderApp.h"

#include "Caravel/src/RunFlags.h"
#include "Caravel/src/UploaderDlg.h"
#include "Caravel/src/ui/UploaderWindow.h"
#include "platform/proc/Process.h"
#include "platform/registry/Registry.h"
#include "platform/shell/HelpTopic.h"

#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace caravel {

namespace {
std::string g_installDir;

// SIGTERM (the desktop session ending) and SIGHUP reach the window's thread through a pipe:
// a signal handler may only write a byte.
int g_endPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    if (g_endPipe[1] >= 0)
        (void)!::write(g_endPipe[1], &byte, 1);
    errno = saved;
}

void WatchEndSignals(QObject* owner, std::function<void()> onEnd)
{
    if (g_endPipe[0] < 0 && ::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onEnd = std::move(onEnd)] {
        char bytes[16];
        while (::read(g_endPipe[0], bytes, sizeof bytes) > 0) {
        }
        onEnd();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
}

CUploaderApp::CUploaderApp() = default;

const std::string& CUploaderApp::InstallDir() { return g_installDir; }

CUploaderApp::~CUploaderApp()
{
    m_logic.reset();
    m_window.reset();
}

bool CUploaderApp::CheckSingleInstance()
{
    bool running = true;
    if (plat::isProgramRunning("caravel", &running, getpid()) != plat::ProcResult::Ok)
        return false;  // the list of programs could not be read: end silently
    if (!running)
        return true;
    QMessageBox box(QMessageBox::Warning, "Error",
                    "The Image Uploader is already running, close it down and try again",
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return false;
}

std::string CUploaderApp::GetInstallDir()
{
    plat::RegKey key;
    if (plat::Registry::open(plat::Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", &key) !=
        plat::RegResult::Ok)
        return {};
    std::string dir;
    plat::RegType type{};
    if (key.queryString("ProgramFilesDir", &dir, &type) != plat::RegResult::Ok || type != plat::RegType::String)
        return {};
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir + "Vorel/Skylet/";
}

bool CUploaderApp::InitInstance()
{
    // started for embedding or automation, the program runs as it would otherwise: it has no
    // class objects to offer, and a window-less copy would never end
    if (!CheckSingleInstance())
        return false;
    m_window = std::make_unique<UploaderWindow>();
    m_logic = std::make_unique<CUploaderDlg>(m_window.get(), UploaderSettings(), UploadQueue::DefaultWorkFolder());
    m_window->SetLogic(m_logic.get());
    UploaderWindow* window = m_window.get();
    CUploaderDlg* logic = m_logic.get();
    SetProgressSink([window, logic](int64_t done, int64_t total) {
        window->PostToUi([logic, done, total] { logic->SetProgress(done, total); });
    });
    m_logic->OnInitDialog();
    // a logout ends the program as Exit does, the run going on cancelled first
    WatchEndSignals(m_window.get(), [logic] { logic->OnEndRequest(); });
    m_window->show();
    m_installDir = GetInstallDir();
    g_installDir = m_installDir;
    auto* help = new QShortcut(QKeySequence::HelpContents, window);
    QObject::connect(help, &QShortcut::activated, window,
                     [this, window] { plat::showHelpTopic(m_installDir, "maindlg.htm", window); });
    m_logic->ReadUploadQueue();
    // an end asked while a box or the login dialog of the start-up was open: that quit came
    // before the main loop, which would otherwise run on, hidden, for ever
    return !m_logic->Ended();
}

int CUploaderApp::ExitInstance()
{
    if (m_logic)
        m_logic->JoinWorker();
    SetProgressSink({});
    m_logic.reset();
    m_window.reset();
    return 0;
}

}  // namespace caravel
