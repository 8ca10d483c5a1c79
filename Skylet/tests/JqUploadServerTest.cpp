// The server object in this process: queue file text, the registry value, the
// order of the steps, and what each failure leaves behind.
#include "Skylet/JqUploadServer.h"
#include "Skylet/tests/SkyletFixture.h"
#include "platform/fs/FaultPoint.h"
#include "platform/registry/Registry.h"

#include <fstream>
#include <sqlite3.h>

namespace fs = std::filesystem;
using skylet::CJqUploadServer;
namespace hr = plat::hr;

namespace {

class ServerObject : public SkyletFixture {
protected:
    // A queue handed over earlier that the upload program never took up, named by the value.
    fs::path earlierHandOver(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[FileParameters]\nSource1=/a.jpg\nOwner1=0\nSource2=/old.jpg\nOwner2=0\nOwner3=1\n"
                               "Source4=/mine.jpg\nOwner4=1\n[General]\nTotalItems=4 \n";
        plat::RegKey key;
        EXPECT_EQ(plat::Registry::create(plat::Hive::CurrentUser, "Software\\Vorel\\VorelUploader", &key),
                  plat::RegResult::Ok);
        EXPECT_EQ(key.setString("QueuedDataFile", path.string()), plat::RegResult::Ok);
        return path;
    }
};

TEST_F(ServerObject, QueueFileHoldsTheItemsAndTheCountWithItsBlank) {
    CJqUploadServer server;
    const std::string first = "/home/me/Pictures/web copy/DSC 0001.jpg";
    const std::string second = "/home/me/Bilder/\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.JPG";
    ASSERT_EQ(server.AddFile(first, 0), hr::Ok);
    ASSERT_EQ(server.AddFile(second, -1), hr::Ok);
    ASSERT_EQ(server.AddFile(std::nullopt, 0), hr::Ok);  // a null path: no Source line
    holdCaravel(false);
    ASSERT_EQ(server.StartUpload(), hr::Ok);

    auto queue = queuedDataFile();
    ASSERT_TRUE(queue);
    EXPECT_EQ(fs::path(*queue).parent_path(), root.path() / "tmp");
    EXPECT_EQ(fs::path(*queue).filename().string().rfind("vorel", 0), 0u);
    EXPECT_FALSE(fs::path(*queue).has_extension());
    EXPECT_EQ(readText(*queue), "[FileParameters]\nSource1=" + first + "\nOwner1=0\nSource2=" + second +
                                    "\nOwner2=-1\nOwner3=0\n[General]\nTotalItems=3 \n");
    auto runs = caravelRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("argc=1\n"), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("fds=0 1 2 \n"), std::string::npos) << runs[0];

    // a second queue on the same object starts again at 1, in a new file, once
    // the first upload program has taken up its queue and ended (while it runs, a
    // queue is refused)
    for (pid_t p : processesOfRoot("Caravel")) ASSERT_TRUE(waitUntilGone(p));
    fs::remove(*queue);
    ASSERT_EQ(server.AddFile("/x.jpg", 0), hr::Ok);
    ASSERT_EQ(server.StartUpload(), hr::Ok);
    auto again = queuedDataFile();
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *queue);
    EXPECT_EQ(readText(*again), "[FileParameters]\nSource1=/x.jpg\nOwner1=0\n[General]\nTotalItems=1 \n");
}

// The upload program could not keep a hand-over and was ended before it sent it: the next
// hand-over takes in its pictures (those not queued again), so that the value now naming the new
// queue forgets none. Only a queue file of the server's, in the temporary folder, is read.
TEST_F(ServerObject, AnEarlierHandOverNotTakenUpJoinsTheNextQueue) {
    const std::string own = "Source1=/a.jpg\nOwner1=0\nSource2=/new.jpg\nOwner2=0\n";
    const struct {
        const char* where;
        bool joined;
    } cases[] = {{"tmp/vorelAb12Cd", true}, {"elsewhere/vorelAb12Cd", false}, {"tmp/notes.ini", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const fs::path earlier = earlierHandOver(root.path() / c.where);
        CJqUploadServer server;
        ASSERT_EQ(server.AddFile("/a.jpg", 0), hr::Ok);  // queued again
        ASSERT_EQ(server.AddFile("/new.jpg", 0), hr::Ok);
        ASSERT_EQ(server.StartUpload(), hr::Ok);
        const auto queue = queuedDataFile();
        ASSERT_TRUE(queue);
        EXPECT_EQ(readText(*queue), c.joined ? "[FileParameters]\n" + own +
                                                   "Source3=/old.jpg\nOwner3=0\nSource4=/mine.jpg\nOwner4=1\n"
                                                   "[General]\nTotalItems=4 \n"
                                             : "[FileParameters]\n" + own + "[General]\nTotalItems=2 \n");
        EXPECT_NE(fs::exists(earlier), c.joined);  // its pictures are in the new queue
        ASSERT_EQ(caravelRuns(1).size(), 1u);
        for (pid_t p : processesOfRoot("Caravel")) ASSERT_TRUE(waitUntilGone(p));
        fs::remove_all(root.path() / "caravel-runs");
        fs::remove(*queue);
        fs::remove(earlier);
    }
}

TEST_F(ServerObject, NothingQueuedStartsNothing) {
    CJqUploadServer server;
    EXPECT_EQ(server.StartUpload(), hr::Ok);
    EXPECT_FALSE(queuedDataFile());
    EXPECT_TRUE(queueFiles().empty());
    EXPECT_TRUE(caravelRuns().empty());
}

TEST_F(ServerObject, RunningUploadProgramDiscardsTheQueue) {
    holdCaravel(true);
    CJqUploadServer first;
    ASSERT_EQ(first.AddFile("/a.jpg", 0), hr::Ok);
    ASSERT_EQ(first.StartUpload(), hr::Ok);
    ASSERT_EQ(caravelRuns(1).size(), 1u);
    const auto before = queuedDataFile();

    CJqUploadServer second;
    ASSERT_EQ(second.AddFile("/b.jpg", 0), hr::Ok);
    ASSERT_EQ(queueFiles().size(), 2u);
    EXPECT_EQ(second.StartUpload(), hr::AccessDenied);
    EXPECT_EQ(queueFiles().size(), 1u);  // its queue is gone, the first one stays
    EXPECT_EQ(queuedDataFile(), before);
    EXPECT_EQ(caravelRuns().size(), 1u);
    // the object starts a new queue afterwards
    holdCaravel(false);
    for (pid_t p : processesOfRoot("Caravel")) waitUntilGone(p);
    fs::remove(*before);  // taken up by the program
    ASSERT_EQ(second.AddFile("/c.jpg", 0), hr::Ok);
    EXPECT_EQ(second.StartUpload(), hr::Ok);
    EXPECT_EQ(readText(*queuedDataFile()), "[FileParameters]\nSource1=/c.jpg\nOwner1=0\n[General]\nTotalItems=1 \n");
}

TEST_F(ServerObject, MissingProgramLeavesNothingRecordedAndTheQueueForAnotherTry) {
    const std::optional<std::string> before = std::nullopt;
    fs::remove(caravelPath());
    CJqUploadServer server;
    ASSERT_EQ(server.AddFile("/a.jpg", 0), hr::Ok);
    EXPECT_EQ(server.StartUpload(), hr::Fail);
    EXPECT_NE(messages().find("Error: Unable to find App, " + caravelPath().string() + "\n"), std::string::npos) << messages();
    EXPECT_EQ(queuedDataFile(), before);
    ASSERT_EQ(queueFiles().size(), 1u);
    EXPECT_EQ(readText(queueFiles()[0]).find("TotalItems"), std::string::npos);

    // an empty file does not count as the program either
    { std::ofstream(caravelPath()) << ""; }
    fs::permissions(caravelPath(), fs::perms::owner_all);
    EXPECT_EQ(server.StartUpload(), hr::Fail);

    installCaravel();
    EXPECT_EQ(server.StartUpload(), hr::Ok);
    EXPECT_EQ(caravelRuns(1).size(), 1u);
}

// A queue whose object goes without handing it over (a client that never starts the upload,
// or gives up when the program is missing) leaves no file behind; one handed over stays for
// the upload program.
TEST_F(ServerObject, AQueueNeverHandedOverGoesWithItsObject) {
    {
        CJqUploadServer never;
        ASSERT_EQ(never.AddFile("/a.jpg", 0), hr::Ok);
        ASSERT_EQ(queueFiles().size(), 1u);
    }
    EXPECT_TRUE(queueFiles().empty());
    fs::remove(caravelPath());
    {
        CJqUploadServer missing;
        ASSERT_EQ(missing.AddFile("/b.jpg", 0), hr::Ok);
        EXPECT_EQ(missing.StartUpload(), hr::Fail);
    }
    EXPECT_TRUE(queueFiles().empty());
    installCaravel();
    {
        CJqUploadServer handed;
        ASSERT_EQ(handed.AddFile("/c.jpg", 0), hr::Ok);
        EXPECT_EQ(handed.StartUpload(), hr::Ok);
    }
    EXPECT_EQ(queueFiles().size(), 1u);
}

TEST_F(ServerObject, ProgramThatCannotStartGivesBackItsQueue) {
    const fs::path earlier = earlierHandOver(root.path() / "tmp/vorelEarly1");
    const std::string before = readText(earlier);
    { std::ofstream(caravelPath()) << "\x01\x02 not a program"; }
    fs::permissions(caravelPath(), fs::perms::owner_all);
    CJqUploadServer server;
    ASSERT_EQ(server.AddFile("/a.jpg", 0), hr::Ok);
    EXPECT_EQ(server.StartUpload(), hr::Fail);
    EXPECT_NE(messages().find("Error: Unable to Create Process, " + caravelPath().string()), std::string::npos);
    EXPECT_EQ(queuedDataFile(), std::optional<std::string>(earlier.string()));
    EXPECT_EQ(queueFiles(), std::vector<fs::path>{earlier});  // the earlier hand-over, as it was
    EXPECT_EQ(readText(earlier), before);
}

TEST_F(ServerObject, FailedWritesLeaveWhatWasThereAndCanBeRetried) {
    CJqUploadServer server;
    ASSERT_EQ(server.AddFile("/a.jpg", 0), hr::Ok);
    ASSERT_EQ(queueFiles().size(), 1u);
    const fs::path queue = queueFiles()[0];
    const std::string before = readText(queue);
    {
        plat::ScopedFsFault full([](plat::FsStep s) { return s == plat::FsStep::WriteTarget ? ENOSPC : 0; });
        EXPECT_EQ(server.AddFile("/b.jpg", 0), hr::Fail);
        EXPECT_EQ(server.StartUpload(), hr::Fail);  // TotalItems cannot be written
    }
    EXPECT_EQ(readText(queue), before);  // nothing half-written
    EXPECT_FALSE(queuedDataFile());

    // a locked registry: the queue stays and the call can be made again
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(plat::Registry::hiveFile(plat::Hive::CurrentUser).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    plat::Registry::setBusyTimeout(50);
    EXPECT_EQ(server.StartUpload(), hr::Fail);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    plat::Registry::setBusyTimeout(5000);
    EXPECT_TRUE(caravelRuns().empty());

    // an item added after the total was written still joins the items
    ASSERT_EQ(server.AddFile("/c.jpg", 0), hr::Ok);
    ASSERT_EQ(server.StartUpload(), hr::Ok);
    EXPECT_EQ(queuedDataFile(), std::optional<std::string>(queue.string()));
    // item 2 was used by the failed call; none of its lines came
    EXPECT_EQ(readText(queue), "[FileParameters]\nSource1=/a.jpg\nOwner1=0\nSource3=/c.jpg\nOwner3=0\n"
                               "[General]\nTotalItems=3 \n");
}

TEST_F(ServerObject, PathsThatWouldBreakTheFileAreRefused) {
    CJqUploadServer server;
    EXPECT_EQ(server.AddFile(std::string("/a.jpg\n[General]\nTotalItems=99"), 0), hr::Fail);
    ASSERT_EQ(server.AddFile("/b.jpg", 0), hr::Ok);
    ASSERT_EQ(server.StartUpload(), hr::Ok);
    EXPECT_EQ(readText(*queuedDataFile()).find("99"), std::string::npos);
}

}  // namespace
