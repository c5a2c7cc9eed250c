#pragma once
// The arbitrary-precision twins of the run-time routines. In code compiled for arbitrary precision every
// float and complex value lives on the run-time context's emulated register stack (THugeProcessor) instead
// of the x87 stack; the code generator calls a twin where it would copy an x87 template. Each twin keeps
// the stack effect of its template: operands on the processor's stack (X in ST(0), a complex value as two
// registers with the real part on top), results in their place.
//
// Twins are out-calls (System V, MXCSR at its default, abort code tested afterwards). The processor comes
// first; what follows depends on the kind of the twin (THugeCallKind). Ids with no twin work on integers,
// booleans, strings, objects, arrays and colours only, and their template is copied in every precision.
#include <cstdint>

#include "foundation/GenColor.h"

namespace zv {

class TColoringMapper;
class THugeProcessor;
class TX86Assembler;
struct TRunTimeContext;

// What a twin receives besides the processor, and what the caller does around the call.
enum THugeCallKind : uint8_t {
  hkNone,          // no twin
  hkStack,         // only the processor's stack; an int32 result (rounding, comparison, test) in EAX
  hkInteger,       // the int or bool operand of a conversion, taken from EAX
  hkPrint,         // the run-time context, whose print buffer receives the text
  hkColorProduce,  // the address of 16 bytes reserved on the machine stack, which receive the colour
  hkColorConsume,  // the address of the colour at [RSP], which the caller then removes
  hkColorScale,    // the address of the colour at [RSP], scaled in place; it stays
  hkColorPair,     // C1 at [RSP] and C2 at [RSP + 16]; C2 receives the result, the caller removes C1
  hkGradient       // the context's mapper and 16 reserved bytes that receive the colour
};

struct THugeRoutine {
  const void* Address = nullptr;  // the shim; null for an id without twin
  int32_t Need = 0;               // processor registers that must be free besides the operands
  THugeCallKind Kind = hkNone;
};

// The twin of a routine id (an empty record for an id without twin or outside the list).
const THugeRoutine& HugeRoutine(int32_t id);
bool HasHugeTwin(int32_t id);

// Emits the call of the twin of a routine id, after the caller has saved RAX, RDX and RCX where they hold
// values (for hkInteger the operand stays in EAX): the processor into RDI, the argument the kind asks
// for into RSI (and RDX), the out-call, and the machine-stack adjustment that gives the stack effect of
// the x87 template: 16 bytes reserved before a colour is produced, 16 released after one is consumed.
// An integer result is in EAX afterwards.
void EmitHugeRoutineCall(TX86Assembler& assembler, int32_t id);

// The loop tail's periodicity step at arbitrary precision, with the remaining iteration count (EBX) as
// `remaining`. Below the periodicity start: when (remaining and mask) is 0, z becomes the saved point and
// the save countdown runs (at 0 it is reloaded and the mask widens to 2 mask + 1); otherwise the parts'
// differences, at full precision, are compared with the extended tolerance. Returns 1 when both are
// within it (the point is periodic), else 0. Uses two processor registers, which are free at the tail.
extern "C" int32_t zv_hp_PeriodicityTest(TRunTimeContext* context, int32_t remaining) noexcept;

// Emits the periodicity step of the loop tail: the test above, and EBX := 1 when it reports a periodic
// point, so that the tail's decrement ends the loop. RAX, RCX and RDX hold no values at the tail.
void EmitHugePeriodicityTest(TX86Assembler& assembler);

// The shim of one stack twin, for tests and for callers in C++.
extern "C" int32_t zv_hp_rtFloatAdd(THugeProcessor* processor, int32_t unused) noexcept;

}  // namespace zv
