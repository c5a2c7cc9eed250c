// The compiler front end on arbitrary bytes as the body of an entry: a formula entry when the first
// byte is even, a class entry otherwise. It builds trees and declarations or raises a compile error,
// never more. Imports find nothing: no search folders are given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/CompFrontEnd.h"
#include "compiler/CompLanguage.h"
#include "foundation/entries/CompEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool isClass = (data[0] & 1) != 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto configuration = isClass ? zv::CreateClassCompilerConfiguration() : zv::CreateFormulaConfiguration();
  auto reader = zv::TEntryReader::CreateFromText(std::string(isClass ? "class Fuzz" : "Fuzz") + " {\n" + body + "\n}\n",
                                                 true);
  if (reader->Count() == 0) return 0;
  zv::TParsedClassDeclaration owner;
  auto frontEnd = zv::CreateFrontEnd(configuration.get(), isClass ? &owner : nullptr);
  try {
    frontEnd->Compile(*reader, 0, nullptr);
  } catch (const zv::ECompileError&) {
  } catch (const zv::EEntryError&) {
  }
  return 0;
}
