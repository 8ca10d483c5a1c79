#include "viewer/browser/view/ViewerView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "platform/gdi/Dib.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "platform/msg/MessageReceiver.h"
#include "viewer/browser/view/InfoEdit.h"
#include "viewer/browser/view/ThumbPaneWnd.h"
#include "viewer/browser/view/tests/FakeSource.h"
#include "viewer/sources/JqIfMngResult.h"
#include "viewer/art/ProgramArt.h"
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/ui/BmpBtnViewer.h"
#include "viewer/shell/ui/tests/CutTexts.h"

#include <atomic>
#include <functional>

namespace {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "browser_view_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class ViewerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        source.folders = {"100ABCDE", "101ABCDE"};
        for (int i = 0; i < 7; ++i) {
            const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
            source.pictures[name] = {};
            source.listed.push_back(name);
        }
        services.text = [](uint32_t id) { return "<" + std::to_string(id) + ">"; };
        services.box = [this](const BoxDecision& d, const std::string& text) {
            boxes.push_back(text + (d.icon == BoxIcon::Exclamation ? " !" : ""));
        };
        services.closeTarget = [this] { ++closes; };
        services.targetMessage = [this](int32_t id) { targetMessages.push_back(id); };
        services.accessState = [this](int32_t f) { access.push_back(f); };
        services.infoText = [](int32_t i) { return "picture " + std::to_string(i); };
        services.askOkCancel = [this](const std::string& text) {
            boxes.push_back(text);
            return answerOk;
        };
        services.suspendDeviceCheck = [this] { ++suspends; return true; };
        services.resumeDeviceCheck = [this] { ++resumes; return 0; };
        services.removeFiles = [](BrowserItemList& items, const std::string&) {
            for (BrowserItem& item : items)
                if (item.selected) item.removed = 1;
            return 0;
        };
        services.chooseFolder = [this](const std::string&) { return chosen; };
        services.driveKind = [this](const std::string&) { return drive; };
        services.statusReadable = [](const std::string& path) { return path != "/unreadable"; };
        services.saveFiles = [this](BrowserItemList&, const std::string& folder, const std::string& target) {
            saved.push_back(folder + " -> " + target);
            return 0;
        };
        services.setAttribute = [this](int32_t, bool, BrowserItemList&, const std::string&) { return attrResult; };
        services.removeFolder = [](const std::string&) { return 0; };
        services.openSelection = [this](BrowserItemList&, const std::string&) { ++opens; };
        MakeView();
    }

    void MakeView(ViewSettingsCopy settings = {}) {
        view.reset();
        settings.thumbSize = 64;
        view = std::make_unique<CViewerView>(source, settings, services);
        view->resize(900, 700);
        view->show();
    }

    // Lets the readers finish and the view handle what they posted.
    bool Settled() {
        return QTest::qWaitFor([&] {
            return view->Model().Idle() && !view->Model().Readers().Busy() && !view->Model().Items().empty() &&
                   view->Model().Items().cell(view->Model().Items().size() - 1).placed;
        }, 20000);
    }

    FakeSource source;
    ViewerViewServices services;
    std::vector<std::string> boxes;
    std::vector<int32_t> access;
    int closes = 0;
    std::vector<int32_t> targetMessages;
    int suspends = 0;
    int resumes = 0;
    bool answerOk = true;
    std::string chosen;
    DriveKind drive = DriveKind::Fixed;
    std::vector<std::string> saved;
    int32_t attrResult = 0;
    int opens = 0;
    std::unique_ptr<CViewerView> view;
};

// A view made without one of the services it cannot work without stops at
// once; the check names every one that is left out.
TEST_F(ViewerViewTest, RequiredServicesLeftOutAreNamed) {
    EXPECT_EQ("", MissingViewerViewServices(services));
    struct Case {
        const char* name;
        void (*clear)(ViewerViewServices&);
    };
    const Case cases[] = {
        {"text", [](ViewerViewServices& s) { s.text = nullptr; }},
        {"box", [](ViewerViewServices& s) { s.box = nullptr; }},
        {"askOkCancel", [](ViewerViewServices& s) { s.askOkCancel = nullptr; }},
        {"suspendDeviceCheck", [](ViewerViewServices& s) { s.suspendDeviceCheck = nullptr; }},
        {"resumeDeviceCheck", [](ViewerViewServices& s) { s.resumeDeviceCheck = nullptr; }},
        {"targetMessage", [](ViewerViewServices& s) { s.targetMessage = nullptr; }},
        {"closeTarget", [](ViewerViewServices& s) { s.closeTarget = nullptr; }},
    };
    for (const Case& c : cases) {
        ViewerViewServices left = services;
        c.clear(left);
        EXPECT_EQ(c.name, MissingViewerViewServices(left));
    }
    EXPECT_EQ("text, box, askOkCancel, suspendDeviceCheck, resumeDeviceCheck, targetMessage, closeTarget",
              MissingViewerViewServices(ViewerViewServices{}));
    // The optional ones may stay empty.
    ViewerViewServices optionalLeftOut = services;
    optionalLeftOut.help = nullptr;
    optionalLeftOut.dragOut = nullptr;
    EXPECT_EQ("", MissingViewerViewServices(optionalLeftOut));
}

TEST_F(ViewerViewTest, RemovingAFolderSaysWhenItsPicturesGoWithIt) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    answerOk = false;
    // none of its pictures is protected, and the removal still deletes them all
    view->RemoveFolder("101ABCDE");
    {
        std::lock_guard<std::mutex> lock(source.mutex);
        source.listed.clear();
        source.listResult = JqIfMngResult_NoPictures;
    }
    view->RemoveFolder("101ABCDE");
    EXPECT_EQ((std::vector<std::string>{"<61636>", "<61635>"}), boxes);
}

TEST_F(ViewerViewTest, OpeningAPictureWhileThumbnailsLoadLetsTheRestLoad) {
    // The reader waits at the fourth picture until the open request stops it.
    std::atomic<bool> held{false};
    std::atomic<bool> first{true};
    source.onThumb = [&](const std::string& name, const plat::Event* cancel) -> int32_t {
        if (name != "IMG_0003.JPG" || !first.exchange(false)) return 0;
        held = true;
        while (plat::waitFor(*cancel, 20) != plat::kWaitSignalled) {
        }
        return -96;
    };
    view->OpenTarget("Card");
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 20000));
    view->Model().Items().item(0).selected = true;
    view->OpenSelectionInViewer();
    EXPECT_EQ(1, opens);
    ASSERT_TRUE(Settled()) << "the thumbnails after the open request are never read";
}

// A double click while the folder is read again after the card changed: the
// read is done again after the open, so the pictures the card gained show.
TEST_F(ViewerViewTest, OpeningAPictureWhileTheFolderIsReadAgainKeepsWhatTheCardGained) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    std::atomic<bool> held{false};
    std::atomic<bool> first{true};
    source.onList = [&](const plat::Event* cancel) -> int32_t {
        if (!first.exchange(false)) return 0;
        held = true;
        while (plat::waitFor(*cancel, 20) != plat::kWaitSignalled) {
        }
        return -96;
    };
    {
        std::lock_guard<std::mutex> lock(source.mutex);
        source.pictures["IMG_0007.JPG"] = {};
        source.listed.push_back("IMG_0007.JPG");
    }
    view->Model().OnTargetFilesChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 20000));
    view->Model().Items().item(0).selected = true;
    view->OpenSelectionInViewer();
    EXPECT_EQ(1, opens);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Model().Items().size() == 8u; }, 20000))
        << "the read again was dropped by the open";
    ASSERT_TRUE(Settled());
}

// Requests that queued up while the open job runs (its dialog delivers them)
// open nothing more: one open at a time, and the next one after it is taken.
TEST_F(ViewerViewTest, OpenRequestsDuringAnOpenAreDropped) {
    services.openSelection = [this](BrowserItemList&, const std::string&) {
        ++opens;
        for (int i = 0; i < 3; ++i) view->OpenSelectionInViewer();
    };
    MakeView();
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->Model().Items().item(0).selected = true;
    view->OpenSelectionInViewer();
    EXPECT_EQ(1, opens);
    view->OpenSelectionInViewer();
    EXPECT_EQ(2, opens);
}

TEST_F(ViewerViewTest, OpeningTheTargetShowsTheFirstFolder) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(7u, view->Model().Items().size());
    EXPECT_EQ("100ABCDE", view->Model().Folder());
    EXPECT_EQ(1, view->Tree().topLevelItemCount());
    EXPECT_EQ(2, view->Tree().topLevelItem(0)->childCount());
    EXPECT_EQ(1, access.back());
    EXPECT_TRUE(boxes.empty());
    // Columns follow the pane's width: 900 - 4 - 247 = 649 wide, seven 85-pixel cells.
    EXPECT_EQ(15 + 6 * 85, view->Model().Items().cell(6).left);
}

TEST_F(ViewerViewTest, SizeChangeReadsAgainAndNarrowerPaneReflows) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->SetThumbSize(128);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(15 + 149, view->Model().Items().cell(1).left);
    view->resize(600, 700);   // pane 349 wide: two columns of 149
    EXPECT_EQ(15, view->Model().Items().cell(2).left);
}

TEST_F(ViewerViewTest, ErrorBoxesCloseOrGoOn) {
    view->ShowErrorBox(-99);
    view->ShowErrorBox(-90);
    view->ShowErrorBox(-118);
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(" !", boxes[0].substr(boxes[0].size() - 2));
    EXPECT_EQ(1, closes);
    view->ShowLibraryResult(2, false);
    EXPECT_EQ(1, closes);
    view->ShowLibraryResult(4, false);
    EXPECT_EQ(2, closes);
}

// A target that is gone is the main window's message, which its own watch may
// find too: the view hands it over and shows no box of its own, so the user is
// told once. A failure of one operation on a target still there is the view's box.
TEST_F(ViewerViewTest, ALostTargetIsToldByTheMainWindowOnly) {
    struct Case {
        const char* what;
        int32_t code;
        bool sessionLost;
        bool handedOver;
    };
    const Case cases[] = {
        {"a camera session lost under a failed copy", -114, true, true},
        {"a camera session lost under a missing file", -99, true, true},
        {"a camera no longer answering", -111, false, true},
        {"a camera without power", 100, false, true},
        {"a copy that failed", -114, false, false},
        {"a camera busy elsewhere", -107, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        targetMessages.clear();
        closes = 0;
        source.sessionLost = c.sessionLost;
        view->ShowErrorBox(c.code);
        if (c.handedOver) {
            EXPECT_EQ((std::vector<int32_t>{61667}), targetMessages);
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(0, closes);   // the main window closes the target after its box
        } else {
            EXPECT_TRUE(targetMessages.empty());
            EXPECT_EQ(1u, boxes.size());
        }
    }
    source.sessionLost = false;
}

TEST_F(ViewerViewTest, ListErrorReachesTheErrorBox) {
    source.listResult = -118;
    view->OpenTarget("Card");
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 20000));
    EXPECT_EQ(1u, boxes.size());
}

TEST_F(ViewerViewTest, DeletingPicturesClosesTheGaps) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    BrowserItems& items = view->Model().Items();
    items.item(1).selected = true;
    items.item(3).selected = true;
    items.item(3).record->protect = 1;
    view->Model().RecountSelection(false);
    answerOk = false;
    view->DeleteSelectedPictures();   // Cancel: nothing goes, the device check comes back
    EXPECT_EQ(7u, items.size());
    EXPECT_EQ("<61641>", boxes.back());
    EXPECT_EQ(1, resumes);
    answerOk = true;
    view->DeleteSelectedPictures();
    ASSERT_EQ(5u, items.size());
    EXPECT_EQ("IMG_0002.JPG", items.item(1).fileName);
    EXPECT_EQ(100, items.cell(1).left);
    EXPECT_EQ(0, view->Model().Counts().selected);
    EXPECT_EQ(2, suspends);
    EXPECT_EQ(2, resumes);
}

// A delete keeps the user's place in a long folder; only when what is left
// no longer reaches that far does the pane move up, and an empty folder is
// back at the top.
TEST_F(ViewerViewTest, DeletingKeepsThePlaceInThePane) {
    for (int i = 7; i < 140; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        source.pictures[name] = {};
        source.listed.push_back(name);
    }
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    auto* bar = view->findChild<QScrollBar*>();
    ASSERT_TRUE(bar);
    bar->setValue(600);
    ASSERT_EQ(600, bar->value());
    BrowserItems& items = view->Model().Items();
    struct Case {
        const char* what;
        size_t first, last;   // the pictures selected, by index
        bool keptPlace;
    };
    const Case cases[] = {{"one picture on show", 60, 60, true}, {"all but the first few", 5, 138, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = c.first; i <= c.last; ++i) items.item(i).selected = true;
        view->Model().RecountSelection(false);
        view->DeleteSelectedPictures();
        if (c.keptPlace) {
            EXPECT_EQ(600, bar->value());
        } else {
            EXPECT_EQ(0, bar->value());
            EXPECT_FALSE(bar->isEnabled());
        }
    }
}

TEST_F(ViewerViewTest, SavingChecksTheDestinationFirst) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->Model().Items().item(2).selected = true;
    view->SaveSelected();   // Cancel
    EXPECT_TRUE(saved.empty());
    chosen = "E:\\";
    drive = DriveKind::CdRom;
    view->SaveSelected();
    EXPECT_EQ("<61680>", boxes.back());
    chosen = "/media/disc/DCIM";   // any folder of a disc, not its root alone
    boxes.clear();
    view->SaveSelected();
    EXPECT_EQ((std::vector<std::string>{"<61680>"}), boxes);
    drive = DriveKind::Fixed;
    chosen = "/unreadable";
    view->SaveSelected();
    EXPECT_EQ("<61683>", boxes.back());
    chosen = "/home/pictures";
    view->SaveSelected();
    EXPECT_EQ((std::vector<std::string>{"100ABCDE -> /home/pictures"}), saved);
    EXPECT_EQ("/home/pictures", view->Settings().repFolder);
}

// With the uploader installed the local and web checks are shown, and the
// transfer button works only while one of them is set; without it they are not
// shown and every transfer is local.
TEST_F(ViewerViewTest, DestinationChecksDecideWhetherTransferWorks) {
    services.webUpload = true;
    ViewSettingsCopy settings;
    settings.checkLocal = 1;
    settings.checkWeb = 0;
    MakeView(settings);
    auto* local = view->findChild<QAbstractButton*>("checkLocal");
    auto* web = view->findChild<QAbstractButton*>("checkWeb");
    ASSERT_TRUE(local && web);
    EXPECT_TRUE(local->isVisible() && web->isVisible());
    EXPECT_EQ("<1055>", view->findChild<QLabel*>("captionLocal")->text().toStdString());
    EXPECT_EQ("<1056>", view->findChild<QLabel*>("captionWeb")->text().toStdString());
    EXPECT_TRUE(local->isChecked());
    EXPECT_FALSE(web->isChecked());
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->activateWindow();
    view->Pane().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Pane().hasFocus(); }, 20000));
    view->Pane().SelectAll();
    view->UpdateViewerButtons();
    ASSERT_TRUE(view->Buttons().transfer);
    struct Step {
        QAbstractButton* click;
        bool local, web, transfer;
    };
    const Step steps[] = {
        {local, false, false, false}, {web, false, true, true}, {local, true, true, true},
        {web, true, false, true},     {local, false, false, false},
    };
    for (const Step& step : steps) {
        step.click->click();
        EXPECT_EQ(step.local, view->Settings().checkLocal != 0);
        EXPECT_EQ(step.web, view->Settings().checkWeb != 0);
        EXPECT_EQ(step.local, local->isChecked());
        EXPECT_EQ(step.web, web->isChecked());
        EXPECT_EQ(step.transfer, view->Buttons().transfer);
        EXPECT_EQ(step.transfer, view->CommandEnabled(32811));
    }

    // No uploader: the checks are hidden, and a transfer goes to the local folder whatever they say.
    services.webUpload = false;
    settings.checkLocal = 0;
    MakeView(settings);
    EXPECT_FALSE(view->findChild<QAbstractButton*>("checkLocal")->isVisible());
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->activateWindow();
    view->Pane().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Pane().hasFocus(); }, 20000));
    view->Pane().SelectAll();
    view->UpdateViewerButtons();
    EXPECT_TRUE(view->Buttons().transfer);
}

// The picture buttons follow the part that has the focus: the information box
// greys them (Delete there would do nothing) and the pane gives them back. A
// window in front, as a box is, leaves them as the pane has them, also when
// they are worked out while it is up.
TEST_F(ViewerViewTest, PictureButtonsFollowTheFocus) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->Model().Items().item(0).selected = true;
    view->Model().RecountSelection(false);
    auto* info = view->findChild<CInfoEdit*>();
    ASSERT_TRUE(info);
    QWidget box;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
        bool enabled;
    };
    const Step steps[] = {
        {"pane", [&] { view->activateWindow(); view->Pane().setFocus(); },
         [&] { return view->Pane().hasFocus(); }, true},
        {"information box", [&] { info->setFocus(); }, [&] { return info->hasFocus(); }, false},
        {"pane again", [&] { view->Pane().setFocus(); }, [&] { return view->Pane().hasFocus(); }, true},
        {"a box in front", [&] { box.show(); box.activateWindow(); },
         [&] { return QApplication::activeWindow() == &box; }, true},
        {"the box gone", [&] { box.close(); view->activateWindow(); },
         [&] { return view->Pane().hasFocus(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(QTest::qWaitFor(step.done, 20000));
        if (QApplication::activeWindow() == &box) view->UpdateViewerButtons();   // as after a box's choice
        EXPECT_EQ(step.enabled, view->Buttons().remove);
        EXPECT_EQ(step.enabled, view->Buttons().open);
    }
}

// With the uploader the destination checks give their hint in the frame's
// status bar while the pointer is on them, and clear it when it leaves.
TEST_F(ViewerViewTest, DestinationChecksShowTheirHints) {
    services.webUpload = true;
    MakeView();
    std::vector<plat::WParam> hints;
    plat::MessageReceiver frame([&](uint32_t message, plat::WParam wParam, plat::LParam) {
        if (message == UM_SHOW_HINT) hints.push_back(wParam);
        return plat::LResult{0};
    });
    view->SetHintWindow(frame.handle());
    struct Step {
        const char* check;
        QEvent::Type event;
        plat::WParam hint;
    };
    const Step steps[] = {{"checkLocal", QEvent::Enter, 62415}, {"checkLocal", QEvent::Leave, 0},
                          {"checkWeb", QEvent::Enter, 62416},   {"checkWeb", QEvent::Leave, 0}};
    for (const Step& step : steps) {
        auto* check = view->findChild<QAbstractButton*>(step.check);
        ASSERT_TRUE(check);
        if (step.event == QEvent::Enter) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(check, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(check, &leave);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hints.empty(); }, 20000)) << step.check;
        EXPECT_EQ(step.hint, hints.back()) << step.check;
        hints.clear();
    }
}

// Keys in the folder tree: Delete asks to remove the folder marked there (never
// the root), and Page Up and Page Down do nothing in it.
TEST_F(ViewerViewTest, TreeKeysRemoveTheMarkedFolderAndDoNotPage) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    answerOk = false;
    QTreeWidget& tree = view->Tree();
    QTreeWidgetItem* second = tree.topLevelItem(0)->child(1);
    tree.setCurrentItem(second);
    QTest::keyClick(&tree, Qt::Key_PageUp);
    QTest::keyClick(&tree, Qt::Key_PageDown);
    EXPECT_EQ(second, tree.currentItem());
    QTest::keyClick(&tree, Qt::Key_Delete);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("<61636>", boxes.back());
    tree.setCurrentItem(tree.topLevelItem(0));
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(1u, boxes.size());
}

// "]" and "[" in the pane turn the selected thumbnails, as the Edit menu says.
TEST_F(ViewerViewTest, BracketKeysTurnTheSelection) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->activateWindow();
    view->Pane().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Pane().hasFocus(); }, 20000));
    BrowserItems& items = view->Model().Items();
    items.item(0).selected = true;
    items.item(0).record->blocks.front().block = plat::gdi::makeDib(8, 6, 24);   // pixels to turn
    view->Model().RecountSelection(false);
    QTest::keyClick(&view->Pane(), Qt::Key_BracketRight);
    EXPECT_EQ(1, items.item(0).record->rotation);
    QTest::keyClick(&view->Pane(), Qt::Key_BracketLeft);
    QTest::keyClick(&view->Pane(), Qt::Key_BracketLeft);
    EXPECT_EQ(3, items.item(0).record->rotation);
    EXPECT_EQ(0, items.item(1).record->rotation);
}

// A CreateThumbnail changed in the settings sheet holds at once: the folder on
// show is read again the new way, without opening the browser again.
TEST_F(ViewerViewTest, ThumbnailSettingChangedInTheSheetHoldsAtOnce) {
    ViewSettingsCopy stored;
    stored.createThumbnail = 1;
    stored.repFolder = "/home/pictures";
    services.settingsSheet = [] { return true; };
    services.viewSettings = [&stored] { return stored; };
    MakeView();
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    {
        std::lock_guard<std::mutex> lock(source.mutex);
        ASSERT_FALSE(source.buildFlags.empty());
        EXPECT_FALSE(source.buildFlags.back());
        source.buildFlags.clear();
    }
    view->OnCommand(kIdSettings);
    EXPECT_TRUE(view->Model().BuildFromPicture());
    EXPECT_EQ("/home/pictures", view->Settings().repFolder);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard<std::mutex> lock(source.mutex);
        return source.buildFlags.size() >= 7;
    }, 20000));
    ASSERT_TRUE(Settled());
    std::lock_guard<std::mutex> lock(source.mutex);
    for (bool flag : source.buildFlags) EXPECT_TRUE(flag);
}

// Protect on the one selected picture: its information text says so at once.
TEST_F(ViewerViewTest, TheInformationTextFollowsProtect) {
    services.infoText = [this](int32_t i) {
        std::lock_guard<std::recursive_mutex> lock(view->Model().ItemLock());
        return std::string("Protected: ") +
               (view->Model().Items().item(static_cast<size_t>(i)).record->protect ? "Yes" : "No");
    };
    services.setAttribute = [](int32_t kind, bool on, BrowserItemList& items, const std::string&) {
        for (BrowserItem& item : items)
            if (item.selected && kind == 1) item.record->protect = on ? 1 : 0;
        return 0;
    };
    MakeView();
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    view->Model().Items().item(2).selected = true;
    view->Model().RecountSelection(false);
    view->RefreshInfoText();
    auto* info = view->findChild<CInfoEdit*>();
    ASSERT_TRUE(info);
    EXPECT_EQ("Protected: No", info->toPlainText().toStdString());
    view->SetAttribute(1, true);
    EXPECT_EQ("Protected: Yes", info->toPlainText().toStdString());
    view->SetAttribute(1, false);
    EXPECT_EQ("Protected: No", info->toPlainText().toStdString());
}

TEST_F(ViewerViewTest, TurnedThumbnailsRecentreAndAMissingPictureAsksFirst) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    BrowserItems& items = view->Model().Items();
    items.item(0).selected = true;
    const int32_t x = items.cell(0).pictureX;
    items.item(0).record->width = 48;   // as a quarter turn leaves it
    items.item(0).record->height = 64;
    view->Model().RecentreSelected();
    EXPECT_EQ(x + 8, items.cell(0).pictureX);   // now upright: centred across
    EXPECT_EQ(items.cell(0).top + 3, items.cell(0).pictureY);
    attrResult = -99;
    answerOk = false;
    view->SetAttribute(2, true);
    EXPECT_EQ("<61643>", boxes.back());
    EXPECT_EQ(7u, items.size());
}

TEST_F(ViewerViewTest, FolderListChangesKeepOrDropTheFolderOnShow) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    source.folders = {"099ABCDE", "100ABCDE"};
    view->RebuildTree();
    EXPECT_EQ(7u, view->Model().Items().size());
    EXPECT_EQ("100ABCDE", view->Tree().currentItem()->text(0).toStdString());
    source.folders = {"101ABCDE"};
    view->RebuildTree();
    EXPECT_TRUE(view->Model().Items().empty());
    EXPECT_EQ(view->Tree().topLevelItem(0), view->Tree().currentItem());
}

TEST_F(ViewerViewTest, KeyboardTreeMovesChangeTheFolderAfterAPause) {
    view->OpenTarget("Card");
    ASSERT_TRUE(Settled());
    source.listed.resize(2);
    view->Tree().setCurrentItem(view->Tree().topLevelItem(0)->child(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Model().Folder() == "101ABCDE"; }, 20000));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(2u, view->Model().Items().size());
}

TEST_F(ViewerViewTest, DisplayModesShowAndHideThePanels) {
    EXPECT_EQ(0, view->Mode().Current());
    view->ApplyNextDisplayMode();
    EXPECT_EQ(1, view->Mode().Current());
    EXPECT_TRUE(view->Tree().isVisible());
    view->ApplyNextDisplayMode();
    view->ApplyNextDisplayMode();
    EXPECT_EQ(3, view->Mode().Current());
    EXPECT_FALSE(view->Tree().isVisible());
    EXPECT_EQ(44, view->Pane().x());
}

// The picture-size button draws its caption (each picture size) itself, and in
// every language the whole caption shows, once, without running under another
// control of the tool bar.
TEST_F(ViewerViewTest, PictureSizeButtonShowsItsWholeCaptionInEveryLanguage) {
    for (int row = 0; row < kLanguageCount; ++row) {
        const std::string language = kLanguageTable[row].name;
        SCOPED_TRACE(language);
        ASSERT_TRUE(TheLanguage().Bind("LumoraLang", row)) << "no language file for " << language;
        for (uint32_t size = 0; size < 4; ++size) {
            SCOPED_TRACE(size);
            ViewSettingsCopy settings;
            settings.imageSize = size;
            MakeView(settings);
            QApplication::processEvents();
            BmpBtnViewer* button = view->HoverButton(kIdPictureSize);
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(ButtonPictureCaption(button->ShownPicture()).isEmpty());
            for (const std::string& c : CutTexts(view.get()))
                ADD_FAILURE() << c;
            for (int32_t id : {kIdThumbSize, kIdHelp})
                EXPECT_FALSE(button->geometry().intersects(
                    view->HoverButton(id) ? view->HoverButton(id)->geometry() : QRect()))
                    << id;
        }
    }
    TheLanguage().Unbind();
}

}  // namespace
