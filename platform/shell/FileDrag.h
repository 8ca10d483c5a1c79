#pragma once
// Dragging pictures out of a window as files: a copy-only drag whose data are
// the files' URLs (see FileDragData).
#include "platform/shell/FileDragData.h"

#include <QPixmap>
#include <QPoint>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace plat {

enum class DragResult : int32_t {
    Dropped = 0,  // a target took the files (copy)
    Cancelled,    // let go over no target, Escape, or refused
    NoFiles,      // nothing to drag
};

// What runs when the button is let go over a target that takes the copy, and
// before that target hears of the drop, so that the files it is then told of
// are whole (a file manager takes the list it read while the files were
// carried, and copies from it at once). `prepare` may run an event loop of its
// own (a wait dialog) and says whether the drop goes ahead; a refused drop ends
// as cancelled and the target hears that the drag left it. While it runs, the
// pointer and the keys still belong to the drag and reach no window: Escape and
// clicks are handed to `interrupt` (a click's point on the screen; none for
// Escape).
// A modal window other than the preparation's own (`window`, while it shows
// one) that comes up meanwhile, a box about a pulled card say, could never be
// answered so: the drop is given up at once (the target gets nothing and hears
// that the drag left), the pointer and the keys are the program's again, and
// `abandon` tells the preparation, whose result no longer matters, to end.
struct DropPreparation {
    std::function<bool()> prepare;
    std::function<void(std::optional<QPoint>)> interrupt;
    std::function<const QWidget*()> window;
    std::function<void()> abandon;
};

// Starts the drag from `source` (UI thread; returns when the drag ends). The
// data object (paths or a provider) is taken over; the toolkit may keep it
// after the return, until the target has finished with it.
DragResult dragFilesOut(QWidget* source, FileDragData* data, DropPreparation preparation = {},
                        const QPixmap& pixmap = {});
DragResult dragFilesOut(QWidget* source, const std::vector<std::filesystem::path>& paths, const QPixmap& pixmap = {});

// Tests: the next drag shows nothing and ends with `result`; a scripted drop
// prepares and reads the files as a drop target would.
void scriptNextDrag(DragResult result);

}  // namespace plat
