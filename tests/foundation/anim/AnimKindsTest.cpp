// The concrete kinds of animated value: floats, complex values, centres, ordinals and colours.
#include <gtest/gtest.h>

#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "tests/foundation/anim/AnimTestSupport.h"

namespace zv {
namespace {

// googletest builds a new fixture for each test, so the document, its frame and its recorded
// reports start fresh every time. The animated values are locals of the test bodies and are gone
// before the document they point to.
class AnimatedKindTest : public ::testing::Test {
protected:
  test::TAnimationDocument Doc;
  // The frame stays where this puts it, so later reads and writes in the same test happen there
  // too. Key times count 160 to a frame, starting at frame 1: a key at #1600 is reached at frame
  // 11, and frame 6 lies halfway to it.
  std::string At(IAnimatedObject& value, int32_t frame) {
    Doc.Controller.SetCurrentFrame(frame);
    return value.GetValueText();
  }
};

// ---- floats

TEST_F(AnimatedKindTest, FloatRangesRefuseTextsOutsideThem) {
  // The limits count only where their flag is set: the upper limit 0 is passed here without
  // rfMaximum, so 0.001 is still valid. The exclusive flag makes 0 itself invalid.
  auto positive = CreateAnimatedFloat(Doc.OwnerIntf(), "1", rfMinimum | rfMinimumExclusive, 0, 0);
  auto atMostOne = CreateAnimatedFloat(Doc.OwnerIntf(), "0", rfMaximum, 0, 1);
  auto p = QueryIntf<IFloatValue>(positive.Get());
  auto m = QueryIntf<IFloatValue>(atMostOne.Get());
  EXPECT_FALSE(p->IsValidText("0"));
  EXPECT_TRUE(p->IsValidText("0.001"));
  EXPECT_TRUE(m->IsValidText("1"));
  EXPECT_FALSE(m->IsValidText("1.5"));
  EXPECT_FALSE(m->IsValidText("."));
  p->SetText("0");
  EXPECT_EQ(p->GetText(), "1");
  m->SetText("1.5");
  // A refused text raises nothing; the old one simply stays, whether it is set through the
  // animated value or its float interface.
  positive->SetText("-3");
  EXPECT_EQ(positive->GetText(), "1");
  // A key refuses what the value refuses, and the keys stay.
  positive->SetText("\"2@#0LL3@#160\"");
  QueryIntf<IFloatValue>(positive->GetKey(0))->SetText("-1");
  EXPECT_EQ(positive->GetText(), "\"2@#0LL3@#160\"");
}

TEST_F(AnimatedKindTest, FloatsCanStartExponentialAndGiveTextsAtOtherFrames) {
  auto value = CreateAnimatedFloat(Doc.OwnerIntf(), "1", rfExponential, 0, 0);
  EXPECT_TRUE(value->GetExponential());
  value->SetText("\"1@#0LL100@#1600E\"");
  auto frames = QueryIntf<IAnimatedFloatValue>(value.Get());
  // Exponential interpolation halfway from 1 to 100 gives 1 * 100^0.5 = 10; a linear one would
  // give 50.5.
  EXPECT_EQ(frames->GetTextAtFrame(6), "10");
  // Asking for the text at frame 6 has not moved the current frame, which is still at the first
  // key.
  EXPECT_EQ(value->GetValueText(), "1");
  EXPECT_EQ(frames->GetValue(), 1.0L);
  frames->SetValue(0.125L);
  EXPECT_EQ(QueryIntf<IFloatValue>(value->GetKey(0))->GetText(), "0.125");
}

TEST_F(AnimatedKindTest, CreateAnimatedFloatValueFormatsTheDefault) {
  // The default is a number here, so it has to be formatted: 0.1L must come out as the short
  // "0.1", without the digits of its binary expansion.
  auto value = CreateAnimatedFloatValue(Doc.OwnerIntf(), 0, 0.1L, 0, 0);
  EXPECT_EQ(value->GetText(), "0.1");
}

// ---- complex values and centres

TEST_F(AnimatedKindTest, ComplexTextsSplitAtTheFirstSlash) {
  auto value = CreateAnimatedComplex(Doc.OwnerIntf(), "0", "0", 0, 0, 0, 0, 0);
  auto complex = QueryIntf<IComplexValue>(value.Get());
  // A text without a slash is taken as the real part.
  value->SetValueText("1.5");
  EXPECT_EQ(complex->GetRealText(), "1.5");
  EXPECT_EQ(complex->GetImagText(), "0");
  value->SetText("-1/2.5");
  EXPECT_EQ(value->GetText(), "-1/2.5");
  // The real part 3 would be valid alone, but one bad part refuses the whole text.
  value->SetValueText("3/x");
  EXPECT_EQ(value->GetText(), "-1/2.5");
  value->SetText("\"0/10@#0LL2/-10@#1600\"");
  // Each part is interpolated for itself: halfway, 0 to 2 gives 1 and 10 to -10 gives 0.
  EXPECT_EQ(At(*value, 6), "1/0");
  EXPECT_EQ(value->GetText(), "\"0/10@#0LL2/-10@#1600\"");
}

TEST_F(AnimatedKindTest, ComplexRangesApplyToEachPart) {
  // Both minima come first, then both maxima: the real part may lie in -1..1 and the imaginary
  // part in -2..2. That is why 1.5 passes for one and fails for the other.
  auto value = CreateAnimatedComplex(Doc.OwnerIntf(), "0", "0", -1, -2, 1, 2, rfMinimum | rfMaximum);
  auto complex = QueryIntf<IComplexValue>(value.Get());
  EXPECT_TRUE(complex->IsValidImagText("1.5"));
  EXPECT_FALSE(complex->IsValidRealText("1.5"));
  complex->SetTexts("0.5", "3");
  EXPECT_EQ(value->GetText(), "0/0");
  // -2 equals the imaginary minimum and is accepted, as the limits are inclusive without the
  // exclusive flag.
  complex->SetTexts("0.5", "-2");
  EXPECT_EQ(value->GetText(), "0.5/-2");
}

TEST_F(AnimatedKindTest, ComplexKeysMoveByEachPartsDifference) {
  auto value = CreateAnimatedComplex(Doc.OwnerIntf(), "0", "0", 0, 0, 0, 0, 0);
  value->SetText("\"1/1@#0LL3/5@#3200\"");
  Doc.Controller.SetCurrentFrame(11);
  EXPECT_EQ(value->GetValueText(), "2/3");
  // Frame 11 is halfway, with the value 2/3. Setting 2.5/1 is a change of +0.5 and -2, which is
  // added to both keys: 1/1 becomes 1.5/-1 and 3/5 becomes 3.5/3.
  QueryIntf<IComplexValue>(value.Get())->SetTexts("2.5", "1");
  EXPECT_EQ(value->GetText(), "\"1.5/-1@#0LL3.5/3@#3200\"");
}

TEST_F(AnimatedKindTest, ACentreMovesFasterWhereTheMagnificationGrows) {
  auto magnification = CreateAnimatedFloat(Doc.OwnerIntf(), "1", 0, 0, 0);
  magnification->SetText("\"1@#0LL10@#1600\"");
  auto centre = CreateAnimatedCenter(Doc.OwnerIntf(), QueryIntf<IAnimatedFloatValue>(magnification.Get()));
  EXPECT_EQ(centre->GetValueText(), "0/0");
  // The centre runs twice as long as the magnification, so frame 11 is its middle but already the
  // magnification's last key. The expected 0.95 equals 1 - 0.5 / 10: the half still to go shrinks
  // by the factor of the magnification.
  centre->SetText("\"0/0@#0LL100/-100@#3200\"");
  // At frame 11 the magnification is ten times that of the from key: t = 0.5 becomes 0.95.
  EXPECT_EQ(At(*centre, 11), "95/-95");
  // The correction leaves both ends of the segment exact, so the centre still meets its keys.
  EXPECT_EQ(At(*centre, 21), "100/-100");
  EXPECT_EQ(At(*centre, 1), "0/0");
}

TEST_F(AnimatedKindTest, ACentreWithoutPositiveMagnificationMovesEvenly) {
  // With a magnification of 0 there is no usable ratio between the frames, so t stays 0.5.
  auto magnification = CreateAnimatedFloat(Doc.OwnerIntf(), "0", 0, 0, 0);
  auto centre = CreateAnimatedCenter(Doc.OwnerIntf(), QueryIntf<IAnimatedFloatValue>(magnification.Get()));
  centre->SetText("\"0/0@#0LL100/-100@#3200\"");
  EXPECT_EQ(At(*centre, 11), "50/-50");
}

// ---- ordinals

TEST_F(AnimatedKindTest, BooleansReadNamesInAnyCaseAndIntegers) {
  auto value = CreateAnimatedBoolean(Doc.OwnerIntf(), false);
  auto ordinal = QueryIntf<IOrdinalValue>(value.Get());
  EXPECT_EQ(value->GetCapabilities(), 0);
  for (const char* text : {"yes", "YES", "1", "\"yes\""}) {
    // Going back to "no" first makes sure that the 1 comes from the text under test and not from
    // the round before.
    value->SetText("no");
    value->SetText(text);
    EXPECT_EQ(ordinal->GetValue(), 1) << text;
  }
  EXPECT_EQ(value->GetText(), "yes");
  try {
    value->SetText("maybe");
    FAIL() << "maybe was read";
  } catch (const EAnimatedOrdinalError& error) {
    EXPECT_STREQ(error.what(), "Invalid ordinal value: 'maybe'");
  }
  // A leading digit is not enough: the whole text must be a name or an integer.
  EXPECT_THROW(value->SetValueText("2x"), EAnimationError);
  value->SetValueText("5");  // an integer out of range is refused silently
  EXPECT_EQ(ordinal->GetValue(), 1);
}

TEST_F(AnimatedKindTest, AChoiceWithABlankIsQuotedOnce) {
  auto value = CreateAnimatedChoiceText(Doc.OwnerIntf(), 1, "Mandelbrot,Julia set");
  // The index 1 picks the second name of the comma list. Its blank makes the quotes necessary.
  EXPECT_EQ(value->GetText(), "\"Julia set\"");
  EXPECT_EQ(value->GetValueText(), "\"Julia set\"");
  value->SetText("Mandelbrot");
  value->SetText("\"Julia set\"");
  EXPECT_EQ(QueryIntf<IOrdinalValue>(value.Get())->GetValue(), 1);
  // In a key list the quotes enclose the whole list, and the name with the blank gets none of its
  // own.
  value->SetText("\"Julia set@#0NNMandelbrot@#160\"");
  EXPECT_EQ(value->GetText(), "\"Julia set@#0NNMandelbrot@#160\"");
  EXPECT_EQ(value->GetKeyCount(), 2);
  value->SetValueText("\"Mandelbrot\"");
  EXPECT_EQ(QueryIntf<IOrdinalValue>(value->GetKey(0))->GetValue(), 0);
}

TEST_F(AnimatedKindTest, NamedValuesChangeTheKeyInForce) {
  auto value = CreateAnimatedChoiceText(Doc.OwnerIntf(), 0, "a,b,c");
  value->SetText("\"a@#0NNb@#1600NNc@#3200\"");
  // Frame 15 is time 14 * 160 = 2240, after the key b at 1600 and before c at 3200. NN segments
  // hold the earlier key, so b is in force.
  Doc.Controller.SetCurrentFrame(15);
  EXPECT_EQ(value->GetValueText(), "b");
  // Names have no meaningful difference to add to other keys, so only the key in force is
  // rewritten.
  QueryIntf<IOrdinalValue>(value.Get())->SetValue(0);
  EXPECT_EQ(value->GetText(), "\"a@#0NNa@#1600NNc@#3200\"");
}

TEST_F(AnimatedKindTest, IntegersInterpolateRoundingHalvesToEven) {
  auto value = CreateAnimatedOrdinal(Doc.OwnerIntf(), 0, -100, 100);
  value->SetText("\"0@#0LL1@#320\"");
  // Halfway from 0 to 1 is 0.5, which rounds to the even 0; below, 1.5 rounds to the even 2.
  EXPECT_EQ(At(*value, 2), "0");
  value->SetText("\"1@#0LL2@#320\"");
  EXPECT_EQ(At(*value, 2), "2");
  value->SetText("\"-10@#0LL10@#1600\"");
  // Three of ten frames have passed: -10 + 0.3 * 20 = -4.
  EXPECT_EQ(At(*value, 4), "-4");
}

TEST_F(AnimatedKindTest, IntegerKeysMoveByTheDifferenceUnlessTheyLeaveTheRange) {
  auto value = CreateAnimatedOrdinal(Doc.OwnerIntf(), 0, 0, 10);
  value->SetText("\"2@#0LL9@#1600\"");
  // The change is +2. The first key goes from 2 to 4, but 9 + 2 = 11 would leave the range 0..10,
  // so that key keeps its 9.
  QueryIntf<IOrdinalValue>(value.Get())->SetValue(4);
  EXPECT_EQ(value->GetText(), "\"4@#0LL9@#1600\"");
  QueryIntf<IOrdinalValue>(value.Get())->SetValue(11);
  EXPECT_EQ(value->GetText(), "\"4@#0LL9@#1600\"");
}

// ---- colours

TEST_F(AnimatedKindTest, ColoursAreWrittenUnsignedAndReadSigned) {
  auto value = CreateAnimatedColor(Doc.OwnerIntf(), 0xFFFFFFFF, 0);
  EXPECT_EQ(value->GetText(), "4294967295");
  value->SetText("0");
  // -1 has the same 32 bits as 4294967295, so both texts name the same colour.
  value->SetText("-1");
  EXPECT_EQ(QueryIntf<IColorValue>(value.Get())->GetColor(), 0xFFFFFFFFu);
  EXPECT_THROW(value->SetText("red"), EConvertError);
}

TEST_F(AnimatedKindTest, PlatformColourNumbersSwapRedAndBlueAndAreOpaque) {
  // The platform number holds red in its lowest byte and has no alpha: 0x80FF0000 gives 0x0000FF =
  // 255. In the other direction 16711680 = 0xFF0000 is blue, and alpha is filled in as 0xFF.
  auto value = CreateAnimatedColor(Doc.OwnerIntf(), 0x80FF0000, ctPlatformColor);
  EXPECT_EQ(value->GetText(), "255");
  value->SetText("16711680");
  EXPECT_EQ(QueryIntf<IColorValue>(value.Get())->GetColor(), 0xFF0000FFu);
}

TEST_F(AnimatedKindTest, ColoursInterpolateByteByByte) {
  auto value = CreateAnimatedColor(Doc.OwnerIntf(), 0, 0);
  value->SetText("\"4278190080@#0LL4294967295@#1600\"");  // opaque black to white
  // Called only to move the frame; the returned text is not needed.
  At(*value, 6);
  // 127.5 rounds to the even 128; alpha stays opaque.
  EXPECT_EQ(QueryIntf<IColorValue>(value.Get())->GetColor(), 0xFF808080u);
}

TEST_F(AnimatedKindTest, AColourChangeMovesEveryKeysBytesClamped) {
  auto value = CreateAnimatedColor(Doc.OwnerIntf(), 0, 0);
  value->SetText("\"4294901760@#0LL4284481536@#1600\"");  // red 0xFFFF0000 to 0xFF600000
  Doc.Controller.SetCurrentFrame(11);
  // Key 1 is the current one. The change is applied to each byte of key 0 as well: red 0xFF - 0x40
  // = 0xBF, blue 0 + 0x10 = 0x10.
  QueryIntf<IColorValue>(value.Get())->SetColor(0xFF200010);  // red 0x60 -> 0x20, blue +0x10
  EXPECT_EQ(QueryIntf<IColorValue>(value->GetKey(0))->GetColor(), 0xFFBF0010u);
  EXPECT_EQ(QueryIntf<IColorValue>(value->GetKey(1))->GetColor(), 0xFF200010u);
  QueryIntf<IColorValue>(value.Get())->SetColor(0xFF000010);
  EXPECT_EQ(QueryIntf<IColorValue>(value->GetKey(0))->GetColor(), 0xFF9F0010u);
  EXPECT_EQ(QueryIntf<IColorValue>(value->GetKey(1))->GetColor(), 0xFF000010u);
  Doc.Controller.SetCurrentFrame(1);
  // Red falls by 0x60 from 0x9F, and key 1, already at 0, cannot follow. The way back adds 0x60 to
  // both, so key 1 ends at 0x60 instead of 0.
  QueryIntf<IColorValue>(value.Get())->SetColor(0xFF3F0010);
  QueryIntf<IColorValue>(value.Get())->SetColor(0xFF9F0010);
  // The darker key was clamped at 0 on the way down and lost its difference.
  EXPECT_EQ(QueryIntf<IColorValue>(value->GetKey(1))->GetColor(), 0xFF600010u);
}

}  // namespace
}  // namespace zv
