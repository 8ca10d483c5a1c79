#include "viewer/browser/JobProgress.h"
#include "viewer/browser/JobThreads.h"
#include "viewer/browser/PictureJobs.h"
#include "viewer/browser/PrintJob.h"
#include "viewer/browser/tests/JobTestSupport.h"
#include "viewer/sources/tests/LibraryFixture.h"

#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/common/ViewerMessages.h"

#include "platform/fs/FaultPoint.h"
#include "platform/fs/FileOps.h"
#include "platform/msg/Messaging.h"
#include "platform/msg/UiThread.h"
#include "platform/shell/ChooserScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <thread>

namespace fs = std::filesystem;

TEST(ProgressDialogLogic, CountsDownWholeFilesAndEndsByKind) {
    ProgressDialogLogic save(ProgressKind::Save, 3);
    EXPECT_EQ(save.RangeMax(), 30);
    save.OnProgress(20, 0);
    EXPECT_EQ(save.Remaining(), 1);
    EXPECT_EQ(save.EndCode(1), kEndOk);
    EXPECT_EQ(save.EndCode(0), kEndCancel);
    EXPECT_EQ(save.HideDelayMs(), 1000u);

    ProgressDialogLogic remove(ProgressKind::Remove, 2);
    EXPECT_EQ(remove.EndCode(0), kEndOk);
    EXPECT_EQ(remove.HideDelayMs(), 10000u);

    ProgressDialogLogic print(ProgressKind::Print, 0, 1);
    EXPECT_EQ(print.TitleId(), 62229u);
    print.OnProgress(4, 0);
    EXPECT_EQ(print.RangeMax(), 4);
    print.OnProgress(1, 1);
    EXPECT_EQ(print.Position(), 1);
    EXPECT_EQ(print.Remaining(), 3);
    EXPECT_EQ(ProgressDialogLogic(ProgressKind::Print, 0, 0).TitleId(), 62238u);
}

// The count under the bar names what the job counts: the save and delete jobs
// count pictures, a print (the index print too) counts pages, copies included,
// and the index-sheet job counts the sheet files it writes.
TEST(ProgressDialogLogic, TheRemainingCountNamesWhatItCounts) {
    struct Case {
        const char* what;
        ProgressKind kind;
        int32_t printMode;
        uint32_t textId;
        const char* english;
    };
    const Case cases[] = {
        {"save", ProgressKind::Save, 0, 62240, "2 pictures remaining"},
        {"delete", ProgressKind::Remove, 0, 62240, "2 pictures remaining"},
        {"print", ProgressKind::Print, 0, 62242, "2 pages remaining"},
        {"index-sheet files", ProgressKind::Print, 1, 62243, "2 sheets remaining"},
    };
    EnsureApplication();
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgressDialogLogic(c.kind, 2, c.printMode).CountTextId(), c.textId);
        JobProgressDialog dialog(c.kind, 2, c.printMode, [] {});
        if (c.kind == ProgressKind::Print) {   // the job posts its total first
            plat::sendMessage(dialog.handle(), UM_PROGRESS, 3, 0);
            plat::sendMessage(dialog.handle(), UM_PROGRESS, 1, 1);
        }
        std::vector<std::string> texts;
        for (QLabel* label : dialog.findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
        EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(c.english)), texts.end())
            << testing::PrintToString(texts);
    }
    TheLanguage().Unbind();
}

class JobDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override {
        src_ = lib_.folder("src");
        dst_ = lib_.folder("dst");
    }
    // One picture, A.JPG, in the source folder, and its list.
    BrowserItemList OnePicture() {
        WriteFile(src_ / "A.JPG", "x");
        BrowserItemList items;
        items.emplace_back("A.JPG", true);
        return items;
    }
    // Pages written as small PNG files into the destination folder.
    plat::gdi::PrintTarget PngPages() const {
        plat::gdi::PrintTarget target;
        target.kind = plat::gdi::PrintTarget::Kind::PngPages;
        target.name = dst_.string();
        target.dpi = 40;
        return target;
    }
    LibraryRoot lib_;
    fs::path src_, dst_;
    FileJobAccess access_;
};

TEST_F(JobDialogs, SaveRunsUnderItsDialogAndReportsFailuresToTheView) {
    BrowserItemList items;
    for (const char* n : {"A.JPG", "B.JPG"}) {
        WriteFile(src_ / n, "x");
        items.emplace_back(n, true);
    }
    RecordingOwner view;
    EXPECT_EQ(RunSaveJob(nullptr, view.handle(), items, access_, src_.string(), dst_.string()), 0);
    EXPECT_TRUE(fs::exists(dst_ / "B.JPG"));

    access_.copyFailures["A.JPG"] = -12;
    access_.freeSpace = 0;
    fs::remove(dst_ / "A.JPG");
    // the picture is still there and the destination full: saving failed
    EXPECT_EQ(RunSaveJob(nullptr, view.handle(), items, access_, src_.string(), dst_.string()), -91);
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.posted.empty());
    EXPECT_EQ(view.posted.back().message, UM_ERROR);
    EXPECT_EQ(intptr_t(view.posted.back().wParam), -91);
}

// A save whose copy fails tells the end that failed. The card's copy gives one
// code for every failure (-90 only for a destination that refuses writing), so
// a picture that cannot be read (a worn card, one pulled before the system
// unmounted it) must not be told as a full destination; a full one is, through
// the view (-91); a destination that fails otherwise is named as one that
// cannot be written. Nothing is left under the picture's name or beside it,
// and the card stays open (no code that closes it).
TEST_F(JobDialogs, ASaveWhoseCopyFailsTellsWhichEndFailed) {
    // Copies as the card source does: through the platform's copy.
    class CardCopy : public FileJobAccess {
    public:
        int32_t CopyFile(const std::string& source, const std::string& destination) override {
            const plat::FsResult r = plat::copyFile(source, destination);
            if (r.code == plat::FsError::WriteProtected || r.code == plat::FsError::AccessDenied) return -90;
            return r ? 0 : -114;
        }
    };
    struct Case {
        const char* what;
        plat::FsStep step;
        int errorNumber;
        uint64_t freeSpace;
        int32_t posted;        // the code the view is to tell, 0 for none
        const char* jobSays;   // the job's own box, or nullptr
    };
    const Case cases[] = {
        {"a picture that cannot be read", plat::FsStep::ReadSource, EIO, UINT64_MAX, 0,
         "The picture file could not be read."},
        {"a full destination", plat::FsStep::WriteTarget, ENOSPC, 0, -91, nullptr},
        {"a destination that fails a write", plat::FsStep::WriteTarget, EIO, UINT64_MAX, 0,
         "\"A.JPG\" is write-protected or cannot be written."},
        {"a destination that fails its sync", plat::FsStep::SyncTarget, EIO, UINT64_MAX, 0,
         "\"A.JPG\" is write-protected or cannot be written."},
        {"a write-protected destination", plat::FsStep::CreateTemp, EROFS, UINT64_MAX, 0,
         "\"A.JPG\" is write-protected or cannot be written."},
    };
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardCopy access;
        access.freeSpace = c.freeSpace;
        BrowserItemList items = OnePicture();
        RecordingOwner view;
        int32_t result = 0;
        {
            const plat::ScopedFsFault fault([&c](plat::FsStep step) { return step == c.step ? c.errorNumber : 0; });
            result = RunSaveJob(nullptr, view.handle(), items, access, src_.string(), dst_.string());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(result, c.posted);
        int32_t posted = 0;
        for (const Posted& p : view.posted)
            if (p.message == UM_ERROR) posted = int32_t(intptr_t(p.wParam));
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(access.asked, c.jobSays ? std::vector<std::string>{c.jobSays} : std::vector<std::string>{});
        EXPECT_EQ(access.suspended, 0) << "the card's check was not started again";
        EXPECT_TRUE(fs::is_empty(dst_)) << "a piece of the picture was left";
    }
    TheLanguage().Unbind();
}

// A job that finds the target gone (a camera removed or no longer answering, its
// session lost) shows no box of its own: the main window tells it once and
// closes the browser after its answer. The save hands its code to the view and
// leaves the device check paused; the delete gives its code to its caller.
TEST_F(JobDialogs, AJobThatFindsTheTargetGoneLeavesTheTellingToTheMainWindow) {
    struct Case {
        const char* what;
        bool save;
        std::function<void(FileJobAccess&, const fs::path& source)> fault;
        int32_t code;
    };
    const Case cases[] = {
        {"a save finds the picture missing and the camera not answering",
         true, [](FileJobAccess& a, const fs::path& source) { fs::remove(source); a.lastResult = -111; }, -111},
        {"a save's copy fails with the camera's session lost", true,
         [](FileJobAccess& a, const fs::path&) { a.copyFailures["A.JPG"] = -115; a.sessionLost = -111; }, -91},
        {"a delete fails with the camera not answering", false,
         [](FileJobAccess& a, const fs::path&) { a.deleteFailures["A.JPG"] = -111; }, -111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileJobAccess access;
        BrowserItemList items = OnePicture();
        c.fault(access, src_ / "A.JPG");
        RecordingOwner view;
        std::list<std::string> names = {"A.JPG"};
        const int32_t result = c.save ? RunSaveJob(nullptr, view.handle(), items, access, src_.string(), dst_.string())
                                      : RunRemoveFilesJob(nullptr, view.handle(), items, names, access, src_.string());
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(access.asked, std::vector<std::string>{});
        if (!c.save) continue;
        QCoreApplication::processEvents();
        ASSERT_FALSE(view.posted.empty());
        EXPECT_EQ(view.posted.back().message, UM_ERROR);
        EXPECT_EQ(intptr_t(view.posted.back().wParam), c.code);
        EXPECT_EQ(access.suspended, 1) << "the check of a target that went was started again";
    }
}

// The save's progress dialog waits a second before it appears. A copy that takes
// longer brings it up; a question that takes longer (the overwrite question
// here) does not: the user answers it with nothing laid over it. Until it
// appears the dialog is not on the screen at all (a window moved off the screen
// is pulled back into sight by some window managers), yet it is modal.
TEST_F(JobDialogs, TheSaveDialogStaysAwayWhileAQuestionIsOnScreen) {
    class Held : public FileJobAccess {
    public:
        int32_t CopyFile(const std::string& source, const std::string& destination) override {
            if (holdCopy) Hold();
            return FileJobAccess::CopyFile(source, destination);
        }
        OverwriteAnswer AskOverwrite(plat::WindowHandle owner, const std::string& file, bool several) override {
            if (!holdCopy) Hold();
            return FileJobAccess::AskOverwrite(owner, file, several);
        }
        void Hold() {
            held = true;
            for (int i = 0; i < 6000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        bool holdCopy = false;
        std::atomic<bool> held{false}, release{false};
    };
    struct Case {
        const char* what;
        bool holdCopy;
        bool revealed;
    };
    const Case cases[] = {
        {"a long copy", true, true},
        {"a long question", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(src_ / "A.JPG", "x");
        WriteFile(dst_ / "A.JPG", "old");   // asks whether to overwrite
        BrowserItemList items;
        items.emplace_back("A.JPG", true);
        Held access;
        access.holdCopy = c.holdCopy;
        access.overwrites = {OverwriteAnswer::Overwrite};
        bool revealed = false, onScreen = false, modal = false;
        QElapsedTimer since;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!access.held.load()) return;
            if (!since.isValid()) since.start();
            if (since.elapsed() < 2500) return;   // well past the dialog's one second
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<JobProgressDialog*>(w)) {
                    revealed = dialog->Revealed();
                    onScreen = dialog->isVisible() && !dialog->testAttribute(Qt::WA_DontShowOnScreen);
                    modal = QApplication::activeModalWidget() == dialog;
                }
            access.release = true;
            watch.stop();
        });
        watch.start(50);
        EXPECT_EQ(RunSaveJob(nullptr, RecordingOwner().handle(), items, access, src_.string(), dst_.string()), 0);
        EXPECT_TRUE(access.release.load());
        EXPECT_EQ(revealed, c.revealed);
        EXPECT_EQ(onScreen, c.revealed);
        EXPECT_TRUE(modal) << "the browser took input under the job";
    }
}

TEST_F(JobDialogs, RemoveJobsShowTheirFailures) {
    BrowserItemList items;
    WriteFile(src_ / "A.JPG", "x");
    items.emplace_back("A.JPG", true);
    std::list<std::string> names = {"A.JPG"};
    access_.deleteFailures["A.JPG"] = -90;
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA")));
    const plat::WindowHandle browser(77);
    EXPECT_EQ(RunRemoveFilesJob(nullptr, browser, items, names, access_, src_.string()), -90);
    TheLanguage().Unbind();
    ASSERT_EQ(access_.asked.size(), 1u);
    // over the browser, not ownerless once the progress dialog has gone
    EXPECT_EQ(access_.askedOwners, std::vector<plat::WindowHandle>{browser});
    // the picture that would not go is named, with the source's reason
    EXPECT_EQ(access_.asked[0], "The picture \"A.JPG\" could not be deleted.\n"
                                "\"A.JPG\" is write-protected or cannot be written.");

    fs::create_directories(src_ / "100XYZ");
    EXPECT_EQ(RunRemoveFolderJob(nullptr, browser, access_, (src_ / "100XYZ").string()), 1);
    EXPECT_FALSE(fs::exists(src_ / "100XYZ"));
    access_.folderResult = -5;
    EXPECT_EQ(RunRemoveFolderJob(nullptr, browser, access_, src_.string()), 0);
    EXPECT_EQ(access_.asked.size(), 2u);
    EXPECT_EQ(access_.askedOwners, (std::vector<plat::WindowHandle>{browser, browser}));
}

// A folder removal that failed says what happened: "not found" only when the
// folder was gone; a removal that stopped part way (a picture that would not go)
// says the folder is not deleted and pictures may be left, never that it was
// not found.
TEST_F(JobDialogs, AFailedFolderRemovalSaysWhatHappened) {
    struct Case {
        const char* what;
        int32_t sourceCode;
        uint32_t textId;
        const char* english;
    };
    const Case cases[] = {
        {"the folder was gone", -101, 61637, "The folder could not be found."},
        {"a picture would not go", -114, 61651,
         "The folder could not be deleted completely. Some of its pictures may still be there."},
        {"the card is write-protected", -90, 61651,
         "The folder could not be deleted completely. Some of its pictures may still be there."},
    };
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RemoveFolderFailureText(c.sourceCode), c.textId);
        access_.asked.clear();
        access_.folderResult = c.sourceCode;
        EXPECT_EQ(RunRemoveFolderJob(nullptr, plat::WindowHandle(), access_, src_.string()), 0);
        ASSERT_EQ(access_.asked.size(), 1u);
        EXPECT_EQ(access_.asked[0], c.english);
    }
    TheLanguage().Unbind();
}

TEST_F(JobDialogs, PrintAndIndexSheetsRunUnderTheSharedDialog) {
    BrowserItemList items = OnePicture();
    const plat::gdi::PrintTarget target = PngPages();
    EXPECT_EQ(RunPrintJob(nullptr, 1, items, access_, src_.string(), {}, target), 0);
    EXPECT_TRUE(fs::exists(dst_ / "page-001.png"));
    EXPECT_EQ(access_.readersStopped, 1);
    EXPECT_EQ(RunIndexSheetJob(nullptr, items, access_, src_.string(), dst_.string()), 0);
    EXPECT_TRUE(fs::exists(dst_ / "Sheet1.JPG"));
}

// The index print is a print: titled and counted as one, in pages; the sheet
// files have the index-sheet title and count sheets.
TEST_F(JobDialogs, TheIndexPrintCountsPagesAndTheSheetJobSheets) {
    BrowserItemList items = OnePicture();
    const plat::gdi::PrintTarget target = PngPages();
    ASSERT_TRUE(TheLanguage().Bind("LumoraLang", FindLanguageRow("USA")));
    // The dialog as it is shown (the jobs wait for it to be up).
    std::string title, count;
    class ShownDialog : public QObject {
    public:
        ShownDialog(std::string& title, std::string& count) : title_(title), count_(count) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* dialog = dynamic_cast<JobProgressDialog*>(watched);
            if (dialog && event->type() == QEvent::Show) {
                title_ = dialog->windowTitle().toStdString();
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    if (label->text().contains("remaining")) count_ = label->text().toStdString();
            }
            return false;
        }
        std::string& title_;
        std::string& count_;
    } shown(title, count);
    qApp->installEventFilter(&shown);
    EXPECT_EQ(RunPrintJob(nullptr, kPrintIndex, items, access_, src_.string(), {}, target), 0);
    EXPECT_EQ(title, "Printing pictures");
    EXPECT_NE(count.find("pages remaining"), std::string::npos) << count;
    title.clear();
    count.clear();
    EXPECT_EQ(RunIndexSheetJob(nullptr, items, access_, src_.string(), dst_.string()), 0);
    EXPECT_EQ(title, "Writing the index sheets");
    EXPECT_NE(count.find("sheets remaining"), std::string::npos) << count;
    qApp->removeEventFilter(&shown);
    TheLanguage().Unbind();
}

TEST_F(JobDialogs, SheetFolderComesFromTheFolderChooser) {
    plat::ChooserScript::clear();
    plat::ChooserScript::push(dst_.string());
    plat::ChooserScript::push(std::nullopt);
    EXPECT_EQ(ChooseSheetFolder(nullptr), dst_.string());
    EXPECT_EQ(ChooseSheetFolder(nullptr), "");
    ASSERT_EQ(plat::ChooserScript::requests().size(), 2u);
    EXPECT_EQ(plat::ChooserScript::requests()[0].kind, plat::ChooserRequest::Kind::Folder);
    plat::ChooserScript::clear();
    BrowserItemList none;
    EXPECT_EQ(RunIndexSheetJob(nullptr, none, access_, src_.string(), ""), 0);   // cancelled: nothing runs
}

// A job's worker may ask the user-interface thread for something after its
// dialog has ended (the print job resumes the device check then); the owner's
// join on that thread must serve it rather than wait for ever.
TEST_F(JobDialogs, JoiningServesWhatTheEndingWorkerAsksOfTheInterfaceThread) {
    struct AsksAtItsEnd : CJobThreadB {
        std::atomic<bool> served{false};
        uint32_t Run() override {
            plat::runOnUiThread([this] { served = true; });
            return 0;
        }
    } job;
    ASSERT_EQ(job.Start(), 1);
    job.Join();
    EXPECT_TRUE(job.served.load());
}

// Each job dialog is as wide as its title in the window manager's bar: a bold
// title centred between an icon and the window's buttons, in every language. A
// narrower one showed "Copyi... ures...".
TEST_F(JobDialogs, EachJobDialogIsWideEnoughForItsTitle) {
    struct Kind {
        ProgressKind kind;
        int32_t printMode;
    };
    const Kind kinds[] = {{ProgressKind::Save, 0}, {ProgressKind::Remove, 0}, {ProgressKind::Print, 0},
                          {ProgressKind::Print, 1}, {ProgressKind::Wait, 0}};
    for (int row = 0; row < kLanguageCount; ++row) {
        SCOPED_TRACE(kLanguageTable[row].name);
        ASSERT_TRUE(TheLanguage().Bind("LumoraLang", row));
        for (const Kind& k : kinds) {
            JobProgressDialog dialog(k.kind, 3, k.printMode, {});
            dialog.show();
            QApplication::processEvents();
            QFont bold = dialog.font();
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            EXPECT_GE(dialog.width(), metrics.horizontalAdvance(dialog.windowTitle()) + 6 * metrics.height())
                << dialog.windowTitle().toStdString();
            dialog.hide();
        }
        TheLanguage().Unbind();
    }
}
