#include "compiler/CompFrameStorage.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "compiler/CompErrors.h"
#include "compiler/CompX86Classes.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/compiler/CodeHarness.h"
#include "tests/compiler/RunnableFormula.h"

namespace zv {
namespace {

using harness::TRunnable;

// Counts the numbers made and those alive; the calculation thread makes and frees them while the test thread watches.
struct TLiveNumbers final : IHugeNumberHooks {
  TLiveNumbers() : Others(&HugeNumberHooks()), Previous(InstallHugeNumberHooks(this)) {}
  ~TLiveNumbers() override { InstallHugeNumberHooks(Previous); }
  THugeFloatMath* CreateNumber(int32_t digits) override {
    Made.fetch_add(1);
    Live.fetch_add(1);
    return Others->CreateNumber(digits);
  }
  void FreeNumber(THugeFloatMath* number) override {
    Live.fetch_sub(1);
    Others->FreeNumber(number);
  }
  void SetZero(THugeFloatMath* number) override { Others->SetZero(number); }
  THugeProcessor* CreateProcessor(int32_t digits) override { return Others->CreateProcessor(digits); }
  void FreeProcessor(THugeProcessor* processor) override { Others->FreeProcessor(processor); }
  IHugeNumberHooks* Others;
  IHugeNumberHooks* Previous;
  std::atomic<int64_t> Made{0};
  std::atomic<int64_t> Live{0};
};

// Functions with float, complex and int results whose frames grow local arrays, take float and complex
// arguments and keep float locals; called 200 times from a loop.
const char* const ManyCalls = R"(init:
  float func grow(int n, float x)
    float a[]
    setlength(a, n)
    a[n - 1] = x
    float y = a[n - 1] * 2
    return y
  endfunc
  complex func pair(complex c, int n)
    complex b[]
    setlength(b, n)
    b[n - 1] = c
    return b[n - 1] * 0.5
  endfunc
  int func count(int n)
    int k[]
    setlength(k, n + 3)
    k[n] = 1
    return k[n]
  endfunc
  int i = 1
  complex s = 0
  while i <= 200
    s = s + grow(i, 0.5) + pair((2, 4), i) + count(i)
    i = i + 1
  endwhile
  z = s
loop:
bailout:
  false)";

// Each level keeps an array and a float argument while it calls the next.
const char* const Recursion = R"(init:
  float func sum(int n, float x)
    float a[]
    setlength(a, n + 1)
    a[n] = x
    float here = a[n]
    if n <= 0
      return here
    endif
    return here + sum(n - 1, x)
  endfunc
  z = sum(50, 0.25)
loop:
bailout:
  false)";

// Never returns: every level grows an array and passes a number on, until the stack runs out or the
// calculation is stopped.
const char* const Endless = R"(init:
  float func down(int n, float x)
    float a[]
    setlength(a, 8)
    a[7] = x
    return down(n + 1, a[7]) + 1
  endfunc
  z = down(0, 1.5)
loop:
bailout:
  false)";

// Deep and never ending in practice: 2^2000 calls, at most 2000 frames deep.
const char* const Tree = R"(init:
  float func tree(int n, float x)
    float a[]
    setlength(a, 4)
    a[3] = x
    if n <= 0
      return a[3]
    endif
    return tree(n - 1, a[3]) + tree(n - 1, x)
  endfunc
  z = tree(2000, 1)
loop:
bailout:
  false)";

// Runs the action on a thread with a 1 MiB stack, which keeps endless recursion short.
template <class F>
void RunOnSmallStack(F action) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  const auto body = [](void* argument) -> void* {
    (*static_cast<F*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &action), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

struct TPrecision {
  const char* Name;
  uint8_t FloatType;
};
const TPrecision Precisions[] = {{"Double", ftDouble}, {"Extended", ftExtended}, {"Arbitrary", ftArbitrary}};

class FrameStorage : public ::testing::TestWithParam<TPrecision> {};

TEST_P(FrameStorage, ManyCallsLeaveMemoryAsTheyFoundIt) {
  TLiveNumbers numbers;
  TRunnable formula(ManyCalls, 10, GetParam().FloatType);
  const int64_t storage = formula.Context->StorageUsed;
  const int64_t live = numbers.Live;
  formula.Run();
  // 200 x (1 + 1 + 1) real, 200 x 2 imaginary.
  EXPECT_EQ(formula.ZReal(), 600);
  EXPECT_EQ(formula.Context->StorageUsed, storage);
  EXPECT_EQ(numbers.Live, live);
  EXPECT_EQ(FrameStorageMark(formula.Context).Arrays, 0u);
  EXPECT_EQ(FrameStorageMark(formula.Context).Numbers, 0u);
}

TEST_P(FrameStorage, RecursionKeepsEachLevelsLocals) {
  TLiveNumbers numbers;
  TRunnable formula(Recursion, 10, GetParam().FloatType);
  const int64_t storage = formula.Context->StorageUsed;
  const int64_t live = numbers.Live;
  formula.Run();
  EXPECT_EQ(formula.ZReal(), 51 * 0.25);
  EXPECT_EQ(formula.Context->StorageUsed, storage);
  EXPECT_EQ(numbers.Live, live);
}

TEST_P(FrameStorage, AStackOverflowFreesWhatTheSkippedFramesHeld) {
  TLiveNumbers numbers;
  TRunnable formula(Endless, 10, GetParam().FloatType);
  const int64_t storage = formula.Context->StorageUsed;
  const int64_t live = numbers.Live;
  RunOnSmallStack([&] {
    for (int run = 0; run < 2; ++run) EXPECT_THROW(formula.Run(), EStackOverflow);
  });
  EXPECT_EQ(formula.Context->StorageUsed, storage);
  EXPECT_EQ(numbers.Live, live);
  EXPECT_EQ(FrameStorageMark(formula.Context).Arrays, 0u);
}

// An index into an empty array lands in a scratch element. An int written there must never become the
// number reference an empty arbitrary-precision array reads: those read 0 and take no store.
TEST(EmptyArrays, AnIntWrittenIntoOneNeverBecomesANumberOfAnother) {
  const char* const source = R"(global:
  int g[]
  g[2] = -2147483647
  complex h[]
init:
  float func local(int n)
    int k[]
    k[n] = -2147483647
    float f[]
    f[n] = 5
    return f[n]
  endfunc
  z = |h[2]| + local(3)
loop:
bailout:
  false)";
  TRunnable formula(source, 10, ftArbitrary, 40);
  ASSERT_TRUE(formula.HasCode);
  formula.RunGlobal();
  formula.Run();
  EXPECT_EQ(formula.ZReal(), 0);
}

// An int written through an empty int array never reads as a bool of an empty bool array: that bool is
// false, never a value that is neither true nor false.
TEST(EmptyArrays, AnIntWrittenIntoOneNeverBecomesABoolOfAnother) {
  const char* const source = R"(init:
  float func local(int n)
    int k[]
    k[n] = 12345
    bool b[]
    float r = 0
    if b[n] == false && !b[n]
      r = 1
    endif
    return r
  endfunc
  int v[]
  v[0] = 12345
  bool c[]
  z = local(2)
  if c[0] == false && !c[0]
    z = z + 10
  endif
loop:
bailout:
  false)";
  for (const uint8_t floatType : {ftDouble, ftArbitrary}) {
    TRunnable formula(source, 10, floatType);
    ASSERT_TRUE(formula.HasCode);
    formula.Run();
    EXPECT_EQ(formula.ZReal(), 11);
  }
}

// Empty arrays of objects, written and read the ways a formula does: as globals, as a function's locals and
// as fields used by a method. An element of an empty object array is null, whatever another empty array
// (of ints, or of objects of another class) was given; a store into it is dropped, and the object it
// held goes; a method called on it is a null access, never a crash.
const char* const EmptyObjectArrayClasses = R"(
class Counter {
public:
  func Add(int step)
    count = count + step
  endfunc
  int func Value()
    return count
  endfunc
  int count
}
class Other {
public:
  int func Value()
    return 7
  endfunc
  float f
}
class Maker {
public:
  func Fill(Counter &c)
    c = new Counter
  endfunc
}
class Holder {
public:
  float func Run()
    float r = 0
$body    return r
  endfunc
  int v[]
  Counter a[]
  Other b[]
)";

// Each body in each form: an int array v, a Counter array a, an Other array b, all empty; the result in r.
const struct {
  const char* Name;
  const char* Body;
  double Result;  // -1: the run ends with a null access
  // Storage is the same after every run: a dropped store keeps nothing. The objects of an array that
  // setlength empties wait for the context's registry instead.
  bool Settled = true;
} EmptyObjectArrayCases[] = {
    {"AnIntThenAMethodOfAnObject", "v[0] = 12345\na[0].Add(1)\nr = 1\n", -1},
    {"AnIntIsNeverReadAsAnObject", "v[1] = 12345\nr = 1\nif a[0] == 0\n  r = 2\nendif\n", 2},
    {"AnObjectOfOneClassIsNeverSeenByAnother", "a[2] = new Counter\nr = 1\nif b[0] == 0 && a[0] == 0\n  r = 2\nendif\n", 2},
    {"AMethodOfAnObjectStoredThroughAnEmptyArray", "a[0] = new Counter\na[0].Add(1)\nr = 1\n", -1},
    {"TheValueOfAStoreIntoAnEmptyArrayLives",
     "Counter k = a[2] = new Counter\nk.Add(2)\nr = k.Value()\nif a[2] == 0\n  r = r + 1\nendif\n", 3},
    {"AnElementPassedByReference", "Maker m = new Maker\nm.Fill(a[3])\nr = 1\nif a[3] == 0\n  r = 2\nendif\n", 2},
    {"AnArrayThatGrewAndEmptiedAgain",
     "setlength(a, 2)\na[1] = new Counter\na[1].Add(4)\nr = a[1].Value()\nsetlength(a, 0)\na[0] = new Counter\n"
     "if b[0] == 0 && a[1] == 0\n  r = r + 10\nendif\n",
     14, false},
};

std::string Indented(const std::string& lines, const std::string& indent) {
  std::string out;
  for (size_t start = 0; start < lines.size();) {
    const size_t end = lines.find('\n', start);
    out += indent + lines.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

std::string Substituted(std::string text, const std::string& name, const std::string& value) {
  const size_t at = text.find(name);
  return at == std::string::npos ? text : text.replace(at, name.size(), value);
}

class EmptyObjectArrays : public ::testing::TestWithParam<TPrecision> {};

TEST_P(EmptyObjectArrays, HoldOnlyNullAndNeverCrash) {
  const std::string arrays = "int v[]\nCounter a[]\nOther b[]\nfloat r = 0\n";
  const std::string tail = "loop:\nbailout:\n  false\n}\n";
  for (const auto& c : EmptyObjectArrayCases) {
    const struct {
      const char* Name;
      std::string Entry;
      std::string Body;
    } forms[] = {
        {"global", "global:\n" + Indented(arrays + c.Body, "  ") + "init:\n  z = r\n" + tail, ""},
        {"local",
         "init:\n  float func body()\n" + Indented(arrays + c.Body, "    ") + "    return r\n  endfunc\n  z = body()\n" + tail,
         ""},
        {"field", "init:\n  Holder h = new Holder\n  z = h.Run()\n" + tail, Indented(c.Body, "    ")},
    };
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(c.Name) + ", " + form.Name);
      TRunnable formula(form.Entry + Substituted(EmptyObjectArrayClasses, "$body", form.Body), 10, GetParam().FloatType);
      ASSERT_TRUE(formula.HasCode);
      int64_t storage = 0;
      for (int32_t run = 0; run < 2; ++run) {
        ErrorManager().Clear();
        formula.RunGlobal();
        formula.Run();
        if (c.Result < 0) {
          ASSERT_EQ(ErrorManager().Count(), 1);
          EXPECT_EQ(ErrorManager().GetMessage(0).RunTimeCode, reNullObjectReferenceAccess);
          EXPECT_EQ(formula.ZReal(), 0);
        } else {
          EXPECT_EQ(ErrorManager().Count(), 0);
          EXPECT_EQ(formula.ZReal(), c.Result);
        }
        if (run == 1 && c.Settled) {
          EXPECT_EQ(formula.Context->StorageUsed, storage);
        }
        storage = formula.Context->StorageUsed;
      }
    }
  }
  ErrorManager().Clear();
}

INSTANTIATE_TEST_SUITE_P(Precisions, EmptyObjectArrays,
                         ::testing::Values(TPrecision{"Double", ftDouble}, TPrecision{"Arbitrary", ftArbitrary}),
                         [](const ::testing::TestParamInfo<TPrecision>& info) { return std::string(info.param.Name); });

// A class whose static array of objects passes what an object may hold leaves the fields after it
// unplaced: making and freeing such an object touches no memory past its block (the asan build sees it).
TEST(ObjectFields, ThoseBeyondTheStorageAreLeftAlone) {
  const char* const source = R"(init:
  Big b = new Big
  b = 0
  z = 1
loop:
bailout:
  false
}
class Big {
public:
  Big many[67108864, 4]
  Big list[]
  Big one
  int n)";
  for (const uint8_t floatType : {ftDouble, ftArbitrary}) {
    TRunnable formula(source, 10, floatType);
    ASSERT_TRUE(formula.HasCode);
    formula.Run();
    EXPECT_EQ(formula.ZReal(), 1);
  }
  ErrorManager().Clear();
}

// A null field read in the middle of an expression aborts the run with values on the register stack. At
// arbitrary precision the stack is emulated; the next run must find it as the aborted one did, or after a
// few runs the functions that take several registers (asin, asinh, acos) push past its end.
TEST(AbortedRuns, LeaveTheEmulatedRegisterStackAsTheyFoundIt) {
  for (const char* function : {"asin", "asinh", "acos"}) {
    SCOPED_TRACE(function);
    TRunnable formula(std::string("init:\n  Shape k\n  z = acos(z) - (z + 1) * (z - 2) / (") + function +
                          "(z) * k.f + 1)\nloop:\nbailout:\n  false\n}\n"
                          "class Shape {\npublic:\n  complex f",
                      10, ftArbitrary, 40);
    ASSERT_TRUE(formula.HasCode);
    const THugeProcessor& processor = *formula.Context->Common.HugeProcessor;
    for (int32_t run = 0; run < 10; ++run) {
      ErrorManager().Clear();
      formula.Run();
      ASSERT_EQ(ErrorManager().Count(), 1);
      EXPECT_EQ(ErrorManager().GetMessage(0).RunTimeCode, reNullObjectReferenceAccess);
      ASSERT_EQ(processor.Top(), THugeProcessor::kRegisterCount) << "after run " << run;
      ASSERT_EQ(processor.TemporariesInUse(), 0);
    }
  }
  ErrorManager().Clear();
}

INSTANTIATE_TEST_SUITE_P(Precisions, FrameStorage, ::testing::ValuesIn(Precisions),
                         [](const ::testing::TestParamInfo<TPrecision>& info) { return std::string(info.param.Name); });

// An endless loop whose every iteration passes a number to a function; after the stop the loop ends and
// the statement after it runs.
const char* const EndlessLoop = R"(init:
  float func half(float x)
    return x * 0.5
  endfunc
  float x = 1
  while true
    x = half(x) + 1
  endwhile
  z = x
loop:
bailout:
  false)";

// Runs the formula on a thread, sets the stop flag once more than made numbers were made (so the run is
// well inside), and waits for the run to return.
void StopWhenInside(TRunnable& formula, const TLiveNumbers& numbers, int64_t made) {
  const int64_t start = numbers.Made;
  std::thread thread([&] { formula.Run(); });
  while (numbers.Made < start + made) std::this_thread::yield();
  formula.Context->Common.Stop.store(1, std::memory_order_relaxed);
  thread.join();
}

TEST(StopFlag, EndsAnEndlessWhileLoop) {
  TLiveNumbers numbers;
  TRunnable formula(EndlessLoop, 10, ftArbitrary);
  const int64_t live = numbers.Live;
  StopWhenInside(formula, numbers, 200);
  // Either the loop's own test saw the flag and the assignment after the loop ran (x approaches 2 from
  // below), or the prologue of half() saw it first and the run was abandoned with z untouched.
  const double z = formula.ZReal();
  EXPECT_TRUE(z == 0 || std::abs(z - 2) < 1e-15) << z;
  EXPECT_EQ(numbers.Live, live);
}

// The stop comes while the recursion is deep inside (its frames hold hundreds of numbers); the run
// returns, and what the skipped frames held is gone.
TEST(StopFlag, EndsDeepRecursionAndFreesWhatItsFramesHeld) {
  TLiveNumbers numbers;
  TRunnable formula(Tree, 10, ftArbitrary);
  const int64_t storage = formula.Context->StorageUsed;
  const int64_t live = numbers.Live;
  StopWhenInside(formula, numbers, 5000);
  EXPECT_EQ(formula.ZReal(), 0);
  EXPECT_EQ(formula.Context->StorageUsed, storage);
  EXPECT_EQ(numbers.Live, live);
}

// Object references of a frame: a single one and an array; an object held elsewhere too survives with one
// reference less. RAX and two x87 values (a complex result) come through the release unchanged.
TEST(FrameStorageObjects, ReferencesAreGivenUpAndTheResultKept) {
  harness::TTestCode test;
  TStorageAllocator& storage = *test.Storage;
  const int32_t single = storage.Add(tyPointer, 0, 0, TStorageAllocator::ikObjectReference, {});
  const int32_t results = storage.Add(tyComplex, 0, 0, TStorageAllocator::ikPlain, {});
  const int32_t integer = storage.Add(tyPointer, 0, 0, TStorageAllocator::ikPlain, {});
  // Placed as it is added, before its dimension is known: last, so that its six slots overlap nothing.
  const int32_t several = storage.Add(tyObject, 1, 0, TStorageAllocator::ikObjectReference, {});
  storage.SetDimension(several, 0, 6);
  ASSERT_LT(storage.StorageSize(), static_cast<int32_t>(sizeof test.Block));
  const int64_t before = test.Context->StorageUsed;
  void* shared = NewRunTimeObject(16, test.Context);
  ObjectHeader(shared)->Count = 2;
  test.At<void*>(storage.Offset(single)) = NewRunTimeObject(16, test.Context);
  for (int32_t k : {0, 2, 5}) test.At<void*>(storage.Offset(several) + 8 * k) = NewRunTimeObject(24, test.Context);
  test.At<void*>(storage.Offset(several) + 8) = shared;

  TX86Assembler& a = test.A();
  test.Begin();
  a.MovRegImm64(rAX, 0x123456789ABCDEF0);
  a.Fld1();
  a.Fldz();
  EmitFinalizeStorage(a, storage, test.Configuration, 2);
  a.FstpMem64(test.Data(storage.Offset(results)));
  a.FstpMem64(test.Data(storage.Offset(results) + 8));
  a.MovMemReg(w64, test.Data(storage.Offset(integer)), rAX);
  test.End();
  test.Run();

  EXPECT_EQ(test.At<uint64_t>(storage.Offset(integer)), 0x123456789ABCDEF0u);
  EXPECT_EQ(test.At<double>(storage.Offset(results)), 0.0);
  EXPECT_EQ(test.At<double>(storage.Offset(results) + 8), 1.0);
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(test.At<void*>(storage.Offset(several) + 8 * k), nullptr);
  EXPECT_EQ(ObjectHeader(shared)->Count, 1);
  ReleaseRunTimeObject(shared, test.Context);
  EXPECT_EQ(test.Context->StorageUsed, before);
}

}  // namespace
}  // namespace zv
