/*
 * Implements the start-up test support: one offscreen Qt application for the process, event
 * pumping with a time bound, windows that log every message they receive, and fakes of the target
 * parts and work windows that record calls and return preset results. ShellFixture::SetUp builds
 * an install tree under the temporary root, writes the machine registry values pointing at it, and
 * routes every message box into boxes_, answered with OK. MakeApp wires the fakes into an
 * AppEnvironment and keeps raw pointers to them in windows_ and parts_ while the app owns them.
 * StartApp then runs InitInstance and pumps until a work window has been opened.
 */
#include "viewer/shell/tests/ShellTestSupport.h"

#include "viewer/shell/MainFrame.h"
#include "viewer/shell/SourceTargetParts.h"
#include "viewer/shell/common/LangString.h"
#include "viewer/shell/common/RegistryNames.h"

#include "platform/desktop/Desktop.h"
#include "platform/lang/LanguageLibrary.h"
#include "platform/msg/Messages.h"
#include "platform/msg/UiThread.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>

namespace {

// Loaded on the first UsaText call and kept for the rest of the process; it stays null after a
// failed load, so the next call tries again.
std::unique_ptr<plat::lang::LanguageLibrary> g_usa;

// The real sources; the drag-out, not built yet, stands in as made.
class SourcesWithDropStandIn : public SourceTargetParts {
public:
    using SourceTargetParts::SourceTargetParts;
    // Only drag-out creation is overridden to report success; every other source is the real
    // SourceTargetParts behaviour.
    bool CreateDropSource() override { return true; }
};

}  // namespace

// QApplication keeps references to argc and argv, so both are static and outlive it; the static
// pointer makes the application once per process. setenv with overwrite 0 keeps a platform already
// chosen in the environment.
void EnsureQtApp()
{
    static int argc = 1;
    static char name[] = "lumora_shell_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Each pass handles events for at most 20 ms, so done() is polled about that often; the final
// done() call lets a condition that became true during the last pass still count as success.
bool PumpUntil(const std::function<bool()>& done, int boundMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void PumpFor(int ms)
{
    // A condition that never holds makes PumpUntil handle events for the whole ms.
    PumpUntil([] { return false; }, ms);
}

std::string UsaText(uint32_t id)
{
    if (!g_usa)
        g_usa = plat::lang::LanguageLibrary::load(plat::lang::FindLanguageFile("LumoraLang", "USA"));
    // Gives an empty string when the language file could not be loaded or has no text for id.
    return g_usa ? g_usa->text(0x0409, id).value_or("") : "";
}

RecordingWindow::RecordingWindow()
{
    // Every message sent to the receiver's handle is appended in arrival order and answered with
    // 0.
    receiver_ = std::make_unique<plat::MessageReceiver>([this](uint32_t m, plat::WParam w, plat::LParam l) {
        messages.push_back({m, w, l});
        return plat::LResult{0};
    });
}

// Reports the earliest matching message; lParam is optional and written only on a match.
bool RecordingWindow::got(uint32_t message, plat::LParam* lParam) const
{
    for (const Received& r : messages)
        if (r.message == message) {
            if (lParam)
                *lParam = r.lParam;
            return true;
        }
    return false;
}

// The bool comparison adds 0 or 1 per message.
int RecordingWindow::count(uint32_t message) const
{
    int n = 0;
    for (const Received& r : messages)
        n += r.message == message;
    return n;
}

// Records the arguments and always reports the controller as created; a camera counts as present
// only when controllerResult is 0, so a test sets another value to make opening fail.
int FakeParts::OpenCameraController(const MessageIdRecord& record, const std::string& t1, const std::string& t2,
                                    bool* created)
{
    lastControllerRecord = record;
    lastTitle1 = t1;
    lastTitle2 = t2;
    *created = true;
    camera = controllerResult == 0;
    return controllerResult;
}

// Preset statuses are taken front first, for example statuses {3, 7} gives 3, then 7, then 0 on
// every later call.
int FakeParts::NextStatus()
{
    if (statuses.empty())
        return 0;
    const int s = statuses.front();
    statuses.pop_front();
    return s;
}

int FakeParts::CameraTargetStatus(const std::string& folder)
{
    lastFolder = folder;
    const int status = NextStatus();
    ++cardChecksEnded;
    return status;
}

// A call from any thread but the UI thread is counted, so a test can require card source creation
// to stay on that thread.
bool FakeParts::CreateCardSource()
{
    if (!plat::isUiThread())
        ++callsOffUiThread;
    ++cardCreations;
    card = cardCreatable;
    return card;
}

int FakeParts::CardTargetStatus(const MessageIdRecord&, const std::string& folder)
{
    // The main frame's device-check thread may call this too; only other threads count. cardChecks
    // is raised on entry and cardChecksEnded on exit, so their difference is the number of checks
    // still under way, including one held at checkGate.
    if (!plat::isUiThread() && !CMainFrame::OnDeviceCheckThread())
        ++callsOffUiThread;
    ++cardChecks;
    if (checkGate)
        plat::waitFor(*checkGate, 60000);   // bounded: a check run on the UI thread would hold the test for good
    lastFolder = folder;
    const int status = NextStatus();
    ++cardChecksEnded;
    return status;
}

bool FakeParts::CreatePictureAccess()
{
    pictureAccess = pictureAccessOk;
    return pictureAccess;
}

// Every window is dropped before the panel is built, so a failed open leaves none. The restore
// callback captures the shared counter by value, so a restore asked by another process is counted
// even after this object is gone.
bool FakeWindows::OpenTransferPanel(int index)
{
    ++panelOpens;
    browserFrame.reset();
    browserView.reset();
    panel.reset();
    if (!panelCreatable)
        return false;
    panel = std::make_unique<RecordingWindow>();
    plat::registerTopLevelWindow(panel->handle(), panelTitle, plat::WindowState::Normal,
                                 [restores = panelRestores] { ++*restores; });
    panelIndex = index;
    return true;
}

// DestroyAll unregisters the old windows from the window directory before the new frame is
// registered under its fixed title; its restore callback does nothing.
bool FakeWindows::OpenBrowser(bool maximised)
{
    ++browserOpens;
    lastMaximised = maximised;
    DestroyAll();
    if (!browserCreatable)
        return false;
    browserFrame = std::make_unique<RecordingWindow>();
    browserView = std::make_unique<RecordingWindow>();
    plat::registerTopLevelWindow(browserFrame->handle(), "Lumora 4 Browser", plat::WindowState::Normal, [] {});
    return true;
}

// A default handle stands for a window that is not open.
plat::WindowHandle FakeWindows::TransferPanel() const
{
    return panel ? panel->handle() : plat::WindowHandle{};
}

plat::WindowHandle FakeWindows::BrowserFrame() const
{
    return browserFrame ? browserFrame->handle() : plat::WindowHandle{};
}

plat::WindowHandle FakeWindows::BrowserView() const
{
    return browserView ? browserView->handle() : plat::WindowHandle{};
}

void FakeWindows::DestroyAll()
{
    if (panel)
        plat::unregisterTopLevelWindow(panel->handle());
    if (browserFrame)
        plat::unregisterTopLevelWindow(browserFrame->handle());
    panel.reset();
    browserFrame.reset();
    browserView.reset();
}

// The install folders and the Program Files and Common Files folders all live under the temporary
// root, and the machine values below point the app at them.
void ShellFixture::SetUp()
{
    EnsureQtApp();
    installDir_ = root_.path() / "Lumora";
    for (const char* f : {"temp", "Images", "Catalogs"})
        std::filesystem::create_directories(installDir_ / f);
    std::filesystem::create_directories(root_.path() / "Program Files");
    std::filesystem::create_directories(root_.path() / "Common Files");
    SetMachine(kLumoraMachineKey, kInstallDirValue, installDir_.string());
    SetMachine(kLumoraMachineKey, kVersionValue, "4.3.1");
    SetMachine(kLumoraMachineKey, kLanguageValue, "USA");
    // An empty value name sets the key's default value.
    SetMachine(kAppPathsKey, "", (installDir_ / "Lumora").string());
    SetMachine(kCurrentVersionKey, kCommonFilesDirValue, (root_.path() / "Common Files").string());
    SetMachine(kCurrentVersionKey, kProgramFilesDirValue, (root_.path() / "Program Files").string());
    // Every message box is recorded with its text, icon and owner, then answered OK.
    plat::setMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
        boxes_.push_back({r.text, r.icon, r.owner});
        return plat::kAnswerOk;
    });
}

void ShellFixture::TearDown()
{
    // The responder is cleared so a box raised after the fixture ends does not reach its members.
    plat::setMessageBoxResponder({});
    PumpFor(0);
}

// A failed ASSERT returns from this helper only; the test is marked failed but carries on.
void ShellFixture::SetMachine(const char* key, const char* name, const std::string& value)
{
    plat::RegKey k;
    ASSERT_EQ(plat::Registry::create(plat::Hive::LocalMachine, key, &k), plat::RegResult::Ok);
    ASSERT_EQ(k.setString(name, value, plat::RegType::String), plat::RegResult::Ok);
}

void ShellFixture::SetUserDword(const std::string& key, const char* name, uint32_t value)
{
    plat::RegKey k;
    ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, key, &k), plat::RegResult::Ok);
    ASSERT_EQ(k.setDword(name, value), plat::RegResult::Ok);
}

void ShellFixture::SetUserString(const std::string& key, const char* name, const std::string& value)
{
    plat::RegKey k;
    ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, key, &k), plat::RegResult::Ok);
    // The value is written as a multi-string, not a plain string.
    ASSERT_EQ(k.setString(name, value, plat::RegType::MultiString), plat::RegResult::Ok);
}

// The marker "<missing>" is returned when the key or value cannot be read, so a test can tell that
// apart from an empty value.
std::string ShellFixture::UserString(const std::string& key, const char* name)
{
    plat::RegKey k;
    std::string s;
    if (plat::Registry::open(plat::Hive::CurrentUser, key, &k) != plat::RegResult::Ok ||
        k.queryString(name, &s) != plat::RegResult::Ok)
        return "<missing>";
    return s;
}

// Only the presence of the uploader file under Program Files is provided; its content is a bare
// shell line.
void ShellFixture::InstallUploader()
{
    const auto dir = root_.path() / "Program Files" / "Vorel" / "Skylet";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Skylet") << "#!/bin/sh\n";
}

// hasFreeSpace reads freeSpace_ at call time, so a test may change it after MakeApp. windows_ is
// taken before ownership moves into env. parts_ is reset and set only when the app runs the
// factory, so it stays null with realSources_ or before the app builds its parts.
std::unique_ptr<CLumoraApp> ShellFixture::MakeApp(std::vector<std::string> args, int versionCode)
{
    AppEnvironment env;
    env.args = std::move(args);
    env.versionCode = [versionCode] { return versionCode; };
    env.hasFreeSpace = [this](const std::string&, uint64_t) { return freeSpace_; };
    auto windows = std::make_unique<FakeWindows>();
    windows_ = windows.get();
    env.workWindows = std::move(windows);
    parts_ = nullptr;
    if (realSources_) {
        env.makeTargetParts = [](CLumoraApp& app) -> std::unique_ptr<TargetParts> {
            return std::make_unique<SourcesWithDropStandIn>(app);
        };
    } else {
        env.makeTargetParts = [this](CLumoraApp&) -> std::unique_ptr<TargetParts> {
            auto parts = std::make_unique<FakeParts>();
            parts_ = parts.get();
            return parts;
        };
    }
    env.quit = [this] { ++quits_; };
    env.handOnArrival = [this](int index) { handedOn_.push_back(index); };
    env.broadcastRetryLimitMs = 3000;
    return std::make_unique<CLumoraApp>(std::move(env));
}

// EXPECT is used because ASSERT needs a void function. The pump waits (default 10 s) until a panel
// or browser has opened, then 50 ms more for start-up messages posted after that.
std::unique_ptr<CLumoraApp> ShellFixture::StartApp(std::vector<std::string> args, int versionCode)
{
    auto app = MakeApp(std::move(args), versionCode);
    EXPECT_TRUE(app->InitInstance());
    PumpUntil([this] { return windows_->panelOpens + windows_->browserOpens > 0; });
    PumpFor(50);
    return app;
}

// An empty text, from a missing language file or id, never matches, so a box with empty text is
// not mistaken for the one asked about.
bool ShellFixture::BoxShown(uint32_t textId) const
{
    const std::string text = UsaText(textId);
    for (const BoxRecord& b : boxes_)
        if (!text.empty() && b.text == text)
            return true;
    return false;
}

// Overwrites the version SetUp wrote; it takes effect for apps made afterwards.
void ShellFixture::SetUpVersion(const std::string& v)
{
    SetMachine(kLumoraMachineKey, kVersionValue, v);
}

// Overwrites the language SetUp wrote.
void ShellFixture::SetUpLanguage(const std::string& l)
{
    SetMachine(kLumoraMachineKey, kLanguageValue, l);
}

// The folder name is relative to the install folder, such as one of temp, Images or Catalogs made
// in SetUp.
void ShellFixture::RemoveFolder(const std::string& name)
{
    std::filesystem::remove_all(installDir_ / name);
}
