// zvdriver tokens FILE ENTRY: tokenizes the body of one entry of an entry file and prints one token per
// line: line, column, kind and text, separated by tabs. Directives are applied as the compiler applies
// them, so that skipped text shows. The dialect follows the file's extension (.zcl colourings, .zxf
// transformations, .zlb class libraries, formulas otherwise). A lexical error prints
// "LINE:COL<TAB>NAME<TAB>TEXT" and fails.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "compiler/CompClasses.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompEntryCompression.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverEntries.h"

namespace zv::driver {
namespace {

struct TDirectiveState {
  TConditionalDefineList Defines;
  std::set<std::string, TNameLess> Defined{"ZARVEXORBITA", "VER20", "VER30", "VER40", "VER50"};

  // What the compiler does with a directive statement; its tokens are printed all the same.
  void Apply(TToken& first) {
    if (first.Kind() != tkDirective) return;
    const auto& directive = static_cast<TDirectiveToken&>(first);
    const TToken* argument = first.Next.get();
    const std::string name = argument && argument->Kind() == tkVariable ? argument->Text() : "";
    switch (directive.Code()) {
      case dcDefine: Defined.insert(name); break;
      case dcUndef: Defined.erase(name); break;
      case dcIfDef: Defines.IfDef(Defined.count(name) > 0); break;
      case dcElse: Defines.DoElse(first.Position()); break;
      case dcEndIf: Defines.EndIf(first.Position()); break;
      default: break;
    }
  }
};

void Print(const TToken& token) {
  std::printf("%d\t%d\t%s\t%s\n", token.Position().Line, token.Position().Column,
              TokenKindName(token.Kind()).c_str(), token.Text().c_str());
}

int Run(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  TDriverEntry entry(args[0], args[1]);
  TEntryStream& stream = entry.Stream();

  bool classLibrary = false;
  const auto configuration = ConfigurationForFile(args[0], classLibrary);
  TDirectiveState state;
  TTokenizer tokenizer(configuration.get(), &state.Defines);
  tokenizer.SetStatementListener([&](TTokenizer&, TToken& first) {
    for (const TToken* token = &first; token; token = token->Next.get()) Print(*token);
    state.Apply(first);
  });
  try {
    tokenizer.Tokenize(stream);
  } catch (const ECompileError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%d:%d\t%s\t%s\n", error.Position().Line, error.Position().Column,
                 CompileErrorName(error.Code()).c_str(), error.what());
    return 1;
  }
  return 0;
}

Registration reg("tokens", "tokens FILE ENTRY", &Run);

}  // namespace
}  // namespace zv::driver
