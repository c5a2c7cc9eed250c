// The settings parser on arbitrary bytes as the body of a formula's default section: it declares
// parameters or raises a compile error, never more; the declared values are then built and copied.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/CompLanguage.h"
#include "tests/compiler/SettingsHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::TSettingsHost host(zv::CreateFormulaConfiguration());
  try {
    host.Compile("default:\n" + std::string(reinterpret_cast<const char*>(data), size));
  } catch (const zv::ECompileError&) {
    return 0;
  }
  zv::TAnimationContainer container(zv::DummyAnimationController());
  zv::TParamList a(&container), b(&container);
  a.CreateParams(&host.Params);
  b.CreateParams(&host.Params);
  b.AssignMatching(a, zv::cfWithKeys, &container);
  return 0;
}
