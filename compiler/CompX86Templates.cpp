#include "compiler/CompX86Templates.h"

#include "compiler/CompRoutineShims.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"

namespace zv {

// ---- builder

void TTemplateBuilder::Begin(int32_t id, int32_t fpuNeed, TRoutineForm form) {
  if (FOpen) throw EInternalCompilerError("A template begins inside another");
  FOpen = true;
  TMark mark;
  mark.Id = id;
  mark.Form = form;
  mark.FpuNeed = fpuNeed;
  mark.Start = A.Position();
  mark.SseAtStart = A.SseCount();
  FMarks.push_back(mark);
}

void TTemplateBuilder::End() {
  if (!FOpen) throw EInternalCompilerError("A template ends that never began");
  FOpen = false;
  TMark& mark = FMarks.back();
  mark.Length = A.Position() - mark.Start;
  mark.UsesSse = A.SseCount() != mark.SseAtStart;
  A.Ret();
  // Every jump of a template stays inside it, so a copy runs wherever it is placed.
  A.FinishLabels();
}

TX86Operand TTemplateBuilder::Context(int32_t offset) { return ContextField(offset); }
TX86Operand TTemplateBuilder::RedZone(int32_t offset) { return MakeBaseOperand(rSP, -16 + offset); }
TX86Operand TTemplateBuilder::Stack(int32_t offset) { return MakeBaseOperand(rSP, offset); }

void TTemplateBuilder::OutCall(const void* function) {
  EmitOutCall(A, function);
  FMarks.back().CallsOut = true;
}

void TTemplateBuilder::Exp() {
  A.Fldl2e();      // [log2 e, v]
  A.FmulpReg(1);   // [w]
  Exp2();
}

void TTemplateBuilder::Exp2() {
  A.FldReg(0);  // [w, w]
  A.FldcwMem(Context(ctx::ControlWordTruncate));
  A.Frndint();  // [n, w]
  A.FldcwMem(Context(ctx::ControlWordRun));
  A.FsubToReg(1);  // [n, f]
  A.FxchReg(1);    // [f, n]
  A.F2xm1();
  A.FaddMem32(Context(ctx::SingleOne));  // [2^f, n]
  A.Fscale();
  A.FstpReg(1);  // [2^w]
}

void TTemplateBuilder::SinCos() {
  const TX86Label done = A.NewLabel();
  A.Fsincos();
  A.FnstswAx();
  A.TestRegImm(w32, rAX, swC2);
  A.Jcc(ccEqual, done);
  A.FldReg(0);
  A.Bind(done);
}

void TTemplateBuilder::CoshSinh() {
  Exp();                                   // [e]
  A.FldReg(0);                             // [e, e]
  A.FmulMem32(Context(ctx::SingleHalf));   // [e/2, e]
  A.FxchReg(1);                            // [e, e/2]
  A.FdivrMem32(Context(ctx::SingleHalf));  // [0.5/e, e/2]
  A.FldReg(1);                             // [e/2, 0.5/e, e/2]
  A.FsubReg(1);                            // [sinh, 0.5/e, e/2]
  A.FxchReg(2);                            // [e/2, 0.5/e, sinh]
  A.FaddpReg(1);                           // [cosh, sinh]
}

void TTemplateBuilder::MarkOpening(TRoutineOpening kind, int32_t start) {
  if (!FOpen || FMarks.back().Start != start) return;
  FMarks.back().Opening = kind;
  FMarks.back().OpeningSize = A.Position() - start;
}

void TTemplateBuilder::PartSquares() {
  const int32_t start = A.Position();
  A.FldReg(0);
  A.FmulReg(0);  // [x², x, y]
  A.FldReg(2);
  A.FmulReg(0);  // [y², x², x, y]
  MarkOpening(roSquares, start);
}

void TTemplateBuilder::Norm() {
  const int32_t start = A.Position();
  A.FmulReg(0);
  A.FxchReg(1);
  A.FmulReg(0);
  A.FaddpReg(1);
  MarkOpening(roNorm, start);
}

void TTemplateBuilder::ComplexSqr() {
  PartSquares();   // [y², x², x, y]
  A.FsubpReg(1);   // [x² - y², x, y]
  A.FxchReg(2);    // [y, x, re]
  A.FmulpReg(1);   // [xy, re]
  A.FaddReg(0);    // [2xy, re]
  A.FxchReg(1);
}

void TTemplateBuilder::ComplexMultiply() {
  A.FldReg(0);
  A.FmulReg(3);   // [xu, x, y, u, v]
  A.FldReg(2);
  A.FmulReg(5);   // [yv, xu, x, y, u, v]
  A.FsubpReg(1);  // [re, x, y, u, v]
  A.FxchReg(1);
  A.FmulpReg(4);  // [re, y, u, xv]
  A.FxchReg(1);
  A.FmulpReg(2);  // [re, yu, xv]
  A.FxchReg(1);
  A.FaddpReg(2);  // [re, im]
}

// X / Y = X * conj(Y / |Y|²).
void TTemplateBuilder::ComplexDivide() {
  A.FldReg(2);
  A.FmulReg(0);  // [u², x, y, u, v]
  A.FldReg(4);
  A.FmulReg(0);
  A.FaddpReg(1);    // [d, x, y, u, v]
  A.FdivToReg(3);
  A.FdivpReg(4);    // [x, y, u/d, v/d]
  A.FxchReg(3);
  A.Fchs();
  A.FxchReg(3);
  ComplexMultiply();
}

void TTemplateBuilder::ComplexSqrt() {
  A.FldReg(1);
  A.FldReg(1);
  A.Fpatan();  // [a, x, y]
  A.FmulMem32(Context(ctx::SingleHalf));
  A.FxchReg(2);  // [y, x, a/2]
  A.FmulReg(0);
  A.FxchReg(1);
  A.FmulReg(0);
  A.FaddpReg(1);  // [x² + y², a/2]
  A.Fsqrt();
  A.Fsqrt();      // [r, a/2]
  A.FxchReg(1);
  SinCos();       // [cos, sin, r]
  A.FmulReg(2);
  A.FxchReg(2);   // [r, sin, r cos]
  A.FmulpReg(1);
  A.FxchReg(1);
}

void TTemplateBuilder::ComplexLog() {
  A.FldReg(1);
  A.FldReg(1);
  A.Fpatan();    // [a, x, y]
  A.FxchReg(2);  // [y, x, a]
  A.FmulReg(0);
  A.FxchReg(1);
  A.FmulReg(0);
  A.FaddpReg(1);  // [x² + y², a]
  A.FldMem80(Context(ctx::HalfLn2));
  A.FxchReg(1);
  A.Fyl2x();  // [ln|X|, a]
}

void TTemplateBuilder::ComplexExp() {
  Exp();          // [e^x, y]
  A.FxchReg(1);
  SinCos();       // [cos y, sin y, e^x]
  A.FmulReg(2);
  A.FxchReg(2);
  A.FmulpReg(1);  // [e^x sin y, e^x cos y]
  A.FxchReg(1);
}

void TTemplateBuilder::SwapPairs() {
  A.FxchReg(2);
  A.FxchReg(1);
  A.FxchReg(3);
  A.FxchReg(1);
}

void TTemplateBuilder::RoundToEax(int32_t controlWord) {
  A.FldcwMem(Context(controlWord));
  A.FistpMem(RedZone(0));
  A.FldcwMem(Context(ctx::ControlWordRun));
  A.MovRegMem(w32, rAX, RedZone(0));
}

void TTemplateBuilder::RoundComplexParts(int32_t controlWord) {
  A.FldcwMem(Context(controlWord));
  A.FistpMem(RedZone(0));
  A.FistpMem(RedZone(4));
  A.FldcwMem(Context(ctx::ControlWordRun));
  A.FildMem(RedZone(4));
  A.FildMem(RedZone(0));
}

// ---- templates

namespace {

using B = TTemplateBuilder;

// Blocks, printing, messages, objects and arrays: integer operands in RAX, RDX, RCX.
void BuildMemoryTemplates(B& b) {
  TX86Assembler& a = b.A;
  b.Begin(rtResetFPU, 0);
  a.Fwait();
  a.Fninit();
  a.FldcwMem(B::Context(ctx::ControlWordRun));
  b.End();

  // Count in EAX, destination in RDX, source in RCX.
  const struct {
    int32_t Id;
    TX86Width Unit;
    bool Doubled;
  } copies[] = {{rtCopyBytes, w8, false}, {rtCopyDwords, w32, false}, {rtCopyQwords, w64, false},
                {rtCopyBlocks16, w64, true}};
  for (const auto& copy : copies) {
    b.Begin(copy.Id, 0);
    a.MovRegReg(w64, rDI, rDX);
    a.MovRegReg(w64, rSI, rCX);
    a.MovRegReg(w32, rCX, rAX);
    if (copy.Doubled) a.AddRegReg(w32, rCX, rCX);
    a.Cld();
    a.RepMovs(copy.Unit);
    b.End();
  }

  b.Begin(rtCopyHugeFloats, 0);
  a.MovRegReg(w64, rSI, rDX);
  a.MovRegReg(w64, rDX, rCX);
  a.MovRegReg(w32, rDI, rAX);
  b.OutCall(RoutineAddress(&zv_rtCopyHugeFloats));
  b.End();

  // Float operands go to memory for the call: the x87 stack is empty in C++ code.
  b.Begin(rtPrintComplex, 0);
  a.SubRegImm(w64, rSP, 32);
  a.FstpMem80(B::Stack(0));
  a.FstpMem80(B::Stack(16));
  a.MovRegReg(w64, rDI, RegContext);
  a.MovRegReg(w64, rSI, rSP);
  b.OutCall(RoutineAddress(&zv_rtPrintComplex));
  a.AddRegImm(w64, rSP, 32);
  b.End();

  b.Begin(rtPrintFloat, 0);
  a.SubRegImm(w64, rSP, 16);
  a.FstpMem80(B::Stack(0));
  a.MovRegReg(w64, rDI, RegContext);
  a.MovRegReg(w64, rSI, rSP);
  b.OutCall(RoutineAddress(&zv_rtPrintFloat));
  a.AddRegImm(w64, rSP, 16);
  b.End();

  const struct {
    int32_t Id;
    const void* Shim;
    TX86Width Width;
  } prints[] = {{rtPrintInt, RoutineAddress(&zv_rtPrintInt), w32},
                {rtPrintBool, RoutineAddress(&zv_rtPrintBool), w32},
                {rtPrintString, RoutineAddress(&zv_rtPrintString), w64},
                {rtPrintObject, RoutineAddress(&zv_rtPrintObject), w64}};
  for (const auto& print : prints) {
    b.Begin(print.Id, 0);
    a.MovRegReg(w64, rDI, RegContext);
    a.MovRegReg(print.Width, rSI, rAX);
    b.OutCall(print.Shim);
    b.End();
  }

  b.Begin(rtPrintColor, 0);
  a.MovRegReg(w64, rDI, RegContext);
  a.MovRegReg(w64, rSI, rSP);
  b.OutCall(RoutineAddress(&zv_rtPrintColor));
  a.AddRegImm(w64, rSP, 16);
  b.End();

  // The message source is the first word of the storage block or object.
  b.Begin(rtFlushPrint, 0);
  a.MovRegReg(w64, rDI, RegContext);
  a.MovRegMem(w64, rSI, MakeBaseOperand(RegStorage, 0));
  a.MovRegReg(w32, rDX, rAX);
  b.OutCall(RoutineAddress(&zv_rtFlushPrint));
  b.End();

  // The code in EAX, the position in EDX.
  b.Begin(rtRunTimeError, 0);
  a.MovRegReg(w32, rCX, rDX);
  a.MovRegReg(w32, rDX, rAX);
  a.MovRegReg(w64, rDI, RegContext);
  a.MovRegMem(w64, rSI, MakeBaseOperand(RegStorage, 0));
  b.OutCall(RoutineAddress(&zv_rtRunTimeError));
  b.End();

  // Count in EAX, digits in EDX, the pointer slots at RCX.
  b.Begin(rtCreateHugeFloats, 0);
  a.MovRegReg(w32, rSI, rDX);
  a.MovRegReg(w64, rDX, rCX);
  a.MovRegReg(w32, rDI, rAX);
  a.MovRegReg(w64, rCX, RegContext);
  b.OutCall(RoutineAddress(&zv_rtCreateHugeFloats));
  b.End();

  b.Begin(rtFreeObjects, 0);
  a.MovRegReg(w64, rSI, rDX);
  a.MovRegReg(w32, rDI, rAX);
  a.MovRegReg(w64, rDX, RegContext);
  b.OutCall(RoutineAddress(&zv_rtFreeHugeFloats));
  b.End();

  // The array variable at RAX, the element descriptor in EDX, the length in ECX.
  b.Begin(rtSetArrayLength, 0);
  a.MovRegReg(w64, rDI, rAX);
  a.MovRegReg(w32, rSI, rDX);
  a.MovRegReg(w32, rDX, rCX);
  a.MovRegReg(w64, rCX, RegContext);
  b.OutCall(RoutineAddress(&zv_rtSetArrayLength));
  b.End();

  // Count in EAX, address in RDX: dwords, and 8-byte object references.
  const struct {
    int32_t Id;
    TX86Width Unit;
  } fills[] = {{rtZeroDwords, w32}, {rtZeroDwords2, w64}};
  for (const auto& fill : fills) {
    b.Begin(fill.Id, 0);
    a.MovRegReg(w64, rDI, rDX);
    a.MovRegReg(w32, rCX, rAX);
    a.XorRegReg(w32, rAX, rAX);
    a.Cld();
    a.RepStos(fill.Unit);
    b.End();
  }

  // The count of the object at RAX is at [RAX - 16], its method table at [RAX - 8].
  const auto release = [&](TX86Label skip) {
    a.SubMemImm(w32, MakeBaseOperand(rAX, -16), 1);
    a.Jcc(ccGreater, skip);
    a.MovRegReg(w64, rDI, rAX);
    a.MovRegReg(w64, rSI, RegContext);
    b.OutCall(RoutineAddress(&ReleaseRunTimeObject));
  };
  b.Begin(rtReleaseObject, 0);
  {
    const TX86Label done = a.NewLabel();
    a.TestRegReg(w64, rAX, rAX);
    a.Jcc(ccEqual, done);
    release(done);
    a.Bind(done);
  }
  b.End();

  b.Begin(rtFreeObject, 0);
  a.MovRegReg(w64, rDI, rAX);
  a.MovRegReg(w64, rSI, RegContext);
  b.OutCall(RoutineAddress(&ReleaseRunTimeObject));
  b.End();

  // The class id in RDX against entry 1 of each method table up the chain: the id at [table - 8], the
  // parent's table at [table - 16].
  b.Begin(rtCastObject, 0);
  {
    const TX86Label done = a.NewLabel(), next = a.NewLabel(), fail = a.NewLabel(), null = a.NewLabel();
    a.TestRegReg(w64, rAX, rAX);
    a.Jcc(ccEqual, done);
    a.MovRegMem(w64, r8, MakeBaseOperand(rAX, -8));
    a.Bind(next);
    a.TestRegReg(w64, r8, r8);
    a.Jcc(ccEqual, fail);
    a.CmpRegMem(w64, rDX, MakeBaseOperand(r8, -8));
    a.Jcc(ccEqual, done);
    a.MovRegMem(w64, r8, MakeBaseOperand(r8, -16));
    a.Jmp(next);
    a.Bind(fail);
    release(null);
    a.Bind(null);
    a.XorRegReg(w32, rAX, rAX);
    a.Bind(done);
  }
  b.End();
}

void BuildIntegerTemplates(B& b) {
  TX86Assembler& a = b.A;
  // The remainder with the sign of the dividend; a divisor of 0 keeps the dividend, and -1 gives 0, where
  // IDIV would trap on the smallest integer.
  b.Begin(rtIntModulo, 0);
  {
    const TX86Label divide = a.NewLabel(), done = a.NewLabel();
    a.MovRegReg(w32, r8, rDX);
    a.TestRegReg(w32, r8, r8);
    a.Jcc(ccEqual, done);
    a.CmpRegImm(w32, r8, -1);
    a.Jcc(ccNotEqual, divide);
    a.XorRegReg(w32, rAX, rAX);
    a.Jmp(done);
    a.Bind(divide);
    a.Cdq();
    a.IdivReg(w32, r8);
    a.MovRegReg(w32, rAX, rDX);
    a.Bind(done);
  }
  b.End();

  b.Begin(rtIntAbs, 0);
  a.Cdq();
  a.XorRegReg(w32, rAX, rDX);
  a.SubRegReg(w32, rAX, rDX);
  b.End();

  b.Begin(rtIntRandom, 0);
  a.ImulRegImm(w32, rAX, 134775813);
  a.AddRegImm(w32, rAX, 1);
  b.End();

  // Conversions
  for (const int32_t id : {rtIntToComplex, rtIntToFloat, rtBoolToComplex, rtBoolToFloat}) {
    b.Begin(id, 0);
    if (id == rtBoolToComplex || id == rtBoolToFloat) a.AndRegImm(w32, rAX, 1);
    if (id == rtIntToComplex || id == rtBoolToComplex) a.Fldz();
    a.MovMemReg(w32, B::RedZone(0), rAX);
    a.FildMem(B::RedZone(0));
    b.End();
  }

  b.Begin(rtBoolToInt, 0);
  a.AndRegImm(w32, rAX, 1);
  b.End();
}

}  // namespace

void BuildGeneralTemplates(TTemplateBuilder& b) {
  BuildMemoryTemplates(b);
  BuildIntegerTemplates(b);
}

}  // namespace zv
