// The front end with its type checker on arbitrary bytes as the body of a formula, colouring or
// transformation entry (by the first byte): the entry checks or raises a compile error, never more.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CompCheckerHost.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::unique_ptr<zv::TCompilerConfiguration> configuration;
  switch (data[0] % 3) {
    case 0: configuration = zv::CreateFormulaConfiguration(); break;
    case 1: configuration = zv::CreateColoringConfiguration(); break;
    default: configuration = zv::CreateTransformConfiguration(); break;
  }
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  auto reader = zv::TEntryReader::CreateFromText("Fuzz {\n" + body + "\n}\n", true);
  if (reader == nullptr || reader->Count() == 0) return 0;
  auto frontEnd = zv::CreateFrontEnd(configuration.get(), nullptr);
  try {
    frontEnd->Compile(*reader, 0, nullptr);
  } catch (const zv::ECompileError&) {
  }
  return 0;
}
