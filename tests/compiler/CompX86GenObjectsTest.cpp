// The memory side of the x86 code generator, run in the arena: objects and their counts, fields, index
// checks, block copies, messages, printing and calls of compiled methods.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParser.h"
#include "compiler/CompRoutineShims.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/compiler/CheckedRoutines.h"
#include "tests/compiler/CodeHarness.h"

namespace zv {
namespace {

using harness::TTestCode;

// Variables of the tests live in the storage block above the temporary slots.
constexpr int32_t VarA = 2048;  // objects
// Offsets are in bytes from the start of the storage block and are spaced by value size: 8 for
// object references and doubles, 4 for ints. A new variable must not overlap its neighbours.
constexpr int32_t VarB = 2056;
constexpr int32_t VarC = 2064;
constexpr int32_t VarI = 2072;  // ints
constexpr int32_t VarR = 2076;
constexpr int32_t VarF = 2080;  // doubles
constexpr int32_t VarG = 2088;
constexpr int32_t VarDyn = 2096;     // a dynamic array
constexpr int32_t VarStatic = 2112;  // int[4]
// The float element test fills 64 bytes from here, which ends exactly at VarTo (2176 + 64 = 2240).
// Anything longer would run into the destination block.
constexpr int32_t VarFrom = 2176;    // 40 bytes
constexpr int32_t VarTo = 2240;      // 48 bytes

constexpr TSourcePosition IndexPosition{3, 5};
constexpr TSourcePosition StatementPosition{7, 2};

// Var addresses the storage block directly. Field takes its base address from the value stack, so
// the object or element address must be pushed just before the load or store that uses it.
TByteCodeOperand Var(int32_t offset) { return {offset, opGlobal, 0}; }
TByteCodeOperand Field(int32_t offset) { return {offset, opIndirect, 0}; }

// Objects of the tests: a class with a method table whose destroy routine counts, and a second class
// that casts fail on.
struct TMethodTable {
  // An object's header points at Destroy, not at the start of this structure. Parent and ClassId
  // therefore lie at negative offsets, Destroy is slot 0 and Method is slot 1, so the order of
  // these four pointers matters.
  void* Parent;
  void* ClassId;
  void* Destroy;
  void* Method;
};

// Counts destroy calls since the last TObjectCode was constructed. The constructor sets it to
// zero, so each test must read it while its own TObjectCode is alive.
int32_t Destroyed = 0;
void CountingDestroy(void*, TRunTimeContext*, intptr_t) { ++Destroyed; }

TClassId ObjectClassId("TestObject");
TMethodTable ObjectClass{nullptr, &ObjectClassId, reinterpret_cast<void*>(&CountingDestroy), nullptr};
// Only the address of this variable is used, as a class id that no test object carries.
int ForeignClassId;

// Runs hand-built byte code on one context and storage block, program after program.
struct TObjectCode {
  explicit TObjectCode(bool sse2 = false, uint8_t floatType = ftDouble)
      : Test(floatType), Positions(ErrorManager().NewPositionList("objects.zfm")) {
    // A block with variables keeps its first word, which messages name as their source, out of the slots.
    static const std::vector<TStorageVariableInfo> noVariables;
    // This and the two resets below give every test a fresh start: no variables, no messages left
    // from an earlier test and a destroy count of zero.
    Test.Storage->Reset(&noVariables, -1);
    ErrorManager().Clear();
    Destroyed = 0;
    Sse2 = sse2;
  }
  // Objects still alive at the end of a test are released here, through their method tables. A
  // table built inside a test must therefore be declared before the TObjectCode, so that it is
  // destroyed after it.
  ~TObjectCode() { ReleaseRunTimeObjects(Test.Context); }

  // Returns an object with a count of 1 and an int field at offset 8. Writing the pointer straight
  // into a variable hands that one reference to the variable, so no count is raised by hand.
  void* NewObject(int32_t field = 0) {
    void* object = NewRunTimeObject(24, Test.Context);
    ObjectHeader(object)->MethodTable = &ObjectClass.Destroy;
    std::memcpy(static_cast<uint8_t*>(object) + 8, &field, 4);
    return object;
  }
  // Reads the count from the header. It is meaningful only while the object is alive, so tests
  // call it only for objects that still have a reference.
  static int32_t Count(void* object) { return ObjectHeader(object)->Count; }

  // Generates the code, runs it once and returns the generated routine's size.
  void Run(TByteCodeList& code, int32_t runs = 1, int32_t returnedTo = -1) {
    // A new generator is used for each call, while context and storage stay the same. Successive
    // programs of one test therefore see the variables that earlier ones left behind.
    TX86CodeGenerator generator(Test.Configuration, 0, Test.Storage.get());
    generator.SetUsesSSE2(Sse2);
    generator.SetDepthChecks(true);
    generator.SetPositionList(Positions.get());
    const TRoutineAssembler& routine = generator.Generate(code);
    Test.Code = std::make_unique<TExecutableCodeAssembler>(Test.Configuration);
    Test.Begin();
    Test.Code->AppendRoutine(routine);
    // Stores the routine's result register as a raw pointer, with no counting. The variable takes
    // over the returned reference, and its old content is overwritten without a release, so it
    // must not hold an object. The store has to come right after the routine, while rAX still has
    // the result.
    if (returnedTo >= 0) Test.A().MovMemReg(w64, Test.Data(returnedTo), rAX);
    Test.End();
    // The counter is compared with its value before the runs, so mismatches counted by earlier
    // programs do not fail this one.
    const int32_t mismatches = FpuDepthMismatches();
    // Repeated runs execute the same code on the same variables. A reference leaked or released
    // once too often in each run then adds up and shows in the object's count.
    for (int32_t i = 0; i < runs; ++i) Test.Run();
    EXPECT_EQ(FpuDepthMismatches(), mismatches) << "the x87 depth differs from the bookkeeping at a label";
  }

  template <class T>
  T& At(int32_t offset) {
    return Test.At<T>(offset);
  }

  TTestCode Test;
  std::unique_ptr<TErrorPosList> Positions;
  bool Sse2 = false;
};

// The object variable cast to a class: an owned object, or null.
void EmitCast(TByteCodeList& code, int32_t variable, const void* classId) {
  // The class id goes below the object on the stack. The result is a reference of its own, which a
  // store takes over and which otherwise has to be released by the generated code.
  code.EmitPushPointer(classId);
  code.EmitLoad(tyObject, Var(variable));
  code.EmitCallBuiltIn(TBuiltInCode::CheckedCast);
}

// Jumps to the label unless i > 0.
void EmitUnlessPositive(TByteCodeList& code, int32_t label) {
  // The right operand is pushed first, so the comparison reads i > 0 and not 0 > i. With i = 1 the
  // code falls through; with i = 0 it jumps to the label.
  code.EmitPushInt(0);
  code.EmitLoad(tyInt, Var(VarI));
  code.EmitBinaryOp(boGreater);
  code.EmitBranch(blFallThrough, label);
}

// ---- object assignments

TEST(X86GeneratorObjects, StoresCountEveryReferenceAndFreeEachObjectOnce) {
  TObjectCode t;
  void* first = t.NewObject();
  void* second = t.NewObject();
  t.At<void*>(VarA) = first;
  t.At<void*>(VarB) = nullptr;
  t.At<void*>(VarC) = second;
  {
    // b = a; c = (b := a) keeps the value for the second store.
    TByteCodeList code;
    // The first object starts with a count of 1 for a. The store to b makes it 2, the second store
    // to b replaces the object by itself and leaves 2, and the kept value stored to c makes it 3.
    // The second object loses its only reference at that last store.
    code.EmitLoad(tyObject, Var(VarA));
    code.EmitStore(tyObject, Var(VarB));
    code.EmitLoad(tyObject, Var(VarA));
    code.EmitStoreKeep(tyObject, Var(VarB));
    code.EmitStore(tyObject, Var(VarC));
    t.Run(code);
  }
  EXPECT_EQ(TObjectCode::Count(first), 3);
  EXPECT_EQ(t.At<void*>(VarC), first);
  EXPECT_EQ(Destroyed, 1) << "the object that c held had no other reference";
  {
    // a = nil; b = b; c = nil.
    TByteCodeList code;
    // Takes the count from 3 to 1: a gives up one reference, b = b changes nothing, and c gives up
    // another. Only b still holds the object.
    code.EmitPushNull();
    code.EmitStore(tyObject, Var(VarA));
    code.EmitLoad(tyObject, Var(VarB));
    code.EmitStore(tyObject, Var(VarB));
    code.EmitPushNull();
    code.EmitStore(tyObject, Var(VarC));
    t.Run(code);
  }
  EXPECT_EQ(TObjectCode::Count(first), 1);
  EXPECT_EQ(Destroyed, 1);
  {
    TByteCodeList code;
    // Clears the last reference, so the count reaches 0 and the destroy routine runs for the
    // second time in this test.
    code.EmitPushNull();
    code.EmitStore(tyObject, Var(VarB));
    t.Run(code);
  }
  EXPECT_EQ(Destroyed, 2);
  EXPECT_EQ(t.At<void*>(VarB), nullptr);
}

// The assignment of a variable to itself, when it holds the only reference, keeps the object.
TEST(X86GeneratorObjects, AssigningTheOnlyReferenceToItselfKeepsTheObject) {
  TObjectCode t;
  void* object = t.NewObject(41);
  t.At<void*>(VarA) = object;
  TByteCodeList code;
  // The new reference must be counted before the old one is released. In the other order the count
  // would go from 1 to 0 and the object would be destroyed while it is being stored.
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitStore(tyObject, Var(VarA));
  code.EmitLoad(tyObject, Var(VarA));
  // Reads the field after the assignment, so the test also notices an object that kept its address
  // but lost its content.
  code.EmitLoad(tyInt, Field(8));
  code.EmitStore(tyInt, Var(VarR));
  t.Run(code, 3);
  EXPECT_EQ(Destroyed, 0);
  EXPECT_EQ(TObjectCode::Count(object), 1);
  EXPECT_EQ(t.At<int32_t>(VarR), 41);
}

TEST(X86GeneratorObjects, CastsGiveAnOwnedObjectOrNull) {
  TObjectCode t;
  void* object = t.NewObject();
  t.At<void*>(VarA) = object;
  TByteCodeList code;
  // b = a as the object class; c = a as a foreign class (null); a cast dropped unused.
  for (const void* id : {static_cast<const void*>(&ObjectClassId), static_cast<const void*>(&ForeignClassId)}) {
    // The matching cast gives b a second reference to the object. The foreign cast yields null,
    // and storing that in c releases what c held.
    EmitCast(code, VarA, id);
    code.EmitStore(tyObject, Var(id == &ObjectClassId ? VarB : VarC));
  }
  // The dropped cast has no store to take its reference, so the drop must release it. Otherwise
  // the final count would be 3 instead of 2.
  EmitCast(code, VarA, &ObjectClassId);
  code.EmitDrop();
  // Gives c an object of its own before the run, so that storing the null result has something to
  // release.
  t.At<void*>(VarC) = t.NewObject();
  t.Run(code);
  EXPECT_EQ(t.At<void*>(VarB), object);
  EXPECT_EQ(t.At<void*>(VarC), nullptr);
  EXPECT_EQ(TObjectCode::Count(object), 2);
  EXPECT_EQ(Destroyed, 1) << "the object that c held";
}

// b = i > 0 ? a : nil; then the routine returns a, and (a as object class) == nil decides r.
TEST(X86GeneratorObjects, CarriedReturnedAndComparedObjectsKeepTheirCounts) {
  for (const int32_t i : {1, 0}) {
    SCOPED_TRACE(i);
    TObjectCode t;
    void* object = t.NewObject();
    t.At<void*>(VarA) = object;
    t.At<void*>(VarB) = nullptr;
    t.At<int32_t>(VarI) = i;
    TByteCodeList code;
    const int32_t otherwise = code.NewLabel();
    const int32_t done = code.NewLabel();
    const int32_t isNull = code.NewLabel();
    code.EmitPosition(StatementPosition);
    EmitUnlessPositive(code, otherwise);
    // One path leaves a variable's object on the stack and the other a null. Both reach the label
    // with one object value, and the store behind it must handle them alike, counting a reference
    // only for the real object.
    code.EmitLoad(tyObject, Var(VarA));
    code.EmitJump(done);
    code.EmitLabel(otherwise);
    code.EmitPushNull();
    code.EmitJump(done);
    code.EmitLabel(done);
    code.EmitStore(tyObject, Var(VarB));
    code.EmitPosition(StatementPosition);
    code.EmitPushNull();
    // The cast makes a temporary reference that only the comparison needs. It has to be released
    // even though the result is a condition and not an object.
    EmitCast(code, VarA, &ObjectClassId);
    code.EmitBinaryOp(boEqual);
    // The comparison result is still on the stack while 1 is stored in r, so the condition must
    // survive a store before the branch uses it. Since a is not null, the branch falls through and
    // r ends as 2.
    code.EmitPushInt(1);
    code.EmitStore(tyInt, Var(VarR));
    code.EmitBranch(isNull, blFallThrough);
    code.EmitPushInt(2);
    code.EmitStore(tyInt, Var(VarR));
    code.EmitLabel(isNull);
    code.EmitPosition(StatementPosition);
    code.EmitLoad(tyObject, Var(VarA));
    // A jump to the exit with a value on the stack returns that value. The object comes from a
    // variable that keeps its own reference, so the returned one must be counted in addition.
    code.EmitJump(blExit);
    t.Run(code, 1, VarC);
    EXPECT_EQ(t.At<void*>(VarB), i > 0 ? object : nullptr);
    EXPECT_EQ(t.At<void*>(VarC), object);
    EXPECT_EQ(t.At<int32_t>(VarR), 2);
    // With i = 1 the references are a, b and the returned one, which makes 3. With i = 0, b holds
    // null and 2 remain.
    EXPECT_EQ(TObjectCode::Count(object), i > 0 ? 3 : 2) << "a, b when set, and the returned reference";
    EXPECT_EQ(Destroyed, 0);
  }
}

// ---- fields

TEST(X86GeneratorObjects, FieldsAreReadAndWrittenThroughTheObject) {
  TObjectCode t;
  void* inner = t.NewObject(5);
  void* outer = t.NewObject();
  // Moves the inner object's only reference into the field at offset 16. From here on the outer
  // object owns it, and no variable refers to it yet.
  std::memcpy(static_cast<uint8_t*>(outer) + 16, &inner, 8);
  t.At<void*>(VarA) = outer;
  TObjectCode::Count(inner);
  TByteCodeList code;
  // a.x = a.inner.x * 3; a.inner = a.inner; b = a.inner.
  code.EmitLoad(tyObject, Var(VarA));
  // The loaded field serves as the base of the next load, so a chain of references needs no
  // variable in between.
  code.EmitLoad(tyObject, Field(16));
  code.EmitLoad(tyInt, Field(8));
  code.EmitPushInt(3);
  code.EmitBinaryOp(boMultiply);
  // For a store the value is pushed first and the object last, directly before the field operand.
  // Here the value is 5 * 3 = 15.
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitStore(tyInt, Field(8));
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitLoad(tyObject, Field(16));
  // Stores the field's object back into the same field. As with a variable, the count must not
  // touch 0 on the way, because this field holds the only reference at that moment.
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitStore(tyObject, Field(16));
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitLoad(tyObject, Field(16));
  code.EmitStore(tyObject, Var(VarB));
  t.Run(code);
  int32_t x = 0;
  std::memcpy(&x, static_cast<uint8_t*>(outer) + 8, 4);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(t.At<void*>(VarB), inner);
  // One reference belongs to the field and one to b. The loads that only passed through the object
  // leave no count behind.
  EXPECT_EQ(TObjectCode::Count(inner), 2);
  EXPECT_EQ(Destroyed, 0);
}

TEST(X86GeneratorObjects, ANullObjectGivesOneMessageAtItsStatement) {
  TObjectCode t;
  t.At<void*>(VarA) = nullptr;
  // This marker value must still be there after the runs: the null access ends the run before the
  // store to r is reached.
  t.At<int32_t>(VarR) = 9;
  TByteCodeList code;
  code.EmitPosition(StatementPosition);
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitLoad(tyInt, Field(8));
  code.EmitStore(tyInt, Var(VarR));
  // Two runs must give two messages, which shows that ending a run early leaves the context usable
  // for the next one.
  t.Run(code, 2);
  ASSERT_EQ(ErrorManager().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    EXPECT_EQ(message.RunTimeCode, reNullObjectReferenceAccess);
    EXPECT_EQ(message.Position, StatementPosition);
  }
  EXPECT_EQ(t.At<int32_t>(VarR), 9);
}

// An owned object used as a base lives to the end of its statement and is released there.
TEST(X86GeneratorObjects, AnOwnedBaseIsReleasedAtTheNextStatement) {
  TObjectCode t;
  void* object = t.NewObject(8);
  t.At<void*>(VarA) = object;
  TByteCodeList code;
  // r = (a as object class).x; r = (a as object class).x + r.
  for (const bool sum : {false, true}) {
    // A new position starts a statement, and this is where temporaries of the statement before it
    // are released. The last statement here has no position after it, so its temporary must be
    // released at the end of the routine.
    code.EmitPosition(StatementPosition);
    EmitCast(code, VarA, &ObjectClassId);
    code.EmitLoad(tyInt, Field(8));
    if (sum) {
      code.EmitLoad(tyInt, Var(VarR));
      code.EmitBinaryOp(boAdd);
    }
    code.EmitStore(tyInt, Var(VarR));
  }
  t.Run(code, 2);
  // The first statement sets r to 8 and the second adds 8 to it. The second run gives 16 again,
  // because its first statement overwrites r.
  EXPECT_EQ(t.At<int32_t>(VarR), 16);
  EXPECT_EQ(TObjectCode::Count(object), 1);
  EXPECT_EQ(Destroyed, 0);
}

// r = i > 0 ? (a as object class).x : 0; print(a as object class): a temporary made on one path only is
// released on that path, and a printed one at the end of its statement.
TEST(X86GeneratorObjects, TemporariesOnOnePathAndPrintedOnesAreReleasedOnce) {
  for (const int32_t i : {1, 0}) {
    SCOPED_TRACE(i);
    TObjectCode t;
    void* object = t.NewObject(6);
    t.At<void*>(VarA) = object;
    t.At<int32_t>(VarI) = i;
    TByteCodeList code;
    const int32_t otherwise = code.NewLabel();
    const int32_t done = code.NewLabel();
    code.EmitPosition(StatementPosition);
    EmitUnlessPositive(code, otherwise);
    // This temporary exists only when i > 0. With i = 0 the code that releases temporaries must
    // not act on a slot that this run never filled.
    EmitCast(code, VarA, &ObjectClassId);
    code.EmitLoad(tyInt, Field(8));
    code.EmitJump(done);
    code.EmitLabel(otherwise);
    code.EmitPushInt(0);
    code.EmitLabel(done);
    code.EmitStore(tyInt, Var(VarR));
    code.EmitPosition(StatementPosition);
    EmitCast(code, VarA, &ObjectClassId);
    code.EmitCallBuiltIn(TBuiltInCode::Print);
    code.EmitEndPrint(StatementPosition);
    // Starts one more statement, so that the printed temporary is released at a statement boundary
    // and not only at the end of the routine.
    code.EmitPosition(StatementPosition);
    t.Run(code, 2);
    EXPECT_EQ(t.At<int32_t>(VarR), i > 0 ? 6 : 0);
    EXPECT_EQ(TObjectCode::Count(object), 1);
    EXPECT_EQ(Destroyed, 0);
    ASSERT_EQ(ErrorManager().Count(), 2) << "one printed line per run";
    EXPECT_EQ(ErrorManager().GetMessage(1).Text, "TestObject (2)");
  }
}

// ---- index checks

enum TArrayKind { akStatic, akDynamic, akEmpty };

// Kind selects where the elements live and how the length is known. Report selects whether an
// index out of range also gives a message; it is redirected to element 0 in both cases.
struct TIndexCase {
  TArrayKind Kind;
  bool Report;
};

class X86GeneratorIndex : public ::testing::TestWithParam<TIndexCase> {};

// The address of a[i], or of a[constant] when one is given.
void EmitElementAddress(TByteCodeList& code, const TIndexCase& c, int32_t constant = -1) {
  // A static array's address is known from its operand, while a dynamic array's variable holds a
  // pointer that has to be loaded.
  if (c.Kind == akStatic) code.EmitLoadAddress(Var(VarStatic));
  else code.EmitLoad(tyPointer, Var(VarDyn));
  if (constant >= 0) code.EmitPushInt(constant);
  else code.EmitLoad(tyInt, Var(VarI));
  // The static array passes its length of 4. For dynamic arrays -1 means that the length is read
  // from the array at run time. The check comes before the multiplication, so an index such as
  // INT_MAX is replaced by 0 before it could overflow.
  code.EmitCheckIndex(c.Kind == akStatic ? 4 : -1, IndexPosition, c.Report);
  code.EmitPushInt(4);
  code.EmitBinaryOp(boMultiply);
  code.EmitBinaryOp(boAdd);
}

std::string IndexCaseName(const ::testing::TestParamInfo<TIndexCase>& info) {
  // Indexed by TArrayKind, so the order of the names must follow the enumeration. The names
  // contain letters only, as test names must not contain spaces or punctuation.
  static const char* const kinds[] = {"Static", "Dynamic", "Empty"};
  return std::string(kinds[info.param.Kind]) + (info.param.Report ? "Reported" : "Clamped");
}

// r := a[i]; a[i] := r + 1: an index out of range reads and writes element 0.
TEST_P(X86GeneratorIndex, AnIndexOutOfRangeReachesElementZero) {
  const TIndexCase c = GetParam();
  TObjectCode t;
  void* dynamic = EmptyDynamicArray(t.Test.Context);
  if (c.Kind == akDynamic) {
    // The element size is the second argument and the new length the third: four elements of 4
    // bytes.
    ASSERT_TRUE(ResizeDynamicArray(&dynamic, 4, 4, t.Test.Context));
  }
  t.At<void*>(VarDyn) = dynamic;
  auto* elements = c.Kind == akStatic ? &t.At<int32_t>(VarStatic) : static_cast<int32_t*>(dynamic);
  const int32_t length = c.Kind == akEmpty ? 0 : 4;
  TByteCodeList code;
  EmitElementAddress(code, c);
  code.EmitLoad(tyInt, Field(0));
  // The value stays on the stack after the store to r. It is raised by 1 and then has to survive
  // the second index check, including the message call of the reported cases.
  code.EmitStoreKeep(tyInt, Var(VarR));
  code.EmitPushInt(1);
  code.EmitBinaryOp(boAdd);
  EmitElementAddress(code, c);
  code.EmitStore(tyInt, Field(0));
  // Covers a valid index, the values just outside both ends and the two extremes of an int. For
  // the empty array length is 0, so even index 0 is out of range there.
  for (const int32_t index : {2, -1, length, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    if (index == 2 && length == 0) continue;
    ErrorManager().Clear();
    // Refills the elements with 10, 20, 30 and 40 before each run. Index 2 then reads 30 and
    // writes 31, while index 4 is redirected, reads 10 and writes 11 to element 0.
    for (int32_t i = 0; i < length; ++i) elements[i] = 10 * (i + 1);
    t.At<int32_t>(VarI) = index;
    t.Run(code);
    const bool inRange = index >= 0 && index < length;
    const int32_t target = inRange ? index : 0;
    const int32_t before = length == 0 ? 0 : 10 * (target + 1);
    EXPECT_EQ(t.At<int32_t>(VarR), before);
    if (length > 0) EXPECT_EQ(elements[target], before + 1);
    else EXPECT_EQ(t.Test.Context->EmptyArray.Length, 0) << "the sentinel stays empty";
    // The program computes the element address twice, once to read and once to write, so a bad
    // index is reported twice.
    const int32_t messages = c.Report && !inRange ? 2 : 0;
    ASSERT_EQ(ErrorManager().Count(), messages) << "one message per index check";
    for (int32_t i = 0; i < messages; ++i) {
      EXPECT_EQ(ErrorManager().GetMessage(i).RunTimeCode, reArrayIndexOutOfBounds);
      EXPECT_EQ(ErrorManager().GetMessage(i).Position, IndexPosition);
    }
    // With no elements, the write goes to the scratch bytes of the empty array. They are cleared
    // so that the next index reads 0 again and not the 1 just stored.
    if (c.Kind == akEmpty) std::memset(t.Test.Context->EmptyArray.Scratch, 0, 32);
  }
  // Length 0 frees the elements, which the local pointer owns. The generated code only borrowed
  // them through VarDyn.
  ResizeDynamicArray(&dynamic, 4, 0, t.Test.Context);
}

INSTANTIATE_TEST_SUITE_P(Generator, X86GeneratorIndex,
                         ::testing::Values(TIndexCase{akStatic, false}, TIndexCase{akStatic, true},
                                           TIndexCase{akDynamic, false}, TIndexCase{akDynamic, true},
                                           TIndexCase{akEmpty, false}, TIndexCase{akEmpty, true}),
                         IndexCaseName);

// z[i] = z[i] * z[i] on a static array of complex numbers (or floats), in x87 and SSE2 code: the address
// register of each element stays reserved until its value is out of memory.
TEST(X86GeneratorMemory, FloatElementsLoadAndStoreThroughTheirAddress) {
  for (const bool complex : {false, true}) {
    for (const bool sse2 : {false, true}) {
      SCOPED_TRACE(std::string(complex ? "complex" : "float") + (sse2 ? " SSE2" : " x87"));
      TObjectCode t(sse2);
      const TVariableType type = complex ? tyComplex : tyFloat;
      const int32_t size = complex ? 16 : 8;
      // Fills 1 to 8, read either as eight floats or as four complex numbers. Element 2 is then 3
      // as a float, or 5 + 6i as a complex number.
      for (int32_t k = 0; k < 8; ++k) t.At<double>(VarFrom + 8 * k) = k + 1;
      t.At<int32_t>(VarI) = 2;
      TByteCodeList code;
      const auto element = [&] {
        code.EmitLoadAddress(Var(VarFrom));
        code.EmitLoad(tyInt, Var(VarI));
        code.EmitCheckIndex(complex ? 4 : 5, IndexPosition, false);
        code.EmitPushInt(size);
        code.EmitBinaryOp(boMultiply);
        code.EmitBinaryOp(boAdd);
      };
      element();
      code.EmitLoad(type, Field(0));
      element();
      code.EmitLoad(type, Field(0));
      code.EmitBinaryOp(boMultiply);
      // The third address is computed while the product is pending, so the product must not lose
      // its registers to the address calculation.
      element();
      code.EmitStore(type, Field(0));
      t.Run(code);
      if (complex) {
        // (5 + 6i)^2 = -11 + 60i
        EXPECT_EQ(t.At<double>(VarFrom + 32), -11.0);
        EXPECT_EQ(t.At<double>(VarFrom + 40), 60.0);
      } else {
        EXPECT_EQ(t.At<double>(VarFrom + 16), 9.0);
      }
      // Byte 24 holds 4 in both layouts: it is float element 3, or the imaginary part of complex
      // element 1. Neither is the target of the store.
      EXPECT_EQ(t.At<double>(VarFrom + 24), 4.0) << "the next element is untouched";
    }
  }
}

// setlength(d, n); d[2] = 7; r = d[2]: the array grows, and shrinking to 0 gives the empty array back.
TEST(X86GeneratorMemory, SetLengthResizesTheArrayItIsGiven) {
  TObjectCode t;
  t.At<void*>(VarDyn) = EmptyDynamicArray(t.Test.Context);
  for (const int32_t length : {3, 8, 0}) {
    SCOPED_TRACE(length);
    TByteCodeList code;
    code.EmitPushInt(length);
    code.EmitPushInt(4);
    // Passes the address of the variable and not its content, because resizing can move the array
    // and the variable must then receive the new pointer.
    code.EmitLoadAddress(Var(VarDyn));
    code.EmitCallBuiltIn(TBuiltInCode::SetLength);
    code.EmitPushInt(7);
    // Index 2 is valid for lengths 3 and 8. For length 0 it is redirected to the scratch element
    // of the empty array, so the value 7 can still be read back although nothing was allocated.
    EmitElementAddress(code, {akDynamic, false}, 2);
    code.EmitStore(tyInt, Field(0));
    EmitElementAddress(code, {akDynamic, false}, 2);
    code.EmitLoad(tyInt, Field(0));
    code.EmitStore(tyInt, Var(VarR));
    t.Run(code);
    void* array = t.At<void*>(VarDyn);
    EXPECT_EQ(ArrayHeader(array)->Length, length);
    EXPECT_EQ(t.At<int32_t>(VarR), 7);
    if (length > 0) {
      EXPECT_EQ(static_cast<int32_t*>(array)[2], 7);
    } else {
      EXPECT_EQ(array, EmptyDynamicArray(t.Test.Context));
    }
  }
}

// Out-calls behind a branch (the index report, the release of an object) find an empty x87 stack, and both
// paths meet with the x87 value that lives across them.
TEST(X86GeneratorObjects, OutCallsInsideBranchesKeepTheirRules) {
  for (const bool sse2 : {false, true}) {
    SCOPED_TRACE(sse2 ? "SSE2" : "x87");
    TObjectCode t(sse2);
    // The checked routines are active only while this program is generated and run. The previous
    // set is put back before the expectations and before the objects are released.
    const TRoutineTemplates* previous = InstallRunTimeRoutines(&harness::CheckedRoutines());
    void* object = t.NewObject();
    t.At<void*>(VarA) = object;
    t.At<double>(VarF) = 1.5;
    t.At<int32_t>(VarI) = 9;
    TByteCodeList code;
    code.EmitLoad(tyFloat, Var(VarF));
    // Leaves -1.5 pending, followed by 2.25 from the multiplication. Both have to be saved around
    // the two calls below and be back in place for the addition, which gives 0.75.
    code.EmitUnaryOp(uoNegate);
    code.EmitLoad(tyFloat, Var(VarF));
    code.EmitLoad(tyFloat, Var(VarF));
    code.EmitBinaryOp(boMultiply);
    // Index 9 is outside the four elements, so the branch with the report call is taken.
    EmitElementAddress(code, {akStatic, true});
    code.EmitLoad(tyInt, Field(0));
    code.EmitStore(tyInt, Var(VarR));
    // Clearing a drops the only reference, so the branch with the release call is taken as well.
    code.EmitPushNull();
    code.EmitStore(tyObject, Var(VarA));
    code.EmitBinaryOp(boAdd);
    code.EmitStore(tyFloat, Var(VarG));
    // Reset just before the run, so that only calls made from here on are counted: the index
    // report and the object's release.
    zv_test_CallCheckCounts = {};
    t.Run(code);
    InstallRunTimeRoutines(previous);
    EXPECT_EQ(t.At<double>(VarG), -1.5 + 2.25);
    EXPECT_EQ(Destroyed, 1);
    EXPECT_EQ(ErrorManager().Count(), 1);
    EXPECT_EQ(zv_test_CallCheckCounts.Calls, 2);
    harness::ExpectNoBrokenCallRule();
  }
}

// ---- block copies

TEST(X86GeneratorMemory, BlockCopiesMoveExactlyTheirBytes) {
  // Count is in bytes for a byte copy and in elements of 8 bytes for a float copy, so 5 floats are
  // 40 bytes. The sizes 20 and 7 are not multiples of 8 and need a shorter move at the end.
  const struct {
    int32_t Count;
    bool Floats;
    int32_t Bytes;
  } cases[] = {{24, false, 24}, {20, false, 20}, {7, false, 7}, {32, false, 32}, {3, true, 24}, {5, true, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    TObjectCode t;
    // The source bytes are 1 to 48 and the destination is filled with 0xEE, which does not occur
    // among them. A byte too few or too many is therefore visible at its exact position.
    for (int32_t i = 0; i < 48; ++i) t.At<uint8_t>(VarFrom + i) = static_cast<uint8_t>(i + 1);
    std::memset(&t.At<uint8_t>(VarTo), 0xEE, 48);
    TByteCodeList code;
    code.EmitLoadAddress(Var(VarFrom));
    code.EmitLoadAddress(Var(VarTo));
    if (c.Floats) code.EmitCopyFloats(c.Count);
    else code.EmitCopyBytes(c.Count);
    t.Run(code);
    for (int32_t i = 0; i < 48; ++i)
      EXPECT_EQ(t.At<uint8_t>(VarTo + i), i < c.Bytes ? i + 1 : 0xEE) << "byte " << i;
  }
}

// At arbitrary precision the elements are references to numbers: the copy gives each destination number
// the value of its source and keeps both sets of numbers.
TEST(X86GeneratorMemory, ArbitraryPrecisionCopiesCopyTheNumbers) {
  TObjectCode t(false, ftArbitrary);
  std::vector<std::unique_ptr<THugeFloatMath>> numbers;
  for (int32_t k = 0; k < 6; ++k) {
    numbers.push_back(std::make_unique<THugeFloatMath>(30));
    // Sources 0 to 2 hold 0.5, 1.5 and 2.5, and the three destinations hold -1. Only two elements
    // are copied, so the third destination must keep its -1.
    numbers.back()->SetExtended(k < 3 ? k + 0.5L : -1.0L);
    t.At<THugeFloatMath*>((k < 3 ? VarFrom : VarTo) + 8 * (k % 3)) = numbers.back().get();
  }
  TByteCodeList code;
  code.EmitLoadAddress(Var(VarFrom));
  code.EmitLoadAddress(Var(VarTo));
  code.EmitCopyFloats(2);
  t.Run(code);
  for (int32_t k = 0; k < 3; ++k) {
    // The references in the destination must not change. Copying the pointers instead of the
    // values would make two elements share one number.
    EXPECT_EQ(t.At<THugeFloatMath*>(VarTo + 8 * k), numbers[3 + k].get());
    EXPECT_EQ(numbers[3 + k]->GetExtended(), k < 2 ? k + 0.5L : -1.0L) << "element " << k;
  }
}

// ---- messages and printing

TEST(X86GeneratorMemory, PrintAndRaisedErrorsBecomeMessages) {
  TObjectCode t;
  // Literal texts live in the arena, within reach of RIP-relative operands.
  TExecutableCodeAssembler pool(t.Test.Configuration);
  const char text[] = "n=";
  // Writes the terminating zero too, since sizeof counts it. The pool must live until the run is
  // over, because the byte code keeps only the address of the text.
  pool.Write(text, sizeof(text));
  const auto* literal = reinterpret_cast<const char*>(pool.GetCode());
  t.At<int32_t>(VarI) = 42;
  TByteCodeList code;
  code.EmitPushString(literal);
  code.EmitCallBuiltIn(TBuiltInCode::Print);
  code.EmitLoad(tyInt, Var(VarI));
  code.EmitCallBuiltIn(TBuiltInCode::Print);
  // Ends the line: the text and the int printed before it become one message, n=42, at the
  // position given here.
  code.EmitEndPrint(StatementPosition);
  code.EmitRaiseError(reIncompatibleArrays, IndexPosition);
  t.Run(code);
  ASSERT_EQ(ErrorManager().Count(), 2);
  EXPECT_NE(ErrorManager().GetMessage(0).Text.find("n=42"), std::string::npos) << ErrorManager().GetMessage(0).Text;
  EXPECT_EQ(ErrorManager().GetMessage(0).Position, StatementPosition);
  EXPECT_EQ(ErrorManager().GetMessage(1).RunTimeCode, reIncompatibleArrays);
  EXPECT_EQ(ErrorManager().GetMessage(1).Position, IndexPosition);
}

TEST(X86GeneratorMemory, ConstantsAreReadRipRelative) {
  TObjectCode t;
  TExecutableCodeAssembler pool(t.Test.Configuration);
  // 0.375 has an exact binary form, so the loaded value can be compared for equality.
  const double value = 0.375;
  pool.Write(&value, sizeof(value));
  const auto* constant = pool.GetCode();
  TByteCodeList code;
  // Appends the load by hand, with the absolute address of the constant in place of a storage
  // offset. The generated code can reach it with a 32-bit displacement only because the pool lies
  // near the code.
  code.Append(bcLoad) = {bcLoad, tyFloat, static_cast<int64_t>(reinterpret_cast<intptr_t>(constant)), opConstant, 0, 0};
  code.EmitStore(tyFloat, Var(VarG));
  t.Run(code);
  EXPECT_EQ(t.At<double>(VarG), 0.375);
}

// ---- calls

struct TCallRecord {
  uint64_t Stack;  // RSP at the CALL
  double Argument;
};
// The machine code of EmitMethod writes here by fixed offsets, 0 for Stack and 8 for Argument. The
// order of the fields must match those offsets.
TCallRecord CallRecord;

// The method: records its stack and its double argument and returns its int argument plus field 8.
void EmitMethod(TX86Assembler& a) {
  // On entry the return address is at RSP, so RSP + 8 is the stack pointer as it was at the CALL.
  a.LeaRegMem(w64, rAX, MakeBaseOperand(rSP, 8));
  a.MovRegImm64(r8, static_cast<int64_t>(reinterpret_cast<intptr_t>(&CallRecord)));
  a.MovMemReg(w64, MakeBaseOperand(r8, 0), rAX);
  // Each argument takes a slot of 16 bytes with its value in the upper half, and the last argument
  // is nearest to the return address. The double's slot starts at RSP + 8, so its value is at 16;
  // the int's slot starts at 24, so its value is at 32.
  a.MovsdRegMem(xmm0, MakeBaseOperand(rSP, 16));
  a.MovsdMemReg(MakeBaseOperand(r8, 8), xmm0);
  a.MovRegMem(w32, rAX, MakeBaseOperand(rSP, 32));
  // The caller passes the object in r14. With 7 as argument and 100 in the field, the result in
  // EAX is 107.
  a.AddRegMem(w32, rAX, MakeBaseOperand(r14, 8));
  // The called method removes its arguments, two slots of 16 bytes. A different number here would
  // leave the caller's stack pointer wrong.
  a.Ret(32);
}

TEST(X86GeneratorCalls, VirtualMethodsGetAlignedSlotsAndTheirObject) {
  for (const bool sse2 : {false, true}) {
    for (const bool owned : {false, true}) {
      SCOPED_TRACE(std::string(sse2 ? "SSE2" : "x87") + (owned ? " owned" : " variable"));
      const TFloatConfiguration configuration;
      TExecutableCodeAssembler method(configuration);
      EmitMethod(method.Assembler());
      // Declared before the TObjectCode, as is the method's code, because the object is released
      // through this table when that is destroyed.
      TMethodTable table = ObjectClass;
      TObjectCode t(sse2);
      table.Method = method.GetCode();
      void* object = t.NewObject(100);
      ObjectHeader(object)->MethodTable = &table.Destroy;
      t.At<void*>(VarA) = object;
      t.At<double>(VarF) = 2.5;
      TFunctionDeclaration function("f", tyInt, {1, 1});
      // Slots count from the destroy routine as 0, so slot 1 is the Method entry of the table.
      function.Slot = 1;
      TByteCodeList code;
      code.EmitPosition(StatementPosition);
      // A call is built in a fixed order: begin, each argument closed by its own end, then the
      // object, and finally the call with the same flags as the begin.
      code.EmitBeginCall(&function, cfDispatch);
      code.EmitPushInt(7);
      code.EmitEndArgument();
      code.EmitLoad(tyFloat, Var(VarF));
      code.EmitEndArgument();
      // An owned object must stay alive during the call and be released after it, while a
      // variable's object needs no release. Both variants must end with a count of 1.
      if (owned) EmitCast(code, VarA, &ObjectClassId);
      else code.EmitLoad(tyObject, Var(VarA));
      code.EmitCall(&function, nullptr, cfDispatch);
      code.EmitStore(tyInt, Var(VarR));
      code.EmitPosition(StatementPosition);
      CallRecord = {};
      t.Run(code);
      EXPECT_EQ(t.At<int32_t>(VarR), 107);
      EXPECT_EQ(CallRecord.Argument, 2.5);
      EXPECT_EQ(CallRecord.Stack % 16, 0u) << "RSP at the CALL";
      EXPECT_EQ(TObjectCode::Count(object), 1);
      EXPECT_EQ(Destroyed, 0);
    }
  }
}

// A virtual call through a null object, an object without its method table, or a table without the
// method's code: each ends the run with the null object's message at the call, and nothing jumps through
// address 0; in every float mode.
struct TNullCallCase {
  const char* Name;
  bool Sse2;
  uint8_t FloatType;
};

class X86GeneratorNullCalls : public ::testing::TestWithParam<TNullCallCase> {};

TEST_P(X86GeneratorNullCalls, GiveTheNullObjectMessage) {
  enum TShape { shNullObject, shNoTable, shNoCode };
  // The three shapes fail at successive steps of the lookup: the object, its table and the code
  // pointer in the table. The last one needs no preparation, since the Method entry copied from
  // ObjectClass is null.
  for (const TShape shape : {shNullObject, shNoTable, shNoCode}) {
    SCOPED_TRACE(shape == shNullObject ? "null object" : shape == shNoTable ? "no method table" : "no code");
    TMethodTable table = ObjectClass;
    TObjectCode t(GetParam().Sse2, GetParam().FloatType);
    void* object = t.NewObject(100);
    ObjectHeader(object)->MethodTable = shape == shNoTable ? nullptr : &table.Destroy;
    t.At<void*>(VarA) = shape == shNullObject ? nullptr : object;
    // Must survive both runs, since a failed call ends the run before its result could be stored.
    t.At<int32_t>(VarR) = 9;
    TFunctionDeclaration function("f", tyInt, {});
    function.Slot = 1;
    TByteCodeList code;
    code.EmitPosition(StatementPosition);
    code.EmitBeginCall(&function, cfDispatch);
    code.EmitLoad(tyObject, Var(VarA));
    code.EmitCall(&function, nullptr, cfDispatch);
    code.EmitStore(tyInt, Var(VarR));
    code.EmitPosition(StatementPosition);
    t.Run(code, 2);
    // The object is released with its class's destroy routine.
    ObjectHeader(object)->MethodTable = &table.Destroy;
    ASSERT_EQ(ErrorManager().Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      const TCompilerMessage message = ErrorManager().GetMessage(i);
      EXPECT_EQ(message.RunTimeCode, reNullObjectReferenceAccess);
      EXPECT_EQ(message.Text, "Null object reference access");
      EXPECT_EQ(message.Position, StatementPosition);
    }
    EXPECT_EQ(t.At<int32_t>(VarR), 9);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, X86GeneratorNullCalls,
                         ::testing::Values(TNullCallCase{"X87Double", false, ftDouble},
                                         TNullCallCase{"SSE2Double", true, ftDouble},
                                         TNullCallCase{"Extended", true, ftExtended},
                                         TNullCallCase{"Arbitrary", false, ftArbitrary}),
                         [](const ::testing::TestParamInfo<TNullCallCase>& info) { return info.param.Name; });

// Methods of one argument: slot 1 returns its object argument, slot 2 the negated double argument, slot 3
// (a constructor) nothing.
struct TMethods {
  // Places three small routines one after another in one code block. Their addresses are taken
  // only after all of them are written, as the start of the block plus the position of each label.
  explicit TMethods(const TFloatConfiguration& configuration) : Code(configuration) {
    TX86Assembler& a = Code.Assembler();
    const TX86Label second = a.NewLabel(), third = a.NewLabel();
    // Returns the object without touching its count. The reference that came with the argument
    // becomes the reference of the result.
    a.MovRegMem(w64, rAX, MakeBaseOperand(rSP, 16));
    a.Ret(16);
    a.Bind(second);
    // Returns the negated double on the x87 stack, where the caller expects a float result in this
    // mode.
    a.FldMem64(MakeBaseOperand(rSP, 16));
    a.Fchs();
    a.Ret(16);
    a.Bind(third);
    // Takes no argument and sets no result. The value of a constructor call is the object it was
    // called with, which the caller has to provide itself.
    a.Ret();
    const auto* code = Code.GetCode();
    Table = ObjectClass;
    Table.Method = const_cast<uint8_t*>(code);
    Slots[0] = const_cast<uint8_t*>(code + a.LabelPosition(second));
    Slots[1] = const_cast<uint8_t*>(code + a.LabelPosition(third));
  }
  TExecutableCodeAssembler Code;
  TMethodTable Table;
  void* Slots[2];  // slots 2 and 3, right after the table
};

TEST(X86GeneratorCalls, ArgumentsResultsAndConstructorsKeepTheirCounts) {
  for (const bool owned : {false, true}) {
    SCOPED_TRACE(owned ? "owned" : "variable");
    // The method table outlives the objects, which the end of the test releases.
    const TFloatConfiguration configuration;
    TMethods methods(configuration);
    // Builds the table and its two extra slots in one contiguous block, as a lookup by slot number
    // needs. The header points two pointers in, at the destroy routine, so slots 2 and 3 fall
    // right behind Method.
    std::vector<uint8_t> memory(sizeof(TMethodTable) + sizeof(void*) * 2);
    TObjectCode t;
    std::memcpy(memory.data(), &methods.Table, sizeof(TMethodTable));
    std::memcpy(memory.data() + sizeof(TMethodTable), methods.Slots, sizeof(methods.Slots));
    void* object = t.NewObject();
    ObjectHeader(object)->MethodTable = reinterpret_cast<void* const*>(memory.data() + 2 * sizeof(void*));
    t.At<void*>(VarA) = object;
    t.At<double>(VarF) = 0.25;
    TFunctionDeclaration identity("id", tyObject, {1, 1}), negate("neg", tyFloat, {1, 1}), create("new", tyHeading, {1, 1});
    identity.Slot = 1;
    negate.Slot = 2;
    create.Slot = 3;
    TByteCodeList code;
    // Emits one method call on a, with the argument produced by the given function. An empty
    // function would give a call without arguments.
    const auto call = [&](TFunctionDeclaration& function, int64_t flags, const std::function<void()>& argument) {
      code.EmitBeginCall(&function, flags);
      if (argument) {
        argument();
        code.EmitEndArgument();
      }
      code.EmitLoad(tyObject, Var(VarA));
      code.EmitCall(&function, nullptr, flags);
    };
    // b = a.id(a or a cast); g = a.neg(f); c = new (a cast).
    code.EmitPosition(StatementPosition);
    call(identity, cfDispatch, [&] {
      if (owned) EmitCast(code, VarA, &ObjectClassId);
      else code.EmitLoad(tyObject, Var(VarA));
    });
    code.EmitStore(tyObject, Var(VarB));
    call(negate, cfDispatch, [&] { code.EmitLoad(tyFloat, Var(VarF)); });
    code.EmitStore(tyFloat, Var(VarG));
    // Does not use the helper, because the object here is an owned cast and not the variable. Its
    // reference passes through the constructor call into c and must be neither released nor
    // counted again.
    code.EmitBeginCall(&create, cfDispatch | cfConstructor);
    EmitCast(code, VarA, &ObjectClassId);
    code.EmitCall(&create, nullptr, cfDispatch | cfConstructor);
    code.EmitStore(tyObject, Var(VarC));
    code.EmitPosition(StatementPosition);
    t.Run(code);
    EXPECT_EQ(t.At<void*>(VarB), object);
    EXPECT_EQ(t.At<void*>(VarC), object);
    EXPECT_EQ(t.At<double>(VarG), -0.25);
    EXPECT_EQ(TObjectCode::Count(object), 3) << "a, b and c";
    EXPECT_EQ(Destroyed, 0);
  }
}

// At arbitrary precision the argument slot receives a new number with the value, which the callee owns.
TEST(X86GeneratorCalls, ArbitraryPrecisionArgumentsAreNewNumbers) {
  static THugeFloatMath* received;
  received = nullptr;
  const TFloatConfiguration configuration;
  TExecutableCodeAssembler method(configuration);
  TX86Assembler& a = method.Assembler();
  // Saves the pointer found in the argument slot, so that the test can examine the number after
  // the run.
  a.MovRegMem(w64, rAX, MakeBaseOperand(rSP, 16));
  a.MovRegImm64(r8, static_cast<int64_t>(reinterpret_cast<intptr_t>(&received)));
  a.MovMemReg(w64, MakeBaseOperand(r8, 0), rAX);
  a.Ret(16);
  TMethodTable table = ObjectClass;
  table.Method = method.GetCode();
  TObjectCode t(false, ftArbitrary);
  void* object = t.NewObject();
  ObjectHeader(object)->MethodTable = &table.Destroy;
  t.At<void*>(VarA) = object;
  THugeFloatMath value(30);
  value.SetExtended(-2.75L);
  // At arbitrary precision a float variable holds a reference to a number, not the value itself.
  t.At<THugeFloatMath*>(VarF) = &value;
  TFunctionDeclaration function("take", tyHeading, {1, 1});
  function.Slot = 1;
  TByteCodeList code;
  code.EmitBeginCall(&function, cfDispatch);
  code.EmitLoad(tyFloat, Var(VarF));
  code.EmitEndArgument();
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitCall(&function, nullptr, cfDispatch);
  t.Run(code);
  ASSERT_NE(received, nullptr);
  // The callee must not receive the variable's own number, since it is entitled to change or free
  // what it gets.
  ASSERT_NE(received, &value);
  EXPECT_EQ(received->GetExtended(), -2.75L);
  // The method above does not free its argument, so the test does it in the callee's place.
  zv_rtFreeHugeFloats(1, &received, nullptr);
}

// g = a.green(a.c) where the method returns the green channel of its colour argument; then a.c = a.c * 2
// leaves through the object's field as well.
TEST(X86GeneratorCalls, ColoursPassInTheirSlotAndThroughFields) {
  const TFloatConfiguration configuration;
  TExecutableCodeAssembler method(configuration);
  // A colour fills its whole 16-byte slot, starting at RSP + 8 with red. Green is the second
  // float, at RSP + 12.
  method.Assembler().FldMem32(MakeBaseOperand(rSP, 12));
  method.Assembler().Ret(16);
  TMethodTable table = ObjectClass;
  table.Method = method.GetCode();
  TObjectCode t;
  void* object = t.NewObject();
  ObjectHeader(object)->MethodTable = &table.Destroy;
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(static_cast<uint8_t*>(object) + 16, color, sizeof(color));
  t.At<void*>(VarA) = object;
  TFunctionDeclaration function("green", tyFloat, {1, 1});
  function.Slot = 1;
  TByteCodeList code;
  code.EmitBeginCall(&function, cfDispatch);
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitLoad(tyColor, Field(16));
  code.EmitEndArgument();
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitCall(&function, nullptr, cfDispatch);
  code.EmitStore(tyFloat, Var(VarG));
  // The doubling is done as a sum of two loads of the same field, and the object is pushed once
  // more as the base of the store. Red goes from 0.25 to 0.5 and blue from 0.75 to 1.5.
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitLoad(tyColor, Field(16));
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitLoad(tyColor, Field(16));
  code.EmitBinaryOp(boAdd);
  code.EmitLoad(tyObject, Var(VarA));
  code.EmitStore(tyColor, Field(16));
  t.Run(code);
  EXPECT_EQ(t.At<double>(VarG), 0.5);
  float result[4] = {};
  std::memcpy(result, static_cast<uint8_t*>(object) + 16, sizeof(result));
  EXPECT_EQ(result[0], 0.5f);
  EXPECT_EQ(result[2], 1.5f);
  EXPECT_EQ(TObjectCode::Count(object), 1);
}

TEST(X86GeneratorStart, TheProgramCreatesThisGeneratorWithTheUsersSSE2Choice) {
  // Removes the installed factory first, so that the generator created below can only come from
  // StartX86CodeGeneration. The old factory is put back at the end for the other tests.
  IPlatformCodeGeneratorFactory* previous = InstallPlatformCodeGeneratorFactory(nullptr);
  StartX86CodeGeneration(false);
  TTestCode test;
  const std::unique_ptr<TPlatformCodeGenerator> generator =
      CreatePlatformCodeGenerator(test.Configuration, 0, test.Storage.get());
  const auto* x86 = dynamic_cast<const TX86CodeGenerator*>(generator.get());
  ASSERT_NE(x86, nullptr);
  EXPECT_FALSE(x86->UsesSSE2());
  EXPECT_FALSE(SSE2CodeGenerationEnabled());
  InstallPlatformCodeGeneratorFactory(previous);
}

TEST(X86GeneratorCalls, DirectCallsAreLeftForTheLinker) {
  TObjectCode t;
  TFunctionDeclaration function("g", tyHeading, {1, 1});
  function.Flags = ffStatic;
  function.Index = 12;
  // The code is only generated and inspected, not run, because the call has no target address yet.
  TX86CodeGenerator generator(t.Test.Configuration, 0, t.Test.Storage.get());
  TByteCodeList code;
  code.EmitBeginCall(&function, cfStaticCall);
  code.EmitCall(&function, nullptr, cfStaticCall);
  const TRoutineAssembler& routine = generator.Generate(code);
  // A near call is the opcode byte 0xE8 and a 32-bit displacement, 5 bytes in all. The reference
  // has offset 1, where the displacement starts, and carries the function's index 12 as its id, so
  // the linker knows what to write there.
  ASSERT_EQ(routine.Size(), 5);
  EXPECT_EQ(routine.Bytes()[0], 0xE8);
  ASSERT_EQ(routine.References().Count(), 1);
  EXPECT_EQ(routine.References().Item(0).Kind, erCall);
  EXPECT_EQ(routine.References().Item(0).Id, 12);
  EXPECT_EQ(routine.References().Item(0).Offset, 1);
}

}  // namespace
}  // namespace zv
