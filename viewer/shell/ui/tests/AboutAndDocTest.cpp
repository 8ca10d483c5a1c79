/*
 * Checks three parts of the shell. CLumoraDoc's open step accepts only the drive root with code 9,
 * and each document keeps its own value. CAboutDlg takes its size, label texts, positions and font
 * from the language fixture and ends with 1 on a mouse click. CBrowserStatusBar posts its hint to
 * the frame only while the frame reports itself active.
 */
#include "viewer/shell/ui/AboutDlg.h"
#include "viewer/shell/ui/BrowserStatusBar.h"
#include "viewer/shell/ui/LumoraDoc.h"
#include "viewer/shell/ui/LumoraView.h"
#include "viewer/shell/ui/tests/UiTestSupport.h"

#include "viewer/shell/common/ViewerMessages.h"

#include "platform/msg/MessageReceiver.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <cstdlib>

namespace {

TEST(LumoraDoc, OnlyTheAutoPlayDriveRootPasses)
{
    CLumoraDoc doc;
    struct Case {
        const char* path;
        int code;
        bool ok;
    };
    // Only "E:\\" with code 9 passes; code 8, a file under the root, a bare drive letter and an
    // empty path each fail.
    for (Case c : {Case{"E:\\", 9, true}, Case{"E:\\", 8, false}, Case{"E:\\a.jpg", 9, false}, Case{"E:", 9, false},
                   Case{"", 9, false}})
        EXPECT_EQ(doc.OnOpenDocument(c.path, c.code), c.ok) << c.path << " " << c.code;
    // The one-argument call is checked with VOREL_OS_VERSION set (overwriting any value), and the
    // variable is removed afterwards so later tests do not see it.
    setenv("VOREL_OS_VERSION", "2.5.1.2600", 1);
    EXPECT_TRUE(doc.OnOpenDocument("E:\\"));
    unsetenv("VOREL_OS_VERSION");
}

// The document lives only for the shell's document step; the program goes on
// after it is gone (AppStartTest.AutoPlayDriveOpensInTheFirstCopy runs that
// step to an open target). Documents share nothing: each keeps its own value
// and answers the step alike while another exists.
TEST(LumoraDoc, DocumentsShareNothing)
{
    CLumoraDoc first;
    first.SetValue(3);
    {
        CLumoraDoc second;
        second.SetValue(5);
        EXPECT_EQ(first.Value(), 3);
        EXPECT_EQ(second.Value(), 5);
        EXPECT_TRUE(second.OnOpenDocument("E:\\", 9));
    }
    EXPECT_EQ(first.Value(), 3);
    EXPECT_TRUE(first.OnOpenDocument("E:\\", 9));
}

using AboutBox = LangFixture;

TEST_F(AboutBox, TextsArePlacedFromTheLanguageAndAClickCloses)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(400, 300));
    EXPECT_EQ(dlg.VersionLabel()->text(), "Ver.4.3.1");
    EXPECT_EQ(dlg.VersionLabel()->pos(), QPoint(24, 240));
    EXPECT_EQ(dlg.SecondLabel()->pos(), QPoint(24, 260));
    EXPECT_GT(dlg.VersionLabel()->width(), 0);
    EXPECT_EQ(dlg.font().pointSize(), 10);
    // The click is queued with a zero-delay timer so that it is sent once DoModal's event loop is
    // running.
    QTimer::singleShot(0, [&] {
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &click);
    });
    // The press at (5, 5) ends the dialog, and DoModal returns 1.
    EXPECT_EQ(dlg.DoModal(), 1);
}

TEST_F(AboutBox, StatusBarHintWhileTheMouseIsOverIt)
{
    std::vector<plat::WParam> hints;
    plat::MessageReceiver frame([&](uint32_t m, plat::WParam w, plat::LParam) {
        if (m == UM_SHOW_HINT)
            hints.push_back(w);
        return 0;
    });
    // While active is false, the first enter and leave post nothing. Once it is true, the two
    // enters post the hint 62418 only once, and the leave posts 0.
    bool active = false;
    CBrowserStatusBar bar;
    bar.SetFrame(frame.handle(), [&] { return active; });
    bar.MouseEntered();
    bar.MouseLeft();
    active = true;
    bar.MouseEntered();
    bar.MouseEntered();
    bar.MouseLeft();
    // The hints are posted rather than sent, so the queue is run before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(hints, (std::vector<plat::WParam>{62418, 0}));
}

}  // namespace
