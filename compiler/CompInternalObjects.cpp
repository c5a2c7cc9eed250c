#include "compiler/CompInternalObjects.h"

#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompFrontEnd.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"

namespace zv {

namespace {

// Compiled code passes each argument in a 16-byte slot, the first argument highest, its value at the top.
constexpr int32_t ArgumentSlot = 16;
// A method call keeps the caller's object and 8 bytes of padding between the colour result and the arguments.
constexpr int32_t SavedObjectBytes = 16;
constexpr TX86Register NativeRegisters[] = {rDI, rSI, rDX, rCX, r8, r9};

int64_t Immediate(const void* address) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(address)); }

bool PassedAsWord(const TVariableStorage& argument) {
  const TVariableType type = argument.Type;
  return (argument.Flags & vfByReference) != 0 || (type != tyComplex && type != tyFloat && type != tyColor);
}

int32_t ValueBytes(const TFloatConfiguration& configuration, TVariableType type) {
  if (type == tyColor) return 16;
  if (type == tyComplex) return 2 * configuration.FloatSize();
  return configuration.FloatSize();
}

// Objects freed while another object's fields are released wait here, so that freeing a long chain takes a
// bounded stack: only the outermost destructor of a thread frees them, one after the other.
thread_local std::vector<void*> PendingReleases;
thread_local bool DrainingReleases = false;

void ReleaseField(void* object, TRunTimeContext* context) noexcept {
  if (object == nullptr) return;
  if (--ObjectHeader(object)->Count > 0) return;
  // Without a context every object is being freed by the registry's teardown.
  if (context == nullptr) return;
  try {
    PendingReleases.push_back(object);
  } catch (...) {
    ReleaseRunTimeObject(object, context);
  }
}

// The destructor entry's body: the object, the context (null in the teardown of all objects) and the layout.
void DestroyObject(void* object, TRunTimeContext* context, const TObjectLayout* layout) noexcept {
  if (layout->Destructor != nullptr) reinterpret_cast<void (*)(void*)>(const_cast<void*>(layout->Destructor))(object);
  TStorageAllocator& fields = *layout->Fields;
  auto* bytes = static_cast<uint8_t*>(object);
  for (int32_t item = 0; item < fields.Count(); ++item) {
    if (fields.Kind(item) != TStorageAllocator::ikObjectReference || !fields.Placed(item)) continue;
    auto** slots = reinterpret_cast<void**>(bytes + fields.Offset(item));
    const int64_t count = fields.ElementCount(item);
    // An array of objects is only cleared: the registry frees its objects with the context.
    if (count == 1) ReleaseField(slots[0], context);
    for (int64_t k = 0; k < count; ++k) slots[k] = nullptr;
  }
  fields.FinalizeStorage(object, context);
  if (DrainingReleases) return;
  DrainingReleases = true;
  while (!PendingReleases.empty()) {
    void* next = PendingReleases.back();
    PendingReleases.pop_back();
    ReleaseRunTimeObject(next, context);
  }
  DrainingReleases = false;
}

// Numbers of the arbitrary-precision fields of a new object, and its dynamic arrays at the empty array.
void InitializeObject(void* object, TStorageAllocator* fields, TRunTimeContext* context) noexcept {
  RunGuarded([&] { fields->InitializeStorage(object, *static_cast<void**>(object), context); });
}

}  // namespace

// ---- TSystemClass

TSystemClass::TSystemClass(const std::string& name, TSystemClass* parent) : FParent(parent) {
  SetName(name);
  AddImplicitFunctions(FFunctions, this);
  if (parent != nullptr) {
    FFunctions.Inherit(&parent->FFunctions);
    FVariables.Inherit(&parent->FVariables);
  }
  FMethodRefs.resize(static_cast<size_t>(FFunctions.Count()));
}

TSystemClass::~TSystemClass() = default;

TFunctionDeclaration* TSystemClass::AddMethodEx(const std::string& name, const void* routineDouble,
                                                const void* routineExtended, const void* routineArbitrary,
                                                const TNativeArguments& argumentTypes, TVariableType resultType) {
  auto function = std::make_unique<TFunctionDeclaration>(name, resultType, TSourcePosition{});
  for (size_t k = 0; k < argumentTypes.size() && argumentTypes[k] != tyUnknown; ++k) {
    const std::string argumentName = "a" + std::to_string(k);
    std::unique_ptr<TVariableStorage> argument =
        argumentTypes[k] == tyObject ? std::make_unique<TVariableStorage>(argumentName, this, TSourcePosition{})
                                     : std::make_unique<TVariableStorage>(argumentName, argumentTypes[k], TSourcePosition{});
    // Numbers and colours reach the routine as a pointer to the caller's value.
    argument->Flags |= vfMayByReference;
    function->AddArgument(std::move(argument));
  }
  if (SameName(name, GetClassName())) function->Flags |= ffConstructor;
  if (resultType == tyObject) {
    function->ReturnClass = this;
    function->ReturnClassName = GetClassName();
  }
  function->Finish();
  TFunctionDeclaration* overridden = FFunctions.FindOverridden(*function);
  TFunctionDeclaration* added = FFunctions.Add(std::move(function));
  if (overridden != nullptr && overridden->IsVirtual() && added->IsVirtual()) {
    // An override keeps the slot of what it overrides.
    added->Slot = overridden->Slot;
    --FFunctions.NextSlot;
  }
  FMethodRefs.resize(static_cast<size_t>(FFunctions.Count()));
  FMethodRefs.back() = {routineDouble, routineExtended, routineArbitrary};
  return added;
}

TFunctionDeclaration* TSystemClass::AddMethod(const std::string& name, const void* routine,
                                              const TNativeArguments& argumentTypes, TVariableType resultType) {
  return AddMethodEx(name, routine, routine, routine, argumentTypes, resultType);
}

TVariableStorage* TSystemClass::AddField(const std::string& name, TVariableType type) {
  return FVariables.Add(std::make_unique<TVariableStorage>(name, type));
}

const void* TSystemClass::MethodRoutine(int32_t index, uint8_t floatType) const {
  const int32_t local = FFunctions.LocalIndex(index);
  if (local < 0 || local >= static_cast<int32_t>(FMethodRefs.size()) || floatType > ftArbitrary) return nullptr;
  return FMethodRefs[static_cast<size_t>(local)][floatType];
}

const void* TSystemClass::DestructorRoutine() const {
  for (const TSystemClass* c = this; c != nullptr; c = c->FParent)
    if (const TFunctionDeclaration* destructor = c->FFunctions.FindOwn("~" + c->GetClassName()))
      return c->MethodRoutine(destructor->Index, ftDouble);
  return nullptr;
}

std::unique_ptr<TCodeContextProvider> TSystemClass::CreateCodeContext(TLinkContext& linkContext, TParamList*,
                                                                      TClassInstanceList*) {
  return std::make_unique<TSystemContextProvider>(CreateLinkContext(linkContext));
}

std::unique_ptr<TSystemLinkContext> TSystemClass::CreateLinkContext(TLinkContext& linkContext) {
  return std::make_unique<TSystemLinkContext>(*this, linkContext);
}

TSystemClass* GetObjectClass() {
  static TSystemObjectClass* objectClass = new TSystemObjectClass;
  return objectClass;
}

// ---- TSystemLinkContext

TSystemLinkContext::TSystemLinkContext(TSystemClass& declaration, TLinkContext& linkContext)
    : FClass(declaration),
      FLinkContext(linkContext),
      FCode(std::make_unique<TExecutableCodeAssembler>(linkContext.FloatConfiguration())),
      FStorage(&linkContext.FloatConfiguration()) {
  LayOutClassFields(*declaration.GetVariables(), FStorage);
  TFunctionList& functions = *declaration.GetFunctions();
  FMethodTable.assign(static_cast<size_t>(functions.MethodTableSize()), nullptr);
  if (TSystemClass* parent = declaration.Parent()) {
    FParentContext = parent->GetCodeContext(linkContext);
    auto* const* parentTable = static_cast<void* const*>(FParentContext->GetMethodTable());
    FMethodTable[0] = const_cast<void**>(parentTable);
    for (int32_t slot = 0; slot < parent->GetFunctions()->NextSlot; ++slot)
      FMethodTable[static_cast<size_t>(slot) + 2] = parentTable[slot];
  }
  FMethodTable[1] = const_cast<IClassId*>(&declaration.Id());
  FLayout.Fields = &FStorage;
  FLayout.Destructor = declaration.DestructorRoutine();

  FFunctionCode.assign(static_cast<size_t>(functions.Count()), -1);
  FFunctionCode[0] = EmitConstructorEntry(*FCode, FStorage, GetMethodTable());
  FFunctionCode[1] = EmitDestructorEntry(*FCode, FLayout);
  const uint8_t floatType = linkContext.FloatConfiguration().FloatType();
  for (int32_t local = 2; local < functions.Count(); ++local) {
    const TFunctionDeclaration& function = *functions.Item(local);
    if (const void* routine = declaration.MethodRoutine(function.Index, floatType))
      FFunctionCode[static_cast<size_t>(local)] = EmitNativeStub(*FCode, routine, function, this);
  }
  const uint8_t* code = FCode->GetCode();
  for (int32_t local = 0; local < functions.Count(); ++local) {
    const TFunctionDeclaration& function = *functions.Item(local);
    const int32_t offset = FFunctionCode[static_cast<size_t>(local)];
    if (function.IsVirtual() && function.Slot >= 0 && offset >= 0)
      FMethodTable[static_cast<size_t>(function.Slot) + 2] = const_cast<uint8_t*>(code + offset);
  }
}

TSystemLinkContext::~TSystemLinkContext() = default;

const void* TSystemLinkContext::FunctionAddress(int32_t index) {
  const int32_t local = FClass.GetFunctions()->LocalIndex(index);
  if (local < 0 || local >= static_cast<int32_t>(FFunctionCode.size()) || FFunctionCode[static_cast<size_t>(local)] < 0)
    return nullptr;
  return FCode->Bytes() + FFunctionCode[static_cast<size_t>(local)];
}

void TSystemLinkContext::ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) {
  // Fields are addressed by their offsets directly: only calls are linked.
  if (reference.Kind != erCall) return;
  if (FClass.GetFunctions()->LocalIndex(reference.Id) < 0) {
    if (FParentContext == nullptr) throw EInternalCompilerError("A call of a function no class has");
    FParentContext->ResolveExternalRef(code, reference);
    return;
  }
  const void* target = FunctionAddress(reference.Id);
  PatchRelativeCall(code, reference, target != nullptr ? target : StoppedStub());
}

ICodeGeneratorContext* TSystemLinkContext::FindClassContext(TClassDeclaration* declaration) {
  if (declaration == &FClass) return this;
  return declaration->GetCodeContext(FLinkContext);
}

void TSystemLinkContext::CompileFunction(int32_t, TByteCodeList&, TStorageAllocator&) {
  throw EInternalCompilerError("A built-in class compiles no functions");
}

void TSystemLinkContext::CompileSection(const std::string&, TByteCodeList&) {
  throw EInternalCompilerError("A built-in class compiles no sections");
}

// ---- code shared by built-in and compiled classes

void LayOutClassFields(TVariableList& variables, TStorageAllocator& storage) {
  std::vector<TStorageVariableInfo> infos;
  for (int32_t i = 0; i < variables.TotalCount(); ++i) {
    const TVariableStorage& variable = *variables.GetGlobal(i);
    TStorageVariableInfo info;
    info.StorageType = variable.StorageType();
    info.ObjectVariable = variable.Type == tyObject;
    info.ByReference = (variable.Flags & vfByReference) != 0;
    info.Position = variable.Position;
    infos.push_back(info);
  }
  storage.Reset(&infos, -1);
  storage.StorageSize();
}

int32_t EmitNativeStub(TExecutableCodeAssembler& code, const void* routine, const TFunctionDeclaration& function,
                       const void* linkContext) {
  TX86Assembler& a = code.Assembler();
  const TFloatConfiguration& configuration = code.FloatConfiguration();
  const int32_t start = a.Align(16);
  const int32_t count = function.ArgumentCount;
  if (count > 3) throw EInternalCompilerError("A native method with more than three arguments");
  const TVariableType result = function.ReturnType;
  if (result == tyComplex || (result == tyFloat && configuration.FloatType() == ftArbitrary))
    throw EInternalCompilerError("A native method with a result compiled code cannot take");
  // On entry the return address is at RSP, the last argument's slot above it.
  int32_t next = 0;
  a.MovRegReg(w64, NativeRegisters[next++], RegStorage);
  for (int32_t k = 0; k < count; ++k) {
    const TVariableStorage& argument = *function.Locals.Item(k);
    const int32_t slot = 8 + (count - 1 - k) * ArgumentSlot;
    const TX86Register r = NativeRegisters[next++];
    if (!PassedAsWord(argument)) {
      a.LeaRegMem(w64, r, MakeBaseOperand(rSP, slot + ArgumentSlot - ValueBytes(configuration, argument.Type)));
    } else if (argument.Type == tyInt) {
      a.MovRegMem(w32, r, MakeBaseOperand(rSP, slot + 8));
    } else if (argument.Type == tyBool && (argument.Flags & vfByReference) == 0) {
      // System V wants a bool zero-extended; compiled code leaves the upper bits of its register as they are.
      a.MovRegMem(w32, r, MakeBaseOperand(rSP, slot + 8));
      a.AndRegImm(w32, r, 0xFF);
    } else {
      a.MovRegMem(w64, r, MakeBaseOperand(rSP, slot + 8));
    }
  }
  if ((function.Flags & ffConstructor) != 0)
    a.MovRegImm64(NativeRegisters[next++], Immediate(linkContext));
  else if (result == tyColor)
    a.LeaRegMem(w64, NativeRegisters[next++], MakeBaseOperand(rSP, 8 + count * ArgumentSlot + SavedObjectBytes));
  a.SubRegImm(w64, rSP, 8);
  EmitOutCall(a, routine);
  if (result == tyFloat && configuration.FloatType() == ftDouble) {
    // System V returns a double in XMM0; compiled code takes float results on the x87 stack.
    a.MovsdMemReg(MakeBaseOperand(rSP, 0), xmm0);
    a.FldMem64(MakeBaseOperand(rSP, 0));
  }
  a.AddRegImm(w64, rSP, 8);
  a.Ret(count * ArgumentSlot);
  return start;
}

int32_t EmitConstructorEntry(TExecutableCodeAssembler& code, TStorageAllocator& fields, const void* methodTable) {
  TX86Assembler& a = code.Assembler();
  const int32_t start = a.Align(16);
  bool numbers = false;
  for (int32_t item = 0; item < fields.Count(); ++item) numbers = numbers || fields.NumberObjects(item) > 0;
  a.MovRegImm(w32, rDI, fields.StorageSize());
  a.MovRegReg(w64, rSI, RegContext);
  a.SubRegImm(w64, rSP, 8);
  EmitOutCall(a, reinterpret_cast<const void*>(&NewRunTimeObject));
  a.AddRegImm(w64, rSP, 8);
  a.MovRegImm64(RegCallTarget, Immediate(methodTable));
  a.MovMemReg(w64, MakeBaseOperand(rAX, -8), RegCallTarget);
  // The object's first word is the owner of the code that creates it, for messages and printing.
  a.MovRegMem(w64, RegCallTarget, MakeBaseOperand(RegStorage, 0));
  a.MovMemReg(w64, MakeBaseOperand(rAX, 0), RegCallTarget);
  // The allocation is zero-filled: objects are null already; dynamic arrays start at the empty array.
  for (int32_t item = 0; item < fields.Count(); ++item) {
    if (fields.Kind(item) != TStorageAllocator::ikDynamicArray || !fields.Placed(item)) continue;
    const uint32_t descriptor = ElementDescriptor(code.FloatConfiguration(), fields.ElementType(item));
    a.LeaRegMem(w64, RegCallTarget, MakeBaseOperand(RegContext, EmptyArrayOffset(descriptor)));
    a.MovMemReg(w64, MakeBaseOperand(rAX, fields.Offset(item)), RegCallTarget);
  }
  if (numbers) {
    a.PushReg(rAX);
    a.MovRegReg(w64, rDI, rAX);
    a.MovRegImm64(rSI, Immediate(&fields));
    a.MovRegReg(w64, rDX, RegContext);
    EmitOutCall(a, reinterpret_cast<const void*>(&InitializeObject));
    a.PopReg(rAX);
  }
  a.Ret();
  return start;
}

int32_t EmitDestructorEntry(TExecutableCodeAssembler& code, const TObjectLayout& layout) {
  TX86Assembler& a = code.Assembler();
  const int32_t start = a.Align(16);
  // Called from C++ with the object and the context or null: no formula code, no control words, no
  // abort test, since the context may be missing.
  a.MovRegImm64(rDX, Immediate(&layout));
  a.SubRegImm(w64, rSP, 8);
  a.MovRegImm64(RegCallTarget, Immediate(reinterpret_cast<const void*>(&DestroyObject)));
  a.CallReg(RegCallTarget);
  a.AddRegImm(w64, rSP, 8);
  a.Ret();
  return start;
}

}  // namespace zv
