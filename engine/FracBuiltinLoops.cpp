#include "engine/FracBuiltinLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "compiler/CompExecutable.h"
#include "compiler/CompHugeRoutines.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompParameters.h"
#include "foundation/GenDataAlloc.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

// Data block offsets. Double: start or seed at 0 and 8, start squared at 16 and 24. Extended: at 0 and 16,
// start squared at 32 and 48. Both: the bailout as a double at 64. Arbitrary precision: number pointers,
// start or seed at 0 and 8, the bailout at 64, the loop's three temporaries from 72 on.
constexpr int32_t dStart = 0;
constexpr int32_t dBailout = 64;
constexpr int32_t dTemporaries = 72;

TX86Operand Field(int32_t offset) { return MakeBaseOperand(r15, offset); }
TX86Operand Data(int32_t offset) { return MakeBaseOperand(r14, offset); }
TX86Operand Local(int32_t offset) { return MakeBaseOperand(rSP, offset); }

// The loop's frame below the entry frame: the squared magnitudes of one chunk (8 doubles at 0), z at the
// chunk's start or while parts run (80-bit at 64 and 80), c while parts run (at 96 and 112).
constexpr int32_t FrameSize = 128;
constexpr int32_t fSlots = 0;
constexpr int32_t fSpill = 64;

struct THugeData {
  THugeFloatMath* Value[2];
  uint8_t Unused[dBailout - 16];
  THugeFloatMath* Bailout;
  THugeFloatMath* Temporary[3];
};
static_assert(sizeof(THugeData) <= BuiltInDataSize && offsetof(THugeData, Bailout) == dBailout &&
              offsetof(THugeData, Temporary) == dTemporaries);

long double ParseValue(const std::string& text) { return text.empty() ? 0.0L : std::strtold(text.c_str(), nullptr); }

void*& DataPointer(TRunTimeContext& context) { return context.Common.FormulaData; }

// ---- arbitrary precision: the arithmetic of one step and the set-up, called from the arena loop.

THugeData& HugeData(TRunTimeContext* context) { return *static_cast<THugeData*>(context->Common.FormulaData); }

// Julia starts at the pixel; Mandelbrot at its start.
void HugeStart(TRunTimeContext* context, int32_t julia) noexcept {
  RunGuarded([&] {
    THugeFractalVars& vars = context->Vars.Huge;
    const THugeData& data = HugeData(context);
    for (int32_t i = 0; i < 2; ++i) vars.Z[i]->Assign(julia ? *vars.Pixel[i] : *data.Value[i]);
  });
}

// |z|^2 > bailout, compared exactly: 1 and z unchanged. Else z := z^2 + c and 0.
int32_t HugeStep(TRunTimeContext* context, int32_t julia) noexcept {
  int32_t outside = 1;
  RunGuarded([&] {
    THugeFractalVars& vars = context->Vars.Huge;
    THugeData& data = HugeData(context);
    THugeFloatMath& re = *vars.Z[0];
    THugeFloatMath& im = *vars.Z[1];
    THugeFloatMath& re2 = *data.Temporary[0];
    THugeFloatMath& im2 = *data.Temporary[1];
    THugeFloatMath& s = *data.Temporary[2];
    re2.Assign(re);
    re2.Square();
    im2.Assign(im);
    im2.Square();
    s.Assign(re2);
    s.Add(im2);
    if (s.Compare(*data.Bailout) > 0) return;
    THugeFloatMath* const* c = julia ? data.Value : vars.Pixel;
    im.Multiply(re);
    im.Double();
    im.Add(*c[1]);
    re.Assign(re2);
    re.Subtract(im2);
    re.Add(*c[0]);
    outside = 0;
  });
  return outside;
}

void HugeZero(TRunTimeContext* context, int32_t) noexcept {
  RunGuarded([&] {
    context->Vars.Huge.Z[0]->SetZero();
    context->Vars.Huge.Z[1]->SetZero();
  });
}

using TShim = int32_t (*)(TRunTimeContext*, int32_t) noexcept;
using TVoidShim = void (*)(TRunTimeContext*, int32_t) noexcept;

class TLoopBuilder {
public:
  explicit TLoopBuilder(TExecutableCodeAssembler& code) : FCode(code), a(code.Assembler()) {}

  int32_t EmitEmpty(uint8_t floatType) {
    const int32_t start = a.Align(16);
    FCode.EmitEntry();
    EmitColoringCall(FCode, ctx::OutsideInit);
    if (floatType == ftArbitrary) {
      EmitShimCall(reinterpret_cast<const void*>(&HugeZero), 0);
    } else {
      Width(floatType);
      a.Fldz();
      a.Fldz();
      StorePop(Field(FZ));
      StorePop(Field(FZ + FPart));
    }
    EmitColoringCall(FCode, ctx::OutsideLoop);
    a.MovMemImm(w32, Field(ctx::NumIter), 1);
    EmitColoringCall(FCode, ctx::OutsideFinal);
    FCode.EmitExit();
    return start;
  }

  int32_t EmitQuadratic(uint8_t floatType, bool julia) {
    Width(floatType);
    const int32_t start = a.Align(16);
    FCode.EmitEntry();
    a.SubRegImm(w64, rSP, FrameSize);
    a.MovRegMem(w64, r14, Field(ctx::FormulaData));
    // z := start (Mandelbrot) or the pixel (Julia), which the INIT parts see.
    for (int32_t i = 0; i < 2; ++i) {
      Load(julia ? Field(FPixel + i * FPart) : Data(dStart + i * FDataPart));
      StorePop(Field(FZ + i * FPart));
    }
    EmitColoringCall(FCode, ctx::InsideInit);
    EmitColoringCall(FCode, ctx::OutsideInit);
    // The stack from here on: x, y, cr, ci.
    if (julia) {
      Load(Data(dStart + FDataPart));
      Load(Data(dStart));
      Load(Field(FPixel + FPart));
      Load(Field(FPixel));
    } else {
      Load(Field(FPixel + FPart));
      Load(Field(FPixel));
      Load(Data(dStart + 3 * FDataPart));  // start squared, imaginary
      a.FaddReg(2);
      Load(Data(dStart + 2 * FDataPart));
      a.FaddReg(2);
    }
    a.MovRegMem(w32, r8, Data(dBailout + 4));
    FInside = a.NewLabel();
    FOutside = a.NewLabel();
    const TX86Label parts = a.NewLabel();
    a.MovRegMem(w64, rAX, Field(ctx::InsideLoop));
    a.MovRegMem(w64, rDX, Field(ctx::OutsideLoop));
    a.OrRegReg(w64, rAX, rDX);
    a.Jcc(ccNotEqual, parts);
    EmitStepsWithoutParts();
    a.Bind(parts);
    EmitStepsWithParts();
    EmitFinish();
    return start;
  }

  int32_t EmitHuge(bool julia) {
    const int32_t start = a.Align(16);
    FCode.EmitEntry();
    EmitShimCall(reinterpret_cast<const void*>(&HugeStart), julia);
    EmitColoringCall(FCode, ctx::InsideInit);
    EmitColoringCall(FCode, ctx::OutsideInit);
    const TX86Label body = a.NewLabel();
    const TX86Label leave = a.NewLabel();
    const TX86Label noPeriodicity = a.NewLabel();
    LoadCount(false);
    a.Bind(body);
    EmitShimCall(reinterpret_cast<const void*>(&HugeStep), julia);
    a.TestRegReg(w32, rAX, rAX);
    a.Jcc(ccNotEqual, leave);
    EmitColoringCall(FCode, ctx::InsideLoop);
    EmitColoringCall(FCode, ctx::OutsideLoop);
    a.CmpMemImm(w8, Field(ctx::PeriodicityMode), 0);
    a.Jcc(ccEqual, noPeriodicity);
    EmitHugePeriodicityTest(a);
    a.Bind(noPeriodicity);
    a.CmpMemImm(w8, Field(ctx::Stop), 0);
    a.Jcc(ccNotEqual, leave);
    a.DecReg(w32, rBX);
    a.Jcc(ccNotEqual, body);
    a.Bind(leave);
    EmitColoringFinal(FCode);
    FCode.EmitExit();
    return start;
  }

private:
  void Width(uint8_t floatType) {
    FExtended = floatType == ftExtended;
    FPart = FExtended ? 16 : 8;
    FDataPart = FPart;
    FZ = FExtended ? ctx::ExtendedZ : ctx::DoubleZ;
    FSaved = FExtended ? ctx::ExtendedSavedPoint : ctx::DoubleSavedPoint;
    FPixel = FExtended ? ctx::ExtendedPixel : ctx::DoublePixel;
  }
  void Load(const TX86Operand& m) {
    if (FExtended) a.FldMem80(m);
    else a.FldMem64(m);
  }
  void StorePop(const TX86Operand& m) {
    if (FExtended) a.FstpMem80(m);
    else a.FstpMem64(m);
  }
  // Stores ST(i) at the float type's width, keeping the stack.
  void StoreCopy(int32_t i, const TX86Operand& m) {
    a.FldReg(i);
    StorePop(m);
  }

  // An out-call from the loop: RSP is 0 mod 16 here, C++ gets its own rounding, and a failure leaves
  // through the abort exit. The int32 result stays in EAX.
  void EmitShimCall(const void* shim, int32_t argument) {
    a.LdmxcsrMem(Field(ctx::MxcsrDefault));
    a.MovRegReg(w64, rDI, r15);
    a.MovRegImm(w32, rSI, argument);
    a.MovRegImm64(r11, reinterpret_cast<int64_t>(shim));
    a.CallReg(r11);
    a.LdmxcsrMem(Field(ctx::MxcsrRun));
    a.CmpMemImm(w32, Field(ctx::AbortCode), 0);
    const TX86Label done = a.NewLabel();
    a.Jcc(ccEqual, done);
    a.JmpMem(Field(ctx::AbortExit));
    a.Bind(done);
  }

  // EBX := maxiter, or the steps without parts: maxiter - 1, at least 1.
  void LoadCount(bool steps) {
    const TX86Label ok = a.NewLabel();
    a.MovRegMem(w32, rBX, Field(ctx::MaxIter));
    if (steps) a.SubRegImm(w32, rBX, 1);
    a.CmpRegImm(w32, rBX, 1);
    a.Jcc(ccGreaterEqual, ok);
    a.MovRegImm(w32, rBX, 1);
    a.Bind(ok);
  }

  // One step on x, y, cr, ci: the squared magnitude of z before the step goes to the slot as a double;
  // x := (x^2 - y^2) + cr, y := 2 (x y) + ci.
  void EmitStep(int32_t slot) {
    a.FldReg(0);      // x x y cr ci
    a.FmulReg(0);     // x2 x y cr ci
    a.FldReg(2);      // y x2 x y cr ci
    a.FmulReg(0);     // y2 x2 x y cr ci
    a.FldReg(1);      // x2 y2 x2 x y cr ci
    a.FaddReg(1);     // s y2 x2 x y cr ci
    a.FstpMem64(Local(fSlots + 8 * slot));
    a.FsubpReg(1);    // x2-y2 x y cr ci
    a.FaddReg(3);     // x' x y cr ci
    a.FxchReg(1);     // x x' y cr ci
    a.FmulpReg(2);    // x' xy cr ci
    a.FxchReg(1);     // xy x' cr ci
    a.FaddReg(0);     // 2xy x' cr ci
    a.FaddReg(3);     // y' x' cr ci
    a.FxchReg(1);     // x' y' cr ci
  }

  // Exceeded: the upper words of s and of the bailout, unsigned, greater.
  void JumpWhenExceeded(int32_t slot, TX86Label target) {
    a.MovRegMem(w32, rAX, Local(fSlots + 8 * slot + 4));
    a.CmpRegReg(w32, rAX, r8);
    a.Jcc(ccAbove, target);
  }

  void JumpWhenStopped(TX86Label target) {
    a.CmpMemImm(w8, Field(ctx::Stop), 0);
    a.Jcc(ccNotEqual, target);
  }

  void EmitStepsWithoutParts() {
    const TX86Label chunk = a.NewLabel();
    const TX86Label retry = a.NewLabel();
    const TX86Label single = a.NewLabel();
    const TX86Label singleBody = a.NewLabel();
    const TX86Label next = a.NewLabel();
    LoadCount(true);
    a.CmpMemImm(w8, Field(ctx::PeriodicityMode), 0);
    a.Jcc(ccNotEqual, single);
    // Chunks of eight while none of them is the last step, which goes untested.
    a.Bind(chunk);
    a.CmpRegImm(w32, rBX, 9);
    a.Jcc(ccBelow, single);
    JumpWhenStopped(FOutside);
    // z at the chunk's start, with all its bits.
    a.FldReg(0);
    a.FstpMem80(Local(fSpill));
    a.FldReg(1);
    a.FstpMem80(Local(fSpill + 16));
    for (int32_t k = 0; k < 8; ++k) EmitStep(k);
    // The largest upper word of the eight: one compare stands for all of them.
    a.MovRegMem(w32, rAX, Local(fSlots + 4));
    for (int32_t k = 1; k < 8; ++k) {
      a.MovRegMem(w32, rDX, Local(fSlots + 8 * k + 4));
      a.CmpRegReg(w32, rDX, rAX);
      a.CmovRegReg(w32, rAX, rDX, ccAbove);
    }
    a.CmpRegReg(w32, rAX, r8);
    a.Jcc(ccAbove, retry);
    a.SubRegImm(w32, rBX, 8);
    a.Jmp(chunk);
    // Some step of the chunk left: take it again from its start, one tested step at a time.
    a.Bind(retry);
    a.FstpReg(0);
    a.FstpReg(0);
    a.FldMem80(Local(fSpill + 16));
    a.FldMem80(Local(fSpill));
    a.Jmp(singleBody);
    // One step at a time: the tail, a retried chunk, and every step under periodicity checking.
    a.Bind(single);
    JumpWhenStopped(FOutside);
    a.Bind(singleBody);
    EmitStep(0);
    a.CmpRegImm(w32, rBX, 1);
    a.Jcc(ccEqual, FInside);
    JumpWhenExceeded(0, FOutside);
    a.CmpMemImm(w8, Field(ctx::PeriodicityMode), 0);
    a.Jcc(ccEqual, next);
    EmitPeriodicity(next);
    a.Bind(next);
    a.DecReg(w32, rBX);
    a.Jmp(single);
  }

  // Below the start: a point is saved when (remaining and mask) is 0, else compared with the saved one;
  // both distances, rounded to single precision, not above the tolerance make the point inside.
  void EmitPeriodicity(TX86Label next) {
    const TX86Label save = a.NewLabel();
    a.CmpRegMem(w32, rBX, Field(ctx::PeriodicityStart));
    a.Jcc(ccAboveEqual, next);
    a.MovRegMem(w32, rAX, Field(ctx::PeriodicityMask));
    a.TestRegReg(w32, rAX, rBX);
    a.Jcc(ccEqual, save);
    for (int32_t i = 0; i < 2; ++i) {
      Load(Field(FSaved + i * FPart));
      a.FsubReg(1 + i);
      a.Fabs();
      a.FstpMem32(Local(fSlots + 8));
      a.MovRegMem(w32, rAX, Local(fSlots + 8));
      a.CmpRegMem(w32, rAX, Field(ctx::PeriodicityTolerance));
      a.Jcc(ccAbove, next);
    }
    a.Jmp(FInside);
    a.Bind(save);
    StoreCopy(0, Field(FSaved));
    StoreCopy(1, Field(FSaved + FPart));
    a.SubMemImm(w32, Field(ctx::PeriodicitySavesLeft), 1);
    a.Jcc(ccNotEqual, next);
    a.MovRegMem(w32, rAX, Field(ctx::PeriodicityReload));
    a.MovMemReg(w32, Field(ctx::PeriodicitySavesLeft), rAX);
    a.MovRegMem(w32, rAX, Field(ctx::PeriodicityMask));
    a.AddRegReg(w32, rAX, rAX);
    a.OrRegImm(w32, rAX, 1);
    a.MovMemReg(w32, Field(ctx::PeriodicityMask), rAX);
  }

  // z into the context for the parts, the stack emptied around their calls (they use all of it) and
  // filled again with the same 80-bit values.
  void EmitPartCalls() {
    StoreCopy(0, Field(FZ));
    StoreCopy(1, Field(FZ + FPart));
    for (int32_t i = 0; i < 4; ++i) a.FstpMem80(Local(fSpill + 16 * i));
    EmitColoringCall(FCode, ctx::InsideLoop);
    EmitColoringCall(FCode, ctx::OutsideLoop);
    for (int32_t i = 3; i >= 0; --i) a.FldMem80(Local(fSpill + 16 * i));
  }

  // With LOOP parts every step is tested, the last one too, and the count runs out before a step.
  void EmitStepsWithParts() {
    const TX86Label loop = a.NewLabel();
    LoadCount(false);
    EmitPartCalls();
    a.Bind(loop);
    a.DecReg(w32, rBX);
    a.Jcc(ccEqual, FInside);
    EmitStep(0);
    JumpWhenExceeded(0, FOutside);
    EmitPartCalls();
    JumpWhenStopped(FOutside);
    a.Jmp(loop);
  }

  // Inside leaves with the counter at 0, outside (and stopped) with the steps not taken: #numiter is
  // maxiter - EBX either way. z into the context, the stack empty for FINAL.
  void EmitFinish() {
    a.Bind(FInside);
    a.XorRegReg(w32, rBX, rBX);
    a.Bind(FOutside);
    StorePop(Field(FZ));
    StorePop(Field(FZ + FPart));
    a.FstpReg(0);
    a.FstpReg(0);
    a.AddRegImm(w64, rSP, FrameSize);
    EmitColoringFinal(FCode);
    FCode.EmitExit();
  }

  TExecutableCodeAssembler& FCode;
  TX86Assembler& a;
  bool FExtended = false;
  int32_t FPart = 8, FDataPart = 8, FZ = 0, FSaved = 0, FPixel = 0;
  TX86Label FInside, FOutside;
};

class TBuiltInRoutines {
public:
  TBuiltInRoutines() {
    FConfiguration.SetFloatType(ftDouble);
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    TLoopBuilder builder(*FCode);
    int32_t positions[2][3];
    int32_t empty[3];
    for (int32_t julia = 0; julia < 2; ++julia) {
      positions[julia][ftDouble] = builder.EmitQuadratic(ftDouble, julia != 0);
      positions[julia][ftExtended] = builder.EmitQuadratic(ftExtended, julia != 0);
      positions[julia][ftArbitrary] = builder.EmitHuge(julia != 0);
    }
    for (uint8_t floatType = ftDouble; floatType <= ftArbitrary; ++floatType) empty[floatType] = builder.EmitEmpty(floatType);
    FCode->Assembler().FinishLabels();
    const uint8_t* base = FCode->GetCode();
    for (int32_t f = 0; f < 3; ++f) {
      for (int32_t j = 0; j < 2; ++j) FRoutines[j][f] = base + positions[j][f];
      FEmpty[f] = base + empty[f];
    }
  }
  const void* Routine(int32_t index, uint8_t floatType) const { return FRoutines[index][floatType < 3 ? floatType : 0]; }
  const void* Empty(uint8_t floatType) const { return FEmpty[floatType < 3 ? floatType : 0]; }

private:
  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  const void* FRoutines[2][3] = {};
  const void* FEmpty[3] = {};
};

TBuiltInRoutines& Routines() {
  static TBuiltInRoutines routines;
  return routines;
}

}  // namespace

// ---- TBuiltInFormula

TBuiltInFormula::TBuiltInFormula(int32_t index, std::string title, std::vector<std::string> paramNames)
    : FIndex(index),
      FTitle(std::move(title)),
      FParamNames(std::move(paramNames)),
      FParamInfos(std::make_unique<TParamInfoList>()) {
  FParamInfos->Add(std::make_unique<TComplexParamInfo>(FParamNames[0]));
  auto bailout = std::make_unique<TFloatParamInfo>(FParamNames[1]);
  bailout->Default().SetText("4");
  FParamInfos->Add(std::move(bailout));
}

TBuiltInFormula::~TBuiltInFormula() = default;
TBuiltInFormula::TBuiltInFormula(TBuiltInFormula&&) noexcept = default;

const void* TBuiltInFormula::Routine(uint8_t floatType) const { return Routines().Routine(FIndex, floatType); }

void TBuiltInFormula::PrepareData(TRunTimeContext& context, const TBuiltInValues& values) const {
  FreeData(context);
  if (BuiltInDataSize > context.StorageLimit - context.StorageUsed) throw std::bad_alloc();
  auto* block = static_cast<uint8_t*>(AllocData(BuiltInDataSize));
  DataPointer(context) = block;
  context.StorageUsed += BuiltInDataSize;
  const long double re = ParseValue(values.Real), im = ParseValue(values.Imaginary);
  const double bailout = static_cast<double>(ParseValue(values.Bailout));
  switch (context.FloatType) {
    case ftArbitrary: {
      THugeData& data = *reinterpret_cast<THugeData*>(block);
      const int32_t digits = context.Common.HugeProcessor->Digits();
      const auto number = [&](THugeFloatMath*& slot, const std::string& text) {
        slot = new THugeFloatMath(digits);
        if (!text.empty()) slot->Parse(text);
      };
      number(data.Value[0], values.Real);
      number(data.Value[1], values.Imaginary);
      number(data.Bailout, values.Bailout);
      for (THugeFloatMath*& temporary : data.Temporary) temporary = new THugeFloatMath(digits);
      break;
    }
    case ftExtended: {
      long double* parts = reinterpret_cast<long double*>(block);
      parts[0] = re;
      parts[1] = im;
      // The square of the start, with the x87 unit's 64-bit mantissa, as the loop would compute it.
      parts[2] = re * re - im * im;
      parts[3] = 2 * re * im;
      std::memcpy(block + dBailout, &bailout, sizeof bailout);
      break;
    }
    default: {
      double* parts = reinterpret_cast<double*>(block);
      parts[0] = static_cast<double>(re);
      parts[1] = static_cast<double>(im);
      const long double r = parts[0], i = parts[1];
      parts[2] = static_cast<double>(r * r - i * i);
      parts[3] = static_cast<double>(2 * r * i);
      parts[8] = bailout;
      break;
    }
  }
}

void TBuiltInFormula::FreeData(TRunTimeContext& context) const {
  void*& block = DataPointer(context);
  if (block == nullptr) return;
  if (context.FloatType == ftArbitrary) {
    THugeData& data = *static_cast<THugeData*>(block);
    for (THugeFloatMath* number : {data.Value[0], data.Value[1], data.Bailout, data.Temporary[0],
                                   data.Temporary[1], data.Temporary[2]})
      delete number;
  }
  zv::FreeData(block);
  block = nullptr;
  context.StorageUsed -= BuiltInDataSize;
}

void TBuiltInFormula::Run(TRunTimeContext& context) const { RunCompiledCode(Routine(context.FloatType), &context); }

// ---- TBuiltInManager

TBuiltInManager::TBuiltInManager() {
  FItems.emplace_back(biMandelbrot, "Mandelbrot: Z = Z^2 + C", std::vector<std::string>{"start", "bailout"});
  FItems.emplace_back(biJulia, "Julia: Z = Z^2 + C", std::vector<std::string>{"seed", "bailout"});
}

const void* TBuiltInManager::EmptyRoutine(uint8_t floatType) const { return Routines().Empty(floatType); }

void TBuiltInManager::RunEmpty(uint8_t floatType, TRunTimeContext& context) const {
  RunCompiledCode(EmptyRoutine(floatType), &context);
}

void StartBuiltInLoops() {
  StartExecutableCode();
  Routines();
}

const TBuiltInManager& BuiltInManager() {
  StartBuiltInLoops();
  static const TBuiltInManager manager;
  return manager;
}

// ---- THugeWorkingValues

namespace {
template <class F>
void ForWorkingFields(TRunTimeContext& context, F action) {
  THugeFractalVars& vars = context.Vars.Huge;
  for (THugeFloatMath** field :
       {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1], &vars.Pixel[0], &vars.Pixel[1]})
    action(*field);
}
}  // namespace

THugeWorkingValues::THugeWorkingValues(TRunTimeContext& context) : FContext(context) {
  if (context.FloatType != ftArbitrary) return;
  ForWorkingFields(context, [&](THugeFloatMath*& field) {
    FNumbers.push_back(std::make_unique<THugeFloatMath>(context.Common.HugeProcessor->Digits()));
    field = FNumbers.back().get();
  });
}

THugeWorkingValues::~THugeWorkingValues() {
  if (!FNumbers.empty()) ForWorkingFields(FContext, [](THugeFloatMath*& field) { field = nullptr; });
}

// ---- periodicity

// The tolerance is the context's base tolerance scaled by the mode.
void PreparePeriodicity(TRunTimeContext& context, uint8_t mode, int32_t maxIter) {
  TCommonFractalVars& common = context.Common;
  SetPeriodicityTolerance(context, mode <= pmRough ? static_cast<TPeriodicityMode>(mode) : pmNormal);
  const int32_t k = std::max(static_cast<int32_t>(std::lround(std::log10(std::max(maxIter, 1)))), 4);
  common.PeriodicityInterval = k;
  common.PeriodicityBound = 2 * k + 1;
  common.PeriodicityHint = 0;
}

void PreparePixelPeriodicity(TRunTimeContext& context) {
  TCommonFractalVars& common = context.Common;
  if (common.PeriodicityMode == 0) common.PeriodicityHint = 0;
  common.PeriodicityStart = static_cast<uint32_t>(common.PeriodicityHint);
  const int32_t k = std::clamp(common.PeriodicityInterval, 0, 31);
  common.PeriodicityMask = (uint32_t{1} << k) - 1;
  common.PeriodicityReload = static_cast<uint32_t>(std::max(common.PeriodicityBound, 1));
  common.PeriodicitySavesLeft = common.PeriodicityReload;
}

int32_t NextPeriodicityHint(int32_t iterations, int32_t maxIter) {
  if (iterations >= maxIter) return -1;
  return std::max(maxIter - iterations - 10, 0);
}

}  // namespace zv
