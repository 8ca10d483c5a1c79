/*
 * Tests of the picture selection dialog. The choice and keep flag set before it shows mark the
 * radio group and check box. Ok returns the user's new values and Cancel the values as given. A
 * dialog given nothing marks no choice and reads -1.
 */
#include "viewer/transfer/ui/SelectImage.h"
#include "viewer/transfer/ui/tests/UiTestSupport.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>

namespace {
class SelectImageTest : public UiTest {};
}  // namespace

TEST_F(SelectImageTest, ShowsTheCallersChoiceAndReturnsTheNewOneOnOk) {
    CSelectImage dlg;
    dlg.setSelection(3);
    dlg.setKeep(1);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Select pictures");
    EXPECT_EQ(dlg.choices()->checkedId(), 3);
    // Each choice is named for the pictures its value takes.
    const char* const names[] = {"All pictures", "Transfer-marked pictures", "Pictures not marked for transfer",
                                 "Protected pictures", "Unprotected pictures"};
    // Button ids match the selection values 0 to 4, in the order of the names.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dlg.choices()->button(i)->text().toStdString(), names[i]) << i;
    EXPECT_TRUE(dlg.keepBox()->isChecked());

    // Clicking the keep box turns it from 1 to 0.
    dlg.choices()->button(1)->click();
    dlg.keepBox()->click();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.selection(), 1);
    EXPECT_EQ(dlg.keep(), 0u);
}

TEST_F(SelectImageTest, CancelLeavesTheValuesAsGiven) {
    CSelectImage dlg;
    dlg.setSelection(2);
    dlg.setKeep(0);
    dlg.show();
    // Changes made before Cancel are dropped.
    dlg.choices()->button(0)->click();
    dlg.keepBox()->click();
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.selection(), 2);
    EXPECT_EQ(dlg.keep(), 0u);
}

TEST_F(SelectImageTest, AFreshDialogMarksNoChoice) {
    CSelectImage dlg;
    dlg.show();
    EXPECT_EQ(dlg.selection(), -1);
    EXPECT_EQ(dlg.choices()->checkedId(), -1);
}
