// The eyedropper: the order of reports when picks replace each other, picks ignored in the wrong
// mode, the real and whole-number handlers, and the idle check.
#include "ui/base/Eyedropper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// Runs an eyedropper through colour, complex, real and whole-number picks and compares what the
// callbacks heard. A callback gets a code: 0 at the start and on an idle check, 1 for a pick that
// goes on, 2 for the final one and 3 for a cancel. The fixture's callbacks append their reports to
// one shared log, so the order across two picks can be compared, while Changed counts the
// notifications. A pick has to be started before colours or values are fed to it, and a final pick
// or a cancel ends it.
struct TLog {
  std::vector<std::string> Lines;
  int Notifications = 0;
  void Changed(TObject*) { ++Notifications; }
};

// A complex value that holds any text, as a control's value may while the user types.
class TRawComplex : public IComplexValue {
public:
  explicit TRawComplex(std::string real) : FReal(std::move(real)) {}
  int32_t QueryInterface(const TGuid&, void**) override { return E_NOINTERFACE; }
  // A constant instead of a count: the object lives on the test's stack and must not be freed by a
  // release.
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
  long double GetImag() override { return 0; }
  std::string GetImagText() override { return "0"; }
  // Stays 0 whatever the text is, so only GetRealText can tell that the value holds no number.
  long double GetReal() override { return 0; }
  std::string GetRealText() override { return FReal; }
  bool IsValidImagText(const std::string&) override { return true; }
  bool IsValidRealText(const std::string&) override { return true; }
  void SetImag(long double) override {}
  void SetImagText(const std::string&) override {}
  void SetReal(long double) override {}
  void SetRealText(const std::string& text) override { FReal = text; }
  void SetTexts(const std::string& real, const std::string&) override { FReal = real; }

private:
  std::string FReal;
};

class EyedropperTest : public ::testing::Test {
protected:
  EyedropperTest() { Dropper.Add(MakeMethod<&TLog::Changed>(&Log)); }
  // Log is declared after Dropper and so destroyed before it. A pick left running is therefore
  // cancelled here, and the subscription removed, while Log can still take the reports.
  ~EyedropperTest() override {
    Dropper.Cancel();
    Dropper.Remove(MakeMethod<&TLog::Changed>(&Log));
  }
  // A line reads name, code, colour in decimal, as in "color 1 1193046".
  TEyedropColorEvent Color(const std::string& name) {
    return [this, name](uint8_t code, TColorRef color) {
      Log.Lines.push_back(name + " " + std::to_string(code) + " " + std::to_string(color));
    };
  }
  TEyedropComplexEvent Complex(const std::string& name) {
    return [this, name](uint8_t code, IComplexValue* value) {
      // Without a value the line ends after the code, as in "complex 0"; with one it reads
      // "complex 2 0.25/-1.5".
      Log.Lines.push_back(name + " " + std::to_string(code) +
                          (value ? " " + value->GetRealText() + "/" + value->GetImagText() : ""));
    };
  }
  static TComplexValue Value(const std::string& re, const std::string& im) {
    TComplexValue value;
    value.SetTexts(re, im);
    return value;
  }

  TEyedropper Dropper;
  TLog Log;
};

TEST_F(EyedropperTest, ANewPickIsIdleBeforeTheOldOneHearsItsCancel) {
  Dropper.StartComplexPick(nullptr, Complex("complex"));
  EXPECT_EQ(Dropper.Mode(), emComplexPick);
  Dropper.StartColorPick(Color("color"));
  // The new pick reports its start before the replaced one hears code 3, so a callback reacting to
  // its cancel already finds the new pick in charge.
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"complex 0", "color 0 0", "complex 3"}));
  EXPECT_EQ(Dropper.Mode(), emColorPick);
  EXPECT_TRUE(Dropper.IsEyedropping());
  EXPECT_FALSE(Dropper.IsValuePick());
}

TEST_F(EyedropperTest, AFinalPickEndsThePickBeforeItsCallbackStartsTheNext) {
  Dropper.StartColorPick([this](uint8_t code, TColorRef color) {
    Log.Lines.push_back("color " + std::to_string(code) + " " + std::to_string(color));
    if (code == epFinal) {
      // The dropper is idle by the time the final report arrives. That lets the callback start
      // another pick here without the ending one wiping it out.
      EXPECT_FALSE(Dropper.IsActive());
      Dropper.StartComplexPick(nullptr, Complex("complex"));
    }
  });
  Dropper.PickColor(0x123456, false);
  Dropper.PickColor(0x654321, true);
  EXPECT_EQ(Dropper.Mode(), emComplexPick);
  // 0x123456 is 1193046 and 0x654321 is 6636321. No "color 3" appears, because the colour pick had
  // ended before the complex one began.
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"color 0 0", "color 1 1193046", "color 2 6636321", "complex 0"}));
  TComplexValue at = Value("0.25", "-1.5");
  Dropper.PickValue(at, true);
  EXPECT_EQ(Log.Lines.back(), "complex 2 0.25/-1.5");
  EXPECT_FALSE(Dropper.IsActive());
}

TEST_F(EyedropperTest, PicksOfTheWrongKindAreIgnored) {
  TComplexValue at = Value("1", "2");
  // With no pick running, values and colours of either kind are dropped without a report.
  Dropper.PickValue(at, true);
  Dropper.PickColor(1, true);
  Dropper.StartColorPick(Color("color"));
  Dropper.PickValue(at, true);
  EXPECT_EQ(Dropper.Mode(), emColorPick);
  Dropper.StartComplexPick(nullptr, Complex("complex"));
  Dropper.PickColor(7, true);
  EXPECT_EQ(Dropper.Mode(), emComplexPick);
  // Two starts and the cancel of the replaced colour pick, which carries colour 0; none of the
  // four ignored picks left a line, although they were marked final.
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"color 0 0", "complex 0", "color 3 0"}));
}

TEST_F(EyedropperTest, CancelReportsOnceAndEveryTransitionNotifies) {
  // Nothing is running, so there is no transition to notify.
  Dropper.Cancel();
  EXPECT_EQ(Log.Notifications, 0);
  Dropper.StartComplexPick(nullptr, Complex("complex"));
  EXPECT_EQ(Log.Notifications, 1);
  Dropper.Cancel();
  Dropper.Cancel();
  // One for the start and one for the first cancel; the second cancel found no pick.
  EXPECT_EQ(Log.Notifications, 2);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"complex 0", "complex 3"}));
  EXPECT_EQ(Dropper.Mode(), emNone);
}

TEST_F(EyedropperTest, TheRealHandlerTakesTheRealPart) {
  std::string seen;
  Dropper.StartFloatPick(nullptr, [&](uint8_t code, IFloatValue* value) {
    // Reports without a value are skipped, so seen keeps the one made by PickValue.
    if (value) seen = std::to_string(code) + " " + value->GetText();
  });
  EXPECT_EQ(Dropper.Mode(), emScalarPick);
  TComplexValue at = Value("-0.7453", "0.113");
  Dropper.PickValue(at, false);
  EXPECT_EQ(seen, "1 -0.7453");
}

TEST_F(EyedropperTest, TheWholeNumberHandlerRoundsToEvenAndClamps) {
  const struct {
    const char* text;
    bool number;
    int32_t value;
  } cases[] = {{"2.5", true, 2},          {"3.5", true, 4},           {"-2.5", true, -2},
               {"2.4999", true, 2},       {"1e12", true, INT32_MAX},  {"-1e12", true, INT32_MIN},
               {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN}, {"-2147483647.4", true, -2147483647},
               {"abc", false, 0},         {"", false, 0},             {"1e99999", false, 0}};
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(PickedToInteger(c.text, value), c.number) << c.text;
    // For a refused text only the result is checked, not what is left in value.
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  std::vector<std::string> reports;
  Dropper.StartIntegerPick(nullptr, [&](uint8_t code, int32_t value) {
    reports.push_back(std::to_string(code) + " " + std::to_string(value));
  });
  // A text that is no number reports nothing, and the pick goes on.
  TRawComplex notNumber("abc");
  Dropper.PickValue(notNumber, false);
  Dropper.PickValue(notNumber, true);
  EXPECT_TRUE(Dropper.IsActive());
  TComplexValue at = Value("1e12", "0");
  Dropper.PickValue(at, true);
  // The start reports 0 with code 0; then 1e12 arrives clamped with the final code. The two picks
  // of "abc" left nothing between them.
  EXPECT_EQ(reports, (std::vector<std::string>{"0 0", "2 2147483647"}));
  EXPECT_FALSE(Dropper.IsActive());
}

TEST_F(EyedropperTest, TheIdleCheckRepeatsOutsideEveryTarget) {
  bool over = false;
  // Read again at each check, so changing the local flag moves the mouse on or off a target.
  Dropper.OverTarget = [&] { return over; };
  Dropper.IdleCheck();  // no pick: nothing
  Dropper.StartComplexPick(nullptr, Complex("complex"));
  Dropper.IdleCheck();
  Dropper.IdleCheck();
  over = true;
  EXPECT_TRUE(Dropper.IsOverTarget());
  Dropper.IdleCheck();
  // One line from the start and two from the checks outside a target; the check made over a target
  // adds none.
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"complex 0", "complex 0", "complex 0"}));
}

}  // namespace
}  // namespace zv
