#pragma once
// What the colouring slots share with every calculation: the built-in index routines that take FINAL's
// place when a colouring has no FINAL code (iterations, checkerboard and horizontal ramp, one per float
// type), the empty routine that stands in for missing INIT code, and the size of a LOOP call that the
// formula's loop inlines. The routines are built once, at start-up, with our own encoder; they are
// callable parts: generated code and the built-in loops call them through the context with R15 holding
// it, and they write the colouring index of the context's float type.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "compiler/CompGeneral.h"
#include "compiler/CompRunTimeContext.h"
#include "engine/FracSlots.h"

namespace zv {

// Built-in index kinds of a colouring without FINAL code.
constexpr uint8_t ikIterations = 0;    // iterations done x 0.01 (a single-precision constant)
constexpr uint8_t ikCheckerboard = 1;  // (floor(4 re) + floor(4 im)) / 2, its fraction: 0 or 0.5
constexpr uint8_t ikRamp = 2;          // pixel column / image width

// Start-up: builds the routines. The programs call it once before calculation threads exist; the
// accessors below call it too, so it is never missing.
void StartColoringRoutines();

// The built-in index routine of a kind for a float type.
const void* BuiltInIndexRoutine(uint8_t kind, uint8_t floatType);
// A routine that only returns: INIT of a colouring without INIT code.
const void* EmptyRoutine();

// Bytes of the frame around an inlined LOOP routine (frame enter over the slot's data pointer at that
// context offset, frame leave), measured from the code the encoder emits.
int32_t LoopFrameSize(int32_t dataOffset);
// 0 without LOOP code, else the frame and the LOOP code.
inline int32_t LoopCallSize(int32_t dataOffset, bool hasLoop, int32_t loopCodeSize) {
  return hasLoop ? LoopFrameSize(dataOffset) + loopCodeSize : 0;
}

// ---- the colouring slots

inline constexpr const char TransferNames[] = "none,linear,sqr,sqrt,cube,cuberoot,log,exp,sin,arctan";

// Kinds of colouring slot.
constexpr uint8_t ckInside = 0;
constexpr uint8_t ckOutside = 1;

// A colouring: its entry's INIT, LOOP and FINAL code (FINAL's place taken by a built-in index routine
// when the entry has none), and the settings that turn its index into a gradient position.
class TAbstractColoring : public TAbstractFormula {
public:
  TAbstractColoring(TAnimationContainer* owner, uint8_t kind, const TFloatConfiguration& floatConfiguration);
  ~TAbstractColoring() override;

  uint8_t Kind() const { return FKind; }
  uint8_t IndexKind() const { return FIndexKind; }
  // Built-in index without an entry: iterations (the default), checkerboard or horizontal ramp.
  void UseIterationIndex() { UseIndex(ikIterations); }
  void UseCheckerboardIndex() { UseIndex(ikCheckerboard); }
  void UseRampIndex() { UseIndex(ikRamp); }

  IFloatValue& Density() { return *FDensityValue; }
  IOrdinalValue& Transfer() { return *FTransferValue; }
  IOrdinalValue& Offset() { return *FOffsetValue; }
  IOrdinalValue& RepeatGradient() { return *FRepeatValue; }
  IColorValue& SolidColor() { return *FSolidColorValue; }
  IAnimatedObject* TransferObject() { return FTransfer.Get(); }
  uint8_t DefaultTransfer() const { return FKind == ckInside ? 0 : 1; }

  // The entry writes #color: the layer keeps colours rather than indexes.
  bool IsDirectColoring() const { return FDirectColoring; }
  // What reading the defaults of a compiled entry adds: direct colouring as the entry uses #color, and
  // an entry starts linear unless its transfer "none" carries keys.
  void AdoptEntryDefaults(bool usesColor);

  // ---- code
  TExecutableCodeAssembler& InitAssembler() { return *FInit; }
  TExecutableCodeAssembler& LoopAssembler() { return *FLoop; }
  TExecutableCodeAssembler& FinalAssembler() { return *FFinal; }
  // INIT, or the empty routine; LOOP, or none; FINAL, or the built-in index routine of the kind for the
  // calculation's float type.
  const void* InitCode();
  const void* LoopCode();
  const void* FinalCode();
  // The LOOP routine of the compiled entry, which the formula's loop inlines; none without LOOP code.
  const TRoutineAssembler* LoopRoutine() const { return FLoopRoutine; }
  int32_t LoopCallSize() const;
  void EmitLoopCall(TExecutableCodeAssembler& code) const;

  int32_t ComputeDataOffset() const override { return FKind == ckInside ? ctx::InsideData : ctx::OutsideData; }
  int32_t InitOffset() const { return FKind == ckInside ? ctx::InsideInit : ctx::OutsideInit; }
  int32_t LoopOffset() const { return FKind == ckInside ? ctx::InsideLoop : ctx::OutsideLoop; }
  int32_t FinalOffset() const { return FKind == ckInside ? ctx::InsideFinal : ctx::OutsideFinal; }
  // The slot's data block and its three code addresses into the context; and away again.
  void AllocateComputeData(TRunTimeContext& context);
  void FreeComputeData(TRunTimeContext& context) { FreeSlotData(context); }

  void ValueChanged(IInterface* sender) override;

  std::function<void(TObject* sender)> OnSolidColorChange;
  // After every link.
  std::function<void(TObject* sender)> OnLinked;

protected:
  // GLOBAL, then LOOP, INIT and FINAL as callable parts.
  void LinkSections() override;
  void ReadDefaults() override;
  void ResetSettings() override;
  void ReadSettingKey(TParReader& reader, const std::string& key) override;
  void ApplySettings(TParReader& reader) override;
  void WriteSettings(TParWriter& writer) override;

private:
  void UseIndex(uint8_t kind);

  uint8_t FKind;
  uint8_t FIndexKind = ikIterations;
  bool FDirectColoring = false;
  std::unique_ptr<TExecutableCodeAssembler> FInit, FLoop, FFinal;
  const TRoutineAssembler* FLoopRoutine = nullptr;
  TIntfRef<IAnimatedObject> FDensity, FTransfer, FOffset, FRepeat, FSolidColor;
  IFloatValue* FDensityValue = nullptr;
  IOrdinalValue* FTransferValue = nullptr;
  IOrdinalValue* FOffsetValue = nullptr;
  IOrdinalValue* FRepeatValue = nullptr;
  IColorValue* FSolidColorValue = nullptr;
  // Texts read from parameter text, applied after the read.
  std::string FStoredDensity, FStoredTransfer, FStoredOffset, FStoredRepeat, FStoredSolid;
};

class TInsideColoring final : public TAbstractColoring {
public:
  TInsideColoring(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration)
      : TAbstractColoring(owner, ckInside, floatConfiguration) {}
};

class TOutsideColoring final : public TAbstractColoring {
public:
  TOutsideColoring(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration)
      : TAbstractColoring(owner, ckOutside, floatConfiguration) {}
};

}  // namespace zv
