/*
 * Encodes stack-machine instructions and collects the machine code generated from them. The Emit
 * methods write into a TByteCodeList at one shared insertion point; a TPlatformCodeGenerator, made
 * by the factory in the hook at the end, turns such a list into a TRoutineAssembler. That routine
 * holds bytes plus two lists, fields to patch and offsets that may fault, all counted from the
 * start of its buffer. A routine can therefore be detached, or its lists rebased behind other
 * code, before its references are patched. TLinkContext pairs the classes of a compile with their
 * providers by index.
 */
#include "compiler/CompCodeClasses.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "compiler/CompObjects.h"
#include "compiler/CompParser.h"
#include "platform/Hook.h"

namespace zv {

// ---- byte code

TByteCodeInstruction& TByteCodeList::Append(TByteCodeOp opcode) {
  // FItems is storage and FCount the logical length, so slots past FCount hold leftovers. Growing
  // here (0 to 256, then 512) guarantees the free slot that the shift below needs, and must
  // precede taking iterators, which a resize invalidates.
  if (FCount == static_cast<int32_t>(FItems.size()))
    FItems.resize(std::max<size_t>(FItems.size() * 2, 256));
  const auto at = FItems.begin() + FInsertPoint;
  // With 5 instructions and the point at 3, items 3 and 4 move to 4 and 5 and slot 3 becomes free.
  // At the end of the list nothing moves.
  std::move_backward(at, FItems.begin() + FCount, FItems.begin() + FCount + 1);
  *at = TByteCodeInstruction{};
  at->Opcode = opcode;
  ++FInsertPoint;
  ++FCount;
  // The reference holds only until the next Append, which may reallocate the storage or shift this
  // instruction; callers fill in the operands at once.
  return *at;
}

void TByteCodeList::SetInsertPoint(int32_t index) { FInsertPoint = std::clamp(index, 0, FCount); }

// Drops instructions from the end; a negative count or one not below FCount changes nothing.
// FLabelCount stays, so labels handed out before are not issued again.
void TByteCodeList::Truncate(int32_t count) {
  if (count < 0 || count >= FCount) return;
  FCount = count;
  FInsertPoint = std::min(FInsertPoint, FCount);
}

// Keeps the allocated items for the next list. Label numbering restarts at 0, so labels from
// before must not be mixed with new ones.
void TByteCodeList::Clear() {
  FCount = 0;
  FInsertPoint = 0;
  FLabelCount = 0;
}

// The inverse of the packing in AppendOperand: a Second of 258 (0x102) gives Kind 2 and Flag 1.
// Meaningful only for instructions that were written with an operand.
TByteCodeOperand TByteCodeList::OperandOf(const TByteCodeInstruction& instruction) {
  TByteCodeOperand operand;
  operand.Offset = static_cast<int32_t>(instruction.First);
  operand.Kind = static_cast<uint8_t>(instruction.Second & 0xFF);
  operand.Flag = static_cast<uint8_t>((instruction.Second >> 8) & 0xFF);
  return operand;
}

TByteCodeInstruction& TByteCodeList::AppendOperand(TByteCodeOp opcode, TVariableType type, TByteCodeOperand operand) {
  TByteCodeInstruction& instruction = Append(opcode);
  instruction.Small = type;
  instruction.First = operand.Offset;
  // Kind takes bits 0 to 7 and Flag bits 8 to 15, so comparing Second as a whole compares both.
  instruction.Second = operand.Kind | (operand.Flag << 8);
  return instruction;
}

TByteCodeInstruction& TByteCodeList::AppendPosition(TByteCodeOp opcode, TSourcePosition position) {
  TByteCodeInstruction& instruction = Append(opcode);
  instruction.First = position.Line;
  instruction.Second = position.Column;
  return instruction;
}

void TByteCodeList::EmitLoad(TVariableType type, TByteCodeOperand operand) { AppendOperand(bcLoad, type, operand); }

void TByteCodeList::EmitPushInt(int32_t value) { Append(bcPushInt).First = value; }

// Stores the address itself, not what it points to, so the object must outlive the byte code and
// whatever is generated from it. The same holds for strings, functions and contexts below.
void TByteCodeList::EmitPushPointer(const void* value) {
  Append(bcPushPointer).First = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
}

void TByteCodeList::EmitPushBool(bool value) { Append(bcPushBool).Small = value ? 1 : 0; }

void TByteCodeList::EmitPushString(const char* characters) {
  Append(bcPushString).First = static_cast<int64_t>(reinterpret_cast<intptr_t>(characters));
}

void TByteCodeList::EmitLoadAddress(TByteCodeOperand operand) { AppendOperand(bcLoadAddress, tyPointer, operand); }

void TByteCodeList::EmitPushNull() { Append(bcPushNull); }

void TByteCodeList::EmitPushThis() { Append(bcPushThis); }

void TByteCodeList::EmitStore(TVariableType type, TByteCodeOperand operand) { AppendOperand(bcStore, type, operand); }

void TByteCodeList::EmitDrop() { Append(bcDrop); }

void TByteCodeList::EmitStoreKeep(TVariableType type, TByteCodeOperand operand) {
  AppendOperand(bcStoreKeep, type, operand);
}

void TByteCodeList::EmitBinaryOp(uint8_t op) {
  // Looks at the two instructions before the insertion point, which need not be the end of the
  // list. Anything between the loads, such as a label or a position, prevents the match.
  if (op == boMultiply && FInsertPoint >= 2) {
    TByteCodeInstruction& first = FItems[static_cast<size_t>(FInsertPoint - 2)];
    TByteCodeInstruction& second = FItems[static_cast<size_t>(FInsertPoint - 1)];
    if (first.Opcode == bcLoad && second.Opcode == bcLoad && first.Small == second.Small &&
        first.First == second.First && first.Second == second.Second) {
      // The first load stays and the second becomes the Sqr call, so "load a, load a, multiply"
      // ends as two instructions instead of three. Resetting the slot first clears the old
      // operand; count and insertion point remain right because nothing is added.
      second = TByteCodeInstruction{};
      second.Opcode = bcCallBuiltIn;
      second.Small = static_cast<uint8_t>(TBuiltInCode::Sqr);
      return;
    }
  }
  Append(bcBinaryOp).Small = op;
}

void TByteCodeList::EmitUnaryOp(uint8_t op) { Append(bcUnaryOp).Small = op; }

void TByteCodeList::EmitCallBuiltIn(TBuiltInCode function) {
  Append(bcCallBuiltIn).Small = static_cast<uint8_t>(function);
}

void TByteCodeList::EmitJump(int64_t label) { Append(bcJump).First = label; }

// Both targets are explicit; either may be a label from NewLabel or one of the negative constants
// blExit and blFallThrough.
void TByteCodeList::EmitBranch(int64_t whenTrue, int64_t whenFalse) {
  TByteCodeInstruction& instruction = Append(bcBranch);
  instruction.First = whenTrue;
  instruction.Second = whenFalse;
}

void TByteCodeList::EmitCopyBytes(int32_t count) { Append(bcCopyBytes).First = count; }

void TByteCodeList::EmitCopyFloats(int32_t count) { Append(bcCopyFloats).First = count; }

// The position sits in Second and Third here, not in First and Second as AppendPosition places it,
// because First holds the limit.
void TByteCodeList::EmitCheckIndex(int32_t limit, TSourcePosition position, bool report) {
  TByteCodeInstruction& instruction = Append(bcCheckIndex);
  instruction.First = limit;
  instruction.Second = position.Line;
  instruction.Third = position.Column;
  instruction.Fourth = report ? 1 : 0;
}

void TByteCodeList::EmitRaiseError(uint8_t code, TSourcePosition position) {
  AppendPosition(bcRaiseError, position).Small = code;
}

void TByteCodeList::EmitEndPrint(TSourcePosition position) { AppendPosition(bcEndPrint, position); }

void TByteCodeList::EmitLabel(int64_t label) { Append(bcLabel).First = label; }

void TByteCodeList::EmitBeginCall(const void* function, int64_t flags) {
  TByteCodeInstruction& instruction = Append(bcBeginCall);
  instruction.First = static_cast<int64_t>(reinterpret_cast<intptr_t>(function));
  // Flags go into Third as in EmitCall, so both call instructions are read alike; Second, the
  // context there, stays 0 here.
  instruction.Third = flags;
}

void TByteCodeList::EmitEndArgument() { Append(bcEndArgument); }

void TByteCodeList::EmitCall(const void* function, ICodeGeneratorContext* context, int64_t flags) {
  TByteCodeInstruction& instruction = Append(bcCall);
  instruction.First = static_cast<int64_t>(reinterpret_cast<intptr_t>(function));
  instruction.Second = static_cast<int64_t>(reinterpret_cast<intptr_t>(context));
  instruction.Third = flags;
}

void TByteCodeList::EmitPosition(TSourcePosition position) { AppendPosition(bcPosition, position); }

// ---- formula constants

TFormulaConstants::TFormulaConstants() {
  // The handler captures this object's address, so the five values report to the object they were
  // constructed in.
  const auto changed = [this](TObject* sender) { ValueChanged(sender); };
  Angle.OnChange = changed;
  Center.OnChange = changed;
  Magn.OnChange = changed;
  Skew.OnChange = changed;
  Stretch.OnChange = changed;
}

void TFormulaConstants::SetField(int32_t& field, int32_t value) {
  // An equal value returns before Changed, so setting the same number again notifies nobody.
  if (field == value) return;
  field = value;
  Changed();
}

void TFormulaConstants::Assign(TFormulaConstants& other) {
  // The batch must be opened before the first value is set and committed after the last, so that
  // the owner hears of the whole copy and not of each value.
  TUpdateBatch batch(*this);
  Angle.Assign(other.Angle);
  Center.Assign(other.Center);
  SetHeight(other.Height());
  Magn.Assign(other.Magn);
  SetMaxIter(other.MaxIter());
  Skew.Assign(other.Skew);
  Stretch.Assign(other.Stretch);
  SetWidth(other.Width());
  SetCalculationPurpose(other.CalculationPurpose());
  batch.Commit();
}

// ---- references and error addresses

void TExternalRefList::Add(const TExternalRef& reference) {
  if (FItems.size() == FItems.capacity()) FItems.reserve(std::max<size_t>(FItems.size() * 2, 256));
  FItems.push_back(reference);
}

void TExternalRefList::AddRebased(const TExternalRefList& other, int32_t base) {
  // Iterates over copies, so the other list keeps its own offsets. A reference at 20 in a routine
  // placed at 4096 is added with offset 4116; its target, id and context carry over unchanged.
  for (TExternalRef reference : other.FItems) {
    reference.Offset += base;
    Add(reference);
  }
}

int32_t TErrorAddressList::Find(int32_t offset) const {
  // A linear scan, so pairs may be added in any order.
  for (const TPair& pair : FItems)
    if (pair.Offset == offset) return pair.PositionId;
  return -1;
}

void TErrorAddressList::AddRebased(const TErrorAddressList& other, int32_t base) {
  for (const TPair& pair : other.FItems) FItems.push_back({pair.Offset + base, pair.PositionId});
}

// ---- code buffers

TCodeAssembler::~TCodeAssembler() { ReleaseBuffer(); }

// Clears the fields before freeing, and returns at once without a buffer. A derived destructor can
// thus release the memory first, and the base destructor's second call does nothing.
void TCodeAssembler::ReleaseBuffer() {
  if (FCode == nullptr) return;
  uint8_t* code = FCode;
  const int32_t capacity = FCapacity;
  FCode = nullptr;
  FCapacity = 0;
  FSize = 0;
  FPosition = 0;
  FTaken = false;
  FreeBuffer(code, capacity);
}

// Together with FreeBuffer this forms a pair: a class that overrides one must override the other,
// since memory has to go back to where it came from. The base never returns null.
uint8_t* TCodeAssembler::AllocateBuffer(int32_t size) {
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

void TCodeAssembler::FreeBuffer(uint8_t* buffer, int32_t) { std::free(buffer); }

void TCodeAssembler::Write(const void* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return;
  CheckWritable();
  // Computed in 64 bits, as position plus length could overflow 32.
  const int64_t end = int64_t{FPosition} + length;
  if (end > FCapacity) {
    // The margin of one GrowthStep keeps the rounded capacity within int32_t: the largest end
    // accepted, 2147479551, rounds to 2147479552.
    if (end >= (int64_t{1} << 31) - GrowthStep) throw EInternalCompilerError("Code exceeds 2 GB");
    // Rounds up to the next multiple of 4096 strictly above end: 4097 gives 8192, and 8192 gives
    // 12288.
    const auto capacity = static_cast<int32_t>((end / GrowthStep + 1) * GrowthStep);
    // Allocates before touching the old buffer, so a failed allocation leaves the code intact.
    // Growth moves the code, and pointers from Bytes or GetCode become stale.
    uint8_t* buffer = AllocateBuffer(capacity);
    if (FCode != nullptr) {
      // Copies FSize bytes rather than FPosition, because after a Seek backwards there is code
      // beyond the write position.
      std::memcpy(buffer, FCode, static_cast<size_t>(FSize));
      FreeBuffer(FCode, FCapacity);
    }
    FCode = buffer;
    FCapacity = capacity;
  }
  std::memcpy(FCode + FPosition, bytes, static_cast<size_t>(length));
  FPosition += length;
  // Overwriting in the middle leaves the size alone; only writing past the old end raises it.
  FSize = std::max(FSize, FPosition);
}

// A position outside 0 to Size is ignored without an error. Seeking to Size resumes appending.
void TCodeAssembler::Seek(int32_t position) {
  if (position >= 0 && position <= FSize) FPosition = position;
}

void TCodeAssembler::PatchInt32(int32_t position, int32_t value) {
  // The whole field must lie in written code: with 10 bytes the last valid position is 6. Below 4
  // bytes the limit is negative and every position fails.
  if (position < 0 || position > FSize - 4) throw EInternalCompilerError("Patch outside the code");
  CheckWritable();
  std::memcpy(FCode + position, &value, 4);
}

void TCodeAssembler::PatchRel32(int32_t position, int32_t trailingBytes, intptr_t target) {
  // The processor counts from the end of the instruction. A field at 10 with target 100 gets 86,
  // or 85 when one immediate byte follows. The overload for outside addresses works from the
  // buffer's present address, so its result holds only while the code stays there.
  const intptr_t distance = target - (static_cast<intptr_t>(position) + 4 + trailingBytes);
  if (distance < std::numeric_limits<int32_t>::min() || distance > std::numeric_limits<int32_t>::max())
    throw EInternalCompilerError("A jump or call of generated code is out of reach");
  PatchInt32(position, static_cast<int32_t>(distance));
}

int32_t TCodeAssembler::ReadInt32(int32_t position) const {
  if (position < 0 || position > FSize - 4) throw EInternalCompilerError("Read outside the code");
  int32_t value;
  std::memcpy(&value, FCode + position, 4);
  return value;
}

// Ownership stays here: the pointer is valid until the buffer grows, is released or is moved away.
// It is null while there is no buffer.
uint8_t* TCodeAssembler::GetCode() {
  FTaken = true;
  return FCode;
}

void TCodeAssembler::Reset() {
  FSize = 0;
  FPosition = 0;
  FTaken = false;
}

void TCodeAssembler::MoveTo(TCodeAssembler& target) {
  // The target's old memory goes through its own FreeBuffer, and later so does the memory it
  // receives, so both assemblers must allocate in the same way.
  target.ReleaseBuffer();
  target.FCapacity = FCapacity;
  target.FCode = FCode;
  target.FSize = FSize;
  // The target continues at the end of the code, even if this buffer had been sought back.
  target.FPosition = FSize;
  target.FTaken = FTaken;
  FCapacity = 0;
  FCode = nullptr;
  FSize = 0;
  FPosition = 0;
  FTaken = false;
}

TRoutineAssembler::~TRoutineAssembler() { ReleaseBuffer(); }

// Must be called before the instruction is written, unlike AddExternalRef, which is called after
// its field.
void TRoutineAssembler::AddErrorAddress(int32_t positionId) { FErrorAddresses.Add(Position(), positionId); }

void TRoutineAssembler::AddExternalRef(uint8_t kind, uintptr_t target, int32_t id, ICodeLinkContext* context) {
  TExternalRef reference;
  reference.Kind = kind;
  // After a field written at 21 to 24 the position is 25, giving offset 21. TrailingBytes stays 0,
  // so this suits fields that end their instruction.
  reference.Offset = Position() - 4;
  reference.Id = id;
  reference.Target = target;
  reference.Context = context;
  FExternalRefs.Add(reference);
}

void TRoutineAssembler::Reset() {
  TCodeAssembler::Reset();
  FExternalRefs.Clear();
  FErrorAddresses.Clear();
  FIterateLoadSize = 0;
  FLeavesIterateOnFpu = false;
  FIterateStoreSize = 0;
  FIterateOnlyAtEnds = false;
  // Depth -1 and SSE in use are the cautious answers: IsX87Only stays false until a generator has
  // set both.
  FFpuDepthUsed = -1;
  FUsesSse = true;
  FPixelLoads.clear();
  FPixelUnchanged = false;
  FLoopJoints = {};
}

std::unique_ptr<TRoutineAssembler> TRoutineAssembler::Detach() {
  auto routine = std::make_unique<TRoutineAssembler>();
  // The buffer changes hands without being copied, so recorded offsets and even addresses in it
  // stay valid. This assembler allocates a new one on its next Write.
  MoveTo(*routine);
  routine->FIterateLoadSize = FIterateLoadSize;
  routine->FLeavesIterateOnFpu = FLeavesIterateOnFpu;
  routine->FIterateStoreSize = FIterateStoreSize;
  routine->FIterateOnlyAtEnds = FIterateOnlyAtEnds;
  routine->FFpuDepthUsed = FFpuDepthUsed;
  routine->FUsesSse = FUsesSse;
  routine->FPixelLoads = std::move(FPixelLoads);
  routine->FPixelUnchanged = FPixelUnchanged;
  // The replacement carries the default -1 for "none" in its position fields, where 0 would be a
  // real offset.
  routine->FLoopJoints = std::exchange(FLoopJoints, {});
  FFpuDepthUsed = -1;
  FUsesSse = true;
  // A moved-from vector has no specified content, so it is cleared explicitly.
  FPixelLoads.clear();
  FPixelUnchanged = false;
  FIterateLoadSize = 0;
  FLeavesIterateOnFpu = false;
  FIterateStoreSize = 0;
  FIterateOnlyAtEnds = false;
  // The new routine's lists are empty, so swapping both hands over the records and empties this
  // one's.
  std::swap(routine->FExternalRefs, FExternalRefs);
  std::swap(routine->FErrorAddresses, FErrorAddresses);
  return routine;
}

// ---- link context

void PatchRelativeCall(TCodeAssembler& code, const TExternalRef& reference, const void* target) {
  code.PatchRel32(reference.Offset, reference.TrailingBytes, target);
}

// Configuration and constants are kept as plain pointers that the accessors dereference: both must
// be non-null and outlive the context.
TLinkContext::TLinkContext(const TFloatConfiguration* configuration, uint8_t configurationFlags,
                           TFormulaConstants* constants)
    : FClasses(std::make_unique<TClassDeclarationList>()), FConfigurationFlags(configurationFlags),
      FConstants(constants), FConfiguration(configuration) {}

// Defined here because the header only declares TClassDeclarationList, and unique_ptr needs the
// complete type to delete it.
TLinkContext::~TLinkContext() = default;

int32_t TLinkContext::IndexOfClass(TClassDeclaration* declaration) {
  int32_t index = FClasses->IndexOfClass(declaration);
  if (index < 0) {
    FClasses->Add(declaration);
    index = FClasses->IndexOfClass(declaration);
  }
  // Makes sure a provider slot exists for the index, null until SetProvider fills it. The table
  // goes from 0 to 16 to 32, or directly to index + 1 if that is larger.
  if (index >= static_cast<int32_t>(FProviders.size()))
    FProviders.resize(std::max<size_t>(std::max<size_t>(FProviders.size() * 2, 16), static_cast<size_t>(index) + 1));
  return index;
}

// Null means either an index out of range or a class without a provider yet. The context keeps
// ownership, so the pointer ends with Clear or a replacement.
TCodeContextProvider* TLinkContext::GetProvider(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(FProviders.size())) return nullptr;
  return FProviders[static_cast<size_t>(index)].get();
}

void TLinkContext::SetProvider(int32_t index, std::unique_ptr<TCodeContextProvider> provider) {
  if (index < 0) throw EInternalCompilerError("Provider index out of range");
  if (index >= static_cast<int32_t>(FProviders.size())) FProviders.resize(static_cast<size_t>(index) + 1);
  // Destroys any provider already in the slot.
  FProviders[static_cast<size_t>(index)] = std::move(provider);
}

void TLinkContext::Clear() {
  FProviders.clear();
  // A fresh list instead of null, since Classes dereferences it. Indices obtained earlier no
  // longer apply.
  FClasses = std::make_unique<TClassDeclarationList>();
}

// ---- platform generator

namespace {

// Stands in until a real factory is installed, so callers get an exception rather than a null
// factory.
class TNoCodeGenerator final : public IPlatformCodeGeneratorFactory {
public:
  std::unique_ptr<TPlatformCodeGenerator> Create(const TFloatConfiguration&, uint8_t, TStorageAllocator*) override {
    throw EInternalCompilerError("No code generator is installed");
  }
};

IPlatformCodeGeneratorFactory& NoCodeGenerator() {
  static TNoCodeGenerator factory;
  return factory;
}

// Initialized at compile time, so a factory may be installed from a static initializer elsewhere
// whatever the order of initialization. The default is therefore given as a function, which builds
// its object on first use.
constinit THook<IPlatformCodeGeneratorFactory> generatorHook{&NoCodeGenerator};

}  // namespace

IPlatformCodeGeneratorFactory* InstallPlatformCodeGeneratorFactory(IPlatformCodeGeneratorFactory* factory) {
  return generatorHook.Install(factory);
}

// Asks the hook on every call, so a newly installed factory affects later generators only. The
// generator base keeps the addresses of configuration and storage, which must outlive it.
std::unique_ptr<TPlatformCodeGenerator> CreatePlatformCodeGenerator(const TFloatConfiguration& configuration,
                                                                    uint8_t configurationFlags,
                                                                    TStorageAllocator* storage) {
  return generatorHook.Get().Create(configuration, configurationFlags, storage);
}

}  // namespace zv
