// zvdriver code FILE ENTRY SECTION OUT.bin [--precision double|extended] [--sse2 on|off]: compiles the entry
// and writes the section's machine code to OUT.bin, so that a disassembler can check it. Prints
// "base<TAB>ADDRESS" (where the routine's bytes lie; the code is relocatable), then one
// "ref<TAB>OFFSET<TAB>KIND<TAB>ID<TAB>TARGET" line per reference to patch and one "probe<TAB>OFFSET" line per
// instruction that may fault on a null object.
#include <cstdio>
#include <string>

#include "foundation/entries/CompPersistent.h"
#include "platform/Stream.h"
#include "tests/driver/DriverEntries.h"
#include "tests/driver/DriverFormula.h"

namespace zv::driver {
namespace {

int Run(const Arguments& arguments) {
  TFormulaOptions options;
  const Arguments args = ParseFormulaOptions(arguments, options, false);
  if (args.size() != 4) throw UsageError{};
  bool classLibrary = false;
  auto configuration = ConfigurationForFile(args[0], classLibrary);
  TFileStream(args[0], fmOpenRead);
  const TEntryFileHandle file = FileManager().OpenFile(args[0], false);
  const int index = file->IndexOfEntry(args[1], classLibrary);
  if (index < 0) throw Exception("Entry not found: " + args[1]);
  TCompiledFormula formula(*file, index, options, std::move(configuration));
  const TRoutineAssembler* routine = formula.BackEnd().FindRoutine(args[2]);
  if (routine == nullptr) throw Exception("The entry has no code in section " + args[2]);
  TFileStream out(args[3], fmCreate);
  if (routine->Size() > 0) out.WriteBuffer(routine->Bytes(), routine->Size());
  std::printf("base\t%p\n", static_cast<const void*>(routine->Bytes()));
  const TExternalRefList& references = routine->References();
  for (int32_t i = 0; i < references.Count(); ++i) {
    const TExternalRef& reference = references.Item(i);
    std::printf("ref\t%d\t%d\t%d\t%#llx\n", reference.Offset, reference.Kind, reference.Id,
                static_cast<unsigned long long>(reference.Target));
  }
  const TErrorAddressList& probes = routine->Addresses();
  for (int32_t i = 0; i < probes.Count(); ++i) std::printf("probe\t%d\n", probes.Offset(i));
  return 0;
}

Registration reg("code", "code FILE ENTRY SECTION OUT.bin [--precision double|extended] [--sse2 on|off]", &Run);

}  // namespace
}  // namespace zv::driver
