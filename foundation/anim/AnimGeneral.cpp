#include "foundation/anim/AnimGeneral.h"

#include <algorithm>
#include <iterator>

namespace zv {

// ---- TAnimationContainer

TAnimationContainer::TAnimationContainer(TIntfRef<IAnimationController> controller)
    : FController(std::move(controller)) {}

TAnimationContainer::TAnimationContainer(TAnimationContainer* parent)
    : FController(parent ? parent->GetController() : TIntfRef<IAnimationController>()) {
  SetParent(parent);
}

TAnimationContainer::~TAnimationContainer() {
  // Children normally leave before their owner; one still listed is held elsewhere and outlives it.
  const std::vector<IAnimatedRange*> children = FChildren;
  FChildren.clear();
  for (IAnimatedRange* child : children) child->OwnerFreed();
  SetParent(nullptr);
}

void* TAnimationContainer::FindInterface(const TGuid& iid) {
  if (iid == IAnimatedRange::IID) return static_cast<IAnimatedRange*>(this);
  if (iid == IAnimationOwner::IID) return static_cast<IAnimationOwner*>(this);
  return TOwnedObject::FindInterface(iid);
}

void TAnimationContainer::AddChild(IAnimatedRange* child) {
  FChildren.push_back(child);
  Invalidate();
}

void TAnimationContainer::RemoveChild(IAnimatedRange* child) {
  // From the back: children are mostly removed last first (a list freeing its items), which then costs
  // nothing, where a search from the front would make freeing n children take n^2 steps.
  const auto found = std::find(FChildren.rbegin(), FChildren.rend(), child);
  if (found != FChildren.rend()) FChildren.erase(std::next(found).base());
  Invalidate();
}

void TAnimationContainer::Invalidate() {
  for (TAnimationContainer* container = this; container; container = container->FParent)
    container->FRangeValid = false;
}

void TAnimationContainer::SetParent(TAnimationContainer* parent) {
  if (parent == FParent) return;
  if (FParent) FParent->RemoveChild(this);
  FParent = parent;
  if (FParent) FParent->AddChild(this);
}

// Children may leave the list while they clear or scale, so the index is checked on every step.
void TAnimationContainer::ClearKeys() {
  for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->ClearKeys();
}

void TAnimationContainer::ScaleKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) {
  for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->ScaleKeyFrames(oldFirst, oldLast, newFirst, newLast);
}

int32_t TAnimationContainer::GetFirstKeyFrame() {
  UpdateKeyRange();
  return FFirstKeyFrame;
}

int32_t TAnimationContainer::GetLastKeyFrame() {
  UpdateKeyRange();
  return FLastKeyFrame;
}

void TAnimationContainer::UpdateKeyRange() {
  if (FRangeValid) return;
  int32_t first = 1;
  int32_t last = 0;
  bool any = false;
  for (IAnimatedRange* child : FChildren) {
    const int32_t childFirst = child->GetFirstKeyFrame();
    const int32_t childLast = child->GetLastKeyFrame();
    if (childLast < childFirst) continue;
    if (!any) {
      first = childFirst;
      last = childLast;
      any = true;
    } else {
      first = std::min(first, childFirst);
      last = std::max(last, childLast);
    }
  }
  FFirstKeyFrame = first;
  FLastKeyFrame = last;
  FRangeValid = true;
}

// ---- TAnimationOwner

void* TAnimationOwner::FindInterface(const TGuid& iid) {
  if (iid == IAnimationOwner::IID) return static_cast<IAnimationOwner*>(this);
  return TOwnedObject::FindInterface(iid);
}

// ---- the dummy controller

void* TDummyAnimationController::FindInterface(const TGuid& iid) {
  if (iid == IAnimationController::IID) return static_cast<IAnimationController*>(this);
  return TInterfacedObject::FindInterface(iid);
}

TIntfRef<IAnimationController> DummyAnimationController() {
  static const TIntfRef<IAnimationController> controller(new TDummyAnimationController);
  return controller;
}

// ---- text of any animated value

namespace {

TIntfRef<IAnimatedObject> AnimatedObjectOf(IInterface* value) {
  auto animated = QueryIntf<IAnimatedObject>(value);
  if (!animated) throw EAnimationError("Value is not animated");
  return animated;
}

}  // namespace

std::string GetAnimatedObjectText(IInterface* value) { return AnimatedObjectOf(value)->GetText(); }

void SetAnimatedObjectText(IInterface* value, const std::string& text) { AnimatedObjectOf(value)->SetText(text); }

}  // namespace zv
