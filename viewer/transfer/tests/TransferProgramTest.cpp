// The transfer in the real programs, installed into a system root of the test's
// own: the device monitor starts the viewer for a card made a removable drive,
// and the card asks for the transfer through its order file, as a camera does.
// Then the transfer is interrupted as a user's day interrupts it: the session
// ends (SIGTERM), the viewer is killed (SIGKILL), the destination fills up.
#include "outside/quillbase/CatalogFile.h"
#include "platform/com/ComClasses.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/XDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using plat::testing::ProgramRun;
using plat::testing::waitUntil;

namespace {

constexpr const char* kTransferKey = "HKCU\\Software\\VOREL\\Lumora\\Settings\\Transfer";
constexpr const char* kDatabaseKey = "HKCU\\Software\\VOREL\\Lumora\\Settings\\Database";
constexpr const char* kFileInfoKey = "HKCU\\Software\\VOREL\\Lumora\\Settings\\FileInfo";
constexpr int kBoundMs = 60000;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below a folder (hidden ones too).
std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> picturesBelow(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& p : filesBelow(folder))
        if (p.filename().string()[0] != '.') out.push_back(p);
    return out;
}

bool isTemporary(const fs::path& p) { return p.filename().string().find(".vtmp-") != std::string::npos; }

class TransferProgram : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    fs::path card, dest, catalog, boxLog, logs;
    std::vector<std::string> cardNames;   // DCIM/100VOREL/VORLnnnn.JPG, in order
    std::unique_ptr<ProgramRun> monitor;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(plat::testing::installSuite(root.path(), &error)) << error;
        card = root.path() / "card";
        dest = root.path() / "Pictures";
        logs = root.path() / "logs";
        fs::create_directories(card / "DCIM/100VOREL");
        fs::create_directories(card / "MISC");
        fs::create_directories(dest);
        fs::create_directories(logs);
        boxLog = logs / "boxes.log";
        std::ofstream(card / "Vorel001.dsc").flush();
        ASSERT_TRUE(tool("platform/fs/vdrive", {"attrib", "+h", (card / "Vorel001.dsc").string()}));

        // The user's choices: new names counting on from 500, no caption (so a
        // copy is the card's bytes), one catalog.
        catalog = root.path() / "Lumora/Catalogs/Card.ccf";
        fs::create_directories(catalog.parent_path());
        ASSERT_TRUE(quillbase::CatalogFile::create(catalog.string()));
        ASSERT_TRUE(setString(kTransferKey, "TransferFile", dest.string()));
        ASSERT_TRUE(setDword(kTransferKey, "CreateFile", 1));
        ASSERT_TRUE(setDword(kTransferKey, "Contents", 0));
        ASSERT_TRUE(setDword(kTransferKey, "PrefixSuffix", 0));
        ASSERT_TRUE(setString(kTransferKey, "PrefixTEXT", "TRIP"));
        ASSERT_TRUE(setString(kTransferKey, "SerialNumber", "500"));
        ASSERT_TRUE(setDword(kFileInfoKey, "CaptionCopy", 0));
        ASSERT_TRUE(setDword(kDatabaseKey, "CheckRegistry", 1));
        ASSERT_TRUE(setString(kDatabaseKey, "DataBaseSoft", (root.path() / "Program Files/Quillbase/Quillbase").string()));
        ASSERT_TRUE(setString(kDatabaseKey, "Catalogfile", catalog.string()));
    }

    void TearDown() override {
        removeCard();
        plat::testing::killProgramsInRoot(root.path());
        monitor.reset();
    }

    void cardGoesDuringATransfer(const std::function<bool()>& takeAway);

    static bool tool(const std::string& relative, std::vector<std::string> args) {
        args.insert(args.begin(), (plat::testing::buildDir() / relative).string());
        int status = -1;
        plat::testing::runToEnd(args, {}, kBoundMs, &status);
        return status == 0;
    }
    static bool setString(const char* key, const char* name, const std::string& value) {
        return tool("platform/registry/vreg", {"set", key, name, "multi_sz", value});
    }
    static bool setDword(const char* key, const char* name, int value) {
        return tool("platform/registry/vreg", {"set", key, name, "dword", std::to_string(value)});
    }
    // `count` pictures on the card, each a copy of one small JPEG; the first
    // `empty` ones of 0 bytes (pictures the card cannot give).
    void makeCard(int count, int empty = 0) {
        const fs::path sample = root.path() / "sample.jpg";
        fs::copy_file(plat::testing::sourceDir() / "outside/grindel/tests/corpus/pictures/plain.jpg", sample,
                      fs::copy_options::overwrite_existing);
        for (int i = 1; i <= count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "DCIM/100VOREL/VORL%04d.JPG", i);
            cardNames.push_back(name);
            if (i <= empty) std::ofstream(card / name).flush();
            else fs::copy_file(sample, card / name, fs::copy_options::overwrite_existing);
        }
    }

    // The camera marks the pictures it asks for in the card's print-order file.
    void mark(size_t from) {
        std::ofstream out(card / "MISC/AUTPRINT.MRK", std::ios::binary);
        out << "[HDR]\r\nGEN REV = 01.00\r\nGEN CRT = \"test\" -00.00\r\n[JOB]\r\nPRT PID = 001\r\nPRT TYP = STD\r\n";
        out << "VUQ RGN = BGN\r\nVUQ VNM = \"Vorel Corporation\" -ATR \"Dezer Evedaziz Edaveda V1.0\"\r\n";
        out << "[JOB]\r\nITM PID = 001\r\n";
        char qty[32];
        std::snprintf(qty, sizeof qty, "ITM QTY = %03zu\r\n", cardNames.size() - from);
        out << qty;
        for (size_t i = from; i < cardNames.size(); ++i) out << "IMG SRC = \"../" << cardNames[i] << "\"\r\n";
        out << "VUQ RGN = END\r\n";
    }

    // The camera's record appears whole (the viewer reads it at any moment).
    void order(const std::string& word) {
        char record[32];
        std::snprintf(record, sizeof record, "%-15s\r\n", word.c_str());
        std::ofstream(card / "MISC/order.new", std::ios::binary) << record;
        fs::rename(card / "MISC/order.new", card / "MISC/order.kvd");
    }
    std::string reply() const {
        std::string r = readFile(card / "MISC/reply.kvd").substr(0, 15);
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
    }

    void startMonitor(const plat::testing::XDisplay* display = nullptr, const plat::testing::EnvList& env = {}) {
        ProgramRun::Options o;
        o.display = display;
        // The catalog program waits a short while, not half a minute, for clients after the last.
        o.env = {{"VOREL_MESSAGE_LOG", boxLog.string()}, {"QUILLBASE_IDLE_MS", "2000"}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        o.logFile = logs / "Wakely.log";
        monitor = std::make_unique<ProgramRun>(root.path() / "Lumora/Wakely", o);
        ASSERT_TRUE(monitor->started());
    }

    // The viewer's process, once the monitor has started it.
    pid_t viewer() const { return processOf(root.path() / "Lumora/Lumora"); }
    pid_t catalogProgram() const { return processOf(root.path() / "Program Files/Quillbase/Quillbase"); }
    static pid_t processOf(const fs::path& program) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            std::error_code ec;
            const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
            if (!ec && exe == program) return static_cast<pid_t>(std::stol(name));
        }
        return 0;
    }
    // Running, not ended (a process that has ended but is not yet reaped counts as ended).
    static bool alive(pid_t pid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    }

    // The next case of a table: no program of the last one runs, no card, no
    // copy, no box, an empty catalog.
    void startAfresh() {
        removeCard();
        plat::testing::killProgramsInRoot(root.path());
        monitor.reset();
        for (const auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
        fs::remove(boxLog);
        fs::remove(catalog);
        ASSERT_TRUE(quillbase::CatalogFile::create(catalog.string()));
        cardNames.clear();
    }
    // Stopped mid-run: once enough copies stand, and the run comes to a halt behind it.
    pid_t stopCatalogProgramMidRun(size_t afterCopies) {
        if (!waitUntil([&] { return picturesBelow(dest).size() >= afterCopies; }, kBoundMs)) return 0;
        const pid_t pid = catalogProgram();
        if (pid == 0 || ::kill(pid, SIGSTOP) != 0) return 0;
        return pid;
    }
    // Whether a box in `told` names the copy (the names stand one to a line).
    static bool named(const std::string& told, const fs::path& copy) {
        const std::string name = copy.string();
        for (size_t at = told.find(name); at != std::string::npos; at = told.find(name, at + 1)) {
            const size_t end = at + name.size();
            if (end == told.size() || told.compare(end, 2, " |") == 0 || told[end] == '\n') return true;
        }
        return false;
    }
    // What the boxes said against what the catalog holds, once its program is
    // gone: every copy is catalogued or named to the user, never both.
    // A program stopped (not slow) may have written the batch it was given and
    // stopped before its answer left: nobody can ask it, so those copies are
    // named though it holds them. `stoppedProgram` allows that for one run of
    // copies at the head of the named ones (the batch under way at the stop),
    // never for a copy after one it truly lacks.
    void expectEveryCopyCataloguedOrNamed(const std::string& told, bool stoppedProgram = false) const {
        const auto listed = inCatalog();
        auto copiesInOrder = picturesBelow(dest);
        std::sort(copiesInOrder.begin(), copiesInOrder.end());
        bool namedAndMissingSeen = false;
        for (const auto& p : copiesInOrder) {
            const bool catalogued = listed.count(p.string()) == 1;
            if (!named(told, p)) {
                EXPECT_TRUE(catalogued) << p << " is neither catalogued nor named\n" << told;
            } else if (!catalogued) {
                namedAndMissingSeen = true;
            } else {
                EXPECT_TRUE(stoppedProgram && !namedAndMissingSeen) << p << " is named and catalogued\n" << told;
            }
        }
    }
    // The boxes are answered once they have the focus, until the run ends; a
    // key sent while the window manager still hands the focus over (the window
    // it names may be gone by the time the key is sent) is sent again.
    bool answerBoxesUntilTheEnd(plat::testing::XDisplay& display, const std::string& progress) {
        const auto ended = [&] { return reply() == "canceled" || reply() == "error" || reply() == "transfer finish"; };
        return waitUntil([&] {
            if (ended()) return true;
            std::string box = display.xdotool({"getactivewindow"});
            if (!box.empty() && box.back() == '\n') box.pop_back();
            if (!box.empty() && box != progress) display.key(box, "Return");
            return waitUntil(ended, 10000);
        }, 4 * kBoundMs);
    }

    // Card in, viewer up, the camera's request accepted (the viewer waits for "transfer ok").
    // The drive letter: a card taken out and put in again within the monitor's
    // one-second look is the same card to it, so it comes back as another drive.
    void insertCardAndAsk(size_t markFrom = 0, const char* drive = "E:") {
        mark(markFrom);
        fs::remove(card / "MISC/reply.kvd");
        ASSERT_TRUE(tool("platform/fs/vdrive", {"add", drive, card.string(), "removable"}));
        ASSERT_TRUE(waitUntil([&] { return viewer() != 0; }, kBoundMs)) << "the monitor started no viewer";
        order("transfer");
        ASSERT_TRUE(waitUntil([&] { return reply() == "transfer start"; }, kBoundMs)) << "reply: " << reply();
    }
    // ... and confirmed.
    void insertCardAndAskForTransfer(size_t markFrom = 0, const char* drive = "E:") {
        insertCardAndAsk(markFrom, drive);
        order("transfer ok");
    }
    // What the user was told and what the programs said, for a failure's message.
    std::string diagnosis() const {
        return "reply: " + reply() + "\nboxes:\n" + readFile(boxLog) + "\nlog:\n" + readFile(logs / "Wakely.log");
    }
    void removeCard() {
        tool("platform/fs/vdrive", {"remove", "E:"});
        tool("platform/fs/vdrive", {"remove", "F:"});
    }

    std::vector<fs::path> datedFolders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dest))
            if (e.is_directory()) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::set<std::string> inCatalog() const {
        auto file = quillbase::CatalogFile::open(catalog.string());
        std::set<std::string> out;
        if (file)
            for (const auto& p : file->assets()) out.insert(p);
        return out;
    }
    // The copies the transfers made: named TRIP_<serial>.JPG.
    std::vector<fs::path> copies() const {
        std::vector<fs::path> out;
        for (const auto& p : picturesBelow(dest)) {
            const std::string name = p.filename().string();
            if (name.rfind("TRIP_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".JPG")
                out.push_back(p);
        }
        return out;
    }
    // Every copy is a whole picture: the card's bytes.
    void expectWholeCopies() const {
        const std::string sample = readFile(root.path() / "sample.jpg");
        for (const auto& p : copies()) EXPECT_EQ(sample, readFile(p)) << p;
    }
    // A card of real photographs (given Exif data, as a camera writes it) and
    // after them one picture of each TIFF layout the image-file library's tests
    // know, in the order of their names.
    void makeLayoutCard(const std::vector<fs::path>& photographs) {
        const fs::path layouts = root.path() / "layouts";
        if (!fs::exists(layouts)) {
            int status = -1;
            plat::testing::runToEnd({"/bin/bash",
                                     (plat::testing::sourceDir() / "outside/imagefile/tests/make-layout-pictures").string(),
                                     layouts.string()},
                                    {}, 4 * kBoundMs, &status);
            ASSERT_EQ(0, status) << "the layout pictures could not be made";
        }
        std::vector<fs::path> tiffs;
        for (const auto& p : filesBelow(layouts))
            if (p.extension() == ".tif") tiffs.push_back(p);
        ASSERT_GE(tiffs.size(), 10u) << "too few layouts to test";
        const auto add = [&](const fs::path& from, const char* ext) {
            char name[64];
            std::snprintf(name, sizeof name, "DCIM/100VOREL/VORL%04zu.%s", cardNames.size() + 1, ext);
            cardNames.push_back(name);
            fs::copy_file(from, card / name, fs::copy_options::overwrite_existing);
        };
        for (const auto& p : photographs) {
            add(p, "JPG");
            int status = -1;
            plat::testing::runToEnd({"/usr/bin/exiftool", "-q", "-overwrite_original",
                                     "-DateTimeOriginal=2026:05:01 10:00:00", (card / cardNames.back()).string()},
                                    {}, kBoundMs, &status);
            ASSERT_EQ(0, status) << cardNames.back();
        }
        for (const auto& p : tiffs) add(p, "TIF");
    }
    // ImageMagick's signature of each page's pixels: the same for a picture that
    // only took a caption.
    static std::string pixelSignature(const fs::path& p) {
        int status = -1;
        const std::string out =
            plat::testing::runToEnd({"/usr/bin/identify", "-format", "%#\n", p.string()}, {}, kBoundMs, &status);
        return status == 0 ? out : "unreadable " + p.string();
    }
    static std::string captionOf(const fs::path& p) {
        return plat::testing::runToEnd({"/usr/bin/exiftool", "-s", "-s", "-s", "-IPTC:Caption-Abstract", p.string()}, {},
                                       kBoundMs);
    }
};

}  // namespace

// A logout during a transfer that has a picture to name at its end: the viewer
// ends (it used to wait for itself for ever), and the camera hears "error",
// not "transfer finish", for a transfer cut short; the catalog lists exactly
// the copies. The next transfer counts its names on from there.
TEST_F(TransferProgram, ASessionEndDuringATransferEndsTheViewerAndTellsTheCameraItDidNotFinish) {
    makeCard(300, 1);
    startMonitor();
    insertCardAndAskForTransfer();
    ASSERT_TRUE(waitUntil([&] { return picturesBelow(dest).size() >= 5; }, kBoundMs)) << diagnosis();
    const pid_t pid = viewer();
    ASSERT_NE(0, pid);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kBoundMs)) << "the viewer did not end";
    EXPECT_EQ("error", reply());
    EXPECT_LT(picturesBelow(dest).size(), 299u) << "the transfer was not cut short; nothing was tested";
    expectWholeCopies();
    std::set<std::string> onDisk, firstNames;
    for (const auto& p : picturesBelow(dest)) onDisk.insert(p.string());
    EXPECT_EQ(onDisk, inCatalog());
    for (const auto& p : filesBelow(dest)) EXPECT_FALSE(isTemporary(p)) << p;
    for (const auto& p : copies()) firstNames.insert(p.filename().string());

    // The card again, now without the picture it cannot give: a whole transfer.
    removeCard();
    ASSERT_TRUE(waitUntil([&] { return viewer() == 0; }, kBoundMs));
    insertCardAndAskForTransfer(1, "F:");
    ASSERT_TRUE(waitUntil([&] { return reply() == "transfer finish" || reply() == "error"; }, 4 * kBoundMs))
        << diagnosis();
    EXPECT_EQ("transfer finish", reply()) << diagnosis();
    size_t second = 0;
    onDisk.clear();
    for (const auto& p : copies()) {
        onDisk.insert(p.string());
        if (firstNames.count(p.filename().string())) continue;
        ++second;
    }
    EXPECT_EQ(firstNames.size() + 299u, onDisk.size()) << "a name was given twice";
    EXPECT_EQ(299u, second);
    EXPECT_EQ(onDisk, inCatalog());
    expectWholeCopies();
}

// The viewer is killed in the middle of a transfer; the card comes again and
// is transferred again. No name of the first run is given again, what the
// killed copy left under a temporary name is gone, files of the user's and
// other programs' stay, and the catalog agrees with the folders.
TEST_F(TransferProgram, AfterAKillTheNextTransferGivesNoNameAgainAndClearsOnlyItsOwnLeftovers) {
    makeCard(160);
    startMonitor();
    insertCardAndAskForTransfer();
    ASSERT_TRUE(waitUntil([&] { return picturesBelow(dest).size() >= 20; }, kBoundMs)) << diagnosis();
    const pid_t pid = viewer();
    ASSERT_NE(0, pid);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !alive(pid); }, kBoundMs));
    removeCard();
    // The catalog program the viewer started does not outlive it for long.
    EXPECT_TRUE(waitUntil([&] { return catalogProgram() == 0; }, kBoundMs)) << "the catalog program stays";
    const auto firstRun = picturesBelow(dest);
    ASSERT_FALSE(firstRun.empty());
    ASSERT_LT(firstRun.size(), 160u) << "the transfer was not cut short; nothing was tested";
    std::set<std::string> firstNames;
    for (const auto& p : firstRun) firstNames.insert(p.filename().string());

    // What a killed copy leaves (it may or may not have been killed mid-copy
    // just now: one is laid down as it would stand), beside what is not ours.
    const fs::path killedFolder = firstRun.front().parent_path();
    const fs::path olderFolder = dest / "20200101-120000";
    fs::create_directories(olderFolder);
    for (const fs::path& p : {killedFolder / ".TRIP_9999.JPG.vtmp-Ab12Cd", olderFolder / ".TRIP_1.JPG.vtmp-zpRDFl",
                              dest / ".VORL0001.JPG.vtmp-000000"})
        std::ofstream(p) << "half a picture";
    const std::vector<fs::path> foreign = {killedFolder / ".TRIP_500.JPG.part", dest / "notes.txt",
                                           olderFolder / ".hidden", olderFolder / "TRIP_1.JPG.vtmp-abcdef"};
    for (const fs::path& p : foreign) std::ofstream(p) << "not ours";

    // The second transfer: the card comes again, a new viewer takes it.
    insertCardAndAskForTransfer(0, "F:");
    ASSERT_TRUE(waitUntil([&] { return reply() == "transfer finish" || reply() == "error"; }, 4 * kBoundMs))
        << "reply: " << reply() << "\n" << readFile(boxLog);
    EXPECT_EQ("transfer finish", reply()) << readFile(boxLog);

    std::vector<fs::path> second;
    for (const auto& p : copies())
        if (p.parent_path() != killedFolder && p.parent_path() != olderFolder && p.parent_path() != dest)
            second.push_back(p);
    EXPECT_EQ(160u, second.size());
    for (const auto& p : second) EXPECT_EQ(0u, firstNames.count(p.filename().string())) << p << " given twice";
    expectWholeCopies();

    for (const auto& p : filesBelow(dest)) EXPECT_FALSE(isTemporary(p) && p.filename().string()[0] == '.') << p;
    for (const fs::path& p : foreign) EXPECT_TRUE(fs::exists(p)) << p;

    // The catalog lists copies that exist; of the killed run at most the copy
    // named just as the kill came is missing from it.
    const auto listed = inCatalog();
    for (const auto& c : listed) EXPECT_TRUE(fs::exists(c)) << c;
    size_t notListed = 0;
    for (const auto& p : copies())
        if (!listed.count(p.string()) && p.parent_path() != olderFolder && p.parent_path() != dest) ++notListed;
    EXPECT_LE(notListed, 1u);
}

// The destination is a small file system that fills up during the transfer:
// the user is told, nothing half-written stands under a final name, nothing is
// left under a temporary one, and the viewer still ends with the session.
TEST_F(TransferProgram, ADestinationThatFillsUpIsToldAndHoldsOnlyWholePictures) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_EQ(0, ::mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=8m")) << "mount: " << errno;
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dest};
    // Another program's file takes the drive but for room for about a third of
    // the card (each copy takes a page of its own). The room is made before the
    // transfer, not during it: the transfer may well be through the whole card
    // before a test that waited for its first copies gets to fill the drive.
    constexpr int kCard = 120;
    constexpr uintmax_t kRoom = kCard / 3 * 4096;
    {
        std::ofstream filler(dest / "filler.bin", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    fs::resize_file(dest / "filler.bin", fs::file_size(dest / "filler.bin") - kRoom);
    makeCard(kCard);
    startMonitor();
    insertCardAndAskForTransfer();
    ASSERT_TRUE(plat::testing::waitForLine(boxLog, "not enough free space", kBoundMs)) << diagnosis();
    EXPECT_GT(copies().size(), 0u) << "the drive was full before the transfer began; nothing was tested";
    EXPECT_LT(copies().size(), static_cast<size_t>(kCard)) << diagnosis();
    const pid_t pid = viewer();
    ::kill(pid, SIGTERM);   // nobody answers the box here: the session ends
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kBoundMs)) << "the viewer did not end";
    EXPECT_EQ("error", reply());
    const std::string sample = readFile(root.path() / "sample.jpg");
    for (const auto& p : picturesBelow(dest)) {
        if (p.filename() == "filler.bin") continue;
        EXPECT_EQ(sample, readFile(p)) << p;
    }
    for (const auto& p : filesBelow(dest)) EXPECT_FALSE(isTemporary(p)) << p;
}

// The card goes in the middle of a transfer, by `takeAway`. The user is told
// once, in one box on the screen, that the device went: the run finds the card
// gone just as the system tells the viewer's main window, and both used to say
// so, in two boxes one over the other. Once the box is answered the viewer
// ends; every copy it made is whole.
void TransferProgram::cardGoesDuringATransfer(const std::function<bool()>& takeAway) {
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    // As many pictures as the card's order can ask for: the run is still
    // copying when the card goes, however slowly this test gets to pull it.
    constexpr size_t kCard = 999;
    makeCard(kCard);
    startMonitor(&display);
    insertCardAndAskForTransfer();
    ASSERT_FALSE(display.waitForWindow("^Transferring pictures$", kBoundMs).empty()) << diagnosis();
    const pid_t pid = viewer();
    ASSERT_NE(0, pid);
    // Every window the viewer puts up from now on is a box (its title may be
    // gone by the time it is read: the box is known by its window).
    const std::vector<std::string> before = display.windowsOfProcess(pid);
    std::set<std::string> boxes;
    const auto look = [&] {
        for (const std::string& id : display.windowsOfProcess(pid))
            if (std::find(before.begin(), before.end(), id) == before.end()) boxes.insert(id);
        return boxes.size();
    };
    ASSERT_TRUE(waitUntil([&] { return picturesBelow(dest).size() >= 5; }, kBoundMs)) << diagnosis();
    ASSERT_TRUE(takeAway());
    // Nothing is answered until the run has ended, its progress dialog gone (a
    // box of its own would hold it), or a second box is up: an answer that closes the viewer would take
    // the other box with it unseen.
    ASSERT_TRUE(waitUntil([&] {
        return look() >= 2 || (look() >= 1 && display.findWindows("^Transferring pictures$").empty());
    }, kBoundMs)) << diagnosis();
    // Each box up is answered as a person would (again while it stays: a key
    // may go out while the window manager still hands the focus over), until
    // the viewer ends.
    EXPECT_TRUE(waitUntil([&] {
        look();
        for (const std::string& id : boxes) display.key(id, "Return");
        return !alive(pid);
    }, kBoundMs, 200)) << "the viewer did not end\n" << diagnosis();
    EXPECT_EQ(1u, boxes.size()) << diagnosis();
    const std::string told = readFile(boxLog);
    EXPECT_EQ(1, std::count(told.begin(), told.end(), '\n')) << diagnosis();
    EXPECT_NE(std::string::npos, told.find("The device was removed or is no longer answering.")) << diagnosis();
    EXPECT_LT(copies().size(), kCard) << "the transfer ended before the card was pulled; nothing was tested";
    expectWholeCopies();
}

TEST_F(TransferProgram, ACardPulledDuringATransferIsToldInOneBox) {
    cardGoesDuringATransfer([] { return tool("platform/fs/vdrive", {"remove", "E:"}); });
}

// The card's medium goes while its mount folder stays in the drive map, empty
// (a reader whose card is taken out under a fixed mount point): the same one box.
TEST_F(TransferProgram, ACardWhoseMountFolderStaysIsToldAsRemoved) {
    cardGoesDuringATransfer([this] {
        // At once, as an unmount does: the card's files and an empty folder change places.
        const fs::path empty = root.path() / "mount-folder";
        fs::create_directories(empty);
        return ::renameat2(AT_FDCWD, card.c_str(), AT_FDCWD, empty.c_str(), RENAME_EXCHANGE) == 0;
    });
}

// Pictures are to be made smaller and the card's pictures carry no Exif data:
// the question about them comes over the progress dialog, which stays on top
// of other windows. It has the input, nothing covers it, and a person's click
// on its button (not sent to the window, put where the pointer is) answers it.
TEST_F(TransferProgram, TheQuestionAboutAPictureWithoutExifDataComesOverTheProgressDialog) {
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    makeCard(3);   // the sample carries no Exif data
    ASSERT_TRUE(setDword(kTransferKey, "ImageSize", 2));
    startMonitor(&display);
    insertCardAndAskForTransfer();
    const std::string question = display.waitForWindow("^Picture without Exif data$", kBoundMs);
    ASSERT_FALSE(question.empty()) << diagnosis();
    ASSERT_FALSE(display.waitForWindow("^Transferring pictures$", kBoundMs).empty());
    EXPECT_TRUE(waitUntil([&] { return display.xdotool({"getactivewindow"}) == question + "\n"; }, kBoundMs))
        << "the question does not have the input";
    // The "Copy all" button, the second of four, where a person sees it.
    bool moved = false;
    display.xdotool({"mousemove", "--sync", "--window", question, "144", "92"}, &moved);
    ASSERT_TRUE(moved);
    // What is under the pointer is the window manager's frame of a window: the
    // question's, when nothing covers it.
    const std::string under = display.xdotool({"getmouselocation", "--shell"});
    const auto at = under.find("WINDOW=");
    ASSERT_NE(std::string::npos, at) << under;
    const std::string frame = under.substr(at + 7, under.find('\n', at) - at - 7);
    char questionHex[32];
    std::snprintf(questionHex, sizeof questionHex, "0x%lx ", std::stoul(question));
    const std::string tree = plat::testing::runToEnd({"/usr/bin/xwininfo", "-children", "-id", frame},
                                                     {{"DISPLAY", display.name()}}, kBoundMs);
    EXPECT_TRUE(frame == question || tree.find(questionHex) != std::string::npos)
        << "the question is covered by another window:\n" << tree;
    display.xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([&] { return reply() == "transfer finish" || reply() == "error"; }, 4 * kBoundMs))
        << diagnosis();
    EXPECT_EQ("transfer finish", reply()) << diagnosis();
    EXPECT_EQ(3u, copies().size());
    expectWholeCopies();   // copied unchanged: nothing to make smaller by
}

// The catalog program stops answering in the middle of a transfer (stopped, as
// a hung program or a catalog on a share that went away would be). Cancel ends
// the wait for it without its waking (the bound that would end it by itself is
// made far longer than the test's waits here): the user is told which copies
// it did not take, and the camera hears that the transfer was cancelled.
TEST_F(TransferProgram, CancelEndsTheWaitForACatalogProgramThatStoppedAnswering) {
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    makeCard(300);
    startMonitor(&display, {{"VOREL_CATALOG_ANSWER_MS", "3600000"}});
    insertCardAndAskForTransfer();
    const std::string progress = display.waitForWindow("^Transferring pictures$", kBoundMs);
    ASSERT_FALSE(progress.empty()) << diagnosis();
    const pid_t catalogPid = stopCatalogProgramMidRun(20);
    ASSERT_NE(0, catalogPid) << diagnosis();
    // The transfer comes to a halt behind the catalog.
    size_t before = 0;
    ASSERT_TRUE(waitUntil([&] {
        const size_t now = picturesBelow(dest).size();
        const bool still = now == before;
        before = now;
        return still;
    }, kBoundMs, 1000)) << diagnosis();
    ASSERT_LT(before, 300u) << "the transfer ended before the catalog stopped; nothing was tested";

    ASSERT_TRUE(display.key(progress, "Escape"));   // the dialog's Cancel
    ASSERT_TRUE(plat::testing::waitForLine(boxLog, "not in the catalog", kBoundMs)) << diagnosis();
    const std::string told = readFile(boxLog);
    EXPECT_NE(std::string::npos, told.find("The catalog could not be reached.")) << told;
    ASSERT_TRUE(answerBoxesUntilTheEnd(display, progress)) << diagnosis();
    EXPECT_EQ("canceled", reply());

    // What the stopped program holds is what it held when the box came.
    ::kill(catalogPid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !alive(catalogPid); }, kBoundMs));
    expectEveryCopyCataloguedOrNamed(told, true);
    const auto made = copies();
    EXPECT_TRUE(std::any_of(made.begin(), made.end(), [&](const fs::path& p) { return named(told, p); })) << told;
    expectWholeCopies();
}

// A catalog program that stops answering, and nobody cancels: the run ends by
// itself once the program has said nothing for the bound (made short here),
// whenever it stopped. Stopped before the run, the run copies nothing and says
// the catalog could not be reached; stopped in the middle, the box names
// exactly the copies the catalog does not hold.
TEST_F(TransferProgram, ACatalogProgramThatStopsAnsweringEndsTheRunByItself) {
    for (const bool beforeTheRun : {true, false}) {
        SCOPED_TRACE(beforeTheRun ? "stopped before the run" : "stopped in the middle");
        startAfresh();
        makeCard(beforeTheRun ? 3 : 300);
        pid_t catalogPid = 0;
        std::unique_ptr<ProgramRun> catalogRun;
        if (beforeTheRun) {
            // Started by the user and serving, then stopped before any transfer reaches it.
            ProgramRun::Options o;
            o.env = {{"QUILLBASE_IDLE_MS", "3600000"}};
            o.logFile = logs / "Quillbase.log";
            catalogRun = std::make_unique<ProgramRun>(root.path() / "Program Files/Quillbase/Quillbase", o);
            ASSERT_TRUE(catalogRun->started());
            const fs::path socket = plat::classSocketPath("{3E7C1A50-9B2D-4F61-8A47-5D0C9E2B7F18}");
            ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }, kBoundMs)) << socket;
            catalogPid = catalogProgram();
            ASSERT_NE(0, catalogPid);
            ASSERT_EQ(0, ::kill(catalogPid, SIGSTOP));
        }
        startMonitor(nullptr, {{"VOREL_CATALOG_ANSWER_MS", "8000"}});
        insertCardAndAskForTransfer();
        if (!beforeTheRun) {
            catalogPid = stopCatalogProgramMidRun(20);
            ASSERT_NE(0, catalogPid) << diagnosis();
        }
        ASSERT_TRUE(plat::testing::waitForLine(boxLog, "The catalog could not be reached.", 4 * kBoundMs))
            << diagnosis();
        const std::string told = readFile(boxLog);
        // The box waits for its answer; the program behind it has not woken.
        ::kill(catalogPid, SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return !alive(catalogPid); }, kBoundMs));
        if (beforeTheRun) {
            EXPECT_TRUE(copies().empty()) << told;
        } else {
            EXPECT_LT(copies().size(), 300u) << "the transfer ended before the catalog stopped; nothing was tested";
            EXPECT_NE(std::string::npos, told.find("not in the catalog")) << told;
            expectEveryCopyCataloguedOrNamed(told, true);
            expectWholeCopies();
        }
    }
}

// A cancel while the catalog program works, but slowly (its catalog on a slow
// device): slower than a moment, and slower than the while a cancelled run
// lets it say nothing. The program never stopped answering: no box says it
// could not be reached, and no copy it holds is named as not in the catalog.
TEST_F(TransferProgram, ACancelNamesNoCopyASlowCatalogProgramHolds) {
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    for (const char* pauseMs : {"2000", "6500"}) {
        SCOPED_TRACE(std::string("each batch written after ") + pauseMs + " ms");
        startAfresh();
        makeCard(300);
        startMonitor(&display, {{"QUILLBASE_ADD_PAUSE_MS", pauseMs}});
        insertCardAndAskForTransfer();
        const std::string progress = display.waitForWindow("^Transferring pictures$", kBoundMs);
        ASSERT_FALSE(progress.empty()) << diagnosis();
        ASSERT_TRUE(waitUntil([&] { return picturesBelow(dest).size() >= 10; }, 4 * kBoundMs)) << diagnosis();
        const pid_t catalogPid = catalogProgram();
        ASSERT_NE(0, catalogPid);
        ASSERT_TRUE(display.key(progress, "Escape"));
        ASSERT_TRUE(answerBoxesUntilTheEnd(display, progress)) << diagnosis();
        EXPECT_EQ("canceled", reply()) << diagnosis();
        // Whatever it was taking is in once it has ended (it ends soon after its last client).
        ASSERT_TRUE(waitUntil([&] { return !alive(catalogPid); }, 4 * kBoundMs)) << diagnosis();
        const std::string told = readFile(boxLog);
        EXPECT_EQ(std::string::npos, told.find("could not be reached")) << told;
        EXPECT_LT(copies().size(), 300u) << "the transfer ended before the cancel; nothing was tested";
        expectEveryCopyCataloguedOrNamed(told);
        expectWholeCopies();
    }
}

// The camera asks and then keeps the viewer waiting for its "transfer ok". The
// panel on the screen still takes the user's click on Exit: the program ends at
// once and the camera hears "canceled" (it used to be frozen for a minute, the
// click lost).
TEST_F(TransferProgram, ExitOnThePanelEndsTheWaitForTheCamera) {
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    makeCard(3);
    startMonitor(&display);
    insertCardAndAsk();
    const pid_t pid = viewer();
    const std::string panel = display.waitForWindow("^Lumora 4 Transfer$", kBoundMs);
    ASSERT_FALSE(panel.empty());
    // The Exit button (the fourth of the bottom row) while the wait goes on.
    ASSERT_TRUE(display.click(panel, 126 + 18, 123 + 18));
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kBoundMs)) << "the viewer did not end";
    EXPECT_EQ("canceled", reply());
    EXPECT_TRUE(copies().empty());
}

// The session ends while the viewer waits for the camera: it ends too, and the
// camera is not left waiting for a transfer that will not come.
TEST_F(TransferProgram, ASessionEndDuringTheWaitForTheCameraEndsTheViewer) {
    makeCard(3);
    startMonitor();
    insertCardAndAsk();
    const pid_t pid = viewer();
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, kBoundMs)) << "the viewer did not end";
    EXPECT_EQ("canceled", reply());
    EXPECT_TRUE(copies().empty());
}

// A card of real photographs beside one picture of each TIFF layout the
// image-file library's tests know (bilevel in every compression, fill and byte
// order, grey of 2 to 16 bits, palette, RGB of 8 and 16 bits, planar, tiled,
// big-endian, alpha, CMYK, Lab, JPEG in TIFF, floating point, several pages).
// Reading some of them used to write past the library's caller's buffer, and
// the viewer aborted in the middle of the transfer. Every picture comes over
// whole (a layout whose pixels the library refuses still is the user's
// picture): copied as taken, the card's bytes; with captions, the card's
// pixels with the caption (which names the picture) in it. Every copy is
// catalogued, the card hears the transfer is done, and no box comes: none
// names a picture that could not be read or a caption that could not be written.
TEST_F(TransferProgram, ACardOfManyTiffLayoutsIsCopiedWholeWithItsCaptions) {
    plat::testing::XDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    const auto photographs = plat::testing::wallpaperPhotographs(4);
    if (photographs.size() < 3) GTEST_SKIP() << "no photographs: plasma-workspace-wallpapers is not installed";
    for (const bool captions : {false, true}) {
        SCOPED_TRACE(captions ? "with captions" : "copied as taken");
        startAfresh();
        ASSERT_TRUE(setDword(kFileInfoKey, "CaptionCopy", captions ? 1 : 0));
        makeLayoutCard(photographs);
        if (HasFatalFailure()) return;
        startMonitor(&display);
        insertCardAndAskForTransfer();
        const pid_t pid = viewer();
        ASSERT_NE(0, pid);
        // A box (a fault, below) is answered as a person would, so that the run
        // comes to its end: a box has no caption of its own, so its window has
        // the program's name.
        const auto ended = [&] { return reply() == "canceled" || reply() == "error" || reply() == "transfer finish"; };
        ASSERT_TRUE(waitUntil([&] {
            std::string active = display.xdotool({"getactivewindow"});
            active = active.substr(0, active.find_first_of("\r\n"));
            if (!active.empty() && display.windowTitle(active) == "Lumora") display.key(active, "Return");
            return ended() || !alive(pid);
        }, 4 * kBoundMs, 500)) << diagnosis();
        EXPECT_EQ("transfer finish", reply()) << diagnosis();
        EXPECT_EQ("", readFile(boxLog)) << diagnosis();

        // The copies, named on from 500 in the card's order (the other case
        // still runs when some are missing).
        const auto made = picturesBelow(dest);
        EXPECT_EQ(cardNames.size(), made.size()) << diagnosis();
        if (made.size() != cardNames.size()) continue;
        const auto listed = inCatalog();
        for (size_t i = 0; i < made.size(); ++i) {
            const fs::path source = card / cardNames[i], copy = made[i];
            SCOPED_TRACE(cardNames[i] + " -> " + copy.string());
            EXPECT_EQ(1u, listed.count(copy.string())) << "not catalogued";
            if (!captions) {
                EXPECT_TRUE(readFile(source) == readFile(copy)) << "not the card's bytes";
                continue;
            }
            EXPECT_EQ(pixelSignature(source), pixelSignature(copy)) << "not the card's pixels";
            const std::string caption = captionOf(copy);
            EXPECT_NE(std::string::npos, caption.find(source.filename().string())) << "the caption: " << caption;
        }
    }
}
