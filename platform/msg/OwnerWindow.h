#pragma once
// The window a box or question of another thread's work is shown over: its
// owner's window, found from the owner's handle. Called on the UI thread.
#include "platform/msg/WindowHandle.h"

class QWidget;

namespace plat {

// The top-level widget whose receiver has this handle, when that receiver
// lives on the calling thread; else null.
QWidget* ownerWindow(WindowHandle owner);

// A box shown over a top-most window is top-most too (its owner is, or the
// modal window now up is): it takes the input from the window under it, and
// beneath that window the user would face a window whose buttons do nothing.
// Call before the box is shown.
void keepAboveTopmost(QWidget* box, const QWidget* owner);

}  // namespace plat
