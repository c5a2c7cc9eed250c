#include "compiler/CompCheckerHost.h"

#include "compiler/CompParameters.h"
#include "foundation/CompPersistent.h"

namespace zv {

class TFrontEndCheckerHost::TVariableView final : public ICheckedVariable {
public:
  TVariableView(TVariableStorage& storage, bool local) : FStorage(storage), FLocal(local) {}
  const std::string& Name() const override { return FStorage.Name; }
  TVariableType Type() const override { return FStorage.Type; }
  const TClassDeclaration* Class() const override { return FStorage.Class; }
  int32_t DimensionCount() const override { return DimensionCountValue; }
  bool IsDynamicArray() const override { return Dynamic; }
  TSourcePosition Position() const override { return FStorage.Position; }
  TVariableStorage* Storage() override { return &FStorage; }
  bool IsGlobal() const override { return Global; }
  bool IsLocal() const override { return FLocal; }
  bool IsConstArgument() const override { return (FStorage.Flags & vfMayByReference) != 0; }
  bool IsAssigned() const override { return FStorage.IsAssigned(); }
  void SetAssigned() override {
    FStorage.SetAssigned();
    FWritten = true;
  }
  bool IsWritten() const override { return FWritten || FStorage.ArgumentFixed; }
  bool IsRead() const override { return FRead; }
  void MarkRead() override { FRead = true; }

  int32_t DimensionCountValue = 0;
  bool Dynamic = false;
  bool Global = false;

private:
  TVariableStorage& FStorage;
  bool FLocal;
  bool FRead = false;
  bool FWritten = false;
};

class TFrontEndCheckerHost::TFunctionView final : public ICheckedFunction {
public:
  TFunctionView(TFrontEndCheckerHost& host, TFunctionDeclaration& declaration)
      : FHost(host), FDeclaration(declaration) {
    for (int32_t i = 0; i < declaration.ArgumentCount && i < declaration.Locals.Count(); ++i)
      FArguments.push_back(&host.ViewOf(*declaration.Locals.Item(i), true));
  }
  const std::string& Name() const override { return FDeclaration.Name; }
  TVariableType ResultType() const override { return FDeclaration.ReturnType; }
  const TClassDeclaration* ResultClass() const override { return FDeclaration.ReturnClass; }
  int32_t ArgumentCount() const override { return static_cast<int32_t>(FArguments.size()); }
  ICheckedVariable& Argument(int32_t index) override { return *FArguments.at(static_cast<size_t>(index)); }
  bool IsByReference(int32_t index) const override {
    const uint8_t flags = FArguments.at(static_cast<size_t>(index))->Storage()->Flags;
    return (flags & vfByReference) != 0 && (flags & vfMayByReference) == 0;
  }
  bool IsGlobal() const override { return FGlobal; }
  void SetGlobal() override { FGlobal = true; }
  bool IsConst() const override { return (FDeclaration.Flags & ffConst) != 0; }
  bool IsStatic() const override { return (FDeclaration.Flags & ffStatic) != 0; }
  TFunctionDeclaration* Declaration() override { return &FDeclaration; }
  // Made when the body is checked, so that calls of another class's methods change nothing of it. It
  // stands right after the arguments and has no name, so no text finds it.
  ICheckedVariable& ResultFlag() override {
    if (FResultFlag == nullptr) {
      auto flag = std::make_unique<TVariableStorage>("", tyInt, FDeclaration.Position);
      FResultFlag = &FHost.ViewOf(*FDeclaration.Locals.Add(std::move(flag)), true);
      FResultFlag->MarkRead();
    }
    return *FResultFlag;
  }

private:
  TFrontEndCheckerHost& FHost;
  TFunctionDeclaration& FDeclaration;
  std::vector<TVariableView*> FArguments;
  TVariableView* FResultFlag = nullptr;
  bool FGlobal = false;
};

TFrontEndCheckerHost::TFrontEndCheckerHost(ICompilerContext& context) : FContext(context) {}

TFrontEndCheckerHost::~TFrontEndCheckerHost() = default;

const TCompilerConfiguration& TFrontEndCheckerHost::GetConfiguration() { return *FContext.GetConfiguration(); }

TExpressionList& TFrontEndCheckerHost::GetExpressions() { return *FContext.GetExpressions(); }

TParamInfoList& TFrontEndCheckerHost::GetParams() { return *FContext.GetParams(); }

bool TFrontEndCheckerHost::IsClassEntry() { return FContext.GetOwnerClassCompiler() != nullptr; }

void TFrontEndCheckerHost::ReportWarning(TCompileWarning code, TSourcePosition position) {
  if (IParserListener* listener = FContext.GetListener())
    listener->ReportWarning(code, position.Line, position.Column, "");
}

TVariableList& TFrontEndCheckerHost::CurrentList() {
  if (FCurrentFunction != nullptr) return FCurrentFunction->Declaration()->Locals;
  return *FContext.GetVariables();
}

TFrontEndCheckerHost::TVariableView& TFrontEndCheckerHost::ViewOf(TVariableStorage& storage, bool local) {
  auto& view = FVariables[&storage];
  if (!view) view = std::make_unique<TVariableView>(storage, local);
  return *view;
}

ICheckedVariable* TFrontEndCheckerHost::FindVariable(const std::string& name) {
  if (FCurrentFunction != nullptr) {
    if (TVariableStorage* local = FCurrentFunction->Declaration()->Locals.FindOwn(name)) return &ViewOf(*local, true);
  }
  TVariableStorage* storage = FContext.GetVariables()->Find(name);
  return storage ? &ViewOf(*storage, false) : nullptr;
}

ICheckedVariable* TFrontEndCheckerHost::FindOwnVariable(const std::string& name) {
  TVariableStorage* storage = CurrentList().FindOwn(name);
  return storage ? &ViewOf(*storage, FCurrentFunction != nullptr) : nullptr;
}

ICheckedVariable& TFrontEndCheckerHost::DeclareVariable(const std::string& name, TVariableType type,
                                                        const TClassDeclaration* declaredClass, int32_t dimensionCount,
                                                        bool dynamic, TSourcePosition position, bool global) {
  auto storage = std::make_unique<TVariableStorage>(name, type, position);
  if (declaredClass != nullptr) {
    storage->Class = const_cast<TClassDeclaration*>(declaredClass);
    storage->ClassName = declaredClass->GetClassName();
  }
  TVariableView& view = ViewOf(*CurrentList().Add(std::move(storage)), FCurrentFunction != nullptr);
  view.DimensionCountValue = dimensionCount;
  view.Dynamic = dynamic;
  view.Global = global;
  return view;
}

std::vector<ICheckedVariable*> TFrontEndCheckerHost::UnusedCandidates() {
  std::vector<ICheckedVariable*> result;
  TVariableList& list = CurrentList();
  const bool local = FCurrentFunction != nullptr;
  // Class fields are members others may use; only locals of a class's methods are judged here.
  if (!local && IsClassEntry()) return result;
  const int32_t first = local ? FCurrentFunction->ArgumentCount() : 0;
  for (int32_t i = first; i < list.Count(); ++i) result.push_back(&ViewOf(*list.Item(i), local));
  return result;
}

ICheckedFunction* TFrontEndCheckerHost::FindFunction(const std::string& name) {
  TFunctionDeclaration* declaration = FContext.GetFunctions()->Find(name);
  return declaration ? &FunctionOf(*declaration) : nullptr;
}

ICheckedFunction& TFrontEndCheckerHost::FunctionOf(TFunctionDeclaration& declaration) {
  auto& view = FFunctions[&declaration];
  if (!view) view = std::make_unique<TFunctionView>(*this, declaration);
  return *view;
}

ICheckedVariable* TFrontEndCheckerHost::FindField(const TClassDeclaration& declaration, const std::string& name) {
  TVariableList* fields = const_cast<TClassDeclaration&>(declaration).GetVariables();
  TVariableStorage* storage = fields ? fields->Find(name) : nullptr;
  return storage ? &ViewOf(*storage, false) : nullptr;
}

ICheckedFunction* TFrontEndCheckerHost::FindMethod(const TClassDeclaration& declaration, const std::string& name) {
  TFunctionList* methods = const_cast<TClassDeclaration&>(declaration).GetFunctions();
  TFunctionDeclaration* function = methods ? methods->Find(name) : nullptr;
  return function ? &FunctionOf(*function) : nullptr;
}

ICheckedFunction* TFrontEndCheckerHost::FindConstructor(const TClassDeclaration& declaration) {
  TFunctionDeclaration* constructor = const_cast<TClassDeclaration&>(declaration).GetConstructor();
  return constructor ? &FunctionOf(*constructor) : nullptr;
}

int32_t TFrontEndCheckerHost::ClassIndex(const TClassDeclaration& declaration) {
  TClassDeclarationList* classes = FContext.GetClassDeclarations();
  return classes ? classes->IndexOfClass(&declaration) : -1;
}

void TFrontEndCheckerHost::EnterFunction(ICheckedFunction* function) {
  FCurrentFunction = function ? &static_cast<TFunctionView&>(*function) : nullptr;
}

const TClassDeclaration* TFrontEndCheckerHost::FindClass(const std::string& name) {
  TClassResolver* resolver = FContext.GetClassResolver();
  if (resolver == nullptr) return nullptr;
  const int32_t index = resolver->FindClass(name);
  return index >= 0 ? resolver->Resolved().Item(index) : nullptr;
}

std::string TFrontEndCheckerHost::ClassName(const TClassDeclaration& declaration) {
  return declaration.GetClassName();
}

bool TFrontEndCheckerHost::Descends(const TClassDeclaration& derived, const TClassDeclaration& base) {
  return &derived == &base || derived.IsDescendantOf(&base);
}

void CheckEntry(ICompilerContext& context, TSourcePosition end) {
  TFrontEndCheckerHost host(context);
  TChecker checker(host);
  checker.Check(end);
}

}  // namespace zv
