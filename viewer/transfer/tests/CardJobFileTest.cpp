/*
 * Tests CCardJobFile, which exchanges CRLF-terminated records with a camera through two files,
 * order.kvd (the camera's side) and reply.kvd (ours), in the MISC folder of a card mapped as drive
 * E. The fixture maps E to a temporary folder and installs a message box responder. The responder
 * counts boxes, requires them to be topmost and answers OK. Tests write the order file, sometimes
 * from a second thread acting as the camera, and then check the decision, the reply left on the
 * card and the number of boxes shown. Wait loops are steered with SetWaitTiming and SetPause.
 */
#include "viewer/transfer/CardJobFile.h"

#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "platform/msg/MessageBox.h"
#include "platform/testing/TempRoot.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The drive number counts letters from A as 0, so E is 4; the same count makes 20 the unmapped
// drive U used below.
constexpr int32_t kDriveE = 4;

class CardJobFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Message boxes are answered on the thread of the application object.
        static int argc = 1;
        static char name[] = "transfer_core_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        card = root.path() / "card";
        fs::create_directories(card / "MISC");
        ASSERT_TRUE(plat::DriveMap().addManual('E', card).ok());
        // The responder captures this, so TearDown removes it before the fixture is destroyed.
        plat::setMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
            ++boxes;
            EXPECT_TRUE(r.topmost);
            return plat::kAnswerOk;
        });
    }
    void TearDown() override { plat::setMessageBoxResponder({}); }

    void write(const char* name, const std::string& bytes) { std::ofstream(card / "MISC" / name, std::ios::binary) << bytes; }
    static std::string rec(const char* word) { return std::string(word) + "\r\n"; }
    std::string reply() {
        std::ifstream in(card / "MISC" / "reply.kvd", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool replyExists() const { return fs::exists(card / "MISC" / "reply.kvd"); }

    plat::testing::TempRoot root;
    fs::path card;
    std::atomic<int> boxes{0};
};

TEST_F(CardJobFileTest, RequestDetection) {
    struct Case {
        std::string order;
        const char* reply;  // null: no reply file
        bool requested;
        bool replyKept;
    } cases[] = {
        {rec(CCardJobFile::kTransfer), nullptr, true, false},
        {rec(CCardJobFile::kTransfer), CCardJobFile::kWaiting, true, true},
        {rec(CCardJobFile::kTransfer), CCardJobFile::kTransferStart, false, true},
        {rec(CCardJobFile::kWithdrawn), CCardJobFile::kWaiting, false, false},
        {rec(CCardJobFile::kTransferOk), CCardJobFile::kTransferStart, false, true},
        {std::string(CCardJobFile::kTransfer) + "\r", nullptr, false, false},  // 16 bytes
    };
    for (const auto& c : cases) {
        // Each case starts with no reply file, so one left over from the previous case cannot
        // change the result.
        fs::remove(card / "MISC" / "reply.kvd");
        write("order.kvd", c.order);
        if (c.reply) write("reply.kvd", rec(c.reply));
        CCardJobFile job(kDriveE);
        EXPECT_EQ(c.requested, job.IsTransferRequested()) << c.order;
        EXPECT_EQ(c.replyKept, replyExists()) << c.order;
    }
    fs::remove(card / "MISC" / "order.kvd");
    EXPECT_FALSE(CCardJobFile(kDriveE).IsTransferRequested());
}

TEST_F(CardJobFileTest, RepliesAreWholeRecords) {
    CCardJobFile job(kDriveE);
    ASSERT_TRUE(job.WriteReply(CCardJobFile::kTransferStart));
    EXPECT_EQ(rec(CCardJobFile::kTransferStart), reply());
    // The refused write leaves the earlier reply in place, byte for byte.
    EXPECT_FALSE(job.WriteReply("short"));
    EXPECT_EQ(rec(CCardJobFile::kTransferStart), reply());
    std::string text;
    ASSERT_TRUE(job.ReadStatus(CCardJobFile::kReply, &text));
    EXPECT_TRUE(CCardJobFile::Holds(text, CCardJobFile::kTransferStart));
    EXPECT_FALSE(CCardJobFile(20).WriteReply(CCardJobFile::kError));  // no drive U:
}

TEST_F(CardJobFileTest, WaitEndsOnTheCamerasAnswer) {
    struct Case {
        const char* next;   // what the camera writes while we wait
        bool result;
        const char* reply;  // null: no reply file afterwards
    } cases[] = {
        {CCardJobFile::kTransferOk, true, CCardJobFile::kTransferStart},
        {CCardJobFile::kWithdrawn, false, nullptr},
        {CCardJobFile::kWaiting, false, CCardJobFile::kError},
    };
    for (const auto& c : cases) {
        boxes = 0;
        write("order.kvd", rec(CCardJobFile::kTransfer));
        CCardJobFile job(kDriveE);
        // The first value is the pause between polls, as the pause check below shows with 5; the
        // second bounds the whole wait.
        job.SetWaitTiming(10, 5000);
        ASSERT_TRUE(job.WriteReply(CCardJobFile::kTransferStart));
        std::thread camera([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // the camera's record appears whole
            ASSERT_TRUE(plat::writeFileAtomic(card / "MISC" / "order.kvd", rec(c.next)).ok());
        });
        EXPECT_EQ(c.result, job.WaitForTransferOk({}));
        camera.join();
        if (c.reply) EXPECT_EQ(rec(c.reply), reply()) << c.next;
        else EXPECT_FALSE(replyExists()) << c.next;
        // A box is shown only when the wait fails: once for Withdrawn and once on timeout.
        EXPECT_EQ(c.result ? 0 : 1, boxes.load()) << c.next;
    }
}

// The camera empties its order file and then writes the record: caught in
// between, the file is no answer yet, and the wait goes on to the record.
TEST_F(CardJobFileTest, AnOrderCaughtWhileTheCameraWritesItIsReadAgain) {
    write("order.kvd", rec(CCardJobFile::kTransfer));
    CCardJobFile job(kDriveE);
    job.SetWaitTiming(5, 60000);
    ASSERT_TRUE(job.WriteReply(CCardJobFile::kTransferStart));
    // None of these three contents is a whole CRLF record; only the fourth pause writes one, so
    // the loop runs exactly four pauses.
    const std::string writing[] = {"", "transfer", "transfer ok"};
    int step = 0;
    job.SetPause([&](uint32_t) {
        if (step < 3) write("order.kvd", writing[step]);
        else write("order.kvd", rec(CCardJobFile::kTransferOk));
        ++step;
        return step < 100;
    });
    EXPECT_TRUE(job.WaitForTransferOk({}));
    EXPECT_EQ(4, step);
    EXPECT_EQ(rec(CCardJobFile::kTransferStart), reply());
    EXPECT_EQ(0, boxes.load());
}

TEST_F(CardJobFileTest, ACameraThatNeverAnswersIsNotWaitedForForever) {
    write("order.kvd", rec(CCardJobFile::kTransfer));
    CCardJobFile job(kDriveE);
    job.SetWaitTiming(5, 30);
    // The camera hears "error" while the box is still up, not after the user's OK.
    std::string replyDuringBox;
    // This responder replaces the fixture's, so it reads the reply while the box is up.
    plat::setMessageBoxResponder([&](const plat::MessageBoxRequest&) {
        ++boxes;
        replyDuringBox = reply();
        return plat::kAnswerOk;
    });
    EXPECT_FALSE(job.WaitForTransferOk({}));
    EXPECT_EQ(rec(CCardJobFile::kError), reply());
    EXPECT_EQ(rec(CCardJobFile::kError), replyDuringBox);
    EXPECT_EQ(1, boxes.load());
}

TEST_F(CardJobFileTest, TheWaitPassesItsStepsThroughTheWindowAndEndsWhenTheProgramCloses) {
    write("order.kvd", rec(CCardJobFile::kTransfer));
    CCardJobFile job(kDriveE);
    job.SetWaitTiming(5, 60000);
    ASSERT_TRUE(job.WriteReply(CCardJobFile::kTransferStart));
    int steps = 0;
    job.SetPause([&](uint32_t ms) {
        EXPECT_EQ(5u, ms);
        // Returning false from the pause means the program is closing; the wait then writes
        // kCanceled without a box.
        return ++steps < 3;   // the user presses Exit during the third step
    });
    EXPECT_FALSE(job.WaitForTransferOk({}));
    EXPECT_EQ(3, steps);
    // Told at once and without a box: the program is closing.
    EXPECT_EQ(rec(CCardJobFile::kCanceled), reply());
    EXPECT_EQ(0, boxes.load());
}

}  // namespace
