#pragma once
// Writes the run-time routine templates through the encoder: the building blocks they share (the
// exponential, sine and cosine, hyperbolic pairs, complex arithmetic on the x87 stack, out-calls) and the
// record of where each template starts and ends. Stack pictures in the comments list the x87 stack from
// ST(0) on, in square brackets.
#include <cstdint>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompX86Routines.h"

namespace zv {

// Condition bits of the x87 status word: C0, C2, C3.
constexpr int32_t swC0 = 0x0100;
constexpr int32_t swC2 = 0x0400;
constexpr int32_t swC3 = 0x4000;
constexpr int32_t swCompare = swC0 | swC2 | swC3;

class TTemplateBuilder {
public:
  struct TMark {
    int32_t Id = 0;
    TRoutineForm Form = rfComparisonFcomi;
    int32_t Start = 0;
    int32_t Length = 0;
    int32_t FpuNeed = 0;
    bool CallsOut = false;
    bool UsesSse = false;
    int32_t SseAtStart = 0;
    TRoutineOpening Opening = roOther;
    int32_t OpeningSize = 0;
  };

  explicit TTemplateBuilder(TExecutableCodeAssembler& code) : A(code.Assembler()) {}

  // Brackets one template; fpuNeed is what it needs free besides its operands.
  void Begin(int32_t id, int32_t fpuNeed, TRoutineForm form = rfComparisonFcomi);
  void End();
  const std::vector<TMark>& Marks() const { return FMarks; }

  TX86Assembler& A;

  // [R15 + offset]: constants and fields of the context.
  static TX86Operand Context(int32_t offset);
  // Memory below RSP that no signal handler touches; only for templates that call nothing.
  static TX86Operand RedZone(int32_t offset);
  static TX86Operand Stack(int32_t offset);

  // The out-call with every invariant of calls from generated code; marks the template.
  void OutCall(const void* function);

  // [v] -> [e^v], one register more on the way, as 2^(v log2 e).
  void Exp();
  // [w] -> [2^w], one register more on the way: 2^f with f = w - trunc(w), scaled by trunc(w).
  void Exp2();
  // [x] -> [cos x, sin x]; an argument beyond the unit's range gives [x, x], as FSIN and FCOS leave it.
  void SinCos();
  // [v] -> [cosh v, sinh v], from e = e^v: e/2 + 0.5/e and e/2 - 0.5/e; two registers more.
  void CoshSinh();
  // [x, y] -> [y², x², x, y], and [x, y] -> [x² + y²]; each marks the template that starts with it.
  void PartSquares();
  void Norm();
  // Complex operations on the top pair [x, y] (and [u, v] below it); each needs two registers more.
  void ComplexSqr();
  void ComplexMultiply();
  void ComplexDivide();  // X / Y
  void ComplexSqrt();
  void ComplexLog();
  void ComplexExp();     // needs one register more
  // [x, y, u, v] -> [u, v, x, y]
  void SwapPairs();
  // Integers under a rounding control word: [x] -> EAX, and [x, y] -> [x', y'] through 32-bit integers.
  void RoundToEax(int32_t controlWord);
  void RoundComplexParts(int32_t controlWord);

private:
  // Marks the open template as opening with kind when the code from start on is its beginning.
  void MarkOpening(TRoutineOpening kind, int32_t start);
  std::vector<TMark> FMarks;
  bool FOpen = false;
};

// The address of a routine of the program that a template calls.
template <class F>
const void* RoutineAddress(F* function) {
  return reinterpret_cast<const void*>(function);
}

// The templates of the routines on memory, objects, messages and integers.
void BuildGeneralTemplates(TTemplateBuilder& b);

}  // namespace zv
