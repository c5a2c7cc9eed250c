#include "engine/FracFormula.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/GenDataAlloc.h"
#include "foundation/anim/AnimOrdinals.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

constexpr int32_t DefaultMaxIter = 100;
constexpr int32_t DefaultPeriodicity = 2;
// 100 / ln 2: 100 iterations more for every doubling of the magnification.
constexpr long double IterationsPerLog = 144.269504089L;

}  // namespace

uint8_t SymmetryFromText(const std::string& text) {
  static const char* const Names[] = {"XAXIS",       "XAXIS_NOPARM", "XAXIS_NOREAL", "XAXIS_NOIMAG",
                                      "YAXIS",       "YAXIS_NOPARM", "XYAXIS",       "XYAXIS_NOPARM",
                                      "ORIGIN",      "ORIGIN_NOPARM", "PI",          "PI_NOPARM"};
  for (size_t i = 0; i < std::size(Names); ++i) {
    if (SameTextAscii(text, Names[i])) return static_cast<uint8_t>(i + 1);
  }
  return syNone;
}

uint8_t EffectiveSymmetryFor(uint8_t code, const std::vector<std::pair<long double, long double>>& complexParams) {
  bool realZero = true, imaginaryZero = true;
  for (const auto& [re, im] : complexParams) {
    realZero = realZero && re == 0;
    imaginaryZero = imaginaryZero && im == 0;
  }
  const bool zero = realZero && imaginaryZero;
  switch (code) {
    case syXAxisNoParm:
      return zero ? syXAxis : syNone;
    case syXAxisNoReal:
      return realZero ? syXAxis : syNone;
    case syXAxisNoImag:
      return imaginaryZero ? syXAxis : syNone;
    case syYAxisNoParm:
    case syXYAxisNoParm:
    case syOriginNoParm:
    case syPiNoParm:
      return zero ? static_cast<uint8_t>(code - 1) : syNone;
    default:
      return code <= syPiNoParm ? code : syNone;
  }
}

int32_t AdjustedMaxIter(int32_t baseMaxIter, long double baseMagnification, long double currentMagnification) {
  if (!(baseMagnification > 0) || !(currentMagnification > 0)) return baseMaxIter;
  const long double raise = (std::log(currentMagnification) - std::log(baseMagnification)) * IterationsPerLog;
  if (!(raise > 0)) return baseMaxIter;
  constexpr long double Largest = 2147483647.0L;
  if (raise >= Largest) return 2147483647;
  const int64_t adjusted = int64_t{baseMaxIter} + std::llround(raise);
  return static_cast<int32_t>(std::min<int64_t>(adjusted, 2147483647));
}

// ---- TFormula

TFormula::TFormula(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration)
    : TAbstractFormula(owner, ftFormula, floatConfiguration) {
  const TIntfRef<IAnimationOwner> self(static_cast<IAnimationOwner*>(this));
  FMaxIter = CreateAnimatedOrdinal(self, DefaultMaxIter, 1, 2147483647);
  FMaxIterValue = QueryIntf<IOrdinalValue>(FMaxIter.Get()).Get();
  FPeriodicity = CreateAnimatedChoiceText(self, DefaultPeriodicity, PeriodicityNames);
  FPeriodicityValue = QueryIntf<IOrdinalValue>(FPeriodicity.Get()).Get();
  FLoopCode = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  ResetSettings();
}

TFormula::~TFormula() = default;

void TFormula::SetAdjust(bool on) {
  if (on == FAdjust) return;
  FAdjust = on;
  if (on) RestartAdjusting();
  NotifyValueChange();
}

void TFormula::RestartAdjusting() {
  FBaseMaxIter = FMaxIterValue->GetValue();
  FBaseMagnification = FCurrentMagnification;
}

void TFormula::SetCurrentMagnification(long double magnification) {
  if (magnification == FCurrentMagnification) return;
  FCurrentMagnification = magnification;
  if (FAdjust) AdjustMaxIter();
}

void TFormula::AdjustMaxIter() {
  const int32_t adjusted = AdjustedMaxIter(FBaseMaxIter, FBaseMagnification, FCurrentMagnification);
  if (adjusted == FMaxIterValue->GetValue()) return;
  FAdjusting = true;
  FMaxIterValue->SetValue(adjusted);
  FAdjusting = false;
}

void TFormula::SelectBuiltIn(int32_t index, const TBuiltInValues& values) {
  FBuiltInIndex = index >= 0 && index < BuiltInManager().Count() ? index : -1;
  FBuiltInValues = values;
  if (FBuiltInIndex >= 0) {
    SetComputeDataSize(BuiltInManager().Items(FBuiltInIndex).ComputeDataSize());
    SetTitle(BuiltInManager().Items(FBuiltInIndex).Title());
  }
}

void TFormula::ResetToBuiltIn() {
  if (OnBeforeCompile) OnBeforeCompile(this);
  TBuiltInValues values;
  values.Bailout = "4";
  SelectBuiltIn(biMandelbrot, values);
  NotifyValueChange();
  if (OnAfterCompile) OnAfterCompile(this);
}

uint8_t TFormula::EffectiveSymmetry() const {
  std::vector<std::pair<long double, long double>> complexParams;
  if (FBuiltInIndex >= 0) {
    const auto value = [](const std::string& text) { return text.empty() ? 0.0L : std::strtold(text.c_str(), nullptr); };
    complexParams.emplace_back(value(FBuiltInValues.Real), value(FBuiltInValues.Imaginary));
  }
  return EffectiveSymmetryFor(FSymmetry, complexParams);
}

void TFormula::PrepareCompute(TRunTimeContext& context) {
  context.Common.MaxIter = FMaxIterValue->GetValue();
  context.Common.PeriodicityMode = static_cast<uint8_t>(FPeriodicityValue->GetValue());
  FreeComputeData(context);
  if (FBuiltInIndex >= 0) {
    BuiltInManager().Items(FBuiltInIndex).PrepareData(context, FBuiltInValues);
    return;
  }
  // The block is never null, so that code of an entry without variables still finds one.
  const int64_t size = std::max(ComputeDataSize(), 16);
  if (size > context.StorageLimit - context.StorageUsed) throw std::bad_alloc();
  context.Common.FormulaData = AllocData(static_cast<size_t>(size));
  context.StorageUsed += size;
}

void TFormula::RunPixel(TRunTimeContext& context) {
  if (FBuiltInIndex >= 0) BuiltInManager().Items(FBuiltInIndex).Run(context);
  else if (FLoopCode->Size() > 0) RunCompiledCode(FLoopCode->CodeAddress(), &context);
  else BuiltInManager().RunEmpty(context.FloatType, context);
}

void TFormula::FreeComputeData(TRunTimeContext& context) {
  if (context.Common.FormulaData == nullptr) return;
  if (FBuiltInIndex >= 0) {
    BuiltInManager().Items(FBuiltInIndex).FreeData(context);
    return;
  }
  FreeData(context.Common.FormulaData);
  context.Common.FormulaData = nullptr;
  context.StorageUsed -= std::max(ComputeDataSize(), 16);
}

void TFormula::ValueChanged(IInterface* sender) {
  if (sender == static_cast<IInterface*>(FMaxIter.Get())) {
    if (FAdjusting) {
      NotifyUndoableChange("");
      return;
    }
    if (FAdjust) RestartAdjusting();
    NotifyUndoableChange("Maximum Iterations");
  } else if (sender == static_cast<IInterface*>(FPeriodicity.Get())) {
    NotifyUndoableChange("Periodicity Checking");
  }
}

void TFormula::ResetSettings() {
  FStoredMaxIter = "100";
  FStoredPeriodicity = "2";
  FStoredAdjust = false;
}

void TFormula::ReadSettingKey(TParReader& reader, const std::string& key) {
  if (key == "maxiter") FStoredMaxIter = reader.GetValue();
  else if (key == "percheck") FStoredPeriodicity = reader.GetValue();
  else if (key == "adjust") FStoredAdjust = SameTextAscii(reader.GetValue(), "yes");
}

void TFormula::ApplySettings(TParReader& reader) {
  if (!reader.TryReadAnimated(FMaxIter.Get(), FStoredMaxIter)) reader.Error();
  if (!reader.TryReadAnimated(FPeriodicity.Get(), FStoredPeriodicity)) reader.Error();
  FAdjust = false;
  SetAdjust(FStoredAdjust);
}

void TFormula::WriteSettings(TParWriter& writer) {
  writer.WriteOrdinalValue("maxiter", FMaxIter.Get());
  writer.WriteOrdinalValueDefault("percheck", FPeriodicity.Get(), DefaultPeriodicity);
  if (FAdjust) writer.WriteText("adjust", "yes");
}

}  // namespace zv
