/*
 * Lets the checker work through the ICheckerHost interface while the data stays in the
 * ICompilerContext given to the constructor. Simple requests, such as the owner class and the use
 * of predefined symbols, pass straight through to the context; block calls go to whichever
 * variable list is current. The two maps own the view objects for variables and functions, keyed
 * by the address of the object each view stands for, so the host keeps state of its own beside the
 * context.
 */
#pragma once
// The checker's view of a compiler front end: its variable, function, parameter and class lists, what
// the checker records of each variable (read, written, declared in "GLOBAL", dimensions), and the
// listener that takes the warnings. CheckEntry is what the front end calls once an entry is parsed.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompChecker.h"
#include "compiler/CompClasses.h"
#include "compiler/CompObjects.h"

namespace zv {

class TFrontEndCheckerHost : public ICheckerHost {
public:
  explicit TFrontEndCheckerHost(ICompilerContext& context);
  // Defined out of line because the maps hold unique_ptrs to TVariableView and TFunctionView,
  // which are incomplete here; destroying them needs the full types.
  ~TFrontEndCheckerHost();
  TFrontEndCheckerHost(const TFrontEndCheckerHost&) = delete;
  TFrontEndCheckerHost& operator=(const TFrontEndCheckerHost&) = delete;

  const TCompilerConfiguration& GetConfiguration() override;
  TExpressionList& GetExpressions() override;
  TParamInfoList& GetParams() override;
  bool IsClassEntry() override;
  const TClassDeclaration* OwnerClass() override { return FContext.GetOwnerClassCompiler(); }
  void ReportWarning(TCompileWarning code, TSourcePosition position) override;
  bool IsSymbolUsed(int32_t code) override { return FContext.IsSymbolUsed(code); }
  void MarkSymbolUsed(int32_t code) override { FContext.MarkSymbolUsed(code); }

  ICheckedVariable* FindVariable(const std::string& name) override;
  ICheckedVariable* FindOwnVariable(const std::string& name) override;
  ICheckedVariable& DeclareVariable(const std::string& name, TVariableType type, const TClassDeclaration* declaredClass,
                                    int32_t dimensionCount, bool dynamic, TSourcePosition position, bool global,
                                    uint8_t accessLevel) override;
  std::vector<ICheckedVariable*> UnusedCandidates() override;
  // The list is looked up anew on each of these three calls. A block must be opened, branched and
  // closed while the same list is current, or the calls fall on different lists.
  void OpenBlock() override { CurrentList().BeginBlock(); }
  void NextBranch() override { CurrentList().NextBranch(); }
  void CloseBlock() override { CurrentList().EndBlock(); }

  ICheckedFunction* FindFunction(const std::string& name) override;
  ICheckedFunction& FunctionOf(TFunctionDeclaration& declaration) override;
  void EnterFunction(ICheckedFunction* function) override;
  ICheckedVariable* FindField(const TClassDeclaration& declaration, const std::string& name) override;
  ICheckedFunction* FindMethod(const TClassDeclaration& declaration, const std::string& name) override;
  ICheckedFunction* FindConstructor(const TClassDeclaration& declaration) override;
  ICheckedFunction* FindOverridden(ICheckedFunction& function) override;
  void ResolveFunctionClasses() override;
  int32_t FirstOwnParam() override;
  TParamInfoList* ClassParams(const TClassDeclaration& declaration) override;
  void SetParamClasses(TClassParamInfo& info, const TClassDeclaration& base,
                       const TClassDeclaration& defaultClass) override;
  const TClassDeclaration* DefaultClassOf(const TClassParamInfo& info) override;
  int32_t ClassIndex(const TClassDeclaration& declaration) override;
  const TClassDeclaration* FindClass(const std::string& name) override;
  std::string ClassName(const TClassDeclaration& declaration) override;
  bool Descends(const TClassDeclaration& derived, const TClassDeclaration& base) override;

private:
  // Declarations are enough for the pointers and references below; only code that creates or
  // destroys a view needs its definition.
  class TVariableView;
  class TFunctionView;
  TVariableList& CurrentList();
  TVariableView& ViewOf(TVariableStorage& storage, bool local, const TClassDeclaration* declaringClass = nullptr);
  TFunctionView& ViewOfFunction(TFunctionDeclaration& declaration, const TClassDeclaration* declaringClass);
  const TClassDeclaration* DeclaringClassOf(const TFunctionDeclaration& function);

  // Held by reference and not owned, so the context must outlive the host.
  ICompilerContext& FContext;
  // The keys are addresses, not names: a storage must neither move nor be freed while its view is
  // in use. The unique_ptr keeps the view itself at a fixed address as the map grows.
  std::map<const TVariableStorage*, std::unique_ptr<TVariableView>> FVariables;
  std::map<const TFunctionDeclaration*, std::unique_ptr<TFunctionView>> FFunctions;
  // Points to a view without owning it; null at the start.
  TFunctionView* FCurrentFunction = nullptr;
};

// Checks a parsed entry; end is the position of its end. Raises ECompileError at the first error.
void CheckEntry(ICompilerContext& context, TSourcePosition end);

}  // namespace zv
