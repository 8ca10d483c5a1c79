// The transfer windows read whole in every language: the panel, the picture
// selection and both progress dialogs, built with each installed language's
// texts and font and filled as a run fills them, show no text wider than its
// control and no text over another control.
#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/common/ViewerMessages.h"
#include "viewer/shell/settings/ViewSettings.h"
#include "viewer/shell/ui/tests/CutTexts.h"
#include "viewer/transfer/ui/AcquireDlg.h"
#include "viewer/transfer/ui/SelectImage.h"
#include "viewer/transfer/ui/TransPreviewDlg.h"
#include "viewer/transfer/ui/TransSimpleDlg.h"
#include "viewer/transfer/ui/tests/UiTestSupport.h"

#include "platform/lang/ToolkitLanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A panel host that offers the web upload, so the destination toggles show.
struct PanelHost : AcquireHost {
    CViewSettings settings;
    CViewSettings* Settings() override { return &settings; }
    bool WebUploadAvailable() override { return true; }
    plat::WindowHandle MainFrame() override { return {}; }
    void KillStatusTimer() override {}
    void ConnectTarget() override {}
    void ShowHelpTopic(uint32_t) override {}
    void RunSettingsSheet(QWidget*) override {}
    std::unique_ptr<TransferJob> MakeTransferJob(int32_t) override { return nullptr; }
};

// Texts that run into another control of the same window (a caption laid on a
// button on purpose lets the clicks through to it and is not counted).
std::vector<std::string> CrossingTexts(QWidget* window) {
    struct Placed {
        QWidget* widget;
        QRect at;
        std::string text;
    };
    std::vector<Placed> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->isWindow() || w->parentWidget() != window) continue;
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        controls.push_back({w, w->geometry(), text.toStdString()});
    }
    std::vector<std::string> crossing;
    for (const Placed& a : controls) {
        if (a.text.empty()) continue;
        for (const Placed& b : controls)
            if (b.widget != a.widget && a.at.intersects(b.at) && (b.text.empty() || &a < &b))
                crossing.push_back("\"" + a.text + "\" runs into " + b.widget->metaObject()->className() + " \"" +
                                   b.text + "\"");
    }
    return crossing;
}

// A progress dialog as a run leaves it: the caption, a four-figure count and a
// long picture name shown.
void FillAsARun(CTransProgressDlg& dialog) {
    dialog.OnMessage(UM_TRANSFER_TOTAL, 1234, 0);
    TransferFileReport report;
    report.remaining = 1234;
    report.path = "/work/VORL1234.JPG";
    dialog.OnMessage(UM_TRANSFER_FILE, 0, reinterpret_cast<plat::LParam>(&report));
    dialog.OnMessage(UM_TRANSFER_PROGRESS, 100, 0);
}

class LanguageFit : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override {
        plat::lang::UseToolkitLanguage("USA");
        TheLanguage().Unbind();
    }
};

TEST_F(LanguageFit, TransferWindowsShowTheirWholeTextInEveryLanguage) {
    PanelHost host;
    using Make = std::function<std::unique_ptr<QWidget>()>;
    const std::vector<std::pair<const char*, Make>> windows = {
        // The panel with each picture size on its size button, whose picture
        // draws the size's caption itself.
        {"transfer panel, picture size 0", [&host] { host.settings.ImageSize = 0; return std::make_unique<CAcquireDlg>(&host); }},
        {"transfer panel, picture size 1", [&host] { host.settings.ImageSize = 1; return std::make_unique<CAcquireDlg>(&host); }},
        {"transfer panel, picture size 2", [&host] { host.settings.ImageSize = 2; return std::make_unique<CAcquireDlg>(&host); }},
        {"transfer panel, picture size 3", [&host] { host.settings.ImageSize = 3; return std::make_unique<CAcquireDlg>(&host); }},
        {"picture selection", [] { return std::make_unique<CSelectImage>(); }},
        {"simple progress",
         [] {
             auto d = std::make_unique<CTransSimpleDlg>(
                 std::make_unique<FakeTransferJob>(std::make_shared<JobLog>(), true), 0);
             d->show();
             FillAsARun(*d);
             return d;
         }},
        {"preview progress",
         [] {
             auto d = std::make_unique<CTransPreviewDlg>(
                 std::make_unique<FakeTransferJob>(std::make_shared<JobLog>(), true), 0);
             d->show();
             FillAsARun(*d);
             return d;
         }},
    };
    for (int row = 0; row < kLanguageCount; ++row) {
        const std::string language = kLanguageTable[row].name;
        SCOPED_TRACE(language);
        ASSERT_TRUE(TheLanguage().Bind("LumoraLang", row)) << "no language file for " << language;
        for (const auto& [name, make] : windows) {
            SCOPED_TRACE(name);
            std::unique_ptr<QWidget> window = make();
            window->show();
            QApplication::processEvents();
            for (const std::string& c : CutTexts(window.get())) ADD_FAILURE() << c;
            for (const std::string& c : CrossingTexts(window.get())) ADD_FAILURE() << c;
            window->hide();
        }
    }
}

}  // namespace
