// zvdriver params FILE ENTRY: reads the settings sections of one entry and prints one line per declared
// parameter: key, type, caption and default value text, separated by tabs, in declaration order.
// Warnings go to stderr as "warning<TAB>LINE:COL<TAB>NAME". A compile error prints
// "LINE:COL<TAB>NAME<TAB>TEXT" on stderr and fails. Code sections are passed over.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "compiler/CompClasses.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompLiterals.h"
#include "compiler/CompParameters.h"
#include "compiler/CompSettings.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompEntryCompression.h"
#include "tests/driver/Driver.h"
#include "tests/driver/DriverEntries.h"

namespace zv::driver {
namespace {

const char* TypeName(TVariableType type) {
  // Indexed by the enumerator's value, so the strings must stay in the order of TVariableType; a
  // value at or beyond VariableTypeCount gives "?" instead of reading past the table.
  static const char* const names[] = {"tyComplex", "tyFloat",  "tyInt",      "tyBool",          "tyArray",
                                      "tyString",  "tyColor",  "tyClass",    "tyObject",        "tyPointer",
                                      "tyFunction", "tyColorFunction", "tyHeading", "tyUnknown"};
  return type < VariableTypeCount ? names[type] : "?";
}

// The part of the front end that settings sections need: labels, directives and the settings parser.
class TSettingsFrontEnd : public ISettingsParserHost {
public:
  TSettingsFrontEnd(const TCompilerConfiguration* configuration, std::string className)
      : FConfiguration(configuration),
        FAnalyzer(configuration->CreateAnalyzer()),
        FClassName(std::move(className)),
        FParser(*this) {}

  TExpressionList& GetExpressions() override { return FExpressions; }
  TParamInfoList& GetParams() override { return FParams; }
  const TCompilerConfiguration* GetConfiguration() override { return FConfiguration; }
  TFormulaSection* GetCurrentSection() override { return FAnalyzer->Current(); }
  std::string GetClassEntryName() override { return FClassName; }
  void ReportWarning(TCompileWarning code, TSourcePosition position) override {
    std::fprintf(stderr, "warning\t%d:%d\t%s\n", position.Line, position.Column, CompileWarningName(code).c_str());
  }
  // No statement parser here: a lone literal stays a literal, anything else is kept as its text.
  TExpressionPtr ParseExpression(TToken& first) override {
    // A statement that ends where a value should stand fails here, at the position of its end
    // token.
    if (first.Kind() == tkEnd) throw ECompileError(ceExprExpected, "", first.Position());
    // Only a literal directly followed by the end token counts as lone: "5" becomes a literal
    // expression, while "5 + 1" falls through to the text below.
    if (first.Kind() == tkLiteral && first.Next && first.Next->Kind() == tkEnd)
      return std::make_unique<TLiteralExpression>(first.Position(), static_cast<TLiteralToken&>(first).TakeLiteral());
    std::string text;
    // Tokens are joined with single blanks, so the spacing of the source is lost: the tokens 2, *
    // and x give "2 * x" however they were written.
    for (const TToken* token = &first; token && token->Kind() != tkEnd; token = token->Next.get())
      text += (text.empty() ? "" : " ") + token->Text();
    return std::make_unique<TStringExpression>(first.Position(), text);
  }

  // Run's tokenizer listener passes each statement here by its first token. Labels switch the
  // section, directives change the defines, and the rest goes to the settings parser while it is
  // active.
  void HandleStatement(TToken& first) {
    if (first.Kind() == tkLabel) {
      // The open section ends before the analyzer looks up the new label, so the parser finishes
      // it while GetCurrentSection still answers for the old one.
      EndSection(first.Position());
      const uint8_t kind = FAnalyzer->FindSection(static_cast<TLabelToken&>(first).Identifier());
      if (kind == 0) throw ECompileError(ceInvalidLabel, "", first.Position());
      if (kind == TFormulaSection::skSettings || kind == TFormulaSection::skDefault) {
        // FSettings owns each list through a pointer, so the raw pointer handed to the parser
        // stays valid when the vector grows.
        FSettings.push_back(std::make_unique<TFormulaSettingList>());
        FParser.StartSection(FSettings.back().get());
      } else {
        // A code section leaves only this marker among the expressions. The parser is not started
        // for it, so its statements are dropped below.
        FExpressions.Append(std::make_unique<TSectionExpression>(first.Position(), FAnalyzer->Current()));
      }
      return;
    }
    if (first.Kind() == tkDirective) {
      ApplyDirective(first);
      return;
    }
    // Statements ahead of the first label are dropped too, since no section has started the parser
    // yet.
    if (FParser.Active()) FParser.ParseStatement(first);
  }

  void EndSection(TSourcePosition position) {
    if (FParser.Active()) FParser.EndSection(position);
  }

  // Public because Run gives its address to the tokenizer: a directive applied during a statement
  // callback changes the same state the tokenizer works with.
  TConditionalDefineList Defines;

private:
  void ApplyDirective(TToken& first) {
    const TToken* argument = first.Next.get();
    // Only a variable token directly after the directive is taken as its name.
    const std::string name = argument && argument->Kind() == tkVariable ? argument->Text() : "";
    switch (static_cast<TDirectiveToken&>(first).Code()) {
      case dcDefine: FDefined.insert(name); break;
      case dcUndef: FDefined.erase(name); break;
      case dcIfDef: Defines.IfDef(FDefined.count(name) > 0); break;
      case dcElse: Defines.DoElse(first.Position()); break;
      case dcEndIf: Defines.EndIf(first.Position()); break;
      default: break;
    }
  }

  const TCompilerConfiguration* FConfiguration;
  std::unique_ptr<TFormulaSectionAnalyzer> FAnalyzer;
  std::string FClassName;
  TExpressionList FExpressions;
  TParamInfoList FParams;
  std::vector<std::unique_ptr<TFormulaSettingList>> FSettings;
  // Symbols defined before the entry is read: $ifdef VER40 holds from the start, until an $undef
  // removes the name.
  std::set<std::string, TNameLess> FDefined{"ZARVEXORBITA", "VER20", "VER30", "VER40", "VER50"};
  // Declared last, as it is built from *this: the members it reaches through the host interface
  // are constructed before it and destroyed after it.
  TSettingsParser FParser;
};

// Parameters are printed only after the whole entry has been parsed, so a compile error returns 1
// without any parameter line.
int Run(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  TDriverEntry entry(args[0], args[1]);
  TEntryStream& stream = entry.Stream();

  bool classLibrary = false;
  const auto configuration = ConfigurationForFile(args[0], classLibrary);
  // The class name is the entry's name for a class library and empty otherwise. The front end
  // keeps the raw configuration pointer, so the configuration is declared first and outlives it.
  TSettingsFrontEnd frontEnd(configuration.get(), classLibrary ? entry.Name() : "");
  TTokenizer tokenizer(configuration.get(), &frontEnd.Defines);
  tokenizer.SetStatementListener([&](TTokenizer&, TToken& first) { frontEnd.HandleStatement(first); });
  try {
    tokenizer.Tokenize(stream);
    // A conditional still open at the end of the entry is an error, reported at the position where
    // the stream stopped.
    if (!frontEnd.Defines.IsClosed())
      throw ECompileError(ceDirectiveEndIfExpected, "", TSourcePosition{stream.GetLine(), stream.GetColumn()});
    // No label follows the last section to close it, so it is ended here, inside the try block so
    // that its errors are reported like the others.
    frontEnd.EndSection(TSourcePosition{stream.GetLine(), stream.GetColumn()});
  } catch (const ECompileError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%d:%d\t%s\t%s\n", error.Position().Line, error.Position().Column,
                 CompileErrorName(error.Code()).c_str(), error.what());
    return 1;
  }
  const TParamInfoList& params = frontEnd.GetParams();
  for (int32_t i = 0; i < params.Count(); ++i) {
    const TParamInfo& info = *params.GetItem(i);
    std::printf("%s\t%s\t%s\t%s\n", MakeParamKey(info.Name, info.Type).c_str(), TypeName(info.Type),
                info.Caption.c_str(), info.DefaultText().c_str());
  }
  return 0;
}

Registration reg("params", "params FILE ENTRY", &Run);

}  // namespace
}  // namespace zv::driver
