// Start-up of code generation: the code arena, the run-time routines, the processor's generator class and
// the user's choice of SSE2 code.
#include "compiler/CompExecutable.h"
#include "compiler/CompX86Generator.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {

class TX86GeneratorFactory final : public IPlatformCodeGeneratorFactory {
public:
  std::unique_ptr<TPlatformCodeGenerator> Create(const TFloatConfiguration& configuration, uint8_t configurationFlags,
                                                 TStorageAllocator* storage) override {
    return CreateX86CodeGenerator(configuration, configurationFlags, storage);
  }
};

}  // namespace

void StartX86CodeGeneration(bool generateSSE2Code) {
  static TX86GeneratorFactory factory;
  StartExecutableCode();
  StartRunTimeRoutines();
  if (!generateSSE2Code) DisableSSE2CodeGeneration();
  InstallPlatformCodeGeneratorFactory(&factory);
}

}  // namespace zv
