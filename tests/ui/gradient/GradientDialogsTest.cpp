// The Adjust and Randomize dialogs on the gradient of a real fractal window: the window follows every
// change live, Cancel puts back the exact pixels and gradient, and OK is one undo step.
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <vector>

#include "document/FracPersistent.h"
#include "engine/FracGradient.h"
#include "engine/FracLayer.h"
#include "engine/FracUpdate.h"
#include "engine/GenBitmap.h"
#include "foundation/GenRandom.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/base/Hooks.h"
#include "ui/gradient/AdjustForm.h"
#include "ui/gradient/GradientWindows.h"
#include "ui/gradient/RandomizeForm.h"

namespace zv {
namespace {

// Works the dialogs' controls by name and judges the result by two records: the gradient as text
// and the picture as pixels. Gradient changes can be read at once, but the picture follows later
// from the display thread, so tests wait through ChangesFrom or Finished before they compare
// pixels. Undo steps are counted both in the gradient's own history and in the document's.
// GradientText puts colours, opacities, the active list, the selection and the title into one
// string, so a single comparison covers them together.
std::string GradientText(TGradient& gradient) {
  TParWriter writer;
  gradient.WriteToPar(writer, gwColor | gwOpacity | gwActive | gwSelected | gwTitle);
  writer.Finish();
  return writer.ToString();
}

// Gives each test a finished picture and its layer, so that a later difference comes from the
// dialog and not from a calculation still under way.
class GradientDialogsTest : public test::FractalWindowTest {
protected:
  void SetUp() override {
    test::FractalWindowTest::SetUp();
    FForm = Open();
    ASSERT_TRUE(FForm);
    // This wait has to come before the first picture is kept. A half-calculated one would differ
    // from later pictures by itself, and ChangesFrom would succeed without a dialog having done
    // anything.
    ASSERT_TRUE(test::WaitUntil([&] { return FForm->Document().IsComplete(); }));
    FLayer = FForm->CurrentLayer();
    ASSERT_TRUE(FLayer);
    FOriginal = Finished();
  }
  // Goes through the layer found in SetUp. After an undo of the document the tests ask the form
  // for its current layer again instead of relying on this one.
  TGradient& Gradient() { return FLayer->GetGradient(); }

  // Copies the picture under the bitmap's lock, so the copy stays valid for comparison while the
  // display goes on drawing. Each row is fetched by its own scan line and cut at the width, so
  // nothing is assumed about how rows follow each other in memory. Without a bitmap the result is
  // empty.
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    TDirectBitmap* bitmap = FForm->Document().GetBitmap();
    if (!bitmap) return pixels;
    bitmap->Lock();
    for (int y = 0; y < bitmap->GetHeight(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(bitmap->GetScanLine(y));
      pixels.insert(pixels.end(), row, row + bitmap->GetWidth());
    }
    bitmap->Unlock();
    return pixels;
  }
  // The picture once the calculation has ended and the display has merged all of it. A picture that
  // held still between two looks may still lack the calculation's last rectangles, which the display
  // thread, busy or starved on a loaded machine, has not merged yet.
  std::vector<uint32_t> Finished() {
    TUpdateManager* display = FForm->Document().GetUpdateManager();
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. On a timeout
    // the test is marked as failed and still gets the pixels as they are.
    EXPECT_TRUE(test::WaitUntil([&] { return FForm->Document().IsComplete() && display->IsIdle(); }));
    return Pixels();
  }
  // Waits until the window shows a picture other than the given one.
  bool ChangesFrom(const std::vector<uint32_t>& pixels) {
    // One differing pixel ends the wait, even in a picture only partly redrawn. Where the final
    // picture matters, use Finished.
    return test::WaitUntil([&] { return Pixels() != pixels; });
  }

  TFractalForm* FForm = nullptr;
  TLayer* FLayer = nullptr;
  std::vector<uint32_t> FOriginal;
};

TEST_F(GradientDialogsTest, AdjustPreviewsLiveAndCancelRestoresTheExactPixels) {
  const std::string before = GradientText(Gradient());
  const int32_t steps = FForm->Document().GetHistoryCount();
  const int32_t gradientSteps = Gradient().History().Count();
  {
    TGradientAdjustForm dialog(Gradient(), FForm);
    EXPECT_EQ(GradientText(Gradient()), before) << "nothing changes until a control is used";
    dialog.Slider("RedTrackBar")->setValue(80);
    EXPECT_EQ(dialog.Input("RedTrackBar")->value(), 80);
    ASSERT_TRUE(ChangesFrom(FOriginal));
    // The hue change below is measured against this picture and not against the original, which
    // differs already because of the red slider.
    const std::vector<uint32_t> red = Pixels();
    dialog.Input("HueTrackBar")->setValue(-120);
    EXPECT_EQ(dialog.Slider("HueTrackBar")->value(), -120);
    ASSERT_TRUE(ChangesFrom(red));
    dialog.GammaEdit()->setText(QStringLiteral("2"));
    // Setting the text from code does not emit editingFinished, so the signal is sent by hand. The
    // dialog then moves the slider to 65 and rewrites "2" as "2.00".
    emit dialog.GammaEdit()->editingFinished();
    EXPECT_EQ(dialog.Slider("GammaTrackBar")->value(), 65);
    EXPECT_EQ(dialog.GammaEdit()->text(), QStringLiteral("2.00"));
    // Nothing waits for this last change, so Cancel arrives while its preview may still be on the
    // way to the screen. The original picture must come back all the same.
    dialog.Slider("ContrastTrackBar")->setValue(-30);
    dialog.done(QDialog::Rejected);
  }
  EXPECT_EQ(GradientText(Gradient()), before);
  EXPECT_EQ(Finished(), FOriginal);
  EXPECT_EQ(FForm->Document().GetHistoryCount(), steps) << "Cancel leaves no undo step";
  EXPECT_EQ(Gradient().History().Count(), gradientSteps);
  // A dialog that began an edit on the gradient and did not end it would show here.
  EXPECT_FALSE(Gradient().IsEditing());
}

TEST_F(GradientDialogsTest, AdjustOkIsOneUndoStepThatUndoRestores) {
  const std::string before = GradientText(Gradient());
  const int32_t gradientSteps = Gradient().History().Count();
  const int32_t steps = FForm->Document().GetHistoryCount();
  {
    TGradientAdjustForm dialog(Gradient(), FForm);
    dialog.PageControl()->setCurrentIndex(2);
    // Four moves of one slider give four previews, yet the histories below may grow by one step
    // only.
    for (int value : {10, 40, -60, -90}) dialog.Slider("BrightnessTrackBar")->setValue(value);
    dialog.done(QDialog::Accepted);
  }
  const std::string after = GradientText(Gradient());
  EXPECT_NE(after, before);
  // Has to hold before the next line: with n steps before, the new step is the one at index n,
  // which exists only if the count grew.
  ASSERT_EQ(Gradient().History().Count(), gradientSteps + 1);
  EXPECT_EQ(Gradient().History().Items(gradientSteps).Caption, "Adjust colors");
  ASSERT_EQ(FForm->Document().GetHistoryCount(), steps + 1);
  ASSERT_TRUE(ChangesFrom(FOriginal));
  // This is the document's undo, not the gradient's own, so it shows that the dialog's change also
  // reached the document as a step.
  FForm->Document().Undo();
  EXPECT_EQ(GradientText(FForm->CurrentLayer()->GetGradient()), before);
  // The page is remembered; the sliders start neutral again.
  TGradientAdjustForm again(FForm->CurrentLayer()->GetGradient(), FForm);
  EXPECT_EQ(again.PageControl()->currentIndex(), 2);
  EXPECT_EQ(again.Slider("BrightnessTrackBar")->value(), 0);
  again.done(QDialog::Rejected);
}

TEST_F(GradientDialogsTest, AdjustResetsAndPreserveLuminosity) {
  TGradientAdjustForm dialog(Gradient(), FForm);
  dialog.Slider("RedTrackBar")->setValue(60);
  const TColorAdjustSettings preserved = dialog.Settings();
  int r, g, b;
  // The settings keep what the slider says, red 60 with the others at 0, while the balance in
  // effect keeps a sum of zero: the mean of 60, 0 and 0 is 20, so red becomes 60 - 20 = 40 and
  // green 0 - 20 = -20.
  EffectiveBalance(preserved, r, g, b);
  EXPECT_EQ(r, 40);
  EXPECT_EQ(g, -20);
  dialog.Slider("ContrastTrackBar")->setValue(50);
  dialog.Slider("GammaTrackBar")->setValue(10);
  // Contrast and Gamma are on page 2 and Red is on page 0. Gamma's neutral slider position is a
  // constant of its own, and its text box has to follow the reset as well.
  dialog.ResetPage(2);
  EXPECT_EQ(dialog.Slider("ContrastTrackBar")->value(), 0);
  EXPECT_EQ(dialog.Slider("GammaTrackBar")->value(), GammaPositionNeutral);
  EXPECT_EQ(dialog.GammaEdit()->text(), QStringLiteral("1.00"));
  EXPECT_EQ(dialog.Slider("RedTrackBar")->value(), 60) << "another page's reset leaves it";
  dialog.ResetPage(0);
  // Only red was still off its neutral value, so after this second reset the settings must equal
  // freshly made ones.
  EXPECT_EQ(dialog.Settings(), TColorAdjustSettings{});
  // A refused gamma text puts the shown value back.
  dialog.GammaEdit()->setText(QStringLiteral("0"));
  emit dialog.GammaEdit()->editingFinished();
  EXPECT_EQ(dialog.GammaEdit()->text(), QStringLiteral("1.00"));
  dialog.done(QDialog::Rejected);
}

TEST_F(GradientDialogsTest, AdjustSlidersHaveOneWidthOnEveryPage) {
  TGradientAdjustForm dialog(Gradient(), FForm);
  dialog.show();
  auto* pages = dialog.findChild<QTabWidget*>();
  ASSERT_NE(pages, nullptr);
  std::vector<int> widths;
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    // A page gets its layout once it is current and the events have run; widths read earlier would
    // not be those a user sees.
    QApplication::processEvents();
    for (const QSlider* slider : pages->widget(page)->findChildren<QSlider*>()) widths.push_back(slider->width());
  }
  // Fixes the number of sliders over the pages together, so the comparison below cannot pass on an
  // empty or incomplete list.
  ASSERT_EQ(widths.size(), 9u);
  for (const int width : widths) EXPECT_EQ(width, widths.front());
  dialog.done(QDialog::Rejected);
}

// Each slider's label gives its key to the input of its row, on every page, Gamma's text box included.
TEST(GradientAdjustForm, EveryLabelsKeyGoesToTheInputOfItsRow) {
  test::EnsureApplication();
  TGradient gradient;
  TGradientAdjustForm dialog(gradient);
  dialog.show();
  dialog.activateWindow();
  // Focus and key events depend on an active window, so nothing is typed before the window system
  // reports it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  auto* pages = dialog.findChild<QTabWidget*>();
  int labels = 0;
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    // Takes the focus off the input used last on the page before. From here on each label's key is
    // pressed from wherever the previous one put the focus.
    pages->setFocus();
    auto* grid = static_cast<QGridLayout*>(pages->widget(page)->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
      QLayoutItem* labelItem = grid->itemAtPosition(row, 0);
      QLayoutItem* inputItem = grid->itemAtPosition(row, 2);
      auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
      // Rows without a label in column 0 or without an item in column 2 are passed over. The count
      // of 9 at the end catches a row lost this way.
      if (!label || !inputItem) continue;
      SCOPED_TRACE(label->text().toStdString());
      ++labels;
      // The key is the character after the ampersand: in a text like "Ab&cd" the ampersand is at
      // 2, so the character at 3, "c", is pressed with Alt.
      const QChar key = label->text().at(label->text().indexOf(QLatin1Char('&')) + 1);
      QTest::keyClick(QApplication::focusWidget(), key.toLatin1(), Qt::AltModifier);
      EXPECT_EQ(QApplication::focusWidget(), inputItem->widget());
    }
  }
  EXPECT_EQ(labels, 9);
  dialog.done(QDialog::Rejected);
}

TEST_F(GradientDialogsTest, AdjustSelectionOnlyTouchesTheSelectedPointsAndNoOpacity) {
  TGradientColorItems& colors = Gradient().ColorNodes();
  colors.SelectNone();
  colors.Nodes(1)->SetSelected(true);
  std::vector<TPackedColor> before;
  // The colours are copied before the dialog exists, since brightness -100 turns a point opaque
  // black and its old colour could not be read from the gradient afterwards.
  for (int i = 0; i < colors.Count(); ++i) before.push_back(colors.ColorNodes(i)->GetColor());
  TGradientAdjustForm dialog(Gradient(), FForm);
  dialog.SelectionOnlyCheck()->setChecked(true);
  dialog.Slider("BrightnessTrackBar")->setValue(-100);
  for (int i = 0; i < colors.Count(); ++i)
    EXPECT_EQ(colors.ColorNodes(i)->GetColor(), i == 1 ? 0xFF000000u : before[static_cast<size_t>(i)]) << i;
  EXPECT_TRUE(colors.Nodes(1)->IsSelected());
  EXPECT_FALSE(colors.Nodes(0)->IsSelected()) << "the reverted gradient keeps the dialog's selection";
  // Unchecked, every point follows at once.
  dialog.SelectionOnlyCheck()->setChecked(false);
  for (int i = 0; i < colors.Count(); ++i) EXPECT_EQ(colors.ColorNodes(i)->GetColor(), 0xFF000000u) << i;
  // Brightness works on colours alone, so the opacity point stays at 255 even when the whole
  // gradient is adjusted.
  EXPECT_EQ(Gradient().OpacityNodes().OpacityNodes(0)->GetOpacity(), 255);
  dialog.done(QDialog::Rejected);
  for (int i = 0; i < colors.Count(); ++i) EXPECT_EQ(colors.ColorNodes(i)->GetColor(), before[static_cast<size_t>(i)]);
  EXPECT_FALSE(colors.Nodes(0)->IsSelected());
  EXPECT_TRUE(colors.Nodes(1)->IsSelected());
  // The dialog stores "Selection Only" as it was last left: unchecked.
  TGradientAdjustForm again(Gradient(), FForm);
  EXPECT_FALSE(again.SelectionOnlyCheck()->isChecked());
  again.done(QDialog::Rejected);
}

TEST_F(GradientDialogsTest, RandomizeIsLiveFromTheStartAndCancelRestoresExactly) {
  // A fixed seed gives the same random gradients on each run, so the picture changes awaited below
  // do not depend on chance.
  SetRandomSeed(11);
  const std::string before = GradientText(Gradient());
  const int32_t steps = FForm->Document().GetHistoryCount();
  {
    TRandomizeForm dialog(Gradient(), FForm);
    EXPECT_NE(GradientText(Gradient()), before) << "randomized before the dialog shows";
    ASSERT_TRUE(ChangesFrom(FOriginal));
    for (int i = 0; i < 3; ++i) {
      // Taken anew in each round: a click must change the picture shown just before it, not merely
      // differ from the original.
      const std::vector<uint32_t> shown = Pixels();
      qobject_cast<QPushButton*>(dialog.findChild<QPushButton*>(QStringLiteral("GenerateButton")))->click();
      ASSERT_TRUE(ChangesFrom(shown));
    }
    dialog.SpaceEvenlyButton()->click();
    // A maximum below the minimum pulls the minimum down with it. Both are then 3, so the number
    // of random points is known exactly.
    dialog.Input("MaxCount")->setValue(3);
    EXPECT_EQ(dialog.Input("MinCount")->value(), 3) << "the minimum follows a lower maximum";
    EXPECT_EQ(Gradient().ColorNodes().Count(), 3);
    // Three points spaced evenly over 400 positions, in whole numbers: 400 * 1 / 3 = 133 and 400 *
    // 2 / 3 = 266.
    EXPECT_EQ(Gradient().ColorNodes().Nodes(1)->Position(), 133);
    EXPECT_EQ(Gradient().ColorNodes().Nodes(2)->Position(), 266);
    dialog.done(QDialog::Rejected);
  }
  EXPECT_EQ(GradientText(Gradient()), before);
  EXPECT_EQ(Finished(), FOriginal);
  EXPECT_EQ(FForm->Document().GetHistoryCount(), steps);
}

// Enter in an input that was just typed into OKs the dialog: the gradient kept is the one shown, though
// the input reports its value once more on Enter.
TEST_F(GradientDialogsTest, RandomizeEnterInATypedInputKeepsTheGradientShown) {
  TRandomizeForm dialog(Gradient(), FForm);
  dialog.show();
  for (const char* key : {"MaxCount", "MinHue"}) {
    SCOPED_TRACE(key);
    QSpinBox* input = dialog.Input(key);
    input->setFocus();
    // With the old number selected the typed digit replaces it; otherwise 5 would be added to its
    // digits.
    input->selectAll();
    QTest::keyClicks(input, QStringLiteral("5"));
    // Taken after the typing and before Enter. A second random generation set off by Enter would
    // make the text below differ.
    const std::string shown = GradientText(Gradient());
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(GradientText(Gradient()), shown);
    // Enter in the first input normally closes the dialog and ends the loop; the second input is
    // tried only if the dialog is still open.
    if (!dialog.isVisible()) break;
  }
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Enter is OK";
}

TEST_F(GradientDialogsTest, RandomizeControlsFollowTheChecks) {
  const int32_t gradientSteps = Gradient().History().Count();
  TRandomizeForm dialog(Gradient(), FForm);
  EXPECT_TRUE(dialog.Input("MinCount")->isEnabled());
  dialog.Check("Hue")->click();  // no longer a full rebuild
  EXPECT_FALSE(dialog.Input("MinCount")->isEnabled());
  EXPECT_FALSE(dialog.Input("MinHue")->isEnabled());
  EXPECT_TRUE(dialog.Input("MinSat")->isEnabled());
  // Each generation starts from the gradient as the dialog found it.
  EXPECT_EQ(Gradient().ColorNodes().Count(), 4) << "the default gradient's four points, respaced";
  dialog.Check("Color")->click();
  for (const char* key : {"Hue", "Saturation", "Luminance", "Opacity"}) EXPECT_FALSE(dialog.Check(key)->isEnabled()) << key;
  // Saturation itself was not clicked: its inputs go grey because the Color check above it is off.
  EXPECT_FALSE(dialog.Input("MinSat")->isEnabled());
  dialog.Check("Position")->click();
  EXPECT_FALSE(dialog.SpaceEvenlyButton()->isEnabled());
  dialog.done(QDialog::Accepted);
  ASSERT_EQ(Gradient().History().Count(), gradientSteps + 1);
  EXPECT_EQ(Gradient().History().Items(gradientSteps).Caption, "Randomize");
  // The checks are kept for the next opening.
  TRandomizeForm again(Gradient(), FForm);
  EXPECT_FALSE(again.Check("Position")->isChecked());
  EXPECT_FALSE(again.Check("Hue")->isChecked());
  for (const char* key : {"Position", "Hue", "Color"}) again.Check(key)->click();
  again.done(QDialog::Rejected);
}

TEST_F(GradientDialogsTest, TheNumbersOfPointsHaveTheirOwnLabelsAndKeys) {
  TRandomizeForm dialog(Gradient(), FForm);
  const struct {
    const char* caption;
    const char* input;
  } counts[] = {{"&Minimum Number:", "MinCount"}, {"Ma&ximum Number:", "MaxCount"}};
  for (const auto& count : counts) {
    SCOPED_TRACE(count.caption);
    const QLabel* label = nullptr;
    // The caption is compared with its ampersand, so a label whose key has changed is not found
    // and the test stops at the ASSERT below.
    for (const QLabel* candidate : dialog.findChildren<QLabel*>())
      if (candidate->text() == QLatin1String(count.caption)) label = candidate;
    ASSERT_NE(label, nullptr);
    // Its key goes to the input.
    EXPECT_EQ(label->buddy(), dialog.Input(count.input));
  }
  dialog.done(QDialog::Rejected);
}

TEST_F(GradientDialogsTest, ThePopUpItemsOpenTheDialogs) {
  // The two calls through Hooks below need the gradient windows to be installed there first.
  InstallGradientWindows();
  int shown = 0;
  auto closeWith = [&](int result) {
    // The hook called next does not return while its modal dialog is open, so the closing is
    // queued beforehand and runs in the dialog's own event loop. The result is captured by value
    // because closeWith has returned by then.
    QTimer::singleShot(0, [&, result] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++shown;
        dialog->done(result);
      }
    });
  };
  const std::string before = GradientText(Gradient());
  closeWith(QDialog::Rejected);
  Hooks().AdjustGradientColors(*FForm);
  closeWith(QDialog::Rejected);
  Hooks().RandomizeGradientCustom(*FForm);
  // Without this count the test would also pass if neither dialog had opened, since the gradient
  // would be unchanged then too.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(GradientText(Gradient()), before);
}

}  // namespace
}  // namespace zv
