// OK on the settings sheet when the registry cannot take the values: the user is
// told, the sheet comes back with what was chosen, and a later OK stores it.
#include "viewer/shell/settings/tests/SettingsFixture.h"

#include "viewer/shell/AppAcquireHost.h"
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/settings/ViewSettings.h"
#include "viewer/shell/ui/PropStatus.h"

#include "platform/lang/LangSource.h"
#include "platform/msg/MessageBox.h"

#include <QApplication>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "lumora_settings_sheet_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Writes to regular files fail while the limit is on, as on a disk that has
// filled up (the registry's database cannot grow, nor rewrite a page).
class FileWrites {
public:
    FileWrites() { ::getrlimit(RLIMIT_FSIZE, &normal_); }
    ~FileWrites() { Allow(); }
    void Refuse()
    {
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, normal_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
        refused_ = true;
    }
    void Allow()
    {
        if (!refused_) return;
        ::setrlimit(RLIMIT_FSIZE, &normal_);
        ::signal(SIGXFSZ, previous_);
        refused_ = false;
    }

private:
    rlimit normal_{};
    sighandler_t previous_ = SIG_DFL;
    bool refused_ = false;
};

class SettingsSheetSave : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        App();
        plat::lang::LanguageTables tables;
        std::string error;
        ASSERT_TRUE(plat::lang::ParseLangSource("language 0x0409\n61602 \"The operation could not be completed.\"\n",
                                                "sheet-save", &tables, &error))
            << error;
        TheLanguage().Bind(std::make_unique<plat::lang::LanguageLibrary>(tables), 0x0409);
        plat::setMessageBoxResponder([this](const plat::MessageBoxRequest& box) {
            told_.push_back(box.text);
            writes_.Allow();   // the disk has room again for the next OK
            return plat::kAnswerOk;
        });
    }
    void TearDown() override
    {
        plat::setMessageBoxResponder({});
        TheLanguage().Unbind();
        SettingsFixture::TearDown();
    }

    // Presses OK on each showing of the sheet; the first with the disk full.
    void PressOkEachTime(bool fullAtFirst)
    {
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, [this, fullAtFirst] {
            auto* sheet = dynamic_cast<CPropStatus*>(QApplication::activeModalWidget());
            if (!sheet || !sheet->isVisible()) return;
            if (++shown_ == 1 && fullAtFirst) writes_.Refuse();
            sheet->accept();
        });
        timer_->start(20);
    }

    std::unique_ptr<QTimer> timer_;
    FileWrites writes_;
    std::vector<std::string> told_;
    int shown_ = 0;
};

TEST_F(SettingsSheetSave, AFailedStoreIsToldAndTheSheetKeepsWhatWasChosen)
{
    CViewSettings settings;
    ASSERT_TRUE(settings.LoadSettings());
    settings.StartType = 1;   // what the user chose on the sheet
    PressOkEachTime(true);
    EXPECT_TRUE(RunAppSettingsSheet(&settings, nullptr));
    EXPECT_EQ((std::vector<std::string>{"The operation could not be completed."}), told_);
    EXPECT_EQ(2, shown_) << "the sheet did not come back after the failed store";
    uint32_t stored = 0;
    ASSERT_TRUE(UserDword(kStartUpKey, "StartType", &stored));
    EXPECT_EQ(1u, stored);
}

TEST_F(SettingsSheetSave, AStoreThatWorksSaysNothing)
{
    CViewSettings settings;
    ASSERT_TRUE(settings.LoadSettings());
    settings.StartType = 1;
    PressOkEachTime(false);
    EXPECT_TRUE(RunAppSettingsSheet(&settings, nullptr));
    EXPECT_TRUE(told_.empty());
    EXPECT_EQ(1, shown_);
}

}  // namespace
