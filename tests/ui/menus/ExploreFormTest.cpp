// The parameter explorer on the eyedropper's explore picks: its range box, zooming, panning, picking,
// and how it and the pick end each other.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "framework/controls/ExploreCtrls.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/Eyedropper.h"
#include "ui/program/WindowModules.h"
#include "ui/tools/ExploreForm.h"

namespace zv {
namespace {

// Checks how a range is parsed, worded and clamped, then drives the explorer window through the
// shared eyedropper. Starting an explore pick brings the window up, its mouse handlers preview or
// finish the pick, and ending either one ends the other. The fixture's callback logs every code
// but epIdle in Codes and keeps the latest value in Picked, which the tests read. After a pick
// starts or ends they run processEvents before asking for Explorer.
TEST(ExploreRangeTest, OnlyAFiniteNumberAboveZeroIsARange) {
  const struct {
    const char* text;
    bool valid;
    long double range;
  } cases[] = {
      {"4", true, 4},       {" 0.5 ", true, 0.5L}, {"1e-30", true, 1e-30L}, {"2.5e3", true, 2500},
      {"0", false, 0},      {"-1", false, 0},      {"inf", false, 0},       {"1e999", false, 0},
      {"nan", false, 0},    {"abc", false, 0},     {"", false, 0},          {"4x", false, 0},
      {"1e-5000", false, 0}, {"0x10", true, 16},
  };
  for (const auto& c : cases) {
    // A value no accepted text can give, so an untouched output shows.
    long double range = -7;
    EXPECT_EQ(ParseExploreRange(c.text, range), c.valid) << c.text;
    if (c.valid)
      EXPECT_EQ(range, c.range) << c.text;
    else
      EXPECT_EQ(range, -7) << c.text << " leaves the range alone";
  }
  EXPECT_EQ(ExploreRangeText(4), "4");
  // Four significant digits: 4e is 10.8731..., shown as 10.87.
  EXPECT_EQ(ExploreRangeText(std::exp(1.0L) * 4), "10.87");
  EXPECT_EQ(ExploreRangeText(1.234567e-20L), "1.235e-20");
  // Zooming never leaves the finite range above 0.
  EXPECT_GT(ClampExploreRange(0), 0);
  // Finite as a double too: the largest value of a wider long double would turn into infinity in
  // this cast.
  EXPECT_TRUE(std::isfinite(static_cast<double>(ClampExploreRange(INFINITY))));
}

class ExploreFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    InstallWindowModules();
    FValue.SetTexts("0.25", "-0.5");
  }
  void TearDown() override {
    // The pick holds a pointer to FValue and a callback that captures this, so it must end before
    // the fixture is destroyed.
    Eyedropper().Cancel();
    QCoreApplication::processEvents();
  }
  TExploreForm* StartComplex() {
    Eyedropper().StartComplexExplore(&FValue, [this](uint8_t code, IComplexValue* value) {
      // Outside every target the idle check reports code 0 now and then; only the others count here.
      if (code == epIdle) return;
      Codes.push_back(code);
      // Not every code brings a value, so Picked keeps the last one, as "real,imaginary"; the
      // tests split it at the comma.
      if (value) Picked = value->GetRealText() + "," + value->GetImagText();
    });
    QCoreApplication::processEvents();
    return Explorer();
  }
  TComplexValue FValue;
  std::vector<int> Codes;
  std::string Picked;
};

TEST_F(ExploreFormTest, ExploringAComplexValueShowsThePlaneWithBothRulers) {
  TExploreForm* form = StartComplex();
  ASSERT_NE(form, nullptr) << "the explorer comes when exploring starts";
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->TwoDimensional());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Exploring"));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->VertRuler()->isVisible());
  EXPECT_EQ(form->HorzRuler()->x(), form->VertRuler()->width());

  // Shift-dragging 100 pixels down multiplies the range by e; Zoom In halves it, Zoom Out doubles it.
  form->SetRange(4);
  // The factor is e to the power of pixels / 100: from y 20 to 120 it is e, so 4 becomes about
  // 10.873. Releasing at the same point adds nothing.
  form->PlaneMouseDown(QPoint(50, 20), Qt::ShiftModifier);
  form->PlaneMouseMove(QPoint(50, 120));
  form->PlaneMouseUp(QPoint(50, 120));
  EXPECT_NEAR(static_cast<double>(form->Range()), 4 * std::exp(1.0), 1e-12);
  EXPECT_EQ(form->RangeEdit()->text(), QStringLiteral("10.87"));
  form->ZoomInButton()->click();
  EXPECT_NEAR(static_cast<double>(form->Range()), 2 * std::exp(1.0), 1e-12);
  EXPECT_EQ(Eyedropper().View()->Width, form->Range()) << "the view takes the range";
  EXPECT_TRUE(Codes.empty()) << "zooming picks nothing";

  // The range box takes only a number above 0.
  const long double before = form->Range();
  const auto type = [&](const char* text) {
    form->RangeEdit()->setText(QString::fromLatin1(text));
    // QLineEdit emits textEdited for the user's typing but not for setText, so it is emitted by
    // hand.
    emit form->RangeEdit()->textEdited(form->RangeEdit()->text());
  };
  for (const char* refused : {"0", "abc", "inf", "1e999", "-2"}) {
    type(refused);
    EXPECT_EQ(form->Range(), before) << refused;
    EXPECT_EQ(form->RangeEdit()->text(), QString::fromLatin1(refused)) << "what was typed stays";
  }
  type("0.125");
  // 0.125 is exact in binary, so it can be compared without a tolerance.
  EXPECT_EQ(form->Range(), 0.125L);
  EXPECT_EQ(Eyedropper().View()->Width, 0.125L);
}

TEST_F(ExploreFormTest, MovingPreviewsAClickPicksAndTheExplorerClosesWithThePick) {
  TExploreForm* form = StartComplex();
  ASSERT_NE(form, nullptr);
  form->resize(320, 320);
  form->SetRange(4);
  QWidget* plane = form->Plane();
  const QPoint middle(plane->width() / 2, plane->height() / 2);
  form->PlaneMouseMove(middle);
  ASSERT_EQ(Codes, std::vector<int>{epPreview});
  // The plane is centred on the value being explored.
  EXPECT_NEAR(std::stod(Picked.substr(0, Picked.find(','))), 0.25, 4.0 / plane->width());
  // The tolerance is one pixel's worth of value: the range of 4 divided by the plane's width,
  // 0.0125 at 320 pixels.
  EXPECT_NEAR(std::stod(Picked.substr(Picked.find(',') + 1)), -0.5, 4.0 / plane->width());
  // Ctrl-dragging pans: the same pixel then shows another value, and nothing is picked meanwhile.
  form->PlaneMouseDown(middle, Qt::ControlModifier);
  // The picture follows the pointer: a quarter of the width to the right moves the values by 4 / 4
  // = 1, so the middle pixel then shows -0.75 instead of 0.25.
  form->PlaneMouseMove(middle + QPoint(plane->width() / 4, 0));
  form->PlaneMouseUp(middle + QPoint(plane->width() / 4, 0));
  ASSERT_EQ(Codes.size(), 1u);
  form->PlaneMouseDown(middle, {});
  // Ending the pick may delete the form; the guard then turns null where the plain pointer would
  // dangle.
  QPointer<TExploreForm> guard(form);
  form->PlaneMouseUp(middle);
  ASSERT_EQ(Codes.back(), epFinal);
  EXPECT_NEAR(std::stod(Picked.substr(0, Picked.find(','))), 0.25 - 1.0, 4.0 / plane->width())
      << "a quarter of the 4-wide plane to the left";
  QCoreApplication::processEvents();
  EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << "the pick ended, so the explorer closed";
  EXPECT_EQ(Explorer(), nullptr);
  EXPECT_EQ(std::count(Codes.begin(), Codes.end(), epCancelled), 0) << "ending the pick cancels nothing";
}

// Both rulers label their long ticks with round values, also when the plane is higher than wide: one
// value unit is as many pixels along either ruler.
TEST_F(ExploreFormTest, BothRulersLabelRoundValuesOfTheirAxis) {
  // The centre lies off the round values, so labels counted from the middle would fail.
  // Horizontally, a range of 4 spans -2.5625 to 1.4375, which holds -2, -1, 0 and 1.
  FValue.SetTexts("-0.5625", "0.6625");
  TExploreForm* form = StartComplex();
  ASSERT_NE(form, nullptr);
  for (const QSize size : {QSize(320, 360), QSize(360, 300)}) {
    form->resize(size);
    form->SetRange(4);
    QCoreApplication::processEvents();
    for (TExploreRuler* ruler : {form->HorzRuler(), form->VertRuler()}) {
      const std::vector<TExploreRuler::TLabel> labels = ruler->Labels();
      EXPECT_GE(labels.size(), 3u) << ruler->objectName().toStdString();
      for (const TExploreRuler::TLabel& label : labels) {
        bool number = false;
        const double value = label.Text.toDouble(&number);
        EXPECT_TRUE(number && value == std::round(value))
            << ruler->objectName().toStdString() << " at " << size.width() << "x" << size.height() << ": "
            << label.Text.toStdString();
      }
    }
  }
}

TEST_F(ExploreFormTest, ClosingTheExplorerCancelsThePickOnce) {
  TExploreForm* form = StartComplex();
  ASSERT_NE(form, nullptr);
  QTest::keyClick(form, Qt::Key_Escape);
  QCoreApplication::processEvents();
  // The whole list is compared: closing cancels the pick and a cancelled pick closes the window,
  // yet the callback may hear of it only once.
  EXPECT_EQ(Codes, std::vector<int>{epCancelled});
  EXPECT_FALSE(Eyedropper().IsActive());
  EXPECT_EQ(Explorer(), nullptr);
}

TEST_F(ExploreFormTest, ARealValueShowsALineWithoutTheVerticalRulerAndKeepsItsRange) {
  TFloatValue value;
  value.SetValue(1.5);
  Eyedropper().StartFloatExplore(&value, [](uint8_t, IFloatValue*) {});
  QCoreApplication::processEvents();
  TExploreForm* form = Explorer();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->TwoDimensional());
  EXPECT_EQ(form->objectName(), QStringLiteral("ScalarExploreForm"));
  EXPECT_FALSE(form->VertRuler()->isVisible());
  EXPECT_EQ(form->height(), 140) << "at 96 dots per inch";
  // With no vertical ruler beside it, the horizontal one starts at the window's edge.
  EXPECT_EQ(form->HorzRuler()->x(), 0);
  form->SetRange(0.75L);
  // Ends the pick by cancelling, so the range has to be kept even when nothing was picked.
  Eyedropper().Cancel();
  QCoreApplication::processEvents();
  EXPECT_EQ(Explorer(), nullptr);
  // The next real-value explorer starts with the stored range.
  Eyedropper().StartFloatExplore(&value, [](uint8_t, IFloatValue*) {});
  QCoreApplication::processEvents();
  ASSERT_NE(Explorer(), nullptr);
  EXPECT_EQ(Explorer()->Range(), 0.75L);
}

}  // namespace
}  // namespace zv
