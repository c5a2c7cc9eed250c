#pragma once
// What passes between the byte-code generator and the platform code generator: the byte code of a stack
// machine, the buffers that collect machine code with their references and error addresses, the link
// context that the classes of one compile share, the interfaces through which generators reach the back
// end, and the values of the predefined symbols that code is compiled against.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompGeneral.h"
#include "foundation/anim/GenValues.h"

namespace zv {

class ICodeLinkContext;
class ICodeGeneratorContext;
class ICompilerFrontEnd;
class ISettingExpressionContext;
class TClassDeclaration;
class TClassDeclarationList;
class TConstantAllocator;
class TErrorPosList;
class TParamList;
class TStorageAllocator;

// ---- byte code

enum TByteCodeOp : uint8_t {
  bcLoad,
  bcPushInt,
  bcPushPointer,
  bcPushBool,
  bcPushString,
  bcLoadAddress,
  bcPushNull,
  bcPushThis,
  bcStore,
  bcDrop,
  bcStoreKeep,
  bcBinaryOp,
  bcUnaryOp,
  bcCallBuiltIn,
  bcJump,
  bcBranch,
  bcCopyBytes,
  bcCopyFloats,
  bcCheckIndex,
  bcRaiseError,
  bcEndPrint,
  bcLabel,
  bcBeginCall,
  bcEndArgument,
  bcCall,
  bcPosition
};

// Where a byte-code operand lives; its offset is relative to that place.
enum TByteCodeOperandKind : uint8_t { opGlobal, opContext, opLocal, opConstant, opIndirect };

// Operands hold addresses (strings, declarations, code contexts) as well as numbers, so they are 64-bit.
struct TByteCodeInstruction {
  TByteCodeOp Opcode = bcLoad;
  uint8_t Small = 0;
  int64_t First = 0;
  int64_t Second = 0;
  int64_t Third = 0;
  int64_t Fourth = 0;
};

// The storage an instruction addresses; it occupies First (the offset) and Second (kind and flag in its two
// low bytes).
struct TByteCodeOperand {
  int32_t Offset = 0;
  uint8_t Kind = opGlobal;
  uint8_t Flag = 0;
};

// Call flags of bcBeginCall and bcCall.
enum TCallFlag : int64_t {
  cfDispatch = 1,     // through the method table of the object on the stack
  cfConstructor = 2,  // the constructor call that follows the allocation of a new object
  cfStaticCall = 4    // a call on a class name, or of a constructor without object
};

// Labels of bcJump and bcBranch.
constexpr int64_t blExit = -2;         // the exit of the user function
constexpr int64_t blFallThrough = -1;  // control falls through

class TByteCodeList {
public:
  int32_t Count() const { return FCount; }
  int32_t LabelCount() const { return FLabelCount; }
  int32_t InsertPoint() const { return FInsertPoint; }

  // Inserts a zeroed instruction at the insertion point, moving later ones up, and advances the point.
  TByteCodeInstruction& Append(TByteCodeOp opcode);
  void SetInsertPoint(int32_t index);
  void ResetInsertPoint() { FInsertPoint = FCount; }
  void Truncate(int32_t count);
  void Clear();
  int32_t NewLabel() { return FLabelCount++; }
  TByteCodeInstruction GetInstruction(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }

  void EmitLoad(TVariableType type, TByteCodeOperand operand);
  void EmitPushInt(int32_t value);
  void EmitPushPointer(const void* value);
  void EmitPushBool(bool value);
  void EmitPushString(const char* characters);
  void EmitLoadAddress(TByteCodeOperand operand);
  void EmitPushNull();
  void EmitPushThis();
  void EmitStore(TVariableType type, TByteCodeOperand operand);
  void EmitDrop();
  void EmitStoreKeep(TVariableType type, TByteCodeOperand operand);
  // x*x of one loaded operand becomes one load and a sqr.
  void EmitBinaryOp(uint8_t op);
  void EmitUnaryOp(uint8_t op);
  void EmitCallBuiltIn(TBuiltInCode function);
  void EmitJump(int64_t label);
  void EmitBranch(int64_t whenTrue, int64_t whenFalse);
  void EmitCopyBytes(int32_t count);
  void EmitCopyFloats(int32_t count);
  void EmitCheckIndex(int32_t limit, TSourcePosition position, bool report);
  void EmitRaiseError(uint8_t code, TSourcePosition position);
  void EmitEndPrint(TSourcePosition position);
  void EmitLabel(int64_t label);
  void EmitBeginCall(const void* function, int64_t flags);
  void EmitEndArgument();
  void EmitCall(const void* function, ICodeGeneratorContext* context, int64_t flags);
  void EmitPosition(TSourcePosition position);

  static TByteCodeOperand OperandOf(const TByteCodeInstruction& instruction);

private:
  TByteCodeInstruction& AppendOperand(TByteCodeOp opcode, TVariableType type, TByteCodeOperand operand);
  TByteCodeInstruction& AppendPosition(TByteCodeOp opcode, TSourcePosition position);

  int32_t FCount = 0;
  std::vector<TByteCodeInstruction> FItems;
  int32_t FLabelCount = 0;
  int32_t FInsertPoint = 0;
};

// ---- formula constants

// The values of the predefined symbols that code is compiled against. The owner hears one change per
// real change; Assign copies all of them inside one update.
class TFormulaConstants : public TUpdatedObject {
public:
  TFormulaConstants();

  TFloatValue Angle;
  TComplexValue Center;
  TFloatValue Magn;
  TFloatValue Skew;
  TFloatValue Stretch;

  int32_t Height() const { return FHeight; }
  int32_t MaxIter() const { return FMaxIter; }
  int32_t Width() const { return FWidth; }
  int32_t CalculationPurpose() const { return FCalculationPurpose; }
  void SetHeight(int32_t value) { SetField(FHeight, value); }
  void SetMaxIter(int32_t value) { SetField(FMaxIter, value); }
  void SetWidth(int32_t value) { SetField(FWidth, value); }
  void SetCalculationPurpose(int32_t value) { SetField(FCalculationPurpose, value); }
  void Assign(TFormulaConstants& other);

private:
  void SetField(int32_t& field, int32_t value);
  void ValueChanged(TObject*) { Changed(); }

  int32_t FHeight = 0;
  int32_t FMaxIter = 0;
  int32_t FWidth = 0;
  int32_t FCalculationPurpose = 0;
};

// ---- references and error addresses

enum TExternalRefKind : uint8_t {
  erCall = 0,     // a relative call of a formula function
  erStorage = 1,  // a storage offset of an entry
  erRipData = 2   // a RIP-relative operand: the field gets the target less the end of the instruction
};

// A 4-byte field in a code buffer that is filled in once the code is placed. With Id -1 the field gets
// Target minus the end of its instruction (the field's end plus TrailingBytes, an immediate that follows
// it); otherwise Context resolves it.
struct TExternalRef {
  uint8_t Kind = erCall;
  uint8_t TrailingBytes = 0;
  int32_t Offset = 0;
  int32_t Id = -1;
  uintptr_t Target = 0;
  ICodeLinkContext* Context = nullptr;
  class TCodeAssembler* Block = nullptr;  // in the back end's list of deferred references
};

class TExternalRefList {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TExternalRef& Item(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
  void Add(const TExternalRef& reference);
  // Adds another list's references with base added to each offset.
  void AddRebased(const TExternalRefList& other, int32_t base);
  void Clear() { FItems.clear(); }

private:
  std::vector<TExternalRef> FItems;
};

// Code offsets of instructions that may fault on a null object, with their source-position ids.
class TErrorAddressList {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void Add(int32_t offset, int32_t positionId) { FItems.push_back({offset, positionId}); }
  // The position id of the first pair at exactly that offset; -1 when none.
  int32_t Find(int32_t offset) const;
  int32_t Offset(int32_t index) const { return FItems.at(static_cast<size_t>(index)).Offset; }
  void AddRebased(const TErrorAddressList& other, int32_t base);
  void Clear() { FItems.clear(); }

private:
  struct TPair {
    int32_t Offset;
    int32_t PositionId;
  };
  std::vector<TPair> FItems;
};

// ---- code buffers

class TRoutineAssembler;

// A growing buffer of machine code. Derived buffers decide where the memory comes from.
class TCodeAssembler {
public:
  static constexpr int32_t GrowthStep = 4096;

  TCodeAssembler() = default;
  virtual ~TCodeAssembler();
  TCodeAssembler(const TCodeAssembler&) = delete;
  TCodeAssembler& operator=(const TCodeAssembler&) = delete;

  int32_t Capacity() const { return FCapacity; }
  bool Taken() const { return FTaken; }
  int32_t Position() const { return FPosition; }
  int32_t Size() const { return FSize; }
  // The bytes written so far, for reading; null while nothing was written.
  const uint8_t* Bytes() const { return FCode; }

  void Write(const void* bytes, int32_t length);
  // Moves the write position within what was written.
  void Seek(int32_t position);
  // Overwrites four bytes already written, leaving the position alone.
  void PatchInt32(int32_t position, int32_t value);
  int32_t ReadInt32(int32_t position) const;
  // Points the rel32 field at position to target, a position in this buffer, counting from the end of
  // its instruction: the field and trailingBytes of immediate after it. EInternalCompilerError when the
  // target lies beyond 32-bit reach.
  void PatchRel32(int32_t position, int32_t trailingBytes, intptr_t target);
  // The same for an address outside the buffer.
  void PatchRel32(int32_t position, int32_t trailingBytes, const void* target) {
    PatchRel32(position, trailingBytes, reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(FCode));
  }

  // Hands the buffer out and marks it taken.
  virtual uint8_t* GetCode();
  // Empties the buffer and keeps its memory.
  virtual void Reset();
  // Hands capacity, code, size and the taken flag to target and leaves this buffer empty.
  void MoveTo(TCodeAssembler& target);

  // The lists that code writers record into; buffers without them refuse such code.
  virtual TExternalRefList* ExternalRefs() { return nullptr; }
  virtual TErrorAddressList* ErrorAddresses() { return nullptr; }

protected:
  virtual uint8_t* AllocateBuffer(int32_t size);
  virtual void FreeBuffer(uint8_t* buffer, int32_t size);
  // Called before bytes change; executable buffers refuse once their code runs.
  virtual void CheckWritable() {}
  // Frees the memory through FreeBuffer; derived destructors call it while their override still exists.
  void ReleaseBuffer();
  uint8_t* Code() const { return FCode; }

private:
  int32_t FCapacity = 0;
  bool FTaken = false;
  uint8_t* FCode = nullptr;
  int32_t FPosition = 0;
  int32_t FSize = 0;
};

// Code of one section or function in ordinary memory, with the references to patch and the error
// addresses; it is copied into executable memory, never run where it is.
class TRoutineAssembler : public TCodeAssembler {
public:
  ~TRoutineAssembler() override;

  TExternalRefList* ExternalRefs() override { return &FExternalRefs; }
  TErrorAddressList* ErrorAddresses() override { return &FErrorAddresses; }
  const TExternalRefList& References() const { return FExternalRefs; }
  const TErrorAddressList& Addresses() const { return FErrorAddresses; }

  // Records the current position with the position id: the next instruction may fault on a null object.
  void AddErrorAddress(int32_t positionId);
  // Records the 4-byte field just written.
  void AddExternalRef(uint8_t kind, uintptr_t target, int32_t id, ICodeLinkContext* context = nullptr);
  void Reset() override;
  // A new routine that owns this one's code and lists; this one is left empty and reusable.
  virtual std::unique_ptr<TRoutineAssembler> Detach();
  // The leading bytes that load #z into its registers (0: the routine keeps #z in memory only). Code that
  // arrives with #z already in those registers may start after them.
  int32_t IterateLoadSize() const { return FIterateLoadSize; }
  void SetIterateLoadSize(int32_t size) { FIterateLoadSize = size; }
  // Whether the routine ends with #z on the x87 stack as well as in memory (real part on top), for the
  // code after it to take instead of loading it.
  bool LeavesIterateOnFpu() const { return FLeavesIterateOnFpu; }
  void SetLeavesIterateOnFpu(bool on) { FLeavesIterateOnFpu = on; }
  // The last bytes of such a routine, which store #z and hold no reference: code that keeps #z on the
  // x87 stack alone leaves them out.
  int32_t IterateStoreSize() const { return FIterateStoreSize; }
  void SetIterateStoreSize(int32_t size) { FIterateStoreSize = size; }
  // Whether extended code touches #z in memory only by one load and by the store that leaves it on the
  // x87 stack; takes no address of it, jumps back nowhere (so the load runs once), calls nothing and has
  // no instruction that may fault.
  bool IterateOnlyAtEnds() const { return FIterateOnlyAtEnds; }
  void SetIterateOnlyAtEnds(bool on) { FIterateOnlyAtEnds = on; }
  // The deepest x87 stack the code reaches, within its instructions and copied routines too, or -1 when
  // it calls out: code that may run above values of its caller's.
  int32_t FpuDepthUsed() const { return FFpuDepthUsed; }
  void SetFpuDepthUsed(int32_t depth) { FFpuDepthUsed = depth; }
  // Whether the code holds an SSE instruction, its copied routines too (true until generated).
  bool UsesSse() const { return FUsesSse; }
  void SetUsesSse(bool on) { FUsesSse = on; }
  // Code that needs neither the run MXCSR nor the abort exit: no SSE instruction, no call, no
  // instruction that may fault on a null object.
  bool IsX87Only() const { return !FUsesSse && FFpuDepthUsed >= 0 && FErrorAddresses.Count() == 0; }
  // Where extended LOOP or BAILOUT code loads a part of #pixel (FLD TBYTE [context], 7 bytes), with the
  // number of x87 values the code holds below it; none when the code may change #pixel. Code that calls
  // nothing may find #pixel on the stack instead, below its own values.
  // The length of FLD TBYTE [context + disp32], the form the joints of the loop replace.
  static constexpr int32_t ContextLoadSize = 7;
  struct TPixelLoad {
    int32_t Position;
    int32_t Depth;
    int32_t Part;
    int32_t Size;  // of the instruction
  };
  const std::vector<TPixelLoad>& PixelLoads() const { return FPixelLoads; }
  bool PixelUnchanged() const { return FPixelUnchanged; }
  void SetPixelLoads(std::vector<TPixelLoad> loads, bool unchanged) {
    FPixelLoads = std::move(loads);
    FPixelUnchanged = unchanged;
  }
  // What the iteration loop joins sections by, noted as the code is written.
  struct TLoopJoints {
    // The bytes of the loads of #z onto the x87 stack, imaginary part first, that start extended code (0: it
    // starts otherwise).
    int32_t IterateFpuLoadSize = 0;
    // The first run-time routine copied into the code, and where (-1: none).
    int32_t FirstCopyPosition = -1;
    int32_t FirstCopyId = -1;
    // The rel32 field of the jump that ends the code and goes to its end: BAILOUT's false way out (-1: none).
    int32_t ExitBranchField = -1;
  };
  const TLoopJoints& LoopJoints() const { return FLoopJoints; }
  TLoopJoints& LoopJoints() { return FLoopJoints; }

private:
  TExternalRefList FExternalRefs;
  TErrorAddressList FErrorAddresses;
  int32_t FIterateLoadSize = 0;
  bool FLeavesIterateOnFpu = false;
  int32_t FIterateStoreSize = 0;
  bool FIterateOnlyAtEnds = false;
  int32_t FFpuDepthUsed = -1;
  bool FUsesSse = true;
  std::vector<TPixelLoad> FPixelLoads;
  bool FPixelUnchanged = false;
  TLoopJoints FLoopJoints;
};

// Points the rel32 call field of the reference at the target; EInternalCompilerError when out of reach.
void PatchRelativeCall(TCodeAssembler& code, const TExternalRef& reference, const void* target);

// ---- link context

// The classes one compile links, each compiled once for it (the list does not own them).
class TLinkContext {
public:
  TLinkContext(const TFloatConfiguration* configuration, uint8_t configurationFlags, TFormulaConstants* constants);
  ~TLinkContext();
  TLinkContext(const TLinkContext&) = delete;
  TLinkContext& operator=(const TLinkContext&) = delete;

  // The class's index, adding it when missing.
  int32_t IndexOfClass(TClassDeclaration* declaration);
  TCodeContextProvider* GetProvider(int32_t index) const;
  void SetProvider(int32_t index, std::unique_ptr<TCodeContextProvider> provider);
  // Frees every provider and forgets the classes.
  void Clear();

  TClassDeclarationList& Classes() { return *FClasses; }
  uint8_t ConfigurationFlags() const { return FConfigurationFlags; }
  TFormulaConstants& Constants() { return *FConstants; }
  const TFloatConfiguration& FloatConfiguration() const { return *FConfiguration; }

private:
  std::vector<std::unique_ptr<TCodeContextProvider>> FProviders;
  std::unique_ptr<TClassDeclarationList> FClasses;
  uint8_t FConfigurationFlags;
  TFormulaConstants* FConstants;
  const TFloatConfiguration* FConfiguration;
};

// How the code of one class reaches the back end that linked it.
class ICodeLinkContext {
public:
  virtual void ResolveExternalRef(TCodeAssembler& code, const TExternalRef& reference) = 0;
  virtual ICodeLinkContext* GetParentContext() = 0;
  virtual TStorageAllocator* GetFieldStorage() = 0;
  virtual TClassDeclaration* GetClassDeclaration() = 0;
  // Entry 2 of the method table; entries 0 and 1 lie in front of it.
  virtual void* GetMethodTable() = 0;

protected:
  ~ICodeLinkContext() = default;
};

// What a generator asks of the back end while it generates.
class ICodeGeneratorContext : public ICodeLinkContext {
public:
  virtual ICodeGeneratorContext* FindClassContext(TClassDeclaration* declaration) = 0;
  virtual ICodeGeneratorContext* GetClassParamContext(const std::string& name) = 0;
  virtual TConstantAllocator* GetConstantAllocator() = 0;
  virtual TFormulaConstants* GetFormulaConstants() = 0;
  virtual ISettingExpressionContext* GetSettingContext() = 0;
  virtual const TFloatConfiguration& GetFloatConfiguration() = 0;
  virtual ICompilerFrontEnd* GetFrontEnd() = 0;
  virtual TParamList* GetParams() = 0;
  virtual void CompileFunction(int32_t index, TByteCodeList& code, TStorageAllocator& locals) = 0;
  virtual void CompileSection(const std::string& name, TByteCodeList& code) = 0;

protected:
  ~ICodeGeneratorContext() = default;
};

// ---- platform generator

// Turns one byte-code list into machine code of the processor.
class TPlatformCodeGenerator {
public:
  TPlatformCodeGenerator(const TFloatConfiguration& configuration, uint8_t configurationFlags,
                         TStorageAllocator* storage)
      : FStorage(storage), FConfigurationFlags(configurationFlags), FConfiguration(&configuration) {}
  virtual ~TPlatformCodeGenerator() = default;
  TPlatformCodeGenerator(const TPlatformCodeGenerator&) = delete;
  TPlatformCodeGenerator& operator=(const TPlatformCodeGenerator&) = delete;

  // The routine with the code of the last Generate.
  virtual TRoutineAssembler& GetRoutine() = 0;
  virtual TRoutineAssembler& Generate(TByteCodeList& code) = 0;

  void SetPositionList(TErrorPosList* list) { FPositionList = list; }
  // The name of the section the next Generate compiles; a generator may treat the iteration sections apart.
  virtual void SetSection(const std::string& name) { (void)name; }

protected:
  TStorageAllocator* FStorage;
  uint8_t FConfigurationFlags;
  TErrorPosList* FPositionList = nullptr;
  const TFloatConfiguration* FConfiguration;
};

// Makes the generators the back end runs; the processor's generator installs its factory at start-up.
class IPlatformCodeGeneratorFactory {
public:
  virtual ~IPlatformCodeGeneratorFactory() = default;
  virtual std::unique_ptr<TPlatformCodeGenerator> Create(const TFloatConfiguration& configuration,
                                                         uint8_t configurationFlags, TStorageAllocator* storage) = 0;
};
// Returns the factory it replaces; the installer keeps its object alive until it is replaced.
IPlatformCodeGeneratorFactory* InstallPlatformCodeGeneratorFactory(IPlatformCodeGeneratorFactory* factory);
// A new generator of the installed factory; raises EInternalCompilerError when none is installed.
std::unique_ptr<TPlatformCodeGenerator> CreatePlatformCodeGenerator(const TFloatConfiguration& configuration,
                                                                    uint8_t configurationFlags,
                                                                    TStorageAllocator* storage);

}  // namespace zv
