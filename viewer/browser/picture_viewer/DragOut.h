#pragma once
// The drag of selected pictures out of the browser: the copy runs behind the
// wait dialog when the pictures are let go over a target that takes them,
// before that target hears of the drop.
#include "viewer/browser/picture_viewer/DragCopy.h"

#include "platform/shell/FileDrag.h"

#include <functional>
#include <memory>

class QPushButton;
class QWidget;

// Runs the copy job on a worker thread while the wait dialog (text 62223, with
// a cancel button that sets the job's cancel event) is shown; its result. The
// worker shares the state, so the job lives as long as the worker needs it.
// `cancel` points at the dialog's cancel button while it is shown.
int32_t RunDragCopyWithWaitDialog(const std::shared_ptr<const DragCopyState>& state, QWidget* parent,
                                  QPushButton** cancel = nullptr);

// The whole drag from the thumbnail pane: "NOT_PERMIT_ACCESS" made anew and
// "CANCEL_FILEDROP_EVENT" made for the job, the long operation announced
// (accessState(0)), the copy-only drag with the copy before the drop, then the
// events let go, "NOT_PERMIT_ACCESS" set and accessState(1). The copy has ended
// when this returns. reportFailure gets a copy failure. A box that comes up
// during the copy (the card was pulled) gives the drop up and stops the copy.
plat::DragResult DragPicturesOut(QWidget* source, DragCopyJob job, std::function<void(int32_t)> accessState,
                                 std::function<void(int32_t)> reportFailure);
