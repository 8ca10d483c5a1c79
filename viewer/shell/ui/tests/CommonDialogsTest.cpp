/*
 * Tests the logic behind the shared dialogs, then the dialogs themselves. The pure parts are
 * checked directly: WaitAnimation, the end-code and answer mappings, WaitMessageLayout,
 * OpenProgressState and FormatLang. Each dialog is run with DoModal while a timer queued
 * beforehand acts inside its event loop by posting worker messages, clicking buttons or closing
 * it. LangFixture supplies the language texts that the titles and labels are compared against.
 */
#include "viewer/shell/ui/CommonDialogLogic.h"
#include "viewer/shell/ui/FourChoiceDlg.h"
#include "viewer/shell/ui/OpenProgressDlg.h"
#include "viewer/shell/ui/OverwriteDlg.h"
#include "viewer/shell/ui/UiText.h"
#include "viewer/shell/ui/WaitMsgDlg.h"
#include "viewer/shell/ui/tests/UiTestSupport.h"

#include "viewer/shell/common/LanguageContext.h"
#include "viewer/shell/common/TextFormat.h"
#include "viewer/shell/common/ViewerMessages.h"

#include "platform/msg/Messaging.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

using CommonDialogs = LangFixture;

TEST(CommonDialogLogic, WaitAnimationRunsFromSixteenDownAndWraps)
{
    // The phase starts at 16 and falls by one per tick to 1, then wraps to 16, so 18 ticks give 16
    // down to 1, then 16, then 15.
    WaitAnimation a;
    std::vector<int> seen;
    for (int i = 0; i < 18; ++i) {
        seen.push_back(a.Phase());
        a.Tick();
    }
    EXPECT_EQ(seen.front(), 16);
    EXPECT_EQ(seen[15], 1);
    EXPECT_EQ(seen[16], 16);
    EXPECT_EQ(seen[17], 15);
}

TEST(CommonDialogLogic, AnswersAndEndCodes)
{
    // Only wParam 1 means success; any other value, 0 or 7 alike, ends as cancel.
    EXPECT_EQ(WorkerDoneEndCode(1), kEndOk);
    EXPECT_EQ(WorkerDoneEndCode(0), kEndCancel);
    EXPECT_EQ(WorkerDoneEndCode(7), kEndCancel);
    EXPECT_EQ(FourChoiceResult(1171), 1171);
    // No answer, as from the close box, maps to 1173.
    EXPECT_EQ(FourChoiceResult(std::nullopt), 1173);
    // The message sits 20 px down when Cancel is shown and 30 px down without it.
    EXPECT_EQ(WaitMessageLayout(true).y, 20);
    EXPECT_EQ(WaitMessageLayout(false).y, 30);
}

TEST(CommonDialogLogic, OpenProgressFollowsTheRemainingCount)
{
    // Three pictures give a range of 30, ten per picture. Each OnePictureDone adds 10 to the
    // position and lowers the remaining count.
    OpenProgressState s(3);
    EXPECT_EQ(s.RangeMax(), 30);
    EXPECT_EQ(s.Position(), 0);
    s.OnePictureDone();
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(s.Remaining(), 2);
    // Six calls for three pictures: the remaining count stops at 0 and the position at the 30
    // maximum, never past them.
    for (int i = 0; i < 5; ++i)
        s.OnePictureDone();
    EXPECT_EQ(s.Remaining(), 0);
    EXPECT_EQ(s.Position(), 30);
    // DelayElapsed reports true once and false on the next call.
    EXPECT_TRUE(s.DelayElapsed());
    EXPECT_FALSE(s.DelayElapsed());
}

TEST(CommonDialogLogic, LanguageTextsAreNotFormatStrings)
{
    // An argument is put in whole and never scanned again, so the "%s" inside "a%sb" stays
    // literal, and "%%" becomes a single percent sign.
    EXPECT_EQ(FormatLang("File \"%s\" %%", {std::string("a%sb")}), "File \"a%sb\" %");
    EXPECT_EQ(FormatLang("%d left", {int64_t(4)}), "4 left");
    // A lone % with no conversion after it is kept as typed, and the extra argument is unused.
    EXPECT_EQ(FormatLang("no slot %", {std::string("x")}), "no slot %");
}

TEST_F(CommonDialogs, WaitMessageEndsOnlyByTheWorker)
{
    // The title 62222 and the Cancel text come from the fixture's language: "Saving pictures" and
    // "Stop".
    CWaitMsgDlg dlg(62222, "Please wait", true);
    EXPECT_EQ(dlg.windowTitle(), "Saving pictures");
    EXPECT_EQ(dlg.CancelButton()->text(), "Stop");
    EXPECT_EQ(dlg.MessageLabel()->geometry().y(), 20);
    plat::WindowHandle h = dlg.handle();
    // The handle is copied into the lambda, and the post is queued so the message arrives inside
    // DoModal's loop.
    QTimer::singleShot(0, [h] { plat::postMessage(h, UM_WORKER_DONE, 1, 0); });
    EXPECT_EQ(dlg.DoModal(), kEndOk);

    CWaitMsgDlg quiet(62222, "x");
    EXPECT_TRUE(quiet.CancelButton()->isHidden());
    // reject() runs first and leaves the dialog open; only the worker's message 20 ms later ends
    // it, and wParam 0 gives kEndCancel.
    QTimer::singleShot(0, [&quiet] { quiet.reject(); });  // the close box does nothing
    QTimer::singleShot(20, [h = quiet.handle()] { plat::postMessage(h, UM_WORKER_DONE, 0, 0); });
    EXPECT_EQ(quiet.DoModal(), kEndCancel);
}

TEST_F(CommonDialogs, ShortLoadNeverShowsTheProgress)
{
    bool cancelled = false;
    COpenProgressDlg dlg(2, [&] { cancelled = true; });
    plat::WindowHandle h = dlg.handle();
    bool modalWhileRunning = false, onScreenWhileRunning = true;
    // Inside the loop, the dialog is already the active modal widget yet not on screen; then one
    // progress step and the end arrive before it ever shows.
    QTimer::singleShot(0, [&] {
        modalWhileRunning = QApplication::activeModalWidget() == &dlg;
        onScreenWhileRunning = dlg.OnScreen();
        plat::postMessage(h, UM_PROGRESS, 0, 0);
        plat::postMessage(h, UM_WORKER_DONE, 1, 0);
    });
    EXPECT_EQ(dlg.DoModal(), kEndOk);
    EXPECT_TRUE(modalWhileRunning) << "the other windows took input during the load";
    EXPECT_FALSE(onScreenWhileRunning);
    EXPECT_FALSE(dlg.State().Visible());
    // Two pictures give a maximum of 20; one UM_PROGRESS moves the bar to 10 and leaves 1
    // remaining.
    EXPECT_EQ(dlg.Progress()->maximum(), 20);
    EXPECT_EQ(dlg.Progress()->value(), 10);
    EXPECT_EQ(dlg.RemainingLabel()->text(), "1 pictures remaining");
    EXPECT_FALSE(cancelled);
}

TEST_F(CommonDialogs, ProgressCancelWaitsForTheJob)
{
    bool cancelled = false;
    COpenProgressDlg dlg(1, [&] { cancelled = true; });
    QTimer::singleShot(0, [&] {
        // Calling OnShowTimer directly puts the dialog on screen. Clicking Cancel calls the
        // callback, but the dialog stays open until the worker reports done with 0.
        dlg.OnShowTimer();
        EXPECT_TRUE(dlg.OnScreen());
        dlg.CancelButton()->click();
        EXPECT_TRUE(dlg.isVisible());
        plat::postMessage(dlg.handle(), UM_WORKER_DONE, 0, 0);
    });
    EXPECT_EQ(dlg.DoModal(), kEndCancel);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(dlg.State().Visible());
}

TEST_F(CommonDialogs, FourChoiceCloseBoxMeansCancel)
{
    CFourChoiceDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "File exists");
    // close() gives the close-box answer 1173; a clicked button gives its own id, here 1172.
    QTimer::singleShot(0, [&] { dlg.close(); });
    EXPECT_EQ(dlg.DoModal(), 1173);
    QTimer::singleShot(0, [&] { dlg.Button(1172)->click(); });
    EXPECT_EQ(dlg.DoModal(), 1172);
    // Enter with the focus where it starts (Cancel) goes on; it never stops the transfer.
    QTimer::singleShot(0, [&] {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : dlg.Button(1173);
        EXPECT_EQ(focus, dlg.Button(1173));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        if (dlg.isVisible()) dlg.close();
    });
    // Enter on the focused Cancel (1173) ends the dialog with 1170, not with 1173.
    EXPECT_EQ(dlg.DoModal(), 1170);
}

TEST_F(CommonDialogs, OverwriteForAll)
{
    // Argument 0 shows the message text, while argument 1 leaves the label empty.
    COverwriteDlg dlg(0);
    EXPECT_EQ(dlg.MessageLabel()->text(), "Some pictures did not fit.");
    // The for-all button ends with kEndOk and sets ForAll; reject ends with kEndCancel and leaves
    // ForAll false.
    QTimer::singleShot(0, [&] { dlg.Button(COverwriteDlg::kForAllButton)->click(); });
    EXPECT_EQ(dlg.DoModal(), kEndOk);
    EXPECT_TRUE(dlg.ForAll());
    COverwriteDlg other(1);
    EXPECT_TRUE(other.MessageLabel()->text().isEmpty());
    QTimer::singleShot(0, [&] { other.reject(); });
    EXPECT_EQ(other.DoModal(), kEndCancel);
    EXPECT_FALSE(other.ForAll());
}

TEST_F(CommonDialogs, MissingTextsShowEmptyAndTheFontFallsBack)
{
    // An id with no text gives an empty string. The bound language's dialog font is 11 pt; after
    // Unbind, its face falls back to the application's font.
    EXPECT_EQ(LangText(1), "");
    QFont f = DialogFont();
    EXPECT_EQ(f.pointSize(), 11);
    TheLanguage().Unbind();
    EXPECT_EQ(DialogFont().family(), QApplication::font().family());
    // With no language bound, the dialog still builds, with an empty title.
    CFourChoiceDlg dlg;  // built with no texts at all
    EXPECT_TRUE(dlg.windowTitle().isEmpty());
}

}  // namespace
