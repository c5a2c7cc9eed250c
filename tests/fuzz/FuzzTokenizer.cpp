// Formula text is outside input: any bytes as an entry body give tokens or a compile error, never a
// crash. Directives are applied as the compiler applies them, so that skipped text is reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/CompLanguage.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zv;
  static const auto formula = CreateFormulaConfiguration();
  static const auto coloring = CreateColoringConfiguration();
  const TCompilerConfiguration* configuration = size > 0 && (data[0] & 1) ? coloring.get() : formula.get();
  TEntryStream stream;
  stream.SetEntry("fuzz", "", 0, 0, static_cast<int64_t>(size), data);
  TConditionalDefineList defines;
  TTokenizer tokenizer(configuration, &defines);
  tokenizer.SetStatementListener([&](TTokenizer&, TToken& first) {
    size_t length = 0;
    for (const TToken* token = &first; token; token = token->Next.get()) length += token->Text().size();
    if (first.Kind() != tkDirective) return;
    const int32_t code = static_cast<TDirectiveToken&>(first).Code();
    if (code == dcIfDef) defines.IfDef(length % 2 == 0);
    if (code == dcElse) defines.DoElse(first.Position());
    if (code == dcEndIf) defines.EndIf(first.Position());
  });
  try {
    tokenizer.Tokenize(stream);
  } catch (const ECompileError&) {
  }
  return 0;
}
