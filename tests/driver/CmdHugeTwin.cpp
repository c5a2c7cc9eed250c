// zvdriver hugetwin: reads lines "DIGITS ROUTINE [int=N] A B ..." from standard input, where ROUTINE is a
// routine name ("rtComplexSin") with an arbitrary-precision twin that works on the register stack, N the
// int or bool operand of a conversion, and A, B, ... the operands from the top of the stack down, read
// at DIGITS. Each line runs the twin through the call sequence of generated code on a fresh context and
// prints "EAX V1 V2 ...": the int result and the values left, from the top down; or "error: MESSAGE".
#include <charconv>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompHugeRoutines.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/driver/Driver.h"

namespace {

using zv::driver::LineError;

using namespace zv;

int32_t ReadInt(const std::string& text, const char* what) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw LineError{std::string("invalid ") + what};
  return value;
}

int32_t RoutineId(const std::string& name) {
  for (int32_t id = 0; id < RoutineCount; ++id)
    if (name == RoutineName(id)) return id;
  throw LineError{"unknown routine '" + name + "'"};
}

int32_t ResultSlot;

std::string Evaluate(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() < 2) throw LineError{"expected DIGITS ROUTINE [int=N] A B ..."};
  const int32_t digits = ReadInt(fields[0], "DIGITS");
  const int32_t id = RoutineId(fields[1]);
  const THugeRoutine& routine = HugeRoutine(id);
  if (routine.Kind != hkStack && routine.Kind != hkInteger) throw LineError{"no register-stack twin"};
  size_t next = 2;
  int32_t eax = 0;
  if (next < fields.size() && fields[next].rfind("int=", 0) == 0) eax = ReadInt(fields[next++].substr(4), "int");
  const int32_t operands = static_cast<int32_t>(fields.size() - next);
  // Zeros below the operands keep a twin that is given too few operands on the stack; two registers stay
  // free for what the twin pushes beyond its operands.
  const int32_t filler = THugeProcessor::kRegisterCount - routine.Need - 2 - operands;
  if (filler < 0) throw LineError{"too many operands"};

  TFloatConfiguration configuration;
  configuration.SetFloatType(ftArbitrary);
  configuration.SetPrecision(digits);
  TRunTimeContext* context = CreateRunTimeContext(configuration);
  struct TFree {
    TRunTimeContext* Context;
    ~TFree() { FreeRunTimeContext(Context); }
  } freeContext{context};
  THugeProcessor& p = *context->Common.HugeProcessor;
  p.ClearStack();
  for (int32_t i = 0; i < filler; ++i) p.PushZero();
  {
    THugeFloatMath value(p.Digits());
    for (size_t i = fields.size(); i-- > next;) {
      value.Parse(fields[i]);
      p.PushValue(&value);
    }
  }
  TExecutableCodeAssembler code(configuration);
  TX86Assembler& a = code.Assembler();
  code.EmitEntry();
  a.MovRegImm(w32, rAX, eax);
  EmitHugeRoutineCall(a, id);
  a.MovRegImm64(r10, static_cast<int64_t>(reinterpret_cast<intptr_t>(&ResultSlot)));
  a.MovMemReg(w32, MakeBaseOperand(r10, 0), rAX);
  code.EmitExit();
  RunCompiledCode(code.CodeAddress(), context);
  if (context->AbortCode != 0) throw LineError{"the twin aborted"};

  std::string out = std::to_string(ResultSlot);
  for (int32_t i = 0; p.Top() + i < THugeProcessor::kRegisterCount - filler; ++i) out += " " + p.Register(i).ToString();
  return out;
}

int Run(const zv::driver::Arguments& args) { return zv::driver::RunLines(args, &Evaluate); }

zv::driver::Registration reg("hugetwin", "hugetwin  (lines DIGITS ROUTINE [int=N] A B ... on standard input)", &Run);

}  // namespace
