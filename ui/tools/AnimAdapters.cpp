/*
 * Carries document values to the animation-aware controls and brings edits, key commands and
 * eyedropper picks back. A binding is bracketed by BeginUpdate and EndUpdate with AddObject
 * between them; the outermost EndUpdate works out whether the values differ and hands the subject
 * to the controls, which read text and state through it. An edit goes through Write, which visits
 * the bound values inside one update of the active document. A pick starts in StartPick and comes
 * back through PickReport, which shows a preview or ends in the same Write. Corner values and the
 * plain-integer adapter plug into the same controls, and the factories at the end connect
 * everything.
 */
#include "ui/tools/AnimAdapters.h"

#include <charconv>

#include "document/FracMain.h"
#include "document/InteractiveFractal.h"
#include "engine/FracMapping.h"
#include "foundation/GenColor.h"
#include "ui/base/Eyedropper.h"
#include "ui/base/FractalManager.h"

namespace zv {

namespace {

// A function-local static, so it is made at first use. It holds a counted reference: the current
// group lives on until another group or null takes its place.
TIntfRef<TAnimationAdapterGroup>& CurrentGroup() {
  static TIntfRef<TAnimationAdapterGroup> group;
  return group;
}

// Takes and returns the adapter so that a factory can end with it. The group adds a reference of
// its own, so a grouped adapter outlives the caller's reference.
template <class A>
TIntfRef<A> Joined(TIntfRef<A> adapter) {
  if (CurrentGroup()) CurrentGroup()->Add(adapter.Get());
  return adapter;
}

// The whole text must be one number: "12" and "+12" give 12, while "", "+", "12a" and " 12" fail.
// The plus is skipped by hand because from_chars does not accept one. Use value only when the
// result is true.
bool ParseInt(const std::string& text, int64_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [at, error] = std::from_chars(begin, end, value);
  return error == std::errc() && at == end && begin != end;
}

void EnableWidget(QWidget* widget, bool enabled) {
  if (widget) widget->setEnabled(enabled);
}

// A null control, or one that is no IEyedropControl, fails the cast and is passed over.
void TellPickState(QWidget* control, uint8_t kind) {
  if (auto* eyedrop = dynamic_cast<IEyedropControl*>(control)) eyedrop->SetEyedropState(kind);
}

}  // namespace

// The counted reference keeps the subject alive while the control exchanges its old subject for
// this one. A null widget or one of another class matches no cast and nothing happens.
void SetScalarSubject(QWidget* control, IAnimationScalarSubject* subject) {
  const TIntfRef<IAnimationScalarSubject> ref(subject);
  if (auto* edit = dynamic_cast<TAnimationEdit*>(control))
    edit->SetSubject(ref);
  else if (auto* combo = dynamic_cast<TAnimationComboBox*>(control))
    combo->SetSubject(ref);
  else if (auto* check = dynamic_cast<TAnimationCheckBox*>(control))
    check->SetSubject(ref);
  else if (auto* track = dynamic_cast<TAnimationTrackBar*>(control))
    track->SetSubject(ref);
}

// ---- TAnimationAdapter

void* TAnimationAdapter::FindInterface(const TGuid& iid) {
  if (iid == IAnimationSubject::IID) return static_cast<IAnimationSubject*>(this);
  return nullptr;
}

// Only the outermost call clears the binding, so brackets can nest: begin, begin, add A, end, add
// B, end leaves both A and B bound.
void TAnimationAdapter::BeginUpdate() {
  if (FUpdateLevel++ == 0) {
    FValues.clear();
    FKeyed.clear();
    FEditable = FMixed = FAnimated = false;
  }
}

void TAnimationAdapter::EndUpdate() {
  // An unmatched call is ignored, and an inner one only lowers the level; the controls hear of the
  // change once, at the outermost end.
  if (FUpdateLevel == 0 || --FUpdateLevel > 0) return;
  // With a single value FMixed stays false from BeginUpdate; ValuesDiffer reads the first value
  // and needs at least one.
  if (FValues.size() > 1) FMixed = ValuesDiffer();
  Changed();
}

void TAnimationAdapter::AddObject(IInterface* value, uint32_t flags) {
  // Refused before the bracket opens, so a lone call with null or a value of the wrong type leaves
  // the present binding as it is.
  if (!value || !Accepts(value)) return;
  std::vector<TIntfRef<IAnimatedObject>> keyed;
  // An animated value is its own key source, a derived one names its sources, and a value that is
  // neither is not bound at all.
  if (TIntfRef<IAnimatedObject> animated = QueryIntf<IAnimatedObject>(value))
    keyed.push_back(std::move(animated));
  else if (const TIntfRef<IDerivedValue> derived = QueryIntf<IDerivedValue>(value))
    keyed = derived->Sources();
  else
    return;
  // A lone call replaces the binding, because the BeginUpdate it makes drops the earlier values.
  // To bind several values the caller must open the bracket itself.
  const bool wrap = FUpdateLevel == 0;
  if (wrap) BeginUpdate();
  FValues.emplace_back(value);
  // Null sources are left out here, so the loops over FKeyed can use each entry unchecked.
  for (TIntfRef<IAnimatedObject>& k : keyed)
    if (k) FKeyed.push_back(std::move(k));
  // One value bound without afReadOnly makes the whole adapter editable; the flag is not kept per
  // value.
  if (!(flags & afReadOnly)) FEditable = true;
  // Key commands are offered for values that can have keys.
  FAnimated = FAnimated || !FKeyed.empty();
  if (wrap) EndUpdate();
}

IInterface* TAnimationAdapter::PickTarget() const {
  IInterface* first = FirstValue();
  if (const TIntfRef<IDerivedValue> derived = QueryIntf<IDerivedValue>(first)) return derived->Original();
  return first;
}

// One value that answers yes is enough, so a selection with keys in only some of its values still
// shows as keyed.
bool TAnimationAdapter::IsKeyFrame() {
  if (!FAnimated) return false;
  for (const TIntfRef<IAnimatedObject>& value : FKeyed)
    if (value->IsKeyFrame()) return true;
  return false;
}

std::uint8_t TAnimationAdapter::GetState() {
  std::uint8_t state = (FEditable ? ssEnabled : 0) | (FMixed ? ssDiffer : 0);
  if (FAnimated) {
    state |= ssBound;
    // The low four bits of each keyed value's state move up by one and are merged by OR: 0x03
    // becomes 0x06, and so does 0x13, whose upper bits are masked off first.
    for (const TIntfRef<IAnimatedObject>& value : FKeyed) state |= static_cast<std::uint8_t>((value->GetState() & 0x0F) << 1);
  }
  return state;
}

// Finds the nearest key among all keyed values. With the current frame at 10 and next keys at 25
// and 18 it goes to 18; with previous keys at 4 and 7 it goes to 7.
void TAnimationAdapter::GoToKey(uint8_t direction) {
  if (!FAnimated || FKeyed.empty()) return;
  // A counted copy, so a rebinding during the calls below neither frees the values nor disturbs
  // the loop.
  const std::vector<TIntfRef<IAnimatedObject>> values = FKeyed;
  // The first value's controller supplies the current frame and takes the move for all the values.
  const TIntfRef<IAnimationController> controller = values.front()->GetController();
  if (!controller) return;
  const int32_t current = controller->GetCurrentFrame();
  int32_t best = 0;
  bool found = false;
  for (const TIntfRef<IAnimatedObject>& value : values) {
    IAnimationKey* key = value->GetNeighbourKey(direction);
    if (!key) continue;
    const int32_t frame = key->GetFrame();
    // Only a key strictly beyond the current frame counts, so repeating the command always moves
    // on and never stops at the same key.
    if (direction == nkNext ? frame <= current : frame >= current) continue;
    if (!found || (direction == nkNext ? frame < best : frame > best)) best = frame;
    found = true;
  }
  // Frames run from 1 to the frame count; if the nearest key lies outside, the current frame
  // stays.
  if (found && best > 0 && best <= controller->GetFrameCount()) controller->SetCurrentFrame(best);
}

void TAnimationAdapter::SetKeyFrame(bool on) {
  if (!FAnimated || FKeyed.empty()) return;
  const std::vector<TIntfRef<IAnimatedObject>> values = FKeyed;
  const TIntfRef<IAnimationController> controller = values.front()->GetController();
  if (!controller) return;
  // All the key changes share one update of the controller.
  InsideUpdate(*controller, [&] {
    // Values already in the wanted state are left alone: with one of three keyed, switching on
    // sets two keys.
    for (const TIntfRef<IAnimatedObject>& value : values)
      if (value->IsKeyFrame() != on) value->SetKeyFrame(on);
  });
}

void TAnimationAdapter::Write(const std::function<void(IInterface* value)>& write) {
  if (WritesBlocked() || FValues.empty()) return;
  // A write may rebind this adapter (the document tells the tool windows): work on a copy.
  const std::vector<TIntfRef<IInterface>> values = FValues;
  // A rebinding during the write may release the last outside reference to this adapter, yet its
  // members are still read after the update.
  const TIntfRef<IAnimationSubject> self(this);
  // One undo step of the active document, named by the changes; a value that refuses leaves every value
  // as it was.
  InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
    for (const TIntfRef<IInterface>& value : values) write(value.Get());
  });
  // The values are one now (or refused alike); the controls show what they hold.
  if (!FValues.empty() && FUpdateLevel == 0) {
    // Compared afresh instead of simply cleared: the adapters skip a value that does not accept
    // the edit, so two values may still differ. Inside an open bracket this is left to EndUpdate.
    FMixed = FValues.size() > 1 && ValuesDiffer();
    Written();
  }
}

// ---- TAnimationEyedropAdapter

TAnimationEyedropAdapter::~TAnimationEyedropAdapter() {
  // Must come before Cancel. The derived part is already gone here, so a report arriving now has
  // to return before PickReport reaches the pure virtual functions or takes a new reference to
  // this object.
  FPickFlags |= pfDestroying;
  Eyedropper().Cancel(this);
}

void* TAnimationEyedropAdapter::FindInterface(const TGuid& iid) {
  if (iid == IEyedropSubject::IID) return static_cast<IEyedropSubject*>(this);
  return TAnimationAdapter::FindInterface(iid);
}

std::uint8_t TAnimationEyedropAdapter::GetState() {
  std::uint8_t state = TAnimationAdapter::GetState();
  // While picking the control shows the preview plainly.
  if (Picking()) state &= ~ssDiffer;
  return state;
}

void TAnimationEyedropAdapter::StartExplore() {
  if (FValues.empty()) return;
  // Stored before the start, because PickReport passes it to the controls with the reports of the
  // pick.
  FPickKind = pkExplore;
  StartPick(pkExplore);
}

void TAnimationEyedropAdapter::StartEyedrop() {
  if (FValues.empty()) return;
  FPickKind = pkEyedropper;
  StartPick(pkEyedropper);
}

// Does not clear the picking flag itself; only a final or cancelled report does that.
void TAnimationEyedropAdapter::CancelPick() {
  if (Picking()) Eyedropper().Cancel(this);
}

// A rebinding ends a running pick, whose preview belongs to the values bound before.
void TAnimationEyedropAdapter::Changed() {
  if (Picking()) {
    // pfNoRefresh keeps the cancel report from rebinding, since that is done once below. Only this
    // bit is put back; what the report changed in the others stays. Flags 1 (picking) become 5 for
    // the cancel, 4 after the cancelled report, and 0 at the end.
    const uint8_t saved = FPickFlags;
    FPickFlags |= pfNoRefresh;
    Eyedropper().Cancel(this);
    FPickFlags = static_cast<uint8_t>((FPickFlags & ~pfNoRefresh) | (saved & pfNoRefresh));
  }
  Rebind();
  // The controls get their enabled state through GetState; labels have no subject and must be
  // told.
  EnableLabels(!FValues.empty());
}

// Each report first settles the flags, because everything after depends on them: ShowsPreview
// decides what the controls read, and Picking decides whether Write does anything.
void TAnimationEyedropAdapter::PickReport(uint8_t code, const std::function<void()>& storePreview,
                                          const std::function<void()>& write) {
  if (FPickFlags & pfDestroying) return;
  if (code == epFinal || code == epCancelled)
    FPickFlags &= ~pfPicking;
  else
    FPickFlags |= pfPicking;
  if (code == epPreview)
    FPickFlags |= pfPreview;
  else
    FPickFlags &= ~pfPreview;
  // The subject stays alive through the report, whatever the controls do with it.
  const TIntfRef<IEyedropSubject> self(this);
  // Runs even under pfNoRefresh, so the controls leave their pick state when a rebinding cancels
  // the pick.
  ShowPickState(Picking() ? FPickKind : 0);
  if (FPickFlags & pfNoRefresh) return;
  // The preview must be stored before Rebind, since the controls read it back through the subject
  // at once.
  if (code == epPreview && storePreview) storePreview();
  Rebind();
  if (code == epFinal && write) write();
}

// ---- the subject adapters' common part

namespace {

// Overloads on the subject type, so that the one template Rebind reaches the right kind of control
// for each S.
void HandSubject(QWidget* control, IAnimationScalarSubject* subject) { SetScalarSubject(control, subject); }

void HandSubject(QWidget* control, IAnimationComplexSubject* subject) {
  if (auto* edit = dynamic_cast<TAnimationComplexEdit*>(control)) edit->SetSubject(TIntfRef<IAnimationComplexSubject>(subject));
}

void HandSubject(QWidget* control, IAnimationColorSubject* subject) {
  if (auto* selector = dynamic_cast<TAnimationColorSelector*>(control))
    selector->SetSubject(TIntfRef<IAnimationColorSubject>(subject));
}

}  // namespace

// Controls and labels are kept as QPointer: a widget deleted before the adapter reads as null, and
// the loops below pass over it.
template <class S, class V>
TSubjectAdapter<S, V>::TSubjectAdapter(std::vector<QWidget*> controls, std::vector<QWidget*> labels)
    : FControls(controls.begin(), controls.end()), FLabels(labels.begin(), labels.end()) {}

template <class S, class V>
void* TSubjectAdapter<S, V>::FindInterface(const TGuid& iid) {
  // The common subject id is answered from the S part, ahead of the base class, which would give
  // its own IAnimationSubject part.
  if (iid == IAnimationSubject::IID || iid == S::IID) return static_cast<S*>(this);
  return TAnimationEyedropAdapter::FindInterface(iid);
}

// Compares every value with the first, so at least one must be bound. The queries yield a V
// because AddObject let in only values that Accepts found to have it.
template <class S, class V>
bool TSubjectAdapter<S, V>::ValuesDiffer() {
  const TIntfRef<V> first = First();
  for (const TIntfRef<IInterface>& value : this->FValues)
    if (!SameValue(*first, *QueryIntf<V>(value.Get()))) return true;
  return false;
}

template <class S, class V>
void TSubjectAdapter<S, V>::Rebind() {
  // The subject stays alive while the controls take it, whatever they let go of.
  const TIntfRef<S> subject(this);
  for (const QPointer<QWidget>& control : FControls) HandSubject(control, subject.Get());
}

template <class S, class V>
void TSubjectAdapter<S, V>::ShowPickState(uint8_t kind) {
  for (const QPointer<QWidget>& control : FControls) TellPickState(control, kind);
}

template <class S, class V>
void TSubjectAdapter<S, V>::EnableLabels(bool enabled) {
  for (const QPointer<QWidget>& label : FLabels) EnableWidget(label, enabled);
}

// The template bodies exist only in this file. A new pair of subject and value needs a line here
// and its extern counterpart in the header.
template class TSubjectAdapter<IAnimationScalarSubject, IOrdinalValue>;
template class TSubjectAdapter<IAnimationScalarSubject, IFloatValue>;
template class TSubjectAdapter<IAnimationComplexSubject, IComplexValue>;
template class TSubjectAdapter<IAnimationColorSubject, IColorValue>;

// ---- ordinal

void TAnimationOrdinalAdapter::AddObject(IInterface* value, uint32_t flags, int32_t offset) {
  // One offset serves the whole adapter, so the last call decides for all values. It is set before
  // binding because a lone call ends its own update, and the controls may then read GetText.
  FOffset = offset;
  TAnimationAdapter::AddObject(value, flags);
}

std::string TAnimationOrdinalAdapter::GetText() {
  if (FValues.empty()) return "";
  if (ShowsPreview()) return std::to_string(FPreview);
  // Worked in 64 bits so that the subtraction cannot overflow. With offset 1, a value of 3 shows
  // as 2, and a value of 0 gives -1, which shows as 0.
  const int64_t shown = static_cast<int64_t>(First()->GetValue()) - FOffset;
  // A count from an offset stops at 0; a value bound without one (a parameter, a gradient offset)
  // shows as it is, below 0 too.
  return std::to_string(FOffset != 0 && shown < 0 ? 0 : shown);
}

bool TAnimationOrdinalAdapter::IsValidText(const std::string& text) {
  if (FValues.empty()) return false;
  int64_t number;
  if (!ParseInt(text, number)) return false;
  number += FOffset;
  // Tested before narrowing: "2147483647" with offset 1 is refused instead of wrapping to a
  // negative number.
  if (number < INT32_MIN || number > INT32_MAX) return false;
  // Only the first value's range answers for the text; SetText asks each value again.
  return First()->IsInRange(static_cast<int32_t>(number));
}

void TAnimationOrdinalAdapter::SetText(const std::string& text) {
  int64_t number;
  if (!ParseInt(text, number)) return;
  number += FOffset;
  if (number < INT32_MIN || number > INT32_MAX) return;
  // The text has the offset added by now: "2" with offset 1 writes 3. A value whose range excludes
  // the number keeps what it had.
  Write([&](IInterface* value) {
    const TIntfRef<IOrdinalValue> ordinal = QueryIntf<IOrdinalValue>(value);
    if (ordinal->IsInRange(static_cast<int32_t>(number))) ordinal->SetValue(static_cast<int32_t>(number));
  });
}

void TAnimationOrdinalAdapter::StartPick(uint8_t kind) {
  // Holds a plain pointer to the adapter, which is why the destructor cancels the pick.
  auto report = [this](uint8_t code, int32_t value) {
    // SetText adds the offset again, so it is taken off first: a picked 7 with offset 1 goes in as
    // "6" and is written as 7.
    PickReport(code, [&] { FPreview = value; }, [&] { SetText(std::to_string(static_cast<int64_t>(value) - FOffset)); });
  };
  if (kind == pkExplore)
    Eyedropper().StartIntegerExplore(QueryIntf<IOrdinalValue>(PickTarget()).Get(), report, this);
  else
    Eyedropper().StartIntegerPick(PickTarget(), report, this);
}

// ---- float

std::string TAnimationFloatAdapter::GetText() {
  if (FValues.empty()) return "";
  if (ShowsPreview()) return FPreview;
  return First()->GetText();
}

bool TAnimationFloatAdapter::IsValidText(const std::string& text) { return !FValues.empty() && First()->IsValidText(text); }

// The text is handed on as typed, with no conversion to a number here, so no digits are lost on
// the way. Each value judges it for itself.
void TAnimationFloatAdapter::SetText(const std::string& text) {
  Write([&](IInterface* value) {
    const TIntfRef<IFloatValue> number = QueryIntf<IFloatValue>(value);
    if (number->IsValidText(text)) number->SetText(text);
  });
}

void TAnimationFloatAdapter::StartPick(uint8_t kind) {
  auto report = [this](uint8_t code, IFloatValue* value) {
    // Copied out of the reported value, with null giving an empty text. Even on a final report the
    // text must pass IsValidText before it is written.
    const std::string text = value ? value->GetText() : std::string();
    PickReport(code, [&] { FPreview = text; }, [&] { SetText(text); });
  };
  if (kind == pkExplore)
    Eyedropper().StartFloatExplore(QueryIntf<IFloatValue>(PickTarget()).Get(), report, this);
  else
    Eyedropper().StartFloatPick(PickTarget(), report, this);
}

// ---- complex

bool TAnimationComplexAdapter::SameValue(IComplexValue& first, IComplexValue& other) {
  // Compared as texts: numbers equal in value but written differently count as different.
  return other.GetRealText() == first.GetRealText() && other.GetImagText() == first.GetImagText();
}

std::string TAnimationComplexAdapter::GetRealText() {
  if (FValues.empty()) return "";
  if (ShowsPreview()) return FPreviewReal;
  return First()->GetRealText();
}

std::string TAnimationComplexAdapter::GetImagText() {
  if (FValues.empty()) return "";
  if (ShowsPreview()) return FPreviewImag;
  return First()->GetImagText();
}

bool TAnimationComplexAdapter::IsValidRealText(const std::string& text) {
  return !FValues.empty() && First()->IsValidRealText(text);
}

bool TAnimationComplexAdapter::IsValidImagText(const std::string& text) {
  return !FValues.empty() && First()->IsValidImagText(text);
}

void TAnimationComplexAdapter::SetRealText(const std::string& text) {
  Write([&](IInterface* value) {
    const TIntfRef<IComplexValue> complex = QueryIntf<IComplexValue>(value);
    if (complex->IsValidRealText(text)) complex->SetRealText(text);
  });
}

void TAnimationComplexAdapter::SetImagText(const std::string& text) {
  Write([&](IInterface* value) {
    const TIntfRef<IComplexValue> complex = QueryIntf<IComplexValue>(value);
    if (complex->IsValidImagText(text)) complex->SetImagText(text);
  });
}

// Both parts go in one Write and so make one undo step. A value that refuses either part keeps
// both of its old ones.
void TAnimationComplexAdapter::SetTexts(const std::string& real, const std::string& imaginary) {
  Write([&](IInterface* value) {
    const TIntfRef<IComplexValue> complex = QueryIntf<IComplexValue>(value);
    if (complex->IsValidRealText(real) && complex->IsValidImagText(imaginary)) complex->SetTexts(real, imaginary);
  });
}

void TAnimationComplexAdapter::StartPick(uint8_t kind) {
  auto report = [this](uint8_t code, IComplexValue* value) {
    // As in the float pick, null gives empty texts, which SetTexts writes only where the value
    // finds both valid.
    const std::string re = value ? value->GetRealText() : std::string();
    const std::string im = value ? value->GetImagText() : std::string();
    PickReport(code, [&] { FPreviewReal = re, FPreviewImag = im; }, [&] { SetTexts(re, im); });
  };
  if (kind == pkExplore)
    Eyedropper().StartComplexExplore(QueryIntf<IComplexValue>(PickTarget()).Get(), report, this);
  else
    Eyedropper().StartComplexPick(PickTarget(), report, this);
}

// ---- colour

void* TAnimationColorAdapter::FindInterface(const TGuid& iid) {
  // A colour is picked through the colour subject, not through the number controls' commands.
  if (iid == IEyedropSubject::IID) return nullptr;
  return TSubjectAdapter::FindInterface(iid);
}

bool TAnimationColorAdapter::SameValue(IColorValue& first, IColorValue& other) {
  return SamePackedColor(other.GetColor(), first.GetColor());
}

std::uint32_t TAnimationColorAdapter::GetColor() {
  if (FValues.empty()) return 0;
  if (ShowsPreview()) return FPreview;
  // The mask drops the top byte, which holds the opacity and is read through GetOpacity.
  return SwapRedBlue(First()->GetColor()) & 0xFFFFFF;
}

std::int32_t TAnimationColorAdapter::GetOpacity() {
  if (FValues.empty()) return 0;
  // A picked colour carries no opacity; the preview shows it opaque, matching the 255 that a final
  // pick writes.
  if (ShowsPreview()) return 255;
  return PackedAlpha(First()->GetColor());
}

// The low eight bits of the opacity go into the top byte: 128 becomes 0x80000000, joined with the
// 24 colour bits.
void TAnimationColorAdapter::SetColor(std::uint32_t color, std::int32_t opacity) {
  const TPackedColor packed =
      (SwapRedBlue(color) & 0xFFFFFF) | (static_cast<uint32_t>(opacity & 0xFF) << 24);
  Write([&](IInterface* value) { QueryIntf<IColorValue>(value)->SetColor(packed); });
}

// Both pick kinds start the same colour pick, so the kind is not used.
void TAnimationColorAdapter::StartPick(uint8_t) {
  Eyedropper().StartColorPick(
      [this](uint8_t code, TColorRef color) {
        // Stored here on every report instead of through storePreview, hence the null below;
        // GetColor reads it only while a preview is showing.
        FPreview = color & 0xFFFFFF;
        PickReport(code, nullptr, [&] { SetColor(color & 0xFFFFFF, 255); });
      },
      this);
}

void TAnimationColorAdapter::ShowPickState(uint8_t kind) {
  for (const QPointer<QWidget>& control : FControls)
    if (auto* selector = dynamic_cast<TAnimationColorSelector*>(control.data())) selector->SetEyedropping(kind != 0);
}

// ---- corners of a view

TMappingCorner::TMappingCorner(TMapping& mapping, int index) : FMapping(&mapping), FIndex(index) {
  // All five parts of the location determine a corner, so its key state merges theirs, and setting
  // a key on the corner sets it in each of them.
  FSources = {mapping.CenterObject(), mapping.MagnificationObject(), mapping.AngleObject(), mapping.StretchObject(),
              mapping.SkewObject()};
  // Registered as a child so that the mapping can call OwnerFreed, which clears FMapping.
  mapping.AddChild(static_cast<IAnimatedRange*>(this));
}

TMappingCorner::~TMappingCorner() {
  // After OwnerFreed the pointer is null and there is no list left to leave.
  if (FMapping) FMapping->RemoveChild(static_cast<IAnimatedRange*>(this));
}

// IAnimatedObject is not answered, so AddObject goes on to IDerivedValue and takes the keys from
// Sources.
void* TMappingCorner::FindInterface(const TGuid& iid) {
  if (iid == IComplexValue::IID) return static_cast<IComplexValue*>(this);
  if (iid == IDerivedValue::IID) return static_cast<IDerivedValue*>(this);
  if (iid == IAnimatedRange::IID) return static_cast<IAnimatedRange*>(this);
  return nullptr;
}

TComplexValue* TMappingCorner::Corner() {
  if (!FMapping) return nullptr;
  // Must precede the reads below, or the texts kept would be those of an earlier location.
  FMapping->UpdateCornersIfStale();
  TComplexValue* corner = &FMapping->Corner(FIndex);
  // Kept on every access, so that the getters still have the last texts when the mapping is gone.
  FReal = corner->GetRealText();
  FImag = corner->GetImagText();
  return corner;
}

IInterface* TMappingCorner::Original() {
  // Up to date: an explorer starts from its texts.
  TComplexValue* corner = Corner();
  return corner ? static_cast<IComplexValue*>(corner) : nullptr;
}

// Corner is called for its refresh of FReal. Without a mapping the last text read stays, or "0" if
// none ever was.
std::string TMappingCorner::GetRealText() {
  Corner();
  return FReal;
}

std::string TMappingCorner::GetImagText() {
  Corner();
  return FImag;
}

// The numbers are parsed from the refreshed texts, so text and number always describe the same
// corner.
long double TMappingCorner::GetReal() { return TextToFloat(GetRealText()); }
long double TMappingCorner::GetImag() { return TextToFloat(GetImagText()); }
// False once the mapping is gone, so an adapter's write skips this corner.
bool TMappingCorner::IsValidRealText(const std::string& text) { return FMapping && IsValidFloatText(text); }
bool TMappingCorner::IsValidImagText(const std::string& text) { return FMapping && IsValidFloatText(text); }

void TMappingCorner::SetTexts(const std::string& realText, const std::string& imagText) {
  // The other corners must be those of the location now: the mapping takes the location from all three.
  if (TComplexValue* corner = Corner()) corner->SetTexts(realText, imagText);
}

// The mapping's corner takes both parts together, so the part not edited is passed along with its
// current text.
void TMappingCorner::SetRealText(const std::string& text) { SetTexts(text, GetImagText()); }
void TMappingCorner::SetImagText(const std::string& text) { SetTexts(GetRealText(), text); }
void TMappingCorner::SetReal(long double value) { SetRealText(FloatToText(value)); }
void TMappingCorner::SetImag(long double value) { SetImagText(FloatToText(value)); }

TIntfRef<TMappingCorner> CreateMappingCorner(TMapping& mapping, int index) {
  return TIntfRef<TMappingCorner>(new TMappingCorner(mapping, index));
}

// ---- ordinal direct

TAnimationOrdinalDirectAdapter::TAnimationOrdinalDirectAdapter(QWidget* control, QWidget* label, int32_t minimum,
                                                               int32_t maximum, TCallback callback)
    : FControl(control), FLabel(label), FMinimum(minimum), FMaximum(maximum), FCallback(std::move(callback)) {}

void* TAnimationOrdinalDirectAdapter::FindInterface(const TGuid& iid) {
  if (iid == IAnimationSubject::IID || iid == IAnimationScalarSubject::IID)
    return static_cast<IAnimationScalarSubject*>(this);
  return nullptr;
}

void TAnimationOrdinalDirectAdapter::Reset() {
  FHasValue = FMixed = false;
  FValue = 0;
}

void TAnimationOrdinalDirectAdapter::BeginUpdate() {
  if (FUpdateLevel++ == 0) Reset();
}

// Handing over the subject again at the outermost end makes the control read the new value, as
// Rebind does for the document adapters.
void TAnimationOrdinalDirectAdapter::EndUpdate() {
  if (FUpdateLevel == 0 || --FUpdateLevel > 0) return;
  SetScalarSubject(FControl, this);
  EnableWidget(FLabel, FHasValue);
}

// The first value is the one shown, later ones only mark a difference: 5, 5, 7 shows 5 with
// ssDiffer set. A lone call replaces what was there.
void TAnimationOrdinalDirectAdapter::AddValue(int32_t value) {
  const bool wrap = FUpdateLevel == 0;
  if (wrap) BeginUpdate();
  if (!FHasValue) {
    FHasValue = true;
    FValue = value;
  } else if (value != FValue) {
    FMixed = true;
  }
  if (wrap) EndUpdate();
}

std::uint8_t TAnimationOrdinalDirectAdapter::GetState() {
  return (FHasValue ? ssEnabled : 0) | (FMixed ? ssDiffer : 0);
}

std::string TAnimationOrdinalDirectAdapter::GetText() { return FHasValue ? std::to_string(FValue) : std::string(); }

bool TAnimationOrdinalDirectAdapter::IsValidText(const std::string& text) {
  int64_t number;
  // Both limits are allowed values. The test is made in 64 bits, so SetText narrows only a number
  // already within them.
  return ParseInt(text, number) && number >= FMinimum && number <= FMaximum;
}

void TAnimationOrdinalDirectAdapter::SetText(const std::string& text) {
  int64_t number;
  if (!ParseInt(text, number) || number < FMinimum || number > FMaximum) return;
  // The callback may rebind the control and so release this adapter; the reference holds it until
  // the callback returns.
  const TIntfRef<IAnimationScalarSubject> self(this);
  // FValue is not changed here: the control shows the new number only once the owner adds its
  // values again.
  if (FCallback) FCallback(this, static_cast<int32_t>(number));
}

// ---- group

void TAnimationAdapterGroup::BeginUpdate() {
  // Walks a copy, so an adapter that joins or leaves during a call does not upset the loop.
  for (const TIntfRef<IAnimationAdapter>& adapter : std::vector(FAdapters)) adapter->BeginUpdate();
}

void TAnimationAdapterGroup::EndUpdate() {
  // An adapter that joined after BeginUpdate gets an unmatched end, which TAnimationAdapter
  // ignores at level 0.
  for (const TIntfRef<IAnimationAdapter>& adapter : std::vector(FAdapters)) adapter->EndUpdate();
}

// Duplicates are not filtered: an adapter added twice gets two begins and two ends, which still
// balance. Remove drops both entries.
void TAnimationAdapterGroup::Add(IAnimationAdapter* adapter) {
  if (adapter) FAdapters.emplace_back(adapter);
}

void TAnimationAdapterGroup::Remove(IAnimationAdapter* adapter) {
  std::erase_if(FAdapters, [&](const TIntfRef<IAnimationAdapter>& a) { return a.Get() == adapter; });
}

// ---- factories

TIntfRef<TAnimationAdapterGroup> CreateAdapterGroup() {
  TIntfRef<TAnimationAdapterGroup> group(new TAnimationAdapterGroup);
  // Becomes current at once, so adapters made from now on join it until another group or null is
  // set.
  CurrentGroup() = group;
  return group;
}

void SetCurrentAdapterGroup(TAnimationAdapterGroup* group) { CurrentGroup() = TIntfRef<TAnimationAdapterGroup>(group); }

TIntfRef<TAnimationOrdinalAdapter> CreateOrdinalAdapter(QWidget* control, QWidget* label) {
  // Held by a reference before it is handed on: SetScalarSubject takes and releases one of its
  // own, which would otherwise be the last and free the adapter.
  TIntfRef<TAnimationOrdinalAdapter> adapter(new TAnimationOrdinalAdapter(control, label));
  SetScalarSubject(control, adapter.Get());
  return Joined(std::move(adapter));
}

TIntfRef<TAnimationFloatAdapter> CreateFloatAdapter(QWidget* control, QWidget* label) {
  TIntfRef<TAnimationFloatAdapter> adapter(new TAnimationFloatAdapter(control, label));
  SetScalarSubject(control, adapter.Get());
  return Joined(std::move(adapter));
}

TIntfRef<TAnimationComplexAdapter> CreateComplexAdapter(TAnimationComplexEdit* realEdit, TAnimationComplexEdit* imagEdit,
                                                        QWidget* realLabel, QWidget* imagLabel) {
  TIntfRef<TAnimationComplexAdapter> adapter(new TAnimationComplexAdapter(realEdit, imagEdit, realLabel, imagLabel));
  // One adapter serves both edits, so a rebinding or a pick reaches the two together. Either edit
  // may be null.
  const TIntfRef<IAnimationComplexSubject> subject(adapter.Get());
  if (realEdit) realEdit->SetSubject(subject);
  if (imagEdit) imagEdit->SetSubject(subject);
  return Joined(std::move(adapter));
}

TIntfRef<TAnimationColorAdapter> CreateColorAdapter(TAnimationColorSelector* selector, QWidget* label) {
  TIntfRef<TAnimationColorAdapter> adapter(new TAnimationColorAdapter(selector, label));
  if (selector) selector->SetSubject(TIntfRef<IAnimationColorSubject>(adapter.Get()));
  return Joined(std::move(adapter));
}

TIntfRef<TAnimationOrdinalDirectAdapter> CreateOrdinalDirectAdapter(QWidget* control, QWidget* label, int32_t minimum,
                                                                    int32_t maximum,
                                                                    TAnimationOrdinalDirectAdapter::TCallback callback) {
  TIntfRef<TAnimationOrdinalDirectAdapter> adapter(
      new TAnimationOrdinalDirectAdapter(control, label, minimum, maximum, std::move(callback)));
  SetScalarSubject(control, adapter.Get());
  // Joins no group, since it is not an IAnimationAdapter; its owner must bracket the values
  // itself.
  return adapter;
}

}  // namespace zv
