// End to end with real processes: clients reach the upload server through its
// class registration, the server starts on demand, writes the queue, starts the
// upload program and ends when idle.
#include "Skylet/JqUploadServerProxy.h"
#include "Skylet/tests/SkyletFixture.h"
#include "platform/com/ComClasses.h"
#include "platform/desktop/Desktop.h"
#include "platform/msg/Messages.h"
#include "platform/proc/Process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using skylet::JqUploadServerProxy;
namespace hr = plat::hr;

namespace {

// Fixture adding two helpers on top of SkyletFixture: one gets a client object, the other gets the
// pid of the single server process.
class SkyletProcess : public SkyletFixture {
protected:
    // Records a test failure unless create returns hr::Ok, then returns whatever pointer was
    // filled, which can be empty, so callers assert on it before use.
    std::unique_ptr<JqUploadServerProxy> create() {
        std::unique_ptr<JqUploadServerProxy> p;
        EXPECT_EQ(JqUploadServerProxy::create(&p), hr::Ok);
        return p;
    }
    // Expects exactly one process under root "Skylet" and returns its pid, or 0 when none is found
    // so that callers can assert on the result.
    pid_t onlyServer() {
        auto pids = processesOfRoot("Skylet");
        EXPECT_EQ(pids.size(), 1u);
        return pids.empty() ? 0 : pids[0];
    }
};

TEST_F(SkyletProcess, ActivationQueueRegistryAndUploadProgram) {
    auto server = create();
    ASSERT_TRUE(server);
    // The path mixes spaces with non-ASCII UTF-8 bytes, so the queue check below shows it is
    // written byte for byte.
    const std::string path = "/media/card/DCIM/100 VOREL/\xe5\x86\x99\xe7\x9c\x9f \xc3\xa9t\xc3\xa9.JPG";
    ASSERT_EQ(server->AddFile(path, 0), hr::Ok);
    ASSERT_EQ(server->AddFile(std::string("/raw/\xff\xfe name.jpg"), 0), hr::Ok);  // not UTF-8: kept byte for byte
    ASSERT_EQ(server->StartUpload(), hr::Ok);
    auto queue = queuedDataFile();
    ASSERT_TRUE(queue);
    // Each file gets a numbered SourceN and OwnerN pair in the order it was added, here 1 and 2. A
    // General section follows, whose TotalItems is the count followed by a space.
    EXPECT_EQ(readText(*queue), "[FileParameters]\nSource1=" + path + "\nOwner1=0\nSource2=/raw/\xff\xfe name.jpg\nOwner2=0\n"
                                "[General]\nTotalItems=2 \n");
    // Each entry is the text recorded for one run of the upload program; the checks below search
    // it for argc, the open descriptors and where stdout pointed.
    auto runs = caravelRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    // no arguments, and none of the server's sockets or locks
    EXPECT_NE(runs[0].find("argc=1\nfds=0 1 2 \n"), std::string::npos) << runs[0];
    // nor the client's terminal or pipes
    EXPECT_NE(runs[0].find("\nstdout=/dev/null\n"), std::string::npos) << runs[0];
}

TEST_F(SkyletProcess, MissingUploadProgramShowsTheErrorBoxOnTheDesktop) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);   // the server and its box inherit it
    // With the upload program removed, StartUpload returns hr::Fail and the server is expected to
    // raise its error box.
    fs::remove(caravelPath());
    auto server = create();
    ASSERT_TRUE(server);
    ASSERT_EQ(server->AddFile("/pictures/a.jpg", 0), hr::Ok);
    EXPECT_EQ(server->StartUpload(), hr::Fail);
    std::optional<plat::TopLevelWindow> box;
    // Polls up to 600 times at 50 ms each, about 30 seconds, for a top-level window titled
    // "Error".
    for (int i = 0; i < 600 && !box; ++i) {
        box = plat::findTopLevelByTitle("Error");
        if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Unset before the asserts, since a failing ASSERT returns early and would leave the variable
    // set.
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(box) << "no error box came up";
    const auto skylets = processesOfRoot("Skylet");
    // The box must belong to a Skylet process, which shows the server raised it and not the test.
    EXPECT_NE(std::find(skylets.begin(), skylets.end(), box->pid), skylets.end());
    EXPECT_NE(messages().find("Error: Unable to find App, " + caravelPath().string()), std::string::npos);
    // the box goes when it is answered
    ASSERT_TRUE(plat::postToTopLevel(*box, plat::kMsgClose, 0, 0));
    EXPECT_TRUE(waitUntilGone(box->pid));
}

TEST_F(SkyletProcess, SeveralClientsAtOnceGetOneServerAndAQueueEach) {
    constexpr int kClients = 5;
    std::vector<std::unique_ptr<JqUploadServerProxy>> clients(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // The clients are created at the same time on separate threads, so more than one of them
        // may start a server.
        threads.emplace_back([&, i] {
            clients[i] = create();
            if (clients[i]) clients[i]->AddFile("/pictures/" + std::to_string(i) + ".jpg", 0);
        });
    }
    for (auto& t : threads) t.join();
    for (auto& c : clients) ASSERT_TRUE(c);
    // A server started by a client that lost the race leaves by itself once it
    // sees the other one serving; what stays is one server.
    for (int i = 0; i < 500 && processesOfRoot("Skylet").size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This check comes after waiting up to 500 times 10 ms for the extra servers to leave.
    EXPECT_EQ(processesOfRoot("Skylet").size(), 1u);
    // There is one queue file per client even though they share a server.
    EXPECT_EQ(queueFiles().size(), static_cast<std::size_t>(kClients));
    // Starting client 3 writes only that client's file, numbered 1, into the queued data file.
    ASSERT_EQ(clients[3]->StartUpload(), hr::Ok);
    EXPECT_EQ(readText(*queuedDataFile()), "[FileParameters]\nSource1=/pictures/3.jpg\nOwner1=0\n[General]\nTotalItems=1 \n");
}

TEST_F(SkyletProcess, SecondStartWhileTheUploadProgramRunsIsRefused) {
    // The second StartUpload below is expected to return hr::AccessDenied during this held run,
    // leaving the recorded queue and the run count unchanged.
    holdCaravel(true);
    auto first = create();
    ASSERT_EQ(first->AddFile("/a.jpg", 0), hr::Ok);
    ASSERT_EQ(first->StartUpload(), hr::Ok);
    ASSERT_EQ(caravelRuns(1).size(), 1u);
    const auto recorded = queuedDataFile();

    auto second = create();
    ASSERT_EQ(second->AddFile("/b.jpg", 0), hr::Ok);
    EXPECT_EQ(second->StartUpload(), hr::AccessDenied);
    EXPECT_EQ(queuedDataFile(), recorded);
    ASSERT_EQ(queueFiles().size(), 1u);
    EXPECT_EQ(queueFiles()[0].string(), *recorded);
    EXPECT_EQ(caravelRuns().size(), 1u);
}

TEST_F(SkyletProcess, ServerEndsWhenIdleAlsoAfterAClientDiedHoldingAnObject) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child acts as a client that dies without releasing its object: it creates the object,
    // adds a file, reports y or n through the pipe, then sleeps in pause until it is killed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<JqUploadServerProxy> p;
        char c = JqUploadServerProxy::create(&p) == hr::Ok && p->AddFile("/left.jpg", 0) == hr::Ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has its object, so the server exists before it is looked up.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    pid_t server = onlyServer();
    ASSERT_NE(server, 0);
    // Under SIGKILL the client never releases its object, yet the server must still become idle
    // and end.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(waitUntilGone(server));  // five seconds after the last object went
    // Once the server has ended, its class socket file is gone as well.
    EXPECT_FALSE(fs::exists(plat::classSocketPath("{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}")));
    EXPECT_TRUE(queueFiles().empty());  // an unstarted queue goes with its object
    EXPECT_FALSE(queuedDataFile());
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SkyletProcess, StaleSocketOfAKilledServerIsReplaced) {
    {
        // Killing the server while a client holds an object leaves the socket file behind, and
        // calls on the old object return hr::ServerUnavailable.
        auto first = create();
        ASSERT_TRUE(first);
        pid_t server = onlyServer();
        kill(server, SIGKILL);
        ASSERT_TRUE(waitUntilGone(server));
        EXPECT_EQ(first->AddFile("/a.jpg", 0), hr::ServerUnavailable);
    }
    // The stale socket is still present, and a new create must get a working server despite it.
    EXPECT_TRUE(fs::exists(plat::classSocketPath("{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}")));
    auto again = create();
    ASSERT_TRUE(again);
    ASSERT_EQ(again->AddFile("/b.jpg", 0), hr::Ok);
    EXPECT_EQ(again->StartUpload(), hr::Ok);
}

TEST_F(SkyletProcess, RegistrationSwitches) {
    const std::string exe = (plat::testing::buildDir() / "Skylet/Skylet").string();
    // Starting from the unregistered state makes the effect of /regserver visible.
    ASSERT_EQ(plat::unregisterLocalServer("{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}"), hr::Ok);
    // Runs the executable through the shell with one argument, with the path single-quoted; the
    // result is what std::system returns.
    auto run = [&](const std::string& arg) { return std::system(("'" + exe + "' " + arg).c_str()); };
    EXPECT_EQ(run("/regserver"), 0);
    fs::path program;
    ASSERT_EQ(plat::findLocalServer("{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}", &program), hr::Ok);
    EXPECT_EQ(fs::canonical(program), fs::canonical(exe));
    // The switch matches in any letter case and with either '/' or '-' before it.
    EXPECT_EQ(run("-UNREGSERVER"), 0);
    EXPECT_EQ(plat::findLocalServer("{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}", &program), hr::ClassNotRegistered);
    EXPECT_EQ(run("x-RegServer"), 0);  // found anywhere after a '-'
    EXPECT_EQ(plat::findLocalServer("{5B1E7A20-3C44-4E8B-9D21-6A0F2C7E4B11}", &program), hr::Ok);
}

}  // namespace
