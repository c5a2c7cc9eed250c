// The common machinery of animated values, shown on animated floats and choices.
#include "foundation/anim/AnimClasses.h"

#include <gtest/gtest.h>

#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "tests/foundation/anim/AnimTestSupport.h"

namespace zv {
namespace {

// Each test gets one float value in a fresh document. At the default timing a frame lasts 160
// units and frame 1 starts at time 0, so time 1600 is frame 11 and time 3200 is frame 21.
class AnimatedObjectTest : public ::testing::Test {
protected:
  test::TAnimationDocument Doc;
  // Declared after Doc, so the value is released first and can still sign off from the owner and
  // the controller.
  TIntfRef<IAnimatedObject> Value = CreateAnimatedFloat(Doc.OwnerIntf(), "0", 0, 0, 0);

  // Moves the document's current frame and leaves it there, which matters to later edits in the
  // same test.
  std::string At(int32_t frame) {
    Doc.Controller.SetCurrentFrame(frame);
    return Value->GetValueText();
  }
  std::vector<std::string> KeyTexts() {
    std::vector<std::string> texts;
    // Each key carries its own value, reached through the same interface as the animated value
    // itself.
    for (int i = 0; i < Value->GetKeyCount(); ++i) texts.push_back(QueryIntf<IFloatValue>(Value->GetKey(i))->GetText());
    return texts;
  }
  std::vector<int32_t> KeyTimes() {
    std::vector<int32_t> times;
    for (int i = 0; i < Value->GetKeyCount(); ++i) times.push_back(Value->GetKey(i)->GetTime());
    return times;
  }
};

TEST_F(AnimatedObjectTest, WritesTheValueAloneWithoutKeysAndQuotesTextsWithKeys) {
  Value->SetText("0.5");
  EXPECT_EQ(Value->GetText(), "0.5");
  EXPECT_EQ(Value->GetKeyCount(), 0);
  // A key is written as its value, "@#" and its time. The two letters between keys are the out
  // kind of the left key and the in kind of the right one: S smooth, L linear, N none.
  Value->SetText("\"0.5@#0SS1.5@#4800\"");
  ASSERT_EQ(Value->GetKeyCount(), 2);
  // 4800 / 160 + 1 = 31.
  EXPECT_EQ(Value->GetKey(1)->GetFrame(), 31);
  EXPECT_EQ(Value->GetText(), "\"0.5@#0SS1.5@#4800\"");
  // The exponential flag belongs to the whole value and is written once, as an E after the last
  // time.
  Value->SetExponential(true);
  EXPECT_EQ(Value->GetText(), "\"0.5@#0SS1.5@#4800E\"");
}

TEST_F(AnimatedObjectTest, KeysAddedAtFramesAreWrittenWithTheirTimes) {
  Value->SetText("0.5");
  Value->AddKey(1);
  // Frame 31 is stored as time (31 - 1) * 160 = 4800. New keys take the value 0.5 and smooth kinds
  // on both sides, hence the SS below.
  Value->AddKey(31);
  QueryIntf<IFloatValue>(Value->GetKey(1))->SetText("1.5");
  EXPECT_EQ(Value->GetText(), "\"0.5@#0SS1.5@#4800\"");
}

// The texts include a negative key time, a lone key, unequal kinds within one segment, and more
// digits than a long double can hold, so the digits must not pass through a floating-point type.
TEST_F(AnimatedObjectTest, TextFormsRoundTripByteForByte) {
  for (const char* text : {"0.5", "-1.25e-300", "\"1@#0LL2@#1600\"", "\"1@#0NN2@#1600SL3@#3200\"", "\"1@#0LN2@#1600NS3@#4800\"",
                           "\"1@#-160SS2@#0E\"", "\"1.000000000000000000000001@#0SS1@#160\"", "\"5@#800\""}) {
    Value->SetText(text);
    EXPECT_EQ(Value->GetText(), text);
  }
}

TEST_F(AnimatedObjectTest, LinearKeysGiveAStraightLine) {
  Value->SetText("\"1@#0LL2@#1600\"");
  // The keys lie ten frames apart, so each frame adds a tenth. The comparison has no tolerance.
  for (int frame = 1; frame <= 11; ++frame) EXPECT_EQ(TextToFloat(At(frame)), 1 + (frame - 1) / 10.0L) << frame;
  EXPECT_EQ(At(6), "1.5");
  EXPECT_EQ(At(30), "2");  // the last key holds after it
}

TEST_F(AnimatedObjectTest, ReadingStopsAtATimeBelowThePreviousOne) {
  // The third time, 800, lies below 1600. That key is left out without an error, and so are the
  // kind letters leading to it.
  Value->SetText("\"1@#0LL2@#1600LL3@#800\"");
  EXPECT_EQ(KeyTimes(), (std::vector<int32_t>{0, 1600}));
  EXPECT_EQ(Value->GetText(), "\"1@#0LL2@#1600\"");
}

TEST_F(AnimatedObjectTest, ReadingAShorterTextDropsTheOtherKeys) {
  Value->SetText("\"1@#0LL2@#1600LL3@#3200\"");
  // The new keys are at frames 1 and 2. The old ones at frames 11 and 21 must also leave the
  // controller's counts, not just the value.
  Value->SetText("\"4@#0SS5@#160\"");
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(11), 0);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(2), 1);
  // A text without a time turns the value back into a plain one and removes its remaining keys.
  Value->SetText("7");
  EXPECT_EQ(Value->GetKeyCount(), 0);
  EXPECT_EQ(Value->GetValueText(), "7");
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(1), 0);
}

TEST_F(AnimatedObjectTest, NoneKindsHoldTheValueUntilTheNextKey) {
  Value->SetText("\"1@#0NN2@#1600\"");
  // Frame 10 is time 1440, still before the second key. The value jumps exactly at frame 11.
  EXPECT_EQ(At(10), "1");
  EXPECT_EQ(At(11), "2");
}

TEST_F(AnimatedObjectTest, SmoothKeysFollowTheNeighboursSlope) {
  Value->SetText("\"0@#0SS10@#1600SS20@#3200\"");
  // Second segment: e = D / (y + D - x) with D = 10, so e = 1/2; no key after, so f = 1:
  // g = -t^3/2 + 3t/2.
  EXPECT_EQ(At(16), "16.875");
  // First segment: no key before, so e = 0; E = 10 gives f = 1 - 10/20 = 1/2: g = 3t^2/2 - t^3/2.
  EXPECT_EQ(At(6), "3.125");
}

TEST_F(AnimatedObjectTest, SmoothKeysAreFlatAtAKeyThatIsNoMonotonicStep) {
  Value->SetText("\"0@#0SS10@#1600SS5@#3200\"");
  // After the middle key e = 0 and f = 1: g = 3t^2 - 2t^3; at t = 0.2 it is 0.104.
  EXPECT_EQ(At(13), "9.48");
  // Before it: e = 0 (no key before), f = 1 (10 is no step between 0 and 5): the same curve.
  EXPECT_EQ(At(3), "1.04");
}

TEST_F(AnimatedObjectTest, ExponentialKeysBlendExponentiallyWhenBothValuesHaveOneSign) {
  Value->SetText("\"1@#0LL100@#1600E\"");
  // Halfway, the blend is the geometric mean: sqrt(1 * 100) = 10.
  EXPECT_EQ(At(6), "10");
  Value->SetText("\"-1@#0LL1@#1600E\"");
  // No exponential curve passes from -1 to 1, so mixed signs blend linearly. Two negative values
  // do work: -sqrt(2 * 8) = -4.
  EXPECT_EQ(At(6), "0");
  Value->SetText("\"-2@#0LL-8@#1600E\"");
  EXPECT_EQ(At(6), "-4");
}

TEST_F(AnimatedObjectTest, CloseValuesInterpolateAtArbitraryPrecision) {
  Value->SetText("\"1.0000000000001@#0LL1.0000000000002@#1600\"");
  EXPECT_EQ(At(6), "1.00000000000015");
  // The ends differ by ten units in the last digit, so frame 2, a tenth of the way, must move that
  // digit by exactly one. A long double would lose the difference.
  Value->SetText("\"-3.14159265358979323846264338327950288@#0LL-3.14159265358979323846264338327950298@#1600\"");
  EXPECT_EQ(At(2), "-3.14159265358979323846264338327950289");
  EXPECT_EQ(At(11), "-3.14159265358979323846264338327950298");
}

TEST_F(AnimatedObjectTest, AChangeWhileAnimatingCreatesKeys) {
  Value->SetText("1");
  Doc.Controller.SetAnimationMode(true);
  Doc.Controller.SetCurrentFrame(10);
  // Setting the text through IFloatValue is an edit at the current frame, while SetText on the
  // animated object replaces the value with its keys. The edit at frame 10 also puts a key with
  // the old value 1 at frame 1, so the earlier frame keeps its value.
  QueryIntf<IFloatValue>(Value.Get())->SetText("2");
  ASSERT_EQ(Value->GetKeyCount(), 2);
  EXPECT_EQ(Value->GetKey(0)->GetFrame(), 1);
  EXPECT_EQ(Value->GetKey(1)->GetFrame(), 10);
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(Value->IsKeyFrame());
  EXPECT_EQ(Value->GetValueText(), "2");
}

// At frame 1 there is no earlier frame to preserve, so the edit stays a plain value.
TEST_F(AnimatedObjectTest, AChangeAtFrameOneWhileAnimatingWithoutKeysSetsTheValue) {
  Doc.Controller.SetAnimationMode(true);
  QueryIntf<IFloatValue>(Value.Get())->SetText("3");
  EXPECT_EQ(Value->GetKeyCount(), 0);
  EXPECT_EQ(Value->GetText(), "3");
}

TEST_F(AnimatedObjectTest, AChangeWithoutAnimationMovesEveryKey) {
  Value->SetText("\"1@#0LL2@#1600LL3@#3200\"");
  Doc.Controller.SetCurrentFrame(11);
  // The edit raises the current value by 0.5, and each key moves by the same amount.
  QueryIntf<IFloatValue>(Value.Get())->SetText("2.5");
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"1.5", "2.5", "3.5"}));
  EXPECT_EQ(Value->GetValueText(), "2.5");
  Value->SetText("\"1@#0LL2@#1600LL3@#3200E\"");
  // With the exponential flag the change is a factor instead: 2.5 / 2 = 1.25, so 1 becomes 1.25
  // and 3 becomes 3.75.
  QueryIntf<IFloatValue>(Value.Get())->SetText("2.5");
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"1.25", "2.5", "3.75"}));
}

TEST_F(AnimatedObjectTest, ScalingMapsTheOldSpanOntoTheNewOne) {
  Value->SetText("\"1@#5LL2@#7\"");
  // An old span of no length gives no ratio to scale by, so the keys are only shifted by 8 - 5 =
  // 3.
  Value->ScaleKeyTimes(5, 5, 8, 8);
  EXPECT_EQ(KeyTimes(), (std::vector<int32_t>{8, 10}));
  Value->SetText("\"1@#0LL2@#1600LL3@#3200\"");
  // 20 frames become 40, which doubles the times. Time 6400 is then frame 41, and the counts must
  // follow the keys.
  Value->ScaleKeyFrames(1, 21, 1, 41);
  EXPECT_EQ(KeyTimes(), (std::vector<int32_t>{0, 3200, 6400}));
  EXPECT_EQ(Value->GetKey(2)->GetFrame(), 41);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(41), 1);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(21), 1);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(11), 0);
  // The first key is not selected; keys beyond the selection are.
  Value->ScaleSelectedKeyFrames(1, 2, 2, 3, {false, true});
  // Mapping frames 1 to 2 onto 2 to 3 is a shift by one frame, 160 units: 3200 becomes 3360. The
  // third key has no entry in the selection and moves as well.
  EXPECT_EQ(KeyTimes(), (std::vector<int32_t>{0, 3360, 6560}));
}

TEST_F(AnimatedObjectTest, ScalingReordersKeysThatCross) {
  Value->SetText("\"1@#0LL2@#1600\"");
  // The new span runs backwards, so the keys swap times. They are sorted again, because reading a
  // value relies on rising times.
  Value->ScaleKeyTimes(0, 1600, 1600, 0);
  EXPECT_EQ(KeyTimes(), (std::vector<int32_t>{0, 1600}));
  EXPECT_EQ(KeyTexts(), (std::vector<std::string>{"2", "1"}));
}

// None on one end of a segment is carried to the facing end, and replacing it with linear takes
// that end along. This holds for the setters; a text that is read may keep unequal kinds, as the
// round trip of "LN" shows.
TEST_F(AnimatedObjectTest, KeyKindsKeepTheirNeighboursConsistent) {
  Value->SetText("\"1@#0SS2@#1600SS3@#3200\"");
  Value->GetKey(1)->SetInKind(ikNone);
  EXPECT_EQ(Value->GetKey(0)->GetOutKind(), ikNone);
  Value->GetKey(1)->SetInKind(ikLinear);
  EXPECT_EQ(Value->GetKey(0)->GetOutKind(), ikLinear);
  Value->GetKey(1)->SetOutKind(ikNone);
  EXPECT_EQ(Value->GetKey(2)->GetInKind(), ikNone);
  EXPECT_EQ(Value->GetText(), "\"1@#0LL2@#1600NN3@#3200\"");
}

TEST_F(AnimatedObjectTest, NeighbourKeysStateAndKeyFrames) {
  Value->SetText("\"1@#0LL2@#1600LL3@#3200\"");
  Doc.Controller.SetCurrentFrame(11);
  EXPECT_TRUE(Value->IsKeyFrame());
  // The current frame has a key here. nkNext and nkPrevious skip it, while nkCurrentOrNext returns
  // it.
  EXPECT_EQ(Value->GetNeighbourKey(nkNext), Value->GetKey(2));
  EXPECT_EQ(Value->GetNeighbourKey(nkPrevious), Value->GetKey(0));
  EXPECT_EQ(Value->GetNeighbourKey(nkCurrentOrNext), Value->GetKey(1));
  EXPECT_EQ(Value->GetState(), asHasKeys | asKeyBefore | asKeyAfter);
  Doc.Controller.SetCurrentFrame(30);
  // Frame 30 lies behind the last key at frame 21, so there is no next key and asKeyAfter drops
  // out of the state.
  EXPECT_EQ(Value->GetNeighbourKey(nkNext), nullptr);
  EXPECT_EQ(Value->GetNeighbourKey(nkCurrentOrNext), nullptr);
  Doc.Controller.SetAnimationMode(true);
  EXPECT_EQ(Value->GetState(), asHasKeys | asAnimating | asKeyBefore);
  Value->SetKeyFrame(true);
  EXPECT_EQ(Value->GetKeyCount(), 4);
  EXPECT_EQ(Value->GetLastKeyFrame(), 30);
  // Removing the key at the current frame also takes it out of the controller's count for that
  // frame.
  Value->SetKeyFrame(false);
  EXPECT_EQ(Value->GetKeyCount(), 3);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(30), 0);
}

TEST_F(AnimatedObjectTest, DeletingTheLastKeyKeepsTheCurrentValue) {
  Value->SetText("\"1@#0LL2@#1600\"");
  Doc.Controller.SetCurrentFrame(6);
  Value->DeleteKey(1);
  EXPECT_EQ(Value->GetValueText(), "1");  // the remaining key holds
  Value->DeleteKey(0);
  EXPECT_EQ(Value->GetText(), "1");
  Value->SetText("\"1@#0LL2@#1600\"");
  // At frame 6 the value is halfway between 1 and 2, and this 1.5 stays as the plain value.
  Value->ClearKeys();
  EXPECT_EQ(Value->GetText(), "1.5");
  // Without keys the range is empty, expressed as a first frame above the last.
  EXPECT_EQ(Value->GetFirstKeyFrame(), 1);
  EXPECT_EQ(Value->GetLastKeyFrame(), 0);
}

TEST_F(AnimatedObjectTest, ChangesReachTheOwnerAndTheController) {
  Value->SetText("2");
  EXPECT_EQ(Doc.Owner.BeforeChanges, 1);
  EXPECT_EQ(Doc.Owner.ValueChanges, 1);
  // Cleared so that only the report of the added key is compared.
  Doc.Reports.clear();
  Value->AddKey(5);
  // A key that does not change the value is a structure change of the document.
  EXPECT_EQ(Doc.Codes(), std::vector<int>{ccStructure});
  EXPECT_EQ(Doc.Reports.back().second, "Key Change");
  EXPECT_EQ(Doc.Owner.ValueChanges, 1);
  EXPECT_EQ(Doc.Owner.GetLastKeyFrame(), 5);
}

TEST_F(AnimatedObjectTest, ALeftoverMarkerWithoutATimeBelongsToTheValue) {
  // These names contain the marker that separates a value from its key time, so they must be
  // escaped when written.
  auto choice = CreateAnimatedChoiceText(Doc.OwnerIntf(), 0, "a@#b,c\\d@#1,e@#-");
  for (int index = 0; index < 3; ++index) {
    QueryIntf<IOrdinalValue>(choice.Get())->SetValue(index);
    const std::string text = choice->GetText();
    // Overwrites the value before the text is read back, so the check cannot pass just because an
    // old choice was left.
    choice->SetText("0");
    choice->SetText(text);
    EXPECT_EQ(QueryIntf<IOrdinalValue>(choice.Get())->GetValue(), index) << text;
    EXPECT_EQ(choice->GetText(), text);
  }
  EXPECT_EQ(choice->GetText(), "\"e\\@#-\"");
}

TEST_F(AnimatedObjectTest, EscapedValueTextsSurviveWithKeys) {
  auto choice = CreateAnimatedChoiceText(Doc.OwnerIntf(), 0, "a@#b,c\\d@#1,Julia set");
  // A backslash goes before an "@" that belongs to the value and before a backslash itself; the
  // bare "@#" then starts a time.
  const std::string text = "\"a\\@#b@#0NNc\\\\d\\@#1@#1600NNJulia set@#3200\"";
  choice->SetText(text);
  EXPECT_EQ(choice->GetText(), text);
  Doc.Controller.SetCurrentFrame(11);
  // The value text is quoted but not escaped, unlike the text with keys.
  EXPECT_EQ(choice->GetValueText(), "\"c\\d@#1\"");
}

TEST_F(AnimatedObjectTest, ABadValueTextRaisesAndLeavesTheObjectUsable) {
  auto choice = CreateAnimatedChoiceText(Doc.OwnerIntf(), 0, "no,yes");
  // "maybe" is not one of the choices. The exception leaves two keys behind, so the value is not
  // rolled back.
  EXPECT_THROW(choice->SetText("\"yes@#0NNmaybe@#1600\""), EAnimatedOrdinalError);
  EXPECT_EQ(choice->GetKeyCount(), 2);
  choice->SetText("\"yes@#0NNno@#1600\"");
  EXPECT_EQ(choice->GetText(), "\"yes@#0NNno@#1600\"");
  // A count of one shows that the failed read left no surplus keys in the controller.
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(1), 1);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(11), 1);
}

TEST_F(AnimatedObjectTest, AValueLeavesItsOwnerAndControllerWithItsLastReference) {
  const int objects = Doc.Controller.GetObjectCount();
  const int children = Doc.Owner.GetChildCount();
  Value->SetText("\"1@#0LL2@#1600\"");
  // Dropping the last reference removes the value from the controller's objects and the owner's
  // children, and takes its two keys out of the counts.
  Value.Reset();
  EXPECT_EQ(Doc.Controller.GetObjectCount(), objects - 1);
  EXPECT_EQ(Doc.Owner.GetChildCount(), children - 1);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(1), 0);
  EXPECT_EQ(Doc.Controller.GlobalKeyCount(11), 0);
}

}  // namespace
}  // namespace zv
