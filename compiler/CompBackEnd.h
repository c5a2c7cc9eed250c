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
#include "compiler/CompInternalObjects.h"
#include "compiler/CompObjects.h"
#include "compiler/CompStorage.h"

namespace zv {

// Options of TCompilerBackEnd::Generate.
constexpr uint8_t goNoInstances = 1;  // class parameters get no instances: their default classes' cached ones

class TCompilerBackEnd final : public ICodeGeneratorContext {
public:
  TCompilerBackEnd(TLinkContext& linkContext, ISettingExpressionContext* settingContext);
  ~TCompilerBackEnd();
  TCompilerBackEnd(const TCompilerBackEnd&) = delete;
  TCompilerBackEnd& operator=(const TCompilerBackEnd&) = delete;

  // Frees the previous generation's code first; a null front end leaves the formula without code. Without
  // goNoInstances, class parameters use the instances given, or instances made here when none are given.
  void Generate(ICompilerFrontEnd* frontEnd, TParamList* params, uint8_t options = 0,
                TClassInstanceList* instances = nullptr);
  // The routine of a section by name, compared without case; null when the section has none.
  TRoutineAssembler* FindRoutine(const std::string& name) const;
  TStorageAllocator& Globals() { return FGlobals; }
  TExecutableCodeAssembler& FunctionCode() { return *FCode; }
  // The code address of one of the entry's functions (global index); null when it has none.
  const void* FunctionAddress(int32_t index);
  // The class-parameter instances of the last generation, one per parameter; null without instances.
  const TClassInstanceList* Instances() const { return FInstances; }

  // ICodeLinkContext
  void ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) override;
  ICodeLinkContext* GetParentContext() override { return EnsureParent(); }
  TStorageAllocator* GetFieldStorage() override { return &FGlobals; }
  TClassDeclaration* GetClassDeclaration() override { return FClass; }
  void* GetMethodTable() override { return FMethodTable.size() >= 2 ? FMethodTable.data() + 2 : nullptr; }
  // ICodeGeneratorContext
  ICodeGeneratorContext* FindClassContext(TClassDeclaration* declaration) override;
  ICodeGeneratorContext* GetClassParamContext(const std::string& name) override;
  TConstantAllocator* GetConstantAllocator() override { return FConstantPool.get(); }
  TFormulaConstants* GetFormulaConstants() override { return &FLinkContext.Constants(); }
  ISettingExpressionContext* GetSettingContext() override { return FSettingContext; }
  const TFloatConfiguration& GetFloatConfiguration() override { return FLinkContext.FloatConfiguration(); }
  ICompilerFrontEnd* GetFrontEnd() override { return FFrontEnd; }
  TParamList* GetParams() override { return FParams; }
  void CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) override;
  void CompileSection(const std::string& name, TByteCodeList& code) override;

private:
  // The parent class's code for this entry: its own instance when class parameters are involved, else its
  // cached one; fills the inherited part of the method table. Null for an entry without parent class.
  ICodeGeneratorContext* EnsureParent();
  void CopyParentEntries();
  void EmitEntries();
  void FillMethodTable();
  // The table is whole once the parent's is: the children that copied from it while it was being generated
  // copy again.
  void CompleteTable();
  void StopWaiting();
  void ResolveDeferred();

  TLinkContext& FLinkContext;
  ISettingExpressionContext* FSettingContext;
  ICodeGeneratorContext* FParentContext = nullptr;
  std::unique_ptr<TCodeContextProvider> FParentProvider;
  TStorageAllocator FGlobals;
  std::unique_ptr<TConstantAllocator> FConstantPool;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  std::map<std::string, std::unique_ptr<TRoutineAssembler>, TNameLess> FRoutines;
  std::vector<int32_t> FFunctionCode;
  std::unique_ptr<TErrorPosList> FPositionList;
  ICompilerFrontEnd* FFrontEnd = nullptr;
  TParamList* FParams = nullptr;
  TClassDeclaration* FClass = nullptr;
  TClassInstanceList* FInstances = nullptr;
  TClassInstanceList FOwnedInstances;
  std::vector<void*> FMethodTable;
  TObjectLayout FLayout;
  // Calls of this entry's functions from other code, kept while this entry is being generated.
  std::vector<TExternalRef> FDeferred;
  bool FGenerating = false;
  // A class whose parent is still being generated (the parent's code makes objects of it) waits for the
  // parent's method table.
  TCompilerBackEnd* FWaitingOn = nullptr;
  std::vector<TCompilerBackEnd*> FWaiting;
  bool FTableComplete = false;
};

// The compiled instance of the class a class parameter selects, made with the parameter's own values;
// null for any other parameter.
std::unique_ptr<TCodeContextProvider> CreateClassParamInstance(TParam& param, TLinkContext& linkContext);

}  // namespace zv
