/*
 * Turns one entry's trees into machine code and links the parts. Generate clears the previous
 * result, runs the byte-code generator, which hands its code back through CompileSection and
 * CompileFunction, then emits the class entries, fills the method table and links the calls put
 * off meanwhile. Sections become routines kept by name; functions share one executable buffer and
 * are found by their offsets in FFunctionCode. A class also takes inherited slots from its
 * parent's back end, and if that one is still generating, the child waits in its FWaiting list for
 * CompleteTable.
 */
#include "compiler/CompBackEnd.h"

#include "compiler/CompByteCodeGen.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompObjects.h"
#include "compiler/CompX86Generator.h"

namespace zv {

// The link context is held by reference, so it must outlive this object.
TCompilerBackEnd::TCompilerBackEnd(TLinkContext& linkContext, ISettingExpressionContext* settingContext)
    : FLinkContext(linkContext), FSettingContext(settingContext), FGlobals(&linkContext.FloatConfiguration()) {
  FConstantPool = std::make_unique<TConstantAllocator>(&linkContext.FloatConfiguration());
  FCode = std::make_unique<TExecutableCodeAssembler>(linkContext.FloatConfiguration());
}

TCompilerBackEnd::~TCompilerBackEnd() { StopWaiting(); }

// Cuts the links in both directions, so that no other back end keeps a pointer to one that is
// destroyed or generated anew. The children are only released here; their tables are not filled.
void TCompilerBackEnd::StopWaiting() {
  if (FWaitingOn != nullptr) std::erase(FWaitingOn->FWaiting, this);
  FWaitingOn = nullptr;
  for (TCompilerBackEnd* child : FWaiting) child->FWaitingOn = nullptr;
  FWaiting.clear();
  FTableComplete = false;
}

// The result stays owned by FRoutines: it is valid until the next Generate or until a section of
// the same name is compiled again.
TRoutineAssembler* TCompilerBackEnd::FindRoutine(const std::string& name) const {
  const auto found = FRoutines.find(name);
  return found == FRoutines.end() ? nullptr : found->second.get();
}

void TCompilerBackEnd::Generate(ICompilerFrontEnd* frontEnd, TParamList* params, uint8_t options,
                                TClassInstanceList* instances) {
  FRoutines.clear();
  FOwnedInstances.clear();
  FInstances = nullptr;
  FCode->Reset();
  FDeferred.clear();
  FConstantPool->Reset();
  // FWaitingOn may point to the parent that FParentProvider owns, so the link is cut while that
  // parent still exists.
  StopWaiting();
  FParentContext = nullptr;
  FParentProvider.reset();
  FFunctionCode.clear();
  FMethodTable.clear();
  FClass = nullptr;
  FGlobals.Reset(nullptr, -1);
  // A formula's generation frees every class instance of the previous one; a class is generated inside
  // the link context of the formula that uses it.
  if (frontEnd == nullptr || frontEnd->GetOwnerClassCompiler() == nullptr) FLinkContext.Clear();
  if (frontEnd == nullptr) return;
  FFrontEnd = frontEnd;
  FParams = params;
  // Runs on a normal return and on an exception alike. After generation FFrontEnd and FParams are
  // therefore null, and methods called later must work from FClass.
  struct TClear {
    TCompilerBackEnd& Owner;
    ~TClear() {
      Owner.FFrontEnd = nullptr;
      Owner.FParams = nullptr;
      Owner.FGenerating = false;
    }
  } clear{*this};
  FGenerating = true;
  TFunctionList& functions = *frontEnd->GetFunctions();
  // -1 marks a function without code, as 0 is a valid offset.
  FFunctionCode.assign(static_cast<size_t>(functions.TotalCount()), -1);
  FClass = frontEnd->GetOwnerClassCompiler();
  // Entry 0 points to the parent's slots, entry 1 to the class id, and slot n lies at n + 2.
  // GetMethodTable returns the address of slot 0, so the first two entries lie just before it.
  FMethodTable.assign(static_cast<size_t>(functions.MethodTableSize()), nullptr);
  if (FClass != nullptr) FMethodTable[1] = const_cast<IClassId*>(&FClass->Id());
  if ((options & goNoInstances) == 0) {
    if (instances != nullptr) {
      // Instances passed in are borrowed: the caller must keep them for as long as this
      // generation's code contexts are asked for.
      FInstances = instances;
    } else {
      // Parameters that are not classes get a null element, so instance i belongs to parameter i,
      // as GetClassParamContext expects.
      for (int32_t i = 0; params != nullptr && i < params->Count(); ++i)
        FOwnedInstances.push_back(CreateClassParamInstance(*params->GetParam(i), FLinkContext));
      FInstances = &FOwnedInstances;
    }
  }
  FPositionList = ErrorManager().NewPositionList(frontEnd->GetFileName());
  TByteCodeGenerator generator(*this);
  generator.GenerateAll();
  // The generator may not have needed the parent, but the inherited slots must be in the table
  // before FillMethodTable writes this class's overrides over them.
  EnsureParent();
  EmitEntries();
  FillMethodTable();
  // Cleared before ResolveDeferred, or ResolveExternalRef would put the same references back into
  // FDeferred.
  FGenerating = false;
  if (FWaitingOn == nullptr) CompleteTable();
  ResolveDeferred();
}

// Looks the parent up once and then returns the stored context. After generation FFrontEnd is
// null, so a parent not found by then stays null.
ICodeGeneratorContext* TCompilerBackEnd::EnsureParent() {
  if (FParentContext != nullptr || FFrontEnd == nullptr || FClass == nullptr) return FParentContext;
  TClassDeclaration* parent = FFrontEnd->GetBaseClassCompiler();
  if (parent == nullptr) return nullptr;
  const TParamInfoList* declarations = FFrontEnd->GetParams();
  if (FInstances != nullptr || (declarations != nullptr && declarations->Overrides())) {
    // The parent's code sees this entry's parameters and class-parameter instances.
    FParentProvider = parent->CreateCodeContext(FLinkContext, FParams, FInstances);
    FParentContext = FParentProvider->GetCodeContext();
  } else {
    FParentContext = parent->GetCodeContext(FLinkContext);
  }
  CopyParentEntries();
  auto* parentBackEnd = dynamic_cast<TCompilerBackEnd*>(FParentContext);
  // The copy just made may lack the parent's own functions; being on its list gets the copy
  // repeated when the parent ends.
  if (parentBackEnd != nullptr && !parentBackEnd->FTableComplete) {
    parentBackEnd->FWaiting.push_back(this);
    FWaitingOn = parentBackEnd;
  }
  return FParentContext;
}

// The parent's pointer already refers to its slot 0, hence no + 2 on the reading side. With 6
// entries in this table, slots 0 to 3 can be copied.
void TCompilerBackEnd::CopyParentEntries() {
  auto* const* parentTable = static_cast<void* const*>(FParentContext->GetMethodTable());
  FMethodTable[0] = const_cast<void**>(parentTable);
  const int32_t inherited = FParentContext->GetClassDeclaration()->GetFunctions()->NextSlot;
  for (int32_t slot = 0; slot < inherited && static_cast<size_t>(slot) + 2 < FMethodTable.size(); ++slot)
    FMethodTable[static_cast<size_t>(slot) + 2] = parentTable[slot];
}

void TCompilerBackEnd::CompleteTable() {
  FTableComplete = true;
  std::vector<TCompilerBackEnd*> waiting;
  waiting.swap(FWaiting);
  for (TCompilerBackEnd* child : waiting) {
    // A child still generating then finds no wait at the end of its Generate and completes itself.
    child->FWaitingOn = nullptr;
    // Copying again also overwrites the slots this child overrides, so FillMethodTable has to
    // follow.
    child->CopyParentEntries();
    child->FillMethodTable();
    // A child still being generated completes at its own end.
    if (!child->FGenerating) child->CompleteTable();
  }
}

void TCompilerBackEnd::EmitEntries() {
  if (FClass == nullptr) return;
  TFunctionList& functions = *FFrontEnd->GetFunctions();
  // The entry is built from the table's address before the slots are filled, so FMethodTable must
  // not be resized after this.
  if (functions.Count() > 0 && (functions.Item(0)->Flags & ffConstructorEntry) != 0)
    FFunctionCode[0] = EmitConstructorEntry(*FCode, FGlobals, GetMethodTable());
  if (functions.Count() > 1 && (functions.Item(1)->Flags & ffDestructorEntry) != 0) {
    // A compiled class has no destructor function: its entry only releases the fields.
    FLayout = TObjectLayout{&FGlobals, nullptr};
    FFunctionCode[1] = EmitDestructorEntry(*FCode, FLayout);
  }
}

void TCompilerBackEnd::FillMethodTable() {
  // Taking the code address resolves the references of the code and makes it executable.
  const uint8_t* code = FCode->Size() > 0 ? FCode->GetCode() : nullptr;
  if (code == nullptr) return;
  // A parent's CompleteTable can call this after the child's Generate has cleared FFrontEnd, so a
  // class reads its own declaration.
  TFunctionList& functions = FClass != nullptr ? *FClass->GetFunctions() : *FFrontEnd->GetFunctions();
  for (int32_t local = 0; local < functions.Count(); ++local) {
    const TFunctionDeclaration& function = *functions.Item(local);
    if (!function.IsVirtual() || function.Slot < 0 || function.Index >= static_cast<int32_t>(FFunctionCode.size()))
      continue;
    // A function without code leaves its slot as it was, inherited or null. With slot 3 and offset
    // 64, entry 5 becomes code + 64.
    const int32_t offset = FFunctionCode[static_cast<size_t>(function.Index)];
    if (offset >= 0 && static_cast<size_t>(function.Slot) + 2 < FMethodTable.size())
      FMethodTable[static_cast<size_t>(function.Slot) + 2] = const_cast<uint8_t*>(code + offset);
  }
}

void TCompilerBackEnd::ResolveDeferred() {
  std::vector<TExternalRef> deferred;
  deferred.swap(FDeferred);
  // Block is a plain pointer to the calling code, which must still exist here.
  for (const TExternalRef& reference : deferred) {
    auto* block = dynamic_cast<TExecutableCodeAssembler*>(reference.Block);
    if (block == nullptr) throw EInternalCompilerError("A deferred call outside executable code");
    const TCodePatchWindow window(*block);
    ResolveExternalRef(*block, reference);
  }
}

const void* TCompilerBackEnd::FunctionAddress(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(FFunctionCode.size()) || FFunctionCode[static_cast<size_t>(index)] < 0)
    return nullptr;
  // The buffer stays where it is once written; its references may still be being resolved.
  return FCode->Bytes() + FFunctionCode[static_cast<size_t>(index)];
}

ICodeGeneratorContext* TCompilerBackEnd::FindClassContext(TClassDeclaration* declaration) {
  if (declaration == nullptr) throw EInternalCompilerError("A class context without class");
  if (FClass != nullptr && declaration == FClass) return this;
  // An ancestor is reached through the parent chain, so that the parent instance made with this
  // entry's parameters is found rather than the cached one.
  if (FClass != nullptr && FClass->IsDescendantOf(declaration))
    if (ICodeGeneratorContext* parent = EnsureParent()) return parent->FindClassContext(declaration);
  return declaration->GetCodeContext(FLinkContext);
}

ICodeGeneratorContext* TCompilerBackEnd::GetClassParamContext(const std::string& name) {
  const int32_t index = FParams != nullptr ? FParams->IndexOf(name, nsParameters) : -1;
  if (index >= 0 && FInstances != nullptr && index < static_cast<int32_t>(FInstances->size()))
    if (TCodeContextProvider* instance = (*FInstances)[static_cast<size_t>(index)].get())
      return instance->GetCodeContext();
  // Without instances: the cached code of the declaration's default class.
  const TParamInfoList* declarations = FFrontEnd != nullptr ? FFrontEnd->GetParams() : nullptr;
  const int32_t declared = declarations != nullptr ? declarations->IndexOf(name, nsParameters) : -1;
  const auto* info = declared >= 0 ? dynamic_cast<const TClassParamInfo*>(declarations->GetItem(declared)) : nullptr;
  const auto* reference =
      info != nullptr ? dynamic_cast<const TConcreteClassParamReference*>(info->DefaultClass.get()) : nullptr;
  if (reference == nullptr) return nullptr;
  return reference->Declaration()->GetCodeContext(FLinkContext);
}

std::unique_ptr<TCodeContextProvider> CreateClassParamInstance(TParam& param, TLinkContext& linkContext) {
  auto* classParam = dynamic_cast<TClassParam*>(&param);
  if (classParam == nullptr) return nullptr;
  // A reference that is not concrete gives null too, and GetClassParamContext then falls back to
  // the default class.
  const auto* reference = dynamic_cast<const TConcreteClassParamReference*>(classParam->ClassReference());
  if (reference == nullptr) return nullptr;
  return reference->Declaration()->CreateCodeContext(linkContext, &classParam->Params(), nullptr);
}

void TCompilerBackEnd::CompileSection(const std::string& name, TByteCodeList& code) {
  auto generator = CreateX86CodeGenerator(FLinkContext.FloatConfiguration(), FLinkContext.ConfigurationFlags(), &FGlobals);
  generator->SetPositionList(FPositionList.get());
  generator->SetSection(name);
  // Detach hands the routine over, since the generator that holds it ends with this call.
  FRoutines[name] = generator->Generate(code).Detach();
}

void TCompilerBackEnd::CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) {
  auto generator = CreateX86CodeGenerator(FLinkContext.FloatConfiguration(), FLinkContext.ConfigurationFlags(), &locals);
  generator->SetPositionList(FPositionList.get());
  // The body is generated before the prologue is emitted, so the prologue sees the frame as
  // generation left it in locals.
  TRoutineAssembler& routine = generator->Generate(code);
  // The arguments lie above the frame's reserved slot.
  const int32_t argumentBytes = locals.ReservedOffset();
  const TFunctionDeclaration* function =
      FFrontEnd != nullptr && index >= 0 && index < FFrontEnd->GetFunctions()->TotalCount()
          ? FFrontEnd->GetFunctions()->GetGlobal(index)
          : nullptr;
  const int32_t start = EmitRoutinePrologue(*FCode, locals, argumentBytes, function ? function->ArgumentCount : 0);
  FCode->AppendRoutine(routine);
  EmitRoutineEpilogue(*FCode, locals, argumentBytes, function ? function->ReturnType : tyUnknown);
  // Recorded only once the epilogue is out: if an earlier step throws, the function still counts
  // as having no code.
  if (index >= 0 && index < static_cast<int32_t>(FFunctionCode.size())) FFunctionCode[static_cast<size_t>(index)] = start;
}

// Storage references become offsets into FGlobals. Calls are linked here, put off while this class
// is generating, or passed up to the parent that owns the function.
void TCompilerBackEnd::ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) {
  if (reference.Kind == erStorage) {
    code.PatchInt32(reference.Offset, FGlobals.Offset(reference.Id));
    return;
  }
  TFunctionList* functions = FFrontEnd != nullptr ? FFrontEnd->GetFunctions() : nullptr;
  // The called function may have no offset yet. References from this entry's own buffer are not
  // put off.
  if (FClass != nullptr && FGenerating && &code != FCode.get()) {
    // Other code calls this class while it is being generated: linked at the end of the generation.
    TExternalRef deferred = reference;
    deferred.Block = &code;
    FDeferred.push_back(deferred);
    return;
  }
  if (FClass != nullptr && functions == nullptr) functions = FClass->GetFunctions();
  // A negative local index means an ancestor's function; the parent applies the same rules and may
  // put the call off itself.
  if (functions != nullptr && functions->LocalIndex(reference.Id) < 0) {
    if (EnsureParent() == nullptr) throw EInternalCompilerError("A call of a function no class has");
    FParentContext->ResolveExternalRef(code, reference);
    return;
  }
  // A call of one of the entry's functions; one without code (its frame overflowed) ends the run.
  const void* target = FunctionAddress(reference.Id);
  PatchRelativeCall(code, reference, target != nullptr ? target : StoppedStub());
}

}  // namespace zv
