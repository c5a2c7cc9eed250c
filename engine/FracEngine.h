#pragma once
// The calculating part of a layer item: its formula slots, location mapping, anti-aliasing settings,
// image and statistics, the choice of number precision, and the start, stop and resumption of its
// calculation, which a pool of calculation threads carries out strip by strip.
//
// Everything here runs on the thread that owns the document, except CalculationFinished, which the
// thread that released the last strip calls; it touches only the state, the finishing thread, the
// dirty-rectangle list and the end event.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompGeneral.h"
#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracImage.h"
#include "engine/FracLayerItems.h"
#include "engine/FracResume.h"
#include "engine/FracStatistics.h"
#include "engine/FracSymmetry.h"
#include "engine/FracThreads.h"
#include "engine/FracUpdateRects.h"

namespace zv {

class TAbstractFormula;
class TFormula;
class TInsideColoring;
class TMapping;
class TOutsideColoring;

// Slot kinds of SlotOfKind.
constexpr uint8_t slFormula = 0;
constexpr uint8_t slInside = 1;
constexpr uint8_t slOutside = 2;
constexpr uint8_t slTransformation = 3;

// Pending actions of a layer, applied at the end of its outermost update.
constexpr uint8_t paNone = 0;
constexpr uint8_t paResume = 1;
constexpr uint8_t paRecalculate = 2;

class TLayerEngine : public TLayerItem, public ICalculateEngineOwner {
public:
  ~TLayerEngine() override;

  TLayerImage& GetImage() { return FImage; }
  const TLayerImage& GetImage() const { return FImage; }
  TLayerStatistics& GetStatistics() { return FStatistics; }
  const TLayerStatistics& GetStatistics() const { return FStatistics; }

  // Takes the resume state and the pixels of a layer whose image has this layer's size.
  virtual void CopyLayerData(TLayerEngine& source) = 0;
  // The layer is in a colour change or its gradient is previewing.
  virtual bool IsPreviewing() const = 0;

  // ---- the parts
  TMapping& GetMapping() { return *FMapping; }
  // The slot of a kind (slFormula, slInside, slOutside, slTransformation: the mapping's current
  // transformation), as the slots' common base; nullptr when there is none.
  TAbstractFormula* SlotOfKind(uint8_t kind);
  TFormula& GetFormula() { return *FFormula; }
  TInsideColoring& GetInside() { return *FInside; }
  TOutsideColoring& GetOutside() { return *FOutside; }
  TAntiAliasingSettings& GetAntiAliasing() { return *FAntiAliasing; }
  const TFloatConfiguration& GetFloatConfiguration() const { return FFloatConfiguration; }
  const TFormulaConstants& GetConstants() const { return FConstants; }
  IOrdinalValue& ExtraPrecision() { return *FExtraPrecisionValue; }
  IOrdinalValue& DrawingMethod() { return *FDrawingMethodValue; }
  IAnimatedObject* ExtraPrecisionObject() { return FExtraPrecision.Get(); }
  IAnimatedObject* DrawingMethodObject() { return FDrawingMethod.Get(); }

  // Larger is served first; set by the document.
  void SetPriority(int32_t priority) { FPriority.store(priority, std::memory_order_relaxed); }
  const TRect& GetCalculationRect() const { return FCalculationRect; }
  // The part of the image the next fresh calculation fills (the whole image after a resize); the
  // pixels outside it stay as they are.
  void SetCalculationRect(const TRect& rect) { FCalculationRect = rect; }

  // ---- the calculation
  // Each start gives the calculation the next number. The stop and the finish each move the
  // calculation of that number from running to ended under one lock; the second to arrive does
  // nothing, so the end is announced once.
  void StartCalculation();
  // True when no calculation runs (any more); false while another thread delivers the end of one.
  bool TryStop();
  // TryStop, then waits until the end has been delivered.
  void Stop();
  void Resume();
  void Recalculate(const std::string& caption);
  void ScheduleResume();
  void ScheduleRecalculation();
  bool IsRunning() const;
  // The mapping and every slot compiled without error.
  bool IsReady() const;
  // A slot reads the Image class in a class parameter.
  bool UsesImageClass() const;
  // The layer calculates nothing a render server could: a slot reads an image, or a slot may read
  // what the calculation is for, which the parameters a server gets do not say (a server calculates
  // for a window).
  bool CalculatesLocallyOnly() const;
  uint8_t NeededFormat() const;
  void UpdateFormat();
  void UpdateConstants();
  // The float type and digits of the next calculation, under the Fractal setting ArbitraryPrecision.
  void SelectPrecision();
  // The float type and digits a render client chose, in place of SelectPrecision: a server
  // calculates a lent strip exactly as the client would.
  void ImposePrecision(uint8_t floatType, int32_t digits);
  void CropToRect(const TRect& rect);
  // lsIdle (idle or done), lsCalculating or lsInterrupted.
  uint8_t GetCalculationState() const { return FCalculationState.load(std::memory_order_acquire); }
  uint8_t GetPendingAction() const { return FPendingAction; }
  bool HasUnsavedPixels() const { return FUnsavedPixels; }
  void SetUnsavedPixels(bool unsaved) { FUnsavedPixels = unsaved; }
  bool GetClearOnStart() const { return FClearOnStart; }
  void SetClearOnStart(bool clear) { FClearOnStart = clear; }
  // The symmetry kind the last start used (0: none).
  uint8_t GetSymmetryKind() const { return FSymmetryKind; }
  // One storage budget for the calculation, which the strips of all its threads share.
  TStorageBudget& StorageBudget() { return FStorageBudget; }

  // The layer's resume state: version, state, statistics and the strips.
  void ReadResumeState(TStream& stream);
  void WriteResumeState(TStream& stream);

  // ---- called by the calculation
  // A new strip of this layer in state 0.
  std::unique_ptr<TCompute> CreateCompute() override;
  // The thread that released the last strip. A calculation with a failed strip ends interrupted.
  void CalculationFinished(uint64_t calculation, bool complete) override;
  TIntfRef<ICalculatePolicy> GetPolicy() override { return TIntfRef<ICalculatePolicy>(FPolicy); }
  int32_t GetPriority() override { return FPriority.load(std::memory_order_relaxed); }
  TUpdateRectList& GetUpdateList() { return *FUpdateList; }
  // Every strip of the last calculation is done.
  bool IsComplete();

  // (item, resuming): a calculation starts. (item): it ended, finished or stopped.
  std::function<void(TLayerEngine* sender, bool resuming)> OnStateChange;
  std::function<void(TLayerEngine* sender)> OnCalculationEnd;

  // ---- the item
  void ValueChanged(IInterface* sender) override;
  void SizeChanged() override;
  void Changed(uint32_t flags, const std::string& caption) override;
  void ApplyPendingChanges() override;
  void ResolveState(uint32_t flags) override;

protected:
  // The calculation purpose goes to the formula constants; the policy and the dirty-rectangle list
  // are the document's (a layer without a policy cannot calculate; without a list it keeps one of
  // its own).
  TLayerEngine(TAnimationContainer* container, uint8_t purpose = 0, ICalculatePolicy* policy = nullptr,
               TUpdateRectList* updateList = nullptr);

  virtual void StateChanged();
  virtual void ResetCalculation();
  virtual void SolidColorChanged(TObject*) {}
  virtual void UpdateTransparency() {}

  bool InConstantsGuard() const { return FConstantsGuard; }

private:
  void MappingBeforeChange(TObject*);
  void MappingChanged(TObject*);
  void MappingUndoableChange(TObject*, const std::string& caption);
  void MappingSolidColorChanged(TObject* sender);
  void SlotBeforeCompile(TObject*);
  void SlotUndoableChange(TObject*, const std::string& caption);
  void FinishMappingChange();
  uint8_t CurrentSymmetry();
  // The calculate engine, made at first use (layers that only hold pixels never need one).
  ICalculateEngine& Engine();
  // Under FRunLock: no thread but this one is delivering an end.
  bool NoOtherFinisher() const;
  // After the calculation was moved to ended: the mirrored regions of a complete one, the state
  // and the end event.
  void DeliverEnd(bool complete);

  std::unique_ptr<TAntiAliasingSettings> FAntiAliasing;
  TRect FCalculationRect;
  // The running calculation. Stop waits on FRunWake for the threads that deliver an end.
  mutable std::mutex FRunLock;
  std::condition_variable FRunWake;
  uint64_t FRunNumber = 0;  // the last calculation started
  bool FRunning = false;    // that calculation has not ended
  std::vector<uint64_t> FFinishingThreads;  // threads inside the end they delivered
  uint8_t FPurpose;
  bool FClearOnStart = true;
  TIntfRef<ICalculateEngine> FCalculation;
  TFloatConfiguration FFloatConfiguration;
  std::unique_ptr<TInsideColoring> FInside;
  std::unique_ptr<TOutsideColoring> FOutside;
  std::unique_ptr<TFormula> FFormula;
  TIntfRef<IAnimatedObject> FExtraPrecision;
  IOrdinalValue* FExtraPrecisionValue = nullptr;
  TLayerImage FImage;
  bool FUnsavedPixels = false;
  std::unique_ptr<TMapping> FMapping;
  TIntfRef<IAnimatedObject> FDrawingMethod;
  IOrdinalValue* FDrawingMethodValue = nullptr;
  ICalculatePolicy* FPolicy;
  // Set by the document, read by the calculation manager on any thread when it divides its threads.
  std::atomic<int32_t> FPriority{0};
  uint8_t FPendingAction = paNone;
  bool FConstantsGuard = false;
  TLayerStatistics FStatistics;
  std::atomic<uint8_t> FCalculationState{lsIdle};
  uint8_t FSymmetryKind = 0;
  std::unique_ptr<TFractalSymmetry> FSymmetry;
  std::unique_ptr<TUpdateRectList> FOwnUpdateList;
  TUpdateRectList* FUpdateList;
  TFormulaConstants FConstants;
  TStorageBudget FStorageBudget;
};

}  // namespace zv
