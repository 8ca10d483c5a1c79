#include "viewer/shell/common/HelpRequest.h"

#include <utility>

namespace {

HelpHandler& Handler() {
    static HelpHandler handler;
    return handler;
}

}  // namespace

HelpHandler SetHelpHandler(HelpHandler handler) {
    return std::exchange(Handler(), std::move(handler));
}

const char* HelpPageOf(uint32_t contextId) {
    switch (contextId) {
    case 176:    // the built-in viewer's window
    case 1015:   // its buttons: turn left, turn right, zoom in, zoom out
    case 1009:
    case 1092:
    case 1090: return "03_Viewer/h003_Viewer.htm";
    default: return "01_Get_Started/h001_Get_Started.htm";
    }
}

bool RequestHelp(uint32_t contextId) {
    // A copy: the handler may replace itself while it runs (a closing main frame).
    const HelpHandler handler = Handler();
    if (!handler) return false;
    handler(contextId);
    return true;
}
