// zvdriver x86gen MODE: generates a small byte-code program for every operator and built-in function that
// the x86 code generator lowers and prints one line per program, NAME<TAB>HEX of the generated code. MODE
// is "x87" (doubles with SSE2 code off), "sse2" (doubles with SSE2 code on) or "extended".
#include <cstdio>
#include <iostream>
#include <string>

#include "compiler/CompParser.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "tests/compiler/LoweringCases.h"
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
  // Every lowered operator and function, with its operands in memory and in registers.
  for (const harness::TLoweringCase& c : harness::LoweringCases()) {
    const auto all = static_cast<uint32_t>((1u << c.Operands.size()) - 1);
    for (const uint32_t registers : {0u, all}) {
      TByteCodeList code;
      harness::EmitLoweringCase(code, c, registers, 1024, 64, 1536);
      const TRoutineAssembler& routine = generator.Generate(code);
      std::cout << c.Name << (registers == 0 ? ".memory" : ".registers") << '\t'
                << Hex(routine.Bytes(), routine.Size()) << '\n';
    }
  }
  return 0;
}

Registration reg("x86gen", "x86gen x87|sse2|extended", &Run);

}  // namespace
}  // namespace zv::driver
