#pragma once
// The fractal formula slot of a layer: the iteration settings (maximum iterations, periodicity checking,
// raising the maximum with the magnification), the entry's symmetry, and the per-pixel run: a built-in
// formula, the slot's assembled loop, or the routine without loop.
//
// After every compile the slot reads the entry's BUILTIN section (which built-in formula runs), its DEFAULT
// section (location, maxiter, periodicity, drawing method), its SWITCH section (the formula to switch to and
// which values go along) and its symmetry; after every link it assembles INIT, LOOP and BAILOUT with the
// colourings' calls into one per-pixel routine.
#include <cstdint>
#include <functional>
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
// What the windows show for the periodicity modes, comma-separated in the order of the values: each
// stored name with a capital.
std::string PeriodicityCaptions();
// The drawing methods an entry may name, in the order of their indexes.
inline constexpr const char MethodNames[] = "GUESSING,MULTIPASS,ONEPASS";

// The location an entry declares as its default.
struct TFormulaLocationSettings {
  TFormulaLocationSettings();
  // 0, magnification 1, angle 0, stretch 1, skew 0.
  void Reset();
  TComplexValue Center;
  TFloatValue Magnification, Angle, Stretch, Skew;
};

// One pair of the SWITCH section: the target parameter takes the source parameter's value, or the picked
// location when FromLocation.
struct TFormulaSwitchNode {
  std::string Source;
  std::string Target;
  bool FromLocation = false;
};

class TParam;

class TFormula final : public TAbstractFormula, public TComputeFormula {
public:
  // Asks the layer for a drawing method: 0 guessing, 1 multi-pass, 2 one pass.
  using TMethodEvent = std::function<void(TObject* sender, int32_t method)>;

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
  // A built-in formula without an entry, its parameters made from the built-in's declarations and set to
  // the values; -1 for none.
  void SelectBuiltIn(int32_t index, const TBuiltInValues& values);
  // The built-in's parameters as they are now (by name; a missing one is empty, that is 0).
  TBuiltInValues BuiltInParameterValues() const;
  // Previews: the built-in Mandelbrot with bailout 4.
  void ResetToBuiltIn();
  // The per-pixel routine assembled from the entry; empty without INIT and LOOP code.
  TExecutableCodeAssembler& LoopCode() { return *FLoopCode; }

  uint8_t Symmetry() const { return FSymmetry; }
  void SetSymmetry(uint8_t code) { FSymmetry = code <= syPiNoParm ? code : syNone; }
  void ReadSymmetry(const std::string& text) { SetSymmetry(SymmetryFromText(text)); }
  // The symmetry to use now: over the complex parameters.
  uint8_t EffectiveSymmetry() const;

  // ---- the entry's defaults and switch
  const TFormulaLocationSettings& LocationSettings() const { return *FLocation; }
  // The values' text getters are not const.
  TFormulaLocationSettings& LocationSettings() { return *FLocation; }
  const std::string& SwitchType() const { return FSwitchType; }
  bool CanSwitch() const { return !FSwitchType.empty(); }
  const std::vector<TFormulaSwitchNode>& SwitchList() const { return FSwitchList; }
  // In one change of the target: each pair copies the source formula's parameter into the target's
  // parameter of that name (pairs naming a missing parameter are skipped); with useLocation the picked
  // location goes into the complex parameters the pairs name for it.
  void ApplySwitch(TAbstractFormula& target, TAbstractFormula& source, IComplexValue& location, bool useLocation);
  TMethodEvent OnMethod;

  // ---- calculation
  int32_t ComputeDataOffset() const override { return ctx::FormulaData; }
  // What a strip calls: the float configuration its context is made for; maxiter and the periodicity mode
  // into the context and the formula's data block; GLOBAL once per run; one pixel; the block freed.
  TFloatConfiguration& FloatConfiguration() override { return TAbstractFormula::FloatConfiguration(); }
  void PrepareCompute(TRunTimeContext& context) override;
  void RunGlobal(TRunTimeContext& context) override { TAbstractFormula::RunGlobal(context); }
  void RunPixel(TRunTimeContext& context) override;
  const void* PixelRoutine(const TRunTimeContext& context) override;
  void FreeComputeData(TRunTimeContext& context) override;

  void ValueChanged(IInterface* sender) override;

protected:
  void ReadDefaults() override;
  void ReadFormulaSettings(TFormulaSettingReader& reader) override;
  void LinkSections() override;
  // The built-in's declarations when the entry names a built-in and declares no parameters.
  const TParamInfoList* ParamDeclarations() const override;
  void ResetSettings() override;
  void ReadSettingKey(TParReader& reader, const std::string& key) override;
  void ApplySettings(TParReader& reader) override;
  void WriteSettings(TParWriter& writer) override;

private:
  void AdjustMaxIter();
  void RestartAdjusting();
  void ReadBuiltIn();
  void ReadSwitch();
  void AssembleCode();
  TParam* FindParam(const std::string& name) const;

  TIntfRef<IAnimatedObject> FMaxIter, FPeriodicity;
  IOrdinalValue* FMaxIterValue = nullptr;
  IOrdinalValue* FPeriodicityValue = nullptr;
  bool FAdjust = false;
  long double FBaseMagnification = 1;
  long double FCurrentMagnification = 1;
  int32_t FBaseMaxIter = 100;
  int32_t FBuiltInIndex = -1;
  uint8_t FSymmetry = syNone;
  // The compiled entry reads z: periodicity checking needs it.
  bool FUsesZ = true;
  std::unique_ptr<TFormulaLocationSettings> FLocation;
  std::string FSwitchType;
  std::vector<TFormulaSwitchNode> FSwitchList;
  std::unique_ptr<TExecutableCodeAssembler> FLoopCode;
  // Texts read from parameter text, applied after the read.
  std::string FStoredMaxIter, FStoredPeriodicity;
  bool FStoredAdjust = false;
  bool FAdjusting = false;  // inside AdjustMaxIter: the change is not a new base
};

}  // namespace zv
