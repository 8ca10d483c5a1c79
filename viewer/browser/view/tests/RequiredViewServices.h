#pragma once
// The view's required services, answered quietly, for tests that do not look
// at boxes, questions or the main window.
#include "viewer/browser/view/ViewerView.h"

inline void WireRequiredViewServices(ViewerViewServices& services) {
    if (!services.box) services.box = [](const BoxDecision&, const std::string&) {};
    services.askOkCancel = [](const std::string&) { return false; };
    services.suspendDeviceCheck = [] { return true; };
    services.resumeDeviceCheck = [] { return 0; };
    services.targetMessage = [](int32_t) {};
    services.closeTarget = [] {};
}
