#include "viewer/shell/AppAcquireHost.h"

#include "viewer/shell/LumoraApp.h"
#include "viewer/shell/MainFrame.h"
#include "viewer/shell/ui/PropStatus.h"
#include "viewer/shell/ui/SheetLabels.h"
#include "viewer/shell/ui/UiText.h"

namespace {
constexpr uint32_t kTextSettingsTitle = 62701;
constexpr uint32_t kTextNotCompleted = 61602;
}

bool RunAppSettingsSheet(CViewSettings* settings, QWidget* parent)
{
    if (!settings)
        return false;
    CPropStatus sheet(LangText(kTextSettingsTitle), parent);
    sheet.LoadFromSettings(*settings);
    const CViewSettings before = *settings;
    // A registry that cannot be written (a full disk, a damaged hive) must not
    // lose the user's choices without a word: the failure is said, and the sheet
    // comes back with what was chosen, so OK can try again or Cancel give up.
    while (sheet.DoModal() == QDialog::Accepted) {
        sheet.SaveToSettings(settings);
        if (settings->SaveSettings())
            return true;
        ShowSheetMessage(&sheet, kTextNotCompleted, plat::MessageIcon::Exclamation);
    }
    *settings = before;
    return false;
}

CViewSettings* AppAcquireHost::Settings()
{
    return app_.Settings();
}

bool AppAcquireHost::WebUploadAvailable()
{
    return app_.WebUploadAvailable();
}

plat::WindowHandle AppAcquireHost::MainFrame()
{
    CMainFrame* frame = app_.MainFrame();
    return frame ? frame->Handle() : plat::WindowHandle{};
}

void AppAcquireHost::KillStatusTimer()
{
    if (CMainFrame* frame = app_.MainFrame())
        frame->KillStatusTimer();
}

void AppAcquireHost::ConnectTarget()
{
    if (CMainFrame* frame = app_.MainFrame())
        frame->ConnectTarget();
}

void AppAcquireHost::ShowHelpTopic(uint32_t contextId)
{
    if (CMainFrame* frame = app_.MainFrame())
        frame->ShowHelpTopic(contextId);
}

void AppAcquireHost::RunSettingsSheet(QWidget* parent)
{
    RunAppSettingsSheet(app_.Settings(), parent);
}

std::unique_ptr<TransferJob> AppAcquireHost::MakeTransferJob(int32_t)
{
    return std::make_unique<CtrlTransferJob>(&transferHost_);
}
