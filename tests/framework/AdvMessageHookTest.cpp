/*
 * Checks how a message box chooses its default and cancel buttons, which number a button answers
 * with, and how an installed hook answers in place of the box. The current hook is shared by the
 * whole program. A test that changes it therefore puts the earlier one back before it ends.
 */
#include "framework/AdvMessageHook.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(AdvMessageHook, DefaultAndCancelButtonsFollowTheButtonSet) {
  // In the expected columns -1 means that the set offers no such button. OK wins over Yes as
  // default and No wins over OK as cancel button, so Yes, No, OK gives OK and No.
  const struct {
    TMsgDlgButtons buttons;
    int defaultButton;
    int cancelButton;
  } cases[] = {
      {0, -1, -1},
      {MsgDlgButtons({mbOK}), mbOK, mbOK},
      {MsgDlgButtons({mbOK, mbCancel}), mbOK, mbCancel},
      {MsgDlgButtons({mbYes, mbNo}), mbYes, mbNo},
      {MsgDlgButtons({mbYes, mbNo, mbCancel}), mbYes, mbCancel},
      {MsgDlgButtons({mbAbort, mbRetry, mbIgnore}), mbRetry, -1},
      {MsgDlgButtons({mbYes, mbNo, mbOK}), mbOK, mbNo},
      {MsgDlgButtons({mbYesToAll, mbNoToAll, mbHelp}), -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MsgDlgDefaultButton(c.buttons), c.defaultButton) << "buttons " << c.buttons;
    EXPECT_EQ(MsgDlgCancelButton(c.buttons), c.cancelButton) << "buttons " << c.buttons;
  }
}

TEST(AdvMessageHook, ButtonResultsAreTheModalResults) {
  const int expected[MsgDlgButtonCount] = {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 0};
  for (int b = 0; b < MsgDlgButtonCount; ++b) EXPECT_EQ(MsgDlgButtonResult(static_cast<TMsgDlgBtn>(b)), expected[b]);
  // A button is one bit of the set: these four take bits 0, 1, 8 and 9, together 771.
  EXPECT_EQ(MsgDlgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll}), 1 + 2 + 256 + 512);
}

TEST(AdvMessageHook, TheInstalledHookAnswersAndIsRemovedAfterwards) {
  IMessageDialogHook* before = &MessageDialogHook();
  {
    // The constructor installs the hook and the destructor removes it, so the inner block must end
    // before the last check.
    TRecordingMessageHook hook;
    EXPECT_EQ(&MessageDialogHook(), &hook);
    hook.QueueAnswer(mrYes);
    EXPECT_EQ(AdvMessageDlg("Save?", mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbCancel}), 12), mrYes);
    EXPECT_EQ(AdvMessageDlg("Again?", mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbCancel}), 0), mrCancel)
        << "with no answer queued the hook answers as Escape";
    ASSERT_EQ(hook.Calls().size(), 2u);
    EXPECT_EQ(hook.Calls()[0].text, "Save?");
    EXPECT_EQ(hook.Calls()[0].helpContext, 12);
  }
  EXPECT_EQ(&MessageDialogHook(), before);
}

TEST(AdvMessageHook, WithoutAHookTheBoxAnswersAsEscape) {
  IMessageDialogHook* previous = InstallMessageDialogHook(nullptr);
  // No is the cancel button of this set; the next set has none, so the answer falls back to
  // mrCancel.
  EXPECT_EQ(AdvMessageDlg("x", mtWarning, MsgDlgButtons({mbYes, mbNo}), 0), mrNo);
  EXPECT_EQ(AdvMessageDlg("x", mtWarning, MsgDlgButtons({mbAbort, mbRetry, mbIgnore}), 0), mrCancel);
  InstallMessageDialogHook(previous);
}

}  // namespace
}  // namespace zv
