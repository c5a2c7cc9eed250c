/*
 * Checks the run-time routines that generated code calls for printing, objects, dynamic arrays,
 * block moves and arbitrary-precision numbers. A test fills a TRoutineCall with a context and
 * register values, passes it to RunRoutine for one run or to RunBothWays for a run with each set
 * of templates, then inspects memory, the context or the error manager. Registers 0, 1 and 2 stand
 * for rax, rdx and rcx. RunBothWays has its effects twice, so expected texts and counts are
 * doubled and its callback must rebuild whatever a run consumes. The error manager, destroy
 * counter and number hooks are shared state, reset or restored around their use.
 */
#include "compiler/CompRoutineShims.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompObjects.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/bigfloat/HugeMath.h"
#include "compiler/CompX86Routines.h"
#include "tests/compiler/CheckedRoutines.h"
#include "tests/compiler/CodeHarness.h"

namespace zv {
namespace {

using harness::RunBothWays;
using harness::RunRoutine;
using harness::TRoutineCall;
using harness::TRoutineOutcome;

// ---- printing and messages

// The object whose code prints: its address is the first word of the storage block.
struct TPrintingSlot {
  // Not read by the tests, which need only the block's address: it is the key under which the
  // error manager knows a source.
  int32_t Unused = 0;
};

// Values are appended to a buffer by the print routines and become one message when the flush
// routine runs, so a test prints first, flushes next and only then reads the error manager.
class Printing : public ::testing::Test {
protected:
  void SetUp() override {
    ErrorManager().Clear();
    // Registers the slot's address as a source. Without this the messages would be dropped, as
    // TheSourceIsReadFromTheStorageBlock shows with an unregistered block.
    ErrorManager().SetSource(&Slot, "printing");
    Positions = ErrorManager().NewPositionList("print.zfm");
    Context = CreateRunTimeContext(Configuration);
  }
  // The manager outlives the fixture and holds the address of its Slot member, so the source has
  // to be released here, while the slot still exists.
  void TearDown() override {
    FreeRunTimeContext(Context);
    ErrorManager().ReleaseSource(&Slot);
  }

  // Starting point for a call with the fixture's context and storage block; the caller adds the
  // registers its routine reads.
  TRoutineCall Call() {
    TRoutineCall call;
    call.Context = Context;
    call.Source = &Slot;
    return call;
  }
  // Appends with the routine, once through each set of templates.
  void Print(int32_t id, std::vector<long double> floats, int64_t rax = 0, std::vector<TFloatColor> colors = {}) {
    // The callback builds a new call for each of the two runs, so a run cannot see registers that
    // the previous one changed. Printing 2.5 once through here therefore leaves 2.52.5 in the
    // buffer.
    RunBothWays(id, [&] {
      TRoutineCall call = Call();
      call.Floats = floats;
      call.Registers[0] = rax;
      call.Colors = colors;
      return call;
    });
  }
  // Flushes with the position's id and returns the messages since the last call.
  void Flush(TSourcePosition position) {
    TRoutineCall call = Call();
    // The routine takes the position as an id in rax, not as line and column. It runs once, so one
    // Flush adds one message.
    call.Registers[0] = Positions->GetPositionId(position);
    RunRoutine(rtFlushPrint, call);
  }

  TPrintingSlot Slot;
  std::unique_ptr<TErrorPosList> Positions;
  TFloatConfiguration Configuration;
  TRunTimeContext* Context = nullptr;
};

TEST_F(Printing, EachKindOfValueAppendsItsTextAndTheFlushAddsOneMessage) {
  static const char text[] = "z = ";
  Print(rtPrintString, {}, reinterpret_cast<int64_t>(text));
  Print(rtPrintComplex, {1.5L, -0.25L});
  Print(rtPrintFloat, {1e20L});
  Print(rtPrintInt, {}, -42);
  // Only the low byte counts as the truth value: 0x100 has a low byte of 0 and prints false
  // although the register is not zero, while 1 prints true.
  Print(rtPrintBool, {}, 0x100);
  Print(rtPrintBool, {}, 1);
  Print(rtPrintColor, {}, 0, {{1.0f, 0.5f, 0.25f, 0.1f}});
  // A null string pointer is accepted and appends nothing, which is why the expected text ends
  // with the second color.
  Print(rtPrintString, {}, 0);
  Flush({3, 4});
  ASSERT_EQ(ErrorManager().Count(), 1);
  const TCompilerMessage message = ErrorManager().GetMessage(0);
  // Each value was printed twice: once with each set of templates.
  EXPECT_EQ(message.Text,
            "z = z = (1.5, -0.25)(1.5, -0.25)1e+201e+20-42-42falsefalsetruetrue(1, 0.5, 0.25, 0.1)(1, 0.5, 0.25, 0.1)");
  EXPECT_EQ(message.Kind, TCompilerMessage::mkRunTime);
  EXPECT_EQ(message.FileName, "print.zfm");
  EXPECT_EQ(message.Position, (TSourcePosition{3, 4}));
  // The flush emptied the buffer.
  Flush({5, 0});
  ASSERT_EQ(ErrorManager().Count(), 2);
  EXPECT_EQ(ErrorManager().GetMessage(1).Text, "");
}

// The digits follow the context's float type. A third is cut to the digits a double holds, and
// after the switch to extended 0.1L still prints as 0.1, with no stray digits from its binary
// form.
TEST_F(Printing, FloatsShowTheDigitsOfTheirPrecision) {
  Print(rtPrintFloat, {1.0L / 3});
  Flush({1, 1});
  EXPECT_EQ(ErrorManager().GetMessage(0).Text, "0.3333333333333330.333333333333333");
  Context->FloatType = ftExtended;
  Print(rtPrintFloat, {0.1L});
  Flush({1, 1});
  EXPECT_EQ(ErrorManager().GetMessage(1).Text, "0.10.1");
}

TEST_F(Printing, NumbersPrintTheSameUnderAGermanLocale) {
  // A German locale writes 2.5 with a comma, which would also be confused with the commas between
  // the parts of a complex number or color. If the locale is not installed, setlocale returns null
  // and leaves the current one in place, so skipping needs no cleanup.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  Print(rtPrintFloat, {2.5L});
  Print(rtPrintComplex, {-0.125L, 1e-7L});
  Print(rtPrintColor, {}, 0, {{0.5f, 0, 0, 1}});
  // The locale belongs to the whole process, so it goes back to C before the checks; later tests
  // would otherwise run under the German one.
  std::setlocale(LC_ALL, "C");
  Flush({1, 1});
  EXPECT_EQ(ErrorManager().GetMessage(0).Text, "2.52.5(-0.125, 1e-07)(-0.125, 1e-07)(0.5, 0, 0, 1)(0.5, 0, 0, 1)");
}

TEST_F(Printing, ObjectsPrintTheirClassAndCountAndNilPrintsZero) {
  TClassId id("Gear");
  // A minimal class: no parent, the class id, then an empty first slot. The header gets the
  // address of entry 2, so the id is found one entry before the table pointer.
  void* table[3] = {nullptr, &id, nullptr};
  void* object = NewRunTimeObject(8, Context);
  ObjectHeader(object)->MethodTable = &table[2];
  ObjectHeader(object)->Count = 3;
  Print(rtPrintObject, {}, reinterpret_cast<int64_t>(object));
  Print(rtPrintObject, {}, 0);
  Flush({1, 1});
  EXPECT_EQ(ErrorManager().GetMessage(0).Text, "Gear (3)Gear (3)00");
}

TEST_F(Printing, TheSourceIsReadFromTheStorageBlock) {
  TPrintingSlot other;
  static const char text[] = "elsewhere";
  TRoutineCall call = Call();
  // Only the storage block differs from the other tests, and this one was never given to
  // SetSource. The append and the flush both use it, and no message may appear.
  call.Source = &other;
  call.Registers[0] = reinterpret_cast<int64_t>(text);
  RunRoutine(rtPrintString, call);
  call.Registers[0] = Positions->GetPositionId({1, 1});
  RunRoutine(rtFlushPrint, call);
  EXPECT_EQ(ErrorManager().Count(), 0) << "a source that is not shown adds nothing";
}

TEST_F(Printing, SuppressedMessagesAreDroppedAndTheBufferStillEmpties) {
  static const char first[] = "first", second[] = "second";
  // A nonzero switch suppresses messages. The flush and the run-time error below must both respect
  // it, so the count stays 0.
  Context->Common.MessageSwitch = 1;
  Print(rtPrintString, {}, reinterpret_cast<int64_t>(first));
  Flush({1, 1});
  TRoutineCall error = Call();
  error.Registers[0] = reArrayIndexOutOfBounds;
  error.Registers[1] = Positions->GetPositionId({2, 2});
  RunRoutine(rtRunTimeError, error);
  EXPECT_EQ(ErrorManager().Count(), 0);
  // With messages on again the text must be secondsecond. If the suppressed flush had kept its
  // buffer, the two copies of first would come before it.
  Context->Common.MessageSwitch = 0;
  Print(rtPrintString, {}, reinterpret_cast<int64_t>(second));
  Flush({1, 1});
  ASSERT_EQ(ErrorManager().Count(), 1);
  EXPECT_EQ(ErrorManager().GetMessage(0).Text, "secondsecond");
}

TEST_F(Printing, TheFlushKeepsTheRulesOfOutCalls) {
  static const char text[] = "once";
  Print(rtPrintString, {}, reinterpret_cast<int64_t>(text));
  // Here the flush itself runs with both sets of templates, so there are two messages: the first
  // takes all the text and the second finds an empty buffer.
  RunBothWays(rtFlushPrint, [&] {
    TRoutineCall call = Call();
    call.Registers[0] = Positions->GetPositionId({1, 1});
    return call;
  });
  ASSERT_EQ(ErrorManager().Count(), 2);
  EXPECT_EQ(ErrorManager().GetMessage(0).Text, "onceonce");
  EXPECT_EQ(ErrorManager().GetMessage(1).Text, "");
}

TEST_F(Printing, ARunTimeErrorIsAddedAtItsPosition) {
  RunBothWays(rtRunTimeError, [&] {
    TRoutineCall call = Call();
    // The error code travels in rax and the position id in rdx. Both runs add a message, hence the
    // count of 2.
    call.Registers[0] = reArrayIndexOutOfBounds;
    call.Registers[1] = Positions->GetPositionId({7, 3});
    return call;
  });
  ASSERT_EQ(ErrorManager().Count(), 2);
  const TCompilerMessage message = ErrorManager().GetMessage(0);
  EXPECT_EQ(message.RunTimeCode, reArrayIndexOutOfBounds);
  EXPECT_EQ(message.Text, RunTimeErrorText(reArrayIndexOutOfBounds));
  EXPECT_EQ(message.Position, (TSourcePosition{7, 3}));
  EXPECT_EQ(message.FileName, "print.zfm");
}

// ---- objects

int32_t Destroyed = 0;
// Fills the destroy slot of the test classes. It only counts and releases nothing, so Destroyed
// tells how many objects were freed through their class.
void CountDestroy(void*, TRunTimeContext*, intptr_t) { ++Destroyed; }

// A method table as the back end lays it out: the parent's table, the class id, then the slots, the
// first being the destroy routine; the table pointer is the address of the first slot.
struct TTestClass {
  // A child links to its parent's first slot, not to the start of the parent's entries: Circle's
  // entry 0 is the address of Shape's entry 2. The entries hold addresses inside the objects, so a
  // class must stay where it was built while objects use it.
  explicit TTestClass(const char* name, TTestClass* parent = nullptr) : Id(name) {
    Entries[0] = parent ? &parent->Entries[2] : nullptr;
    Entries[1] = &Id;
    Entries[2] = reinterpret_cast<void*>(&CountDestroy);
  }
  void* const* Table() { return &Entries[2]; }
  TClassId Id;
  void* Entries[3];
};

// Builds small class hierarchies and objects with a chosen reference count. The classes are
// members, so their tables are still there when TearDown frees the context along with objects a
// test left in it.
class Objects : public ::testing::Test {
protected:
  void SetUp() override {
    Destroyed = 0;
    Context = CreateRunTimeContext(Configuration);
  }
  void TearDown() override { FreeRunTimeContext(Context); }

  // Sets the count directly, so a test can start from any number of references without taking them
  // one by one.
  void* New(TTestClass& type, int32_t count) {
    void* object = NewRunTimeObject(16, Context);
    ObjectHeader(object)->MethodTable = type.Table();
    ObjectHeader(object)->Count = count;
    return object;
  }
  TRoutineCall Call(const void* rax, const void* rdx = nullptr) {
    TRoutineCall call;
    call.Context = Context;
    call.Registers[0] = reinterpret_cast<int64_t>(rax);
    call.Registers[1] = reinterpret_cast<int64_t>(rdx);
    return call;
  }

  TFloatConfiguration Configuration;
  TRunTimeContext* Context = nullptr;
  TTestClass Shape{"Shape"};
  // Must come after Shape, whose table address its constructor stores as the parent.
  TTestClass Circle{"Circle", &Shape};
  TTestClass Other{"Other"};
};

TEST_F(Objects, ReleaseDecrementsTheCountAndFreesAtZero) {
  // Nil stays nil; a count of 2 drops to 1 without a call; a count of 1 frees the object.
  RunBothWays(rtReleaseObject, [&] { return Call(nullptr); }, 0);
  // Two runs each take one reference, so the count goes from 3 to 2 to 1 and the object survives.
  void* shared = New(Circle, 3);
  RunBothWays(rtReleaseObject, [&] { return Call(shared); }, 0);
  EXPECT_EQ(ObjectHeader(shared)->Count, 1);
  EXPECT_EQ(Destroyed, 0);
  // Each run frees its object, so the callback makes a new one every time; one shared object would
  // be gone before the second run.
  RunBothWays(rtReleaseObject, [&] { return Call(New(Circle, 1)); });
  EXPECT_EQ(Destroyed, 2);
  // 16 bytes of fields plus a 32-byte header; the two freed objects no longer count.
  EXPECT_EQ(Context->StorageUsed, 16 + 32) << "only the shared object is left";
}

TEST_F(Objects, FreeDoesNotLookAtTheCount) {
  // A count of 5 would survive a release, yet both objects are destroyed and their storage is
  // returned.
  RunBothWays(rtFreeObject, [&] { return Call(New(Circle, 5)); });
  EXPECT_EQ(Destroyed, 2);
  EXPECT_EQ(Context->StorageUsed, 0);
}

TEST_F(Objects, ACastKeepsInstancesOfTheClassAndItsDescendants) {
  const struct {
    TTestClass* Target;
    // Whether a Circle survives a cast to Target: Circle is its own class, Shape is reached
    // through the parent entry, and Other is not in the chain.
    bool Kept;
  } cases[] = {{&Circle, true}, {&Shape, true}, {&Other, false}};
  for (const auto& c : cases) {
    Destroyed = 0;
    const TRoutineOutcome outcome =
        RunBothWays(rtCastObject, [&] { return Call(New(Circle, 1), &c.Target->Id); }, c.Kept ? 0 : 1);
    EXPECT_EQ(outcome.Rax != 0, c.Kept) << c.Target->Id.GetClassName();
    // A failed cast releases the object: with a count of 1 it is freed.
    EXPECT_EQ(Destroyed, c.Kept ? 0 : 2) << c.Target->Id.GetClassName();
  }
  EXPECT_EQ(RunRoutine(rtCastObject, Call(nullptr, &Shape.Id)).Rax, 0) << "nil stays nil";
}

TEST_F(Objects, AFailedCastOfASharedObjectOnlyDropsOneReference) {
  void* object = New(Circle, 2);
  // The result is nil, yet the object lives on for its other holder: the count drops from 2 to 1
  // and nothing is destroyed.
  EXPECT_EQ(RunRoutine(rtCastObject, Call(object, &Other.Id)).Rax, 0);
  EXPECT_EQ(ObjectHeader(object)->Count, 1);
  EXPECT_EQ(Destroyed, 0);
}

TEST_F(Objects, TheHeaderIsThe64BitLayout) {
  void* object = New(Circle, 7);
  // Fixes the offsets by raw address instead of through the header type: count 16 bytes before the
  // object, table pointer 8 bytes before it, then class id and parent at entries -1 and -2 of the
  // table.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(static_cast<uint8_t*>(object) - 16), 7);
  EXPECT_EQ(*reinterpret_cast<void* const**>(static_cast<uint8_t*>(object) - 8), Circle.Table());
  EXPECT_EQ(Circle.Table()[-1], &Circle.Id);
  EXPECT_EQ(Circle.Table()[-2], Shape.Table());
}

// ---- dynamic arrays

class DynamicArrays : public ::testing::Test {
protected:
  void SetUp() override {
    ErrorManager().Clear();
    Context = CreateRunTimeContext(Configuration);
    // An empty array is a pointer to the context's own empty array, not null, so Array has a
    // readable header from the start.
    Array = EmptyDynamicArray(Context);
  }
  void TearDown() override {
    // The array has to be released while its context still exists, because the context keeps the
    // count of its storage.
    ResizeDynamicArray(&Array, 16, 0, Context);
    FreeRunTimeContext(Context);
  }
  // Passes the address of the array variable, since the routine replaces the pointer when the
  // block moves. The second run asks for a length the array already has and must change nothing.
  void SetLength(int32_t length, uint32_t descriptor = 16) {
    RunBothWays(rtSetArrayLength, [&] {
      TRoutineCall call;
      call.Context = Context;
      call.Registers[0] = reinterpret_cast<int64_t>(&Array);
      call.Registers[1] = descriptor;
      call.Registers[2] = length;
      return call;
    });
  }

  TFloatConfiguration Configuration;
  TRunTimeContext* Context = nullptr;
  void* Array = nullptr;
};

TEST_F(DynamicArrays, SetLengthGrowsShrinksAndFrees) {
  SetLength(10);
  EXPECT_EQ(ArrayHeader(Array)->Length, 10);
  SetLength(5);
  EXPECT_EQ(ArrayHeader(Array)->Length, 5);
  // Shrinking keeps the block, so the capacity stays at 10; only a length of 0 gives it up and
  // brings back the empty array.
  EXPECT_EQ(ArrayHeader(Array)->Capacity, 10);
  SetLength(0);
  EXPECT_EQ(Array, EmptyDynamicArray(Context));
  EXPECT_EQ(ErrorManager().Count(), 0);
}

TEST_F(DynamicArrays, PastTheStorageCapOneMessageAndTheArrayIsUnchanged) {
  SetLength(4);
  void* before = Array;
  // Room for a block of six 16-byte elements besides what the context holds.
  Context->StorageLimit = Context->StorageUsed + 6 * 16 + 16;
  // Runs the routine once: through SetLength a refused request would be made twice and add two
  // messages.
  const auto request = [&](int32_t length) {
    TRoutineCall call;
    call.Context = Context;
    call.Registers[0] = reinterpret_cast<int64_t>(&Array);
    call.Registers[1] = 16;
    call.Registers[2] = length;
    RunRoutine(rtSetArrayLength, call);
  };
  request(7);
  ASSERT_EQ(ErrorManager().Count(), 1);
  EXPECT_EQ(ErrorManager().GetMessage(0).RunTimeCode, reStorageExceeded);
  EXPECT_EQ(Array, before);
  EXPECT_EQ(ArrayHeader(Array)->Length, 4);
  // The refusal left the length at 4, and a request that fits must still succeed without a further
  // message.
  request(6);
  EXPECT_EQ(ErrorManager().Count(), 1);
  EXPECT_EQ(ArrayHeader(Array)->Length, 6);
  // A block past 2 GB is refused whatever the cap.
  Context->StorageLimit = std::numeric_limits<int64_t>::max();
  request(std::numeric_limits<int32_t>::max());
  ASSERT_EQ(ErrorManager().Count(), 2);
  EXPECT_EQ(ErrorManager().GetMessage(1).RunTimeCode, reStorageExceeded);
  EXPECT_EQ(ArrayHeader(Array)->Length, 6);
}

TEST_F(DynamicArrays, AFailedAllocationAbortsWithOutOfMemoryAndKeepsTheArray) {
  SetLength(3);
  void* before = Array;
  TRoutineCall call;
  call.Context = Context;
  call.Registers[0] = reinterpret_cast<int64_t>(&Array);
  call.Registers[1] = 16;
  call.Registers[2] = 50;
  // Failing allocations are switched on for this run only and off again before TearDown. A length
  // of 50 exceeds the capacity, so the routine cannot avoid allocating.
  FailRunTimeAllocations(1);
  EXPECT_THROW(RunRoutine(rtSetArrayLength, call), EOutOfMemory);
  FailRunTimeAllocations(0);
  EXPECT_EQ(Array, before);
  EXPECT_EQ(ArrayHeader(Array)->Length, 3);
}

// ---- blocks

TEST(BlockRoutines, CopiesMoveTheirUnitsAndNothingBeyond) {
  const struct {
    int32_t Id;
    int32_t Unit;
  } copies[] = {{rtCopyBytes, 1}, {rtCopyDwords, 4}, {rtCopyQwords, 8}, {rtCopyBlocks16, 16}};
  for (const auto& copy : copies) {
    uint8_t source[80], destination[80];
    // The source holds 1 to 80 and so never the filler 0xEE, which makes a copied byte
    // distinguishable from an untouched one.
    for (int i = 0; i < 80; ++i) source[i] = static_cast<uint8_t>(i + 1);
    std::memset(destination, 0xEE, sizeof destination);
    TRoutineCall call;
    call.Registers[0] = 3;
    call.Registers[1] = reinterpret_cast<int64_t>(destination);
    call.Registers[2] = reinterpret_cast<int64_t>(source);
    RunRoutine(copy.Id, call);
    // At most 3 * 16 = 48 bytes, so the byte after the copied range is still inside the 80-byte
    // buffer and can be checked for the filler.
    const int32_t bytes = 3 * copy.Unit;
    EXPECT_EQ(std::memcmp(destination, source, static_cast<size_t>(bytes)), 0) << RoutineName(copy.Id);
    EXPECT_EQ(destination[bytes], 0xEE) << RoutineName(copy.Id);
    // A count of 0 copies nothing.
    std::memset(destination, 0xEE, sizeof destination);
    call.Registers[0] = 0;
    RunRoutine(copy.Id, call);
    EXPECT_EQ(destination[0], 0xEE) << RoutineName(copy.Id);
  }
}

TEST(BlockRoutines, ZeroFillsClearDwordsOrObjectReferences) {
  for (const auto& [id, unit] : {std::pair{rtZeroDwords, 4}, std::pair{rtZeroDwords2, 8}}) {
    uint8_t block[64];
    std::memset(block, 0xEE, sizeof block);
    TRoutineCall call;
    // Five units are 20 bytes for dwords and 40 for references. A fill rounded up to 8 or 16 bytes
    // would clear byte 20 in the first case.
    call.Registers[0] = 5;
    call.Registers[1] = reinterpret_cast<int64_t>(block);
    RunRoutine(id, call);
    for (int32_t i = 0; i < 5 * unit; ++i) ASSERT_EQ(block[i], 0) << RoutineName(id) << " byte " << i;
    EXPECT_EQ(block[5 * unit], 0xEE) << RoutineName(id);
  }
}

// ---- arbitrary-precision numbers

TEST(HugeNumberRoutines, CreateCopyAndFreeNumbersThroughTheirPointers) {
  THugeFloatMath* numbers[4] = {};
  RunBothWays(rtCreateHugeFloats, [&] {
    // The second run would overwrite the pointers from the first, so those numbers are deleted
    // before each run; on the first pass the pointers are null and delete does nothing.
    for (THugeFloatMath*& number : numbers) {
      delete number;
      number = nullptr;
    }
    TRoutineCall call;
    call.Registers[0] = 2;
    call.Registers[1] = 40;
    call.Registers[2] = reinterpret_cast<int64_t>(numbers);
    return call;
  });
  ASSERT_NE(numbers[0], nullptr);
  ASSERT_NE(numbers[1], nullptr);
  // Two numbers were asked for in a table of four, so the third entry must be untouched.
  EXPECT_EQ(numbers[2], nullptr);
  THugeFloatMath three(40, 3), five(40, 5);
  THugeFloatBase* sources[2] = {&three, &five};
  // The routine reads tables of base-class pointers, so the converted pointers are copied into
  // arrays of that type.
  THugeFloatBase* targets[2] = {numbers[0], numbers[1]};
  RunBothWays(rtCopyHugeFloats, [&] {
    TRoutineCall call;
    call.Registers[0] = 2;
    call.Registers[1] = reinterpret_cast<int64_t>(targets);
    call.Registers[2] = reinterpret_cast<int64_t>(sources);
    return call;
  });
  EXPECT_TRUE(numbers[0]->Equals(three));
  EXPECT_TRUE(numbers[1]->Equals(five));
  RunBothWays(rtFreeObjects, [&] {
    for (int i = 0; i < 2; ++i)
      if (numbers[i] == nullptr) numbers[i] = new THugeFloatMath(40);
    TRoutineCall call;
    call.Registers[0] = 2;
    call.Registers[1] = reinterpret_cast<int64_t>(numbers);
    return call;
  });
  EXPECT_EQ(numbers[0], nullptr);
  EXPECT_EQ(numbers[1], nullptr);
}

int32_t LiveNumbers = 0;
// Counts down with each creation; the one that finds 0 fails. Starting at 2, two creations succeed
// and the third returns null. Starting at -1, the counter moves away from 0 and none fails.
int32_t NumbersBeforeFailure = 0;
THugeFloatMath* CreateCountedNumber(int32_t digits) {
  if (NumbersBeforeFailure-- == 0) return nullptr;
  ++LiveNumbers;
  return new THugeFloatMath(digits);
}
void FreeCountedNumber(THugeFloatMath* number) {
  --LiveNumbers;
  delete number;
}

// Hooks that count creation and release of numbers and pass the other calls on unchanged.
struct TCountedNumbers final : IHugeNumberHooks {
  THugeFloatMath* CreateNumber(int32_t digits) override { return CreateCountedNumber(digits); }
  void FreeNumber(THugeFloatMath* number) override { FreeCountedNumber(number); }
  void SetZero(THugeFloatMath* number) override { Others->SetZero(number); }
  THugeProcessor* CreateProcessor(int32_t digits) override { return Others->CreateProcessor(digits); }
  void FreeProcessor(THugeProcessor* processor) override { Others->FreeProcessor(processor); }
  // Set when the object is built, which both tests do before installing it, so it cannot end up
  // referring to itself.
  IHugeNumberHooks* Others = &HugeNumberHooks();
};

TEST(HugeNumberRoutines, AFailedCreationAbortsWithOutOfMemoryAndLeavesNoNumber) {
  TCountedNumbers counted;
  IHugeNumberHooks* previous = InstallHugeNumberHooks(&counted);
  LiveNumbers = 0;
  NumbersBeforeFailure = 2;
  THugeFloatMath* numbers[4] = {};
  TRoutineCall call;
  call.Registers[0] = 4;
  // Digits for each number. Four are requested but the third creation fails, so the two already
  // made must be freed and their entries left null.
  call.Registers[1] = 40;
  call.Registers[2] = reinterpret_cast<int64_t>(numbers);
  EXPECT_THROW(RunRoutine(rtCreateHugeFloats, call), EOutOfMemory);
  // The hooks are a local object, so the previous ones go back before it disappears.
  InstallHugeNumberHooks(previous);
  EXPECT_EQ(LiveNumbers, 0);
  for (THugeFloatMath* number : numbers) EXPECT_EQ(number, nullptr);
}

// Code that makes two argument numbers on the machine stack as a call makes them, then stops (the stop
// flag is set) or frees them as the frame's end does.
TEST(HugeNumberRoutines, AnAbortBetweenMakingAndFreeingLeavesNoNumber) {
  TCountedNumbers counted;
  IHugeNumberHooks* previous = InstallHugeNumberHooks(&counted);
  LiveNumbers = 0;
  NumbersBeforeFailure = -1;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "freed");
    // Built inside the loop so that its context, with the numbers it owns, is gone before the
    // hooks are restored; the final check for 0 depends on that.
    harness::TTestCode test(ftArbitrary);
    TX86Assembler& a = test.A();
    test.Begin();
    // Room for the two number pointers, with space to spare; 32 is a multiple of 16, so the stack
    // alignment is unchanged.
    a.SubRegImm(w64, rSP, 32);
    a.MovRegImm(w32, rAX, 2);
    a.MovRegImm(w32, rDX, 40);
    a.MovRegReg(w64, rCX, rSP);
    EmitRoutine(a, rtCreateHugeFloats);
    // With the stop flag set the code leaves here, so the rtFreeObjects call below never runs and
    // the abort itself has to free both numbers.
    if (stop) EmitPrologueChecks(a, 0);
    a.MovRegImm(w32, rAX, 2);
    a.MovRegReg(w64, rDX, rSP);
    EmitRoutine(a, rtFreeObjects);
    a.AddRegImm(w64, rSP, 32);
    test.End();
    // Taken after the context exists, because an arbitrary-precision context holds numbers of its
    // own that are still alive during the run.
    const int32_t before = LiveNumbers;
    test.Context->Common.Stop.store(stop ? 1 : 0);
    test.Run();
    EXPECT_EQ(LiveNumbers, before) << "the run left numbers behind";
    EXPECT_EQ(FrameStorageMark(test.Context).Numbers, 0u);
  }
  InstallHugeNumberHooks(previous);
  EXPECT_EQ(LiveNumbers, 0);
}

}  // namespace
}  // namespace zv
