#include "engine/FracColoring.h"

#include <memory>
#include <mutex>

#include "compiler/CompExecutable.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

TX86Operand Field(int32_t offset) { return MakeBaseOperand(r15, offset); }

// The arbitrary-precision routines run in C++: the index of the context's number is written with the
// arithmetic of the numbers themselves. Never throws (called from generated code).
THugeFloatMath* HugeIndexOf(TRunTimeContext* context) { return context->Vars.Huge.Index; }

// floor(v) on an arbitrary-precision number, in place.
void FloorHuge(THugeFloatMath& v) {
  THugeFloatMath whole(v);
  whole.Int();
  if (v.IsNegative() && !whole.Equals(v)) {
    THugeFloatMath one(v.Digits(), 1);
    whole.Subtract(one);
  }
  v.Assign(whole);
}

void HugeIterationIndex(TRunTimeContext* context) noexcept {
  RunGuarded([&] {
    THugeFloatMath* index = HugeIndexOf(context);
    if (index == nullptr) return;
    index->SetInteger(context->Common.NumIter);
    THugeFloatMath hundredth(index->Digits());
    hundredth.SetExtended(static_cast<long double>(0.01f));
    index->Multiply(hundredth);
  });
}

void HugeCheckerboardIndex(TRunTimeContext* context) noexcept {
  RunGuarded([&] {
    THugeFloatMath* index = HugeIndexOf(context);
    const THugeFractalVars& vars = context->Vars.Huge;
    if (index == nullptr || vars.Pixel[0] == nullptr || vars.Pixel[1] == nullptr) return;
    THugeFloatMath re(*vars.Pixel[0]);
    re.MulInteger(4);
    FloorHuge(re);
    THugeFloatMath im(*vars.Pixel[1]);
    im.MulInteger(4);
    FloorHuge(im);
    re.Add(im);
    re.Halve();
    THugeFloatMath whole(re);
    FloorHuge(whole);
    re.Subtract(whole);
    index->Assign(re);
  });
}

void HugeRampIndex(TRunTimeContext* context) noexcept {
  RunGuarded([&] {
    THugeFloatMath* index = HugeIndexOf(context);
    if (index == nullptr) return;
    index->SetInteger(context->Common.PixelX);
    THugeFloatMath width(index->Digits(), context->Common.ImageWidth);
    index->Divide(width);
  });
}

using THugeRoutine = void (*)(TRunTimeContext*) noexcept;

class TColoringRoutines {
public:
  TColoringRoutines() {
    FConfiguration.SetFloatType(ftDouble);
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    TX86Assembler& a = FCode->Assembler();
    int32_t positions[3][3];
    const int32_t empty = a.Position();
    a.Ret();
    for (uint8_t floatType = ftDouble; floatType <= ftArbitrary; ++floatType) {
      positions[ikIterations][floatType] = EmitIterations(floatType);
      positions[ikCheckerboard][floatType] = EmitCheckerboard(floatType);
      positions[ikRamp][floatType] = EmitRamp(floatType);
    }
    a.FinishLabels();
    auto* base = FCode->GetCode();
    FEmpty = base + empty;
    for (int kind = 0; kind < 3; ++kind) {
      for (int floatType = 0; floatType < 3; ++floatType) FRoutines[kind][floatType] = base + positions[kind][floatType];
    }
  }

  const void* Routine(uint8_t kind, uint8_t floatType) const {
    return FRoutines[kind < 3 ? kind : ikIterations][floatType < 3 ? floatType : 0];
  }
  const void* Empty() const { return FEmpty; }

private:
  // Stores ST(0) into the index of the float type and pops it.
  void StoreIndex(uint8_t floatType) {
    TX86Assembler& a = FCode->Assembler();
    if (floatType == ftExtended) {
      a.FstpMem80(Field(ctx::ExtendedIndex));
    } else {
      a.FstpMem64(Field(ctx::DoubleIndex));
    }
  }

  // A call of C++ from a callable part: RSP is 0 mod 16 here already, C++ gets its own SSE rounding, and
  // a failure leaves through the abort exit.
  int32_t EmitHugeCall(THugeRoutine routine) {
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    a.LdmxcsrMem(Field(ctx::MxcsrDefault));
    a.MovRegReg(w64, rDI, r15);
    a.MovRegImm64(r11, reinterpret_cast<int64_t>(routine));
    a.CallReg(r11);
    a.LdmxcsrMem(Field(ctx::MxcsrRun));
    a.CmpMemImm(w32, Field(ctx::AbortCode), 0);
    TX86Label done = a.NewLabel();
    a.Jcc(ccEqual, done);
    a.JmpMem(Field(ctx::AbortExit));
    a.Bind(done);
    a.Ret();
    return start;
  }

  int32_t EmitIterations(uint8_t floatType) {
    if (floatType == ftArbitrary) return EmitHugeCall(HugeIterationIndex);
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    a.FildMem(Field(ctx::NumIter));
    a.FmulMem32(Field(ctx::SingleHundredth));
    StoreIndex(floatType);
    a.Ret();
    return start;
  }

  // floor(4 v) of the value at offset, under rounding toward minus infinity.
  void EmitFloorTimesFour(uint8_t floatType, int32_t offset) {
    TX86Assembler& a = FCode->Assembler();
    if (floatType == ftExtended) {
      a.FldMem80(Field(offset));
    } else {
      a.FldMem64(Field(offset));
    }
    a.FaddReg(0);
    a.FaddReg(0);
    a.Frndint();
  }

  int32_t EmitCheckerboard(uint8_t floatType) {
    if (floatType == ftArbitrary) return EmitHugeCall(HugeCheckerboardIndex);
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    const int32_t pixel = floatType == ftExtended ? ctx::ExtendedPixel : ctx::DoublePixel;
    const int32_t step = floatType == ftExtended ? 16 : 8;
    a.FldcwMem(Field(ctx::ControlWordDown));
    EmitFloorTimesFour(floatType, pixel);
    EmitFloorTimesFour(floatType, pixel + step);
    a.FaddpReg(1);
    a.FmulMem32(Field(ctx::SingleHalf));  // a
    a.FldReg(0);
    a.Frndint();                          // floor(a), a
    a.FsubpReg(1);                        // a - floor(a)
    StoreIndex(floatType);
    a.FldcwMem(Field(ctx::ControlWordRun));
    a.Ret();
    return start;
  }

  int32_t EmitRamp(uint8_t floatType) {
    if (floatType == ftArbitrary) return EmitHugeCall(HugeRampIndex);
    TX86Assembler& a = FCode->Assembler();
    const int32_t start = a.Position();
    a.FildMem(Field(ctx::PixelX));
    a.FildMem(Field(ctx::ImageWidth));
    a.FdivpReg(1);
    StoreIndex(floatType);
    a.Ret();
    return start;
  }

  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  const void* FRoutines[3][3] = {};
  const void* FEmpty = nullptr;
};

TColoringRoutines& Routines() {
  static TColoringRoutines routines;
  return routines;
}

}  // namespace

void StartColoringRoutines() {
  StartExecutableCode();
  Routines();
}

const void* BuiltInIndexRoutine(uint8_t kind, uint8_t floatType) {
  StartColoringRoutines();
  return Routines().Routine(kind, floatType);
}

const void* EmptyRoutine() {
  StartColoringRoutines();
  return Routines().Empty();
}

int32_t LoopFrameSize(int32_t dataOffset) {
  TFloatConfiguration configuration;
  TExecutableCodeAssembler scratch(configuration);
  scratch.EmitFrameEnter(dataOffset);
  scratch.EmitFrameLeave();
  return scratch.Size();
}

}  // namespace zv
