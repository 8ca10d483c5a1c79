/*
 * Tests CMassStrage, the card source, on a CardFixture that maps drive E: to a temporary folder
 * holding a marker file. It covers DCF folder and file name rules, scans of the DCIM tree, and the
 * IsTargetStatus poll, which compares each scan with the previous one and reports file, folder,
 * card and drive changes. It also checks file listings and filters, attribute changes, chunked
 * copies with a progress callback, and formatting through a formatter injected with
 * SetDriveFormatter. The pause before a change is confirmed goes through SetQuietWait, so the
 * tests replace it to avoid sleeping and to change the card between scans.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/DosAttributes.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/FileOps.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/sources/MassStrage.h"
#include "viewer/sources/tests/CardFixture.h"

namespace fs = std::filesystem;

namespace {

TEST(CardNames, FolderAndFileRules) {
    struct Case {
        std::string name;
        bool ok;
        std::string after;
    };
    // A folder name needs three digits from 100 to 999 followed by five characters; "10AABCDE"
    // fails because its third character is a letter. A lower-case name that passes is upper-cased
    // in place.
    const Case folders[] = {{"100ABCDE", true, "100ABCDE"}, {"099ABCDE", false, ""}, {"1000ABCD", false, ""},
                            {"100ABCD", false, ""},         {"100abcde", true, "100ABCDE"}, {"100AB-DE", false, ""},
                            {"999_____", true, "999_____"}, {"10AABCDE", false, ""}};
    for (Case c : folders) {
        std::string n = c.name;
        EXPECT_EQ(CDCIMFolder::IsDCFFolderName(n), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(n, c.after);
        }
    }
    // A file name needs four characters, four digits from 0001 to 9999 and an accepted extension:
    // JPG, TIF, MOV and RWQ pass here, PNG does not.
    const Case files[] = {{"ABCD0001.JPG", true, "ABCD0001.JPG"}, {"abcd0001.jpg", true, "ABCD0001.JPG"},
                          {"ABCD0000.JPG", false, ""},            {"ABC_0001.RWQ", true, "ABC_0001.RWQ"},
                          {"ABCD001.JPG", false, ""},             {"ABCD0001.PNG", false, ""},
                          {"ABCD0001.mov", true, "ABCD0001.MOV"}, {"AB-D0001.JPG", false, ""},
                          {"ABCD9999.TIF", true, "ABCD9999.TIF"}, {"ABCDX001.JPG", false, ""}};
    for (Case c : files) {
        std::string n = c.name;
        EXPECT_EQ(CDCIMFolder::IsDCFFileName(n), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(n, c.after);
        }
    }
}

class CardSource : public ::testing::Test {
protected:
    CardFixture card;
    CMassStrage source;
    void SetUp() override {
        source.SetRoot("E:");
        // Replaces the pause before a change is confirmed, so the scans run without sleeping.
        source.SetQuietWait([](uint32_t) {});
    }
};

// Counts only real files with valid names: ABCD0001 and abcd0002 count, so 2; ABCD0000, ABCD001
// and the folder named like a picture do not. 099ABCDE and 100AB-DE are skipped, and 101abcde is
// listed upper-cased.
TEST_F(CardSource, TreeChecksAndCounts) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    card.file("DCIM/100ABCDE/abcd0002.jpg");
    card.file("DCIM/100ABCDE/ABCD0000.JPG");
    card.file("DCIM/100ABCDE/ABCD001.JPG");
    card.folder("DCIM/100ABCDE/ABCD0003.JPG");  // a folder is never a picture
    card.file("DCIM/099ABCDE/ABCD0001.JPG");
    card.file("DCIM/100AB-DE/ABCD0001.JPG");
    card.folder("DCIM/101abcde");
    source.CheckRootFolder(false);
    source.CheckRootFolder(true);
    EXPECT_EQ(source.DcimFlag(), 1);
    EXPECT_EQ(source.OlderFlag(), 0);
    source.SetFolderPath("dcim");
    std::vector<std::string> folders;
    EXPECT_TRUE(source.ListDCFFolders(folders));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"100ABCDE", "101ABCDE"}));
    EXPECT_EQ(source.GetDCFFileCount("DCIM", "100ABCDE"), 2);
    EXPECT_TRUE(source.IsDCFFile("DCIM", "100ABCDE"));
    EXPECT_FALSE(source.IsDCFFile("DCIM", "101ABCDE"));
    EXPECT_TRUE(source.IsInputCFCard());
    EXPECT_TRUE(source.IsPowerOn());
}

// A tree without DCIM, holding only the older folder layout, is still counted as one folder that
// has files.
TEST_F(CardSource, OlderFolderAloneCountsOne) {
    card.file("IM01W200/ABCD0001.JPG");
    int32_t folders = 0, files = 0, has = 0;
    EXPECT_EQ(source._ChkFolderFile(&folders, &files, &has), 1);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(has, 1);
}

TEST(CardSourceMarker, VisibleMarkerIsAnotherKindOfCard) {
    // The false argument builds the card with its marker visible, and the source then reports the
    // drive as not its own.
    CardFixture card(false);
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    CMassStrage source;
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusNotOurs);
}

TEST_F(CardSource, ChangeCheck) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    // The first call sets the baseline and the second finds nothing new; each change is reported
    // once, then the next call returns 0 again.
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
    card.file("DCIM/100ABCDE/ABCD0002.JPG");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusFilesChanged);
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
    card.file("DCIM/101ABCDE/ABCD0001.JPG");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusFoldersChanged);
    // while the browser reads thumbnails folder changes are not reported
    source.SetAccessFlag(0);
    card.file("DCIM/102ABCDE/ABCD0001.JPG");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
    source.SetAccessFlag(1);
    // the card taken out: its folder is gone, the drive (a reader) stays
    fs::rename(card.card(), card.card().string() + "-out");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusNoCard);
    // the drive gone as well
    plat::DriveMap().removeManual('E');
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusNoPower);
}

TEST_F(CardSource, ChangingCardIsReportedWhenTwoScansAgree) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
    // After a change is seen, the source pauses 2000 ms and rescans until two scans agree. Pauses
    // 1 and 2 add ABCD0003 and ABCD0004, pause 3 adds nothing, so the third rescan matches and the
    // change is reported after exactly three pauses.
    int pauses = 0;
    source.SetQuietWait([&](uint32_t ms) {
        EXPECT_EQ(ms, 2000u);
        if (++pauses <= 2)  // the camera still writing
            card.file("DCIM/100ABCDE/ABCD000" + std::to_string(pauses + 2) + ".JPG");
    });
    card.file("DCIM/100ABCDE/ABCD0002.JPG");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusFilesChanged);
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), 0);
}

// The system's attribute store, remembering the name of every file whose
// attributes were read (each read opens the file).
class AttributeReadLog : public plat::AttributeBackend {
public:
    // Maps the descriptor back to the opened file's name through the /proc/self/fd link, then
    // hands the read to the system store.
    int fatGet(int fd, uint32_t* bits) const override {
        std::error_code ec;
        read.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string());
        return system().fatGet(fd, bits);
    }
    int fatSet(int fd, uint32_t bits) const override { return system().fatSet(fd, bits); }
    int xattrGet(int fd, std::string* value) const override { return system().xattrGet(fd, value); }
    int xattrSet(int fd, const std::string& value) const override { return system().xattrSet(fd, value); }
    // Mutable because the overrides are const but must still record each read.
    mutable std::vector<std::string> read;
};

// The main frame asks every two seconds while the browser is open: on an idle
// card of 1,200 pictures each ask may read the marker and the folders, but it
// opens none of the pictures, in the folder shown or in any other.
TEST_F(CardSource, WatchingAFullCardOpensNoPicture) {
    // i % 2 spreads the pictures over two folders: odd numbers go to 101ABCDE, even numbers to
    // 100ABCDE, 600 in each, all of size 0.
    for (int i = 1; i <= 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DCIM/%dABCDE/ABCD%04d.JPG", 100 + i % 2, i);
        card.file(name, 0);
    }
    AttributeReadLog log;
    source.SetAttributeBackend(&log);
    // An empty name means no folder is shown; repeating 100ABCDE checks that a scan with no change
    // opens nothing either.
    for (const char* shown : {"", "101ABCDE", "100ABCDE", "100ABCDE"})
        EXPECT_EQ(source.IsTargetStatus("E:", shown), 0) << shown;
    for (const std::string& name : log.read)
        EXPECT_EQ(name, CDCIMFolder::kMarkerFile);
    // At most one marker read per call, four calls in all.
    EXPECT_LE(log.read.size(), 4u);
    // The count still follows the card.
    card.file("DCIM/100ABCDE/ABCD1201.JPG");
    EXPECT_EQ(source.IsTargetStatus("E:", "100ABCDE"), JqIfMngResult_StatusFilesChanged);
}

// NOTE.TXT fails the name rules, so three pictures are listed: one marked by a lower-case path,
// one read-only and one hidden. The table fixes the count each filter mode gives, with and without
// skipping hidden files; mode 9 keeps all three.
TEST_F(CardSource, ListingsAndFilters) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG", 10);
    card.file("DCIM/100ABCDE/ABCD0002.JPG", 20);
    card.file("DCIM/100ABCDE/ABCD0003.TIF", 30);
    card.file("DCIM/100ABCDE/NOTE.TXT", 5);
    card.setAttributes("DCIM/100ABCDE/ABCD0002.JPG", plat::FileAttr::ReadOnly);
    card.setAttributes("DCIM/100ABCDE/ABCD0003.TIF", plat::FileAttr::Hidden);
    const std::string folder = "E:\\DCIM\\100ABCDE";
    FileInfoArray list;
    ASSERT_EQ(source.ListFiles(folder, list, nullptr), 0);
    ASSERT_EQ(list.size(), 3u);
    for (const FileListEntry& e : list) {
        EXPECT_EQ(e.folderName, "100ABCDE");
        EXPECT_EQ(e.folderId, 0);
        if (e.fileName == "ABCD0002.JPG") {
            EXPECT_EQ(e.protect, 1);
            EXPECT_EQ(e.size, 20u);
        }
        if (e.fileName == "ABCD0003.TIF") {
            EXPECT_EQ(e.hidden, 1);
        }
    }
    const std::vector<std::string> marks{"e:\\dcim\\100abcde\\abcd0001.jpg"};
    struct Case {
        bool skipHidden;
        int mode;
        size_t count;
    } cases[] = {{true, 0, 2}, {false, 1, 1}, {false, 2, 2}, {false, 3, 1}, {false, 4, 2}, {true, 4, 1}, {false, 9, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(source.ListFilesFiltered(folder, list, c.skipHidden, c.mode, marks, nullptr), 0);
        EXPECT_EQ(list.size(), c.count) << "mode " << c.mode << " skip " << c.skipHidden;
    }
    std::vector<std::string> names;
    ASSERT_EQ(source.ListDCFFileNames(names, folder, nullptr), 0);
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(CardSource, AbortEmptiesTheListAndSaysCancelled) {
    card.file("DCIM/100ABCDE/ABCD0001.JPG");
    // A manual-reset event created already signalled makes the listing stop at once.
    plat::Event abort = plat::Event::create(plat::Event::Reset::Manual, true);
    // The list starts with one entry to prove that cancelling empties it rather than leaving stale
    // results.
    FileInfoArray list{FileListEntry{}};
    EXPECT_EQ(source.ListFiles("E:\\DCIM\\100ABCDE", list, &abort), JqIfMngResult_Cancelled);
    EXPECT_TRUE(list.empty());
    std::vector<std::string> names{"x"};
    EXPECT_EQ(source.ListDCFFileNames(names, "E:\\DCIM\\100ABCDE", &abort), JqIfMngResult_Cancelled);
    EXPECT_TRUE(names.empty());
}

// Setting an attribute must not touch the modification time. Changes accumulate: Hidden survives
// after ReadOnly is cleared.
TEST_F(CardSource, Attributes) {
    const fs::path pic = card.file("DCIM/100ABCDE/ABCD0001.JPG");
    const int64_t mtime = [&] { plat::FileStatus st; plat::fileStatus(pic, &st); return st.mtime; }();
    ASSERT_EQ(source.SetFileAttribute("E:\\DCIM\\100ABCDE\\ABCD0001.JPG", true, plat::FileAttr::ReadOnly), 0);
    plat::FileStatus st;
    ASSERT_TRUE(plat::fileStatus(pic, &st));
    EXPECT_TRUE(st.attributes.isReadOnly());
    EXPECT_EQ(st.mtime, mtime);
    ASSERT_EQ(source.SetFileAttribute("E:\\DCIM\\100ABCDE\\ABCD0001.JPG", true, plat::FileAttr::Hidden), 0);
    ASSERT_EQ(source.SetFileAttribute("E:\\DCIM\\100ABCDE\\ABCD0001.JPG", false, plat::FileAttr::ReadOnly), 0);
    ASSERT_TRUE(plat::fileStatus(pic, &st));
    EXPECT_FALSE(st.attributes.isReadOnly());
    EXPECT_TRUE(st.attributes.has(plat::FileAttr::Hidden));
    EXPECT_EQ(source.SetFileAttribute("E:\\DCIM\\100ABCDE\\ABCD0009.JPG", true, 1), JqIfMngResult_NotFound);
}

struct Progress {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    int32_t answer = 0;
    // The first call always returns 0 so the copy goes on; from the second call on, the copy gets
    // the test's chosen answer.
    static int32_t record(uint64_t done, uint64_t total, void* ref) {
        auto* p = static_cast<Progress*>(ref);
        p->calls.emplace_back(done, total);
        return p->calls.size() >= 2 ? p->answer : 0;
    }
};

TEST_F(CardSource, ChunkedCopy) {
    const fs::path out = card.top() / "out";
    fs::create_directories(out);
    card.file("DCIM/100ABCDE/ABCD0001.JPG", 0);
    Progress empty;
    EXPECT_EQ(source.CopyCallBack("E:\\DCIM\\100ABCDE\\ABCD0001.JPG", (out / "a.jpg").string(), Progress::record, &empty), 0);
    ASSERT_EQ(empty.calls.size(), 1u);
    // An empty file still gets one progress call, reporting 0 of 0.
    EXPECT_EQ(empty.calls[0], std::make_pair(uint64_t{0}, uint64_t{0}));
    EXPECT_EQ(fs::file_size(out / "a.jpg"), 0u);

    card.file("DCIM/100ABCDE/ABCD0002.JPG", 128 * 1024 + 1);
    Progress full;
    EXPECT_EQ(source.CopyCallBack("E:\\DCIM\\100ABCDE\\ABCD0002.JPG", (out / "b.jpg").string(), Progress::record, &full), 0);
    // 128 KiB + 1 bytes needs a second chunk, and the last call reports the full size as both done
    // and total.
    EXPECT_EQ(full.calls.back(), std::make_pair(uint64_t{128 * 1024 + 1}, uint64_t{128 * 1024 + 1}));
    EXPECT_EQ(fs::file_size(out / "b.jpg"), 128u * 1024 + 1);

    Progress stop;
    stop.answer = 7;
    card.file("DCIM/100ABCDE/ABCD0003.JPG", 3 * 128 * 1024);
    // The second call answers 7, so the copy stops, returns 7 and leaves no partial destination
    // file.
    EXPECT_EQ(source.CopyCallBack("E:\\DCIM\\100ABCDE\\ABCD0003.JPG", (out / "c.jpg").string(), Progress::record, &stop), 7);
    EXPECT_FALSE(fs::exists(out / "c.jpg"));

    EXPECT_EQ(source.CopyCallBack("E:\\DCIM\\100ABCDE\\ABCD0009.JPG", (out / "d.jpg").string(), nullptr, nullptr),
              JqIfMngResult_NotFound);
    EXPECT_EQ(source.CopyCallBack("E:\\DCIM\\100ABCDE\\ABCD0002.JPG", (out / "none" / "d.jpg").string(), nullptr,
                                  nullptr),
              JqIfMngResult_Failed);
    // a card name cannot lead out of the card
    EXPECT_EQ(source.CopyCallBack("E:\\DCIM\\..\\..\\x", (out / "e.jpg").string(), nullptr, nullptr),
              JqIfMngResult_NotFound);
}

// Drive numbers count from A as 0, so 4 is E:, 5 is F: and 2 is C:. Only the removable E: reaches
// the formatter, which removes the marker to act as a fresh card; the root stays "E:".
TEST_F(CardSource, FormatOnlyRemovableThroughTheService) {
    CMassStrage::SetDriveFormatter({});
    EXPECT_EQ(source.FormatDrive(4), JqIfMngResult_FormatFailed);
    int calls = 0;
    CMassStrage::SetDriveFormatter([&](char letter) {
        ++calls;
        EXPECT_EQ(letter, 'E');
        fs::remove(card.card() / "Vorel001.dsc");
        return 0;
    });
    EXPECT_EQ(source.FormatDrive(4), 0);
    EXPECT_EQ(source.Root(), "E:");
    plat::DriveMap().addManual('F', card.top(), plat::DriveType::Fixed);
    EXPECT_EQ(source.FormatDrive(5), JqIfMngResult_FormatFailed);
    EXPECT_EQ(source.FormatDrive(2), JqIfMngResult_FormatFailed);  // C: is never formatted
    EXPECT_EQ(calls, 1);
    CMassStrage::SetDriveFormatter({});
}

}  // namespace
