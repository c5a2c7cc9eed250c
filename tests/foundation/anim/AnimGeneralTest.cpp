#include "foundation/anim/AnimGeneral.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/anim/AnimFloats.h"
#include "tests/foundation/anim/AnimTestSupport.h"

namespace zv {
namespace {

// Adds the keys in the given order. An empty list gives a value without keys, used to show that
// such a child does not affect its owner's range.
TIntfRef<IAnimatedObject> FloatWithKeys(IAnimationOwner* owner, std::initializer_list<int32_t> frames) {
  auto value = CreateAnimatedFloat(owner, "0", 0, 0, 0);
  for (const int32_t frame : frames) value->AddKey(frame);
  return value;
}

// First 1 and last 0 form an empty range, and a child without keys must leave it that way.
TEST(TAnimationContainer, WithoutKeyedChildrenReportsFirstOneAndLastZero) {
  TAnimationController controller;
  TAnimationContainer container{TIntfRef<IAnimationController>(&controller)};
  EXPECT_EQ(container.GetFirstKeyFrame(), 1);
  EXPECT_EQ(container.GetLastKeyFrame(), 0);
  auto value = FloatWithKeys(&container, {});
  EXPECT_EQ(container.GetFirstKeyFrame(), 1);
  EXPECT_EQ(container.GetLastKeyFrame(), 0);
}

TEST(TAnimationContainer, JoinsTheKeyRangesOfItsChildrenAndNotices) {
  TAnimationController controller;
  TAnimationContainer root{TIntfRef<IAnimationController>(&controller)};
  TAnimationContainer child(&root);
  auto a = FloatWithKeys(&child, {5, 20});
  auto b = FloatWithKeys(&root, {1, 8});
  auto c = FloatWithKeys(&root, {});
  // The child spans 5 to 20 and `b` spans 1 to 8, which join to 1 to 20. The empty range of `c`
  // must not pull the first frame down to 1 by itself, as the check after releasing `b` shows.
  EXPECT_EQ(root.GetFirstKeyFrame(), 1);
  EXPECT_EQ(root.GetLastKeyFrame(), 20);
  // A key added deep in the tree makes every ancestor recompute.
  a->AddKey(60);
  EXPECT_EQ(root.GetLastKeyFrame(), 60);
  EXPECT_EQ(child.GetFirstKeyFrame(), 5);
  // Releasing a value shrinks the range again, so the range cannot just be widened as keys arrive.
  b.Reset();
  EXPECT_EQ(root.GetFirstKeyFrame(), 5);
}

TEST(TAnimationContainer, ChildrenHeldPastTheirOwnersEndLeaveItAndStayUsable) {
  // A tool holds counted references to values whose layer is deleted: releasing them later must not
  // reach the freed owner or its parent chain (AddressSanitizer sees it when it does).
  TAnimationController controller;
  // Both are declared outside the block, so they outlive the owner created inside it.
  TIntfRef<IAnimatedObject> value;
  std::unique_ptr<TAnimationContainer> orphan;
  {
    auto owner = std::make_unique<TAnimationContainer>(TIntfRef<IAnimationController>(&controller));
    value = CreateAnimatedFloat(owner.get(), "2.5", 0, 0, 0);
    orphan = std::make_unique<TAnimationContainer>(owner.get());
  }
  // The value still answers after its owner is gone, with its text unchanged.
  const TIntfRef<IFloatValue> number = QueryIntf<IFloatValue>(value.Get());
  EXPECT_EQ(number->GetText(), "2.5");
  // A write reaches nobody: neither the freed owner nor the controller it left.
  number->SetText("3");
  orphan.reset();
  value.Reset();
}

TEST(TAnimationContainer, MovingToAnotherParentLeavesTheOldOne) {
  TAnimationController controller;
  TAnimationContainer first{TIntfRef<IAnimationController>(&controller)};
  TAnimationContainer second{TIntfRef<IAnimationController>(&controller)};
  TAnimationContainer moved(&first);
  auto value = FloatWithKeys(&moved, {3, 7});
  EXPECT_EQ(first.GetLastKeyFrame(), 7);
  EXPECT_EQ(second.GetLastKeyFrame(), 0);
  // Both old and new parent must recompute: the range up to frame 7 leaves the first and appears
  // in the second.
  moved.SetParent(&second);
  EXPECT_EQ(first.GetChildCount(), 0);
  EXPECT_EQ(first.GetLastKeyFrame(), 0);
  EXPECT_EQ(second.GetLastKeyFrame(), 7);
  EXPECT_EQ(moved.GetParent(), &second);
}

TEST(TAnimationContainer, ClearsAndScalesEveryChild) {
  TAnimationController controller;
  TAnimationContainer root{TIntfRef<IAnimationController>(&controller)};
  TAnimationContainer child(&root);
  auto a = FloatWithKeys(&child, {2, 4});
  auto b = FloatWithKeys(&root, {3});
  // One frame becomes two, counted from frame 1: frame 4 goes to 1 + 3 * 2 = 7 and frame 3 to 5.
  // The call reaches `a` through the child container.
  root.ScaleKeyFrames(1, 2, 1, 3);
  EXPECT_EQ(a->GetKey(1)->GetFrame(), 7);
  EXPECT_EQ(b->GetKey(0)->GetFrame(), 5);
  EXPECT_EQ(root.GetLastKeyFrame(), 7);
  root.ClearKeys();
  EXPECT_EQ(a->GetKeyCount() + b->GetKeyCount(), 0);
  EXPECT_EQ(root.GetLastKeyFrame(), 0);
}

// Counts the two notices and does not pass them to the base class, so the target behind this owner
// does not hear of them.
struct TRecordingAnimationOwner : TAnimationOwner {
  using TAnimationOwner::TAnimationOwner;
  int Modified = 0;
  int Changes = 0;
  void SetModified(IInterface*) override { ++Modified; }
  void Changed(IInterface*) override { ++Changes; }
};

TEST(TAnimationOwner, SendsKeysAndTimingToItsTargetAndChangesToItself) {
  test::TAnimationDocument doc;
  TRecordingAnimationOwner owner(doc.OwnerIntf());
  auto value = CreateAnimatedFloat(&owner, "0", 0, 0, 0);
  // The value was created on `owner`, but it signs on with the document's owner and gets the
  // document's controller.
  EXPECT_EQ(doc.Owner.GetChildCount(), 1);
  EXPECT_EQ(value->GetController().Get(), static_cast<IAnimationController*>(&doc.Controller));
  QueryIntf<IFloatValue>(value.Get())->SetText("1");
  EXPECT_EQ(owner.Modified, 1);
  EXPECT_EQ(owner.Changes, 1);
  // The edit was counted by `owner` alone, whereas the key added next does reach the document's
  // owner.
  EXPECT_EQ(doc.Owner.ValueChanges, 0);
  value->AddKey(9);
  EXPECT_EQ(doc.Owner.GetLastKeyFrame(), 9);
}

TEST(DummyAnimationController, CountsFramesOfOneHundredAndSixtyUnits) {
  auto dummy = DummyAnimationController();
  // 319 / 160 is 1 in whole frames, and frames count from 1.
  EXPECT_EQ(dummy->TimeToFrame(319), 2);
  EXPECT_EQ(dummy->FrameToTime(3), 320);
  EXPECT_EQ(dummy->GetFrameCount(), 100);
  EXPECT_FALSE(dummy->IsAnimating());
  EXPECT_EQ(dummy->EndUpdate(std::string("x")), 0);
  // Repeated calls return the same shared object.
  EXPECT_EQ(DummyAnimationController().Get(), dummy.Get());
}

TEST(AnimatedObjectText, ReachesAnyAnimatedValueAndRefusesOthers) {
  TAnimationContainer container{TIntfRef<IAnimationController>()};
  auto value = CreateAnimatedFloat(&container, "0", 0, 0, 0);
  // Without a document the value still has a timing.
  EXPECT_EQ(value->GetController().Get(), DummyAnimationController().Get());
  // The value is passed as a float here and as an animated object in the next line; both lead to
  // the same text.
  SetAnimatedObjectText(QueryIntf<IFloatValue>(value.Get()).Get(), "\"1@#0LL2@#160\"");
  EXPECT_EQ(GetAnimatedObjectText(value.Get()), "\"1@#0LL2@#160\"");
  // A container is an interface too but has no animated text, so it is refused with an exception,
  // and so is a null pointer.
  EXPECT_THROW(GetAnimatedObjectText(static_cast<IAnimationOwner*>(&container)), EAnimationError);
  EXPECT_THROW(SetAnimatedObjectText(nullptr, "1"), EAnimationError);
}

}  // namespace
}  // namespace zv
