// Every language reads whole: the real dialogs, built with each installed
// language's texts and font, show no text wider than its control, and the
// toolkit's own buttons speak the same language.
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/ui/AboutDlg.h"
#include "viewer/shell/ui/FourChoiceDlg.h"
#include "viewer/shell/ui/OpenProgressDlg.h"
#include "viewer/shell/ui/OverwriteDlg.h"
#include "viewer/shell/ui/PropStatus.h"
#include "viewer/shell/ui/UiText.h"
#include "viewer/shell/ui/WaitMsgDlg.h"
#include "viewer/shell/ui/tests/CutTexts.h"
#include "viewer/shell/ui/tests/UiTestSupport.h"

#include "platform/lang/ToolkitLanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test starts the application. It ends by restoring the toolkit's English language and
// unbinding the texts, so one language does not carry into later tests.
class LanguageFit : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    void TearDown() override
    {
        plat::lang::UseToolkitLanguage("USA");
        TheLanguage().Unbind();
    }
};

TEST_F(LanguageFit, EveryDialogShowsItsWholeTextInEveryLanguage)
{
    using Make = std::function<std::unique_ptr<QWidget>()>;
    // Each entry builds a new dialog after a language is bound, so the dialog takes that
    // language's texts and font.
    const std::vector<std::pair<const char*, Make>> dialogs = {
        {"four choices", [] { return std::make_unique<CFourChoiceDlg>(); }},
        {"overwrite", [] { return std::make_unique<COverwriteDlg>(0); }},
        {"open progress", [] { return std::make_unique<COpenProgressDlg>(12, [] {}); }},
        {"wait", [] { return std::make_unique<CWaitMsgDlg>(62222, LangText(61601), true); }},
        {"about", [] { return std::make_unique<CAboutDlg>(); }},
        {"settings", [] { return std::make_unique<CPropStatus>("Settings"); }},
    };
    // Every row of the language table is bound in turn; a missing language file stops the whole
    // test at that row.
    for (int row = 0; row < kLanguageCount; ++row) {
        const std::string language = kLanguageTable[row].name;
        SCOPED_TRACE(language);
        ASSERT_TRUE(TheLanguage().Bind("LumoraLang", row)) << "no language file for " << language;

        // Japanese texts need a font that has their characters: the dialog font
        // falls back to one when the machine has it (scripts/install-deps).
        if (language == "JPN") {
            EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
            const QString sample = QString::fromStdString(LangText(62228));  // Cancel
            QFont font = DialogFont();
            // PreferDefault lets the font fall back to other families for missing characters.
            // Failing that, some installed Japanese family must hold the first character of the
            // Cancel text.
            font.setStyleStrategy(QFont::PreferDefault);
            bool anyHas = QFontMetrics(font).inFontUcs4(sample.toUcs4().front());
            for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
                anyHas = anyHas || QFontMetrics(QFont(family)).inFontUcs4(sample.toUcs4().front());
            EXPECT_TRUE(anyHas) << sample.toStdString();
        }

        // The toolkit's standard buttons: translated except in English.
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // Mnemonic ampersands are removed before the comparison.
        const std::string cancel = box.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString();
        if (language == "USA")
            EXPECT_EQ(cancel, "Cancel");
        else
            EXPECT_NE(cancel, "Cancel");

        for (const auto& [name, make] : dialogs) {
            SCOPED_TRACE(name);
            std::unique_ptr<QWidget> dialog = make();
            // The dialog is shown and pending events are run so the layouts settle before CutTexts
            // measures.
            dialog->show();
            QApplication::processEvents();
            std::vector<std::string> cut = CutTexts(dialog.get());
            // The settings sheet: each page as the user opens it.
            if (auto* tabs = dialog->findChild<QTabWidget*>()) {
                for (int page = 0; page < tabs->count(); ++page) {
                    tabs->setCurrentIndex(page);
                    QApplication::processEvents();
                    for (const std::string& c : CutTexts(dialog.get()))
                        cut.push_back(tabs->tabText(page).toStdString() + ": " + c);
                }
            }
            // Each report is a separate failure, so every cut text of a dialog is listed, not only
            // the first one.
            for (const std::string& c : cut)
                ADD_FAILURE() << c;
            dialog->hide();
        }
    }
}

}  // namespace
