/*
 * Runs a layer's fractal formula pixel by pixel: through a built-in formula, through a loop
 * assembled from the compiled entry, or through an empty routine when there is neither.
 * ReadDefaults picks the built-in first and then takes the entry's defaults, switch pairs and
 * symmetry; LinkSections assembles the loop. FBuiltInIndex chooses the path in most of these
 * steps, so it has to be settled before parameters or data blocks are handled. For a calculation,
 * PrepareCompute fills the context, RunPixel runs the routine, and FreeComputeData gives the data
 * block back. While adjusting is on, maxiter follows the magnification, measured from a stored
 * base pair.
 */
#include "engine/FracFormula.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "compiler/CompClasses.h"
#include "compiler/CompErrors.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompParameters.h"
#include "foundation/anim/AnimOrdinals.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

constexpr int32_t DefaultMaxIter = 100;
// Position 2 in PeriodicityNames, counted from 0, which is "normal". ResetSettings repeats this
// default and the one for maxiter as texts, so they have to change together.
constexpr int32_t DefaultPeriodicity = 2;
// 100 / ln 2: 100 iterations more for every doubling of the magnification.
constexpr long double IterationsPerLog = 144.269504089L;

// A setting's name without the "@" that marks a parameter name.
std::string WithoutAt(const std::string& name) { return !name.empty() && name[0] == '@' ? name.substr(1) : name; }

}  // namespace

uint8_t SymmetryFromText(const std::string& text) {
  // The position plus one is the code, so the order must match the sy constants: "YAXIS" stands at
  // position 4 and gives 5, syYAxis.
  static const char* const Names[] = {"XAXIS",       "XAXIS_NOPARM", "XAXIS_NOREAL", "XAXIS_NOIMAG",
                                      "YAXIS",       "YAXIS_NOPARM", "XYAXIS",       "XYAXIS_NOPARM",
                                      "ORIGIN",      "ORIGIN_NOPARM", "PI",          "PI_NOPARM"};
  for (size_t i = 0; i < std::size(Names); ++i) {
    if (SameTextAscii(text, Names[i])) return static_cast<uint8_t>(i + 1);
  }
  return syNone;
}

uint8_t EffectiveSymmetryFor(uint8_t code, const std::vector<std::pair<long double, long double>>& complexParams) {
  // Both stay true for an empty list, so a formula without complex parameters meets every
  // condition. A single parameter (0, 0.5) leaves only realZero true: code 3 then gives 1, while
  // codes 2 and 4 give 0.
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
      // Each of these codes directly follows its unconditional form, so 12 becomes 11 and 8
      // becomes 7. Renumbering the constants would break this.
      return zero ? static_cast<uint8_t>(code - 1) : syNone;
    default:
      return code <= syPiNoParm ? code : syNone;
  }
}

// Worked example: base 100 at magnification 1, now 8. ln 8 is about 2.079, times 144.27 gives 300,
// so the result is 400.
int32_t AdjustedMaxIter(int32_t baseMaxIter, long double baseMagnification, long double currentMagnification) {
  // Written as negated comparisons so that a NaN is caught along with zero and negative values,
  // for which a logarithm is of no use.
  if (!(baseMagnification > 0) || !(currentMagnification > 0)) return baseMaxIter;
  // Subtracting logarithms avoids the quotient of the two magnifications, which could overflow or
  // underflow at extreme values.
  const long double raise = (std::log(currentMagnification) - std::log(baseMagnification)) * IterationsPerLog;
  // Zooming out below the base gives a negative raise and ends here, as does a NaN from two
  // infinite magnifications.
  if (!(raise > 0)) return baseMaxIter;
  constexpr long double Largest = 2147483647.0L;
  // Checked before rounding, because llround has no usable result for a value outside its range.
  // Below this limit the 64-bit sum cannot overflow.
  if (raise >= Largest) return 2147483647;
  const int64_t adjusted = int64_t{baseMaxIter} + std::llround(raise);
  return static_cast<int32_t>(std::min<int64_t>(adjusted, 2147483647));
}

TFormulaLocationSettings::TFormulaLocationSettings() { Reset(); }

void TFormulaLocationSettings::Reset() {
  Center.SetTexts("0", "0");
  Magnification.SetText("1");
  Angle.SetText("0");
  Stretch.SetText("1");
  Skew.SetText("0");
}

std::string PeriodicityCaptions() {
  std::string captions = PeriodicityNames;
  for (size_t i = 0; i < captions.size(); ++i)
    if (i == 0 || captions[i - 1] == ',') captions[i] = UpperAscii(captions[i]);
  return captions;
}

// ---- TFormula

TFormula::TFormula(TAnimationContainer* owner, const TFloatConfiguration& floatConfiguration)
    : TAbstractFormula(owner, TFileTypeIndex::ftFormula, floatConfiguration),
      FLocation(std::make_unique<TFormulaLocationSettings>()) {
  // The slot owns its animated values, and ValueChanged tells them apart by comparing the sender
  // with the two references.
  const TIntfRef<IAnimationOwner> self(static_cast<IAnimationOwner*>(this));
  FMaxIter = CreateAnimatedOrdinal(self, DefaultMaxIter, 1, 2147483647);
  // A plain pointer into the object that FMaxIter holds; it is valid only as long as that
  // reference is kept.
  FMaxIterValue = QueryIntf<IOrdinalValue>(FMaxIter.Get()).Get();
  FPeriodicity = CreateAnimatedChoiceText(self, DefaultPeriodicity, PeriodicityNames);
  FPeriodicityValue = QueryIntf<IOrdinalValue>(FPeriodicity.Get()).Get();
  FLoopCode = std::make_unique<TExecutableCodeAssembler>(FloatConfiguration());
  ResetSettings();
}

TFormula::~TFormula() = default;

// Switching on makes the present maxiter and magnification the base, so nothing jumps at that
// moment. Switching off leaves maxiter at the value it has reached.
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
  // Stored even while adjusting is off, so that a later RestartAdjusting takes the right
  // magnification as its base.
  FCurrentMagnification = magnification;
  if (FAdjust) AdjustMaxIter();
}

void TFormula::AdjustMaxIter() {
  const int32_t adjusted = AdjustedMaxIter(FBaseMaxIter, FBaseMagnification, FCurrentMagnification);
  if (adjusted == FMaxIterValue->GetValue()) return;
  // Tells ValueChanged that this change is not the user's. Otherwise the raised value would become
  // the new base: after zooming from 1 to 8 with maxiter 100, the base would be 400 at 8, and
  // zooming back to 1 would stay at 400 instead of returning to 100.
  FAdjusting = true;
  FMaxIterValue->SetValue(adjusted);
  FAdjusting = false;
}

void TFormula::SelectBuiltIn(int32_t index, const TBuiltInValues& values) {
  // An index outside the manager's list counts as none, and the title and parameters then stay as
  // they were.
  FBuiltInIndex = index >= 0 && index < BuiltInManager().Count() ? index : -1;
  if (FBuiltInIndex < 0) return;
  const TBuiltInFormula& builtIn = BuiltInManager().Items(FBuiltInIndex);
  SetComputeDataSize(builtIn.ComputeDataSize());
  SetTitle(builtIn.Title());
  Params().CreateParams(&builtIn.ParamInfos());
  // The first two parameters are found by position, seed then bailout, and each is set only if its
  // value offers the expected interface.
  if (auto* seed = QueryIntf<IComplexValue>(Params().GetParam(0)->Value()).Get())
    seed->SetTexts(values.Real.empty() ? "0" : values.Real, values.Imaginary.empty() ? "0" : values.Imaginary);
  if (auto* bailout = QueryIntf<IFloatValue>(Params().GetParam(1)->Value()).Get())
    bailout->SetText(values.Bailout.empty() ? "0" : values.Bailout);
}

TParam* TFormula::FindParam(const std::string& name) const { return Params().Find(name, nsParameters); }

TBuiltInValues TFormula::BuiltInParameterValues() const {
  TBuiltInValues values;
  values.Bailout.clear();
  if (FBuiltInIndex < 0) return values;
  const std::vector<std::string>& names = BuiltInManager().Items(FBuiltInIndex).ParamNames();
  // An entry may declare its own parameter under the built-in's name but with another type; such a
  // parameter is passed over and its text stays empty.
  if (TParam* seed = FindParam(names[0]); seed != nullptr && seed->Type() == tyComplex) {
    if (auto* value = QueryIntf<IComplexValue>(seed->Value()).Get()) {
      values.Real = value->GetRealText();
      values.Imaginary = value->GetImagText();
    }
  }
  if (TParam* bailout = FindParam(names[1]); bailout != nullptr && bailout->Type() == tyFloat) {
    if (auto* value = QueryIntf<IFloatValue>(bailout->Value()).Get()) values.Bailout = value->GetText();
  }
  return values;
}

// No entry is compiled here, so the events before and after a compile are raised by hand around
// the change of parameters.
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
  for (int32_t i = 0; i < Params().Count(); ++i) {
    TParam* param = Params().GetParam(i);
    // Only complex parameters decide the symmetry; a nonzero float parameter does not cancel it.
    if (param->Type() != tyComplex) continue;
    if (auto* value = QueryIntf<IComplexValue>(param->Value()).Get())
      complexParams.emplace_back(value->GetReal(), value->GetImag());
  }
  return EffectiveSymmetryFor(FSymmetry, complexParams);
}

// ---- compiling and linking

void TFormula::ReadDefaults() {
  // Has to come first, since ReadFormulaSettings and ParamDeclarations both go by FBuiltInIndex.
  ReadBuiltIn();
  TAbstractFormula::ReadDefaults();
  ReadSwitch();
  // Without a formula the empty text gives syNone, which clears the symmetry of an earlier entry.
  ReadSymmetry(NoFormula() ? std::string() : FrontEnd().GetHeaderText());
}

// BUILTIN: TYPE 1 or 2 picks a built-in formula; any other setting there is an error.
void TFormula::ReadBuiltIn() {
  TFormulaSettingReader reader(NoFormula() ? nullptr : FrontEnd().GetSectionSettings("BUILTIN"));
  // A missing TYPE reads as 0 and gives -1, no built-in; TYPE 1 gives index 0.
  FBuiltInIndex = reader.ReadInt("TYPE", 0, 1, BuiltInManager().Count()) - 1;
  reader.CheckAllUsed();
}

void TFormula::ReadFormulaSettings(TFormulaSettingReader& reader) {
  TAbstractFormula::ReadFormulaSettings(reader);
  // A built-in formula gives its title unless the entry names one.
  if (FBuiltInIndex >= 0) {
    const TFormulaSettingList* settings = FrontEnd().GetSectionSettings("DEFAULT");
    if (settings == nullptr || settings->SettingIndex("TITLE") < 0) SetTitle(BuiltInManager().Items(FBuiltInIndex).Title());
  }
  TFormulaLocationSettings& location = *FLocation;
  // Keeps the location of the previous entry from showing through where this one leaves a setting
  // out. The location is refreshed on a reload too, as it is read before the KeepsParameters
  // return.
  location.Reset();
  reader.ReadComplex("CENTER", location.Center);
  reader.ReadFloat("MAGN", location.Magnification);
  reader.ReadFloat("ANGLE", location.Angle);
  reader.ReadFloat("STRETCH", location.Stretch);
  reader.ReadFloat("SKEW", location.Skew);
  // The present value is the default, so an entry that names no MAXITER leaves it unchanged.
  const int32_t maxIter = reader.ReadInt("MAXITER", FMaxIterValue->GetValue(), 1, 2147483647);
  const int32_t periodicity = reader.ReadInt("PERIODICITY", FPeriodicityValue->GetValue(), pmOff, pmRough);
  const int32_t method = reader.ReadEnum("METHOD", MethodNames, -1);
  // A reload keeps what the user set.
  if (KeepsParameters()) return;
  FMaxIterValue->SetValue(maxIter);
  FPeriodicityValue->SetValue(periodicity);
  if (method >= 0 && OnMethod) OnMethod(this, method);
  // Set after SetValue, because a change of maxiter while adjusting makes ValueChanged store a
  // base with the current magnification. The base here belongs to the entry's own location:
  // MAXITER 250 at MAGN 10 becomes 550 at magnification 80, three doublings on.
  FBaseMaxIter = maxIter;
  FBaseMagnification = location.Magnification.GetValue();
}

// SWITCH: TYPE names the formula to switch to; every other setting names a target parameter and takes a
// parameter of this formula or the pixel location.
void TFormula::ReadSwitch() {
  // Cleared before the section is looked up, so that an entry without SWITCH leaves CanSwitch
  // false.
  FSwitchType.clear();
  FSwitchList.clear();
  const TFormulaSettingList* settings = NoFormula() ? nullptr : FrontEnd().GetSectionSettings("SWITCH");
  if (settings == nullptr) return;
  for (int32_t i = 0; i < settings->Count(); ++i) {
    TFormulaSetting& setting = settings->Item(i);
    TFormulaSwitchNode node;
    node.Target = WithoutAt(setting.Name);
    switch (setting.Kind) {
      case TFormulaSetting::skString:
        if (!SameTextAscii(setting.Name, "TYPE")) throw ECompileError(ceInvalidSetting, "", setting.Position);
        FSwitchType = setting.Text;
        setting.Read = true;
        // Continues the loop over the settings, so TYPE adds no pair to the list.
        continue;
      case TFormulaSetting::skParameter:
        node.Source = setting.Text;
        break;
      case TFormulaSetting::skPredefined:
        if (setting.PredefinedCode != CodeOf(TPredefinedSymbol::Pixel)) throw ECompileError(ceInvalidPredefined, "", setting.Position);
        node.FromLocation = true;
        break;
      default:
        throw ECompileError(ceInvalidSetting, "", setting.Position);
    }
    setting.Read = true;
    // New pairs go after the first one.
    FSwitchList.insert(FSwitchList.begin() + std::min<ptrdiff_t>(1, std::ssize(FSwitchList)), std::move(node));
  }
}

void TFormula::LinkSections() {
  TAbstractFormula::LinkSections();
  FUsesZ = !NoFormula() && FrontEnd().IsSymbolUsed(TPredefinedSymbol::Z);
  // Reset ahead of the early returns, so that a failed compile or a built-in does not leave the
  // loop of an earlier entry behind.
  FLoopCode->Reset();
  if (NoFormula() || HasError()) return;
  if (FBuiltInIndex >= 0) {
    SetComputeDataSize(BuiltInManager().Items(FBuiltInIndex).ComputeDataSize());
    return;
  }
  AssembleCode();
}

// ReadDefaults has chosen the built-in by the time the compiler makes the values.
const TParamInfoList* TFormula::ParamDeclarations() const {
  // Parameters declared by the entry win over those of the built-in; the two lists are not merged.
  const TParamInfoList* own = TAbstractFormula::ParamDeclarations();
  if (FBuiltInIndex < 0 || (own != nullptr && own->Count() > 0)) return own;
  return &BuiltInManager().Items(FBuiltInIndex).ParamInfos();
}

// INIT, LOOP and BAILOUT with the colourings' calls into one routine; nothing without INIT and LOOP code.
void TFormula::AssembleCode() {
  TIterationSections sections;
  sections.Init = BackEnd().FindRoutine("INIT");
  sections.Loop = BackEnd().FindRoutine("LOOP");
  sections.Bailout = BackEnd().FindRoutine("BAILOUT");
  sections.DataOffset = ComputeDataOffset();
  // Finished here, on the main thread: calculation threads only run it.
  if (AssembleIterationCode(*FLoopCode, sections)) FLoopCode->CodeAddress();
}

void TFormula::ApplySwitch(TAbstractFormula& target, TAbstractFormula& source, IComplexValue& location,
                           bool useLocation) {
  TUpdateBatch batch(target);
  // ReadSwitch inserts behind the first pair, so settings A, B, C, D are applied as A, D, C, B.
  // This matters when two pairs name the same target.
  for (const TFormulaSwitchNode& node : FSwitchList) {
    TParam* to = target.Params().Find(node.Target, nsBoth);
    if (to == nullptr) continue;
    if (node.FromLocation) {
      if (!useLocation || to->Type() != tyComplex || to->Value() == nullptr) continue;
      // The location travels as text, so it is not rounded through a number on the way.
      TComplexValue picked;
      picked.SetTexts(location.GetRealText(), location.GetImagText());
      picked.AssignToAnimated(*to->Value());
    } else if (TParam* from = source.Params().Find(node.Source, nsBoth); from != nullptr) {
      to->CopyFrom(*from, 0, &target);
    }
  }
  batch.Commit();
}

// ---- calculation

// An entry that never reads z cannot become periodic in it: checking would only cost time.
void TFormula::PrepareCompute(TRunTimeContext& context) {
  context.Common.MaxIter = FMaxIterValue->GetValue();
  context.Common.PeriodicityMode = static_cast<uint8_t>(FPeriodicityValue->GetValue());
  // A block left from an earlier preparation is given back before a new one is made.
  FreeComputeData(context);
  if (FBuiltInIndex >= 0) {
    BuiltInManager().Items(FBuiltInIndex).PrepareData(context, BuiltInParameterValues());
    return;
  }
  if (!FUsesZ) context.Common.PeriodicityMode = pmOff;
  AllocateSlotData(context);
}

void TFormula::RunPixel(TRunTimeContext& context) { RunCompiledCode(PixelRoutine(context), &context); }

const void* TFormula::PixelRoutine(const TRunTimeContext& context) {
  if (FBuiltInIndex >= 0) return BuiltInManager().Items(FBuiltInIndex).RoutineFor(context);
  // AssembleCode has already finished the code, so calculation threads only fetch its address
  // here.
  if (FLoopCode->Size() > 0) return FLoopCode->CodeAddress();
  // Gives the caller something to run for every pixel even when the entry has no loop.
  return BuiltInManager().EmptyRoutine(context.FloatType);
}

void TFormula::FreeComputeData(TRunTimeContext& context) {
  if (context.Common.FormulaData == nullptr) return;
  // The block is freed by whichever side the index names now, so it must be freed before
  // FBuiltInIndex changes.
  if (FBuiltInIndex >= 0) BuiltInManager().Items(FBuiltInIndex).FreeData(context);
  else FreeSlotData(context);
}

void TFormula::ValueChanged(IInterface* sender) {
  if (sender == static_cast<IInterface*>(FMaxIter.Get())) {
    if (FAdjusting) {
      NotifyUndoableChange("");
      return;
    }
    // A change by the user starts a new base at the present magnification.
    if (FAdjust) RestartAdjusting();
    NotifyUndoableChange("Maximum Iterations");
  } else if (sender == static_cast<IInterface*>(FPeriodicity.Get())) {
    NotifyUndoableChange("Periodicity Checking");
  }
}

// Puts the defaults in place for keys that the parameter text does not contain.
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
  // Turned off directly so that SetAdjust does not return early when adjusting was already on; it
  // then takes the maxiter just read as the base.
  FAdjust = false;
  SetAdjust(FStoredAdjust);
}

// The present maxiter is written, not the base, so reading the text back starts adjusting from
// that value. A missing "adjust" reads back as off.
void TFormula::WriteSettings(TParWriter& writer) {
  writer.WriteOrdinalValue("maxiter", FMaxIter.Get());
  writer.WriteOrdinalValueDefault("percheck", FPeriodicity.Get(), DefaultPeriodicity);
  if (FAdjust) writer.WriteText("adjust", "yes");
}

}  // namespace zv
