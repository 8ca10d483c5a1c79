#pragma once
// A wait of the UI thread that may last (a device that stops answering) keeps the
// program's windows alive without letting anything start under the waiting
// caller's feet. While a UiWait lives on the UI thread, its steps paint, lay out,
// move and resize windows and serve what workers send to the UI thread, but they
// hold back what would run the program's own code: clicks and keys, window
// closes and posted messages are kept and handed back, in their order, when the
// outermost wait ends; timers and socket notices are left to come again by
// themselves. Nothing the user does is lost.
//
// The ways out end such a wait at once (the caller's wait is then cut short and
// must say so): the program's Exit or the closing of its main window (see
// leavesProgram), the session's end, and the program quitting. The program is
// then leaving: from then on every UiWait ends at once and no message box is
// shown, since each would only hold up the end the user asked for.
#include <cstdint>

class QAction;
class QWidget;

namespace plat {

// Marks a control (the program's Exit) or a window (its main window) whose use
// or closing ends the program.
void leavesProgram(QWidget* controlOrWindow);
// The same for a menu's command (a window's File > Exit), chosen with a click or
// Return in its open menu.
void leavesProgram(QAction* menuCommand);

// Whether the program is on its way out (see above).
bool programLeaving();
// For tests that play a way out: the next test's program is not leaving.
void forgetProgramLeaving();

class UiWait {
public:
    UiWait();
    ~UiWait();
    UiWait(const UiWait&) = delete;
    UiWait& operator=(const UiWait&) = delete;

    // Lets the UI run for up to ms (0: only what is there now); on another
    // thread than the UI thread it only sleeps. False when the wait is to end now.
    bool step(uint32_t ms);

    // Whether the calling thread is the UI thread and a UiWait on it is open.
    static bool active();
};

}  // namespace plat
