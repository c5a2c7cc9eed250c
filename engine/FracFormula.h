#pragma once
// The fractal formula slot of a layer: the iteration settings (maximum iterations, periodicity checking,
// raising the maximum with the magnification), the entry's symmetry, and the per-pixel run: a built-in
// formula, the slot's assembled loop, or the routine without loop.
//
// Reading the entry's DEFAULT, SWITCH and BUILTIN sections and assembling INIT, LOOP and BAILOUT belong to
// the compiled entry, which the slot gets from the compiler object; until then the built-in formula, the
// symmetry code and the loop code come in through the setters below.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/FracBuiltinLoops.h"
#include "engine/FracCompute.h"
#include "engine/FracSlots.h"
#include "foundation/anim/GenValues.h"

namespace zv {

// Symmetry codes of the entry header.
constexpr uint8_t syNone = 0;
constexpr uint8_t syXAxis = 1;
constexpr uint8_t syXAxisNoParm = 2;
constexpr uint8_t syXAxisNoReal = 3;
constexpr uint8_t syXAxisNoImag = 4;
constexpr uint8_t syYAxis = 5;
constexpr uint8_t syYAxisNoParm = 6;
constexpr uint8_t syXYAxis = 7;
constexpr uint8_t syXYAxisNoParm = 8;
constexpr uint8_t syOrigin = 9;
constexpr uint8_t syOriginNoParm = 10;
constexpr uint8_t syPi = 11;
constexpr uint8_t syPiNoParm = 12;

// The code of a symmetry text ("XAXIS", "PI_NOPARM", ...; without case); 0 for any other text.
uint8_t SymmetryFromText(const std::string& text);
// The symmetry that applies with these complex parameter values: the codes with a condition on the
// parameters fall back to 0 (or from 2 to 1) when the condition fails.
uint8_t EffectiveSymmetryFor(uint8_t code, const std::vector<std::pair<long double, long double>>& complexParams);

// maxiter after the magnification changed from base to current: 100 more for every doubling, never below
// the base, computed in 64 bits and clamped to the int range.
int32_t AdjustedMaxIter(int32_t baseMaxIter, long double baseMagnification, long double currentMagnification);

inline constexpr const char PeriodicityNames[] = "off,conservative,normal,rough";

class TFormula final : public TAbstractFormula, public TComputeFormula {
public:
  TFormula(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration);
  ~TFormula() override;

  IOrdinalValue& MaxIter() { return *FMaxIterValue; }
  IOrdinalValue& Periodicity() { return *FPeriodicityValue; }
  bool IsAdjusting() const { return FAdjust; }
  void SetAdjust(bool on);
  // Kept equal to the mapping's magnification by the layer; raises maxiter while adjusting.
  void SetCurrentMagnification(long double magnification);
  int32_t BaseMaxIter() const { return FBaseMaxIter; }

  // ---- the formula
  int32_t BuiltInIndex() const { return FBuiltInIndex; }
  // A built-in formula with its parameter values; -1 for none.
  void SelectBuiltIn(int32_t index, const TBuiltInValues& values);
  const TBuiltInValues& BuiltInParameterValues() const { return FBuiltInValues; }
  // Previews: the built-in Mandelbrot with bailout 4.
  void ResetToBuiltIn();
  // The per-pixel routine assembled from the entry; empty without INIT and LOOP code.
  TExecutableCodeAssembler& LoopCode() { return *FLoopCode; }

  uint8_t Symmetry() const { return FSymmetry; }
  void SetSymmetry(uint8_t code) { FSymmetry = code <= syPiNoParm ? code : syNone; }
  void ReadSymmetry(const std::string& text) { SetSymmetry(SymmetryFromText(text)); }
  // The symmetry to use now: over the complex parameters (the built-in's start or seed).
  uint8_t EffectiveSymmetry() const;

  // ---- calculation
  int32_t ComputeDataOffset() const override { return ctx::FormulaData; }
  // What a strip calls: the float configuration its context is made for; maxiter and the periodicity mode
  // into the context and the formula's data block; GLOBAL once per run; one pixel; the block freed.
  TFloatConfiguration& FloatConfiguration() override { return TAbstractFormula::FloatConfiguration(); }
  void PrepareCompute(TRunTimeContext& context) override;
  void RunGlobal(TRunTimeContext& context) override { TAbstractFormula::RunGlobal(context); }
  void RunPixel(TRunTimeContext& context) override;
  void FreeComputeData(TRunTimeContext& context) override;

  void ValueChanged(IInterface* sender) override;

protected:
  void ResetSettings() override;
  void ReadSettingKey(TParReader& reader, const std::string& key) override;
  void ApplySettings(TParReader& reader) override;
  void WriteSettings(TParWriter& writer) override;

private:
  void AdjustMaxIter();
  void RestartAdjusting();

  TIntfRef<IAnimatedObject> FMaxIter, FPeriodicity;
  IOrdinalValue* FMaxIterValue = nullptr;
  IOrdinalValue* FPeriodicityValue = nullptr;
  bool FAdjust = false;
  long double FBaseMagnification = 1;
  long double FCurrentMagnification = 1;
  int32_t FBaseMaxIter = 100;
  int32_t FBuiltInIndex = -1;
  TBuiltInValues FBuiltInValues;
  uint8_t FSymmetry = syNone;
  std::unique_ptr<TExecutableCodeAssembler> FLoopCode;
  // Texts read from parameter text, applied after the read.
  std::string FStoredMaxIter, FStoredPeriodicity;
  bool FStoredAdjust = false;
  bool FAdjusting = false;  // inside AdjustMaxIter: the change is not a new base
};

}  // namespace zv
