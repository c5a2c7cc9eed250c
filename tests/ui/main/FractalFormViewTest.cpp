// The fractal window's switch to a related formula by the "SwitchOptions" bits, and the gradient
// pop-up's commands on the current layer: each one undo step, Replace through the browse dialog.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>

#include "compiler/CompParameters.h"
#include "document/FracParReaders.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "framework/GenSetup.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "tests/ui/main/MainWindowTest.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/MainForm.h"

namespace zv {
namespace {

// Mandel is the one entry with a switch section: it names Julia and hands the point under #pixel
// to Julia's seed parameter. Plain has the same loop without that section, so it serves as the
// formula that cannot switch.
const char* const ViewFormulas =
    "Mandel {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n"
    "switch:\n  type = \"Julia\"\n  seed = #pixel\n}\n\n"
    "Julia {\ninit:\n  z = #pixel\nloop:\n  z = sqr(z) + @seed\nbailout:\n  |z| <= 4\n"
    "default:\n  complex param seed\n  endparam\n}\n\n"
    "Plain {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\nbailout:\n  |z| <= 4\n}\n";

// Only the formula entry varies. The fixed size, centre and magnification matter to the tests: 64
// pixels span 4 units, so one pixel is 1/16 unit around -0.5/0.
std::string SetText(const std::string& entry) {
  return "Set {\nfractal:\n  title=\"Set\" width=64 height=48 layers=1\nlayer:\n  caption=\"Background\"\n"
         "mapping:\n  center=-0.5/0 magn=1\nformula:\n  filename=\"Switch.zfm\" entry=\"" +
         entry + "\" maxiter=64\n}\n";
}

// The browse dialog of Replace: answers with the file and entry it is given.
struct TChosenEntry {
  bool operator()(TFileTypeIndex kind, std::string& fileName, std::string& entryName, const std::string&,
                  const std::string&) {
    Kind = KindNumber(kind);
    fileName = File;
    entryName = Entry;
    // An empty File plays the user cancelling; any other value counts as a choice.
    return !File.empty();
  }
  std::string File, Entry;
  // Stays -1 until the dialog is asked for, so a command that never browses cannot pass for one
  // that did.
  int32_t Kind = -1;
};

// Runs each test in a main window with Switch.zfm in the test folder and the browse dialog
// answered by FDialogs. A test sets the options or the answer first, opens a window with Open,
// then drives the form directly and reads its document.
class FractalFormViewTest : public test::MainWindowTest {
protected:
  void SetUp() override {
    test::WriteFile(FFolder / "Switch.zfm", ViewFormulas);
    // SwitchOptions belongs to the shared configuration and outlives the test, so the value found
    // here is put back in TearDown.
    FSavedOptions = ConfigManager().Fractal->SwitchOptions;
    test::MainWindowTest::SetUp();
  }
  void TearDown() override {
    test::MainWindowTest::TearDown();
    ConfigManager().Fractal->SwitchOptions = FSavedOptions;
  }
  // Each window its own file: a second window on one entry would ask to revert.
  TFractalForm* Open(const std::string& entry) {
    const std::string file = FFolder / (entry + std::to_string(++FOpened) + ".zpr");
    test::WriteFile(file, SetText(entry));
    return OpenParameterEntry(file, "Set");
  }
  // The fixed name "g" keeps the name out of comparisons between two texts, and it is also the
  // entry to ask for when such a text is written to a gradient file.
  static std::string GradientText(TFractalForm& form) {
    return form.CurrentLayer()->GetGradient().SaveToText("g");
  }

  int32_t FSavedOptions = 0;
  TChosenEntry FDialogs;
  // std::ref makes the hook call FDialogs itself. With a copy, a File set later in a test would
  // not reach the dialog and Kind would never come back. FDialogs is declared first, so it
  // outlives the hook that refers to it.
  const TScopedModuleHook<bool(TFileTypeIndex, std::string&, std::string&, const std::string&, const std::string&)> FBrowse{
      Hooks().BrowseForEntry, std::ref(FDialogs)};
  int FOpened = 0;
};

TEST_F(FractalFormViewTest, SwitchModeNeedsAFormulaThatNamesOne) {
  TFractalForm* plain = Open("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->CanSwitch());
  // The request is ignored for a formula without a switch section, and the mode stays normal.
  plain->SetMode(fmSwitch);
  EXPECT_EQ(TFractalForm::GetMode(), fmNormal);
  TFractalForm* mandel = Open("Mandel");
  ASSERT_TRUE(mandel->CanSwitch());
  mandel->SetMode(fmSwitch);
  EXPECT_EQ(TFractalForm::GetMode(), fmSwitch);
  // The mode is read from the class and not from one window, so it is set back before the test
  // ends.
  mandel->SetMode(fmNormal);
}

TEST_F(FractalFormViewTest, WithoutANewWindowTheWindowItselfSwitchesInOneStep) {
  // soNewWindow is left out, which is what makes the switch happen in place.
  ConfigManager().Fractal->SwitchOptions = soUseColoring | soUseGradient;
  TFractalForm* form = Open("Mandel");
  const int steps = form->Document().GetHistoryCount();
  // The centre of the image is (32, 24). Column 16 gives -0.5 - 16 * 4/64 = -1.5 and row 24 gives
  // 0, and Mandel's switch section passes that point on as the seed.
  form->SwitchAt(QPoint(16, 24));
  EXPECT_EQ(TFractalForm::FractalForms().size(), 1u);
  TFormula& formula = form->CurrentLayer()->GetFormula();
  EXPECT_EQ(formula.EntryName(), "Julia");
  EXPECT_EQ(formula.Params().Find("seed", nsParameters)->Value()->GetValueText(), "-1.5/0");  // 4 units across 64 pixels, 16 left of the centre
  EXPECT_EQ(form->Document().GetTitle(), "Set");
  EXPECT_EQ(form->Document().GetHistoryCount(), steps + 1);
  EXPECT_EQ(form->Document().GetHistoryCaption(form->Document().GetHistoryIndex()), "Switch");
  // The window now holds Julia, which has no switch section of its own.
  EXPECT_FALSE(form->CanSwitch());
}

TEST_F(FractalFormViewTest, ANewWindowTakesTheDefaultSizeUnlessTheOptionsKeepTheSize) {
  // Both defaults differ from the 64 x 48 of the set, so the size of the new window tells where it
  // was taken from.
  ConfigManager().Fractal->DefaultWidth = 80;
  ConfigManager().Fractal->DefaultHeight = 60;
  for (const int32_t options : {soNewWindow, soNewWindow | soUseSize}) {
    ConfigManager().Fractal->SwitchOptions = options;
    TFractalForm* form = Open("Mandel");
    // Windows of the first round are not closed here, so the second round compares with a fresh
    // count and not with a fixed number.
    const size_t before = TFractalForm::FractalForms().size();
    form->SwitchAt(QPoint(32, 24));
    ASSERT_EQ(TFractalForm::FractalForms().size(), before + 1);
    TFractalForm* made = TFractalForm::FractalForms().back();
    EXPECT_EQ(made->CurrentLayer()->GetFormula().EntryName(), "Julia");
    EXPECT_EQ(made->Document().GetWidth(), options & soUseSize ? 64 : 80);
    EXPECT_EQ(made->Document().GetHeight(), options & soUseSize ? 48 : 60);
    // The window that was clicked keeps its own formula when the result goes to a new one.
    EXPECT_EQ(form->CurrentLayer()->GetFormula().EntryName(), "Mandel");
  }
}

TEST_F(FractalFormViewTest, EachGradientCommandIsOneUndoStep) {
  TFractalForm* form = Open("Plain");
  ASSERT_NE(form->CurrentLayer(), nullptr);
  for (const int command : {gcRandomize, gcRandomizeBright, gcRandomizeMisty}) {
    const std::string before = GradientText(*form);
    const int steps = form->Document().GetHistoryCount();
    form->GradientCommand(command);
    EXPECT_NE(GradientText(*form), before) << command;
    EXPECT_EQ(form->Document().GetHistoryCount(), steps + 1) << command;
    form->UndoItemClick();
    EXPECT_EQ(GradientText(*form), before) << command;
    // Redo puts the undone step back, so the next command starts from a history with nothing
    // undone and the count can be expected to grow by one again.
    form->RedoItemClick();
  }
}

TEST_F(FractalFormViewTest, ReplaceLoadsAMapPaletteOrAGradientEntry) {
  TFractalForm* form = Open("Plain");
  std::string map;
  // A map palette has one line of red, green and blue per colour; 256 equal lines give a gradient
  // that is red wherever it is sampled.
  for (int i = 0; i < 256; ++i) map += "255 0 0\n";
  test::WriteFile(FFolder / "red.MAP", map);
  FDialogs.File = FFolder / "red.MAP";
  form->GradientCommand(gcReplace);
  EXPECT_EQ(FDialogs.Kind, 2);
  TGradientColorItems& colors = form->CurrentLayer()->GetGradient().ColorNodes();
  // Without this check, a gradient with no nodes would pass the loop below unexamined.
  ASSERT_GT(colors.Count(), 0);
  // The mask drops the top byte and leaves the three colour bytes, with red as the highest: "255 0
  // 0" becomes 0xFF0000.
  for (int i = 0; i < colors.Count(); ++i) EXPECT_EQ(colors.ColorNodes(i)->GetColor() & 0xFFFFFF, 0xFF0000u) << i;

  // An entry of a gradient file, as the gradient writes one.
  form->GradientCommand(gcRandomize);
  const std::string text = GradientText(*form);
  test::WriteFile(FFolder / "saved.zgr", text);
  // Moves the gradient away from the saved one; otherwise a Replace that did nothing would still
  // match the text.
  form->GradientCommand(gcRandomize);
  FDialogs.File = FFolder / "saved.zgr";
  FDialogs.Entry = "g";
  form->GradientCommand(gcReplace);
  EXPECT_EQ(GradientText(*form), text);

  // Cancelled: nothing changes.
  const int steps = form->Document().GetHistoryCount();
  // With File empty the dialog answers false, and the command must add no step to the history.
  FDialogs.File.clear();
  form->GradientCommand(gcReplace);
  EXPECT_EQ(form->Document().GetHistoryCount(), steps);
}

}  // namespace
}  // namespace zv
