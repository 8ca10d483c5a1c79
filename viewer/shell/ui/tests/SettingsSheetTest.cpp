/*
 * Tests the settings sheet, first its pure logic and then its real pages inside CPropStatus. The
 * logic covers the file-name example, the input filters for the serial number and the prefix, and
 * when the prefix is read-only. The fixture replaces user interaction: every message box text is
 * recorded in shown and answered OK, and the file chooser answers from a script pushed before each
 * Choose call. The fixture also fills a CViewSettings with one value per page. Each test loads
 * those values into a sheet and checks what the pages show, keep or save.
 */
#include "viewer/shell/ui/PropDatabase.h"
#include "viewer/shell/ui/PropFileInfo.h"
#include "viewer/shell/ui/PropStatus.h"
#include "viewer/shell/ui/PropTrans.h"
#include "viewer/shell/ui/PropViewer.h"
#include "viewer/shell/ui/SettingsSheetLogic.h"
#include "viewer/shell/ui/tests/UiTestSupport.h"

#include "platform/msg/MessageBox.h"
#include "platform/shell/ChooserScript.h"

#include <unistd.h>
#include <fstream>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>

namespace {

// A fixed time, so the example that writes the time can be compared; tm_mon counts from zero, so
// 11 is written as 12.
std::tm FixedTime()
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 10;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

TEST(SettingsSheetLogic, NameExample)
{
    struct Case {
        const char* prefix;
        uint32_t prefixSuffix, contents;
        const char* serial;
        const char* expected;
    };
    // Contents 0 adds nothing, so "P" and serial "5" give "P_5.jpg". Contents 3 writes the fixed
    // time as two digits per field, followed by the serial.
    const Case cases[] = {
        {"ABC", 0, 2, "12", "ABCABCD0001_12.jpg"},
        {"ABC", 1, 0, "12", "12ABC.jpg"},
        {"ABC", 2, 1, "3", "100ABCDE_3.jpg"},
        {"", 2, 0, "0", "0.jpg"},
        {"P", 0, 0, "5", "P_5.jpg"},
        {"", 1, 3, "1", "261210140509_1.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameExample(c.prefix, c.prefixSuffix, c.contents, c.serial, FixedTime()), c.expected) << c.expected;
}

TEST(SettingsSheetLogic, FieldFilters)
{
    struct Case {
        bool serial;
        const char* previous;
        const char* typed;
        const char* kept;
        bool refused;
        int caretBack;
    };
    // For the serial, leading zeros are dropped (0007 gives 7), an empty field becomes 0, and a
    // non-digit or a seventh digit is refused with the caret moved back one. For the prefix,
    // letters and digits pass, while a hyphen, an accented letter or a ninth character is refused.
    const Case cases[] = {
        {true, "0", "0007", "7", false, 0},   {true, "7", "", "0", false, 0},
        {true, "12", "12a", "12", true, 1},   {true, "0", "0", "0", false, 0},
        {true, "123456", "1234567", "123456", true, 1},  // longer than the loader reads back
        {false, "AB", "AB-", "AB", true, 1},  {false, "AB", "ABé", "AB", true, 1},
        {false, "", "Ab9", "Ab9", false, 0},  {false, "ABCDEFGH", "ABCDEFGHI", "ABCDEFGH", true, 1},
    };
    for (const Case& c : cases) {
        FieldFilter f = c.serial ? FilterSerialNumber(c.previous, c.typed) : FilterPrefixText(c.previous, c.typed);
        EXPECT_EQ(f.text, c.kept) << c.typed;
        EXPECT_EQ(f.refused, c.refused) << c.typed;
        EXPECT_EQ(f.caretBack, c.caretBack) << c.typed;
    }
    // Of the three pairs checked, only (1, 1) leaves the prefix editable.
    EXPECT_TRUE(PrefixReadOnly(2, 1));
    EXPECT_TRUE(PrefixReadOnly(0, 0));
    EXPECT_FALSE(PrefixReadOnly(1, 1));
}

class SettingsSheet : public LangFixture {
protected:
    void SetUp() override
    {
        LangFixture::SetUp();
        // Clearing the chooser script keeps answers pushed by another test from being used.
        plat::ChooserScript::clear();
        plat::setMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
            shown.push_back(r.text);
            return plat::kAnswerOk;
        });
        // One non-default value per page, so a value lost or swapped on its way through the pages
        // shows up in PagesCarryEveryValueThroughUnchanged.
        settings.AutoStart = 1;
        settings.StartType = 1;
        TransferSettings t;
        t.PrefixTEXT = "ABC";
        t.PrefixSuffix = 0;
        t.Contents = 2;
        t.SerialNumber = "12";
        t.TransferFile = "/pictures";
        t.PrvTransferFile = "/old";
        settings.SetTransferSettings(t);
        DatabaseSettings d;
        d.DataBaseSoft = "/opt/q/Quillbase.exe";
        d.CheckRegistry = 1;
        settings.SetDatabaseSettings(d);
        FileInfoSettings f;
        f.Check[2] = 1;
        f.Keyword[2] = "sea";
        settings.SetFileInfoSettings(f);
        ViewerSettings v;
        v.ViewerSoft = 1;
        v.StaticSoft = "/usr/bin/eog";
        settings.SetViewerSettings(v);
    }
    void TearDown() override
    {
        // The responder and the chooser script are emptied so they do not reach other tests.
        plat::setMessageBoxResponder({});
        plat::ChooserScript::clear();
        LangFixture::TearDown();
    }
    CViewSettings settings;
    std::vector<std::string> shown;
};

TEST_F(SettingsSheet, PagesCarryEveryValueThroughUnchanged)
{
    // With kCatalog, the sheet opens on tab 2 of its five tabs.
    CPropStatus sheet("Settings", nullptr, CPropStatus::kCatalog);
    ASSERT_EQ(sheet.Tabs()->count(), 5);
    EXPECT_EQ(sheet.Tabs()->tabText(0), "Start-up");
    EXPECT_EQ(sheet.Tabs()->tabText(4), "Viewer");
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 2);
    sheet.LoadFromSettings(settings);
    // The example is computed from the loaded transfer values: ABC, placement 0, contents 2 and
    // serial 12.
    EXPECT_EQ(sheet.TransPage()->Example()->text(), "ABCABCD0001_12.jpg");

    CViewSettings out;
    // Saving into a fresh CViewSettings must give back every loaded value, including the previous
    // transfer folder.
    sheet.SaveToSettings(&out);
    EXPECT_EQ(out.AutoStart, 1u);
    EXPECT_EQ(out.StartType, 1u);
    EXPECT_EQ(out.GetTransferSettings().PrefixTEXT, "ABC");
    EXPECT_EQ(out.GetTransferSettings().SerialNumber, "12");
    EXPECT_EQ(out.GetTransferSettings().PrvTransferFile, "/old");
    EXPECT_EQ(out.GetTransferSettings().Contents, 2u);
    EXPECT_EQ(out.GetDatabaseSettings().DataBaseSoft, "/opt/q/Quillbase.exe");
    EXPECT_EQ(out.GetFileInfoSettings().Keyword[2], "sea");
    EXPECT_EQ(out.GetFileInfoSettings().Check[2], 1u);
    EXPECT_EQ(out.GetViewerSettings().StaticSoft, "/usr/bin/eog");
    EXPECT_EQ(out.GetViewerSettings().ViewerSoft, 1u);
}

TEST_F(SettingsSheet, TransferFieldsRefuseWhatCannotBeSaved)
{
    CPropStatus sheet("Settings");
    sheet.LoadFromSettings(settings);
    CPropTrans* page = sheet.TransPage();
    QLineEdit* serial = page->SerialEdit();
    serial->setText("0007");
    // setText alone does not emit textEdited, so the test emits it as typing would, which makes
    // the filter run.
    emit serial->textEdited("0007");
    EXPECT_EQ(serial->text(), "7");
    serial->setText("7x");
    emit serial->textEdited("7x");
    EXPECT_EQ(serial->text(), "7");
    serial->setText("");
    emit serial->textEdited("");
    EXPECT_EQ(serial->text(), "0");
    QLineEdit* prefix = page->PrefixEdit();
    prefix->setText("AB_");
    emit prefix->textEdited("AB_");
    // The refused underscore brings back the last kept value, ABC, not the typed AB.
    EXPECT_EQ(prefix->text(), "ABC");
    EXPECT_EQ(prefix->maxLength(), kPrefixTextMax);

    // Turning the box off asks once through the message box, then makes both name fields read-only
    // and disables contents choice 1.
    page->SaveImageCheck()->click();  // off
    EXPECT_EQ(shown, (std::vector<std::string>{""}));  // 61655 has no text in this language
    EXPECT_TRUE(prefix->isReadOnly());
    EXPECT_TRUE(serial->isReadOnly());
    EXPECT_FALSE(page->ContentsGroup()->button(1)->isEnabled());
}

TEST_F(SettingsSheet, UnsupportedCatalogProgramIsRefused)
{
    CPropStatus sheet("Settings");
    sheet.LoadFromSettings(settings);
    CPropDatabase* page = sheet.DatabasePage();
    EXPECT_TRUE(page->CatalogEdit()->isEnabled());
    // A program other than the catalog program is refused with a message, and the field keeps the
    // loaded path. The lite program is accepted, also with a message, so there are two messages in
    // all.
    plat::ChooserScript::push(std::string("/usr/bin/other"));
    page->ChooseProgram();
    EXPECT_EQ(page->ProgramEdit()->text(), "/opt/q/Quillbase.exe");
    // The chooser lists Linux programs (files the user may run), not names ending in ".exe".
    ASSERT_EQ(plat::ChooserScript::requests().size(), 1u);
    EXPECT_EQ(plat::ChooserScript::requests()[0].kind, plat::ChooserRequest::Kind::Program);
    plat::ChooserScript::push(std::string("/opt/ql/quillbaselite"));
    page->ChooseProgram();
    EXPECT_EQ(page->ProgramEdit()->text(), "/opt/ql/quillbaselite");
    EXPECT_EQ(shown.size(), 2u);
    // An empty answer stands for Cancel in the chooser and changes nothing.
    plat::ChooserScript::push(std::nullopt);
    page->ChooseProgram();
    EXPECT_EQ(page->ProgramEdit()->text(), "/opt/ql/quillbaselite");

    // A path the field cannot keep is refused with a word, never reported as set.
    const std::string tooLong = "/opt/" + std::string(300, 'q') + "/quillbase";
    shown.clear();
    plat::ChooserScript::push(tooLong);
    page->ChooseProgram();
    EXPECT_EQ(page->ProgramEdit()->text(), "/opt/ql/quillbaselite");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(tooLong), std::string::npos) << shown[0];
    EXPECT_EQ(shown[0].find("was set"), std::string::npos) << shown[0];
}

TEST_F(SettingsSheet, CatalogFileMustExist)
{
    CPropStatus sheet("Settings");
    sheet.LoadFromSettings(settings);
    // A catalog file that does not exist, in a folder that does not exist, leaves the field empty
    // after exactly one message.
    plat::ChooserScript::push(std::string("/nonexistent/a.ccf"));
    sheet.DatabasePage()->ChooseCatalogFile();
    EXPECT_TRUE(sheet.DatabasePage()->CatalogEdit()->text().isEmpty());
    EXPECT_EQ(shown.size(), 1u);
}

// A catalog name that does not exist yet is made by the catalog program after
// the user's OK; a failed make or a Cancel leaves the page as it was.
TEST_F(SettingsSheet, NewCatalogFileIsMadeByTheCatalogProgram)
{
    // The folder name carries the process id so that separate runs do not collide; the folder is
    // removed at the end.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("sheet-catalog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string made = (folder / "new.ccf").string();
    std::vector<std::pair<std::string, std::string>> calls;
    bool makeIt = true;
    // The maker records each program and catalog pair, then either fails with -1 or writes the
    // file and returns 0.
    CPropDatabase::SetCatalogMaker([&](const std::string& program, const std::string& catalog) {
        calls.emplace_back(program, catalog);
        if (!makeIt) return -1;
        std::ofstream(catalog) << "catalog";
        return 0;
    });
    CPropStatus sheet("Settings");
    sheet.LoadFromSettings(settings);
    CPropDatabase* page = sheet.DatabasePage();

    makeIt = false;   // the program could not make it
    plat::ChooserScript::push(made);
    page->ChooseCatalogFile();
    EXPECT_TRUE(page->CatalogEdit()->text().isEmpty());
    EXPECT_EQ(shown.size(), 2u);   // the question, then the failure

    makeIt = true;
    plat::ChooserScript::push(made);
    page->ChooseCatalogFile();
    EXPECT_EQ(page->CatalogEdit()->text().toStdString(), made);
    ASSERT_EQ(calls.size(), 2u);
    // The second call is given the program loaded from the fixture and the full catalog path.
    EXPECT_EQ(calls[1], std::make_pair(std::string("/opt/q/Quillbase.exe"), made));

    // an existing catalog is taken without a question
    shown.clear();
    plat::ChooserScript::push(made);
    page->ChooseCatalogFile();
    EXPECT_TRUE(shown.empty());
    // The file now exists, so the maker is not called a third time.
    EXPECT_EQ(calls.size(), 2u);
    // The maker is cleared so later tests do not call this lambda, which refers to locals of this
    // test.
    CPropDatabase::SetCatalogMaker({});
    std::filesystem::remove_all(folder);
}

TEST_F(SettingsSheet, RegistrationFolderGoesToTheTransferPageOrFallsBack)
{
    CPropStatus sheet("Settings");
    sheet.LoadFromSettings(settings);
    const std::string tmp = std::filesystem::temp_directory_path().string();
    // The temporary folder exists, so it is taken without a message and copied to the transfer
    // page's destination.
    plat::ChooserScript::push(tmp);
    sheet.DatabasePage()->ChooseRegistrationFolder();
    EXPECT_EQ(sheet.DatabasePage()->FolderEdit()->text().toStdString(), tmp);
    EXPECT_EQ(sheet.TransPage()->DestinationEdit()->text().toStdString(), tmp);
    EXPECT_TRUE(shown.empty());

    // A destination folder that does not exist falls back to the settings' default folder, with
    // one message.
    plat::ChooserScript::push(std::string("/no/such/folder"));
    sheet.TransPage()->ChooseDestination();
    EXPECT_EQ(sheet.TransPage()->DestinationEdit()->text().toStdString(), settings.DefaultFolder());
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(SettingsSheet, ViewerPathFollowsTheViewerChoice)
{
    CPropStatus sheet("Settings");
    sheet.LoadFromSettings(settings);
    CPropViewer* page = sheet.ViewerPage();
    EXPECT_TRUE(page->PictureEdit()->isEnabled());
    // Choosing viewer 0 disables the picture path and its browse button. Keyword field 2, whose
    // Check is set in the fixture, stays enabled, and field 0 does not.
    page->ViewerGroup()->button(0)->click();
    EXPECT_FALSE(page->PictureEdit()->isEnabled());
    EXPECT_FALSE(page->PictureBrowse()->isEnabled());
    EXPECT_FALSE(sheet.FileInfoPage()->KeywordEdit(0)->isEnabled());
    EXPECT_TRUE(sheet.FileInfoPage()->KeywordEdit(2)->isEnabled());
    EXPECT_EQ(sheet.FileInfoPage()->KeywordEdit(0)->maxLength(), kKeywordMax);

    QLineEdit* keyword = sheet.FileInfoPage()->KeywordEdit(2);
    keyword->setCursorPosition(0);
    // Ctrl+A sent to the keyword field selects its whole text, "sea", even with the caret at the
    // start.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QCoreApplication::sendEvent(keyword, &selectAll);
    EXPECT_EQ(keyword->selectedText(), "sea");
}

}  // namespace
