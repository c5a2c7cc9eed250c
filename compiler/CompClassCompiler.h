#pragma once
// Classes written in the formula language: one TClassCompiler per class entry of a class library, kept in
// the class compiler cache, and one TClassBackEnd per use of the class in a link context, which generates
// the class's code with its parameter values.
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/CompBackEnd.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompObjects.h"
#include "foundation/anim/AnimGeneral.h"

namespace zv {

class TExpressionList;

// What the byte-code generator reads of an ancestor class: its expression list, whose class-level
// declarations stand in front of its first function.
class IClassExpressions {
public:
  virtual TExpressionList* GetClassExpressions() = 0;

protected:
  ~IClassExpressions() = default;
};

// The language of class entries: the code sections "PUBLIC", "PROTECTED" and "PRIVATE" and the settings
// section "DEFAULT". Made once.
const TCompilerConfiguration& ClassEntryConfiguration();

class TClassCompiler final : public TClassDeclaration, public IClassExpressions {
public:
  TClassCompiler();
  ~TClassCompiler() override;

  std::string GetTitle() const override { return FTitle; }
  std::string GetHelpFile() const override { return FHelpFile; }
  std::string GetHelpTopic() const override { return FHelpTopic; }
  TParamInfoList* GetParams() override { return FFrontEnd->GetParams(); }
  TClassDeclaration* GetParentClass() const override { return FFrontEnd->GetBaseClassCompiler(); }
  TClassDeclarationList* GetUsedClasses() override { return FFrontEnd->GetClassDeclarations(); }
  TVariableList* GetVariables() override { return FFrontEnd->GetVariables(); }
  TFunctionList* GetFunctions() override { return FFrontEnd->GetFunctions(); }
  // Names the class, compiles its entry and reads its "DEFAULT" settings. A compile error names the
  // library file when it names none.
  void InitializeFromEntry(TEntryCollection& collection, int32_t index, IParserListener* listener) override;
  std::unique_ptr<TCodeContextProvider> CreateCodeContext(TLinkContext& linkContext, TParamList* params,
                                                          TClassInstanceList* instances) override;
  ICodeGeneratorContext* GetCodeContext(TLinkContext& linkContext) override;
  TExpressionList* GetClassExpressions() override { return FFrontEnd->GetExpressions(); }

  ICompilerFrontEnd& FrontEnd() const { return *FFrontEnd; }

private:
  // "TITLE", "RATING", "HELPFILE" and "HELPTOPIC"; any other setting is an error.
  void ReadDefaults();

  std::string FTitle;
  std::shared_ptr<ICompilerFrontEnd> FFrontEnd;
  std::string FHelpFile;
  std::string FHelpTopic;
};

// The code of one compiled class in one link context, with its parameter values: its own values (the
// declarations' defaults) when none are given.
class TClassBackEnd final : public TCodeContextProvider, public ISettingExpressionContext {
public:
  TClassBackEnd(TLinkContext& linkContext, uint8_t options, TParamList* params);
  ~TClassBackEnd() override;

  void Generate(ICompilerFrontEnd& frontEnd, TClassInstanceList* instances);
  ICodeGeneratorContext* GetCodeContext() override { return FBackEnd.get(); }
  TCompilerBackEnd& BackEnd() const { return *FBackEnd; }
  // Settings a class entry computes change nothing of the class.
  TParamList* GetParamList() override { return FParams; }
  void ApplySetting(const std::string&, const TConstant&) override {}

private:
  std::unique_ptr<TCompilerBackEnd> FBackEnd;
  std::unique_ptr<TAnimationContainer> FContainer;
  std::unique_ptr<TParamList> FOwnParams;
  uint8_t FOptions;
  TParamList* FParams;
};

// A new class for the class compiler cache to initialise from a class entry.
std::unique_ptr<TClassDeclaration> CreateClassCompiler();

}  // namespace zv
