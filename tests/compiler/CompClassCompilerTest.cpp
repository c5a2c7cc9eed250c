#include "compiler/CompClassCompiler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compiler/CompInternalObjects.h"
#include "compiler/CompObjects.h"
#include "compiler/CompX86Generator.h"
#include "tests/compiler/CheckedRoutines.h"
#include "tests/compiler/ClassLibraryFixture.h"
#include "tests/compiler/CodeHarness.h"
#include "tests/compiler/RunnableFormula.h"

namespace zv {
namespace {

using harness::TTestCode;

constexpr int32_t VarA = 2048;  // objects
constexpr int32_t VarB = 2056;
constexpr int32_t VarI = 2072;  // ints
constexpr int32_t VarF = 2080;  // doubles
constexpr int32_t VarG = 2088;
constexpr int32_t VarFlag = 2096;     // a bool
constexpr int32_t VarColor = 2112;    // colours
constexpr int32_t VarTinted = 2128;

TByteCodeOperand Var(int32_t offset) { return {offset, opGlobal, 0}; }

// Runs hand-built byte code with a link context of its own, as the code of a formula that uses classes.
struct TClassCode {
  TClassCode() : Link(&Test.Configuration, 0, &Constants) {
    static const std::vector<TStorageVariableInfo> noVariables;
    Test.Storage->Reset(&noVariables, -1);
  }
  ~TClassCode() { ReleaseRunTimeObjects(Test.Context); }

  void Run(TByteCodeList& code) {
    TX86CodeGenerator generator(Test.Configuration, 0, Test.Storage.get());
    const TRoutineAssembler& routine = generator.Generate(code);
    Test.Code = std::make_unique<TExecutableCodeAssembler>(Test.Configuration);
    Test.Begin();
    Test.Code->AppendRoutine(routine);
    Test.End();
    Test.Run();
  }
  template <class T>
  T& At(int32_t offset) {
    return Test.At<T>(offset);
  }

  TTestCode Test;
  TFormulaConstants Constants;
  TLinkContext Link;
};

// variable := new object of the class, through its constructor entry (function 0).
void EmitNew(TByteCodeList& code, TClassDeclaration& declaration, ICodeGeneratorContext* context, int32_t variable) {
  TFunctionDeclaration* entry = declaration.GetFunctions()->Item(0);
  code.EmitBeginCall(entry, cfStaticCall);
  code.EmitCall(entry, context, cfStaticCall);
  code.EmitStore(tyObject, Var(variable));
}

// object.method(arguments) through the method table, or statically, with the result on the stack.
void EmitMethodCall(TByteCodeList& code, const TFunctionDeclaration& function, ICodeGeneratorContext* context,
                    int32_t object, int64_t flags, const std::vector<std::function<void()>>& arguments = {}) {
  code.EmitBeginCall(&function, flags);
  for (const auto& argument : arguments) {
    argument();
    code.EmitEndArgument();
  }
  code.EmitLoad(tyObject, Var(object));
  code.EmitCall(&function, context, flags);
}

// ---- built-in classes

struct TProbeRecord {
  int32_t Destroyed = 0;
  const void* LinkContext = nullptr;
};
TProbeRecord Probe;

constexpr int32_t ProbeValueOffset = 8;

void ProbeCreate(void* object, int32_t value, const void* linkContext) {
  std::memcpy(static_cast<uint8_t*>(object) + ProbeValueOffset, &value, 4);
  Probe.LinkContext = linkContext;
}
int32_t ProbeGet(void* object) {
  int32_t value;
  std::memcpy(&value, static_cast<uint8_t*>(object) + ProbeValueOffset, 4);
  return value;
}
double ProbeScale(void*, const double* factor, int32_t times) { return *factor * times; }
bool ProbeNot(void*, bool value) { return !value; }
void ProbeTint(void*, const TFloatColor* color, TFloatColor* result) {
  *result = TFloatColor{color->Red * 2, color->Green * 2, color->Blue * 2, color->Alpha};
}
void ProbeDestroy(void*) { ++Probe.Destroyed; }

const void* Routine(auto* function) { return reinterpret_cast<const void*>(function); }

// A built-in class with a field, a constructor, results of every kind a stub converts and a destructor.
TSystemClass& ProbeClass() {
  static TSystemClass* probe = [] {
    auto* c = new TSystemClass("Probe", GetObjectClass());
    c->AddField("value", tyInt);
    c->AddMethod("Probe", Routine(&ProbeCreate), {tyInt, tyUnknown, tyUnknown}, tyUnknown);
    c->AddMethod("get", Routine(&ProbeGet), NoArguments, tyInt);
    c->AddMethodEx("scale", Routine(&ProbeScale), nullptr, nullptr, {tyFloat, tyInt, tyUnknown}, tyFloat);
    c->AddMethod("not", Routine(&ProbeNot), {tyBool, tyUnknown, tyUnknown}, tyBool);
    c->AddMethod("tint", Routine(&ProbeTint), {tyColor, tyUnknown, tyUnknown}, tyColor);
    c->AddMethod("~Probe", Routine(&ProbeDestroy), NoArguments, tyUnknown);
    return c;
  }();
  return *probe;
}

TEST(BuiltInClasses, ObjectIsTheFirstBuiltInClassAndHasOnlyTheImplicitFunctions) {
  ASSERT_FALSE(SystemClasses().empty());
  EXPECT_EQ(SystemClasses().front(), GetObjectClass());
  TFunctionList& functions = *GetObjectClass()->GetFunctions();
  EXPECT_EQ(functions.Count(), 2);
  EXPECT_EQ(functions.Item(1)->Slot, 0) << "the destructor entry";
  EXPECT_EQ(functions.NextSlot, 1);
  EXPECT_EQ(GetObjectClass()->GetParentClass(), nullptr);
}

TEST(BuiltInClasses, MethodsAreNumberedAfterTheParentsAndTakeSlots) {
  TSystemClass& probe = ProbeClass();
  TFunctionList& functions = *probe.GetFunctions();
  EXPECT_EQ(functions.Constructor, functions.FindOwn("Probe"));
  EXPECT_EQ(functions.FindOwn("Probe")->Flags & ffConstructor, ffConstructor);
  EXPECT_EQ(functions.FindOwn("get")->Index, 3);
  // Numbers and colours are passed by reference, ints and bools by value.
  EXPECT_NE(functions.FindOwn("scale")->Locals.Item(0)->Flags & vfByReference, 0);
  EXPECT_EQ(functions.FindOwn("scale")->Locals.Item(1)->Flags & vfByReference, 0);
  EXPECT_EQ(functions.FindOwn("scale")->ArgumentCount, 2);
  // A derived built-in class overriding a method keeps its slot.
  TSystemClass derived("Probe2", &probe);
  TFunctionDeclaration* get = derived.AddMethod("get", Routine(&ProbeGet), NoArguments, tyInt);
  EXPECT_EQ(get->Slot, functions.FindOwn("get")->Slot);
  EXPECT_EQ(derived.GetFunctions()->NextSlot, functions.NextSlot);
  EXPECT_EQ(derived.DestructorRoutine(), Routine(&ProbeDestroy)) << "inherited";
}

TEST(BuiltInClasses, NativeStubsPassArgumentsAndResultsOfEveryKind) {
  Probe = TProbeRecord{};
  {
    TClassCode t;
    TSystemClass& probe = ProbeClass();
    ICodeGeneratorContext* context = probe.GetCodeContext(t.Link);
    EXPECT_EQ(probe.GetCodeContext(t.Link), context) << "one instance per link context";
    TFunctionList& functions = *probe.GetFunctions();
    t.At<double>(VarF) = 1.25;
    t.At<TFloatColor>(VarColor) = TFloatColor{0.125f, 0.25f, 0.375f, 0.5f};
    TByteCodeList code;
    // a = new Probe(7); b = a; i = a.get(); g = a.scale(f, 3); flag = a.not(false); tinted = a.tint(color)
    EmitNew(code, probe, context, VarA);
    EmitMethodCall(code, *functions.FindOwn("Probe"), context, VarA, cfDispatch | cfConstructor,
                   {[&] { code.EmitPushInt(7); }});
    code.EmitStore(tyObject, Var(VarB));
    EmitMethodCall(code, *functions.FindOwn("get"), context, VarA, cfDispatch);
    code.EmitStore(tyInt, Var(VarI));
    EmitMethodCall(code, *functions.FindOwn("scale"), context, VarA, cfDispatch,
                   {[&] { code.EmitLoadAddress(Var(VarF)); }, [&] { code.EmitPushInt(3); }});
    code.EmitStore(tyFloat, Var(VarG));
    EmitMethodCall(code, *functions.FindOwn("not"), context, VarA, cfDispatch, {[&] { code.EmitPushBool(false); }});
    code.EmitStore(tyBool, Var(VarFlag));
    EmitMethodCall(code, *functions.FindOwn("tint"), context, VarA, cfDispatch,
                   {[&] { code.EmitLoadAddress(Var(VarColor)); }});
    code.EmitStore(tyColor, Var(VarTinted));
    t.Run(code);

    void* object = t.At<void*>(VarA);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(t.At<void*>(VarB), object);
    EXPECT_EQ(ObjectHeader(object)->MethodTable, context->GetMethodTable());
    EXPECT_EQ(ObjectHeader(object)->Count, 2);
    EXPECT_EQ(t.At<int32_t>(VarI), 7);
    EXPECT_EQ(Probe.LinkContext, context) << "a constructor gets its class's link context";
    EXPECT_EQ(t.At<double>(VarG), 3.75);
    EXPECT_EQ(t.At<uint8_t>(VarFlag), 1);
    const TFloatColor tinted = t.At<TFloatColor>(VarTinted);
    EXPECT_EQ(tinted.Red, 0.25f);
    EXPECT_EQ(tinted.Blue, 0.75f);
    EXPECT_EQ(tinted.Alpha, 0.5f);
    EXPECT_EQ(Probe.Destroyed, 0);
  }
  // The teardown of the context's objects runs the destructor entry with no context, once.
  EXPECT_EQ(Probe.Destroyed, 1);
}

TEST(BuiltInClasses, StubsAndConstructorEntriesKeepTheOutCallRules) {
  // Made while the harness's check is installed, every out-call passes through it: the stack aligned,
  // MXCSR at its default, the x87 stack empty, and all XMM registers scrambled around the call.
  TClassCode t;
  ICodeGeneratorContext* context = nullptr;
  {
    harness::TCallCheckScope scope;
    context = ProbeClass().GetCodeContext(t.Link);
  }
  TFunctionList& functions = *ProbeClass().GetFunctions();
  t.At<TFloatColor>(VarColor) = TFloatColor{0.5f, 0.25f, 0.125f, 1};
  TByteCodeList code;
  EmitNew(code, ProbeClass(), context, VarA);
  EmitMethodCall(code, *functions.FindOwn("Probe"), context, VarA, cfDispatch | cfConstructor,
                 {[&] { code.EmitPushInt(-4); }});
  code.EmitStore(tyObject, Var(VarB));
  EmitMethodCall(code, *functions.FindOwn("get"), context, VarA, cfDispatch);
  code.EmitStore(tyInt, Var(VarI));
  EmitMethodCall(code, *functions.FindOwn("not"), context, VarA, cfDispatch, {[&] { code.EmitPushBool(true); }});
  code.EmitStore(tyBool, Var(VarFlag));
  EmitMethodCall(code, *functions.FindOwn("tint"), context, VarA, cfDispatch,
                 {[&] { code.EmitLoadAddress(Var(VarColor)); }});
  code.EmitStore(tyColor, Var(VarTinted));
  zv_test_CallCheckCounts = {};
  t.Run(code);
  EXPECT_EQ(zv_test_CallCheckCounts.Calls, 5) << "the constructor entry and four stubs";
  harness::ExpectNoBrokenCallRule();
  EXPECT_EQ(t.At<int32_t>(VarI), -4);
  EXPECT_EQ(t.At<uint8_t>(VarFlag), 0);
  EXPECT_EQ(t.At<TFloatColor>(VarTinted).Red, 1.0f);
}

TEST(BuiltInClasses, CodeAddressesAndTheMethodTableLinkToTheParent) {
  TClassCode t;
  TSystemClass& probe = ProbeClass();
  auto* context = static_cast<TSystemLinkContext*>(probe.GetCodeContext(t.Link));
  auto* const* table = static_cast<void* const*>(context->GetMethodTable());
  EXPECT_EQ(table[-2], GetObjectClass()->GetCodeContext(t.Link)->GetMethodTable());
  EXPECT_EQ(table[-1], &probe.Id());
  TFunctionList& functions = *probe.GetFunctions();
  for (int32_t local = 0; local < functions.Count(); ++local) {
    const TFunctionDeclaration& function = *functions.Item(local);
    const void* address = context->FunctionAddress(function.Index);
    ASSERT_NE(address, nullptr) << function.Name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % 16, 0u) << function.Name;
    if (function.IsVirtual()) {
      EXPECT_EQ(table[function.Slot], address) << function.Name;
    }
  }
  EXPECT_EQ(table[0], context->FunctionAddress(1)) << "slot 0 is the destructor entry";
}

// ---- releasing objects

struct TNodeRecord {
  int32_t Destroyed = 0;
};
TNodeRecord Nodes;
void NodeDestroy(void*) { ++Nodes.Destroyed; }

// A built-in class whose objects point at others through one object field.
TSystemClass& NodeClass() {
  static TSystemClass* node = [] {
    auto* c = new TSystemClass("Node", GetObjectClass());
    TVariableStorage* next = c->AddField("next", tyObject);
    next->Class = c;
    c->AddMethod("~Node", Routine(&NodeDestroy), NoArguments, tyUnknown);
    return c;
  }();
  return *node;
}

// Objects made as the constructor entry makes them, linked in C++.
struct TNodes {
  TNodes() : Link(&Test.Configuration, 0, &Constants) {
    Context = NodeClass().GetCodeContext(Link);
    NextOffset = Context->GetFieldStorage()->Offset(0);
  }
  ~TNodes() { ReleaseRunTimeObjects(Test.Context); }
  void* New() {
    void* object = NewRunTimeObject(Context->GetFieldStorage()->StorageSize(), Test.Context);
    ObjectHeader(object)->MethodTable = static_cast<void* const*>(Context->GetMethodTable());
    return object;
  }
  // from.next = to, counting the reference.
  void Point(void* from, void* to) {
    std::memcpy(static_cast<uint8_t*>(from) + NextOffset, &to, sizeof to);
    ++ObjectHeader(to)->Count;
  }
  static void Release(void* object, TRunTimeContext* context) {
    if (--ObjectHeader(object)->Count <= 0) ReleaseRunTimeObject(object, context);
  }

  TTestCode Test;
  TFormulaConstants Constants;
  TLinkContext Link;
  ICodeGeneratorContext* Context;
  int32_t NextOffset;
};

// Releases a chain of 200000 objects on a thread with a 256 KiB stack.
void* ReleaseLongChain(void* argument) {
  auto& nodes = *static_cast<TNodes*>(argument);
  void* head = nodes.New();
  void* last = head;
  for (int32_t i = 1; i < 200000; ++i) {
    void* next = nodes.New();
    nodes.Point(last, next);
    TNodes::Release(next, nodes.Test.Context);  // the chain holds it now
    last = next;
  }
  TNodes::Release(head, nodes.Test.Context);
  return nullptr;
}

TEST(ReleasingObjects, ALongChainIsFreedWithABoundedStack) {
  Nodes = TNodeRecord{};
  TNodes nodes;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &ReleaseLongChain, &nodes), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(Nodes.Destroyed, 200000);
}

TEST(ReleasingObjects, CyclesSelfReferencesAndSharedChildrenAreFreedOnce) {
  Nodes = TNodeRecord{};
  {
    TNodes nodes;
    TRunTimeContext* context = nodes.Test.Context;
    // A cycle of two and an object pointing at itself: their counts never reach 0 while they run.
    void* a = nodes.New();
    void* b = nodes.New();
    nodes.Point(a, b);
    nodes.Point(b, a);
    TNodes::Release(a, context);
    TNodes::Release(b, context);
    void* self = nodes.New();
    nodes.Point(self, self);
    TNodes::Release(self, context);
    EXPECT_EQ(Nodes.Destroyed, 0);
    // Two parents share one child: it goes with the second parent.
    void* child = nodes.New();
    void* first = nodes.New();
    void* second = nodes.New();
    nodes.Point(first, child);
    nodes.Point(second, child);
    TNodes::Release(child, context);
    TNodes::Release(first, context);
    EXPECT_EQ(Nodes.Destroyed, 1);
    TNodes::Release(second, context);
    EXPECT_EQ(Nodes.Destroyed, 3);
  }
  // The teardown frees the cycle and the self-reference with no context, each once.
  EXPECT_EQ(Nodes.Destroyed, 6);
}

// ---- compiled classes

class ClassCompilerTest : public test::ClassLibraryTest {
protected:
  void SetUp() override { ErrorManager().Clear(); }
};

const char* const ChainLibrary =
    "class A {\n"
    "public:\n"
    "  int func id()\n"
    "    return 1\n"
    "  endfunc\n"
    "  int func base()\n"
    "    return 10\n"
    "  endfunc\n"
    "default:\n"
    "  title = \"The root\"\n"
    "  rating = recommended\n"
    "  helpfile = \"classes.html\"\n"
    "  helptopic = \"a\"\n"
    "}\n"
    "class B(A) {\n"
    "public:\n"
    "  int func id()\n"
    "    return 2\n"
    "  endfunc\n"
    "}\n"
    "class C(B) {\n"
    "protected:\n"
    "  int func id()\n"
    "    return 3\n"
    "  endfunc\n"
    "}\n";

TEST_F(ClassCompilerTest, ReadsTheDefaultSettings) {
  const std::string path = Write("chain.zlb", ChainLibrary);
  TClassDeclaration* a = Get(path, "A");
  EXPECT_EQ(a->GetTitle(), "The root");
  EXPECT_EQ(a->GetHelpFile(), "classes.html");
  EXPECT_EQ(a->GetHelpTopic(), "a");
  TClassDeclaration* b = Get(path, "B");
  EXPECT_EQ(b->GetTitle(), "B") << "the class name without a title";
  EXPECT_EQ(b->GetHelpFile(), "");

  const std::string bad = Write("bad.zlb", "class D {\ndefault:\n  title = \"D\"\n  colour = 3\n}\n");
  EXPECT_EQ(ErrorOf(bad, "D"), ceInvalidSetting);
}

TEST_F(ClassCompilerTest, AThreeLevelChainDispatchesToTheMostDerivedOverride) {
  const std::string path = Write("chain.zlb", ChainLibrary);
  TClassDeclaration* c = Get(path, "C");
  TClassDeclaration* b = c->GetParentClass();
  TClassDeclaration* a = b->GetParentClass();
  const TFunctionDeclaration& id = *a->GetFunctions()->FindOwn("id");
  const TFunctionDeclaration& base = *a->GetFunctions()->FindOwn("base");
  struct TCase {
    TClassDeclaration* Class;
    int32_t Id;
  };
  for (const TCase& test : {TCase{a, 1}, TCase{b, 2}, TCase{c, 3}}) {
    SCOPED_TRACE(test.Class->GetClassName());
    TClassCode t;
    ICodeGeneratorContext* context = test.Class->GetCodeContext(t.Link);
    TByteCodeList code;
    // x = new X; i = x.id() and g = x.base(), both called as A's methods, through the method table.
    EmitNew(code, *test.Class, context, VarA);
    EmitMethodCall(code, id, a->GetCodeContext(t.Link), VarA, cfDispatch);
    code.EmitStore(tyInt, Var(VarI));
    EmitMethodCall(code, base, a->GetCodeContext(t.Link), VarA, cfDispatch);
    code.EmitStore(tyInt, Var(VarI + 4));
    t.Run(code);
    EXPECT_EQ(t.At<int32_t>(VarI), test.Id);
    EXPECT_EQ(t.At<int32_t>(VarI + 4), 10) << "inherited from A";
    auto* const* table = static_cast<void* const*>(context->GetMethodTable());
    EXPECT_EQ(table[-1], &test.Class->Id());
    if (test.Class != a) {
      EXPECT_EQ(table[-2], test.Class->GetParentClass()->GetCodeContext(t.Link)->GetMethodTable());
    }
    // A static call of B's own function runs B's code whatever the object is.
    if (test.Class == c) {
      TByteCodeList direct;
      EmitMethodCall(direct, *b->GetFunctions()->FindOwn("id"), b->GetCodeContext(t.Link), VarA,
                     cfDispatch | cfStaticCall);
      direct.EmitStore(tyInt, Var(VarI));
      t.Run(direct);
      EXPECT_EQ(t.At<int32_t>(VarI), 2);
    }
  }
}

TEST_F(ClassCompilerTest, AClassIsCompiledOncePerLinkContext) {
  const std::string path = Write("chain.zlb", ChainLibrary);
  TClassDeclaration* c = Get(path, "C");
  TFloatConfiguration configuration;
  TFormulaConstants constants;
  TLinkContext first(&configuration, 0, &constants);
  TLinkContext second(&configuration, 0, &constants);
  ICodeGeneratorContext* inFirst = c->GetCodeContext(first);
  EXPECT_EQ(c->GetCodeContext(first), inFirst);
  ICodeGeneratorContext* inSecond = c->GetCodeContext(second);
  EXPECT_NE(inSecond, inFirst);
  EXPECT_NE(inSecond->GetMethodTable(), inFirst->GetMethodTable());
  // The parent chain came along once per link context: C, B, A and Object.
  EXPECT_EQ(first.Classes().Count(), 4);
  EXPECT_EQ(second.Classes().Count(), 4);
  // Both use the one compiled class of the cache.
  EXPECT_EQ(Get(path, "C"), c);
  first.Clear();
  EXPECT_EQ(first.Classes().Count(), 0);
  EXPECT_NE(c->GetCodeContext(first), nullptr) << "made again after the link context was cleared";
}

// ---- formulas that use classes

using TFormula = harness::TRunnable;

const char* const CountingLibrary =
    "class A {\n"
    "public:\n"
    "  func A(int n)\n"
    "    count = n\n"
    "  endfunc\n"
    "  int func id()\n"
    "    return 1\n"
    "  endfunc\n"
    "  int func total()\n"
    "    return id() * 100 + count\n"
    "  endfunc\n"
    "protected:\n"
    "  int count\n"
    "}\n"
    "class B(A) {\n"
    "public:\n"
    "  int func id()\n"
    "    extra = 20\n"
    "    return 2 + extra\n"
    "  endfunc\n"
    "private:\n"
    "  int extra\n"
    "}\n"
    "class C(B) {\n"
    "public:\n"
    "  int func id()\n"
    "    return 3\n"
    "  endfunc\n"
    "}\n"
    "class Node {\n"
    "public:\n"
    "  Node next\n"
    "  float weight\n"
    "}\n";

// Base makes objects of its own descendant; P and Q make each other's objects.
const char* const FamilyLibrary =
    "class Base {\n"
    "public:\n"
    "  Base func make()\n"
    "    return new Derived\n"
    "  endfunc\n"
    "  int func id()\n"
    "    return 1\n"
    "  endfunc\n"
    "  int func twice()\n"
    "    return id() * 2\n"
    "  endfunc\n"
    "}\n"
    "class Derived(Base) {\n"
    "public:\n"
    "  int func id()\n"
    "    return 4\n"
    "  endfunc\n"
    "}\n"
    "class P {\n"
    "public:\n"
    "  int func one()\n"
    "    Q q = new Q\n"
    "    return q.two() + 1\n"
    "  endfunc\n"
    "  int func leaf()\n"
    "    return 1\n"
    "  endfunc\n"
    "}\n"
    "class Q {\n"
    "public:\n"
    "  int func two()\n"
    "    P p = new P\n"
    "    return p.leaf() + 1\n"
    "  endfunc\n"
    "}\n";

class FormulaClassTest : public test::ClassLibraryTest {
protected:
  void SetUp() override {
    ErrorManager().Clear();
    Write("counting.zlb", CountingLibrary);
  }
};

TEST_F(FormulaClassTest, OverridesThreeLevelsDeepDispatchFromTheFormulaAndFromInheritedMethods) {
  // a.total() runs A's code, whose id() call reaches C's; b's reaches B's, which writes B's own field.
  TFormula formula(
      "global:\n  import \"counting.zlb\"\n"
      "init:\n  A a = new C(5)\n  A b = new B(7)\n  A c = new A(9)\n"
      "  z = a.total() + b.total() * 1000 + c.total() * 1000000\n"
      "loop:\nbailout:\n  false");
  EXPECT_EQ(formula.RunForZ(), 305 + 2207 * 1000 + 109 * 1000000.0);
  // A second run makes new objects; the first run's went with its end.
  EXPECT_EQ(formula.RunForZ(), 305 + 2207 * 1000 + 109 * 1000000.0);
}

TEST_F(FormulaClassTest, ChainsCyclesSelfReferencesAndSharedChildrenAreFreedOnce) {
  // A chain of 3000 dropped in the middle of the run, a cycle, a node pointing at itself and a child two
  // nodes share, all left for the end of the run; LeakSanitizer and AddressSanitizer check the rest.
  TFormula formula(
      "global:\n  import \"counting.zlb\"\n"
      "init:\n"
      "  Node head = new Node\n  Node n = head\n  int i = 0\n"
      "  while i < 3000\n    n.next = new Node\n    n = n.next\n    i = i + 1\n  endwhile\n"
      "  head = new Node\n  n = head\n"
      "  Node other = new Node\n  head.next = other\n  other.next = head\n"
      "  Node self = new Node\n  self.next = self\n"
      "  Node child = new Node\n  child.weight = 2\n  Node left = new Node\n  Node right = new Node\n"
      "  left.next = child\n  right.next = child\n  child = new Node\n  left = new Node\n"
      "  z = right.next.weight\n"
      "loop:\nbailout:\n  false");
  EXPECT_EQ(formula.RunForZ(), 2);
  EXPECT_EQ(formula.RunForZ(), 2);
}

TEST_F(FormulaClassTest, CastsFollowTheParentLinksOfTheMethodTables) {
  // C(a) and B(a) hold for a C object; C(b) fails for a B object and gives null, whose read is one
  // run-time message.
  TFormula formula(
      "global:\n  import \"counting.zlb\"\n"
      "init:\n  A a = new C(5)\n  A b = new B(7)\n  z = C(a).total() + B(a).id() * 1000\n"
      "  A none = C(b)\n  z = z + none.total()\n"
      "loop:\nbailout:\n  false");
  EXPECT_EQ(formula.RunForZ(), 3305);
}

TEST_F(FormulaClassTest, ClassParametersMakeObjectsOfTheirSelectedClass) {
  Write("family.zlb", FamilyLibrary);
  TFormula formula(
      "global:\n  import \"family.zlb\"\n"
      "init:\n  Base x = new @shape\n  z = x.id()\n"
      "loop:\nbailout:\n  false\n"
      "default:\n  Base param shape\n    default = Derived\n  endparam");
  // Without parameter values: the default class's instance of the link context.
  EXPECT_EQ(formula.RunForZ(), 4);
  // With them: an instance of the selected class made with the parameter's own values. The objects of the
  // first code go before it does, as a slot stops its calculation before it compiles again.
  ReleaseRunTimeObjects(formula.Context);
  formula.BackEnd->Globals().FinalizeStorage(formula.Block, formula.Context);
  TAnimationContainer container(DummyAnimationController());
  TParamList params(&container);
  params.CreateParams(formula.FrontEnd->GetParams());
  formula.BackEnd->Generate(formula.FrontEnd.get(), &params);
  std::memset(formula.Block, 0, static_cast<size_t>(formula.BackEnd->Globals().StorageSize()));
  formula.BackEnd->Globals().InitializeStorage(formula.Block, nullptr, formula.Context);
  const TClassInstanceList* instances = formula.BackEnd->Instances();
  ASSERT_NE(instances, nullptr);
  ASSERT_EQ(instances->size(), 1u);
  ASSERT_NE((*instances)[0], nullptr);
  ICodeGeneratorContext* instance = (*instances)[0]->GetCodeContext();
  TClassDeclaration* derived = instance->GetClassDeclaration();
  EXPECT_EQ(derived->GetClassName(), "Derived");
  EXPECT_NE(instance, derived->GetCodeContext(*formula.Link));
  TIterationSections sections;
  sections.Init = formula.BackEnd->FindRoutine("init");
  sections.DataOffset = ctx::FormulaData;
  sections.ColoringCalls = false;
  ASSERT_TRUE(AssembleIterationCode(*formula.Code, sections));
  EXPECT_EQ(formula.RunForZ(), 4);
}

TEST_F(FormulaClassTest, AFormulaCompiledAfterItsLibraryChangedRunsTheNewCode) {
  const std::string body =
      "global:\n  import \"counting.zlb\"\n"
      "init:\n  A a = new C(5)\n  z = a.total()\n"
      "loop:\nbailout:\n  false";
  TFormula before(body);
  EXPECT_EQ(before.RunForZ(), 305);
  EXPECT_FALSE(before.FrontEnd->GetClassDeclarations()->AnyStale());
  // Rewritten within the same second, one byte longer.
  std::string changed = CountingLibrary;
  changed.replace(changed.find("    return 3\n"), 13, "    return 30\n");
  Write("counting.zlb", changed);
  EXPECT_TRUE(before.FrontEnd->GetClassDeclarations()->AnyStale());
  TFormula after(body);
  EXPECT_EQ(after.RunForZ(), 3005);
  EXPECT_EQ(before.RunForZ(), 305) << "the old code stays as it was until its formula compiles again";
}

TEST_F(FormulaClassTest, TwoFormulasUsingOneClassGetOneInstanceEach) {
  const std::string body =
      "global:\n  import \"counting.zlb\"\n"
      "init:\n  A a = new C(1)\n  A b = new C(2)\n  z = a.total() + b.total()\n"
      "loop:\nbailout:\n  false";
  TFormula first(body);
  TFormula second(body);
  const int32_t index = first.Link->Classes().IndexOf("C");
  ASSERT_GE(index, 0);
  TClassDeclaration* c = first.Link->Classes().Item(index);
  EXPECT_EQ(second.Link->Classes().Item(second.Link->Classes().IndexOf("C")), c) << "one compiled class";
  EXPECT_NE(c->GetCodeContext(*first.Link), c->GetCodeContext(*second.Link));
  EXPECT_EQ(first.RunForZ(), 603);
  EXPECT_EQ(second.RunForZ(), 603);
}

TEST_F(FormulaClassTest, ClassesThatMakeEachOthersObjectsLinkWhileTheyAreGenerated) {
  // Base makes objects of its own descendant, so Derived is generated while Base is: its method table takes
  // Base's entries once Base's are known. P and Q make each other's objects.
  Write("family.zlb", FamilyLibrary);
  TFormula formula(
      "global:\n  import \"family.zlb\"\n"
      "init:\n  Base b = new Base\n  Base d = b.make()\n  P p = new P\n"
      "  z = d.twice() * 100 + d.make().id() * 10 + p.one()\n"
      "loop:\nbailout:\n  false");
  EXPECT_EQ(formula.RunForZ(), 843);
}

}  // namespace
}  // namespace zv
