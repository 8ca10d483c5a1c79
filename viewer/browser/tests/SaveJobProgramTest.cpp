// The installed viewer saving pictures from a card that wears out under it, on a
// display of the test's own: the card is a FUSE file system over the card's
// folder (WornCardFs) whose second picture stops reading (EIO) once the save
// is asked for, while its name stays listed. The user is told that the picture
// cannot be read, not that the destination is full; the picture before it is
// saved whole, nothing of the failing one is left, and the viewer goes on.
#include "platform/testing/CardProgramTest.h"

#include <gtest/gtest.h>

#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::testing;

namespace {

constexpr long kFuseMagic = 0x65735546;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveJobProgramTest : public CardProgramTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "a FUSE card can be mounted only as root with /dev/fuse";
        CardProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The card's files move behind the worn file system, mounted where they were.
        backing_ = root_.path() / "card-medium";
        fs::rename(card_, backing_);
        fs::create_directories(card_);
        worn_ = root_.path() / "worn";
        ProgramRun::Options options;
        options.args = {backing_.string(), card_.string(), worn_.string(), "VORL0002.JPG"};
        cardFs_ = std::make_unique<ProgramRun>(WORN_CARD_FS, options);
        ASSERT_TRUE(waitUntil([&] {
            struct statfs st {};
            return ::statfs(card_.c_str(), &st) == 0 && st.f_type == kFuseMagic &&
                   fs::exists(PictureFolder() / "VORL0002.JPG");
        }, kBound)) << cardFs_->output();
        mounted_ = true;
        ASSERT_TRUE(InsertCard());
    }

    void TearDown() override {
        CardProgramTest::TearDown();
        if (mounted_) runToEnd({"/usr/bin/umount", "-l", card_.string()}, {}, kBound);
        cardFs_.reset();
    }

    fs::path backing_, worn_;
    std::unique_ptr<ProgramRun> cardFs_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(SaveJobProgramTest, APictureTheCardCannotReadIsToldAsUnreadableNotAsAFullDestination) {
    const fs::path target = root_.path() / "saved";
    fs::create_directories(target);
    auto lumora = StartBrowser();
    ASSERT_FALSE(browser_.empty()) << lumora->output();
    // Every picture selected, then File, Save to folder (offered once the thumbnails are read).
    const std::string chooser = OpenFromFileMenu("s", "[Ff]older");
    ASSERT_FALSE(chooser.empty());
    std::ofstream(worn_).flush();   // from now on the second picture cannot be read
    display_.type(chooser, target.string());
    display_.key(chooser, "Return");

    const std::string unreadable = "The picture file could not be read.";
    ASSERT_TRUE(waitUntil([&] { return !Boxes().empty(); }, kBound)) << lumora->output();
    EXPECT_EQ(1, BoxesSaying(unreadable)) << testing::PrintToString(Boxes());
    EXPECT_EQ(0, BoxesSaying("free space")) << testing::PrintToString(Boxes());
    // The picture before it is whole; nothing of the failing one or after it.
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(target)) saved.push_back(entry.path().filename().string());
    EXPECT_EQ(saved, std::vector<std::string>{"VORL0001.JPG"});
    EXPECT_EQ(Bytes(target / "VORL0001.JPG"), Bytes(backing_ / "DCIM" / "100VOREL" / "VORL0001.JPG"));
    // The box is answered, and the viewer goes on with the card open.
    ASSERT_TRUE(waitUntil([&] {
        std::string active = display_.xdotool({"getactivewindow"});
        active = active.substr(0, active.find_first_of("\r\n"));
        if (active == browser_) return true;
        if (!active.empty()) display_.key(active, "Return");
        return false;
    }, kBound));
    EXPECT_TRUE(lumora->running());
    EXPECT_EQ(1u, Boxes().size()) << testing::PrintToString(Boxes());
}
