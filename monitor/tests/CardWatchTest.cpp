// Cards in readers: which media are announced, once, and when the gate keeps quiet.
#include "monitor/tests/MonitorTestSupport.h"

#include "viewer/shell/common/MessageIdRecord.h"
#include "viewer/shell/common/RegistryNames.h"

#include "platform/fs/DosAttributes.h"

#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;
using Indices = std::vector<plat::LParam>;

// A reader with no card announces nothing. Inserting a card announces index 4, which is E counted
// from A as 0. A further tick with the same card announces nothing more.
TEST_F(MonitorFixture, CardInsertedIsAnnouncedOnceWithItsIndex)
{
    AddReader('E');
    StartFrame();
    EXPECT_EQ(Tick(), Indices{});  // empty reader
    InsertCard('E');
    EXPECT_EQ(Tick(), Indices{4});
    EXPECT_EQ(Tick(), Indices{});  // still the same card
}

// Starting the frame writes a record for each index. Drive E's record at 4 holds its name and an
// empty capability. The module records at 27 and 28 hold module file paths under the common files
// folder.
TEST_F(MonitorFixture, StartWritesTheKeyOfEveryIndex)
{
    StartFrame();
    MessageIdRecord record;
    ASSERT_TRUE(ReadMessageID(4, &record));
    EXPECT_STREQ(record.Name, "E:");
    EXPECT_STREQ(record.Capability, "");
    ASSERT_TRUE(ReadMessageID(27, &record));
    EXPECT_EQ(std::string(record.Name), (commonFiles_ / "Vorel/DornMods/W310.kx3").string());
    ASSERT_TRUE(ReadMessageID(28, &record));
    EXPECT_EQ(std::string(record.Name), (commonFiles_ / "Vorel/DornMods/GPhotoCam.kx3").string());
    // A count of 29 means indices 0 through 28, so the module record at 28 is the last one.
    EXPECT_EQ(frame_->Devices()->GetIndexCount(), 29);
}

// One card layout for the parameterised test. `marker` asks for a marker file. `markerIsFolder`
// makes a directory of that name instead. `dataFolder` names a picture folder. `announced` is the
// expected outcome.
struct CardCase {
    friend void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    bool marker;
    bool markerIsFolder;
    const char* dataFolder;  // "" for none
    bool announced;
};

class CardContents : public MonitorFixture, public ::testing::WithParamInterface<CardCase> {};

// The reader is added and the frame started before the card's folder exists, so the single tick
// sees only the contents built below.
TEST_P(CardContents, OnlyCameraCardsAreAnnounced)
{
    const CardCase& c = GetParam();
    AddReader('F');
    StartFrame();
    const fs::path card = CardFolder('F');
    fs::create_directories(card);
    // An empty `dataFolder` is tested by its first character and means no picture folder.
    if (*c.dataFolder)
        fs::create_directories(card / c.dataFolder);
    if (c.markerIsFolder)
        fs::create_directories(card / "Vorel001.dsc");
    else if (c.marker) {
        // The mixed case here, against "Vorel001.dsc" in other tests, checks that the name matches
        // without regard to case.
        WriteFile(card / "vorel001.DSC", "m");  // card names in any case
        // The marker is made hidden, since a marker that is not hidden does not make a camera card
        // (see MarkerThatIsNotHiddenIsNoCameraCard).
        plat::changeDosAttributes(card / "vorel001.DSC", plat::FileAttr::Hidden, 0);
    }
    // F is index 5.
    EXPECT_EQ(Tick(), c.announced ? Indices{5} : Indices{}) << c.name;
}

// Only a hidden marker file together with a DCIM or IM01W200 folder is announced. Each test is
// named by its position, 0 to 4, rather than by its description.
INSTANTIATE_TEST_SUITE_P(Cards, CardContents,
                         ::testing::Values(CardCase{"marker and DCIM", true, false, "DCIM", true},
                                           CardCase{"marker and IM01W200", true, false, "IM01W200", true},
                                           CardCase{"DCIM without marker", false, false, "DCIM", false},
                                           CardCase{"marker that is a folder", false, true, "DCIM", false},
                                           CardCase{"marker without pictures", true, false, "", false}),
                         [](const auto& info) { return std::to_string(info.index); });

// Judging by its use, changeDosAttributes takes the path, then the attributes to set, then those
// to clear. Here Hidden is cleared from the marker InsertCard wrote.
TEST_F(MonitorFixture, MarkerThatIsNotHiddenIsNoCameraCard)
{
    AddReader('E');
    StartFrame();
    InsertCard('E');
    const fs::path marker = CardFolder('E') / "Vorel001.dsc";
    // The test is skipped when the attribute cannot be changed, or when reading it back shows the
    // file system does not record DOS attributes.
    if (!plat::changeDosAttributes(marker, 0, plat::FileAttr::Hidden).ok())
        GTEST_SKIP() << "this file system keeps no DOS attributes";
    plat::DosAttributes attributes;
    ASSERT_TRUE(plat::readDosAttributes(marker, &attributes).ok());
    if (!attributes.dosKnown)
        GTEST_SKIP() << "this file system keeps no DOS attributes";
    EXPECT_EQ(Tick(), Indices{});
}

// Taking the card out clears its announced state, so the same card put back is announced again as
// index 4.
TEST_F(MonitorFixture, EjectedCardIsAnnouncedAgainWhenReinserted)
{
    AddReader('E');
    StartFrame();
    InsertCard('E');
    EXPECT_EQ(Tick(), Indices{4});
    EjectCard('E');
    EXPECT_EQ(Tick(), Indices{});
    InsertCard('E');
    EXPECT_EQ(Tick(), Indices{4});
}

// After a removal report, E stays counted as absent while its card is still in. Polls announce
// nothing until a poll has seen the drive empty; only then is a reinserted card announced.
TEST_F(MonitorFixture, AfterARemovalReportTheDriveMustBeSeenEmptyFirst)
{
    AddReader('E');
    StartFrame();
    InsertCard('E');
    // The mask 1u << 4 = 16 selects drive E.
    const plat::DeviceChange change{plat::kDeviceTypeVolume, 1u << 4};
    frame_->OnDeviceChange(plat::kDeviceRemoveComplete, &change);
    EXPECT_EQ(Tick(), Indices{});  // present, but counted as absent
    EXPECT_EQ(Tick(), Indices{});
    EjectCard('E');
    EXPECT_EQ(Tick(), Indices{});
    InsertCard('E');
    EXPECT_EQ(Tick(), Indices{4});
}

// An arrival message for G (bit 6) announces index 6 at once, without waiting for a poll. Flush
// hands the queued message to the viewer double, and the next tick finds nothing new.
TEST_F(MonitorFixture, ArrivalMessageAnnouncesTheDriveAtOnce)
{
    AddReader('G');
    StartFrame();
    InsertCard('G');
    const plat::DeviceChange change{plat::kDeviceTypeVolume, 1u << 6};
    frame_->OnDeviceChange(plat::kDeviceArrival, &change);
    EXPECT_TRUE(viewer_->Flush());
    EXPECT_EQ(viewer_->indices, Indices{6});
    EXPECT_EQ(Tick(), Indices{});
}

// The poll finds a card before the message of its arrival is handled: the
// message brings nothing new, and the card is announced once. A card the poll
// saw before its camera's files were on it, and one taken out and put back
// with both reported, are still announced on their arrival.
TEST_F(MonitorFixture, ArrivalMessageOfACardThePollAnnouncedAnnouncesNothing)
{
    AddReader('E');
    StartFrame();
    InsertCard('E');
    EXPECT_EQ(Tick(), Indices{4});
    const plat::DeviceChange change{plat::kDeviceTypeVolume, 1u << 4};
    // Remembers how many indices the viewer held before, so it returns only those this arrival
    // added.
    const auto arrival = [&] {
        const size_t before = viewer_->indices.size();
        frame_->OnDeviceChange(plat::kDeviceArrival, &change);
        EXPECT_TRUE(viewer_->Flush());
        return Indices(viewer_->indices.begin() + before, viewer_->indices.end());
    };
    EXPECT_EQ(arrival(), Indices{});
    EXPECT_EQ(Tick(), Indices{});

    frame_->OnDeviceChange(plat::kDeviceRemoveComplete, &change);
    EjectCard('E');
    InsertCard('E');
    EXPECT_EQ(arrival(), Indices{4});
    EXPECT_EQ(Tick(), Indices{});

    frame_->OnDeviceChange(plat::kDeviceRemoveComplete, &change);
    EjectCard('E');
    EXPECT_EQ(Tick(), Indices{});
    // The second argument false puts the card in without its marker, so the poll sees an empty,
    // non-camera card.
    InsertCard('E', false);
    EXPECT_EQ(Tick(), Indices{});   // no marker yet
    // Adding the marker turns the card into a camera card, so the arrival message still announces
    // index 4.
    InsertCard('E');
    EXPECT_EQ(arrival(), Indices{4});
}

// Two readers whose letters appear after the monitor started, seen by the same poll: the one
// arrival message names both, and both cards reach the viewer, each once.
TEST_F(MonitorFixture, TwoDrivesInOneArrivalAreBothAnnounced)
{
    StartFrame();
    AddReader('I');
    AddReader('J');
    InsertCard('I');
    InsertCard('J');
    const plat::DeviceChange change{plat::kDeviceTypeVolume, (1u << 8) | (1u << 9)};
    frame_->OnDeviceChange(plat::kDeviceArrival, &change);
    EXPECT_TRUE(viewer_->Flush());
    // The expected order is J's 9 before I's 8.
    EXPECT_EQ(viewer_->indices, (Indices{9, 8}));
    EXPECT_EQ(Tick(), Indices{});
    // both taken out in one message, then put back one by one
    frame_->OnDeviceChange(plat::kDeviceRemoveComplete, &change);
    EjectCard('I');
    EjectCard('J');
    EXPECT_EQ(Tick(), Indices{});
    InsertCard('I');
    // Each reinsert is announced by its own tick, one index at a time.
    EXPECT_EQ(Tick(), Indices{8});
    InsertCard('J');
    EXPECT_EQ(Tick(), Indices{9});
}

TEST_F(MonitorFixture, InstallDriveAndDrivesBelowDAreNeverAnnounced)
{
    AddReader('H');
    // The installation lives on the card of H:.
    SetMachineString(kLumoraMachineKey, kInstallDirValue, (CardFolder('H') / "Lumora").string());
    InsertCard('H');
    StartFrame();
    // Drive 7 is H, the drive holding the installation. It is excluded, so its camera card is not
    // announced.
    EXPECT_EQ(frame_->Devices()->GetExcludedDrive(), 7);
    EXPECT_EQ(Tick(), Indices{});
    // Indices 0 and 2 are A and C, both below D.
    EXPECT_FALSE(frame_->Devices()->IsUseful(0));
    EXPECT_FALSE(frame_->Devices()->IsUseful(2));
}

TEST_F(MonitorFixture, XpModeAnnouncesNoDrive)
{
    config_.devices.xpMode = true;
    AddReader('E');
    StartFrame();
    InsertCard('E');
    EXPECT_EQ(Tick(), Indices{});
}

// `set` writes the registry values for one case before the reader is added and the frame started.
struct GateCase {
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::function<void(MonitorFixture&)> set;
    bool announced;
};

class Gate : public MonitorFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, AutoStartAndActivationLevelsKeepTheMonitorQuiet)
{
    GetParam().set(*this);
    AddReader('E');
    StartFrame();
    InsertCard('E');
    EXPECT_EQ(Tick(), GetParam().announced ? Indices{4} : Indices{}) << GetParam().name;
}

// AutoStart 1 keeps the monitor quiet. AutoStart 0, and the out-of-range 7, let E be announced.
// MinActiveLevel 3, or ActivateLevel 2 as text or 1 as a number, keep it quiet. Both levels at 0
// let it through.
INSTANTIATE_TEST_SUITE_P(
    Levels, Gate,
    ::testing::Values(
        GateCase{"AutoStart 1", [](MonitorFixture& f) { f.SetUserDword(kStartUpKey, kAutoStartValue, 1); }, false},
        GateCase{"AutoStart 0", [](MonitorFixture& f) { f.SetUserDword(kStartUpKey, kAutoStartValue, 0); }, true},
        GateCase{"AutoStart out of range reads 0",
                 [](MonitorFixture& f) { f.SetUserDword(kStartUpKey, kAutoStartValue, 7); }, true},
        GateCase{"MinActiveLevel 3",
                 [](MonitorFixture& f) {
                     f.SetMachineString("SOFTWARE\\Pixfield\\Event support\\Settings", "MinActiveLevel", "3");
                 },
                 false},
        GateCase{"ActivateLevel 2 as text",
                 [](MonitorFixture& f) { f.SetMachineString("SOFTWARE\\Vorel\\Lumora\\Settings", "ActivateLevel", "2"); },
                 false},
        GateCase{"ActivateLevel 1 as number",
                 [](MonitorFixture& f) { f.SetMachineDword("SOFTWARE\\Vorel\\Lumora\\Settings", "ActivateLevel", 1); },
                 false},
        GateCase{"levels 0",
                 [](MonitorFixture& f) {
                     f.SetMachineString("SOFTWARE\\Pixfield\\Event support\\Settings", "MinActiveLevel", "0");
                     f.SetMachineDword("SOFTWARE\\Vorel\\Lumora\\Settings", "ActivateLevel", 0);
                 },
                 true},
        GateCase{"level text too long for its buffer reads 0",
                 [](MonitorFixture& f) {
                     // Forty '5' characters are longer than the buffer the level is read into, so
                     // the value reads as 0 and the card is announced.
                     f.SetMachineString("SOFTWARE\\Vorel\\Lumora\\Settings", "ActivateLevel", std::string(40, '5'));
                 },
                 true}),
    [](const auto& info) { return std::to_string(info.index); });

// With AutoStart at 1, sending a capability text to index 27 still leaves that record's Capability
// empty.
TEST_F(MonitorFixture, GateAlsoKeepsTheCameraKeyUnwritten)
{
    SetUserDword(kStartUpKey, kAutoStartValue, 1);
    StartFrame();
    frame_->Viewer()->SendMsgToView(27, "/x/W310.kx3", "Snapwren310");
    MessageIdRecord record;
    ASSERT_TRUE(ReadMessageID(27, &record));
    EXPECT_STREQ(record.Capability, "");
}

// Closing stops the poll and removes the device records, so index 4 can no longer be read.
TEST_F(MonitorFixture, CloseDeletesTheDeviceKeysAndStopsPolling)
{
    StartFrame();
    EXPECT_TRUE(frame_->IsPolling());
    frame_->OnClose();
    EXPECT_FALSE(frame_->IsPolling());
    MessageIdRecord record;
    EXPECT_FALSE(ReadMessageID(4, &record));
}

// A file in place of the desktop folder makes every post fail, and _SendMessage returns false once
// its retries end. With the folder back, the same message goes through and Flush delivers index 4.
TEST_F(MonitorFixture, BroadcastThatKeepsFailingGivesUp)
{
    StartFrame();
    // The desktop cannot be reached: every post fails, and the retries end.
    const fs::path desktop = root_.path() / "run" / "desktop";
    const fs::path aside = root_.path() / "run" / "desktop-aside";
    // The real folder is moved aside rather than deleted, so it can be renamed back after the
    // failing send.
    fs::rename(desktop, aside);
    WriteFile(desktop, "not a folder");
    EXPECT_FALSE(frame_->Viewer()->_SendMessage(4));
    fs::remove(desktop);
    fs::rename(aside, desktop);
    EXPECT_TRUE(frame_->Viewer()->_SendMessage(4));
    EXPECT_TRUE(viewer_->Flush());
    EXPECT_EQ(viewer_->indices, Indices{4});
}
