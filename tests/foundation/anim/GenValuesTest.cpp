/*
 * Checks the decimal text syntax, its conversion to and from long double, and the ordinal, float
 * and complex values that hold such data outside an animation. The value tests hook small counters
 * to the values' events, since a refused or unchanged assignment shows only in the event not
 * firing. A second part at the end needs a controller and an owner, and copies plain values into
 * animated ones.
 */
#include "foundation/anim/GenValues.h"

#include <gtest/gtest.h>

#include <clocale>

namespace zv {
namespace {

// The events are lambdas that capture a counter by reference, so the count can be read directly
// from the local object.
struct TChangeCounter {
  int Count = 0;
  void Changed(TObject*) { ++Count; }
};

TEST(IsValidFloatText, AcceptsDecimalSyntaxWithADigitInTheMantissa) {
  // Only the form matters: thirty digits are more than a long double can hold, yet the text is
  // valid.
  for (const char* text : {"1", "-1.5", "+.5", "5.", "1e10", "1.5E-3", ".5", "0", "-0.0e+0", "123456789012345678901234567890"})
    EXPECT_TRUE(IsValidFloatText(text)) << text;
}

TEST(IsValidFloatText, RefusesEverythingElse) {
  // The C conversion functions would take "0x10", "nan", "inf" and a leading blank; this syntax
  // does not. A digit must stand in the mantissa and, after an e, in the exponent.
  for (const char* text : {"", "+", ".", "+.", "-.", ".e5", "1e", "1e+", " 1", "1 ", "1,5", "0x10", "1.2.3", "nan",
                           "inf", "1e5.0", "--1", "e5"})
    EXPECT_FALSE(IsValidFloatText(text)) << '"' << text << '"';
}

TEST(TextToFloat, ConvertsWhatTheSyntaxAccepts) {
  EXPECT_EQ(TextToFloat("+.5"), 0.5L);
  EXPECT_EQ(TextToFloat("5."), 5.0L);
  // The comparison is exact, so the conversion must give the same long double as the compiler does
  // for the literal.
  EXPECT_EQ(TextToFloat("-1.5E-3"), -0.0015L);
  EXPECT_EQ(TextToFloat("1e-99999"), 0.0L);  // an underflow is zero, not an error
  EXPECT_THROW(TextToFloat("."), EConvertError);
  // Too large a number is an error, unlike one too small.
  EXPECT_THROW(TextToFloat("1e99999"), EConvertError);
  try {
    TextToFloat("1,5");
    FAIL() << "no error for 1,5";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'1,5' is not a valid floating point value");
  }
}

TEST(TextToFloat, IgnoresTheLocale) {
  // setlocale returns null where the German locale is not installed. The test then runs in the
  // current locale, and there is nothing to restore.
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(TextToFloat("2.5"), 2.5L);
  EXPECT_EQ(FloatToText(2.5L), "2.5");
  if (german) std::setlocale(LC_ALL, "C");
}

TEST(FormatFloatGeneral, UsesExponentFormOutsideTheFixedRange) {
  const struct {
    long double value;
    int digits;
    const char* text;
  } cases[] = {
      {0.1L, 15, "0.1"},          {0.0001L, 15, "0.0001"},   {0.00001L, 15, "1E-5"},
      {1e14L, 15, "100000000000000"}, {1e15L, 15, "1E15"}, {-2.5e20L, 15, "-2.5E20"},
      {1.0L / 3, 19, "0.3333333333333333333"}, {1.0L / 3, 15, "0.333333333333333"}, {0.0L, 15, "0"},
  };
  // Fixed notation reaches down to 0.0001 and up to as many integer digits as were asked for: with
  // 15 digits 1e14 is written out, while 1e15 would need 16. Exponents carry neither a plus sign
  // nor padding.
  for (const auto& c : cases) EXPECT_EQ(FormatFloatGeneral(c.value, c.digits), c.text);
}

TEST(TOrdinalValue, ClampsAtCreationAndRefusesOutOfRangeValuesSilently) {
  // The arguments are minimum, maximum and initial value, so 15 is cut to 10.
  TOrdinalValue value(0, 10, 15);
  TChangeCounter counter;
  value.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  EXPECT_EQ(value.GetValue(), 10);
  // 11 is out of range and 10 is the value already held; neither fires the event.
  value.SetValue(11);
  value.SetValue(10);
  EXPECT_EQ(counter.Count, 0);
  value.SetValue(4);
  EXPECT_EQ(value.GetValue(), 4);
  EXPECT_EQ(counter.Count, 1);
}

TEST(TFloatValue, ComparesTextsNotNumbers) {
  TFloatValue value;
  TChangeCounter counter;
  value.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  EXPECT_EQ(value.GetText(), "0");
  value.SetText("1");
  // Equal as a number but a different text, so it is stored and counts as a change.
  value.SetText("1.0");
  EXPECT_EQ(value.GetText(), "1.0");
  EXPECT_EQ(counter.Count, 2);
  value.SetText("1.0");
  // An invalid text is dropped without an event or an exception.
  value.SetText("abc");
  EXPECT_EQ(counter.Count, 2);
  value.SetValue(0.25L);
  EXPECT_EQ(value.GetText(), "0.25");
}

struct TRefuseNegative {
  // Can only withdraw validity, never grant it. On an empty text, text[0] is the terminating null
  // character, so the test is well defined.
  void Validate(TObject*, const std::string& text, bool& valid) {
    if (text[0] == '-') valid = false;
  }
};

TEST(TFloatValue, TheValidateEventMayRefuseAText) {
  TFloatValue value;
  TRefuseNegative validator;
  value.OnValidate = [&validator](TObject* sender, const std::string& text, bool& valid) {
    validator.Validate(sender, text, valid);
  };
  EXPECT_FALSE(value.IsValidText("-1"));
  // SetText consults the same event as IsValidText, so the initial "0" stays.
  value.SetText("-1");
  EXPECT_EQ(value.GetText(), "0");
  value.SetText("2");
  EXPECT_EQ(value.GetValue(), 2.0L);
}

struct TRequestCounter {
  int Count = 0;
  void Request(TObject*) { ++Count; }
};

TEST(TComplexValue, ChangesBothPartsOrNeither) {
  TComplexValue value;
  TChangeCounter counter;
  TRequestCounter requests;
  value.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  value.OnRequestValue = [&requests](TObject* sender) { requests.Request(sender); };
  // The real part is valid, but it must not be stored while the imaginary one is refused.
  value.SetTexts("1.5", "x");
  EXPECT_EQ(value.GetRealText(), "0");
  EXPECT_EQ(value.GetImagText(), "0");
  EXPECT_EQ(counter.Count, 0);
  value.SetTexts("1.5", "-2");
  // Two parts changed together make one event.
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(value.GetReal(), 1.5L);
  EXPECT_EQ(value.GetImag(), -2.0L);
  value.SetImagText("3");
  EXPECT_EQ(value.GetRealText(), "1.5");
  EXPECT_EQ(value.GetImagText(), "3");
  // Every read and every write asks the owner to refresh the texts first.
  EXPECT_GE(requests.Count, 7);
}

}  // namespace
}  // namespace zv

#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimFloats.h"
#include "tests/foundation/anim/AnimTestSupport.h"

namespace zv {
namespace {

TEST(AssignToAnimated, WritesIntoTheKeyAtTheCurrentFrameElseTheValue) {
  test::TAnimationDocument doc;
  auto animated = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  TFloatValue value;
  value.SetText("4");
  // Without keys the value itself is written.
  value.AssignToAnimated(*animated);
  EXPECT_EQ(animated->GetText(), "4");
  animated->SetText("\"1@#0LL2@#1600\"");
  // Frame 11 falls exactly on the key at #1600. Only that key takes the 4; the first keeps its 1.
  doc.Controller.SetCurrentFrame(11);
  value.AssignToAnimated(*animated);
  EXPECT_EQ(animated->GetText(), "\"1@#0LL4@#1600\"");
  EXPECT_EQ(animated->GetValueText(), "4");

  auto complex = CreateAnimatedComplex(doc.OwnerIntf(), "0", "0", 0, 0, 0, 0, 0);
  TComplexValue pair;
  pair.SetTexts("1", "-1");
  // The frame is still 11, but this value has no keys, so its plain text changes.
  pair.AssignToAnimated(*complex);
  EXPECT_EQ(complex->GetText(), "1/-1");
}

}  // namespace
}  // namespace zv
