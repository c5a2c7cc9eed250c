/*
 * Drives the settings parser over one entry body without the real front end. Compile tokenizes the
 * body and looks at the first token of each statement: a label closes the open settings section
 * and may start another, and other statements go to the parser while a section is open. The parser
 * calls back into the same object for expressions, parameters and warnings, which collect in
 * public fields for a test to inspect.
 */
#pragma once
// Labels and settings statements of one entry as the front end hands them to the settings parser; for
// the settings parser's tests and fuzz target.
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompExpressions.h"
#include "compiler/CompParameters.h"
#include "compiler/CompSettings.h"
#include "compiler/CompTokenizer.h"
#include "foundation/entries/CompEntries.h"

namespace zv {

struct TWarning {
  TCompileWarning Code;
  TSourcePosition Position;
};

class TSettingsHost : public ISettingsParserHost {
public:
  explicit TSettingsHost(std::unique_ptr<TCompilerConfiguration> configuration, std::string className = "")
      : Configuration(std::move(configuration)),
        Analyzer(Configuration->CreateAnalyzer()),
        ClassName(std::move(className)),
        Parser(*this) {}

  TExpressionList& GetExpressions() override { return Expressions; }
  TParamInfoList& GetParams() override { return Params; }
  const TCompilerConfiguration* GetConfiguration() override { return Configuration.get(); }
  TFormulaSection* GetCurrentSection() override { return Analyzer->Current(); }
  std::string GetClassEntryName() override { return ClassName; }
  void ReportWarning(TCompileWarning code, TSourcePosition position) override { Warnings.push_back({code, position}); }
  // Stands in for the expression parser: only the first token's text is kept, as a string
  // expression. A missing expression shows up as the end token and is refused.
  TExpressionPtr ParseExpression(TToken& first) override {
    if (first.Kind() == tkEnd) throw ECompileError(ceExprExpected, "", first.Position());
    return std::make_unique<TStringExpression>(first.Position(), first.Text());
  }

  void Compile(const std::string& body) {
    TEntryStream stream;
    stream.SetEntry("Test", "", 0, 0, static_cast<int64_t>(body.size()), body.data());
    TConditionalDefineList defines;
    TTokenizer tokenizer(Configuration.get(), &defines);
    tokenizer.SetStatementListener([&](TTokenizer&, TToken& first) {
      if (first.Kind() != tkLabel) {
        // Statements before the first label, or under a label that is no settings section, find
        // the parser inactive and are skipped.
        if (Parser.Active()) Parser.ParseStatement(first);
        return;
      }
      // The old section must end before the new label is looked up, because FindSection moves on
      // the analyzer's current section. An unknown label therefore throws with the previous
      // section already closed.
      if (Parser.Active()) Parser.EndSection(first.Position());
      const uint8_t kind = Analyzer->FindSection(first.Text());
      if (kind == 0) throw ECompileError(ceInvalidLabel, "", first.Position());
      if (kind == TFormulaSection::skSettings || kind == TFormulaSection::skDefault) {
        Settings.push_back(std::make_unique<TFormulaSettingList>());
        Parser.StartSection(Settings.back().get());
      } else {
        Expressions.Append(std::make_unique<TSectionExpression>(first.Position(), Analyzer->Current()));
      }
    });
    tokenizer.Tokenize(stream);
    EndPosition = {stream.GetLine(), stream.GetColumn()};
    // No label follows the last section, so the end of the text closes it.
    if (Parser.Active()) Parser.EndSection(EndPosition);
  }

  std::unique_ptr<TCompilerConfiguration> Configuration;
  std::unique_ptr<TFormulaSectionAnalyzer> Analyzer;
  std::string ClassName;
  TExpressionList Expressions;
  TParamInfoList Params;
  std::vector<std::unique_ptr<TFormulaSettingList>> Settings;
  std::vector<TWarning> Warnings;
  TSourcePosition EndPosition;
  // Declared last so that the configuration, analyzer and result lists exist before the parser is
  // handed this host.
  TSettingsParser Parser;
};

}  // namespace zv
