// The real upload program against the real album service, ended as a user's session ends it:
// killed at a random point of its run and started again, then asked to end by the session.
#include "Caravel/src/UploadQueue.h"
#include "Caravel/src/UploaderSettings.h"
#include "Skylet/JqUploadServer.h"
#include "Skylet/UploadProgram.h"
#include "outside/kqapi/tests/DavServer.h"

#include "platform/fs/ProfileFile.h"
#include "platform/proc/Process.h"
#include "platform/registry/Registry.h"
#include "platform/sysroot/SystemRoot.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/XDisplay.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace caravel;
namespace fs = std::filesystem;

namespace {

// A small JPEG whose pixels differ with the seed, so every picture has bytes of its own.
void WriteJpeg(const fs::path& path, int seed)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 96;
    c.image_height = 64;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(96 * 3);
    for (unsigned y = 0; y < 64; ++y) {
        for (unsigned x = 0; x < 96; ++x) {
            row[x * 3] = static_cast<JSAMPLE>(x * 2 + static_cast<unsigned>(seed) * 40);
            row[x * 3 + 1] = static_cast<JSAMPLE>(y * 4 + static_cast<unsigned>(seed) * 13);
            row[x * 3 + 2] = static_cast<JSAMPLE>((x ^ y) + static_cast<unsigned>(seed));
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> Stored(const fs::path& store)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(store, ec))
        if (e.is_regular_file())
            files[fs::relative(e.path(), store).string()] = ReadAll(e.path());
    return files;
}

// The user's account, remembered with its password, and the queue the upload server left,
// in the settings the program reads at start; every start uploads by itself.
void PrepareProgram(const std::string& serviceUrl, const fs::path& queueFile)
{
    UploaderSettings settings(plat::KeyContainer::forCurrentUser());
    ASSERT_TRUE(settings.InitKeyContainer());
    settings.userName = "alice";
    settings.password = "Secret";
    settings.passwordFlag = true;
    settings.autoUploadFlag = true;
    settings.SaveSettings();
    plat::RegKey key;
    ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, kUploaderKey, &key), plat::RegResult::Ok);
    key.setString("BrovaneURL", serviceUrl);
    key.setString("QueuedDataFile", queueFile.string());
}

void WriteQueue(const fs::path& queueFile, const std::vector<std::pair<fs::path, int>>& pictures)
{
    int n = 0;
    for (const auto& [path, owner] : pictures) {
        ++n;
        plat::writeProfileString(queueFile, "FileParameters", "Source" + std::to_string(n), path.string());
        plat::writeProfileString(queueFile, "FileParameters", "Owner" + std::to_string(n), std::to_string(owner));
    }
    plat::writeProfileString(queueFile, "General", "TotalItems", std::to_string(n) + " ");
}

// The queued picture a request names ("PUT /photos/.pic3.jpg.part" names pic3.jpg), or "".
std::string PictureOf(const std::string& request)
{
    for (size_t at = request.find("pic"); at != std::string::npos; at = request.find("pic", at + 1)) {
        size_t end = at + 3;
        while (end < request.size() && std::isdigit(static_cast<unsigned char>(request[end])))
            ++end;
        if (end > at + 3 && request.compare(end, 4, ".jpg") == 0)
            return request.substr(at, end + 4 - at);
    }
    return {};
}

// Every picture whose upload a run saw confirmed is never asked about by a later run. The
// requests come one at a time from one worker, so a request after a picture's last one in a run
// means its upload had returned, confirmed, and the run had noted it before going on.
void ExpectNoPictureSentAgain(const std::vector<std::string>& log, const std::vector<size_t>& runStarts)
{
    std::map<std::string, size_t> confirmedIn;
    for (size_t run = 0; run < runStarts.size(); ++run) {
        const size_t begin = runStarts[run], end = run + 1 < runStarts.size() ? runStarts[run + 1] : log.size();
        for (size_t i = begin; i < end; ++i) {
            const std::string picture = PictureOf(log[i]);
            if (picture.empty())
                continue;
            const auto earlier = confirmedIn.find(picture);
            EXPECT_TRUE(earlier == confirmedIn.end() || earlier->second == run)
                << picture << " was confirmed in run " << earlier->second + 1 << " and asked about again in run "
                << run + 1 << ": " << log[i];
        }
        for (size_t i = begin; i + 1 < end; ++i)  // a later request of the same run follows
            if (const std::string picture = PictureOf(log[i]); !picture.empty() && !confirmedIn.count(picture)) {
                bool last = true;
                for (size_t j = i + 1; j < end && last; ++j)
                    last = PictureOf(log[j]) != picture;
                if (last)
                    confirmedIn[picture] = run;
            }
    }
}

// Why a test of the program on a desktop, against the album service, cannot run here; "" when
// it can.
std::string NoDesktopWithService(const plat::testing::XDisplay& display)
{
    const std::string reason = kqtest::DavServer::unavailableReason();
    return !reason.empty() ? reason : display.ok() ? std::string() : display.error();
}

// The program ends within the bound, with 0 (otherwise says what it did instead).
void ExpectEndsWithZero(plat::testing::ProgramRun& program, const std::string& otherwise)
{
    const std::optional<int> status = program.waitExit(30000);
    ASSERT_TRUE(status.has_value()) << otherwise;
    EXPECT_EQ(*status, 0) << program.output();
}

// How the program is run on a test's desktop: its boxes logged, and the one-time caches the
// desktop's libraries keep for the life of a sanitized program not taken for leaks.
plat::testing::ProgramRun::Options DesktopRun(const plat::testing::XDisplay& display, const fs::path& dir,
                                              const fs::path& boxes)
{
    const fs::path suppressions = dir / "leaks.supp";
    std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
    plat::testing::ProgramRun::Options run;
    run.env = {{"VOREL_MESSAGE_LOG", boxes.string()}, {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}};
    run.display = &display;
    run.logFile = dir / "caravel.log";
    return run;
}

// A folder where the kept queue goes: its file cannot be written, as in a full temporary
// folder, and the start-up says so in a box.
void BlockKeptQueue()
{
    fs::create_directories(UploadQueue::KeptQueueFile());
}

// The box the program shows: a window of its process besides its own window.
std::string WaitForBoxOf(const plat::testing::XDisplay& display, const plat::testing::ProgramRun& program,
                         const std::string& window)
{
    std::string box;
    plat::testing::waitUntil(
        [&] {
            for (const std::string& id : display.windowsOfProcess(program.pid()))
                if (id != window)
                    box = id;
            return !box.empty();
        },
        30000);
    return box;
}

// Whether the program has taken in every end signal sent to it. Its handler only writes a byte
// into a pipe whose both ends it holds, and the window's thread reads it: so no end signal waits
// to be delivered and that pipe is empty. A box answered after that was open when the program
// heard the signal.
bool EndSignalsHeard(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const unsigned long endSignals = (1ul << (SIGTERM - 1)) | (1ul << (SIGHUP - 1));
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
                (std::stoul(line.substr(7), nullptr, 16) & endSignals) != 0)
                return false;
    }
    std::map<std::string, std::vector<std::string>> pipes;  // pipe -> the program's descriptors
    for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind("pipe:", 0) == 0)
            pipes[target].push_back(fd.path().string());
    }
    bool found = false;
    for (const auto& [pipe, fds] : pipes) {
        if (fds.size() < 2)
            continue;
        found = true;
        const int reader = ::open(fds.front().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int waiting = 0;
        const bool read = reader >= 0 && ::ioctl(reader, FIONREAD, &waiting) == 0;
        if (reader >= 0)
            ::close(reader);
        if (!read || waiting > 0)
            return false;
    }
    return found;
}

// On a desktop, a run of three pictures whose first the service refuses for itself: the refused
// picture's name check waits, so that the program's window is up well before the box about it.
struct RefusedPictureRun {
    plat::testing::TempRoot root;
    fs::path dir = root.path() / "case";
    fs::path boxes = dir / "boxes";
    kqtest::DavServerOptions options;
    std::unique_ptr<kqtest::DavServer> server;
    std::unique_ptr<plat::testing::ProgramRun> caravel;
    std::string window;  // the program's own window

    ~RefusedPictureRun() { plat::testing::killProgramsInRoot(root.path()); }

    void Start(const plat::testing::XDisplay& display)
    {
        fs::create_directories(dir);
        options.storeDir = (dir / "store").string();
        options.faultsFile = (dir / "faults").string();
        std::ofstream(options.faultsFile) << "delay PROPFIND 3000 @blocker\nstatus PUT 400 @blocker\n";
        server = std::make_unique<kqtest::DavServer>("alice", "Secret", 50000000, options);
        ASSERT_TRUE(server->running());
        std::vector<std::pair<fs::path, int>> queued;
        int seed = 0;
        for (const char* name : {"a_blocker.jpg", "b_ok.jpg", "c_ok.jpg"}) {
            queued.emplace_back(dir / name, 1);
            WriteJpeg(dir / name, ++seed);
        }
        const fs::path queueFile = root.path() / "vorelQueue";
        WriteQueue(queueFile, queued);
        PrepareProgram(server->rootUrl(), queueFile);
        caravel = std::make_unique<plat::testing::ProgramRun>(plat::testing::buildDir() / "Caravel" / "Caravel",
                                                              DesktopRun(display, dir, boxes));
        window = display.waitForWindow("^Brovane Uploader$", 60000);
        ASSERT_FALSE(window.empty()) << caravel->output();
    }

    // The box about the refused picture: the window of that title beside the program's own.
    std::string WaitForBox(const plat::testing::XDisplay& display) const
    {
        if (!plat::testing::waitForLine(boxes, "refused", 60000))
            return {};
        std::string box;
        plat::testing::waitUntil(
            [&] {
                for (const std::string& id : display.findWindows("^Brovane Uploader$"))
                    if (id != window)
                        box = id;
                return !box.empty();
            },
            30000);
        return box;
    }

    // The run has ended once nothing is kept any more: only then is the store read, never while
    // a picture is still on its way under its hidden name.
    bool WaitForRunEnd() const
    {
        return plat::testing::waitUntil([&] { return !fs::exists(UploadQueue::KeptQueueFile()); }, 90000);
    }

    std::vector<std::string> StoredNames() const
    {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : Stored(options.storeDir))
            names.push_back(name);
        return names;
    }

    // The session's end: the program ends with 0.
    void EndSession()
    {
        caravel->signal(SIGTERM);
        ExpectEndsWithZero(*caravel, "SIGTERM did not end the program");
    }
};

// The window the pointer is over, at a point of a window (the window manager's frame of the
// window on top there), and whether that is the given window's.
bool OnTopAt(const plat::testing::XDisplay& display, const std::string& id, int x, int y, std::string* tree)
{
    bool moved = false;
    display.xdotool({"mousemove", "--sync", "--window", id, std::to_string(x), std::to_string(y)}, &moved);
    if (!moved)
        return false;
    const std::string under = display.xdotool({"getmouselocation", "--shell"});
    const auto at = under.find("WINDOW=");
    if (at == std::string::npos)
        return false;
    const std::string frame = under.substr(at + 7, under.find('\n', at) - at - 7);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx ", std::stoul(id));
    *tree = plat::testing::runToEnd({"/usr/bin/xwininfo", "-children", "-id", frame}, {{"DISPLAY", display.name()}},
                                    30000);
    return frame == id || tree->find(hex) != std::string::npos;
}

}  // namespace

// Killed (kill -9) at random points of its run, each time started again: in the end the album
// holds every queued picture exactly once, byte for byte, with no numbered copy and no part of
// one; no picture whose upload a run saw confirmed is sent again by a later run; the pictures
// the program owned are deleted, the user's are kept; no start shows a box for a picture an
// earlier run had sent. The session's SIGTERM then ends the program.
TEST(UploaderProcess, KilledAtRandomPointsAndStartedAgainEachPictureArrivesOnceAndWhole)
{
    const std::string reason = kqtest::DavServer::unavailableReason();
    if (!reason.empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << reason;
        GTEST_SKIP() << reason;
    }
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "case";
    fs::create_directories(dir / "pictures");
    kqtest::DavServerOptions options;
    options.storeDir = (dir / "store").string();
    options.logFile = (dir / "requests").string();
    options.faultsFile = (dir / "faults").string();
    // every request waits a little, so that a kill lands inside one
    std::ofstream(options.faultsFile) << "delay * 60\n";
    kqtest::DavServer server("alice", "Secret", 50000000, options);
    ASSERT_TRUE(server.running());

    constexpr int kPictures = 8;
    const fs::path queueFile = root.path() / "vorelQueue";
    std::map<std::string, std::string> expected;
    std::vector<fs::path> owned, users;
    std::vector<std::pair<fs::path, int>> queued;
    for (int i = 1; i <= kPictures; ++i) {
        const fs::path p = dir / "pictures" / ("pic" + std::to_string(i) + ".jpg");
        WriteJpeg(p, i);
        expected[p.filename().string()] = ReadAll(p);
        const int owner = i % 2;  // 0: a web copy the program deletes once sent
        (owner == 0 ? owned : users).push_back(p);
        queued.emplace_back(p, owner);
    }
    WriteQueue(queueFile, queued);
    PrepareProgram(server.rootUrl(), queueFile);

    const fs::path program = plat::testing::buildDir() / "Caravel" / "Caravel";
    const fs::path boxes = dir / "boxes";
    plat::testing::ProgramRun::Options run;
    run.env = {{"VOREL_MESSAGE_LOG", boxes.string()}};
    run.logFile = dir / "caravel.log";

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("kill points seeded with " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<size_t> runStarts;  // where each run's requests begin in the server's log
    for (int kill = 0; kill < 4; ++kill) {
        runStarts.push_back(plat::testing::readLines(options.logFile).size());
        plat::testing::ProgramRun caravel(program, run);
        ASSERT_TRUE(caravel.started());
        // a random number of requests further on: inside a space query, a name check, a
        // picture's transfer or its naming, or between two of them; the first run goes past
        // its first picture (the log-on, the space query and the picture's three requests)
        const size_t at = runStarts.back() + (kill == 0 ? 7 : 1) + random() % 9;
        plat::testing::waitUntil(
            [&] {
                return plat::testing::readLines(options.logFile).size() >= at || !caravel.running() ||
                       (!fs::exists(queueFile) && !fs::exists(UploadQueue::KeptQueueFile()));  // all sent
            },
            60000);
        caravel.signal(SIGKILL);
        ASSERT_TRUE(caravel.waitExit(20000).has_value());
    }

    runStarts.push_back(plat::testing::readLines(options.logFile).size());
    plat::testing::ProgramRun last(program, run);
    ASSERT_TRUE(last.started());
    const bool finished = plat::testing::waitUntil(
        [&] {
            return !fs::exists(UploadQueue::KeptQueueFile()) && Stored(options.storeDir).size() >= expected.size();
        },
        90000);
    EXPECT_TRUE(finished) << last.output();
    last.signal(SIGTERM);
    const std::optional<int> status = last.waitExit(30000);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
    EXPECT_EQ(*status, 0) << last.output();

    const auto held = Stored(options.storeDir);
    EXPECT_EQ(held.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(held.count(name)) << name << " is not in the album";
        EXPECT_TRUE(held.at(name) == bytes) << name << " differs from the queued picture";
    }
    for (const auto& [name, bytes] : held)
        EXPECT_TRUE(expected.count(name)) << "an extra file in the album: " << name;
    ExpectNoPictureSentAgain(plat::testing::readLines(options.logFile), runStarts);
    for (const fs::path& p : owned)
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : users)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(plat::testing::readLines(boxes).empty()) << ReadAll(boxes);
    plat::testing::killProgramsInRoot(root.path());
}

// The session ends (SIGHUP, SIGTERM) while the program waits for a server that stays silent:
// the run is cancelled and the program ends by itself, with every picture kept for the next
// start.
TEST(UploaderProcess, TheSessionsEndStopsARunWaitingForASilentServer)
{
    const std::string reason = kqtest::DavServer::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    for (const int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig);
        plat::testing::TempRoot root;
        const fs::path dir = root.path() / "case";
        fs::create_directories(dir);
        kqtest::DavServerOptions options;
        options.logFile = (dir / "requests").string();
        options.faultsFile = (dir / "faults").string();
        std::ofstream(options.faultsFile) << "hang PUT\n";
        kqtest::DavServer server("alice", "Secret", 50000000, options);
        ASSERT_TRUE(server.running());
        const fs::path picture = dir / "held.jpg";
        WriteJpeg(picture, 1);
        const fs::path queueFile = root.path() / "vorelQueue";
        WriteQueue(queueFile, {{picture, 1}});
        PrepareProgram(server.rootUrl(), queueFile);

        plat::testing::ProgramRun::Options run;
        run.logFile = dir / "caravel.log";
        plat::testing::ProgramRun caravel(plat::testing::buildDir() / "Caravel" / "Caravel", run);
        ASSERT_TRUE(plat::testing::waitForLine(options.logFile, "PUT ", 60000)) << caravel.output();
        caravel.signal(sig);
        const std::optional<int> status = caravel.waitExit(30000);
        ASSERT_TRUE(status.has_value()) << "the program outlasted the session";
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(fs::exists(picture));
        std::ifstream kept(UploadQueue::KeptQueueFile());
        const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(picture.string()), std::string::npos) << "the picture is not kept";
        plat::testing::killProgramsInRoot(root.path());
    }
}

// On a desktop: a picture the service refuses for itself is named in a box, and once the user
// has read it the pictures behind it go up; the refused one leaves the list.
TEST(UploaderProcess, ARefusedPictureIsNamedAndTheOthersGoUp)
{
    plat::testing::XDisplay display;
    if (const std::string reason = NoDesktopWithService(display); !reason.empty())
        GTEST_SKIP() << reason;
    RefusedPictureRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(display));
    const std::string box = run.WaitForBox(display);
    ASSERT_FALSE(box.empty()) << run.caravel->output();
    EXPECT_EQ(plat::testing::readLines(run.boxes),
              std::vector<std::string>{"box: Brovane Uploader: The web site refused this file, it is not uploaded: " +
                                       (run.dir / "a_blocker.jpg").string()});
    // Return answers the box
    bool activated = false;
    display.xdotool({"windowactivate", "--sync", box}, &activated);
    ASSERT_TRUE(activated);
    display.xdotool({"key", "Return"});  // to the window with the focus: the box
    ASSERT_TRUE(run.WaitForRunEnd()) << run.caravel->output();
    EXPECT_EQ(run.StoredNames(), (std::vector<std::string>{"b_ok.jpg", "c_ok.jpg"}));
    ASSERT_NO_FATAL_FAILURE(run.EndSession());
    EXPECT_TRUE(fs::exists(run.dir / "a_blocker.jpg"));  // the user's picture stays
}

// A box raised by the running upload while the user is at the program's window comes over that
// window, its owner: it has the input, nothing covers it, and it stays above the window when
// the user goes back to the window. A key the user presses (sent to no window in particular)
// answers it, and the run goes on.
TEST(UploaderProcess, ABoxOfTheRunningUploadComesOverItsWindowWithTheInput)
{
    plat::testing::XDisplay display;
    if (const std::string reason = NoDesktopWithService(display); !reason.empty())
        GTEST_SKIP() << reason;
    RefusedPictureRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(display));
    bool activated = false;
    display.xdotool({"windowactivate", "--sync", run.window}, &activated);
    ASSERT_TRUE(activated);
    const std::string box = run.WaitForBox(display);
    ASSERT_FALSE(box.empty()) << run.caravel->output();
    std::string transient;
    EXPECT_EQ(display.ownerOf(box, &transient), run.window)
        << "the box is not owned by the program's window: " << transient;
    EXPECT_TRUE(plat::testing::waitUntil([&] { return display.xdotool({"getactivewindow"}) == box + "\n"; }, 30000))
        << "the box does not have the input";
    const std::string size = display.xdotool({"getwindowgeometry", "--shell", box});
    const auto value = [&](const char* key) {
        const auto at = size.find(key);
        return at == std::string::npos ? 0 : std::atoi(size.c_str() + at + std::strlen(key));
    };
    const int width = value("WIDTH="), height = value("HEIGHT=");
    ASSERT_GT(width, 40) << size;
    ASSERT_GT(height, 30) << size;
    // its text, and its button in the lower right corner, as the user sees them
    const std::vector<std::pair<int, int>> points = {{width / 2, height / 3}, {width - 20, height - 15}};
    std::string tree;
    for (const auto& [x, y] : points)
        EXPECT_TRUE(OnTopAt(display, box, x, y, &tree)) << "the box is covered at " << x << "," << y << ":\n" << tree;
    // the user clicks the program's window (its banner) behind the box: the box stays above it
    display.xdotool({"mousemove", "--sync", "--window", run.window, "20", "10"});
    display.xdotool({"click", "1"});
    for (const auto& [x, y] : points)
        EXPECT_TRUE(OnTopAt(display, box, x, y, &tree))
            << "the box went under its window at " << x << "," << y << ":\n" << tree;
    ASSERT_TRUE(plat::testing::waitUntil([&] { return display.xdotool({"getactivewindow"}) == box + "\n"; }, 30000))
        << "the box does not have the input";
    display.xdotool({"key", "Return"});
    ASSERT_TRUE(run.WaitForRunEnd()) << run.caravel->output();
    EXPECT_EQ(run.StoredNames(), (std::vector<std::string>{"b_ok.jpg", "c_ok.jpg"}));
    ASSERT_NO_FATAL_FAILURE(run.EndSession());
}

// The upload server hands its queue over while the temporary folder is full (a small tmpfs filled
// to its last byte): the user is told that the list could not be saved, and a kill right then
// loses no picture: the next start, with room again, holds them all and keeps them.
TEST(UploaderProcess, AFullTemporaryFolderAtTheHandOverLosesNoPicture)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tmpfs can be mounted only as root";
    plat::testing::TempRoot root;
    const fs::path temp = plat::SystemRoot::current().tempPath();
    int status = -1;
    plat::testing::runToEnd({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=256k,mode=0700", "tmpfs", temp.string()},
                            {}, 30000, &status);
    if (status != 0)
        GTEST_SKIP() << "no tmpfs could be mounted";
    struct Unmount {
        fs::path at;
        ~Unmount() { plat::testing::runToEnd({"/usr/bin/umount", "-l", at.string()}, {}, 30000); }
    } unmount{temp};

    const fs::path dir = root.path() / "case";
    fs::create_directories(dir);
    std::vector<std::pair<fs::path, int>> queued;
    for (int i = 1; i <= 6; ++i) {
        queued.emplace_back(dir / ("pic" + std::to_string(i) + ".jpg"), 0);  // the only copies
        WriteJpeg(queued.back().first, i);
    }
    const fs::path queueFile = temp / "vorelAb12Cd";  // where the upload server leaves it
    WriteQueue(queueFile, queued);
    PrepareProgram("http://127.0.0.1:1/photos/", queueFile);
    plat::RegKey key;
    ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, kUploaderKey, &key), plat::RegResult::Ok);
    key.setDword("AutoUploadFlag", 0);
    {
        std::ofstream filler(temp / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }

    const fs::path boxes = dir / "boxes";
    plat::testing::ProgramRun::Options run;
    run.env = {{"VOREL_MESSAGE_LOG", boxes.string()}};
    run.logFile = dir / "caravel.log";
    const fs::path program = plat::testing::buildDir() / "Caravel" / "Caravel";
    {
        plat::testing::ProgramRun caravel(program, run);
        ASSERT_TRUE(plat::testing::waitForLine(boxes, "Unable to save the list", 60000)) << caravel.output();
        caravel.signal(SIGKILL);
        ASSERT_TRUE(caravel.waitExit(20000).has_value());
    }
    EXPECT_TRUE(fs::exists(queueFile));
    fs::remove(temp / "filler");

    plat::testing::ProgramRun again(program, run);
    ASSERT_TRUE(plat::testing::waitUntil(
        [&] { return !fs::exists(queueFile) && fs::exists(UploadQueue::KeptQueueFile()); }, 60000))
        << again.output();
    std::ifstream kept(UploadQueue::KeptQueueFile());
    const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    for (const auto& [picture, owner] : queued) {
        EXPECT_NE(text.find(picture.string()), std::string::npos) << picture << " is no longer queued";
        EXPECT_TRUE(fs::exists(picture)) << picture;
    }
    again.signal(SIGTERM);
    const std::optional<int> exited = again.waitExit(30000);
    ASSERT_TRUE(exited.has_value());
    EXPECT_EQ(*exited, 0) << again.output();
    EXPECT_EQ(plat::testing::readLines(boxes).size(), 1u);  // told once, when it could not be kept
    plat::testing::killProgramsInRoot(root.path());
}

// The session ends (SIGTERM at logout, SIGHUP) while the start-up's box or its login dialog is
// open, before the program's main loop runs: the program's window goes at once, and once the
// box is answered the program ends. It does not stay on hidden, for which the upload server would
// refuse every later hand-over; the next one may start the program again. Nothing was uploaded
// or lost: a second end while the box is still open (a terminal closed, then the session's end)
// changes nothing, and the next start holds the picture again.
TEST(UploaderProcess, TheSessionsEndDuringAStartUpBoxEndsTheProgramOnceTheBoxIsAnswered)
{
    plat::testing::XDisplay display;
    if (!display.ok())
        GTEST_SKIP() << display.error();
    const struct {
        bool atLogin;  // the login dialog of the automatic upload, else the box of a full folder
        std::vector<int> signals;
    } cases[] = {{false, {SIGTERM}},          {false, {SIGHUP}},         {false, {SIGHUP, SIGTERM}},
                 {false, {SIGTERM, SIGTERM}}, {true, {SIGHUP, SIGTERM}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.atLogin ? "login dialog, " : "box, ") + std::to_string(c.signals.size()) +
                     " signal(s), the first " + std::to_string(c.signals.front()));
        plat::testing::TempRoot root;
        const fs::path dir = root.path() / "case", boxes = dir / "boxes";
        fs::create_directories(dir);
        const fs::path picture = dir / "held.jpg", queueFile = root.path() / "vorelQueue";
        WriteJpeg(picture, 1);
        WriteQueue(queueFile, {{picture, 0}});
        PrepareProgram("http://127.0.0.1:1/photos/", queueFile);
        plat::RegKey key;
        ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, kUploaderKey, &key), plat::RegResult::Ok);
        if (c.atLogin)
            key.setDword("PasswordFlag", 0);  // no password remembered: the start-up asks for it
        else
            BlockKeptQueue();
        // where the picture's list is while the program asks
        const fs::path list = c.atLogin ? fs::path(UploadQueue::KeptQueueFile()) : queueFile;

        const fs::path program = plat::testing::buildDir() / "Caravel" / "Caravel";
        {
            plat::testing::ProgramRun caravel(program, DesktopRun(display, dir, boxes));
            const std::string window = display.waitForWindow("^Brovane Uploader$", 60000);
            ASSERT_FALSE(window.empty()) << caravel.output();
            if (!c.atLogin) {
                ASSERT_TRUE(plat::testing::waitForLine(boxes, "Unable to save the list", 60000)) << caravel.output();
            }
            const std::string box = WaitForBoxOf(display, caravel, window);
            ASSERT_FALSE(box.empty()) << caravel.output();
            ASSERT_TRUE(fs::is_regular_file(list));
            caravel.signal(c.signals.front());
            // heard while the box is open: the window goes, the box stays for its answer
            ASSERT_TRUE(plat::testing::waitUntil(
                [&] {
                    const std::vector<std::string> shown = display.findWindows("^Brovane Uploader$");
                    return std::find(shown.begin(), shown.end(), window) == shown.end();
                },
                30000))
                << caravel.output();
            for (size_t i = 1; i < c.signals.size(); ++i) {
                caravel.signal(c.signals[i]);
                ASSERT_TRUE(plat::testing::waitUntil([&] { return EndSignalsHeard(caravel.pid()); }, 30000));
            }
            ASSERT_TRUE(display.key(box, c.atLogin ? "Escape" : "Return"));
            ASSERT_NO_FATAL_FAILURE(ExpectEndsWithZero(caravel, "the program outlived the session, hidden"));
        }
        EXPECT_TRUE(skylet::MayStartUploadProgram()) << "a hand-over would be refused";
        EXPECT_TRUE(fs::exists(picture));
        EXPECT_TRUE(fs::is_regular_file(list)) << "the only list of the picture is gone";
        std::string named;
        key.queryString("QueuedDataFile", &named);
        EXPECT_EQ(named, c.atLogin ? "" : queueFile.string());

        // the next start, with room again and nothing asked, holds the picture: it keeps it anew
        if (!c.atLogin)
            fs::remove_all(UploadQueue::KeptQueueFile());
        const std::string keptBefore = ReadAll(UploadQueue::KeptQueueFile());
        key.setDword("AutoUploadFlag", 0);
        plat::testing::ProgramRun again(program, DesktopRun(display, dir, boxes));
        const bool kept = plat::testing::waitUntil(
            [&] {
                const std::string text = ReadAll(UploadQueue::KeptQueueFile());
                return !fs::exists(queueFile) && text != keptBefore && text.find(picture.string()) != std::string::npos;
            },
            60000);
        EXPECT_TRUE(kept) << "the next start does not hold the picture: " << again.output();
        again.signal(SIGTERM);
        ExpectEndsWithZero(again, "SIGTERM did not end the program");
        plat::testing::killProgramsInRoot(root.path());
    }
}

// The kept queue cannot be written at the hand-over, and a run is cut short (killed) after it
// sent and deleted some of the pictures: the next start, with room again, reads the handed-over
// file again, whole. It passes over the pictures no longer there without a box, and sends the
// others.
TEST(UploaderProcess, PicturesSentByARunCutShortWhileTheQueueWasNotKeptAreNoError)
{
    plat::testing::XDisplay display;
    if (const std::string reason = NoDesktopWithService(display); !reason.empty())
        GTEST_SKIP() << reason;
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "case", boxes = dir / "boxes";
    fs::create_directories(dir / "pictures");
    kqtest::DavServerOptions options;
    options.storeDir = (dir / "store").string();
    options.faultsFile = (dir / "faults").string();
    std::ofstream(options.faultsFile) << "hang PUT @pic4\n";  // the first run stops there
    kqtest::DavServer server("alice", "Secret", 50000000, options);
    ASSERT_TRUE(server.running());
    std::vector<std::pair<fs::path, int>> queued;
    for (int i = 1; i <= 6; ++i) {
        queued.emplace_back(dir / "pictures" / ("pic" + std::to_string(i) + ".jpg"), 0);  // deleted once sent
        WriteJpeg(queued.back().first, i);
    }
    const fs::path queueFile = root.path() / "vorelQueue";
    WriteQueue(queueFile, queued);
    PrepareProgram(server.rootUrl(), queueFile);
    BlockKeptQueue();
    const fs::path program = plat::testing::buildDir() / "Caravel" / "Caravel";
    {
        plat::testing::ProgramRun first(program, DesktopRun(display, dir, boxes));
        const std::string window = display.waitForWindow("^Brovane Uploader$", 60000);
        ASSERT_FALSE(window.empty()) << first.output();
        ASSERT_TRUE(plat::testing::waitForLine(boxes, "Unable to save the list", 60000)) << first.output();
        const std::string box = WaitForBoxOf(display, first, window);
        ASSERT_FALSE(box.empty()) << first.output();
        ASSERT_TRUE(display.key(box, "Return"));
        const bool sent = plat::testing::waitUntil(
            [&] {
                return !fs::exists(queued[0].first) && !fs::exists(queued[1].first) && !fs::exists(queued[2].first);
            },
            90000);
        ASSERT_TRUE(sent) << first.output();
        first.signal(SIGKILL);
        ASSERT_TRUE(first.waitExit(20000).has_value());
    }
    ASSERT_TRUE(fs::exists(queueFile));  // the run could not let it go
    fs::remove_all(UploadQueue::KeptQueueFile());
    fs::remove(boxes);
    std::ofstream(options.faultsFile) << "";

    plat::testing::ProgramRun again(program, DesktopRun(display, dir, boxes));
    const bool finished = plat::testing::waitUntil(
        [&] {
            return !plat::testing::readLines(boxes).empty() ||
                   (!fs::exists(queueFile) && !fs::exists(UploadQueue::KeptQueueFile()) &&
                    Stored(options.storeDir).size() >= queued.size());
        },
        90000);
    EXPECT_EQ(plat::testing::readLines(boxes), std::vector<std::string>{});
    ASSERT_TRUE(finished) << again.output();
    for (const auto& [picture, owner] : queued) {
        EXPECT_TRUE(Stored(options.storeDir).count(picture.filename().string())) << picture;
        EXPECT_FALSE(fs::exists(picture)) << picture;
    }
    again.signal(SIGTERM);
    ExpectEndsWithZero(again, "SIGTERM did not end the program");
    plat::testing::killProgramsInRoot(root.path());
}

// The environment variable set for the life of the object, as the programs the upload server
// starts inherit it from the test; the earlier value comes back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* was = std::getenv(name))
            m_was = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_was)
            ::setenv(m_name, m_was->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_was;
};

// The upload programs of this root that run: those the upload server started, detached.
std::vector<pid_t> UploadProgramsOfRoot(const fs::path& root)
{
    std::vector<pid_t> pids;
    std::vector<plat::RunningProcess> processes;
    plat::listUserProcesses(&processes);
    for (const plat::RunningProcess& p : processes)
        if (plat::isProgramNamed(p, skylet::kUploadProgramName) && plat::isProcessInRoot(p, root))
            pids.push_back(p.pid);
    return pids;
}

// Hands pictures over as the viewer does, through the upload server, which starts the program.
void HandOver(const std::vector<fs::path>& pictures)
{
    skylet::CJqUploadServer server;
    for (const fs::path& picture : pictures)
        ASSERT_EQ(server.AddFile(picture.string(), 0), plat::hr::Ok);
    ASSERT_EQ(server.StartUpload(), plat::hr::Ok);
}

// The program could not keep a hand-over (the temporary folder full) and was ended before it sent
// it; the box had said the pictures are read again at the next start. The viewer hands more over
// before that start: the program the upload server starts then sends the earlier pictures with
// the new ones, and shows nothing more.
TEST(UploaderProcess, AHandOverTheProgramCouldNotKeepIsSentWithTheNextHandOver)
{
    const std::string reason = kqtest::DavServer::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "case", boxes = dir / "boxes";
    fs::create_directories(dir / "pictures");
    kqtest::DavServerOptions options;
    options.storeDir = (dir / "store").string();
    kqtest::DavServer server("alice", "Secret", 50000000, options);
    ASSERT_TRUE(server.running());
    std::map<std::string, std::string> expected;
    std::vector<fs::path> earlier, later;
    for (int i = 1; i <= 3; ++i) {
        const fs::path p = dir / "pictures" / ("pic" + std::to_string(i) + ".jpg");
        WriteJpeg(p, i);
        expected[p.filename().string()] = ReadAll(p);
        (i < 3 ? earlier : later).push_back(p);
    }
    // the upload server finds the program where it is installed
    const fs::path programFiles = root.path() / "Program Files";
    fs::create_directories((programFiles / skylet::kUploadProgramPath).parent_path());
    fs::create_symlink(plat::testing::buildDir() / "Caravel" / "Caravel", programFiles / skylet::kUploadProgramPath);
    plat::RegKey machine;
    ASSERT_EQ(plat::Registry::create(plat::Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", &machine),
              plat::RegResult::Ok);
    machine.setString("ProgramFilesDir", programFiles.string());
    PrepareProgram(server.rootUrl(), "");
    plat::RegKey key;
    ASSERT_EQ(plat::Registry::create(plat::Hive::CurrentUser, kUploaderKey, &key), plat::RegResult::Ok);
    key.deleteValue("QueuedDataFile");
    key.setDword("AutoUploadFlag", 0);
    const ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    const ScopedEnv boxLog("VOREL_MESSAGE_LOG", boxes.string());

    BlockKeptQueue();
    ASSERT_NO_FATAL_FAILURE(HandOver(earlier));
    ASSERT_TRUE(plat::testing::waitForLine(boxes, "Unable to save the list", 60000));
    std::string firstQueue;
    key.queryString("QueuedDataFile", &firstQueue);
    ASSERT_TRUE(fs::is_regular_file(firstQueue)) << "the first hand-over is not named for the next start";
    for (pid_t pid : UploadProgramsOfRoot(root.path()))  // ended early, the box unanswered
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(plat::testing::waitUntil([&] { return UploadProgramsOfRoot(root.path()).empty(); }, 30000));

    fs::remove_all(UploadQueue::KeptQueueFile());  // room again
    key.setDword("AutoUploadFlag", 1);
    ASSERT_NO_FATAL_FAILURE(HandOver(later));
    // the run is over once nothing is kept or named any more and the new picture is stored
    const bool ended = plat::testing::waitUntil(
        [&] {
            std::string named;
            return !fs::exists(UploadQueue::KeptQueueFile()) &&
                   key.queryString("QueuedDataFile", &named) == plat::RegResult::NotFound &&
                   Stored(options.storeDir).count("pic3.jpg");
        },
        90000);
    ASSERT_TRUE(ended) << ReadAll(dir / "boxes");
    const auto held = Stored(options.storeDir);
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(held.count(name)) << name << " was never sent";
        EXPECT_TRUE(held.at(name) == bytes) << name << " differs from the picture handed over";
    }
    EXPECT_EQ(held.size(), expected.size());
    EXPECT_EQ(plat::testing::readLines(boxes).size(), 1u) << ReadAll(boxes);  // only the full folder's
    EXPECT_FALSE(fs::exists(firstQueue));
    for (pid_t pid : UploadProgramsOfRoot(root.path()))
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(plat::testing::waitUntil([&] { return UploadProgramsOfRoot(root.path()).empty(); }, 30000));
    plat::testing::killProgramsInRoot(root.path());
}

// A mistyped password at the automatic upload of a start: the user is told the account data
// are wrong, and the service counts one refused login, not one per form of the login name.
TEST(UploaderProcess, AMistypedPasswordIsOneRefusedLoginAtTheService)
{
    const std::string reason = kqtest::DavServer::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "case", boxes = dir / "boxes";
    fs::create_directories(dir);
    kqtest::DavServerOptions options;
    options.authLogFile = (dir / "logins").string();
    kqtest::DavServer server("Alice", "Secret", 50000000, options);
    ASSERT_TRUE(server.running());
    const fs::path picture = dir / "held.jpg", queueFile = root.path() / "vorelQueue";
    WriteJpeg(picture, 1);
    WriteQueue(queueFile, {{picture, 1}});
    PrepareProgram(server.rootUrl(), queueFile);
    UploaderSettings settings(plat::KeyContainer::forCurrentUser());
    ASSERT_TRUE(settings.InitKeyContainer());
    settings.LoadSettings();
    settings.userName = "Alice";
    settings.password = "Wrong1";
    settings.SaveSettings();

    plat::testing::ProgramRun::Options run;
    run.env = {{"VOREL_MESSAGE_LOG", boxes.string()}};
    run.logFile = dir / "caravel.log";
    plat::testing::ProgramRun caravel(plat::testing::buildDir() / "Caravel" / "Caravel", run);
    ASSERT_TRUE(plat::testing::waitForLine(boxes, "Invalid Account Data", 60000)) << caravel.output();
    // the box waits for its answer: the run makes no further attempt meanwhile
    EXPECT_EQ(plat::testing::readLines(options.authLogFile), std::vector<std::string>{"Alice 401"});
    EXPECT_TRUE(fs::exists(picture));
    plat::testing::killProgramsInRoot(root.path());
}

// A CMYK scan with its profile, queued twice, its first naming answer lost and the program killed
// then: after a restart (a clock second later) the album holds it once, never beside a numbered
// copy, because every conversion of it gives the same bytes.
TEST(UploaderProcess, ACmykScanConvertedAgainIsStoredOnce)
{
    const std::string reason = kqtest::DavServer::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const fs::path inks = "/usr/share/color/icc/ghostscript/default_cmyk.icc";  // libgs-common
    if (!fs::exists(inks))
        GTEST_SKIP() << "no CMYK profile at " << inks;
    plat::testing::TempRoot root;
    const fs::path dir = root.path() / "case";
    fs::create_directories(dir);
    kqtest::DavServerOptions options;
    options.storeDir = (dir / "store").string();
    options.faultsFile = (dir / "faults").string();
    std::ofstream(options.faultsFile) << "lose MOVE @.scan\n";
    kqtest::DavServer server("alice", "Secret", 50000000, options);
    ASSERT_TRUE(server.running());

    const fs::path scan = dir / "scan.tif";
    {
        const std::string profile = ReadAll(inks);
        TIFF* t = TIFFOpen(scan.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 120);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 80);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
        std::vector<unsigned char> row(120 * 4);
        for (uint32_t y = 0; y < 80; ++y) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<unsigned char>(i * 3 + y * 5);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        TIFFClose(t);
    }
    const fs::path queueFile = root.path() / "vorelQueue";
    WriteQueue(queueFile, {{scan, 1}, {scan, 1}});
    PrepareProgram(server.rootUrl(), queueFile);

    const fs::path boxes = dir / "boxes";
    plat::testing::ProgramRun::Options run;
    run.env = {{"VOREL_MESSAGE_LOG", boxes.string()}};
    run.logFile = dir / "caravel.log";
    const fs::path program = plat::testing::buildDir() / "Caravel" / "Caravel";
    std::time_t converted = 0;
    {
        plat::testing::ProgramRun first(program, run);
        ASSERT_TRUE(plat::testing::waitForLine(boxes, "No Connection", 90000)) << first.output();
        converted = std::time(nullptr);  // the conversion came before the box
        first.signal(SIGKILL);
        ASSERT_TRUE(first.waitExit(20000).has_value());
    }
    ASSERT_TRUE(Stored(options.storeDir).count("scan.jpg"));  // the naming was done, its answer lost
    std::ofstream(options.faultsFile) << "";
    while (std::time(nullptr) <= converted)
        ::usleep(20000);

    plat::testing::ProgramRun again(program, run);
    ASSERT_TRUE(plat::testing::waitUntil([&] { return !fs::exists(UploadQueue::KeptQueueFile()); }, 90000))
        << again.output();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Stored(options.storeDir))
        names.push_back(name);
    EXPECT_EQ(names, std::vector<std::string>{"scan.jpg"});
    EXPECT_EQ(plat::testing::readLines(boxes).size(), 1u) << ReadAll(boxes);
    again.signal(SIGTERM);
    ASSERT_TRUE(again.waitExit(30000).has_value());
    EXPECT_TRUE(fs::exists(scan));
    plat::testing::killProgramsInRoot(root.path());
}
