#pragma once
// The compiler front end: turns one formula or class entry into declarations and expression trees.
// It owns the tokenizer and the lists that the parsers fill, and drives the statement parser and the
// settings parser statement by statement.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompExpressions.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "compiler/CompSettings.h"

namespace zv {

class TEntryCollection;
class TEntryStream;
class TParser;
class TTokenizer;

// A class compiles the classes it uses (fields, arguments, results, class parameters, its parent) in
// nested compiles, and its parent first. A hostile library could chain classes until the stack runs
// out; real libraries stay far below these depths. Past them the compile fails.
constexpr int MaxClassCompileDepth = 256;
constexpr int MaxInheritanceDepth = 64;

class ICompilerFrontEnd : public ICompilerContext {
public:
  virtual std::string GetFileName() = 0;
  virtual std::string GetSourceText() = 0;
  virtual std::string GetHeaderText() = 0;
  // Null when the entry has no settings section of that name.
  virtual TFormulaSettingList* GetSectionSettings(const std::string& sectionName) = 0;
  // Compiles the entry at index; ECompileError ends it at the first error.
  virtual void Compile(TEntryCollection& collection, int32_t index, IParserListener* listener) = 0;
  // Parse only: the trees stay as the parser made them, unchecked (for tools that show the raw parse).
  virtual void SetParseOnly(bool parseOnly) = 0;
};

// How a class compiler tells the front end the class it derives from.
class IBaseClassTarget {
public:
  virtual ~IBaseClassTarget() = default;
  virtual void SetBaseClassCompiler(TClassDeclaration* base) = 0;
};

class TCompilerFrontEnd : public ICompilerFrontEnd, public IBaseClassTarget {
public:
  // ownerClass: the class a class entry compiles into; null for formula entries.
  TCompilerFrontEnd(const TCompilerConfiguration* configuration, TClassDeclaration* ownerClass);
  ~TCompilerFrontEnd() override;

  // ICompilerContext
  TClassDeclaration* GetBaseClassCompiler() override { return FBaseClass; }
  TClassDeclarationList* GetClassDeclarations() override { return FClassDeclarations.get(); }
  TClassResolver* GetClassResolver() override { return FClassResolver.get(); }
  const TCompilerConfiguration* GetConfiguration() override { return FConfiguration; }
  TExpressionList* GetExpressions() override { return &FExpressions; }
  TFunctionList* GetFunctions() override { return &FFunctions; }
  IParserListener* GetListener() override { return FListener; }
  TParamInfoList* GetParams() override { return &FParams; }
  TFormulaSection* GetCurrentSection() override;
  TClassDeclaration* GetOwnerClassCompiler() override { return FOwnerClass; }
  TVariableList* GetVariables() override { return &FVariables; }
  TExpressionPtr ParseExpression(TToken& first) override;
  void RegisterHandlerName(const std::string& name) override;
  using ICompilerFrontEnd::IsSymbolUsed;
  bool IsSymbolUsed(int32_t code) override { return code >= 0 && code < 32 && ((FUsedSymbols >> code) & 1) != 0; }
  void MarkSymbolUsed(int32_t code) override;

  // ICompilerFrontEnd
  std::string GetFileName() override { return FFileName; }
  std::string GetSourceText() override { return FSourceText; }
  std::string GetHeaderText() override { return FHeaderText; }
  TFormulaSettingList* GetSectionSettings(const std::string& sectionName) override;
  void Compile(TEntryCollection& collection, int32_t index, IParserListener* listener) override;
  void SetParseOnly(bool parseOnly) override { FParseOnly = parseOnly; }

  void SetBaseClassCompiler(TClassDeclaration* base) override { FBaseClass = base; }

  // The names the IFDEF directive finds.
  bool IsDefined(const std::string& name) const;
  const std::vector<std::string>& HandlerNames() const { return FHandlerNames; }

private:
  void CompileStream(TEntryStream& stream, TEntryCollection& collection);
  void HandleStatement(TToken& first);
  void HandleDirective(TToken& first);
  void EndCurrentSection(TSourcePosition position);
  void ResolveBaseClass(TSourcePosition position);

  // What the settings parser asks of the front end.
  class THost : public ISettingsParserHost {
  public:
    explicit THost(TCompilerFrontEnd& owner) : FOwner(owner) {}
    TExpressionList& GetExpressions() override { return FOwner.FExpressions; }
    TParamInfoList& GetParams() override { return FOwner.FParams; }
    const TCompilerConfiguration* GetConfiguration() override { return FOwner.FConfiguration; }
    TFormulaSection* GetCurrentSection() override { return FOwner.GetCurrentSection(); }
    TExpressionPtr ParseExpression(TToken& first) override { return FOwner.ParseExpression(first); }
    void ReportWarning(TCompileWarning code, TSourcePosition position) override;
    std::string GetClassEntryName() override;

  private:
    TCompilerFrontEnd& FOwner;
  };
  THost FHost{*this};
  TClassDeclaration* FBaseClass = nullptr;
  std::unique_ptr<TClassDeclarationList> FClassDeclarations;
  std::unique_ptr<TClassResolver> FClassResolver;
  TConditionalDefineList FDefines;
  const TCompilerConfiguration* FConfiguration;
  std::vector<std::string> FHandlerNames;
  std::vector<std::string> FDefinedNames;
  TExpressionList FExpressions;
  std::string FFileName;
  TFunctionList FFunctions;
  IParserListener* FListener = nullptr;
  TParamInfoList FParams;
  std::unique_ptr<TParser> FParser;
  uint32_t FUsedSymbols = 0;
  std::string FSourceText;
  std::string FHeaderText;
  std::unique_ptr<TFormulaSectionAnalyzer> FSectionAnalyzer;
  std::unique_ptr<TSettingsParser> FSettingsParser;
  std::map<std::string, std::unique_ptr<TFormulaSettingList>, TNameLess> FSectionSettings;
  TClassDeclaration* FOwnerClass;
  std::unique_ptr<TTokenizer> FTokenizer;
  TVariableList FVariables;
  bool FCompiled = false;
  bool FParseOnly = false;
  std::string FEntryName;
};

std::shared_ptr<ICompilerFrontEnd> CreateFrontEnd(const TCompilerConfiguration* configuration,
                                                  TClassDeclaration* ownerClass);

// A class compiled from its class entry by the front end alone: declarations and inheritance, no code.
class TParsedClassDeclaration : public TClassDeclaration {
public:
  TParsedClassDeclaration();
  ~TParsedClassDeclaration() override;

  TParamInfoList* GetParams() override;
  TClassDeclaration* GetParentClass() const override;
  TClassDeclarationList* GetUsedClasses() override;
  TVariableList* GetVariables() override;
  TFunctionList* GetFunctions() override;
  void InitializeFromEntry(TEntryCollection& collection, int32_t index, IParserListener* listener) override;

private:
  std::unique_ptr<TCompilerConfiguration> FConfiguration;
  std::shared_ptr<TCompilerFrontEnd> FFrontEnd;
};

// The two implicit functions every class has in front of its own: the constructor entry (index 0)
// and the destructor entry (index 1, method slot 0).
void AddImplicitFunctions(TFunctionList& functions, TClassDeclaration* owner);

}  // namespace zv
