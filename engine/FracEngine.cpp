/*
 * Runs the calculation of one layer, from a changed setting to the finished image. A change
 * records a pending action; ApplyPendingChanges then stops the old calculation, and
 * StartCalculation chooses the precision, copies the constants into the slots and starts the
 * engine on the areas that symmetry leaves. An end comes either from CalculationFinished or from a
 * stop, and FRunNumber and FRunning, guarded by FRunLock, let just one of them deliver it. Strips
 * work directly on the mapping, the slots and the image, so code that replaces or resizes these
 * must call Stop first.
 */
#include "engine/FracEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/anim/AnimGeneral.h"
#include "foundation/anim/AnimOrdinals.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayerSettings.h"
#include "engine/FracMapping.h"

namespace zv {

namespace {

uint64_t ThisThreadId() {
  // Never 0, which stands for "no thread".
  return static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) | 1u;
}

bool IsEmptyRect(const TRect& rect) { return rect.Right <= rect.Left || rect.Bottom <= rect.Top; }

int64_t AreaOf(const TRect& rect) {
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return 0;
  // The cast comes before the product, which can exceed 32 bits: 100000 x 100000 is 10^10.
  return static_cast<int64_t>(rect.Right - rect.Left) * (rect.Bottom - rect.Top);
}

// Visits the slots of a layer, the mapping's transformations in list order, then the formula and
// both colourings, until one answers true; whether one did.
template <class F>
bool AnySlot(TMapping& mapping, TFormula& formula, TInsideColoring& inside, TOutsideColoring& outside, F test) {
  TTransformList& transforms = mapping.Transforms();
  for (int32_t i = 0; i < transforms.Count(); ++i)
    if (test(static_cast<TAbstractFormula&>(*transforms.Items(i)))) return true;
  return test(static_cast<TAbstractFormula&>(formula)) || test(static_cast<TAbstractFormula&>(inside)) ||
         test(static_cast<TAbstractFormula&>(outside));
}

}  // namespace

TLayerEngine::TLayerEngine(TAnimationContainer* container, uint8_t purpose, ICalculatePolicy* policy,
                           TUpdateRectList* updateList)
    : TLayerItem(container, mmNormal),
      FAntiAliasing(std::make_unique<TAntiAliasingSettings>()),
      FPurpose(purpose),
      FPolicy(policy),
      FUpdateList(updateList) {
  // A list passed in stays the caller's and must outlive the layer; otherwise the layer owns one,
  // so FUpdateList is not null after this.
  if (!FUpdateList) {
    FOwnUpdateList = std::make_unique<TUpdateRectList>();
    FUpdateList = FOwnUpdateList.get();
  }
  StartColoringRoutines();
  const TIntfRef<IAnimationOwner> self(static_cast<IAnimationOwner*>(this));
  FDrawingMethod = CreateAnimatedOrdinal(self, dmGuessing, dmGuessing, dmLinear);
  FDrawingMethodValue = QueryIntf<IOrdinalValue>(FDrawingMethod.Get()).Get();
  FExtraPrecision = CreateAnimatedOrdinal(self, 0, -16384, 16384);
  FExtraPrecisionValue = QueryIntf<IOrdinalValue>(FExtraPrecision.Get()).Get();
  FMapping = std::make_unique<TMapping>(this);
  FMapping->OnBeforeChange = [this](TObject* sender) { MappingBeforeChange(sender); };
  FMapping->OnChange = [this](TObject* sender) { MappingChanged(sender); };
  FMapping->OnUndoableChange = [this](TObject* sender, const std::string& caption) {
    MappingUndoableChange(sender, caption);
  };
  FMapping->Transforms().OnSolidColorChange = [this](TObject* sender) { MappingSolidColorChanged(sender); };
  FInside = std::make_unique<TInsideColoring>(this, FFloatConfiguration);
  FOutside = std::make_unique<TOutsideColoring>(this, FFloatConfiguration);
  FFormula = std::make_unique<TFormula>(this, FFloatConfiguration);
  FSymmetry = std::make_unique<TFractalSymmetry>(FImage, *FMapping);
  for (TAbstractFormula* slot : {static_cast<TAbstractFormula*>(FInside.get()),
                                 static_cast<TAbstractFormula*>(FOutside.get()),
                                 static_cast<TAbstractFormula*>(FFormula.get())}) {
    slot->OnChange = [this](TObject* sender, const std::string& caption) { SlotUndoableChange(sender, caption); };
    // New code replaces the old one: no strip may run it meanwhile.
    slot->OnBeforeCompile = [this](TObject* sender) { SlotBeforeCompile(sender); };
  }
  FInside->OnSolidColorChange = [this](TObject* sender) { SolidColorChanged(sender); };
  FOutside->OnSolidColorChange = [this](TObject* sender) { SolidColorChanged(sender); };
  // Comes last because it reads the mapping and the formula and writes into every slot.
  UpdateConstants();
}

// The engine is stopped directly and not through TLayerEngine::Stop, whose path would call
// OnCalculationEnd for a layer that is going away.
TLayerEngine::~TLayerEngine() {
  // The threads must be gone before the parts they calculate with.
  if (FCalculation) FCalculation->Stop();
  FCalculation = nullptr;
  // These handlers capture this; once cleared they cannot call into the layer while its members
  // are destroyed.
  FMapping->OnBeforeChange = {};
  FMapping->OnChange = {};
  FMapping->OnUndoableChange = {};
  FMapping->Transforms().OnSolidColorChange = {};
}

TAbstractFormula* TLayerEngine::SlotOfKind(uint8_t kind) {
  switch (kind) {
    case slFormula: return FFormula.get();
    case slInside: return FInside.get();
    case slOutside: return FOutside.get();
    case slTransformation: return FMapping->CurrentTransform();
    default: return nullptr;
  }
}

// ---- the item

void TLayerEngine::ValueChanged(IInterface* sender) {
  if (sender == static_cast<IInterface*>(FExtraPrecision.Get())) {
    Recalculate("Precision");
  } else if (sender == static_cast<IInterface*>(FDrawingMethod.Get())) {
    Recalculate("Drawing Method");
  } else {
    TLayerItem::ValueChanged(sender);
  }
}

void TLayerEngine::SizeChanged() {
  // Threads write pixels without the image's lock: no image may change its size under them.
  Stop();
  // Image, calculation rectangle and mapping must agree on the new size before a recalculation is
  // requested, since StartCalculation works from all three.
  FImage.SetSize(GetWidth(), GetHeight());
  FCalculationRect = {0, 0, GetWidth(), GetHeight()};
  FMapping->SetImageSize(GetWidth(), GetHeight());
  FMapping->SetOffsets(0, 0);
  Recalculate("Resize");
}

void TLayerEngine::Changed(uint32_t flags, const std::string& caption) {
  if (FPendingAction == paRecalculate) flags |= cfRecalculation;
  TLayerItem::Changed(flags, caption);
}

void TLayerEngine::ApplyPendingChanges() {
  if (FPendingAction == paNone) return;
  // StartCalculation returns at once while the state is lsCalculating, so the old calculation must
  // end first.
  Stop();
  StartCalculation();
  // Cleared after the start, not before: StartCalculation reads the action to tell a resume from a
  // fresh calculation.
  FPendingAction = paNone;
}

void TLayerEngine::ResolveState(uint32_t flags) {
  // The next fresh start then leaves the old pixels in place until new ones replace them;
  // StartCalculation sets the flag back to true.
  if (FPendingAction != paNone) FClearOnStart = false;
  TLayerItem::ResolveState(flags);
}

void TLayerEngine::StateChanged() {
  if (OnStateChange) OnStateChange(this, FPendingAction == paResume);
}

// The order matters: UpdateConstants copies the precision that SelectPrecision has just chosen
// into the mapping and the slots.
void TLayerEngine::ResetCalculation() {
  SelectPrecision();
  UpdateConstants();
}

// ---- mapping and slot changes

// The mapping announces a change before its mapper is prepared again: no strip may run meanwhile.
// The mapping may announce several changes before it reports them once, so no update is held open
// in between.
void TLayerEngine::MappingBeforeChange(TObject*) {
  if (FConstantsGuard) return;
  Stop();
}

void TLayerEngine::FinishMappingChange() {
  // The image itself changes format later, in UpdateFormat.
  if (NeededFormat() != FImage.GetFormat()) UpdateTransparency();
}

// Sets no pending action; the recalculation is requested by MappingUndoableChange.
void TLayerEngine::MappingChanged(TObject*) {
  if (FConstantsGuard) return;
  MarkChanged();
  FinishMappingChange();
}

void TLayerEngine::MappingUndoableChange(TObject*, const std::string& caption) {
  if (FConstantsGuard) return;
  FFormula->SetCurrentMagnification(FMapping->Magnification().GetValue());
  Recalculate(caption);
  FinishMappingChange();
}

void TLayerEngine::MappingSolidColorChanged(TObject* sender) {
  if (FConstantsGuard) return;
  SolidColorChanged(sender);
}

void TLayerEngine::SlotUndoableChange(TObject*, const std::string& caption) {
  if (FConstantsGuard) return;
  Recalculate(caption);
}

void TLayerEngine::SlotBeforeCompile(TObject*) { Stop(); }

// ---- the calculation

ICalculateEngine& TLayerEngine::Engine() {
  // Created on first use, so a layer without a policy can exist as long as nothing asks for its
  // engine. IsComplete and WriteResumeState test FCalculation themselves and do not create one.
  if (!FCalculation) {
    if (FPolicy == nullptr) throw ELayerError("The layer has no calculation policy");
    FCalculation = CreateCalculateEngine(*this, FStatistics);
  }
  return *FCalculation;
}

bool TLayerEngine::IsComplete() { return FCalculation && FCalculation->IsComplete(); }

uint8_t TLayerEngine::CurrentSymmetry() {
  // A colouring that looks at z sees the sign a mirrored point would not share.
  auto usesZ = [](TAbstractColoring& coloring) {
    return !coloring.NoFormula() && coloring.FrontEnd().IsSymbolUsed(TPredefinedSymbol::Z);
  };
  return LayerSymmetryKind(FFormula->EffectiveSymmetry(), *FMapping, GetWidth(), GetHeight(),
                           usesZ(*FInside) || usesZ(*FOutside));
}

void TLayerEngine::StartCalculation() {
  if (GetCalculationState() == lsCalculating) return;
  FSymmetryKind = CurrentSymmetry();
  StateChanged();
  // A resume keeps the strips, the pixels and the statistics; any other action starts them over.
  const bool fresh = FPendingAction != paResume;
  if (fresh) {
    FCalculationState.store(lsIdle, std::memory_order_release);
    Engine().ClearStrips();
    UpdateFormat();
    // Marks the region as not calculated until strips write it, unless ResolveState asked to keep
    // the old picture.
    if (FClearOnStart && !IsEmptyRect(FCalculationRect) && FImage.HasPixels()) {
      FImage.SetIndex(FCalculationRect.Left, FCalculationRect.Top, ciUncomputed);
      FImage.FillFromPixel(FCalculationRect.Left, FCalculationRect.Top, FCalculationRect.Bottom,
                           FCalculationRect.Right);
      Invalidate(FCalculationRect);
    }
  }
  // Needed for a resume too, and before the engine starts, because it writes into slots that the
  // strips read.
  ResetCalculation();
  FClearOnStart = true;
  FUnsavedPixels = true;
  FSymmetry->SetKind(FSymmetryKind);
  TRect areaA{}, areaB{};
  // Symmetry leaves up to two areas to calculate; DeliverEnd mirrors them into the rest.
  FSymmetry->Reduce(FCalculationRect, areaA, areaB);
  if (fresh) {
    // The total is passed as 32 bits, so it is capped: 60000 x 60000 pixels count as 2147483647.
    const int64_t pixels = std::min<int64_t>(AreaOf(areaA) + AreaOf(areaB), INT32_MAX);
    FStatistics.Reset(static_cast<int32_t>(pixels), FFormula->MaxIter().GetValue());
  }
  FStatistics.SetCountingOff(FAntiAliasing->PassOn);
  uint8_t flags = 0;
  if (!IsReady()) flags |= cfNotReady;
  if (CalculatesLocallyOnly()) flags |= cfLocalOnly;
  FCalculationState.store(lsCalculating, std::memory_order_release);
  uint64_t calculation = 0;
  {
    // Number and flag are set before Start, because a short calculation can finish before Start
    // returns, and CalculationFinished ignores an end that does not match them.
    std::lock_guard<std::mutex> lock(FRunLock);
    calculation = ++FRunNumber;
    FRunning = true;
  }
  Engine().Start(areaA, areaB, flags, calculation);
}

// Entries of the calling thread do not count, so an end handler may call Stop without waiting for
// itself. The caller must hold FRunLock.
bool TLayerEngine::NoOtherFinisher() const {
  const uint64_t self = ThisThreadId();
  return std::all_of(FFinishingThreads.begin(), FFinishingThreads.end(), [&](uint64_t t) { return t == self; });
}

// Tries to end the calculation once. False means that another thread is still delivering an end,
// and the caller has to wait for it and try again.
bool TLayerEngine::TryStop() {
  uint64_t calculation = 0;
  {
    std::lock_guard<std::mutex> lock(FRunLock);
    if (!FRunning) return NoOtherFinisher();
    calculation = FRunNumber;
  }
  // Every strip is handed back when the engine's stop returns; a finish of this calculation may
  // still be on its way, and finds it ended.
  const bool interrupted = Engine().Stop();
  {
    std::lock_guard<std::mutex> lock(FRunLock);
    // While the lock was free the calculation may have ended by itself, and an end handler may
    // even have started another; the number tells the two apart.
    if (!FRunning || FRunNumber != calculation) return NoOtherFinisher();
    FRunning = false;
  }
  // A stop that interrupted nothing counts as a complete end, so the mirrored regions are still
  // filled.
  DeliverEnd(!interrupted);
  return true;
}

void TLayerEngine::Stop() {
  // A thread that delivers an end may start the layer again from its end handler.
  while (!TryStop()) {
    std::unique_lock<std::mutex> lock(FRunLock);
    FRunWake.wait(lock, [&] { return NoOtherFinisher(); });
  }
}

// A thread still delivering an end counts as running for other threads, but not for itself: inside
// its own end handler it reads false unless a new calculation has begun.
bool TLayerEngine::IsRunning() const {
  std::lock_guard<std::mutex> lock(FRunLock);
  return FRunning || !NoOtherFinisher();
}

void TLayerEngine::DeliverEnd(bool complete) {
  if (complete) {
    // The mirrored regions reach the display through the dirty-rectangle list: no item flush runs
    // on a calculation thread.
    TRect region1{}, region2{};
    // Mirroring comes before the state change and the handler, so whoever sees lsIdle or is called
    // back finds the whole image filled.
    FSymmetry->Mirror(FCalculationRect, region1, region2);
    if (!IsEmptyRect(region1)) FUpdateList->Add(region1);
    if (!IsEmptyRect(region2)) FUpdateList->Add(region2);
  }
  // A failed strip leaves the layer interrupted: a later Resume tries it again.
  FCalculationState.store(complete ? lsIdle : lsInterrupted, std::memory_order_release);
  // Runs on whichever thread ended the calculation, without FRunLock held, so the handler may call
  // Stop or start the layer again.
  if (OnCalculationEnd) OnCalculationEnd(this);
}

void TLayerEngine::CalculationFinished(uint64_t calculation, bool complete) {
  const uint64_t self = ThisThreadId();
  {
    std::lock_guard<std::mutex> lock(FRunLock);
    if (!FRunning || FRunNumber != calculation) return;  // a stop ended it first
    FRunning = false;
    // Registered under the same lock that clears FRunning. With a gap between the two, Stop could
    // find neither a calculation nor a finisher and return while DeliverEnd still runs.
    FFinishingThreads.push_back(self);
  }
  // A destructor takes the thread off the list, so this also happens when the end handler throws;
  // a thread left on it would keep Stop on other threads waiting forever.
  struct TLeave {
    TLayerEngine& Layer;
    uint64_t Self;
    ~TLeave() {
      // Under the lock, so a woken Stop cannot free the layer before this thread leaves it.
      std::lock_guard<std::mutex> lock(Layer.FRunLock);
      auto& threads = Layer.FFinishingThreads;
      threads.erase(std::find(threads.begin(), threads.end(), Self));
      Layer.FRunWake.notify_all();
    }
  } leave{*this, self};
  DeliverEnd(complete);
}

void TLayerEngine::Resume() {
  if (GetCalculationState() == lsInterrupted) ScheduleResume();
}

void TLayerEngine::ScheduleResume() {
  // The maximum keeps a pending action that ranks above a resume instead of replacing it.
  FPendingAction = std::max(FPendingAction, paResume);
  Flush();
}

void TLayerEngine::Recalculate(const std::string& caption) {
  FPendingAction = paRecalculate;
  SignalChange(0, caption);
}

void TLayerEngine::ScheduleRecalculation() {
  FPendingAction = paRecalculate;
  Flush();
}

// A slot whose entry failed to compile runs without its code: the layer then calculates as one strip
// on one thread, and its image is no picture of the entry.
bool TLayerEngine::IsReady() const {
  return !AnySlot(*FMapping, *FFormula, *FInside, *FOutside,
                  [](const TAbstractFormula& slot) { return slot.HasError(); });
}

bool TLayerEngine::UsesImageClass() const {
  return AnySlot(*FMapping, *FFormula, *FInside, *FOutside,
                 [](const TAbstractFormula& slot) { return slot.UsesImages(); });
}

bool TLayerEngine::CalculatesLocallyOnly() const {
  if (UsesImageClass()) return true;
  // For purpose 0 it does not matter whether a slot reads CalculationPurpose; for other purposes
  // such a slot keeps the calculation local.
  if (FPurpose == 0) return false;
  return AnySlot(*FMapping, *FFormula, *FInside, *FOutside, [](const TAbstractFormula& slot) {
    return !slot.NoFormula() && slot.FrontEnd().IsSymbolUsed(TPredefinedSymbol::CalculationPurpose);
  });
}

uint8_t TLayerEngine::NeededFormat() const {
  // An ifFloat image keeps its format whatever the colourings are.
  if (FImage.GetFormat() == ifFloat) return ifFloat;
  return FInside->IsDirectColoring() || FOutside->IsDirectColoring() ? ifColor : ifIndex;
}

void TLayerEngine::UpdateFormat() {
  const uint8_t format = NeededFormat();
  if (format == FImage.GetFormat()) return;
  // Strips write pixels in the current format without a lock, so they must be gone before it
  // changes.
  Stop();
  FImage.SetFormat(format);
}

void TLayerEngine::SelectPrecision() {
  int64_t digits = LocationDigits(std::max(FMapping->ImageWidth(), 1), std::max(FMapping->ImageHeight(), 1),
                                  FMapping->Magnification().GetValue());
  digits += FMapping->TransformsPrecision();
  digits += FExtraPrecisionValue->GetValue();
  // The slots share one precision, so the largest of their demands counts, while the other demands
  // add up: 20 for the location, 2 for the transformations, 0 extra and slots of 0, 5 and 3 give
  // 27 digits.
  digits += std::max({FFormula->Precision(), FInside->Precision(), FOutside->Precision()});
  const TPrecisionChoice choice = ChoosePrecision(digits, LayerArbitraryPrecision());
  FFloatConfiguration.SetFloatType(choice.FloatType);
  FFloatConfiguration.SetPrecision(choice.Digits);
}

// Sets the layer's configuration alone; UpdateConstants carries it to the slots, and a later
// ResetCalculation chooses the precision anew.
void TLayerEngine::ImposePrecision(uint8_t floatType, int32_t digits) {
  FFloatConfiguration.SetFloatType(floatType);
  FFloatConfiguration.SetPrecision(ClampPrecisionDigits(digits));
}

void TLayerEngine::UpdateConstants() {
  // While this is set, the mapping handlers and SlotUndoableChange return at once, so the writes
  // below do not request another calculation.
  const TRestoreValue guard(FConstantsGuard, true);
  FConstants.Angle.SetText(FMapping->Angle().GetText());
  FConstants.SetCalculationPurpose(FPurpose);
  FConstants.Center.SetTexts(FMapping->Center().GetRealText(), FMapping->Center().GetImagText());
  FConstants.SetHeight(FMapping->ImageHeight());
  FConstants.Magn.SetText(FMapping->Magnification().GetText());
  FConstants.SetMaxIter(FFormula->MaxIter().GetValue());
  FConstants.Skew.SetText(FMapping->Skew().GetText());
  FConstants.Stretch.SetText(FMapping->Stretch().GetText());
  FConstants.SetWidth(FMapping->ImageWidth());
  FMapping->SetFloatType(FFloatConfiguration.FloatType(), FFloatConfiguration.Precision());
  // The test answers false each time, so the search does not end early and visits every slot.
  AnySlot(*FMapping, *FFormula, *FInside, *FOutside, [&](TAbstractFormula& slot) {
    slot.FloatConfiguration().Assign(FFloatConfiguration);
    slot.Constants().Assign(FConstants);
    return false;
  });
}

void TLayerEngine::CropToRect(const TRect& rect) {
  Stop();
  FImage.CropTo(rect);
  // The size is read back from the image, so the layer follows what CropTo kept rather than the
  // rectangle asked for.
  SetSize(FImage.GetWidth(), FImage.GetHeight());
}

// The strip refers to the layer's own mapping, slots, image and budget, so it must not outlive the
// layer. The zv:: prefix reaches the free function, which this method's name would otherwise hide.
std::unique_ptr<TCompute> TLayerEngine::CreateCompute() {
  auto strip = zv::CreateCompute(static_cast<uint8_t>(FDrawingMethodValue->GetValue()), *FMapping,
                                 *FFormula, *FInside, *FOutside, FImage, *FUpdateList,
                                 FStatistics);
  strip->Settings().Assign(*FAntiAliasing);
  strip->Context().Budget = &FStorageBudget;
  return strip;
}

// ---- resume state

void TLayerEngine::ReadResumeState(TStream& stream) {
  InsideUpdate(*this, [&] {
    FPendingAction = paNone;
    const TLayerResumeRecord record = ReadLayerResumeRecord(stream, FCalculationRect);
    // An older record brings no engine state to load: the layer becomes idle or is calculated
    // anew.
    if (record.IsOlderForm()) {
      FCalculationState.store(lsIdle, std::memory_order_release);
      if (record.NeedsRecalculation()) FPendingAction = paRecalculate;
    } else {
      ResetCalculation();
      FCalculationState.store(record.State, std::memory_order_release);
      FStatistics.Assign(record.Statistics);
      Engine().LoadRecord(record.Engine);
    }
    UpdateFormat();
    InvalidateAll();
    if (GetCalculationState() != lsIdle || FPendingAction != paNone) {
      // A state saved while calculating continues where it stopped; the image stays.
      if (GetCalculationState() == lsCalculating) FCalculationState.store(lsInterrupted, std::memory_order_release);
      ScheduleResume();
    } else {
      // An older record skipped ResetCalculation, so the precision is still to be chosen here.
      SelectPrecision();
      SignalChange(0, {});
    }
  });
}

void TLayerEngine::WriteResumeState(TStream& stream) {
  stream.WriteInt32(LayerResumeVersion);
  // May be lsCalculating; ReadResumeState turns that into lsInterrupted and resumes.
  stream.WriteByte(GetCalculationState());
  stream.WriteInt32(0);
  FStatistics.WriteResumeState(stream);
  // Without an engine an empty record is written; calling Engine() here would create one and throw
  // for a layer without a policy.
  WriteEngineRecord(stream, FCalculation ? FCalculation->Record() : TEngineRecord{});
}

}  // namespace zv
