#pragma once
// One vertical strip of a layer being calculated. A strip owns a run-time context, walks its
// pixels in the order of its drawing method (row by row, coarse blocks refined pass by pass, or
// refinement that skips points whose neighbours agree), runs the location mapping, the formula and
// the colourings for each point, stores the result in the layer image and registers the rows it
// works on as dirty. A calculation thread runs it; the strip scheduler reads and writes its state,
// pass and resume point, and may stop it from any thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "compiler/CompRunTimeContext.h"
#include "engine/FracColorMapping.h"
#include "engine/FracImage.h"
#include "engine/FracResume.h"
#include "engine/FracStatistics.h"
#include "engine/FracUpdateRects.h"
#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"
#include "platform/Geometry.h"
#include "platform/Stream.h"

namespace zv {

class TAbstractColoring;
class TAntiAliasingSettings;
class TFloatConfiguration;
class THugeFloatMath;
class TMapping;

// What a strip calls on the fractal formula slot. The slot implements it beside its own base.
class TComputeFormula {
public:
  virtual ~TComputeFormula() = default;
  // The float type and digits the strip's run-time context is made for.
  virtual TFloatConfiguration& FloatConfiguration() = 0;
  // Writes the maximum iterations and the periodicity mode into the context and makes the slot's
  // data block; switches periodicity off for an entry that never uses z.
  virtual void PrepareCompute(TRunTimeContext& context) = 0;
  // GLOBAL code, once per run after every data block exists.
  virtual void RunGlobal(TRunTimeContext& context) = 0;
  // One point, after the mapping placed its location: iterates and runs the colourings' code,
  // leaving the iterations done, the colouring index or colour and the solid flag in the context.
  virtual void RunPixel(TRunTimeContext& context) = 0;
  // The routine RunPixel runs on this context once its run data is prepared, for a strip to look up
  // once per run instead of once per point; null when RunPixel itself must be called for every point.
  virtual const void* PixelRoutine(const TRunTimeContext& context) {
    (void)context;
    return nullptr;
  }
  virtual void FreeComputeData(TRunTimeContext& context) = 0;
};

// Drawing methods.
constexpr uint8_t dmGuessing = 0;
constexpr uint8_t dmMultiPass = 1;
constexpr uint8_t dmLinear = 2;

class TCompute : public TObject {
public:
  ~TCompute() override;
  TCompute(const TCompute&) = delete;
  TCompute& operator=(const TCompute&) = delete;

  // Calculates the strip, or its anti-aliasing pass when that is on. Out of memory and stack
  // overflow become run-time messages; any other failure passes on. A run that ends by a failure
  // leaves the strip interrupted at the block it was working on.
  void Run();
  // Any thread.
  void Stop();

  // The strip record (33 bytes). Reading checks the record against the image (or the given
  // bounds) first and raises EResumeStateError "Invalid resume state" without changing anything.
  void WriteResumeState(TStream& stream) const;
  void ReadResumeState(TStream& stream);
  void ReadResumeState(TStream& stream, const TRect& bounds);

  TAntiAliasingSettings& Settings() { return *FSettings; }
  const TRect& Rect() const { return FRect; }
  void SetRect(const TRect& rect) { FRect = rect; }
  bool IsOpaque() const { return FOpaque; }
  void SetOpaque(bool opaque) { FOpaque = opaque; }
  uint8_t State() const { return FState; }
  void SetState(uint8_t state) { FState = state; }
  int32_t Pass() const { return FPass; }
  int32_t ResumeColumn() const { return FResumeColumn; }
  int32_t ResumeRow() const { return FResumeRow; }
  // The scheduler's resume point, for a strip it split or handed back.
  void SetResumePoint(int32_t pass, int32_t column, int32_t row);
  bool IsInterrupted() const { return FInterrupted; }
  void SetInterrupted(bool interrupted) { FInterrupted = interrupted; }
  bool IsStopped() const { return FStop.load(std::memory_order_relaxed); }
  // Only while no thread runs the strip.
  void ClearStop() { FStop.store(false); }
  uint8_t DrawingMethod() const { return FDrawingMethod; }
  int32_t MultiPassStartLevel() const { return FMultiPassStartLevel; }
  uint32_t PreparationTime() const { return FPreparationTime; }
  TComputeStatistics& Statistics() { return *FStatistics; }
  TUpdateRect& UpdateRect() { return *FUpdateRect; }
  TLayerImage& Image() { return FImage; }
  TMapping& Mapping() { return FMapping; }
  TRunTimeContext& Context() { return *FContext; }

  // ---- per point, for the drawing methods and the anti-aliasing pass
  // The point at (column / divisor, row / divisor) through mapping, transformations, formula and
  // colourings; its result stays in the strip until the next point. False when a stop came while it
  // ran: the point may be cut short, is left out of the statistics and must not be stored.
  bool ComputePoint(int32_t column, int32_t row, int32_t divisor);
  // The colour of the point at (column / divisor, row / divisor).
  TFloatColor ComputeSample(int32_t column, int32_t row, int32_t divisor);

protected:
  TCompute(uint8_t drawingMethod, TMapping& mapping, TComputeFormula& formula, TAbstractColoring& inside,
           TAbstractColoring& outside, TLayerImage& image, TUpdateRectList& updateList, TLayerStatistics& statistics);

  virtual void RunAntiAliasing() = 0;
  virtual void RunMethod() = 0;

  // The drawing loops' bookkeeping: the block in hand is where a stop or a failure resumes.
  void MarkResumePoint(int32_t column, int32_t row) {
    FResumeColumn = column;
    FResumeRow = row;
  }
  // After a block: true when stop is set, leaving the strip interrupted at the marked point.
  bool StopRequested() {
    if (!IsStopped()) return false;
    FInterrupted = true;
    return true;
  }
  // The steps of every point of a drawing loop, inline in the loops of FracCompute.cpp, which alone
  // call them. One point: false when the strip stops, interrupted at the marked point.
  bool ComputeOrStop(int32_t column, int32_t row);
  // The points of row from column x to the strip's right edge, each stored; false as ComputeOrStop.
  bool ComputeRow(int32_t row, int32_t x);
  // The last point's result into the image at (column, row).
  void StorePixel(int32_t column, int32_t row);
  void SetPass(int32_t pass) { FPass = pass; }
  void SetCurrentRows(int32_t top, int32_t bottom) { FUpdateRect->SetCurrent({FRect.Left, top, FRect.Right, bottom}); }

private:
  void Prepare();
  void PrepareMappers();
  void PreparePeriodicity();
  void ReleaseRunData() noexcept;
  // The point steps for the mapper class M of the run (TLocationMapper: any float type).
  template <class M>
  void SetPointPosition(int32_t column, int32_t row, int32_t divisor);
  // placeLocation (context) puts the point's location into the context; BothMapped: both sides have
  // a mapper in use.
  template <class M, bool BothMapped, class L>
  bool CalculatePoint(int32_t column, int32_t row, int32_t divisor, L placeLocation);
  template <class M>
  bool CalculatePoint(const M& mapper, int32_t column, int32_t row, int32_t divisor);
  bool CalculatePoint(int32_t column, int32_t row, int32_t divisor);
  template <class M>
  bool ComputeRowWith(const M& mapper, int32_t row, int32_t x);
  // The same with a mapper of the context's float type; IndexRow: an index image with a mapper on
  // both sides.
  template <class M, bool IndexRow>
  bool ComputeMappedRow(const M& mapper, int32_t row, int32_t x);
  // FNextDouble or FNextExtended, as M maps.
  template <class M>
  auto& NextLocation();
  // Runs action with the run's mapper as its own class.
  template <class F>
  auto WithPointMapper(F action);
  // The gradient position (and its code) of the last point, which has a mapper on its side.
  __attribute__((always_inline)) const TPositionCache::TEntry& PointPosition() {
    return FPointInside ? FInsidePositions.Lookup(*FContext) : FOutsidePositions.Lookup(*FContext);
  }
  bool SlotsMayReadRandom();
  void CreateHugeVars();
  void FreeHugeVars() noexcept;

  std::unique_ptr<TAntiAliasingSettings> FSettings;
  TRect FRect;
  bool FOpaque = false;
  TComputeFormula& FFormula;
  uint32_t FPreparationTime = 0;
  TLayerImage& FImage;
  TAbstractColoring& FInside;
  TColoringMapper* FInsideMapper = nullptr;  // in use: null for a colouring that gives colours
  std::unique_ptr<TColoringMapper> FInsideMapperOwned;
  TPositionCache FInsidePositions;  // of the mapper in use
  bool FInsideEnabled = false;
  int32_t FPass = -1;
  int32_t FResumeColumn = 0;
  int32_t FResumeRow = 0;
  TMapping& FMapping;
  uint8_t FDrawingMethod;
  int32_t FMultiPassStartLevel = 3;
  TAbstractColoring& FOutside;
  TColoringMapper* FOutsideMapper = nullptr;
  std::unique_ptr<TColoringMapper> FOutsideMapperOwned;
  TPositionCache FOutsidePositions;
  bool FOutsideEnabled = false;
  bool FInterrupted = false;
  std::unique_ptr<TComputeStatistics> FStatistics;
  uint8_t FState = ssNotStarted;
  std::atomic<bool> FStop{false};
  TIntervalTimer FTimer;
  std::unique_ptr<TUpdateRect> FUpdateRect;

  // The prepared periodicity values that every point starts from.
  int32_t FPeriodicityInterval = 0;
  int32_t FPeriodicityBound = 0;
  uint32_t FPeriodicityMask = 0;
  // Looked up once per run: the formula's routine (null: its RunPixel), and whether any code of the
  // run may read the point's random numbers (drawn for every point only then).
  const void* FPixelRoutine = nullptr;
  void (*FDirectPixelRoutine)(TRunTimeContext*) = nullptr;  // FPixelRoutine when it runs as a plain call
  bool FDrawRandoms = true;
  // The float type of both the context and the mapping's mapper when they agree on double or extended
  // (the points are then set up and mapped at that type), else ftArbitrary: any type, as it comes.
  uint8_t FPointType = ftArbitrary;
  // The location (real, imaginary) of the next point of a row, at the float type of the mapper. It is
  // a field so that it is mapped before the point in hand runs, not after.
  std::array<double, 2> FNextDouble{};
  std::array<long double, 2> FNextExtended{};
  // The last point: its code (0: the colouring decides) and side.
  uint16_t FPointCode = 0;
  bool FPointInside = false;
  // The arbitrary-precision numbers of the context's float-type record, for its life.
  THugeFloatMath* FHugeVars[11] = {};
  // Last, so that it goes first, before the mappers and caches that were made for it.
  std::unique_ptr<TRunTimeContext, TRunTimeContextFree> FContext;
};

// A strip of the drawing method (dmGuessing, dmMultiPass, dmLinear; any other is Linear) in state
// 0 with pass -1, counting into the layer statistics and registered in the update list.
std::unique_ptr<TCompute> CreateCompute(uint8_t drawingMethod, TMapping& mapping, TComputeFormula& formula,
                                        TAbstractColoring& inside, TAbstractColoring& outside, TLayerImage& image,
                                        TUpdateRectList& updateList, TLayerStatistics& statistics);

// The multi-pass start level of an image height: 3 below 300 rows, 4 from 300.
int32_t MultiPassStartLevel(int32_t imageHeight);

}  // namespace zv
