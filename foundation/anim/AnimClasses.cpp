/*
 * Keeps the keys of one animated value in time order, works out the value at the current frame
 * from the keys around it, and converts the whole animation to and from a single text. Without
 * keys, the static key holds the value. Edits collect flags in FPending, and ApplyChanges
 * evaluates and reports once the update count is back at zero, so edits of several steps run
 * inside an update. Listed keys are mirrored as global keys in the controller, so a listed key's
 * frame must change together with its global key. Initialize has to run before the object is used.
 */
#include "foundation/anim/AnimClasses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/CommonUtils.h"
#include "foundation/anim/GenValues.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

constexpr char kKeyMarker[] = "@#";

// The platform's multiply-divide: a 64-bit product divided with rounding half away from zero;
// -1 for a zero divisor. A result beyond 32 bits saturates (the platform gives -1, which would
// throw a key to a time that has nothing to do with the scaling).
int32_t MulDiv32(int32_t number, int32_t numerator, int32_t denominator) {
  return SaturateInt32(MulDiv(number, numerator, denominator, -1));
}

char KindLetter(uint8_t kind) {
  switch (kind) {
    case ikNone: return 'N';
    case ikSmooth: return 'S';
    default: return 'L';
  }
}

// An unknown letter leaves kind as it was; SetText takes that as the end of the key list.
bool ReadKindLetter(char c, uint8_t& kind) {
  switch (c) {
    case 'N': kind = ikNone; return true;
    case 'L': kind = ikLinear; return true;
    case 'S': kind = ikSmooth; return true;
    default: return false;
  }
}


// A key marker counts only when a time ("-" or a digit) follows it.
bool IsKeyMarkerAt(const std::string& text, size_t pos) {
  // A value may end in "@#" without being cut, since a marker needs a third character.
  return pos + 2 < text.size() && text[pos] == '@' && text[pos + 1] == '#' &&
         (text[pos + 2] == '-' || IsDigit(text[pos + 2]));
}

// Reads a value text up to the next key marker, dropping the backslash of each escaped pair.
std::string ReadKeyValueText(const std::string& text, size_t& pos) {
  std::string value;
  while (pos < text.size() && !IsKeyMarkerAt(text, pos)) {
    // Stepping over the backslash means the next character is added without a marker test, so
    // "\@#5" reads as the plain value "@#5". A lone backslash at the very end is kept.
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    value += text[pos++];
  }
  return value;
}

}  // namespace

// ---- TAnimationKey

TAnimationKey::TAnimationKey(TAnimatedObject& owner) : FOwner(owner) {
  const uint8_t kind = (owner.GetCapabilities() & acInterpolates) ? ikSmooth : ikNone;
  FInKind = kind;
  FOutKind = kind;
}

TAnimationKey::~TAnimationKey() {
  // SetIndex adds the global key when a key is first listed, so an unlisted key has none to take
  // back.
  if (IsListed()) FOwner.FController->RemoveGlobalKey(FFrame);
}

void* TAnimationKey::FindInterface(const TGuid& iid) {
  if (iid == IAnimationKey::IID) return static_cast<IAnimationKey*>(this);
  return TOwnedObject::FindInterface(iid);
}

void TAnimationKey::MoveGlobalKey(int32_t oldFrame, int32_t newFrame) {
  if (!IsListed()) return;
  FOwner.FController->RemoveGlobalKey(oldFrame);
  FOwner.FController->AddGlobalKey(newFrame);
}

void TAnimationKey::SetFrame(int32_t frame) {
  if (frame == FFrame) return;
  MoveGlobalKey(FFrame, frame);
  FFrame = frame;
  // The time follows from the frame here, and sorting goes by time, so the time must be set before
  // SortKeys.
  FTime = FOwner.FController->FrameToTime(frame);
  if (IsListed()) FOwner.SortKeys();
  FOwner.KeyChanged(this);
}

void TAnimationKey::SetTime(int32_t time) {
  if (time == FTime) return;
  FTime = time;
  if (IsListed()) FOwner.SortKeys();
  // Several times can fall on one frame, so the global key moves only if the frame really changes.
  // This must precede KeyChanged, which compares the key's frame with the current one.
  UpdateFrame();
  FOwner.KeyChanged(this);
}

void TAnimationKey::UpdateFrame() {
  // The time is the leading value: when the mapping of times to frames changes, Refresh comes here
  // and the times stay as they are.
  const int32_t frame = FOwner.FController->TimeToFrame(FTime);
  if (frame == FFrame) return;
  MoveGlobalKey(FFrame, frame);
  FFrame = frame;
}

void TAnimationKey::SetInKind(uint8_t kind) {
  if (kind == FInKind) return;
  FInKind = kind;
  // The two kinds facing each other across a segment are either both ikNone or both something
  // else. Setting ikNone here forces it on the previous key's out side; setting ikSmooth lifts a
  // neighbouring ikNone to ikSmooth but leaves ikLinear alone. The first key and an unlisted one
  // (-1) have no previous key.
  if (FIndex > 0) {
    TAnimationKey* previous = FOwner.Key(FIndex - 1);
    if (kind == ikNone)
      previous->FOutKind = ikNone;
    else if (previous->FOutKind == ikNone)
      previous->FOutKind = kind;
  }
  FOwner.KeyChanged(this);
}

void TAnimationKey::SetOutKind(uint8_t kind) {
  if (kind == FOutKind) return;
  FOutKind = kind;
  // The mirror image of SetInKind. IsListed is needed because an unlisted index of -1 plus 1 would
  // point at key 0.
  if (IsListed() && FIndex + 1 < FOwner.KeyCount()) {
    TAnimationKey* next = FOwner.Key(FIndex + 1);
    if (kind == ikNone)
      next->FInKind = ikNone;
    else if (next->FInKind == ikNone)
      next->FInKind = kind;
  }
  FOwner.KeyChanged(this);
}

void TAnimationKey::SetIndex(int32_t index) {
  // Moving from -1 to a real index lists the key, so its frame must be right by then; later
  // renumbering adds no further global key.
  if (FIndex == -1) FOwner.FController->AddGlobalKey(FFrame);
  FIndex = index;
}

// ---- TAnimatedObject: construction

TAnimatedObject::TAnimatedObject(TIntfRef<IAnimationOwner> owner) : FOwner(std::move(owner)) {
  FController = FOwner->GetController();
  // A container without a document still gets a timing.
  if (!FController) FController = DummyAnimationController();
}

void TAnimatedObject::Initialize() {
  // The static key comes first because evaluating without keys uses it. FInitialized is set last
  // and tells OwnerFreed and the destructor that there is a registration to undo.
  FStaticKey = CreateKey();
  FController->RegisterObject(this);
  FOwner->AddChild(this);
  FInitialized = true;
}

void TAnimatedObject::OwnerFreed() {
  if (!FInitialized) return;
  FController->UnregisterObject(this);
  // Clearing the flag keeps the destructor from calling the owner that is let go here. Later
  // changes still work, but ApplyChanges drops their reports.
  FInitialized = false;
  FOwner.Reset();
}

TAnimatedObject::~TAnimatedObject() {
  if (FInitialized) {
    FOwner->RemoveChild(this);
    FController->UnregisterObject(this);
  }
  // The keys go while FController is still held, because each listed key removes its global key
  // through it.
  FStaticKey.reset();
  FKeys.clear();
}

void* TAnimatedObject::FindInterface(const TGuid& iid) {
  if (iid == IAnimatedObject::IID) return static_cast<IAnimatedObject*>(this);
  if (iid == IAnimatedRange::IID) return static_cast<IAnimatedRange*>(this);
  return TInterfacedObject::FindInterface(iid);
}

int32_t TAnimatedObject::CurrentFrame() const { return FController->GetCurrentFrame(); }

// ---- keys

int TAnimatedObject::FindKeyIndex(int32_t frame, bool* found) const {
  // Gives the first key at or after the frame, or the key count when there is none, and relies on
  // the keys being in order. With keys at 1, 10 and 20, frame 10 gives index 1 and found, 15 gives
  // 2 and not found, 25 gives 3.
  int index = 0;
  while (index < KeyCount() && FKeys[static_cast<size_t>(index)]->FFrame < frame) ++index;
  if (found) *found = index < KeyCount() && FKeys[static_cast<size_t>(index)]->FFrame == frame;
  return index;
}

void TAnimatedObject::FindCurrentKey() {
  bool found = false;
  const int index = FindKeyIndex(CurrentFrame(), &found);
  FCurrentKey = found ? Key(index) : nullptr;
}

void TAnimatedObject::RenewIndexes() {
  for (int i = 0; i < KeyCount(); ++i) Key(i)->SetIndex(i);
}

void TAnimatedObject::SortKeys() {
  // Loops that change keys by index suspend sorting and must call SortKeys themselves once the
  // suspension ends. The stable sort keeps keys of equal time in their order.
  if (FSortSuspension > 0) return;
  std::stable_sort(FKeys.begin(), FKeys.end(), [](const auto& a, const auto& b) { return a->FTime < b->FTime; });
  RenewIndexes();
}

IAnimationKey* TAnimatedObject::GetKey(int32_t index) {
  if (index < 0 || index >= KeyCount()) return nullptr;
  return Key(index);
}

// Without keys the first frame is 1 and the last is 0, which makes an empty range.
int32_t TAnimatedObject::GetFirstKeyFrame() { return FKeys.empty() ? 1 : FKeys.front()->FFrame; }

int32_t TAnimatedObject::GetLastKeyFrame() { return FKeys.empty() ? 0 : FKeys.back()->FFrame; }

bool TAnimatedObject::IsKeyFrame() {
  bool found = false;
  FindKeyIndex(CurrentFrame(), &found);
  return found;
}

uint8_t TAnimatedObject::GetState() {
  uint8_t state = 0;
  const int32_t frame = CurrentFrame();
  if (!FKeys.empty()) {
    state |= asHasKeys;
    if (FKeys.front()->FFrame < frame) state |= asKeyBefore;
    if (FKeys.back()->FFrame > frame) state |= asKeyAfter;
  }
  if (FController->IsAnimating()) state |= asAnimating;
  return state;
}

IAnimationKey* TAnimatedObject::GetNeighbourKey(uint8_t direction) {
  const int32_t frame = CurrentFrame();
  bool found = false;
  // With keys at 1, 10 and 20 and the current frame at 10, next is 20, previous is 1 and
  // current-or-next is 10. At frame 15 the index already points at 20, so next must not add one.
  const int index = FindKeyIndex(frame, &found);
  switch (direction) {
    case nkNext: {
      const int next = found ? index + 1 : index;
      return next < KeyCount() ? Key(next) : nullptr;
    }
    case nkPrevious:
      return index > 0 ? Key(index - 1) : nullptr;
    case nkCurrentOrNext:
      return index < KeyCount() ? Key(index) : nullptr;
    default:
      return nullptr;
  }
}

int32_t TAnimatedObject::AddKey(int32_t frame) {
  return InsideUpdate(*this, [&] {
    std::unique_ptr<TAnimationKey> key = CreateKey();
    // Frame and time are set directly because the key is not listed yet; RenewIndexes adds its
    // global key afterwards. If a key already stands at this frame, the new one goes in front of
    // it.
    key->FFrame = frame;
    key->FTime = FController->FrameToTime(frame);
    const int index = FindKeyIndex(frame);
    TAnimationKey* added = key.get();
    FKeys.insert(FKeys.begin() + index, std::move(key));
    if (frame == CurrentFrame()) FCurrentKey = added;
    RenewIndexes();
    KeyChanged(nullptr);
    return static_cast<int32_t>(index);
  });
}

void TAnimatedObject::DeleteKey(int32_t index) {
  if (index < 0 || index >= KeyCount()) return;
  InsideUpdate(*this, [&] {
    // Asked before the erase, after which the comparison would be with a freed key.
    const bool wasCurrent = FCurrentKey == Key(index);
    FKeys.erase(FKeys.begin() + index);
    if (wasCurrent) FindCurrentKey();
    // When the last key goes, the static key takes over. It must capture before the update ends,
    // because the evaluation then reads from it.
    if (FKeys.empty()) FStaticKey->CaptureValue();
    RenewIndexes();
    KeyChanged(nullptr);
  });
}

void TAnimatedObject::RemoveKeysFrom(int index) {
  if (index >= KeyCount()) return;
  // Pointers to the keys about to be freed are dropped first. The keys that stay keep their
  // indexes, since only the tail is cut.
  for (int i = index; i < KeyCount(); ++i)
    if (FCurrentKey == Key(i)) FCurrentKey = nullptr;
  FKeys.erase(FKeys.begin() + index, FKeys.end());
  KeyChanged(nullptr);
}

void TAnimatedObject::ClearKeys() {
  InsideUpdate(*this, [&] {
    FKeys.clear();
    FCurrentKey = nullptr;
    FStaticKey->CaptureValue();
    KeyChanged(nullptr);
  });
}

void TAnimatedObject::SetKeyFrame(bool on) {
  bool found = false;
  // When switching off, a key was found, so index is the key to delete.
  const int index = FindKeyIndex(CurrentFrame(), &found);
  if (on == found) return;
  if (on)
    AddKey(CurrentFrame());
  else
    DeleteKey(index);
}

void TAnimatedObject::SetExponential(bool on) {
  if (on == FExponential || !(GetCapabilities() & acExponential)) return;
  FExponential = on;
  KeyChanged(nullptr);
}

void TAnimatedObject::ScaleKeys(int32_t a, int32_t b, int32_t c, int32_t d, const std::vector<bool>& selection) {
  // Equal old bounds make a pure shift.
  if (a == b) {
    // With a = b = 10 and c = 30 both spans become 1, so a key at 12 moves to 32.
    b = SaturateInt32(int64_t{a} + 1);
    d = SaturateInt32(int64_t{c} + 1);
  }
  const int32_t oldSpan = SaturateInt32(int64_t{b} - a);
  const int32_t newSpan = SaturateInt32(int64_t{d} - c);
  InsideUpdate(*this, [&] {
    // A sort during the loop could bring an already moved key back under a later index and scale
    // it twice.
    ++FSortSuspension;
    try {
      for (int i = 0; i < KeyCount(); ++i) {
        // Keys beyond the end of the selection count as selected, so an empty selection scales
        // them all.
        if (static_cast<size_t>(i) < selection.size() && !selection[static_cast<size_t>(i)]) continue;
        TAnimationKey* key = Key(i);
        // Maps a..b onto c..d: with 0..100 onto 50..250, a key at 25 goes to 50 + 25 * 200 / 100 =
        // 100. Differences are taken in 64 bits and saturated, so extreme times do not wrap.
        key->SetTime(SaturateInt32(int64_t{c} + MulDiv32(SaturateInt32(int64_t{key->FTime} - a), newSpan, oldSpan)));
      }
    } catch (...) {
      // Keys moved before the failure keep their new times, so the order has to be restored before
      // passing the exception on.
      --FSortSuspension;
      SortKeys();
      throw;
    }
    --FSortSuspension;
    SortKeys();
    // SetTime looked for the current key while the list was unsorted, so the search is repeated on
    // the sorted list.
    FindCurrentKey();
  });
}

void TAnimatedObject::ScaleKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) {
  ScaleKeys(FController->FrameToTime(oldFirst), FController->FrameToTime(oldLast), FController->FrameToTime(newFirst),
            FController->FrameToTime(newLast), {});
}

void TAnimatedObject::ScaleKeyTimes(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast) {
  ScaleKeys(oldFirst, oldLast, newFirst, newLast, {});
}

void TAnimatedObject::ScaleSelectedKeyFrames(int32_t oldFirst, int32_t oldLast, int32_t newFirst, int32_t newLast,
                                             const std::vector<bool>& selection) {
  ScaleKeys(FController->FrameToTime(oldFirst), FController->FrameToTime(oldLast), FController->FrameToTime(newFirst),
            FController->FrameToTime(newLast), selection);
}

void TAnimatedObject::Refresh(uint8_t flags) {
  // A static value does not depend on the frame or the timing.
  if (FKeys.empty()) return;
  if (flags & rfKeyFrames)
    for (auto& key : FKeys) key->UpdateFrame();
  if (flags & rfEvaluate) {
    // Runs after the frames are renewed, as the search compares frames.
    FindCurrentKey();
    Evaluate();
  }
}

// ---- evaluation

TAnimationSegment TAnimatedObject::FindSegment(int32_t frame) const {
  // A segment has a to key only when the frame lies strictly between two keys. On a key, before
  // the first or after the last, from alone gives the value, and without keys from is the static
  // key. The before and after keys, where present, shape smooth curves.
  TAnimationSegment segment;
  const int count = KeyCount();
  const int i = FindKeyIndex(frame);
  if (i < count && frame < Key(i)->FFrame && i > 0) {
    segment.to = Key(i);
    segment.from = Key(i - 1);
    if (i > 1) segment.before = Key(i - 2);
    if (i + 1 < count) segment.after = Key(i + 1);
    // The position runs from 0 to 1: frame 6 between keys at 1 and 11 gives 5 / 10 = 0.5.
    // Converting before subtracting avoids integer overflow.
    segment.t = (static_cast<double>(frame) - segment.from->FFrame) / (static_cast<double>(segment.to->FFrame) - segment.from->FFrame);
  } else if (i < count) {
    segment.from = Key(i);
  } else {
    segment.from = count == 0 ? FStaticKey.get() : Key(count - 1);
  }
  return segment;
}

void TAnimatedObject::Evaluate() { Interpolate(FindSegment(CurrentFrame())); }

namespace {

// The inner control values e and f of the blend's Bezier curve; see InterpolateValue.
struct TBlendFrames {
  long double toPrevious;  // (fy - fx) / max(fx - fw, 1)
  long double toNext;      // (fy - fx) / max(fz - fy, 1)
};

TBlendFrames FrameRatios(const TAnimationSegment& segment) {
  const long double fx = segment.from->GetFrame();
  const long double fy = segment.to->GetFrame();
  const long double fw = segment.before ? segment.before->GetFrame() : fx;
  const long double fz = segment.after ? segment.after->GetFrame() : fy;
  // A missing neighbour makes its distance 0, and the lower bound of 1 prevents a division by
  // zero. With frames 1, 11 and 31 for before, from and to, toPrevious is 20 / 10 = 2.
  return {(fy - fx) / std::max(fx - fw, 1.0L), (fy - fx) / std::max(fz - fy, 1.0L)};
}

long double BezierBlend(long double e, long double f, long double t) {
  // The cubic Bezier curve with control values 0, e, f and 1, multiplied out. With e = 1/3 and f =
  // 2/3 the square and cubic terms vanish and the result is t, a straight line.
  return (3 * e + 1 - 3 * f) * t * t * t + (3 * f - 6 * e) * t * t + 3 * e * t;
}

bool StrictlyBetween(long double a, long double b, long double c) { return (a < b && b < c) || (a > b && b > c); }

}  // namespace

long double TAnimatedObject::InterpolateValue(const TAnimationSegment& segment, long double w, long double x,
                                              long double y, long double z) const {
  // The segment must have a to key, which both callers in this unit check first. A missing
  // neighbour takes the nearer key's value, so the strict comparison below fails and a smooth end
  // becomes flat.
  if (!segment.before) w = x;
  if (!segment.after) z = y;
  const TBlendFrames ratios = FrameRatios(segment);
  long double e = 1.0L / 3;
  if (segment.from->GetOutKind() == ikSmooth) {
    // The curve passes through x at a slope only if the values keep rising or falling there; at a
    // turning point e = 0 makes it start flat. For evenly spaced keys with values 0, 10 and 20, D
    // is 10 and e is 10 / 20 = 0.5. D has the sign of y - x, so e stays between 0 and 1.
    if (StrictlyBetween(w, x, y)) {
      const long double D = (x - w) * ratios.toPrevious;
      e = D / (y + D - x);
    } else {
      e = 0;
    }
  }
  long double f = 2.0L / 3;
  if (segment.to->GetInKind() == ikSmooth) {
    if (StrictlyBetween(x, y, z)) {
      const long double E = (z - y) * ratios.toNext;
      // The same at the far end, measured back from 1: evenly spaced values 10, 20 and 30 give 1 -
      // 10 / 20 = 0.5.
      f = 1 - E / (y + E - x);
    } else {
      f = 1;
    }
  }
  const long double g = BezierBlend(e, f, segment.t);
  // Blends by ratio instead of difference: from 1 to 100 at g = 0.5 gives 10. The logarithm needs
  // a positive quotient, so values of different sign, or a zero, use the straight blend.
  if (FExponential && x != 0 && y != 0 && (x < 0) == (y < 0)) return x * std::exp(g * std::log(y / x));
  return x + g * (y - x);
}

std::string TAnimatedObject::InterpolateText(const TAnimationSegment& segment, const TKeyText& text) const {
  const std::string from = text(*segment.from);
  // ikNone holds the from value, text unchanged, until the next key is reached.
  if (!segment.to || segment.from->GetOutKind() == ikNone) return from;
  const std::string to = text(*segment.to);
  const std::string before = segment.before ? text(*segment.before) : from;
  const std::string after = segment.after ? text(*segment.after) : to;
  const long double a = TextToFloat(from);
  const long double b = TextToFloat(to);
  // Values this close agree in nearly all the digits a long double has, so their difference would
  // be mostly rounding error. "1" and "1.00000000000001" differ by 1e-14 and go to the decimal
  // arithmetic.
  if (a != 0 && std::fabs(b - a) / std::fabs(a) <= 1e-12L) return InterpolateHuge(segment, before, from, to, after);
  return FloatToText(InterpolateValue(segment, TextToFloat(before), a, b, TextToFloat(after)));
}

int32_t TAnimatedObject::InterpolateInteger(const TAnimationSegment& segment, int32_t before, int32_t from, int32_t to,
                                            int32_t after) const {
  if (!segment.to || segment.from->GetOutKind() == ikNone) return from;
  const long double value = std::nearbyint(InterpolateValue(segment, before, from, to, after));
  // Clamped before the cast, because converting a number outside the integer range is undefined.
  return static_cast<int32_t>(std::clamp<long double>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// ---- change protocol

void TAnimatedObject::NotifyBeforeChange() {
  if (FOwner) FOwner->BeforeChange(static_cast<IAnimatedObject*>(this));
}

TAnimationKey* TAnimatedObject::GetKeyForChange() {
  // pcEdit makes ApplyChanges report a value change even if the evaluated value stays the same.
  // The result is the key to write to; it is null when keys exist but the controller is not
  // animating, and then there is nothing to edit.
  FPending |= pcEdit;
  const int32_t frame = CurrentFrame();
  if (FController->IsAnimating() && (frame > 1 || !FKeys.empty())) {
    // The value so far becomes the key at frame 1, so the change starts an animation.
    if (FKeys.empty() && frame > 1) AddKey(1);
    // Does nothing when a key already stands at this frame; otherwise AddKey makes the new key the
    // current one.
    SetKeyFrame(true);
    return FCurrentKey;
  }
  return FKeys.empty() ? FStaticKey.get() : nullptr;
}

void TAnimatedObject::KeyChanged(TAnimationKey* key) {
  // Callers pass null when the set of keys or a property of the whole object changed. A listed key
  // that moved onto the current frame becomes current, and one that moved away prompts a new
  // search.
  if (key && key->IsListed()) {
    if (key->FFrame == CurrentFrame())
      FCurrentKey = key;
    else if (FCurrentKey == key)
      FindCurrentKey();
  }
  FPending |= pcKeys;
  if (FUpdateCount == 0) ApplyChanges();
}

void TAnimatedObject::NotifyValueChanged() {
  FPending |= pcValue;
  if (FUpdateCount == 0) ApplyChanges();
}

void TAnimatedObject::EndUpdate() {
  // Only the outermost end applies the changes; a call without a matching begin is ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0) ApplyChanges();
}

void TAnimatedObject::ApplyChanges() {
  // A value whose owner was freed tells nobody.
  if (!FOwner) {
    FPending = 0;
    return;
  }
  if (FPending & pcKeys) {
    // With the count raised, a NotifyValueChanged during Evaluate just sets pcValue instead of
    // entering ApplyChanges again.
    const TRestoreValue evaluating(FUpdateCount, FUpdateCount + 1);
    Evaluate();
    FOwner->Invalidate();
  }
  // Taken before reporting, so that a change made by a listener is reported on its own.
  const uint8_t pending = FPending;
  FPending = 0;
  IInterface* self = static_cast<IAnimatedObject*>(this);
  // Keys changed and so did the value, without an edit: both are reported, grouped in one
  // controller update. If an edit was involved, the value change alone is reported, even when
  // evaluation gave the same value. Changed keys with neither go to the controller only, and
  // pcEdit on its own reports nothing.
  if (pending == (pcKeys | pcValue)) {
    InsideUpdate(*FController, [&] {
      FOwner->ValueChanged(self);
      FController->KeysChanged();
    });
  } else if ((pending & pcValue) || pending == (pcKeys | pcEdit)) {
    FOwner->ValueChanged(self);
  } else if (pending & pcKeys) {
    FController->KeysChanged();
  }
}

// ---- text form

bool TAnimatedObject::IsPlainText(const std::string& text) {
  for (const char c : text) {
    // "#" is not in the set, so a text with key markers is always quoted.
    const bool plain = c == '+' || c == '-' || c == '.' || c == '/' || IsDigit(c) || c == '@' ||
                       (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
    if (!plain) return false;
  }
  return true;
}

std::string TAnimatedObject::QuoteText(const std::string& text) {
  return IsPlainText(text) ? text : "\"" + text + "\"";
}

std::string TAnimatedObject::EscapeValueText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    // An escaped "@" cannot start a marker when read back, and the backslash is escaped so that
    // ReadKeyValueText restores it.
    if (c == '@' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string TAnimatedObject::GetText() {
  std::string text;
  if (FKeys.empty()) {
    text = EscapeValueText(FStaticKey->GetValueText());
  } else {
    // Each key writes its value, the marker and its time, followed by its own out kind and the
    // next key's in kind. Two linear keys, 1 at time 0 and 5 at time 1000, give "1@#0LL5@#1000",
    // with an E before the closing quote when exponential.
    for (int i = 0; i < KeyCount(); ++i) {
      TAnimationKey* key = Key(i);
      text += EscapeValueText(key->GetValueText());
      text += kKeyMarker;
      text += std::to_string(key->FTime);
      if (i + 1 < KeyCount()) {
        text += KindLetter(key->FOutKind);
        text += KindLetter(Key(i + 1)->FInKind);
      }
    }
    if (FExponential) text += 'E';
  }
  return QuoteText(text);
}

void TAnimatedObject::SetText(const std::string& text) {
  NotifyBeforeChange();
  std::string body = text;
  if (body.size() > 1 && body.front() == '"') body.erase(0, 1);
  if (!body.empty() && body.back() == '"') body.pop_back();

  TUpdateBatch batch(*this);
  // Existing keys are reused by index, and those not reached yet still have their old times, so a
  // sort now would mix them up.
  ++FSortSuspension;
  FPending |= pcEdit;
  FCurrentKey = nullptr;
  // Closes the suspension, also when a value text raises, so the object stays consistent with the
  // keys read so far.
  auto finish = [&] {
    --FSortSuspension;
    SortKeys();
    FindCurrentKey();
  };
  try {
    const int32_t frame = CurrentFrame();
    size_t pos = 0;
    int count = 0;
    int32_t previousTime = 0;
    uint8_t inKind = ikNone;
    for (;;) {
      const std::string value = ReadKeyValueText(body, pos);
      // No marker follows, so the value is static. If it is the whole text, all keys are removed
      // first.
      if (pos >= body.size()) {
        if (count == 0 && !FKeys.empty()) {
          RemoveKeysFrom(0);
          FStaticKey->CaptureValue();
        }
        FStaticKey->SetValueText(value);
        break;
      }
      pos += 2;
      const size_t start = pos;
      while (pos < body.size() && (body[pos] == '-' || IsDigit(body[pos]))) ++pos;
      int32_t time = 0;
      const auto parsed = std::from_chars(body.data() + start, body.data() + pos, time);
      // A malformed or too large time ends the reading; the keys read so far are kept.
      if (parsed.ec != std::errc() || parsed.ptr != body.data() + pos) break;
      // Equal times are accepted, but a step back ends the list.
      if (count > 0 && time < previousTime) break;

      if (count == KeyCount()) FKeys.push_back(CreateKey());
      TAnimationKey* key = Key(count);
      key->SetTime(time);
      key->SetValueText(value);
      if (key->FInKind != inKind) {
        // Set directly, since SetInKind could overwrite the previous key's out kind, which was
        // just read from the text.
        key->FInKind = inKind;
        KeyChanged(key);
      }
      // Lists a new key, so it must come after SetTime has fixed the frame its global key is added
      // at.
      key->SetIndex(count);
      if (key->FFrame == frame) FCurrentKey = key;
      previousTime = time;
      ++count;

      uint8_t kind = ikNone;
      // The last key has no kind letters; an "E" stops here too and is left in place for the
      // exponential test below.
      if (pos >= body.size() || !ReadKindLetter(body[pos], kind)) break;
      ++pos;
      if (key->FOutKind != kind) {
        key->FOutKind = kind;
        KeyChanged(key);
      }
      // Read ahead: this kind belongs to the next key and is applied in the next round.
      if (pos >= body.size() || !ReadKindLetter(body[pos], inKind)) break;
      ++pos;
    }
    if (count > 0) {
      SetExponential(pos < body.size() && body[pos] == 'E');
      // Drops old keys beyond those the text supplied.
      RemoveKeysFrom(count);
    }
  } catch (...) {
    finish();
    throw;
  }
  // Order, indexes and current key must be right before the commit, so that the evaluation works
  // on the finished list.
  finish();
  batch.Commit();
}

// ---- arithmetic on decimal texts

namespace {

// The length also counts sign and point, so it is no less than the digits present, up to the cap
// that bounds the cost.
int32_t TextDigits(const std::string& text) { return static_cast<int32_t>(std::min<size_t>(text.size(), 16384)); }

// Compare gives INT32_MIN for unordered values, which counts as neither below nor above.
bool HugeStrictlyBetween(const THugeFloatBase& a, const THugeFloatBase& b, const THugeFloatBase& c) {
  const int32_t ab = a.Compare(b);
  const int32_t bc = b.Compare(c);
  if (ab == INT32_MIN || bc == INT32_MIN) return false;
  return (ab < 0 && bc < 0) || (ab > 0 && bc > 0);
}

// (later - earlier) * ratio / (y + (later - earlier) * ratio - x) as an extended number.
long double HugeControl(const THugeFloatBase& earlier, const THugeFloatBase& later, long double ratio,
                        const THugeFloatBase& x, const THugeFloatBase& y, int32_t digits) {
  THugeFloatMath slope(later);
  slope.Subtract(earlier);
  THugeFloatMath factor(digits);
  factor.SetExtended(ratio);
  slope.Multiply(factor);
  // The denominator takes in slope before the division replaces slope with the quotient.
  THugeFloatMath denominator(y);
  denominator.Add(slope);
  denominator.Subtract(x);
  slope.Divide(denominator);
  return slope.GetExtended();
}

}  // namespace

std::string TAnimatedObject::InterpolateHuge(const TAnimationSegment& segment, const std::string& before,
                                             const std::string& from, const std::string& to,
                                             const std::string& after) const {
  // Six extra digits absorb rounding: "1.00000000000001" has 16 characters and is computed with 22
  // digits.
  const int32_t digits = std::max(TextDigits(from), TextDigits(to)) + 6;
  THugeFloatMath w(digits), x(digits), y(digits), z(digits);
  x.Parse(from);
  y.Parse(to);
  w.Parse(segment.before ? before : from);
  z.Parse(segment.after ? after : to);
  const TBlendFrames ratios = FrameRatios(segment);
  long double e = 1.0L / 3;
  if (segment.from->GetOutKind() == ikSmooth)
    e = HugeStrictlyBetween(w, x, y) ? HugeControl(w, x, ratios.toPrevious, x, y, digits) : 0;
  long double f = 2.0L / 3;
  if (segment.to->GetInKind() == ikSmooth)
    f = HugeStrictlyBetween(x, y, z) ? 1 - HugeControl(y, z, ratios.toNext, x, y, digits) : 1;
  THugeFloatMath g(digits);
  g.SetExtended(BezierBlend(e, f, segment.t));
  THugeFloatMath result(y);
  // Computes x * (y / x)^g through the logarithm, hence the demand for equal, nonzero signs.
  if (FExponential && x.Sign() != 0 && x.Sign() == y.Sign()) {
    result.Divide(x);
    result.Ln();
    result.Multiply(g);
    result.Exp();
    result.Multiply(x);
  } else {
    // g carries just long double precision, so it multiplies the small difference; adding x
    // afterwards brings back the full digits.
    result.Subtract(x);
    result.Multiply(g);
    result.Add(x);
  }
  return result.ToString();
}

void TAnimatedObject::RelativeChange(const std::string& oldText, const std::string& newText, std::string& factor,
                                     std::string& offset) const {
  const int32_t digits = std::max({TextDigits(oldText), TextDigits(newText), 6}) + 6;
  THugeFloatMath oldValue(digits), newValue(digits);
  oldValue.Parse(oldText);
  newValue.Parse(newText);
  // Expresses the change as new = old * factor + offset, the form MulAddText applies to other
  // values. From 2 to 6 the factor is 3 and the offset 0 when exponential, otherwise 1 and 4. An
  // old value of 0 cannot be divided by and takes the offset form.
  if (FExponential && oldValue.Sign() != 0) {
    newValue.Divide(oldValue);
    factor = newValue.ToString();
    offset = "0";
  } else {
    newValue.Subtract(oldValue);
    factor = "1";
    offset = newValue.ToString();
  }
}

std::string TAnimatedObject::MulAddText(const std::string& value, const std::string& factor,
                                        const std::string& offset) {
  // Takes off the six extra digits that RelativeChange added, without going below the value's own
  // length or 12 digits.
  const int32_t digits = std::max({TextDigits(value), std::max(TextDigits(factor), TextDigits(offset)) - 6, 12});
  THugeFloatMath result(digits), factorValue(digits), offsetValue(digits);
  result.Parse(value);
  factorValue.Parse(factor);
  offsetValue.Parse(offset);
  result.Multiply(factorValue);
  result.Add(offsetValue);
  return result.ToString();
}

}  // namespace zv
