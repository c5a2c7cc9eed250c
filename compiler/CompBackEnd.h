#pragma once
// The back end of one compiled entry: drives the byte-code generator over the front end's trees, turns
// each section into a machine-code routine (kept by name, copied later by the slot that runs it) and the
// user functions into executable code of their own, and resolves the references between them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompStorage.h"

namespace zv {

class TCompilerBackEnd final : public ICodeGeneratorContext {
public:
  TCompilerBackEnd(TLinkContext& linkContext, ISettingExpressionContext* settingContext);
  ~TCompilerBackEnd();
  TCompilerBackEnd(const TCompilerBackEnd&) = delete;
  TCompilerBackEnd& operator=(const TCompilerBackEnd&) = delete;

  // Frees the previous generation's code first; a null front end leaves the formula without code.
  void Generate(ICompilerFrontEnd* frontEnd, TParamList* params);
  // The routine of a section by name, compared without case; null when the section has none.
  TRoutineAssembler* FindRoutine(const std::string& name) const;
  TStorageAllocator& Globals() { return FGlobals; }
  TExecutableCodeAssembler& FunctionCode() { return *FCode; }

  // ICodeLinkContext
  void ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) override;
  ICodeLinkContext* GetParentContext() override { return nullptr; }
  TStorageAllocator* GetFieldStorage() override { return &FGlobals; }
  TClassDeclaration* GetClassDeclaration() override { return nullptr; }
  void* GetMethodTable() override { return nullptr; }
  // ICodeGeneratorContext
  ICodeGeneratorContext* FindClassContext(TClassDeclaration*) override { return this; }
  ICodeGeneratorContext* GetClassParamContext(const std::string&) override { return nullptr; }
  TConstantAllocator* GetConstantAllocator() override { return FConstantPool.get(); }
  TFormulaConstants* GetFormulaConstants() override { return &FLinkContext.Constants(); }
  ISettingExpressionContext* GetSettingContext() override { return FSettingContext; }
  const TFloatConfiguration& GetFloatConfiguration() override { return FLinkContext.FloatConfiguration(); }
  ICompilerFrontEnd* GetFrontEnd() override { return FFrontEnd; }
  TParamList* GetParams() override { return FParams; }
  void CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) override;
  void CompileSection(const std::string& name, TByteCodeList& code) override;

private:
  TLinkContext& FLinkContext;
  ISettingExpressionContext* FSettingContext;
  TStorageAllocator FGlobals;
  std::unique_ptr<TConstantAllocator> FConstantPool;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  std::map<std::string, std::unique_ptr<TRoutineAssembler>, TNameLess> FRoutines;
  std::vector<int32_t> FFunctionCode;
  std::unique_ptr<TErrorPosList> FPositionList;
  ICompilerFrontEnd* FFrontEnd = nullptr;
  TParamList* FParams = nullptr;
};

}  // namespace zv
