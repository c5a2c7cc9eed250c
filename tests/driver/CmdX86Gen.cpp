// zvdriver x86gen MODE: generates small byte-code programs over float variables with the x86 code generator
// and prints one line per program, NAME<TAB>HEX of the generated code. MODE is "x87" (doubles with SSE2
// code off), "sse2" (doubles with SSE2 code on) or "extended".
#include <cstdio>
#include <iostream>
#include <string>

#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

std::string Hex(const uint8_t* bytes, int32_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int32_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "x87" && args[0] != "sse2" && args[0] != "extended")) {
    std::cerr << "usage: zvdriver x86gen x87|sse2|extended\n";
    return 1;
  }
  TFloatConfiguration configuration;
  configuration.SetFloatType(args[0] == "extended" ? ftExtended : ftDouble);
  TStorageAllocator storage(&configuration);
  storage.Reset(nullptr, -1);
  TX86CodeGenerator generator(configuration, 0, &storage);
  generator.SetUsesSSE2(args[0] == "sse2");
  const TByteCodeOperand a{1024, opGlobal, 0};
  const TByteCodeOperand b{1056, opGlobal, 0};
  const auto emit = [&](const std::string& name, auto body) {
    TByteCodeList code;
    body(code);
    const TRoutineAssembler& routine = generator.Generate(code);
    std::cout << name << '\t' << Hex(routine.Bytes(), routine.Size()) << '\n';
  };
  for (uint8_t op = boAdd; op <= boGreaterEqual; ++op) {
    if (op == boPower || op == boAssign || op == boModulo) continue;
    emit("binary" + std::to_string(op), [&](TByteCodeList& code) {
      code.EmitLoad(tyFloat, b);
      code.EmitLoad(tyFloat, a);
      code.EmitBinaryOp(op);
      if (op >= boEqual) code.EmitCallBuiltIn(72);
      code.EmitStore(op >= boEqual ? tyInt : tyFloat, a);
    });
  }
  for (uint8_t function : {14, 15, 18, 24, 25, 26, 27, 28, 75, 78, 79}) {
    emit("function" + std::to_string(function), [&](TByteCodeList& code) {
      code.EmitLoad(tyFloat, a);
      code.EmitCallBuiltIn(function);
      code.EmitStore(function >= 25 && function <= 28 ? tyInt : tyFloat, b);
    });
  }
  emit("negate", [&](TByteCodeList& code) {
    code.EmitLoad(tyFloat, a);
    code.EmitUnaryOp(uoNegate);
    code.EmitStore(tyFloat, b);
  });
  return 0;
}

Registration reg("x86gen", "x86gen x87|sse2|extended", &Run);

}  // namespace
}  // namespace zv::driver
