/*
 * The monitor's hidden main window, which starts the monitor after the boot wait, polls the
 * devices on a timer and on device messages, and closes down. OnStartMonitor builds the viewer
 * link (LumoraAPI) before the device control, and NotifyLoop hands each useful device index from
 * the device control to the viewer. closed_ is checked on every start path, so once OnClose has
 * run, neither polling nor the monitor starts again.
 */
#include "monitor/MainFrame.h"

#include "platform/desktop/Desktop.h"
#include "platform/msg/DeviceNotifications.h"
#include "platform/msg/Messaging.h"
#include "platform/msg/SessionEnd.h"

#include <QCoreApplication>

CMainFrame::CMainFrame(LanguageContext& language, MainFrameConfig config)
    : language_(language), config_(std::move(config)), settings_(std::make_unique<MonSettings>())
{
    // The receiver owns the window handle, and Handle() is empty without it, so it is made here,
    // before Create can list the window.
    receiver_ = std::make_unique<plat::MessageReceiver>(
        [this](uint32_t message, plat::WParam wParam, plat::LParam lParam) { return OnMessage(message, wParam, lParam); });
}

CMainFrame::~CMainFrame()
{
    // Teardown reverses the start: the timer stops before the device control is uninitialized, and
    // the MessageID registry key is removed only after the viewer link is gone.
    _EndPolling();
    if (deviceCtrl_)
        deviceCtrl_->Uninitialize();
    deviceCtrl_.reset();
    lumoraApi_.reset();
    LumoraAPI::DeleteMessageIdKey();
    settings_.reset();
    if (listed_) {
        plat::removeSessionEndWindow(Handle());
        plat::unregisterForDeviceNotifications(Handle());
        plat::unregisterTopLevelWindow(Handle());
    }
}

bool CMainFrame::Create(const std::string& title, std::string* error)
{
    if (!plat::registerTopLevelWindow(Handle(), title, plat::WindowState::Hidden, [] {}, error))
        return false;
    listed_ = true;
    plat::registerForDeviceNotifications(Handle());
    plat::addSessionEndWindow(Handle());
    return true;
}

plat::LResult CMainFrame::OnMessage(uint32_t message, plat::WParam wParam, plat::LParam lParam)
{
    switch (message) {
    case plat::kMsgCommand:
        if (wParam == kCmdStartMonitor)
            OnStartMonitor();
        return 0;
    case plat::kMsgTimer:
        if (wParam == kPollTimerId)
            OnTimer();
        return 0;
    case plat::kMsgDeviceChange:
        OnDeviceChange(static_cast<uint32_t>(wParam), reinterpret_cast<const plat::DeviceChange*>(lParam));
        return 1;
    case plat::kMsgQueryEndSession:
        // The query posts a close instead of closing here, so OnClose runs later from the message
        // queue.
        plat::postMessage(Handle(), plat::kMsgClose, 0, 0);
        return 1;
    case plat::kMsgEndSession:
        if (wParam)
            OnClose();
        return 0;
    case plat::kMsgClose:
        OnClose();
        return 0;
    default:
        return 0;
    }
}

void CMainFrame::OnStartMonitor()
{
    if (closed_ || deviceCtrl_)
        return;
    // 1. A close or the session's end during the wait: the monitor does not start.
    const bool waited = WaitAfterBoot(config_.clock, [this] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return closed_;
    });
    if (!waited || closed_)
        return;
    // 2.
    lumoraApi_ = std::make_unique<LumoraAPI>(settings_.get(), config_.viewer);
    lumoraApi_->Initialize(language_);
    // 3.
    deviceCtrl_ = std::make_unique<DeviceCtrl>(settings_.get(), config_.devices);
    deviceCtrl_->Initialize();
    // 4.
    _StartPolling();
}

void CMainFrame::_StartPolling()
{
    if (polling_ || closed_)
        return;
    polling_ = plat::setTimer(Handle(), kPollTimerId, config_.pollMs);
}

void CMainFrame::_EndPolling()
{
    if (polling_)
        plat::killTimer(Handle(), kPollTimerId);
    polling_ = false;
}

void CMainFrame::NotifyLoop(int first, int last)
{
    // Both pointers are tested again on each step, so the loop stops as soon as either one has
    // been reset.
    for (int index = first; index <= last && deviceCtrl_ && lumoraApi_; ++index) {
        if (deviceCtrl_->IsUseful(index))
            lumoraApi_->SendMsgToView(index, deviceCtrl_->GetDriverName(index), deviceCtrl_->GetCapabilityName(index));
    }
}

void CMainFrame::OnTimer()
{
    if (deviceCtrl_)
        NotifyLoop(0, deviceCtrl_->GetIndexCount() - 1);
}

int CMainFrame::_GetChangeDrive(const plat::DeviceChange* change)
{
    if (!change || change->deviceType != plat::kDeviceTypeVolume || change->unitMask == 0)
        return -1;
    // The mask is non-zero here, so the scan down from bit 31 stops at the highest set bit. With
    // units 2 and 4 set (mask 0x14) it returns 4; _NextChangeDrive(change, 4) then gives 2, and
    // after that -1.
    int drive = 31;
    while (!(change->unitMask & (1u << drive)))
        --drive;
    return drive;
}

int CMainFrame::_NextChangeDrive(const plat::DeviceChange* change, int after)
{
    for (int drive = after - 1; drive >= 0; --drive)
        if (change->unitMask & (1u << drive))
            return drive;
    return -1;
}

void CMainFrame::OnDeviceChange(uint32_t event, const plat::DeviceChange* change)
{
    if (!deviceCtrl_)
        return;
    switch (event) {
    case plat::kDeviceNodesChanged: {
        int index = 99;  // every class
        if (deviceCtrl_->IsDeviceStatusChange(index, false))
            NotifyLoop(index, index);
        break;
    }
    case plat::kDeviceArrival: {
        // Several drives may arrive in one event (two cards seen by the same poll): each is
        // looked at, from the highest letter down, not only the highest.
        for (int drive = _GetChangeDrive(change); drive >= 0; drive = _NextChangeDrive(change, drive)) {
            int index = drive;
            if (deviceCtrl_ && deviceCtrl_->IsDeviceStatusChange(index, false))
                NotifyLoop(index, index);
        }
        break;
    }
    case plat::kDeviceRemoveComplete: {
        int drive = _GetChangeDrive(change);
        if (drive >= 0) {
            for (; drive >= 0; drive = _NextChangeDrive(change, drive)) {
                int index = drive;
                // Each removed drive is marked as removed. The result is not needed, because a
                // removal announces nothing.
                deviceCtrl_->IsDeviceStatusChange(index, true);
            }
        } else {
            // Another kind of device went: polling is toggled.
            if (polling_)
                _EndPolling();
            else
                _StartPolling();
            return;
        }
        break;
    }
    default:
        break;
    }
    // Every handled device event turns polling back on if it was off. Only the toggle above
    // returns early, so that its choice is kept.
    if (!polling_)
        _StartPolling();
}

void CMainFrame::OnClose()
{
    if (closed_)
        return;
    // This is set first so that a boot wait still running sees it; a second close (from the
    // session's end and the close message) returns above. onClosed runs last, after the device
    // control is gone.
    closed_ = true;
    _EndPolling();
    if (deviceCtrl_) {
        deviceCtrl_->Uninitialize();
        deviceCtrl_.reset();
    }
    if (config_.onClosed)
        config_.onClosed();
}
