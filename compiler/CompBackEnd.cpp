#include "compiler/CompBackEnd.h"

#include <limits>

#include "compiler/CompByteCodeGen.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompObjects.h"
#include "compiler/CompX86Generator.h"

namespace zv {

TCompilerBackEnd::TCompilerBackEnd(TLinkContext& linkContext, ISettingExpressionContext* settingContext)
    : FLinkContext(linkContext), FSettingContext(settingContext), FGlobals(&linkContext.FloatConfiguration()) {
  FConstantPool = std::make_unique<TConstantAllocator>(&linkContext.FloatConfiguration());
  FCode = std::make_unique<TExecutableCodeAssembler>(linkContext.FloatConfiguration());
}

TCompilerBackEnd::~TCompilerBackEnd() = default;

TRoutineAssembler* TCompilerBackEnd::FindRoutine(const std::string& name) const {
  const auto found = FRoutines.find(name);
  return found == FRoutines.end() ? nullptr : found->second.get();
}

void TCompilerBackEnd::Generate(ICompilerFrontEnd* frontEnd, TParamList* params) {
  FRoutines.clear();
  FCode->Reset();
  FConstantPool->Reset();
  FFunctionCode.clear();
  FGlobals.Reset(nullptr, -1);
  if (frontEnd == nullptr) return;
  FFrontEnd = frontEnd;
  FParams = params;
  FFunctionCode.assign(static_cast<size_t>(frontEnd->GetFunctions()->TotalCount()), -1);
  FPositionList = ErrorManager().NewPositionList(frontEnd->GetFileName());
  struct TClear {
    TCompilerBackEnd& Owner;
    ~TClear() {
      Owner.FFrontEnd = nullptr;
      Owner.FParams = nullptr;
    }
  } clear{*this};
  TByteCodeGenerator generator(*this);
  generator.GenerateAll();
  // Calls between functions resolve as the code becomes executable.
  if (FCode->Size() > 0) FCode->GetCode();
}

void TCompilerBackEnd::CompileSection(const std::string& name, TByteCodeList& code) {
  auto generator = CreateX86CodeGenerator(FLinkContext.FloatConfiguration(), FLinkContext.ConfigurationFlags(), &FGlobals);
  generator->SetPositionList(FPositionList.get());
  generator->SetSection(name);
  FRoutines[name] = generator->Generate(code).Detach();
}

void TCompilerBackEnd::CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) {
  auto generator = CreateX86CodeGenerator(FLinkContext.FloatConfiguration(), FLinkContext.ConfigurationFlags(), &locals);
  generator->SetPositionList(FPositionList.get());
  TRoutineAssembler& routine = generator->Generate(code);
  // The arguments lie above the frame's reserved slot.
  const int32_t argumentBytes = locals.ReservedOffset();
  const TFunctionDeclaration* function =
      FFrontEnd != nullptr && index >= 0 && index < FFrontEnd->GetFunctions()->TotalCount()
          ? FFrontEnd->GetFunctions()->GetGlobal(index)
          : nullptr;
  const int32_t start = EmitRoutinePrologue(*FCode, locals, argumentBytes, function ? function->ArgumentCount : 0);
  FCode->AppendRoutine(routine);
  EmitRoutineEpilogue(*FCode, locals, argumentBytes);
  if (index >= 0 && index < static_cast<int32_t>(FFunctionCode.size())) FFunctionCode[static_cast<size_t>(index)] = start;
}

void TCompilerBackEnd::ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) {
  if (reference.Kind == erStorage) {
    code.PatchInt32(reference.Offset, FGlobals.Offset(reference.Id));
    return;
  }
  // A call of one of the entry's functions; one without code (its frame overflowed) ends the run.
  const uint8_t* target = static_cast<const uint8_t*>(StoppedStub());
  if (reference.Id >= 0 && reference.Id < static_cast<int32_t>(FFunctionCode.size()) &&
      FFunctionCode[static_cast<size_t>(reference.Id)] >= 0)
    target = FCode->Bytes() + FFunctionCode[static_cast<size_t>(reference.Id)];
  const auto end = reinterpret_cast<intptr_t>(code.Bytes() + reference.Offset + 4 + reference.TrailingBytes);
  const intptr_t distance = reinterpret_cast<intptr_t>(target) - end;
  if (distance < std::numeric_limits<int32_t>::min() || distance > std::numeric_limits<int32_t>::max())
    throw EInternalCompilerError("A call of generated code is out of reach");
  code.PatchInt32(reference.Offset, static_cast<int32_t>(distance));
}

}  // namespace zv
