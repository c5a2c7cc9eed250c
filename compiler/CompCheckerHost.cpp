/*
 * Adapts the lists of a compiler context to the interfaces through which the type checker sees
 * variables, functions and classes. CheckEntry builds the host and the checker for one run, and
 * the checker then asks the host for names. Answers are views, made on first request and kept by
 * the address of the storage or declaration behind them, so repeated lookups share one object and
 * the marks on it. Entering a function switches lookups and declarations to its locals until null
 * is entered. Names the current lists do not hold are searched along the chain of base classes,
 * nearest first.
 */
#include "compiler/CompCheckerHost.h"

#include "compiler/CompParameters.h"
#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {

// Combines a variable's stored data with marks that belong to this check alone. Name, type, flags
// and definite assignment are read through to the storage, while read, written, global and the
// declaring class live here and vanish with the host. The storage is held by reference and must
// outlive the view.
class TFrontEndCheckerHost::TVariableView final : public ICheckedVariable {
public:
  TVariableView(TVariableStorage& storage, bool local) : FStorage(storage), FLocal(local) {}
  const std::string& Name() const override { return FStorage.Name; }
  TVariableType Type() const override { return FStorage.Type; }
  const TClassDeclaration* Class() const override { return FStorage.Class; }
  int32_t DimensionCount() const override { return FStorage.DimensionCount; }
  bool IsDynamicArray() const override { return FStorage.DynamicArray; }
  TSourcePosition Position() const override { return FStorage.Position; }
  TVariableStorage* Storage() override { return &FStorage; }
  bool IsGlobal() const override { return Global; }
  bool IsLocal() const override { return FLocal; }
  bool IsConstArgument() const override { return (FStorage.Flags & vfMayByReference) != 0; }
  bool IsAssigned() const override { return FStorage.IsAssigned(); }
  // Two records with different lifetimes. The storage's assigned state follows the blocks, so a
  // variable set in just one branch of an IF may count as unassigned after it, while FWritten
  // stays true from the first assignment on.
  void SetAssigned() override {
    FStorage.SetAssigned();
    FWritten = true;
  }
  // ArgumentFixed counts as a write of its own, so such an argument is reported as written even
  // when SetAssigned was never called.
  bool IsWritten() const override { return FWritten || FStorage.ArgumentFixed; }
  bool IsRead() const override { return FRead; }
  void MarkRead() override { FRead = true; }
  uint8_t AccessLevel() const override { return FStorage.AccessLevel; }
  const TClassDeclaration* DeclaringClass() const override { return DeclaringClassValue; }

  const TClassDeclaration* DeclaringClassValue = nullptr;
  // Set by DeclareVariable alone. Views made for arguments, inherited fields or a function's
  // result flag keep false.
  bool Global = false;

private:
  TVariableStorage& FStorage;
  bool FLocal;
  bool FRead = false;
  bool FWritten = false;
};

// Presents a function declaration whose arguments are the first entries of its Locals list. The
// host reference is needed because argument views come from the host's shared table, so an
// argument found by name in the body is the same object as the one returned by Argument.
class TFrontEndCheckerHost::TFunctionView final : public ICheckedFunction {
public:
  TFunctionView(TFrontEndCheckerHost& host, TFunctionDeclaration& declaration, const TClassDeclaration* declaringClass)
      : FHost(host), FDeclaration(declaration), FDeclaringClass(declaringClass) {
    // The second bound keeps the loop inside Locals when it holds fewer entries than ArgumentCount
    // says. ArgumentCount() of the view then reports the entries found, not the declared number.
    for (int32_t i = 0; i < declaration.ArgumentCount && i < declaration.Locals.Count(); ++i)
      FArguments.push_back(&host.ViewOf(*declaration.Locals.Item(i), true));
  }
  const std::string& Name() const override { return FDeclaration.Name; }
  TVariableType ResultType() const override { return FDeclaration.ReturnType; }
  const TClassDeclaration* ResultClass() const override { return FDeclaration.ReturnClass; }
  int32_t ArgumentCount() const override { return static_cast<int32_t>(FArguments.size()); }
  ICheckedVariable& Argument(int32_t index) override { return *FArguments.at(static_cast<size_t>(index)); }
  // True only for vfByReference without vfMayByReference. An argument carrying both flags is a
  // constant one, which IsConstArgument reports, so it does not count as by reference here.
  // ArgumentFlags returns the raw flags with both bits.
  bool IsByReference(int32_t index) const override {
    const uint8_t flags = FArguments.at(static_cast<size_t>(index))->Storage()->Flags;
    return (flags & vfByReference) != 0 && (flags & vfMayByReference) == 0;
  }
  bool IsGlobal() const override { return FGlobal; }
  void SetGlobal() override { FGlobal = true; }
  bool IsConst() const override { return (FDeclaration.Flags & ffConst) != 0; }
  bool IsStatic() const override { return (FDeclaration.Flags & ffStatic) != 0; }
  TFunctionDeclaration* Declaration() override { return &FDeclaration; }
  uint8_t AccessLevel() const override { return FDeclaration.AccessLevel; }
  const TClassDeclaration* DeclaringClass() const override { return FDeclaringClass; }
  bool IsConstructor() const override { return (FDeclaration.Flags & ffConstructor) != 0; }
  TSourcePosition Position() const override { return FDeclaration.Position; }
  bool HasOtherFlags() const override { return (FDeclaration.Flags & (ffConst | ffStatic)) != 0; }
  uint8_t ArgumentFlags(int32_t index) const override {
    return FArguments.at(static_cast<size_t>(index))->Storage()->Flags;
  }
  // Made when the body is checked, so that calls of another class's methods change nothing of it. It
  // stands right after the arguments and has no name, so no text finds it.
  ICheckedVariable& ResultFlag() override {
    // The first call has to come before any local of the body is declared, because the flag takes
    // the next place in Locals. With two arguments it gets index 2 and the first declared local
    // index 3. Later calls return the same view.
    if (FResultFlag == nullptr) {
      auto flag = std::make_unique<TVariableStorage>("", tyInt, FDeclaration.Position);
      FResultFlag = &FHost.ViewOf(*FDeclaration.Locals.Add(std::move(flag)), true);
      // Counted as read from the start, since no source text can ever read it and it would
      // otherwise look like an unused local.
      FResultFlag->MarkRead();
    }
    return *FResultFlag;
  }

private:
  TFrontEndCheckerHost& FHost;
  TFunctionDeclaration& FDeclaration;
  const TClassDeclaration* FDeclaringClass;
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

// Without a listener the warning is dropped silently.
void TFrontEndCheckerHost::ReportWarning(TCompileWarning code, TSourcePosition position) {
  if (IParserListener* listener = FContext.GetListener())
    listener->ReportWarning(code, position.Line, position.Column, "");
}

// The list that new declarations go into and that own lookups search: the entered function's
// locals, else the entry's variables.
TVariableList& TFrontEndCheckerHost::CurrentList() {
  if (FCurrentFunction != nullptr) return FCurrentFunction->Declaration()->Locals;
  return *FContext.GetVariables();
}

// The one place where variable views are made. The local argument matters only on the first call
// for a storage, and the declaring class is filled in by the first call that knows it and never
// replaced. A lookup without a class therefore cannot erase one found earlier.
TFrontEndCheckerHost::TVariableView& TFrontEndCheckerHost::ViewOf(TVariableStorage& storage, bool local,
                                                                   const TClassDeclaration* declaringClass) {
  auto& view = FVariables[&storage];
  if (!view) view = std::make_unique<TVariableView>(storage, local);
  if (view->DeclaringClassValue == nullptr) view->DeclaringClassValue = declaringClass;
  return *view;
}

namespace {

// A class and its ancestors, nearest first. Inheritance is acyclic once the base class is accepted; the
// bound only keeps a damaged chain from looping.
template <class TVisit>
auto WalkClassChain(TClassDeclaration* first, TVisit visit) -> decltype(visit(first)) {
  int32_t guard = 0;
  for (TClassDeclaration* c = first; c != nullptr && guard < 4096; c = c->GetParentClass(), ++guard)
    if (auto found = visit(c)) return found;
  return {};
}

// The checker's interface hands classes around as const, while walking the chain, reaching a
// class's lists and storing a class in a variable take a non-const pointer.
TClassDeclaration* Mutable(const TClassDeclaration& declaration) { return const_cast<TClassDeclaration*>(&declaration); }

}  // namespace

// The order decides which declaration hides which: a local or argument of the entered function,
// then the entry's own variables, then inherited fields from the nearest base class upward.
ICheckedVariable* TFrontEndCheckerHost::FindVariable(const std::string& name) {
  if (FCurrentFunction != nullptr) {
    if (TVariableStorage* local = FCurrentFunction->Declaration()->Locals.FindOwn(name)) return &ViewOf(*local, true);
  }
  TVariableList* own = FContext.GetVariables();
  if (TVariableStorage* storage = own->FindOwn(name)) return &ViewOf(*storage, false, OwnerClass());
  // Inherited fields, with the class that declares each.
  if (auto* found = WalkClassChain(FContext.GetBaseClassCompiler(), [&](TClassDeclaration* c) -> TVariableView* {
        TVariableList* fields = c->GetVariables();
        TVariableStorage* storage = fields ? fields->FindOwn(name) : nullptr;
        return storage ? &ViewOf(*storage, false, c) : nullptr;
      }))
    return found;
  // Last resort, for whatever Find reaches beyond the entry's own variables. No class is passed,
  // so a view first made here has no declaring class.
  TVariableStorage* storage = own->Find(name);
  return storage ? &ViewOf(*storage, false) : nullptr;
}

// Base classes are left out on purpose of the search: a name that exists only as an inherited
// field gives null here, though FindVariable finds it.
ICheckedVariable* TFrontEndCheckerHost::FindOwnVariable(const std::string& name) {
  TVariableStorage* storage = CurrentList().FindOwn(name);
  const bool local = FCurrentFunction != nullptr;
  return storage ? &ViewOf(*storage, local, local ? nullptr : OwnerClass()) : nullptr;
}

ICheckedVariable& TFrontEndCheckerHost::DeclareVariable(const std::string& name, TVariableType type,
                                                        const TClassDeclaration* declaredClass, int32_t dimensionCount,
                                                        bool dynamic, TSourcePosition position, bool global,
                                                        uint8_t accessLevel) {
  auto storage = std::make_unique<TVariableStorage>(name, type, position);
  if (declaredClass != nullptr) {
    storage->Class = Mutable(*declaredClass);
    storage->ClassName = declaredClass->GetClassName();
  }
  const bool local = FCurrentFunction != nullptr;
  // Section access levels mean nothing inside a function, so locals are stored as public (0)
  // whatever the caller passes.
  storage->AccessLevel = local ? 0 : accessLevel;
  // Kept with the variable, so that code of other classes indexes inherited and foreign array fields.
  storage->DimensionCount = dimensionCount;
  storage->DynamicArray = dynamic;
  // The list takes ownership, so the view must be built on the object Add returns; the local
  // pointer is empty after the move.
  TVariableView& view = ViewOf(*CurrentList().Add(std::move(storage)), local, local ? nullptr : OwnerClass());
  view.Global = global;
  return view;
}

std::vector<ICheckedVariable*> TFrontEndCheckerHost::UnusedCandidates() {
  std::vector<ICheckedVariable*> result;
  TVariableList& list = CurrentList();
  const bool local = FCurrentFunction != nullptr;
  // Arguments come first in Locals and are skipped, so an unused argument is never a candidate.
  // The result flag, if made, is among the candidates but is already marked as read.
  const int32_t first = local ? FCurrentFunction->ArgumentCount() : 0;
  for (int32_t i = first; i < list.Count(); ++i) {
    TVariableStorage& storage = *list.Item(i);
    // Other classes and formulas may use a class's public and protected fields; private ones only it.
    if (!local && IsClassEntry() && storage.AccessLevel != 2) continue;
    result.push_back(&ViewOf(storage, local, local ? nullptr : OwnerClass()));
  }
  return result;
}

// Compares addresses, not just names. If the entry and its base class both declare a method of one
// name, asking for the base's declaration fails the first test and is answered by the walk. Null
// means no class in the chain holds it.
const TClassDeclaration* TFrontEndCheckerHost::DeclaringClassOf(const TFunctionDeclaration& function) {
  if (FContext.GetFunctions()->FindOwn(function.Name) == &function) return OwnerClass();
  return WalkClassChain(FContext.GetBaseClassCompiler(), [&](TClassDeclaration* c) -> TClassDeclaration* {
    TFunctionList* methods = c->GetFunctions();
    return methods && (methods->FindOwn(function.Name) == &function || methods->Constructor == &function) ? c
                                                                                                       : nullptr;
  });
}

// The declaring class is taken only when the view is first made, so the first caller has to pass
// the right one. Building the view adds argument views to the variable table, not to this one, so
// the reference to the slot stays good.
TFrontEndCheckerHost::TFunctionView& TFrontEndCheckerHost::ViewOfFunction(TFunctionDeclaration& declaration,
                                                                          const TClassDeclaration* declaringClass) {
  auto& view = FFunctions[&declaration];
  if (!view) view = std::make_unique<TFunctionView>(*this, declaration, declaringClass);
  return *view;
}

ICheckedFunction* TFrontEndCheckerHost::FindFunction(const std::string& name) {
  TFunctionDeclaration* declaration = FContext.GetFunctions()->Find(name);
  return declaration ? &FunctionOf(*declaration) : nullptr;
}

// Looks in the table first, because finding the declaring class may walk the whole base chain.
ICheckedFunction& TFrontEndCheckerHost::FunctionOf(TFunctionDeclaration& declaration) {
  const auto it = FFunctions.find(&declaration);
  if (it != FFunctions.end()) return *it->second;
  return ViewOfFunction(declaration, DeclaringClassOf(declaration));
}

// The view carries the class where the field was found, not the class asked about, which is what
// an access check needs for an inherited private or protected field.
ICheckedVariable* TFrontEndCheckerHost::FindField(const TClassDeclaration& declaration, const std::string& name) {
  return WalkClassChain(Mutable(declaration), [&](TClassDeclaration* c) -> TVariableView* {
    TVariableList* fields = c->GetVariables();
    TVariableStorage* storage = fields ? fields->FindOwn(name) : nullptr;
    return storage ? &ViewOf(*storage, false, c) : nullptr;
  });
}

// The nearest declaration wins, so a method redeclared in a derived class hides the inherited one.
ICheckedFunction* TFrontEndCheckerHost::FindMethod(const TClassDeclaration& declaration, const std::string& name) {
  return WalkClassChain(Mutable(declaration), [&](TClassDeclaration* c) -> TFunctionView* {
    TFunctionList* methods = c->GetFunctions();
    TFunctionDeclaration* function = methods ? methods->FindOwn(name) : nullptr;
    return function ? &ViewOfFunction(*function, c) : nullptr;
  });
}

ICheckedFunction* TFrontEndCheckerHost::FindConstructor(const TClassDeclaration& declaration) {
  return WalkClassChain(Mutable(declaration), [&](TClassDeclaration* c) -> TFunctionView* {
    TFunctionList* methods = c->GetFunctions();
    return methods && methods->Constructor ? &ViewOfFunction(*methods->Constructor, c) : nullptr;
  });
}

// An inherited function that is not virtual gives null, as if nothing were overridden.
ICheckedFunction* TFrontEndCheckerHost::FindOverridden(ICheckedFunction& function) {
  TFunctionDeclaration* overridden = FContext.GetFunctions()->FindOverridden(*function.Declaration());
  return overridden && overridden->IsVirtual() ? &FunctionOf(*overridden) : nullptr;
}

void TFrontEndCheckerHost::ResolveFunctionClasses() {
  TClassResolver* resolver = FContext.GetClassResolver();
  if (resolver == nullptr) return;
  TFunctionList& functions = *FContext.GetFunctions();
  for (int32_t i = 0; i < functions.Count(); ++i) resolver->ResolveFunctionClasses(*functions.Item(i));
}

int32_t TFrontEndCheckerHost::FirstOwnParam() { return FContext.GetParams()->InheritedCount(); }

TParamInfoList* TFrontEndCheckerHost::ClassParams(const TClassDeclaration& declaration) {
  return Mutable(declaration)->GetParams();
}

void TFrontEndCheckerHost::SetParamClasses(TClassParamInfo& info, const TClassDeclaration& base,
                                           const TClassDeclaration& defaultClass) {
  info.SetBaseClass(&base, JoinEntryReference(ExtractFileName(base.GetFileName()), base.GetClassName()));
  // The compile's own class list keeps the class alive for as long as the declaration lives, so the
  // reference counts no use of its own.
  info.SetDefaultClass(std::make_unique<TConcreteClassParamReference>(Mutable(defaultClass), true));
}

// Null both when there is no default and when the default is some other kind of reference than a
// concrete class.
const TClassDeclaration* TFrontEndCheckerHost::DefaultClassOf(const TClassParamInfo& info) {
  const auto* reference = dynamic_cast<const TConcreteClassParamReference*>(info.DefaultClass.get());
  return reference ? reference->Declaration() : nullptr;
}

int32_t TFrontEndCheckerHost::ClassIndex(const TClassDeclaration& declaration) {
  TClassDeclarationList* classes = FContext.GetClassDeclarations();
  return classes ? classes->IndexOfClass(&declaration) : -1;
}

// The cast relies on the function having come from this host, whose views are all of this type.
// Each call that enters a function has to be followed by one with null before entry variables are
// declared, or they land in the function's locals.
void TFrontEndCheckerHost::EnterFunction(ICheckedFunction* function) {
  FCurrentFunction = function ? &static_cast<TFunctionView&>(*function) : nullptr;
}

const TClassDeclaration* TFrontEndCheckerHost::FindClass(const std::string& name) {
  TClassResolver* resolver = FContext.GetClassResolver();
  if (resolver == nullptr) return nullptr;
  // The resolver answers with an index into its own list of resolved classes, negative when the
  // name is no class.
  const int32_t index = resolver->FindClass(name);
  return index >= 0 ? resolver->Resolved().Item(index) : nullptr;
}

std::string TFrontEndCheckerHost::ClassName(const TClassDeclaration& declaration) {
  return declaration.GetClassName();
}

// A class counts as descending from itself, so the equality test comes first.
bool TFrontEndCheckerHost::Descends(const TClassDeclaration& derived, const TClassDeclaration& base) {
  return &derived == &base || derived.IsDescendantOf(&base);
}

void CheckEntry(ICompilerContext& context, TSourcePosition end) {
  // The checker keeps a reference to the host, so the host is declared first and destroyed last.
  // Views do not survive this call, and what must last is written to the context's own lists.
  TFrontEndCheckerHost host(context);
  TChecker checker(host);
  checker.Check(end);
}

}  // namespace zv
