/*
 * Decides which frame commands are enabled from focus, idle state and selection counts, and which
 * help line a menu selection shows; MenuHelp keeps the last shown id across calls, so a repeated
 * selection gives no new text.
 */
#include "viewer/browser/view/FrameRules.h"

#include "viewer/browser/view/ViewState.h"

bool IsFrameCommandEnabled(int32_t command, const FrameInputs& in) {
    const bool ready = in.idle && in.selected > 0 && in.paneFocus;
    // With no selection both are false, so they only narrow commands that already need one.
    const bool onlyUnprintable = in.selected > 0 && in.selectedWithoutThumb == in.selected;
    const bool onlySlow = in.selected > 0 && in.selectedMovies == in.selected;
    switch (command) {
    case kCmdSettings: case kCmdHelpTopics: case kCmdBarFolderTree: case kCmdBarInfoBox: return true;
    case kCmdBarOpenViewer: case kCmdSaveToFolder: case kCmdHide: case kCmdShow: case kCmdProtect: case kCmdUnprotect:
        return ready;
    case kCmdBarTransfer: return ready && (in.checkLocal || in.checkWeb);
    case kCmdIndexSheets: case kCmdIndexPrint: return ready && !onlyUnprintable;
    case kCmdBarPrint: return ready && in.selectedMovies == 0;
    case kCmdCopyInfo: return in.infoHasSelection && in.infoFocus && in.selected == 1;
    case kCmdSelectTransferMarked: case kCmdSelectUnmarked: case kCmdSelectProtected: case kCmdSelectUnprotected:
        return in.paneFocus && in.items > 0;
    case kCmdSelectAll:
        return in.treeHasItems && ((in.paneFocus && in.items > 0) || (in.selected == 1 && in.infoFocus));
    // E.g. 2 selected, both movies, makes onlySlow true and rotation off.
    case kCmdBarRotateRight: case kCmdBarRotateLeft: return ready && !onlySlow && !onlyUnprintable;
    case kCmdBarDelete:
        return in.idle && ((in.paneFocus && in.selected > 0) || (in.treeFocus && in.treeHasItems && !in.rootSelected));
    case kCmdFormatCard: return in.idle && in.treeFocus && in.rootSelected && in.treeHasItems;
    case kCmdBackToTransfer: return in.idle && in.targetConnected;
    // Commands not listed are always enabled.
    default: return true;
    }
}

MenuHelp::Result MenuHelp::Select(uint32_t id, uint32_t flags, bool hasMenu) {
    Result r;
    if (flags == 0xFFFF && !hasMenu) {
        kept_ = 0;
        r.show = Show::Reset;
        return r;
    }
    if (flags & 0x2870) {
        if (flags & 0x8000) {
            r.show = Show::Blank;
            // kept_ takes the new id only when an id was already kept, so a later plain selection
            // of that id gives no text.
            if (kept_ != 0) kept_ = id;
        } else {
            kept_ = 0;
            r.show = Show::Reset;
        }
        return r;
    }
    if (id == 0) {
        kept_ = 0;
        r.show = Show::Reset;
    } else if (id != kept_) {
        kept_ = id;
        r.show = Show::Text;
        r.textId = static_cast<int32_t>(id);
    }
    return r;
}
