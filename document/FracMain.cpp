/*
 * Keeps a fractal document: its size, a nested list of layers and groups, shared animated values,
 * credits, and the reading and writing of it all as parameter text. BeginUpdate and EndUpdate
 * bracket an edit; inside the bracket, notices from layers, list and animation controller only
 * gather a pending rectangle, level and caption, which FlushChanges publishes once the depth is
 * back at zero. The active layer is an index into the flattened list plus two pointers, which have
 * to follow each change of that list. Calculation starts and ends are counted under a lock. The
 * display class at the end adds a bitmap and an update manager, which it pauses while list or size
 * change.
 */
#include "document/FracMain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <utility>
#include <new>

#include "document/FracImport.h"
#include "document/FracLayerActions.h"
#include "document/FracSettings.h"
#include "engine/FracSlots.h"
#include "foundation/CommonClasses.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "platform/AsciiText.h"

namespace zv {
namespace {

constexpr int32_t DefaultFrames = 100;
constexpr int32_t DefaultFrame = 1;
constexpr double DefaultFrameRate = 30;
// A frame count costs a key-table slot per frame: text may not ask for more than this.
constexpr int32_t MaxFrames = 1000000;

// The tolerance absorbs rounding in a rate read from text: 30.0005 still counts as the default and
// is not written, 30.01 is.
bool IsDefaultFrameRate(double rate) { return std::fabs(rate - DefaultFrameRate) <= 0.001; }

// Replaces every "$calctime", whatever its case.
std::string ReplaceCalcTime(const std::string& text, const std::string& time) {
  static const std::string placeholder = "$calctime";
  std::string result;
  size_t at = 0;
  // Each pass copies the text before the next hit and then the time. The search goes on in the
  // source text behind the placeholder, so nothing inside the inserted time is expanded again.
  for (;;) {
    size_t hit = std::string::npos;
    // The sum stays on the left because the sizes are unsigned: a difference would wrap for a text
    // shorter than the placeholder, while this form simply gives no pass.
    for (size_t i = at; i + placeholder.size() <= text.size(); ++i)
      if (SameTextAscii(text.substr(i, placeholder.size()), placeholder)) {
        hit = i;
        break;
      }
    if (hit == std::string::npos) break;
    result.append(text, at, hit - at);
    result += time;
    at = hit + placeholder.size();
  }
  result.append(text, at, std::string::npos);
  return result;
}

// Takes \n, \r and \r\n each as one line end. The loop runs one step past the last character, so
// the text behind the last break is a line too: "a\r\nb" gives "a" and "b", "a\n" gives "a" and an
// empty line, and an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

TDateTime Today() {
  const std::time_t now = std::time(nullptr);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets below. The day is the local
  // one.
  std::tm local{};
  localtime_r(&now, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

// ---- construction

TCustomFractal::TCustomFractal(uint8_t purpose)
    : TWithInterfaces(TIntfRef<IAnimationController>(FOwnedController.get())), FPurpose(purpose) {
  // The order matters: the timer is built on the layer list, and CreateItem hands the rectangle
  // list to each new layer, so both must exist before the first layer is made.
  FUpdateRects = std::make_unique<TUpdateRectList>();
  FLayers = std::make_unique<TLayerList>(this);
  FTimer = std::make_unique<TFractalTimer>(*FLayers);
  FOwnedController->OnBeginUpdate = [this](TObject* sender) { ControllerBeginUpdate(sender); };
  FOwnedController->OnChange = [this](TAnimationController& controller, uint8_t kind, const std::string& caption) {
    return ControllerEndUpdate(controller, kind, caption);
  };
  const TIntfRef<IAnimationOwner> owner(static_cast<IAnimationOwner*>(this));
  // Each animated value is held twice: as the object that is written and read as text, and as an
  // IFloatValue for setting it directly. Resolution is created with the limits 1 and 10000, gamma
  // with 0.1 and 10.
  FResolution = CreateAnimatedFloatValue(owner, rfMinimum | rfMaximum, DefaultResolution, 1, 10000);
  FResolutionValue = QueryIntf<IFloatValue>(FResolution.Get());
  FGamma = CreateAnimatedFloatValue(owner, rfMinimum | rfMaximum, DefaultGamma, 0.1L, 10);
  FGammaValue = QueryIntf<IFloatValue>(FGamma.Get());
  CreateDisplay();
  // Connected before the first layer goes in, so that the list's notices about it already reach
  // the document.
  FLayers->OnBeforeChange = [this](TLayerList* list, TLayerItem* item) { ListChanging(list, item); };
  FLayers->OnChange = [this](TLayerList* list, const std::string& caption) { ListChanged(list, caption); };
  NewLayer("Background");
  ResetDefaults(lfResolution | lfGamma);
  FComments = DefaultComments();
}

TCustomFractal::~TCustomFractal() { Shutdown(); }

// Has to be called from the most derived destructor, while DestroyDisplay still reaches that
// class's version; the flag then turns the base destructor's call into nothing. Calculation stops
// before the display goes, and the callbacks are detached before the layers are cleared, so that
// clearing cannot call back into a document that is half taken down.
void TCustomFractal::Shutdown() {
  if (FShutDown) return;
  FShutDown = true;
  StopLayers();
  ++FUpdateDepth;  // nothing flushes any more
  DestroyDisplay();
  FLayers->OnBeforeChange = {};
  FLayers->OnChange = {};
  FOwnedController->OnBeginUpdate = {};
  FOwnedController->OnChange = nullptr;
  FLayers->Clear();
}

// The casts are needed because the result is a void pointer: with several bases each interface
// sits at its own offset, and the pointer must already point there.
void* TCustomFractal::FindInterface(const TGuid& iid) {
  if (iid == ILayerLoadListener::IID) return static_cast<ILayerLoadListener*>(this);
  if (iid == ICalculatePolicy::IID) return static_cast<ICalculatePolicy*>(this);
  return TAnimationPersistentContainer::FindInterface(iid);
}

std::string TCustomFractal::UserName() { return FractalUserName(); }

std::string TCustomFractal::DefaultComments() { return FractalDefaultComments(); }

// ---- interfaces

bool TCustomFractal::IsSameKind(const std::string& label, TLayerItem* item) {
  // An unknown label matches no item. PasteLayers then tries CreateItem, which gives null for it
  // as well, and the paste ends in a reader error.
  if (label == "layer") return dynamic_cast<TLayer*>(item) != nullptr;
  if (label == "group") return dynamic_cast<TLayerGroup*>(item) != nullptr;
  return false;
}

// Makes an item that is wired to this document but belongs to no list yet; the caller owns it
// until it is inserted. An unknown label gives null, so a caller that takes the label from text
// has to check. The memory check adds one because the new layer is not in the flat list yet.
std::unique_ptr<TLayerItem> TCustomFractal::CreateItem(const std::string& label) {
  std::unique_ptr<TLayerItem> item;
  if (label == "layer") {
    // Layers inside groups are announced nowhere up front: each one is checked as it comes.
    CheckImageMemory(FWidth, FHeight, GetLayerCount() + 1);
    item = std::make_unique<TLayer>(this, FPurpose, static_cast<ICalculatePolicy*>(this), FUpdateRects.get());
  } else if (label == "group") {
    item = std::make_unique<TLayerGroup>(this, static_cast<ILayerLoadListener*>(this));
  }
  if (item) AttachItem(*item);
  return item;
}

void TCustomFractal::SetManager(ICalculatePolicyManager* manager) {
  FPolicyManager = TIntfRef<ICalculatePolicyManager>(manager);
}

// Routes the item's notices to the document and brings it to the document's present update depth
// and size.
void TCustomFractal::AttachItem(TLayerItem& item) {
  item.OnInvalidate = [this](TLayerItem* sender, const TRect& rect) { ItemInvalidated(sender, rect); };
  item.OnChange = [this](TLayerItem* sender, uint32_t flags, const std::string& caption) {
    ItemChanged(sender, flags, caption);
  };
  if (auto* layer = dynamic_cast<TLayerEngine*>(&item)) {
    layer->OnStateChange = [this](TLayerEngine* sender, bool resuming) { LayerStateChanged(sender, resuming); };
    layer->OnCalculationEnd = [this](TLayerEngine* sender) { LayerCalculationEnded(sender); };
  }
  // The item has missed the BeginUpdate calls that are already open. It gets them here, two at
  // depth 2, so that the EndUpdate calls it receives once it is in the list find their
  // counterpart.
  for (int32_t i = 0; i < FUpdateDepth; ++i) item.BeginUpdate();
  item.SetSize(FWidth, FHeight);
}

void TCustomFractal::LoadFromPar(TParReader& reader) {
  LoadFromParReader(reader, lfImageSize | lfResolution | lfGamma);
}

// The full state keeps the $calctime placeholder as it is and includes the active index, so the
// text can bring the document back as it was.
void TCustomFractal::SaveToPar(TParWriter& writer) { SaveToParWriter(writer, sfFullState); }

// ---- updates and changes

void TCustomFractal::BeginUpdate() {
  // The depth rises before the items are told, so anything they report in response is already held
  // back.
  ++FUpdateDepth;
  TLayerBeginUpdateAction action;
  FLayers->Enumerate(action);
}

// The items leave their updates first, while the depth still blocks FlushChanges; what they report
// then joins this one flush. A caption given here replaces the pending one, an empty one leaves
// it. At depth 2 the call only goes down to 1 and publishes nothing.
void TCustomFractal::EndUpdate(const std::string& caption) {
  TLayerEndUpdateAction action;
  FLayers->Enumerate(action);
  if (FUpdateDepth > 0) --FUpdateDepth;
  if (!caption.empty()) FPendingCaption = caption;
  FlushChanges();
}

// Closes a bracket that is still open. The number of exceptions in flight is compared with the
// stored one, not with zero, so a bracket opened while another exception is already unwinding can
// still close normally.
TFractalUpdate::~TFractalUpdate() {
  if (!FFractal) return;
  if (std::uncaught_exceptions() > FExceptions) {
    CloseFailed();
    return;
  }
  // No exception: a bracket without a caption of its own; what the closing raises is lost here.
  try {
    Close(std::string());
  } catch (...) {
  }
}

// The exchange empties the bracket, so the destructor finds nothing left to close. The update ends
// before the history goes back, so the revert runs outside this bracket's depth. A negative mark
// means there is nothing to go back to.
void TFractalUpdate::CloseFailed() noexcept {
  TCustomFractal* fractal = std::exchange(FFractal, nullptr);
  if (!fractal) return;
  // The work failed: its exception is the one to report, not one of the closing.
  try {
    fractal->EndUpdate();
    if (FMark >= 0) fractal->RevertToHistoryMark(FMark);
  } catch (...) {
  }
}

// Needs an open bracket, for FFractal is used unchecked. It is cleared before EndUpdate: if that
// throws, the destructor must not end the same update a second time.
void TFractalUpdate::Close(const std::string& caption) {
  TCustomFractal* fractal = FFractal;
  FFractal = nullptr;
  fractal->EndUpdate(caption);
}

void TCustomFractal::BeginMergeChanges() {
  // Only the outermost call clears the flag. The first new step inside the bracket sets it in
  // FlushChanges, and from then on IsMergingChange turns new steps into extensions; a nested pair
  // joins the same step.
  if (FMergeDepth++ == 0) FMergeStarted = false;
}

void TCustomFractal::EndMergeChanges() {
  if (FMergeDepth > 0) --FMergeDepth;
}

bool TCustomFractal::IsMergingChange() const {
  // There are two separate grounds for merging: the tag is set and equals that of the previous
  // flush, or a merge bracket is open and has had its first step.
  return (FPendingTag != nullptr && FPendingTag == FPreviousTag) || (FMergeDepth > 0 && FMergeStarted);
}

// Works only at depth zero. The rectangle goes out on its own, so a mere repaint touches neither
// credits nor history.
void TCustomFractal::FlushChanges() {
  if (FUpdateDepth > 0) return;
  if (FRectPending) {
    // Copied and cleared before the call, so that an invalidation raised inside InvalidateRect
    // starts a new rectangle instead of being wiped afterwards.
    const TRect rect = FInvalidRect;
    FRectPending = false;
    FInvalidRect = {};
    InvalidateRect(rect);
  }
  if (!FChangePending) return;
  // Comes before EndHistoryStep, so the credits are up to date when the step is closed.
  UpdateCredits();
  if (FPendingLevel > clNone) {
    uint8_t level = FPendingLevel;
    if (level == clNewStep && IsMergingChange()) level = clExtend;
    // A tag lasts for one flush. It moves to FPreviousTag, where the next flush compares it: two
    // changes with the same tag give one step and one extension, while an untagged change between
    // them sets FPreviousTag to null and breaks the chain.
    FPreviousTag = FPendingTag;
    FPendingTag = nullptr;
    if (level == clNewStep) FMergeStarted = true;
    EndHistoryStep(level, FPendingCaption);
  }
  FPendingLevel = clNone;
  FChangePending = false;
  UpdateCalculationPriorities();
  if (OnChange) OnChange(this);
}

// Within a bracket the pending level only rises here, and a caption is taken only along with a
// rise, so a later, lesser change does not rename the step. The last source is cleared;
// ItemChanged and ControllerEndUpdate, which know the source, set it again after the call.
void TCustomFractal::Changed(uint8_t level, const std::string& caption) {
  FLastChangeSource = nullptr;
  FChangePending = true;
  if (level > FPendingLevel) {
    FPendingLevel = level;
    if (!caption.empty()) FPendingCaption = caption;
  }
  FlushChanges();
}

// Empty at this level, as are the two hooks below. ItemChanged calls this one before a
// recalculating change is noted, FlushChanges calls EndHistoryStep when the change is settled, and
// SaveToParWriter calls ClearModified just ahead of the layers.
void TCustomFractal::BeginHistoryStep(uint8_t, TLayerItem*) {}

void TCustomFractal::EndHistoryStep(uint8_t, const std::string&) {}

void TCustomFractal::ClearModified(TParWriter&, uint8_t) {}

// The sender is not used and may be null. Several rectangles grow into the one that encloses them:
// {0,0,10,10} and {90,90,100,100} become {0,0,100,100}, so more may be redrawn than has changed.
void TCustomFractal::ItemInvalidated(TLayerItem*, const TRect& rect) {
  if (FLayers->Count() == 0 || IsRectEmpty(rect)) return;
  FInvalidRect = FRectPending ? UnionRect(FInvalidRect, rect) : rect;
  FRectPending = true;
  FlushChanges();
}

void TCustomFractal::ItemChanged(TLayerItem* item, uint32_t flags, const std::string& caption) {
  // cfNewStep asks for a new step in any case, cfJoinStep only when the last change came from
  // elsewhere. Two cfJoinStep changes in a row from one item thus give a step and an extension;
  // with another item's step between them, each asks for its own.
  const uint8_t level =
      (flags & cfNewStep) || ((flags & cfJoinStep) && item != FLastChangeSource) ? clNewStep : clExtend;
  if (flags & cfRecalculation)
    BeginHistoryStep(level == clNewStep && IsMergingChange() ? clExtend : level, item);
  // Changed clears FLastChangeSource, so it is saved across the call. An extending or resolved
  // change puts the earlier source back; otherwise this item becomes the source, and its next
  // cfJoinStep change extends.
  const void* source = FLastChangeSource;
  Changed(level, caption);
  FLastChangeSource = level == clExtend || (flags & cfResolved) ? source : item;
}

void TCustomFractal::ControllerBeginUpdate(TObject*) {
  // The document's own bracket opens first and the layers are told second; ControllerEndUpdate
  // goes the other way round.
  BeginUpdate();
  TLayerControllerBeginUpdateAction action;
  FLayers->Enumerate(action);
}

// Counterpart of ControllerBeginUpdate. EndUpdate runs on both ways out, since a layer that throws
// would otherwise leave the depth raised and hold back all later flushes. The kind is handed back
// unchanged.
int32_t TCustomFractal::ControllerEndUpdate(TAnimationController& controller, uint8_t kind,
                                            const std::string& caption) {
  try {
    TLayerControllerEndUpdateAction action;
    FLayers->Enumerate(action);
    if (kind == ccMode) {
      Changed(clExtend, caption);
    } else if (kind == ccFrame || kind == ccStructure) {
      // Drops the level the layers gathered while the controller moved, so that the one chosen
      // here counts. A run of frame changes asks for a new step once and then extends it; a
      // structure change asks for one every time.
      FPendingLevel = clNone;
      const bool newStep = kind == ccStructure || FLastChangeSource != &controller;
      Changed(newStep ? clNewStep : clExtend, caption);
      TLayerNotifyControllerChangeAction settle(newStep);
      FLayers->Enumerate(settle);
      // Set last, because Changed has cleared it. The next frame change compares against it.
      FLastChangeSource = &controller;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return kind;
}

// ---- layer list

void TCustomFractal::ListChanging(TLayerList*, TLayerItem*) { LayersChanging(); }

void TCustomFractal::ListChanged(TLayerList*, const std::string& caption) { LayersChanged(caption); }

// Finds the active item again after the list has changed. If it is still there, its index follows:
// with one item inserted before it, index 2 becomes 3. If it is gone, the old index is clamped to
// the new length and UpdateActiveLayer takes the item found there.
void TCustomFractal::LayersChanged(const std::string& caption) {
  const TLayerRefList& flat = GetFlatList();
  if (flat.Count() == 0) return;
  const int found = FActiveItem ? flat.IndexOf(FActiveItem) : -1;
  FActiveIndex = found >= 0 ? found : std::clamp(FActiveIndex, 0, flat.Count() - 1);
  if (found < 0) {
    // The old item may already be destroyed. Null pointers also make sure that UpdateActiveLayer
    // sees a difference and sets both anew.
    FActiveItem = nullptr;
    FActiveEngine = nullptr;
  }
  UpdateActiveLayer();
  ItemInvalidated(nullptr, {0, 0, FWidth, FHeight});
  Changed(clNewStep, caption);
}

// An index outside the list is ignored. The index that is already active is ignored only if the
// pointer agrees with it, so a stale pointer still gets renewed.
void TCustomFractal::SetActiveLayer(int32_t index) {
  const TLayerRefList& flat = GetFlatList();
  if (index < 0 || index >= flat.Count()) return;
  if (index == FActiveIndex && flat.Items(index) == FActiveItem) return;
  InsideFractalUpdate(*this, {}, [&] {
    FActiveIndex = index;
    UpdateActiveLayer();
    // UpdateActiveLayer leaves the pointer alone while FActiveLock is raised, so this method must
    // not run under that lock.
    TLayerItem& active = *FActiveItem;
    if (!active.IsVisible()) active.SetVisible(true);
    if (!active.IsEditable()) {
      // Editing is exclusive within one list: the siblings lose the flag, items in other lists
      // keep theirs.
      TLayerItemList& list = *active.GetOwnerList();
      for (int i = 0; i < list.Count(); ++i) list.Items(i)->SetEditable(false);
      active.SetEditable(true);
    }
    Changed(clExtend);
  });
}

// Turns FActiveIndex into the two pointers. While FActiveLock is raised it does nothing, which
// lets a caller change several items without the active one jumping about in a half-changed list.
void TCustomFractal::UpdateActiveLayer() {
  if (FActiveLock > 0) return;
  const TLayerRefList& flat = GetFlatList();
  if (flat.Count() == 0) return;
  FActiveIndex = std::clamp(FActiveIndex, 0, flat.Count() - 1);
  TLayerItem* item = flat.Items(FActiveIndex);
  if (item == FActiveItem) return;
  FActiveItem = item;
  FActiveEngine = flat.Layers(FActiveIndex);
  // A selection that already contains the new active item is kept, so a multiple selection
  // survives. Otherwise it shrinks to that one item.
  if (!item->IsSelected())
    for (int i = 0; i < flat.Count(); ++i) flat.Items(i)->SetSelected(i == FActiveIndex);
}

// Moves the items into the list in their given order, starting at position. Null entries are
// passed over.
void TCustomFractal::InsertNewItems(std::vector<std::unique_ptr<TLayerItem>>& items, TLayerItemList& list,
                                    int position) {
  bool first = true;
  for (auto& item : items) {
    if (!item) continue;
    // A masked item is not placed at index 0, and a masked first item goes one place further in
    // any case: at position 0 of a list of three it lands at 1, and the next item at 2. In an
    // empty list the clamp below brings it back to 0.
    if (item->HasMask() != mkNone && (position == 0 || first)) ++position;
    position = std::min(position, list.Count());
    list.Insert(position++, std::move(item));
    first = false;
  }
}

// Makes these items the whole selection and the first of them the active one. They have to be in
// the list already, as the active index is looked up there.
void TCustomFractal::SelectNewItems(const std::vector<TLayerItem*>& items) {
  if (items.empty()) return;
  {
    const TRestoreValue locked(FActiveLock, FActiveLock + 1);
    for (TLayerItem* item : items) item->SetSelected(true);
  }
  const TLayerRefList& flat = GetFlatList();
  for (int i = 0; i < flat.Count(); ++i) flat.Items(i)->SetSelected(false);
  // The loop above cleared every flag, those of the new items included, so they are set once more.
  for (TLayerItem* item : items) item->SetSelected(true);
  FActiveIndex = flat.IndexOf(items.front());
  FActiveItem = items.front();
  FActiveEngine = dynamic_cast<TLayerEngine*>(items.front());
}

// The new item takes the active item's position in the same list, so it stays within the same
// group; without an active item it goes to the end of the top list. The label must be one that
// CreateItem knows, since the result is used unchecked.
TLayerItem* TCustomFractal::AddNewItem(const std::string& label, const std::string& name,
                                       const std::string& caption) {
  TLayerItem* result = nullptr;
  InsideFractalUpdate(*this, caption, [&] {
    std::unique_ptr<TLayerItem> item = CreateItem(label);
    result = item.get();
    result->SetCaption(name);
    TLayerItemList& list = FActiveItem ? *FActiveItem->GetOwnerList() : *FLayers;
    const int position = FActiveItem ? FActiveItem->GetPosition() : list.Count();
    list.Insert(position, std::move(item));
    SelectNewItems({result});
  });
  return result;
}

TLayer* TCustomFractal::NewLayer(const std::string& name) {
  return static_cast<TLayer*>(AddNewItem("layer", name, "New Layer"));
}

void TCustomFractal::ClearLayers() {
  // The lock keeps a notice raised during Clear from choosing a new active item among those still
  // waiting to be destroyed. The pointers are dropped first for the same reason.
  const TRestoreValue locked(FActiveLock, FActiveLock + 1);
  FActiveItem = nullptr;
  FActiveEngine = nullptr;
  FActiveIndex = 0;
  FLayers->Clear();
}

TLayerGroup* TCustomFractal::NewGroup(const std::string& name) {
  return static_cast<TLayerGroup*>(AddNewItem("group", name, "New Group"));
}

// Stops the source while it is copied and resumes it on both ways out, so a failed copy does not
// leave it standing still. The copy is unselected and in no list; the caller owns it.
std::unique_ptr<TLayerItem> TCustomFractal::CopyLayer(TLayerItem& item) {
  TWaitCursor wait;
  TLayerStopAction stop;
  item.Enumerate(stop);
  std::unique_ptr<TLayerItem> copy;
  try {
    copy = CreateItem(dynamic_cast<TLayerGroup*>(&item) ? "group" : "layer");
    copy->CopyFrom(item);
    // The copy has taken its settings from the source just before; this second pass runs over the
    // copy with the source at hand.
    TLayerCopyDataAction data(item);
    copy->Enumerate(data);
    copy->SetSelected(false);
  } catch (...) {
    TLayerResumeAction resume;
    item.Enumerate(resume);
    throw;
  }
  TLayerResumeAction resume;
  item.Enumerate(resume);
  return copy;
}

TLayerItem* TCustomFractal::DuplicateLayer(const std::string& name) {
  if (!FActiveItem) return nullptr;
  TLayerItem* result = nullptr;
  InsideFractalUpdate(*this, "Duplicate Layer", [&] {
    std::unique_ptr<TLayerItem> copy = CopyLayer(*FActiveItem);
    copy->SetCaption(name);
    result = copy.get();
    // The copy goes in at the original's position. The raw pointer kept in result stays good after
    // the move, since only the ownership passes to the list.
    FActiveItem->GetOwnerList()->Insert(FActiveItem->GetPosition(), std::move(copy));
    SelectNewItems({result});
  });
  return result;
}

void TCustomFractal::DeleteSelectedLayers() {
  const int32_t n = GetSelectedItemCount();
  if (n == 0 || !CanDeleteSelected()) return;
  std::vector<TLayerItem*> selected;
  TLayerEnumSelectedAction collect(selected);
  FLayers->Enumerate(collect);
  if (selected.empty()) return;
  // Read while the item still exists. It later marks where the active layer goes: with indexes 3
  // and 4 of five deleted, 3 is clamped to 2.
  const int32_t firstIndex = selected.front()->GetFlatIndex();
  InsideFractalUpdate(*this, PluralText("Delete Layer|Delete %d Layers", n), [&] {
    {
      const TRestoreValue locked(FActiveLock, FActiveLock + 1);
      // The last collected item goes first. Its list and position are asked for right before the
      // deletion, so earlier removals cannot make them stale.
      for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        TLayerItem* item = *it;
        if (item == FActiveItem) {
          FActiveItem = nullptr;
          FActiveEngine = nullptr;
        }
        TLayerItemList& list = *item->GetOwnerList();
        list.Delete(item->GetPosition());
        // The item at index 0 may not keep a mask. If the first item is deleted and a masked one
        // moves up, that one loses its mask.
        if (list.Count() > 0 && list.Items(0)->HasMask() != mkNone) list.Items(0)->SetMask(mkNone);
      }
    }
    FActiveIndex = std::clamp(firstIndex, 0, std::max(GetFlatList().Count() - 1, 0));
    // An active item inside a deleted group may be gone without having matched the test above, so
    // the pointer is dropped in any case.
    FActiveItem = nullptr;
    UpdateActiveLayer();
  });
}

void TCustomFractal::InsertLayersFrom(TCustomFractal& other) {
  // Animation rests for the whole insertion and is resumed on both ways out.
  GetAnimationController().SuspendAnimation();
  try {
    InsideFractalUpdate(*this, {}, [&] {
      std::vector<std::unique_ptr<TLayerItem>> copies;
      std::vector<TLayerItem*> made;
      const TLayerRefList& source = other.GetFlatList();
      for (int i = 0; i < source.Count(); ++i) {
        if (!source.Items(i)->IsSelected()) continue;
        // CopyLayer runs on this document, not on the other, so the copies report here and have
        // this document's size from the start.
        copies.push_back(CopyLayer(*source.Items(i)));
        // The plain pointers are noted now because InsertNewItems moves the owners out of copies,
        // while SelectNewItems needs the items afterwards.
        made.push_back(copies.back().get());
      }
      TLayerItemList& list = FActiveItem ? *FActiveItem->GetOwnerList() : *FLayers;
      InsertNewItems(copies, list, FActiveItem ? FActiveItem->GetPosition() : 0);
      SelectNewItems(made);
    });
  } catch (...) {
    GetAnimationController().ResumeAnimation();
    throw;
  }
  GetAnimationController().ResumeAnimation();
}

void TCustomFractal::PasteLayers(TParReader& reader) {
  std::string name;
  reader.ReadToken(name);
  // The text has to begin with a label: a name and value before it, or no label at all, is an
  // error.
  if (!name.empty() || reader.GetLabel().empty()) reader.Error();
  bool suspended = false;
  try {
    InsideFractalUpdate(*this, {}, [&] {
      std::vector<TLayerItem*> made;
      std::vector<TLayerItem*> targets;
      // Value-only text is applied to the selected items, in flat order. With two layers selected
      // and three in the text, the first two are changed in place and the third becomes a new
      // layer. For other text targets stays empty and each entry becomes new.
      if (reader.GetValueOnly()) {
        const TLayerRefList& flat = GetFlatList();
        for (int i = 0; i < flat.Count(); ++i)
          if (flat.Items(i)->IsSelected()) targets.push_back(flat.Items(i));
      }
      size_t nextTarget = 0;
      TLayerItemList* list = nullptr;
      int position = 0;
      bool first = true;
      while (!reader.GetLabel().empty()) {
        const std::string label = reader.GetLabel();
        // If the kinds differ, the target is not used up: the entry becomes a new item, and the
        // same target waits for the next entry.
        if (nextTarget < targets.size() && IsSameKind(label, targets[nextTarget])) {
          targets[nextTarget++]->ReadItem(reader, nullptr);
          continue;
        }
        std::unique_ptr<TLayerItem> item = CreateItem(label);
        if (!item) reader.Error();
        // The insertion point is fixed and the animation suspended only when the first new item
        // comes, as a paste in place needs neither. The flag lives outside the update, so the
        // resume below matches on both ways out.
        if (!suspended) {
          GetAnimationController().SuspendAnimation();
          suspended = true;
          list = FActiveItem ? FActiveItem->GetOwnerList() : FLayers.get();
          position = FActiveItem ? FActiveItem->GetPosition() : 0;
        }
        item->ReadItem(reader, nullptr);
        // Whether the item has a mask is known only after ReadItem, so the position is settled
        // here. The rule is that of InsertNewItems.
        if (item->HasMask() != mkNone && (position == 0 || first)) ++position;
        position = std::min(position, list->Count());
        made.push_back(item.get());
        list->Insert(position++, std::move(item));
        first = false;
      }
      // After a paste purely in place the list of new items is empty, and the selection stays as
      // it was.
      SelectNewItems(made);
    });
  } catch (...) {
    if (suspended) GetAnimationController().ResumeAnimation();
    throw;
  }
  if (suspended) GetAnimationController().ResumeAnimation();
}

// ---- queries

int32_t TCustomFractal::GetSelectedItemCount() const {
  const TLayerRefList& flat = GetFlatList();
  int32_t count = 0;
  for (int i = 0; i < flat.Count(); ++i)
    if (flat.Items(i)->IsSelected()) ++count;
  return count;
}

int32_t TCustomFractal::GetSelectedLayerCount() const {
  const TLayerRefList& flat = GetFlatList();
  int32_t count = 0;
  for (int i = 0; i < flat.Count(); ++i)
    if (flat.IsLayer(i) && flat.Items(i)->IsSelected()) ++count;
  return count;
}

// Groups in the flat list do not count. Loading relies on this to refuse a text that has groups
// but no layer.
int32_t TCustomFractal::GetLayerCount() const {
  const TLayerRefList& flat = GetFlatList();
  int32_t count = 0;
  for (int i = 0; i < flat.Count(); ++i)
    if (flat.IsLayer(i)) ++count;
  return count;
}

bool TCustomFractal::HasSelection() {
  TLayerQuerySelected query;
  FLayers->Enumerate(query);
  return query.GetResult();
}

bool TCustomFractal::CanDeleteSelected() {
  TLayerQueryCanDeleteSelected query;
  FLayers->Enumerate(query);
  return query.GetResult();
}

bool TCustomFractal::IsEditable() {
  TLayerQueryEditable query;
  FLayers->Enumerate(query);
  return query.GetResult();
}

bool TCustomFractal::IsResumable() {
  // The same lock guards the running count and the timer, so no calculation is entered or signed
  // off during the walk.
  std::lock_guard lock(FCalculationLock);
  TLayerQueryResumable query;
  FLayers->Enumerate(query);
  return query.GetResult();
}

bool TCustomFractal::IsCalculating() {
  std::lock_guard lock(FCalculationLock);
  return FRunningCount > 0;
}

// A last key frame below the first means that there are no keys. A single key at frame 5 gives 5
// >= 5 and counts as animated.
bool TCustomFractal::IsAnimated() { return GetLastKeyFrame() >= GetFirstKeyFrame(); }

// ---- calculation

void TCustomFractal::LayerStateChanged(TLayerEngine* layer, bool resuming) { CalculationStarted(layer, resuming); }

void TCustomFractal::LayerCalculationEnded(TLayerEngine* layer) { CalculationFinished(layer); }

// Only the step from 0 to 1 starts the timer. Counting and starting share one lock, so two layers
// beginning together cannot both be first. The callback runs after the lock is released, so a
// handler may call IsCalculating, which takes it too.
void TCustomFractal::CalculationStarted(TLayerEngine*, bool resuming) {
  bool first;
  {
    std::lock_guard lock(FCalculationLock);
    first = ++FRunningCount == 1;
    if (first) {
      if (resuming)
        FTimer->Resume();
      else
        FTimer->Start();
    }
  }
  if (first && OnCalculationStart) OnCalculationStart(this);
}

// Mirror of CalculationStarted: the last layer to end stops the timer. The count is put back to 0
// after a surplus end, for from -1 the next start would only reach 0 and not be seen as the first.
void TCustomFractal::CalculationFinished(TLayerEngine*) {
  bool last = false;
  {
    std::lock_guard lock(FCalculationLock);
    if (--FRunningCount <= 0) {
      FTimer->Stop();
      FRunningCount = 0;
      last = true;
    }
  }
  if (last && OnCalculationEnd) OnCalculationEnd(this);
}

void TCustomFractal::UpdateCalculationPriorities() {
  const TLayerRefList& flat = GetFlatList();
  for (int i = -1; flat.NextLayer(i);) {
    TLayerEngine& layer = *flat.Layers(i);
    // The priorities form bands: visible layers, then a hidden active layer, then the rest,
    // earlier indexes first within each. A visible layer at index 3 gets 8189 + 32768 = 40957, a
    // hidden active one at index 0 only 8192 + 16384 = 24576. The bands stay apart for indexes
    // below 16384.
    int32_t priority = 8192 - i;
    if (layer.IsVisible() && layer.GetOpacity() > 0) priority += 32768;
    if (&layer == FActiveItem) priority += 16384;
    layer.SetPriority(priority);
  }
  // Told once, after all priorities are set, so that it does not balance by a mixture of old and
  // new ones.
  NotifyPolicyManager();
}

void TCustomFractal::NotifyPolicyManager() {
  if (FPolicyManager) FPolicyManager->Rebalance();
}

void TCustomFractal::StopLayers() {
  TLayerStopAction action;
  FLayers->Enumerate(action);
}

void TCustomFractal::ResumeLayers() {
  TLayerResumeAction action;
  FLayers->Enumerate(action);
}

void TCustomFractal::ResetLocation() {
  InsideFractalUpdate(*this, "Reset Location", [&] {
    TLayerResetLocationAction action;
    FLayers->Enumerate(action);
  });
}

void TCustomFractal::LoadBackground() {
  TLayerLoadBackgroundAction action;
  FLayers->Enumerate(action);
  ItemInvalidated(nullptr, {0, 0, FWidth, FHeight});
}

// ---- size

namespace {

// Bytes per pixel of the smallest layer image format: what every layer of a size needs at least.
constexpr int64_t SmallestPixelBytes = 2;

// Adds free memory and free swap from /proc/meminfo, which gives them in units of 1024 bytes. If
// neither entry can be read, the answer is INT64_MAX, and the size check then refuses nothing.
int64_t SystemAvailableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  int64_t value = 0, total = 0;
  bool found = false;
  while (info >> key >> value) {
    if (key == "MemAvailable:" || key == "SwapFree:") {
      total += value * 1024;
      found = true;
    }
    // Skips the rest of the line, with the unit if there is one, so that the next read begins at a
    // key.
    info.ignore(256, '\n');
  }
  return found ? total : INT64_MAX;
}

// Null stands for the system's own figure. Atomic, so that setting a source and asking for memory
// on different threads do not race.
std::atomic<TAvailableMemorySource> MemorySource{nullptr};

// A lower bound: 4000 x 3000 pixels need 24,000,000 bytes a layer, ten layers 240,000,000. A
// negative side counts as 0. The division tests the last product before it is formed, so too many
// layers give INT64_MAX instead of an overflow. The product of the sides must itself fit.
int64_t LayerImageBytes(int64_t width, int64_t height, int64_t layers) {
  const int64_t layerBytes = std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0) * SmallestPixelBytes;
  if (layerBytes == 0 || layers <= 0) return 0;
  return layers > INT64_MAX / layerBytes ? INT64_MAX : layers * layerBytes;
}

}  // namespace

int64_t AvailableMemory() {
  const TAvailableMemorySource source = MemorySource.load();
  return source ? source() : SystemAvailableMemory();
}

void SetAvailableMemorySource(TAvailableMemorySource source) { MemorySource.store(source); }

// Throws if the layers cannot fit. The memory function is asked only when something is needed,
// since it may read a system file or walk the layers.
void CheckLayerImagesFit(int64_t width, int64_t height, int64_t layers, const std::function<int64_t()>& memory) {
  const int64_t needed = LayerImageBytes(width, height, layers);
  if (needed == 0) return;
  const int64_t available = memory();
  if (needed <= available) return;
  // From 2^30 bytes up one decimal of GB, below that whole MB: 1610612736 becomes "1.5 GB",
  // 240000000 becomes "229 MB".
  const auto amount = [](int64_t bytes) {
    char text[32];
    if (bytes >= int64_t{1} << 30)
      std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (int64_t{1} << 30));
    else
      std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(std::max<int64_t>(bytes, 0)) / (1 << 20));
    return std::string(text);
  };
  throw EImageMemoryError("Not enough memory for " + std::to_string(layers) + (layers == 1 ? " layer" : " layers") +
                          " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels: " +
                          (layers == 1 ? "it needs " : "they need ") + amount(needed) + ", and " + amount(available) +
                          " are available.");
}

// The layers argument is the total after the change, so what the present images hold is added to
// the free memory: with 100 MB held and 50 MB free, a need of 150 MB passes. The last comparison
// keeps that sum from overflowing when the free memory is given as INT64_MAX.
void TCustomFractal::CheckImageMemory(int64_t width, int64_t height, int64_t layers) const {
  if (!SizesLayerImages()) return;
  CheckLayerImagesFit(width, height, layers, [this] {
    const TLayerRefList& flat = GetFlatList();
    int64_t held = 0;
    for (int i = -1; flat.NextLayer(i);) held += flat.Layers(i)->GetImage().PixelBytes();
    const int64_t available = AvailableMemory();
    return available > INT64_MAX - held ? INT64_MAX : available + held;
  });
}

void TCustomFractal::SetSize(int32_t width, int32_t height) {
  FWidth = width;
  FHeight = height;
  TLayerResizeAction action(width, height);
  FLayers->Enumerate(action);
}

void TCustomFractal::SetImageSize(int32_t width, int32_t height) {
  // The same size returns before StopLayers, so a running calculation is not disturbed for
  // nothing. Otherwise the layers must stand still before their images change size.
  if (width == FWidth && height == FHeight) return;
  StopLayers();
  InsideFractalUpdate(*this, "Image Size", [&] { SetSize(width, height); });
}

// ---- properties

void TCustomFractal::SetTitle(const std::string& title) {
  if (title == FTitle) return;
  FTitle = title;
  // Title and comments extend the present history step instead of asking for one of their own.
  Changed(clExtend);
}

void TCustomFractal::SetComments(const std::string& comments) {
  if (comments == FComments) return;
  FComments = comments;
  Changed(clExtend);
}

void TCustomFractal::ResetComments() { SetComments(DefaultComments()); }

// Resets only those values that the load may set, going by its flags. The credits stay while
// history is restored.
void TCustomFractal::ResetDefaults(uint8_t loadFlags) {
  if (loadFlags & lfResolution) FResolutionValue->SetValue(DefaultResolution);
  if (loadFlags & lfGamma) FGammaValue->SetValue(DefaultGamma);
  if (!IsRestoringHistory()) ResetCredits();
}

// ---- credits

void TCustomFractal::SetCreditsInUpdate(const std::function<void()>& change) {
  // The nested bracket makes calls such as the one from ResetCredits to SetAuthor end in a single
  // flush, which sees the finished credits.
  InsideFractalUpdate(*this, {}, [&] {
    change();
    Changed(clExtend);
  });
}

// Writes name and date in turn, as in name;date;name;date, which is the form SetCreditsText takes
// apart.
std::string TCustomFractal::GetCreditsText() const {
  std::string text;
  for (const auto& credit : FCredits) {
    // A credit without a name cannot be read back; it stays out of the text.
    if (credit->Name.empty()) continue;
    if (!text.empty()) text += ';';
    text += credit->Name + ";" + FormatDateNumeric(credit->Date);
  }
  return text;
}

void TCustomFractal::SetCreditsText(const std::string& text) {
  SetCreditsInUpdate([&] {
    FCredits.clear();
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == ';') {
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    // Takes the parts in pairs. A last name without a date is left out, so three parts give one
    // credit. An empty text splits into one empty part and leaves no credits.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      const std::string& name = parts[i];
      const std::string& date = parts[i + 1];
      if (name.empty() || date.empty()) continue;
      try {
        FCredits.push_back(std::make_unique<TFractalCredit>(name, ParseDateNumeric(date)));
      } catch (const Exception&) {
        // A date that does not parse drops its pair without a message.
      }
    }
  });
}

void TCustomFractal::SetAuthor(const std::string& name) {
  SetCreditsInUpdate([&] {
    // A single credit keeps its date and only changes its name; none or several are replaced by
    // one dated today. SetCreatedDate does the reverse, so author and date from a text meet in the
    // same credit in whichever order they come.
    if (FCredits.size() == 1) {
      FCredits[0]->Name = name;
    } else {
      FCredits.clear();
      FCredits.push_back(std::make_unique<TFractalCredit>(name, Today()));
    }
  });
}

void TCustomFractal::SetCreatedDate(const std::string& text) {
  TDateTime date;
  try {
    date = ParseDateLong(text);
  } catch (const Exception&) {
    // A date that does not parse leaves the credits as they are.
    return;
  }
  SetCreditsInUpdate([&] {
    if (FCredits.size() == 1) {
      FCredits[0]->Date = date;
    } else {
      FCredits.clear();
      FCredits.push_back(std::make_unique<TFractalCredit>(UserName(), date));
    }
  });
}

void TCustomFractal::ResetCredits() {
  SetCreditsInUpdate([&] {
    // SetAuthor leaves exactly one credit in both its branches, so index 0 is valid. A credit that
    // was kept still has its old date, hence the next line.
    SetAuthor(UserName());
    FCredits[0]->Date = Today();
  });
}

// Each snapshot holds the document's text as of its credit's last update. If the present text
// equals a stored one, the document is back in that state and the credits in front of it are
// dropped. Otherwise the current user comes to the front, or a front credit already theirs gets
// today's date.
void TCustomFractal::UpdateCredits() {
  if (FCredits.empty()) return;
  TParWriter writer;
  // Without credits, or else the text would differ through the very data being updated. This flag
  // also keeps $calctime unexpanded, so the running time plays no part in the comparison.
  SaveToParWriter(writer, sfNoCredits);
  const std::string text = writer.ToString();
  if (FCreditTracking && !IsRestoringHistory()) {
    int found = -1;
    // Searches from the back, so the match furthest from the front wins. With three credits and a
    // match at index 1, entry 0 is erased and the match becomes the front one.
    for (int k = static_cast<int>(FCredits.size()) - 1; k >= 0; --k)
      if (SameTextAscii(FCredits[static_cast<size_t>(k)]->Snapshot, text)) {
        found = k;
        break;
      }
    if (found >= 0) {
      FCredits.erase(FCredits.begin(), FCredits.begin() + found);
    } else {
      const std::string user = UserName();
      if (FCredits.empty() || !SameTextAscii(FCredits[0]->Name, user))
        FCredits.insert(FCredits.begin(), std::make_unique<TFractalCredit>(user, Today()));
      FCredits[0]->Name = user;
      FCredits[0]->Date = Today();
    }
  }
  // Stored even when tracking is off or history is being restored, so that the next change is
  // compared with this state.
  FCredits[0]->Snapshot = text;
}

// ---- parameter text

std::string TCustomFractal::CommentsForWriting(uint8_t saveFlags) {
  // These texts serve to restore or compare a document. An expanded time would lose the
  // placeholder for good and make equal documents look different.
  if (saveFlags & (sfFullState | sfNoCredits)) return FComments;
  std::string time;
  // While work is running or could be resumed, the total is the time spent plus the time expected,
  // and marked as an estimate. After that the time spent is the answer.
  if (IsCalculating() || IsResumable())
    time = FormatCalculationTime(FTimer->Elapsed() + FTimer->Remaining()) + " (estimated)";
  else
    time = FTimer->ElapsedText();
  return ReplaceCalcTime(FComments, time);
}

// Writes comments, then the fractal section, then the layers. Selected layers go out alone, so
// their text begins with a layer's label, as PasteLayers requires.
void TCustomFractal::SaveToParWriter(TParWriter& writer, uint8_t saveFlags) {
  const uint32_t layerFlags = ((saveFlags & sfFileNamesOnly) ? wfFileNamesOnly : 0) |
                              ((saveFlags & sfFullState) ? wfFullState : 0);
  if (saveFlags & sfSelectedLayers) {
    TLayerSaveSelectedAction action(writer, wfFileNamesOnly);
    FLayers->Enumerate(action);
    writer.Finish();
    return;
  }
  if (!FComments.empty())
    for (const std::string& line : SplitLines(CommentsForWriting(saveFlags))) writer.WriteComment(line);
  writer.WriteLabel("fractal");
  writer.WriteString("title", FTitle);
  writer.WriteInteger("width", FWidth);
  writer.WriteInteger("height", FHeight);
  writer.WriteInteger("layers", FLayers->Count());
  if (saveFlags & sfFullState) writer.WriteInteger("active", FActiveIndex);
  // Value-only text carries no frame data, and ReadFractalSection then keeps the controller's own.
  // In other text a value equal to its default is left out and the reader fills in the same
  // constant, so changing a default changes what existing texts mean.
  if (!writer.GetValueOnly()) {
    TAnimationController& controller = GetAnimationController();
    if (controller.GetFrameCount() != DefaultFrames) writer.WriteInteger("frames", controller.GetFrameCount());
    if (controller.GetCurrentFrame() != DefaultFrame) writer.WriteInteger("frame", controller.GetCurrentFrame());
    if (!IsDefaultFrameRate(controller.GetFrameRate())) writer.WriteFloat("fps", controller.GetFrameRate());
  }
  writer.WriteFloatValueDefault("resolution", FResolution.Get(), DefaultResolution);
  writer.WriteFloatValueDefault("gamma", FGamma.Get(), DefaultGamma);
  if (!(saveFlags & sfNoCredits)) {
    const std::string credits = GetCreditsText();
    if (!credits.empty()) writer.WriteString("credits", credits);
  }
  ClearModified(writer, saveFlags);
  FLayers->WriteToPar(writer, layerFlags);
  writer.Finish();
}

// Names may come in any order, so size and frame data are only collected in the loop and applied
// after it. Unknown names are passed over.
void TCustomFractal::ReadFractalSection(TParReader& reader, uint8_t loadFlags, int32_t& count, bool& oldFormat,
                                        int32_t& active, int64_t& width, int64_t& height) {
  TAnimationController& controller = GetAnimationController();
  int32_t frames = reader.GetValueOnly() ? controller.GetFrameCount() : DefaultFrames;
  int32_t frame = reader.GetValueOnly() ? controller.GetCurrentFrame() : DefaultFrame;
  double rate = reader.GetValueOnly() ? controller.GetFrameRate() : DefaultFrameRate;
  std::string name;
  if (reader.GetLabel() != "fractal") reader.Error();
  for (reader.ReadToken(name); !name.empty(); reader.ReadToken(name)) {
    if (name == "title") {
      SetTitle(reader.GetValue());
    } else if (name == "width") {
      width = reader.ValueAsInteger();
    } else if (name == "height") {
      height = reader.ValueAsInteger();
    } else if (name == "numlayers") {
      count = reader.ValueAsInteger();
      // Only the old format uses this name; LoadFromParReader gives the last item special
      // treatment for it.
      oldFormat = true;
    } else if (name == "layers") {
      count = reader.ValueAsInteger();
    } else if (name == "active") {
      active = reader.ValueAsInteger();
    } else if (name == "frames") {
      frames = reader.ValueAsInteger();
      if (frames < 1 || frames > MaxFrames) reader.Error();
    } else if (name == "frame") {
      frame = reader.ValueAsInteger();
    } else if (name == "fps") {
      rate = static_cast<double>(reader.ValueAsFloat());
      // The test for a finite value is needed as well: comparing with 0 alone would let NaN and
      // infinity through.
      if (!std::isfinite(rate) || rate <= 0) reader.Error();
    } else if (name == "resolution") {
      if (loadFlags & lfResolution) reader.ReadFloatValue(FResolution.Get());
    } else if (name == "gamma") {
      if (loadFlags & lfGamma) reader.ReadFloatValue(FGamma.Get());
    } else if (name == "author") {
      SetAuthor(reader.GetValue());
    } else if (name == "created") {
      SetCreatedDate(reader.GetValue());
    } else if (name == "credits") {
      SetCreditsText(reader.GetValue());
    }
  }
  // The size comes before the layers are read, because AttachItem gives each new item the
  // document's size at that moment.
  ApplyLoadedSize(reader, loadFlags, width, height, count);
  controller.SetFrameRate(rate);
  controller.SetFrameCount(frames);
  controller.SetCurrentFrame(frame);
}

// With lfImageSize the document takes the size in the text. With lfFitAspect alone it keeps its
// own frame and takes only the proportions. With neither the size stays, but the memory for the
// announced layers is still checked.
void TCustomFractal::ApplyLoadedSize(TParReader& reader, uint8_t loadFlags, int64_t width, int64_t height,
                                     int32_t layers) {
  int64_t newWidth = FWidth, newHeight = FHeight;
  if ((loadFlags & (lfImageSize | lfFitAspect)) && (width != FWidth || height != FHeight)) {
    // The order of the tests matters: the product is formed only once both sides are known to lie
    // within MaxDocumentSide.
    if (width < 1 || height < 1 || width > MaxDocumentSide || height > MaxDocumentSide ||
        width * height > MaxDocumentPixels)
      reader.Error();
    if (loadFlags & lfImageSize) {
      newWidth = width;
      newHeight = height;
    } else if (const int64_t cw = FWidth, ch = FHeight; cw >= 1 && ch >= 1) {
      // Compares the two aspect ratios by cross multiplication, without rounding. For a 1000 x
      // 1000 document, a text of 400 x 800 keeps the height and gets the width 400 * 1000 / 800 =
      // 500; 1600 x 400 gives 1000 x 250. The minimum of 1 keeps a very thin picture from ending
      // with a side of 0.
      if (width * ch < height * cw) {
        newWidth = std::max<int64_t>(width * ch / height, 1);
        newHeight = ch;
      } else {
        newWidth = cw;
        newHeight = std::max<int64_t>(height * cw / width, 1);
      }
    }
  }
  // A layer count that is missing or zero is checked as one layer.
  CheckImageMemory(newWidth, newHeight, std::max(layers, 1));
  if (newWidth == FWidth && newHeight == FHeight) return;
  try {
    SetImageSize(static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight));
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like any other text that cannot be loaded.
    reader.Error();
  }
}

void TCustomFractal::LoadFromParReader(TParReader& reader, uint8_t loadFlags, const TFractalLoadProgress& progress) {
  TWaitCursor wait;
  // Two brackets are open during the load, the document's and the list's own. Each way out has to
  // go through close, which ends them in reverse order.
  BeginUpdate();
  FLayers->BeginUpdate();
  const auto close = [&] {
    FLayers->EndUpdate();
    EndUpdate();
  };
  try {
    std::string title = reader.GetEntryName();
    // The entry name serves as the title until the section gives one: "my_first_one" becomes "my
    // first one".
    std::replace(title.begin(), title.end(), '_', ' ');
    SetTitle(title);
    // Comes before the reading, since the text leaves out values equal to their defaults: a
    // missing resolution must mean the default, not what the document had before.
    ResetDefaults(loadFlags);
    SetComments(reader.GetLeadingComment());
    if (progress) progress(0);
    int32_t count = 0, active = 0;
    bool oldFormat = false;
    int64_t width = FWidth, height = FHeight;
    std::string first;
    reader.ReadToken(first);
    if (!first.empty()) {
      // A name=value pair before any label: a Fractint parameter entry.
      TFractintImporter importer(*this);
      importer.SetImageSizeFlag((loadFlags & lfImageSize) != 0);
      importer.Import(reader, first);
    } else {
      ReadFractalSection(reader, loadFlags, count, oldFormat, active, width, height);
      {
        // Keeps the active layer from being chosen in a half-read list; it is set from the index
        // in the text further down.
        const TRestoreValue locked(FActiveLock, FActiveLock + 1);
        FLayers->ReadFromPar(reader, count, progress, this);
      }
      if (GetLayerCount() == 0) reader.Error();
      if (progress) progress(100);
    }
    const TLayerRefList& flat = GetFlatList();
    if (oldFormat) {
      // The old format is set only by ReadFractalSection, and the layer count was checked after
      // that, so there is a last item.
      TLayerItem& last = *flat.Items(flat.Count() - 1);
      reader.TryReadAnimated(last.GetMergeModeValue(), "1");
      reader.TryReadAnimated(last.GetOpacityValue(), "100");
      if (auto* layer = dynamic_cast<TLayer*>(&last)) layer->SetTransparent(false);
    }
    FActiveIndex = std::clamp(active, 0, flat.Count() - 1);
    // Cleared so that UpdateActiveLayer does not stop at its test for the same item and sets both
    // pointers. A text without an active index gives 0.
    FActiveItem = nullptr;
    UpdateActiveLayer();
  } catch (const ECouldNotFindError&) {
    // A formula nobody could find, or a question the user cancelled, fails the load: it is an abort
    // to the formula loader, but never a successful load.
    close();
    throw;
  } catch (const EAbort&) {
    // A load that the progress callback cancelled keeps what was read so far.
    close();
    return;
  } catch (...) {
    close();
    throw;
  }
  close();
}

// ---- TFractal

TFractal::TFractal(uint8_t purpose) : TCustomFractal(purpose) {
  // The base cannot reach this class's display while it is being made.
  CreateDisplay();
  // The manager did not exist while the base constructor ran, so size and first redraw are made up
  // for here.
  FUpdateManager->SetSize(GetWidth(), GetHeight());
  FBitmap->SetSize(GetWidth(), GetHeight());
  FUpdateManager->InvalidateAll();
}

TFractal::~TFractal() { Shutdown(); }

void TFractal::CreateDisplay() {
  if (FUpdateManager) return;
  // The bitmap comes first because the manager is given a reference to it. The manager is resumed
  // only after its callbacks are in place, so that no early event is lost.
  FBitmap = std::make_unique<TDirectBitmap>(32);
  FUpdateManager = std::make_unique<TUpdateManager>(&GetUpdateRects(), *FBitmap, GetLayers(), true);
  FUpdateManager->OnRectUpdated = [this](TUpdateManager* sender, const TRect& rect) { RectUpdated(sender, rect); };
  FUpdateManager->OnProgress = [this](TUpdateManager* sender, int32_t percent) { MergeProgress(sender, percent); };
  FUpdateManager->OnIdle = [this](TUpdateManager* sender) { DisplayIdle(sender); };
  FUpdateManager->Resume();
}

void TFractal::DestroyDisplay() {
  // The manager draws into the bitmap and therefore goes first.
  FUpdateManager.reset();
  FBitmap.reset();
}

void TFractal::SetSize(int32_t width, int32_t height) {
  if (!FUpdateManager) return TCustomFractal::SetSize(width, height);
  // Until all three calls below are through, manager, bitmap and layers differ in size, so merging
  // pauses. The pause also ends on failure; the full redraw is asked for only after success.
  FUpdateManager->BeginPause();
  try {
    FUpdateManager->SetSize(width, height);
    FBitmap->SetSize(width, height);
    TCustomFractal::SetSize(width, height);
  } catch (...) {
    FUpdateManager->EndPause();
    throw;
  }
  FUpdateManager->EndPause();
  FUpdateManager->InvalidateAll();
}

void TFractal::InvalidateRect(const TRect& rect) {
  // There is no manager after Shutdown, and a rectangle reported then is dropped.
  if (FUpdateManager) FUpdateManager->Invalidate(rect);
}

void TFractal::LayersChanging() {
  // List changes can nest, and only the outermost one pauses the manager. LayersChanged takes the
  // depth down again.
  if (FUpdateManager && FPauseDepth++ == 0) FUpdateManager->BeginPause();
}

void TFractal::LayersChanged(const std::string& caption) {
  // The test for a positive depth keeps a notice without a matching LayersChanging from ending a
  // pause that was not begun. The pause ends before the base part runs, which reports the whole
  // picture as invalid.
  if (FUpdateManager && FPauseDepth > 0 && --FPauseDepth == 0) FUpdateManager->EndPause();
  TCustomFractal::LayersChanged(caption);
}

void TFractal::CalculationStarted(TLayerEngine* layer, bool resuming) {
  // The manager hears of each layer's start, while the callback in the base goes out only for the
  // first.
  if (FUpdateManager) FUpdateManager->CalculationStarted();
  TCustomFractal::CalculationStarted(layer, resuming);
}

void TFractal::CalculationFinished(TLayerEngine* layer) {
  if (FUpdateManager) FUpdateManager->CalculationFinished();
  TCustomFractal::CalculationFinished(layer);
}

void TFractal::RectUpdated(TUpdateManager*, const TRect& rect) {
  if (OnDisplayUpdate) OnDisplayUpdate(this, rect);
}

void TFractal::DisplayIdle(TUpdateManager*) {
  if (OnDisplayIdle) OnDisplayIdle(this);
}

void TFractal::MergeProgress(TUpdateManager*, int32_t percent) {
  // Merge progress is passed on only while no layer is calculating.
  if (OnMergeProgress && !IsCalculating()) OnMergeProgress(this, percent);
}

}  // namespace zv
