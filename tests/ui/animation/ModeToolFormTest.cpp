// The Fractal Mode tool window: its pages follow the active window's mode, the Normal page names the
// drags, and the Select page's buttons choose and apply the selection box's action.
#include <QAction>
#include <QLabel>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvButtons.h"
#include "framework/controls/AdvToolPanel.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/ModeToolForm.h"
#include "ui/base/FractalManager.h"

namespace zv {
namespace {

class ModeToolFormTest : public test::FractalWindowTest {
protected:
  void SetUp() override {
    test::EnsureApplication();
    FLeft = ConfigManager().Fractal->MouseLeft;
    FRight = ConfigManager().Fractal->MouseRight;
    test::FractalWindowTest::SetUp();
  }
  void TearDown() override {
    test::FractalWindowTest::TearDown();
    ConfigManager().Fractal->MouseLeft = FLeft;
    ConfigManager().Fractal->MouseRight = FRight;
  }
  TModeToolForm* Form() {
    TToolPanel* panel = FMain->DockBar()->FindToolPanel(TModeToolForm::staticMetaObject);
    if (!panel) return nullptr;
    panel->Expand();
    return qobject_cast<TModeToolForm*>(panel->ToolForm());
  }
  std::array<int32_t, 6> FLeft{}, FRight{};
};

TEST_F(ModeToolFormTest, TheNormalPageNamesTheFirstDragOfEachAction) {
  TFractalConfiguration& fractal = *ConfigManager().Fractal;
  fractal.MouseLeft = {maSelect, maRotate, maDrag, maNothing, maStretch, maNothing};
  fractal.MouseRight = {maRotate, maNothing, maNothing, maZoom, maNothing, maNothing};
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(Open());
  form->UpdateMode();
  EXPECT_EQ(mpNormal, form->Page());
  // Modifier 0 comes before modifier 1, so the right drag wins over Shift + left drag.
  EXPECT_EQ(QStringLiteral("Right-drag"), form->ValueText("RotateValue"));
  EXPECT_EQ(QStringLiteral("Ctrl + Left-drag"), form->ValueText("PanValue"));
  EXPECT_EQ(QStringLiteral("Alt + Right-drag"), form->ValueText("ZoomValue"));
  EXPECT_EQ(QStringLiteral("Shift + Ctrl + Left-drag"), form->ValueText("StretchValue"));
  EXPECT_EQ(QStringLiteral("(nothing assigned)"), form->ValueText("SkewValue"));
}

TEST_F(ModeToolFormTest, ThePagesFollowTheModeAndTheButtonsSetIt) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  EXPECT_EQ(-1, form->Page()) << "no page without a fractal window";
  EXPECT_FALSE(form->Button("NormalButton")->isEnabled());
  EXPECT_EQ(QStringLiteral("Fractal Mode"), form->windowTitle());
  TFractalForm* window = Open();
  ASSERT_TRUE(window);
  EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Fractal Mode - ")));
  EXPECT_FALSE(form->Button("SwitchButton")->isEnabled()) << "the formula names no switch formula";
  form->Button("SelectButton")->Click();
  EXPECT_EQ(fmSelect, TFractalForm::GetMode());
  EXPECT_EQ(mpSelect, form->Page());
  EXPECT_TRUE(form->Button("SelectButton")->Down());
  // Crop needs no fit choice; the others offer it again.
  form->Button("SelectCropButton")->Click();
  EXPECT_EQ(saCrop, form->SelectAction());
  EXPECT_FALSE(form->Button("SelectResizeButton")->isEnabled());
  EXPECT_FALSE(form->Button("SelectStretchButton")->isEnabled());
  form->Button("SelectZoomOutButton")->Click();
  EXPECT_TRUE(form->Button("SelectResizeButton")->isEnabled());
  // The fit buttons set the window's own choice.
  form->Button("SelectStretchButton")->Click();
  window->UpdateCommands();
  EXPECT_TRUE(window->CommandSet().Action("Selection.Stretch")->isChecked());
  form->Button("SelectResizeButton")->Click();
  window->UpdateCommands();
  EXPECT_TRUE(window->CommandSet().Action("Selection.Resize")->isChecked());
  form->grab();  // paints the preview of the selection
  form->Button("NormalButton")->Click();
  EXPECT_EQ(fmNormal, TFractalForm::GetMode());
  EXPECT_EQ(mpNormal, form->Page());
  CloseAll();
  EXPECT_EQ(-1, form->Page());
  EXPECT_FALSE(form->Button("SelectButton")->isEnabled());
}

TEST_F(ModeToolFormTest, ApplyZoomsIntoTheSelectionAsTheChosenAction) {
  TModeToolForm* form = Form();
  ASSERT_TRUE(form);
  TFractalForm* window = Open();
  ASSERT_TRUE(window);
  form->Button("SelectButton")->Click();
  ASSERT_TRUE(window->SelectionActive());
  form->Button("SelectZoomInButton")->Click();
  const int32_t steps = window->Document().GetHistoryCount();
  form->Button("SelectApplyButton")->Click();
  EXPECT_EQ(steps + 1, window->Document().GetHistoryCount());
}

}  // namespace
}  // namespace zv
