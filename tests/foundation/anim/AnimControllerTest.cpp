/*
 * Checks the controller that keeps the frame count, the current frame, the frame length and the
 * animation mode, and counts the keys of its values at each frame. Values created on the
 * document's owner register with the controller: their key edits change its counts, and its frame
 * and timing changes make them evaluate again. The document records each report as a code and a
 * caption. Several tests clear that record after their setup so that only the step in question is
 * compared.
 */
#include "foundation/anim/AnimController.h"

#include <gtest/gtest.h>

#include "foundation/anim/AnimFloats.h"
#include "tests/foundation/anim/AnimTestSupport.h"

namespace zv {
namespace {

using Codes = std::vector<int>;

TEST(TAnimationController, StartsWithOneHundredFramesAtThirtyPerSecond) {
  TAnimationController controller;
  EXPECT_EQ(controller.GetFrameCount(), 100);
  EXPECT_EQ(controller.GetCurrentFrame(), 1);
  EXPECT_EQ(controller.GetTimePerFrame(), 160);
  EXPECT_DOUBLE_EQ(controller.GetFrameRate(), 30.0);
  // A second has 4800 units, so a frame at 30 per second has 160. Frame 31 starts at 30 * 160 =
  // 4800, and the unit before it still belongs to frame 30. A time just below zero still gives
  // frame 1.
  EXPECT_EQ(controller.FrameToTime(31), 4800);
  EXPECT_EQ(controller.TimeToFrame(4799), 30);
  EXPECT_EQ(controller.TimeToFrame(-1), 1);
  EXPECT_FALSE(controller.IsAnimating());
}

TEST(TAnimationController, FrameRatesBecomeWholeTimeUnitsOfAtLeastOne) {
  TAnimationController controller;
  const struct {
    double rate;
    int32_t units;
  } cases[] = {{25, 192}, {0, 4800000}, {-5, 4800000}, {48000, 1}, {7, 686}};
  for (const auto& c : cases) {
    controller.SetFrameRate(c.rate);
    EXPECT_EQ(controller.GetTimePerFrame(), c.units) << c.rate;
  }
  controller.SetTimePerFrame(-3);
  EXPECT_EQ(controller.GetTimePerFrame(), 1);
}

// The first frame change reports ccStructure and one directly after it only ccFrame. The key
// change in between makes the move to frame 4 report ccStructure again.
TEST(TAnimationController, FrameChangesReportThreeThenTwoUntilAnotherChangeComesBetween) {
  test::TAnimationDocument doc;
  doc.Controller.SetCurrentFrame(2);
  doc.Controller.SetCurrentFrame(3);
  doc.Controller.KeysChanged();
  doc.Controller.SetCurrentFrame(4);
  doc.Controller.SetCurrentFrame(4);  // no change, no report
  doc.Controller.SetAnimationMode(true);
  EXPECT_EQ(doc.Codes(), (Codes{ccStructure, ccFrame, ccStructure, ccStructure, ccMode}));
  EXPECT_EQ(doc.Reports[0].second, "Frame Change");
  EXPECT_EQ(doc.Reports[2].second, "Key Change");
  // A mode change has no caption of its own: it keeps the one before it.
  EXPECT_EQ(doc.Reports[4].second, "Frame Change");
}

TEST(TAnimationController, NestedUpdatesReportOnceAtTheOutermostEnd) {
  test::TAnimationDocument doc;
  struct Counter {
    int Count = 0;
    void Begin(TObject*) { ++Count; }
  } begins;
  // Counts how often the begin handler runs; for two nested begins it must run once.
  doc.Controller.OnBeginUpdate = [&begins](TObject* sender) { begins.Begin(sender); };
  doc.Controller.BeginUpdate();
  doc.Controller.BeginUpdate();
  doc.Controller.SetCurrentFrame(5);
  doc.Controller.SetAnimationMode(true);  // never replaces the pending frame change
  // An inner end reports nothing and returns ccNothing, but its caption is kept and replaces
  // "Frame Change" in the outer report.
  EXPECT_EQ(doc.Controller.EndUpdate(std::string("Inner")), ccNothing);
  EXPECT_TRUE(doc.Reports.empty());
  EXPECT_EQ(doc.Controller.EndUpdate(), ccStructure);
  EXPECT_EQ(doc.Reports, (std::vector<std::pair<int, std::string>>{{ccStructure, "Inner"}}));
  EXPECT_EQ(begins.Count, 1);
  // An outermost end with nothing pending still reaches the handler, with code 0.
  doc.Controller.BeginUpdate();
  EXPECT_EQ(doc.Controller.EndUpdate(), ccNothing);
  EXPECT_EQ(doc.Codes(), (Codes{ccStructure, ccNothing}));
  // An end without a begin does not unbalance the next update.
  doc.Controller.EndUpdate();
  doc.Controller.BeginUpdate();
  doc.Controller.KeysChanged();
  // The third report comes from the unmatched end. The key change is still pending, which shows
  // that the new update really opened; had the depth fallen below zero, it would have been
  // reported at once.
  EXPECT_EQ(doc.Codes().size(), 3u);
  doc.Controller.EndUpdate();
  EXPECT_EQ(doc.Codes().back(), ccStructure);
}

TEST(TAnimationController, TheChangeHandlersResultIsReturned) {
  TAnimationController controller;
  // The returned number includes the code, so 43 shows both that the result is passed through and
  // that a new frame count has code 3.
  controller.OnChange = [](TAnimationController&, uint8_t code, const std::string&) { return 40 + code; };
  controller.BeginUpdate();
  controller.SetFrameCount(20);
  EXPECT_EQ(controller.EndUpdate(), 43);
}

TEST(TAnimationController, KeyChangesWhileHoldingAreNotReported) {
  test::TAnimationDocument doc;
  doc.Controller.BeginHoldKeys();
  doc.Controller.KeysChanged();
  // Changes made while holding are dropped, not delayed: ending the hold reports nothing either.
  doc.Controller.EndHoldKeys();
  EXPECT_TRUE(doc.Reports.empty());
  doc.Controller.KeysChanged();
  EXPECT_EQ(doc.Codes(), Codes{ccStructure});
}

TEST(TAnimationController, SuspendedAnimationCreatesNoKeys) {
  test::TAnimationDocument doc;
  auto value = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  doc.Controller.SetAnimationMode(true);
  doc.Controller.SetCurrentFrame(10);
  // The mode stays on, but IsAnimating is false, so the edit at frame 10 sets the plain value.
  doc.Controller.SuspendAnimation();
  EXPECT_FALSE(doc.Controller.IsAnimating());
  QueryIntf<IFloatValue>(value.Get())->SetText("1");
  EXPECT_EQ(value->GetKeyCount(), 0);
  doc.Controller.ResumeAnimation();
  QueryIntf<IFloatValue>(value.Get())->SetText("2");
  // After resuming, the same kind of edit creates a key at frame 10 and one at frame 1 for the
  // earlier value.
  EXPECT_EQ(value->GetKeyCount(), 2);
}

TEST(TAnimationController, CountsTheKeysOfAllValuesAtEachFrame) {
  test::TAnimationDocument doc;
  auto a = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  auto b = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  a->SetText("\"1@#640LL2@#1440\"");  // frames 5 and 10
  // The same frame as the first key of `a`, so frame 5 counts two.
  b->SetText("\"1@#640\"");
  EXPECT_EQ(doc.Controller.GlobalKeyCount(5), 2);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(10), 1);
  // Only this key leaves frame 5; the one of `b` stays and is found as the previous key below.
  a->GetKey(0)->SetFrame(7);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(5), 1);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(7), 1);
  doc.Controller.SetCurrentFrame(6);
  EXPECT_EQ(doc.Controller.NextKeyFrame(), 7);
  EXPECT_EQ(doc.Controller.PreviousKeyFrame(), 5);
  b.Reset();
  EXPECT_EQ(doc.Controller.GlobalKeyCount(5), 0);
  // 0 means that no key lies before the current frame.
  EXPECT_EQ(doc.Controller.PreviousKeyFrame(), 0);
  doc.Controller.SetCurrentFrame(12);
  // The last key is at frame 10. With nothing after the current frame the answer is one more than
  // the frame count, 101.
  EXPECT_EQ(doc.Controller.NextKeyFrame(), 101);
  // Out-of-range frames are ignored.
  doc.Controller.AddGlobalKey(0);
  doc.Controller.AddGlobalKey(101);
  // Frame 50 has no key, so there is nothing to take away.
  doc.Controller.RemoveGlobalKey(50);
  EXPECT_EQ(doc.Controller.NextKeyFrame(), 101);
}

TEST(TAnimationController, FewerFramesClampTheCurrentFrameAndDropLaterGlobalKeys) {
  test::TAnimationDocument doc;
  auto value = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  value->SetText("\"1@#1600LL2@#11840\"");  // frames 11 and 75
  doc.Controller.SetCurrentFrame(80);
  doc.Reports.clear();
  doc.Controller.SetFrameCount(50);
  // One call changes both the frame count and the current frame, yet only a single report follows.
  EXPECT_EQ(doc.Controller.GetCurrentFrame(), 50);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(11), 1);
  // The key at frame 75 is no longer counted, so the search ends at 50 + 1.
  EXPECT_EQ(doc.Controller.NextKeyFrame(), 51);
  EXPECT_EQ(doc.Reports, (std::vector<std::pair<int, std::string>>{{ccStructure, "Frames"}}));
  doc.Controller.SetFrameCount(100);
  // The value kept its key all along, so the count returns once the frame is in range again.
  EXPECT_EQ(doc.Controller.GlobalKeyCount(75), 1);
}

TEST(TAnimationController, FrameChangesReevaluateEveryValue) {
  test::TAnimationDocument doc;
  auto value = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  value->SetText("\"0@#0LL10@#1600\"");
  const int changes = doc.Owner.ValueChanges;
  doc.Controller.SetCurrentFrame(4);
  // Time 480 of 1600 is 0.3 of the way from 0 to 10. The owner hears of exactly one change for the
  // frame change.
  EXPECT_EQ(value->GetValueText(), "3");
  EXPECT_EQ(doc.Owner.ValueChanges, changes + 1);
}

TEST(TAnimationController, ANewFrameRateKeepsKeyTimesAndMovesKeyFrames) {
  test::TAnimationDocument doc;
  auto value = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  value->SetText("\"0@#0LL10@#1600\"");  // frame 11 at 160 units
  doc.Controller.SetCurrentFrame(6);
  doc.Reports.clear();
  // Time 1600 is now frame 1600 / 320 + 1 = 6. That is the current frame, so the value goes from 5
  // to 10 without a frame change.
  doc.Controller.SetTimePerFrame(320);
  EXPECT_EQ(value->GetKey(1)->GetTime(), 1600);
  EXPECT_EQ(value->GetKey(1)->GetFrame(), 6);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(6), 1);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(11), 0);
  EXPECT_EQ(value->GetValueText(), "10");
  EXPECT_EQ(doc.Reports.back(), (std::pair<int, std::string>{ccStructure, "Frame Rate"}));
}

TEST(TAnimationController, ScalesTheKeysOfEveryValue) {
  test::TAnimationDocument doc;
  auto a = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  auto b = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  a->SetText("\"1@#5LL2@#7\"");
  b->SetText("\"1@#100\"");
  doc.Reports.clear();
  // A span without length shifts the keys by 3, including the key of `b` at 100, far outside the
  // span. Both values are covered by one report.
  doc.Controller.ScaleKeys(5, 5, 8, 8);
  EXPECT_EQ(a->GetKey(0)->GetTime(), 8);
  EXPECT_EQ(a->GetKey(1)->GetTime(), 10);
  EXPECT_EQ(b->GetKey(0)->GetTime(), 103);
  EXPECT_EQ(doc.Reports, (std::vector<std::pair<int, std::string>>{{ccStructure, "Scale Keys"}}));
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(TAnimationController, TimesBeyondThirtyTwoBitsSaturate) {
  TAnimationController controller;
  controller.SetFrameRate(0);
  // A rate of 0 means 4800000 units per frame, so 999 frames come to about 4.8 billion units and
  // do not fit. Results stop at the limits instead of wrapping to the other sign.
  EXPECT_EQ(controller.FrameToTime(1000), INT32_MAX);
  EXPECT_EQ(controller.FrameToTime(-1000), INT32_MIN);
  controller.SetTimePerFrame(1);
  // With one unit per frame the result would be one above the maximum.
  EXPECT_EQ(controller.TimeToFrame(INT32_MAX), INT32_MAX);
  test::TAnimationDocument doc;
  auto value = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  value->SetText("\"1@#2147483000LL2@#2147483647\"");
  // Doubling takes both times past the limit, so the two keys end at the same time.
  value->ScaleKeyTimes(0, 1, 0, 2);
  EXPECT_EQ(value->GetKey(0)->GetTime(), INT32_MAX);
  EXPECT_EQ(value->GetKey(1)->GetTime(), INT32_MAX);
}

TEST(TAnimationController, TwoBillionFramesCostOnlyTheirKeys) {
  // A text from a file or a peer may claim any frame count: the key counts follow the keys alone.
  test::TAnimationDocument doc;
  // With one unit per frame, frame and time differ by just 1, so frames close to the 32-bit limit
  // can be reached by key times.
  doc.Controller.SetTimePerFrame(1);
  doc.Controller.SetFrameCount(INT32_MAX);
  auto value = CreateAnimatedFloat(doc.OwnerIntf(), "0", 0, 0, 0);
  value->SetText("\"1@#4LL2@#2147483000\"");  // frames 5 and 2147483001
  EXPECT_EQ(doc.Controller.GlobalKeyCount(5), 1);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(2147483001), 1);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(INT32_MAX), 0);
  doc.Controller.SetCurrentFrame(INT32_MAX);
  EXPECT_EQ(doc.Controller.GetCurrentFrame(), INT32_MAX);
  EXPECT_EQ(doc.Controller.PreviousKeyFrame(), 2147483001);
  EXPECT_EQ(doc.Controller.NextKeyFrame(), INT32_MAX) << "no key after the last frame, and no overflow";
  // From frame 6 the two keys lie on either side, about two billion frames apart; the search has
  // to go from key to key, not frame by frame.
  doc.Controller.SetCurrentFrame(6);
  EXPECT_EQ(doc.Controller.NextKeyFrame(), 2147483001);
  EXPECT_EQ(doc.Controller.PreviousKeyFrame(), 5);
  doc.Controller.SetFrameCount(10);
  EXPECT_EQ(doc.Controller.GlobalKeyCount(2147483001), 0) << "a key beyond the frames leaves the counts";
  // Frame 5 lies before the current frame and the other key is out of range, so one past the new
  // frame count is returned.
  EXPECT_EQ(doc.Controller.NextKeyFrame(), 11);
}

}  // namespace
}  // namespace zv
