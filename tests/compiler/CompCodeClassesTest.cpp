/*
 * Checks the building blocks between the parser and the generated machine code, one small group of
 * tests per class. Bytecode is emitted into a list and read back as instructions, while bytes go
 * into assemblers whose references and error addresses are keyed by code offset. The constants and
 * link context tests follow notifications and ownership by counting them in small helper structs.
 * The last test installs a generator factory for one scope and checks that creation fails outside
 * it.
 */
#include "compiler/CompCodeClasses.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compiler/CompObjects.h"
#include "compiler/CompParser.h"
#include "platform/Hook.h"

namespace zv {
namespace {

TByteCodeOperand Operand(int32_t offset, uint8_t kind = opGlobal) {
  TByteCodeOperand operand;
  operand.Offset = offset;
  operand.Kind = kind;
  return operand;
}

std::vector<TByteCodeOp> Opcodes(const TByteCodeList& list) {
  std::vector<TByteCodeOp> opcodes;
  for (int32_t i = 0; i < list.Count(); ++i) opcodes.push_back(list.GetInstruction(i).Opcode);
  return opcodes;
}

// EmitBinaryOp looks back at the loads before it: two equal loads followed by a multiply shrink
// from three instructions to two, one load and a built-in call whose Small field holds the Sqr
// code.
TEST(ByteCodeList, TheSquareOfOneOperandBecomesOneLoadAndASqr) {
  TByteCodeList list;
  list.EmitLoad(tyFloat, Operand(16));
  list.EmitLoad(tyFloat, Operand(16));
  list.EmitBinaryOp(boMultiply);
  EXPECT_EQ(Opcodes(list), (std::vector<TByteCodeOp>{bcLoad, bcCallBuiltIn}));
  EXPECT_EQ(list.GetInstruction(1).Small, CodeOf(TBuiltInCode::Sqr));
  // x*y, x*x of different types or places, and x+x stay as they are.
  const struct {
    TVariableType SecondType;
    TByteCodeOperand Second;
    uint8_t Op;
  } kept[] = {{tyFloat, Operand(32), boMultiply},
              {tyComplex, Operand(16), boMultiply},
              {tyFloat, Operand(16, opContext), boMultiply},
              {tyFloat, Operand(16), boAdd}};
  // Each row departs from the square in one respect: offset 32 instead of 16, complex instead of
  // float, context instead of global, add instead of multiply. A match that ignored one of these
  // would change what the code computes.
  for (const auto& k : kept) {
    TByteCodeList other;
    other.EmitLoad(tyFloat, Operand(16));
    other.EmitLoad(k.SecondType, k.Second);
    other.EmitBinaryOp(k.Op);
    EXPECT_EQ(Opcodes(other), (std::vector<TByteCodeOp>{bcLoad, bcLoad, bcBinaryOp}));
  }
}

TEST(ByteCodeList, InstructionsInsertAtTheInsertionPoint) {
  TByteCodeList list;
  list.EmitPushInt(1);
  list.EmitPushInt(3);
  // With 1 and 3 in the list, point 1 lies between them, so the 2 lands there and the point
  // advances to 2. After the reset EmitDrop appends again, giving 1, 2, 3, drop.
  list.SetInsertPoint(1);
  list.EmitPushInt(2);
  EXPECT_EQ(list.InsertPoint(), 2);
  list.ResetInsertPoint();
  list.EmitDrop();
  ASSERT_EQ(list.Count(), 4);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetInstruction(i).First, i + 1);
  list.Truncate(2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.NewLabel(), 0);
  EXPECT_EQ(list.NewLabel(), 1);
  // Clear also restarts the labels: two were handed out above, and the label count returns to 0.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.LabelCount(), 0);
  // Growth keeps every instruction.
  for (int32_t i = 0; i < 1000; ++i) list.EmitPushInt(i);
  EXPECT_EQ(list.GetInstruction(999).First, 999);
}

TEST(ByteCodeList, EmittersFillTheirOperands) {
  TByteCodeList list;
  static const char text[] = "abc";
  int declaration = 0;
  list.EmitPushString(text);
  list.EmitCheckIndex(-1, {3, 9}, true);
  list.EmitRaiseError(reNullObjectReferenceAccess, {5, 6});
  list.EmitBranch(4, blFallThrough);
  list.EmitCall(&declaration, nullptr, cfDispatch | cfStaticCall);
  list.EmitStore(tyInt, Operand(-24, opLocal));
  // The instruction carries the string's address as an integer, and this compares pointers, not
  // characters. The text must therefore live as long as the bytecode that refers to it.
  EXPECT_EQ(reinterpret_cast<const char*>(list.GetInstruction(0).First), text);
  // The source position {3, 9} is spread over Second and Third, and the flag true arrives as 1 in
  // Fourth.
  const TByteCodeInstruction check = list.GetInstruction(1);
  EXPECT_EQ(check.First, -1);
  EXPECT_EQ(check.Second, 3);
  EXPECT_EQ(check.Third, 9);
  EXPECT_EQ(check.Fourth, 1);
  EXPECT_EQ(list.GetInstruction(2).Small, reNullObjectReferenceAccess);
  EXPECT_EQ(list.GetInstruction(3).Second, blFallThrough);
  EXPECT_EQ(list.GetInstruction(4).Third, cfDispatch | cfStaticCall);
  const TByteCodeOperand operand = TByteCodeList::OperandOf(list.GetInstruction(5));
  EXPECT_EQ(operand.Offset, -24);
  EXPECT_EQ(operand.Kind, opLocal);
}

// Exactly 4096 bytes already make the capacity 8192, so a full page still leaves room behind it.
// The next 100 bytes fit without growth, and a zero length or a null source writes nothing.
TEST(CodeAssembler, GrowsInWholePagesBeyondWhatIsWritten) {
  TCodeAssembler code;
  std::vector<uint8_t> bytes(4096, 0x90);
  code.Write(bytes.data(), 4096);
  EXPECT_EQ(code.Capacity(), 8192);
  code.Write(bytes.data(), 100);
  EXPECT_EQ(code.Capacity(), 8192);
  EXPECT_EQ(code.Size(), 4196);
  code.Write(bytes.data(), 0);
  code.Write(nullptr, 10);
  EXPECT_EQ(code.Size(), 4196);
}

TEST(CodeAssembler, SeekStaysWithinWhatWasWritten) {
  TCodeAssembler code;
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  code.Write(bytes, 6);
  // Seeking past the end stops at the size, here 6, so no gap of unwritten bytes can arise.
  code.Seek(10);
  EXPECT_EQ(code.Position(), 6);
  code.Seek(2);
  // Writing in the middle overwrites: byte 2 changes and the size stays 6.
  code.Write("\x09", 1);
  EXPECT_EQ(code.Size(), 6);
  EXPECT_EQ(code.Bytes()[2], 9);
  code.PatchInt32(1, 0x01020304);
  EXPECT_EQ(code.ReadInt32(1), 0x01020304);
  // A patch needs four written bytes. At offset 1 it covers bytes 1 to 4, but at offset 3 it would
  // reach byte 6, one past the last.
  EXPECT_THROW(code.PatchInt32(3, 0), EInternalCompilerError);
}

TEST(RoutineAssembler, DetachHandsOverCodeAndListsAndLeavesItReusable) {
  TRoutineAssembler routine;
  // The length is passed explicitly because the zero bytes would end a C string after its first
  // byte.
  routine.Write("\xE8\0\0\0\0", 5);
  routine.AddExternalRef(erCall, 0, 3);
  routine.AddErrorAddress(77);
  std::unique_ptr<TRoutineAssembler> detached = routine.Detach();
  EXPECT_EQ(detached->Size(), 5);
  ASSERT_EQ(detached->References().Count(), 1);
  // The reference is added after the five bytes are written and points back at their last four,
  // hence offset 5 - 4 = 1. The error address is kept under the offset reached, 5.
  EXPECT_EQ(detached->References().Item(0).Offset, 1);
  EXPECT_EQ(detached->References().Item(0).Id, 3);
  EXPECT_EQ(detached->Addresses().Find(5), 77);
  EXPECT_EQ(routine.Size(), 0);
  EXPECT_EQ(routine.References().Count(), 0);
  routine.Write("\xC3", 1);
  EXPECT_EQ(routine.Size(), 1);
}

// Lookup wants an exact offset: 4 is present twice and yields the earlier 10, while 5 yields -1
// rather than a neighbour's value. Rebasing by 100 moves 9 to 109, so 9 itself is no longer found.
TEST(ErrorAddressList, FindsTheFirstExactOffsetAndRebases) {
  TErrorAddressList list;
  list.Add(4, 10);
  list.Add(4, 11);
  list.Add(9, 12);
  EXPECT_EQ(list.Find(4), 10);
  EXPECT_EQ(list.Find(5), -1);
  TErrorAddressList moved;
  moved.AddRebased(list, 100);
  EXPECT_EQ(moved.Find(109), 12);
  EXPECT_EQ(moved.Find(9), -1);
}

struct TChangeCounter {
  int Count = 0;
  void Changed(TObject*) { ++Count; }
};

TEST(FormulaConstants, TheOwnerHearsOneChangePerRealChange) {
  TFormulaConstants constants;
  TChangeCounter counter;
  constants.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  constants.SetMaxIter(250);
  constants.SetMaxIter(250);
  EXPECT_EQ(counter.Count, 1);
  // The nested value reports through its owner, so changing Magn raises the count just as a setter
  // of the constants does.
  constants.Magn.SetText("2");
  EXPECT_EQ(counter.Count, 2);
  TFormulaConstants other;
  other.SetWidth(640);
  other.SetHeight(480);
  other.Center.SetTexts("1", "-1");
  counter.Count = 0;
  constants.Assign(other);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(constants.Width(), 640);
  EXPECT_EQ(constants.Center.GetImagText(), "-1");
  // Assign copies the untouched fields too: the 250 set above gives way to the other object's 0.
  EXPECT_EQ(constants.MaxIter(), 0);
}

struct TThrowingListener {
  int Count = 0;
  void Changed(TObject*) {
    // Counting comes before the throw, so a call that ends in the exception is still seen.
    ++Count;
    throw EInternalCompilerError("Operand stack underflow");
  }
};

TEST(FormulaConstants, AListenersExceptionFromAssignReachesTheCaller) {
  TFormulaConstants constants;
  TThrowingListener listener;
  constants.OnChange = [&listener](TObject* sender) { listener.Changed(sender); };
  TFormulaConstants other;
  other.SetWidth(64);
  other.SetMaxIter(100);
  EXPECT_THROW(constants.Assign(other), EInternalCompilerError);
  EXPECT_EQ(listener.Count, 1);
  EXPECT_EQ(constants.Width(), 64);
  EXPECT_EQ(constants.GetUpdateCount(), 0) << "the update must be closed for the next change";
  // Had the first exception left the update open, this Assign would be nested in it and the
  // listener would not be called a second time.
  other.SetWidth(32);
  EXPECT_THROW(constants.Assign(other), EInternalCompilerError);
  EXPECT_EQ(listener.Count, 2);
}

// A class declaration with nothing in it; the link context test needs only distinct addresses to
// index.
struct TBareClass : TClassDeclaration {
  TParamInfoList* GetParams() override { return nullptr; }
  TClassDeclaration* GetParentClass() const override { return nullptr; }
  TClassDeclarationList* GetUsedClasses() override { return nullptr; }
  TVariableList* GetVariables() override { return nullptr; }
  TFunctionList* GetFunctions() override { return nullptr; }
};

// Tracks its lifetime through a counter owned by the test, so the counter must outlive the
// provider.
struct TCountedProvider : TCodeContextProvider {
  explicit TCountedProvider(int* alive) : Alive(alive) { ++*Alive; }
  ~TCountedProvider() override { --*Alive; }
  ICodeGeneratorContext* GetCodeContext() override { return nullptr; }
  int* Alive;
};

// IndexOfClass adds an unknown class at the end and returns the existing index for a known one.
// The provider is set at index 1 before 18 more classes arrive, which shows that it stays with its
// class as the list grows.
TEST(LinkContext, AddsEachClassOnceAndFreesItsProvidersWhenCleared) {
  TFloatConfiguration configuration;
  TFormulaConstants constants;
  TLinkContext link(&configuration, 0, &constants);
  std::vector<std::unique_ptr<TBareClass>> classes;
  for (int i = 0; i < 20; ++i) classes.push_back(std::make_unique<TBareClass>());
  EXPECT_EQ(link.IndexOfClass(classes[0].get()), 0);
  EXPECT_EQ(link.IndexOfClass(classes[1].get()), 1);
  EXPECT_EQ(link.IndexOfClass(classes[0].get()), 0);
  int alive = 0;
  link.SetProvider(1, std::make_unique<TCountedProvider>(&alive));
  for (int i = 2; i < 20; ++i) EXPECT_EQ(link.IndexOfClass(classes[static_cast<size_t>(i)].get()), i);
  EXPECT_NE(link.GetProvider(1), nullptr);
  EXPECT_EQ(link.GetProvider(19), nullptr);
  EXPECT_EQ(alive, 1);
  link.Clear();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(link.Classes().Count(), 0);
  // Index 1 now lies beyond the emptied list, and asking for it gives null.
  EXPECT_EQ(link.GetProvider(1), nullptr);
}

TEST(PlatformCodeGenerator, IsCreatedThroughTheInstalledFactory) {
  TFloatConfiguration configuration;
  EXPECT_THROW(CreatePlatformCodeGenerator(configuration, 0, nullptr), EInternalCompilerError);
  // The smallest generator that can be instantiated: it inherits the constructors and returns its
  // own empty routine.
  struct TGenerator : TPlatformCodeGenerator {
    using TPlatformCodeGenerator::TPlatformCodeGenerator;
    TRoutineAssembler& GetRoutine() override { return Routine; }
    TRoutineAssembler& Generate(TByteCodeList&) override { return Routine; }
    TRoutineAssembler Routine;
  };
  struct TFactory : IPlatformCodeGeneratorFactory {
    std::unique_ptr<TPlatformCodeGenerator> Create(const TFloatConfiguration& c, uint8_t flags,
                                                   TStorageAllocator* storage) override {
      return std::make_unique<TGenerator>(c, flags, storage);
    }
  } factory;
  {
    // The hook lasts as long as this block; the throw after the closing brace shows that the
    // factory is gone again.
    TScopedHook<IPlatformCodeGeneratorFactory> installed(InstallPlatformCodeGeneratorFactory, factory);
    EXPECT_NE(CreatePlatformCodeGenerator(configuration, 2, nullptr), nullptr);
  }
  EXPECT_THROW(CreatePlatformCodeGenerator(configuration, 0, nullptr), EInternalCompilerError);
}

}  // namespace
}  // namespace zv
