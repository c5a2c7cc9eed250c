/*
 * Tests how classes are laid out, compiled and cached. The first tests build variable and function
 * lists by hand and link them with Inherit, which numbers members along the parent chain, assigns
 * method slots and detects bad overrides. The later ones write small class libraries to disk and
 * fetch classes through the shared compiler cache, covering nesting limits, failed compiles,
 * changed files and release. Because that cache is shared, they compare its count with one taken
 * beforehand instead of expecting a fixed number.
 */
#include "compiler/CompObjects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "compiler/CompFrontEnd.h"
#include "compiler/CompInternalObjects.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompParameters.h"
#include "tests/compiler/ClassLibraryFixture.h"
#include "foundation/entries/CompEntries.h"
#include "tests/support/CaseNames.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// ---- variables

TEST(VariableListTest, ThreeLevelsNumberTheParentChainFirst) {
  // The names "r" and "R" sit at opposite ends of the chain, so a lookup from the leaf shows
  // whether the nearer one hides the farther one.
  TVariableList root, middle, leaf;
  root.Add(std::make_unique<TVariableStorage>("r", tyInt, TSourcePosition{}));
  // The class lists are filled while parsing and linked once the parent is known.
  middle.Add(std::make_unique<TVariableStorage>("m1", tyFloat, TSourcePosition{}));
  middle.Add(std::make_unique<TVariableStorage>("m2", tyComplex, TSourcePosition{}));
  leaf.Add(std::make_unique<TVariableStorage>("l", tyBool, TSourcePosition{}));
  leaf.Add(std::make_unique<TVariableStorage>("R", tyBool, TSourcePosition{}));
  // Linking goes from the root downwards, because a list starts numbering where its parent's total
  // ends. Root holds 1 and middle 2, so leaf starts at 3.
  middle.Inherit(&root);
  leaf.Inherit(&middle);

  EXPECT_EQ(root.Item(0)->Index, 0);
  EXPECT_EQ(middle.Item(0)->Index, 1);
  EXPECT_EQ(middle.Item(1)->Index, 2);
  EXPECT_EQ(leaf.Item(0)->Index, 3);
  EXPECT_EQ(leaf.TotalCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(leaf.GetGlobal(i)->Index, i);
  EXPECT_EQ(leaf.GetGlobal(5), nullptr);
  EXPECT_EQ(leaf.GetGlobal(-1), nullptr);
  // Names are found without regard to case, own ones first.
  EXPECT_EQ(leaf.Find("M2"), middle.Item(1));
  EXPECT_EQ(leaf.Find("r"), leaf.Item(1));
  EXPECT_EQ(middle.Find("l"), nullptr);
  // A variable added after linking follows the whole chain.
  EXPECT_EQ(leaf.Add(std::make_unique<TVariableStorage>("n", tyInt, TSourcePosition{}))->Index, 5);
}

// The declared type and the storage type differ for objects and for variables flagged as
// references or pointers: these occupy a pointer whatever they refer to.
TEST(VariableStorageTest, StorageTypeOfObjectsAndReferences) {
  TVariableStorage object("o", std::string("Shape"), TSourcePosition{});
  EXPECT_EQ(object.Type, tyObject);
  EXPECT_EQ(object.StorageType(), tyPointer);
  TVariableStorage value("v", tyComplex, TSourcePosition{});
  EXPECT_EQ(value.StorageType(), tyComplex);
  value.Flags = vfByReference;
  EXPECT_EQ(value.StorageType(), tyPointer);
  value.Flags = vfPointer;
  EXPECT_EQ(value.StorageType(), tyPointer);
  // Built without a source position, this variable counts as assigned from the start, so reading
  // it before any assignment is no error.
  TVariableStorage implicit("pixel", tyComplex);
  EXPECT_TRUE(implicit.IsAssigned());
  EXPECT_TRUE(implicit.ArgumentFixed);
}

// A variable counts as assigned after a block if each branch assigned it, or if it was assigned
// before the block began.
TEST(VariableListTest, DefiniteAssignmentNeedsEveryBranch) {
  TVariableList list;
  TVariableStorage* both = list.Add(std::make_unique<TVariableStorage>("both", tyInt, TSourcePosition{}));
  TVariableStorage* one = list.Add(std::make_unique<TVariableStorage>("one", tyInt, TSourcePosition{}));
  TVariableStorage* before = list.Add(std::make_unique<TVariableStorage>("before", tyInt, TSourcePosition{}));
  TVariableStorage* thenOnly = list.Add(std::make_unique<TVariableStorage>("thenOnly", tyInt, TSourcePosition{}));
  before->SetAssigned();
  // if ... both = 1, one = 1, thenOnly = 1 / else ... both = 2 / endif
  list.BeginBlock();
  both->SetAssigned();
  one->SetAssigned();
  thenOnly->SetAssigned();
  // Goes back to the state at the start of the block. The first branch's assignments vanish from
  // view but are remembered for EndBlock, while "before" keeps its earlier one.
  list.NextBranch();
  EXPECT_FALSE(both->IsAssigned());
  EXPECT_TRUE(before->IsAssigned());
  both->SetAssigned();
  // Merges the branches: "both" was assigned in the two of them, "one" and "thenOnly" just in the
  // first.
  list.EndBlock();
  EXPECT_TRUE(both->IsAssigned());
  EXPECT_FALSE(one->IsAssigned());
  EXPECT_TRUE(before->IsAssigned());

  // An IF without ELSE assigns nothing for sure.
  list.BeginBlock();
  thenOnly->SetAssigned();
  // No NextBranch was called, so the absent ELSE counts as a path that assigns nothing.
  list.EndBlock();
  EXPECT_FALSE(thenOnly->IsAssigned());

  // Nested: assigned in both inner branches counts for the outer branch.
  TVariableStorage* nested = list.Add(std::make_unique<TVariableStorage>("nested", tyInt, TSourcePosition{}));
  // The outer block's first branch contains a complete inner block. Its EndBlock marks the
  // variable assigned in that branch, and the outer second branch assigns it again, so both outer
  // paths agree.
  list.BeginBlock();
  list.BeginBlock();
  nested->SetAssigned();
  list.NextBranch();
  nested->SetAssigned();
  list.EndBlock();
  list.NextBranch();
  nested->SetAssigned();
  list.EndBlock();
  EXPECT_TRUE(nested->IsAssigned());
  EXPECT_EQ(list.BlockDepth(), 0);
}

TEST(VariableListTest, VariableDeclaredInsideABlockLeavesItUnassigned) {
  TVariableList list;
  list.BeginBlock();
  TVariableStorage* inner = list.Add(std::make_unique<TVariableStorage>("inner", tyInt, TSourcePosition{}));
  inner->SetAssigned();
  list.EndBlock();
  // A declaration inside the block has no state from before it, and the path around the block
  // never assigns it.
  EXPECT_FALSE(inner->IsAssigned());
}

// ---- functions

std::unique_ptr<TFunctionDeclaration> Function(const std::string& name, uint8_t flags = 0) {
  // The fixed position 3, 4 lets a test check that an error points at the declaration and not at
  // the place where lists are linked.
  auto function = std::make_unique<TFunctionDeclaration>(name, tyUnknown, TSourcePosition{3, 4});
  function->Flags = flags;
  return function;
}

TEST(FunctionListTest, NumbersAndSlotsOverThreeLevels) {
  TFunctionList root, a, b;
  // Each list must receive its implicit constructor and destructor entries first, since they are
  // expected at items 0 and 1.
  for (TFunctionList* list : {&root, &a, &b}) AddImplicitFunctions(*list, nullptr);
  a.Add(Function("f"));
  a.Add(Function("s", ffStatic));
  b.Add(Function("g"));
  b.Add(Function("F"));
  // Own functions are numbered after the parent's total. Root has 2, a adds indexes 2 and 3, and b
  // adds 4 and 5. The implicit pair is the exception: it takes 0 and 1 again at each level.
  a.Inherit(&root);
  b.Inherit(&a);

  // The destructor entry is slot 0 everywhere; the constructor entry has none.
  EXPECT_EQ(root.Item(0)->Slot, -1);
  EXPECT_EQ(root.Item(1)->Slot, 0);
  EXPECT_EQ(b.Item(1)->Slot, 0);
  EXPECT_EQ(a.Item(2)->Index, 2);
  EXPECT_EQ(a.Item(2)->Slot, 1);
  EXPECT_EQ(a.Item(3)->Index, 3);
  EXPECT_EQ(a.Item(3)->Slot, -1);
  EXPECT_EQ(b.Item(2)->Index, 4);
  EXPECT_EQ(b.Item(2)->Slot, 2);
  // An override keeps the slot of the function it overrides.
  EXPECT_EQ(b.Item(3)->Index, 5);
  EXPECT_EQ(b.Item(3)->Slot, 1);
  // Slots 0, 1 and 2 belong to the destructor, f and g. The static s and the override F use up
  // none.
  EXPECT_EQ(b.NextSlot, 3);
  // Two entries more than the slots in use.
  EXPECT_EQ(b.MethodTableSize(), 5);
  EXPECT_EQ(b.TotalCount(), 6);
  // LocalIndex turns a chain-wide index into a position in this list. Index 3 belongs to a, hence
  // -1, and index 5 is b's item 3.
  EXPECT_EQ(b.LocalIndex(1), 1);
  EXPECT_EQ(b.LocalIndex(3), -1);
  EXPECT_EQ(b.LocalIndex(5), 3);
  EXPECT_EQ(b.GetGlobal(3), a.Item(3));
  EXPECT_EQ(b.GetGlobal(5), b.Item(3));
  // Indexes 0 and 1 resolve to the list's own implicit pair, not to the root's.
  EXPECT_EQ(b.GetGlobal(1), b.Item(1));
  EXPECT_EQ(b.Find("s"), a.Item(3));
}

TEST(FunctionListTest, AStaticOverrideOfAVirtualFunctionIsInvalid) {
  TFunctionList root, derived;
  AddImplicitFunctions(root, nullptr);
  root.Add(Function("f"));
  AddImplicitFunctions(derived, nullptr);
  derived.Add(Function("f", ffStatic));
  try {
    // Adding f raised no error because the parent was still unknown. The clash can be found once
    // the lists are linked.
    derived.Inherit(&root);
    FAIL() << "no error";
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceInvalidOverride);
    EXPECT_EQ(error.Position(), (TSourcePosition{3, 4}));
  }
}

// Constructors are matched by their flag, not by name: A and B are named differently and still
// share a slot.
TEST(FunctionListTest, ConstructorsOverrideTheNearestAncestorConstructor) {
  TFunctionList root, a, b;
  for (TFunctionList* list : {&root, &a, &b}) AddImplicitFunctions(*list, nullptr);
  a.Add(Function("A", ffConstructor));
  b.Add(Function("B", ffConstructor));
  a.Inherit(&root);
  b.Inherit(&a);
  // Points to the declared constructor at item 2 instead of the implicit entry at item 0.
  EXPECT_EQ(a.Constructor, a.Item(2));
  EXPECT_EQ(b.Item(2)->Slot, a.Item(2)->Slot);
}

TEST(FunctionDeclarationTest, FinishPassesReadOnlyNumbersByReference) {
  TFunctionDeclaration function("f", tyUnknown, TSourcePosition{});
  const TVariableType types[] = {tyComplex, tyFloat, tyColor, tyInt, tyBool};
  // The order matters: the loops below expect the first three to be switched to by-reference and
  // the last two to stay by value.
  for (TVariableType type : types) {
    auto argument = std::make_unique<TVariableStorage>("a" + std::to_string(type), type, TSourcePosition{});
    argument->Flags = vfMayByReference;
    function.AddArgument(std::move(argument));
  }
  function.Finish();
  EXPECT_EQ(function.ArgumentCount, 5);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(function.Locals.Item(i)->Flags, vfMayByReference | vfByReference);
  for (int32_t i = 3; i < 5; ++i) EXPECT_EQ(function.Locals.Item(i)->Flags, vfMayByReference);
  // An argument counts as assigned when the body starts, since the caller supplies it.
  EXPECT_TRUE(function.Locals.Item(0)->IsAssigned());
  EXPECT_TRUE(function.Locals.Item(0)->ArgumentFixed);
}

// ---- classes through the class cache

// The root every class without a declared parent derives from.
TClassDeclaration* RootClass() { return GetObjectClass(); }

class ClassCacheTest : public test::ClassLibraryTest {
protected:
  // Fetches the root class before each test body, so that cache counts taken there do not shift
  // when a class first needs its parent.
  void SetUp() override { RootClass(); }
};

// B overrides g and adds h. C overrides f, adds k and declares a constructor, which is the
// function that bears the class's own name.
const char* const ChainLibrary =
    "class A {\n"
    "public:\n"
    "  func f()\n"
    "  endfunc\n"
    "  func g()\n"
    "  endfunc\n"
    "}\n"
    "class B(A) {\n"
    "public:\n"
    "  func g()\n"
    "  endfunc\n"
    "  func h()\n"
    "  endfunc\n"
    "}\n"
    "class C(B) {\n"
    "public:\n"
    "  func C()\n"
    "  endfunc\n"
    "  func f()\n"
    "  endfunc\n"
    "  func k()\n"
    "  endfunc\n"
    "}\n";

TEST_F(ClassCacheTest, AThreeLevelChainNumbersFunctionsAndMethodSlots) {
  const std::string path = Write("chain.zlb", ChainLibrary);
  // Asking for C compiles its parents B and A as well, which are then reached through
  // GetParentClass.
  TClassDeclaration* c = Get(path, "C");
  TClassDeclaration* b = c->GetParentClass();
  ASSERT_NE(b, nullptr);
  TClassDeclaration* a = b->GetParentClass();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b->GetClassName(), "B");
  EXPECT_EQ(a->GetClassName(), "A");
  EXPECT_EQ(a->GetParentClass(), RootClass());
  EXPECT_TRUE(c->IsDescendantOf(a));
  EXPECT_FALSE(a->IsDescendantOf(c));

  TFunctionList& fa = *a->GetFunctions();
  TFunctionList& fb = *b->GetFunctions();
  TFunctionList& fc = *c->GetFunctions();
  // Own functions follow the parent chain's; indexes 0 and 1 are each level's implicit pair.
  EXPECT_EQ(fa.FindOwn("f")->Index, 2);
  EXPECT_EQ(fa.FindOwn("g")->Index, 3);
  EXPECT_EQ(fb.FindOwn("g")->Index, 4);
  EXPECT_EQ(fb.FindOwn("h")->Index, 5);
  EXPECT_EQ(fc.FindOwn("C")->Index, 6);
  EXPECT_EQ(fc.FindOwn("f")->Index, 7);
  EXPECT_EQ(fc.FindOwn("k")->Index, 8);
  // Two implicit entries plus two functions from A, two from B and three from C. An overridden
  // function keeps its own index, so A's g and B's g both count.
  EXPECT_EQ(fc.TotalCount(), 9);
  // Slot 0 is the destructor; overrides keep their ancestor's slot, new functions take the next.
  EXPECT_EQ(fa.FindOwn("f")->Slot, 1);
  EXPECT_EQ(fa.FindOwn("g")->Slot, 2);
  EXPECT_EQ(fb.FindOwn("g")->Slot, 2);
  EXPECT_EQ(fb.FindOwn("h")->Slot, 3);
  // Neither A nor B declares a constructor and the implicit one has no slot to pass on, so C's
  // takes the next new slot.
  EXPECT_EQ(fc.FindOwn("C")->Slot, 4);
  EXPECT_EQ(fc.FindOwn("f")->Slot, 1);
  EXPECT_EQ(fc.FindOwn("k")->Slot, 5);
  EXPECT_EQ(fc.Item(1)->Slot, 0);
  // Slots 0 to 5 are in use, and the table again has two entries more.
  EXPECT_EQ(fc.MethodTableSize(), 8);
  EXPECT_EQ(fc.Constructor, fc.FindOwn("C"));
  EXPECT_EQ(fc.GetGlobal(2), fa.FindOwn("f"));
  EXPECT_EQ(fc.GetGlobal(4), fb.FindOwn("g"));
  EXPECT_EQ(fc.Find("h"), fb.FindOwn("h"));
  // Each class is compiled once: asking again gives the cached class.
  EXPECT_EQ(Get(path, "B"), b);
  EXPECT_EQ(Get(path, "C"), c);
}

TEST_F(ClassCacheTest, CircularInheritanceIsAnError) {
  const std::string path = Write("circle.zlb",
                                 "class P(Q) {\n}\n"
                                 "class Q(P) {\n}\n"
                                 "class S(S) {\n}\n");
  // Taken before the failures so that entries left by a half-finished compile would show up as a
  // difference.
  const int32_t before = ClassCompilerCache().Count();
  TSourcePosition position;
  EXPECT_EQ(ErrorOf(path, "P", &position), ceCircularInheritance);
  // At the start of the entry's body.
  EXPECT_EQ(position.Line, 1);
  // The shortest circle: a class that names itself as its parent.
  EXPECT_EQ(ErrorOf(path, "S"), ceCircularInheritance);
  // A failed compile leaves nothing of itself in the cache.
  EXPECT_EQ(ClassCompilerCache().Count(), before);
}

// A library of classes K0 ... Kn in which each class derives from the next.
std::string InheritanceChain(int levels) {
  // For two levels this gives K0(K1), K1(K2) and a plain K2: one class more than there are parent
  // links.
  std::string library;
  for (int i = 0; i < levels; ++i) library += "class K" + std::to_string(i) + "(K" + std::to_string(i + 1) + ") {\n}\n";
  return library + "class K" + std::to_string(levels) + " {\n}\n";
}

TEST_F(ClassCacheTest, AnInheritanceChainPastTheCapIsRefusedNotAStackOverflow) {
  // Each class names the next as its parent: a hostile library would recurse one compile per level.
  const std::string past = Write("past.zlb", InheritanceChain(MaxInheritanceDepth + 1));
  const int32_t before = ClassCompilerCache().Count();
  // Exceeding the depth limit is reported with the same code as a real circle, although this chain
  // has an end.
  EXPECT_EQ(ErrorOf(past, "K0"), ceCircularInheritance);
  EXPECT_EQ(ClassCompilerCache().Count(), before);
  // A chain at the cap still compiles.
  EXPECT_NE(Get(Write("at.zlb", InheritanceChain(MaxInheritanceDepth)), "K0"), nullptr);
}

// One way for a class to depend on another. Uses returns the body text that mentions the next
// class, and File names the library and, up to its dot, the test case.
struct TUsesCase {
  const char* File;
  std::string (*Uses)(const std::string& next);
};

class UsedClassChainTest : public ClassCacheTest, public testing::WithParamInterface<TUsesCase> {};

TEST_P(UsedClassChainTest, AChainPastTheCapIsRefusedNotAStackOverflow) {
  // Each class uses the next: one nested compile per level. Compiling U0 compiles U0 ... Un, so n
  // classes past the first make n + 1 nested compiles.
  auto chain = [&](int levels) {
    std::string library;
    for (int i = 0; i < levels; ++i)
      library += "class U" + std::to_string(i) + " {\n" + GetParam().Uses("U" + std::to_string(i + 1)) + "}\n";
    return library + "class U" + std::to_string(levels) + " {\n}\n";
  };
  // A chain of n levels needs n + 1 nested compiles, so passing the cap itself goes one over. The
  // passing chain below uses the cap minus one, which lands on the limit exactly.
  const std::string past = Write(std::string("past-") + GetParam().File, chain(MaxClassCompileDepth));
  const int32_t before = ClassCompilerCache().Count();
  // The code differs from the inheritance limit's: a used class that lies too deep is reported as
  // not declared.
  EXPECT_EQ(ErrorOf(past, "U0"), ceClassNotDeclared);
  EXPECT_EQ(ClassCompilerCache().Count(), before);
  // A chain at the cap still compiles.
  EXPECT_NE(Get(Write(std::string("at-") + GetParam().File, chain(MaxClassCompileDepth - 1)), "U0"), nullptr);
}

// A field, a function argument and a class parameter each need the other class compiled, and each
// must obey the depth limit.
INSTANTIATE_TEST_SUITE_P(
    Uses, UsedClassChainTest,
    testing::Values(
        TUsesCase{"fields.zlb", [](const std::string& next) { return "public:\n  " + next + " field\n"; }},
        TUsesCase{"arguments.zlb",
                  [](const std::string& next) { return "public:\n  func take(" + next + " value)\n  endfunc\n"; }},
        TUsesCase{"params.zlb", [](const std::string& next) {
                    return "default:\n  " + next + " param inner\n    selectable = false\n  endparam\n";
                  }}),
    test::CaseNames([](const TUsesCase& c) { return test::IdentifierFrom(std::string(c.File).substr(0, std::string(c.File).find('.'))); }));

TEST_F(ClassCacheTest, ClassesOfTheSameNameInTwoFilesStayApart) {
  const std::string one = Write("one.zlb", "class Same {\npublic:\nfunc a()\nendfunc\n}\n");
  const std::string two = Write("two.zlb", "class Same {\npublic:\nfunc a()\nendfunc\nfunc b()\nendfunc\n}\n");
  // Paths compare exactly: these two differ only in case.
  const std::string upper = Write("Lib.zlb", "class Same {\n}\n");
  // Needs a file system that tells upper from lower case. Elsewhere this write would replace
  // Lib.zlb and both paths would hold the same text.
  const std::string lower = Write("lib.zlb", "class Same {\npublic:\nfunc x()\nendfunc\n}\n");
  TClassDeclaration* first = Get(one, "Same");
  TClassDeclaration* second = Get(two, "Same");
  EXPECT_NE(first, second);
  // The count includes the implicit pair, so one declared function gives 3.
  EXPECT_EQ(first->GetFunctions()->Count(), 3);
  EXPECT_EQ(second->GetFunctions()->Count(), 4);
  EXPECT_EQ(first->GetFileName(), one);
  TClassDeclaration* third = Get(upper, "Same");
  TClassDeclaration* fourth = Get(lower, "Same");
  EXPECT_NE(third, fourth);
  EXPECT_EQ(fourth->GetFunctions()->FindOwn("x") != nullptr, true);
  EXPECT_EQ(third->GetFunctions()->FindOwn("x"), nullptr);
}

TEST_F(ClassCacheTest, AClassIsCompiledAgainAfterItsFileChanges) {
  const std::string path = Write("change.zlb", "class K {\npublic:\nfunc a()\nendfunc\n}\n");
  TClassDeclaration* before = Get(path, "K");
  // IsStale compares the class with its file as it is now. It reports a change but does not
  // recompile.
  EXPECT_FALSE(before->IsStale());
  TClassDeclarationList used;
  used.Add(before);
  EXPECT_FALSE(used.AnyStale());
  // Same second, different size: the change is still seen.
  Write("change.zlb", "class K {\npublic:\nfunc a()\nendfunc\nfunc bb()\nendfunc\n}\n");
  EXPECT_TRUE(before->IsStale());
  EXPECT_TRUE(used.AnyStale());
  // Compiles the file again into a new object. The old declaration is not updated in place, so a
  // pointer obtained earlier keeps describing the old text.
  TClassDeclaration* after = Get(path, "K");
  EXPECT_NE(after, before);
  EXPECT_NE(after->GetFunctions()->FindOwn("bb"), nullptr);
}

TEST_F(ClassCacheTest, AnUnusedClassIsFreedWithItsLastUse) {
  const std::string path = Write("free.zlb", "class F {\n}\nclass G(F) {\n}\n");
  const int32_t before = ClassCompilerCache().Count();
  {
    TFormulaClassDeclarationList formula;
    const TEntryFileHandle file = FileManager().OpenFile(path, false);
    // Adding G brings in its ancestors too, which makes three with the root class. The cache grows
    // by two because the root was there already.
    formula.Add(ClassCompilerCache().GetClass(*file, file->IndexOfEntry("G", true), nullptr));
    // The formula holds G and, through it, F.
    EXPECT_EQ(formula.Count(), 3);
    EXPECT_EQ(ClassCompilerCache().Count(), before + 2);
  }
  // The list went out of scope and gave up the last use of G and F, so both left the cache.
  EXPECT_EQ(ClassCompilerCache().Count(), before);
}

TEST_F(ClassCacheTest, InvalidOverrideInAClassEntry) {
  const std::string path = Write("override.zlb",
                                 "class V {\npublic:\nfunc f()\nendfunc\n}\n"
                                 "class W(V) {\npublic:\nstatic func f()\nendfunc\n}\n");
  TSourcePosition position;
  EXPECT_EQ(ErrorOf(path, "W", &position), ceInvalidOverride);
  // Lines and columns count from zero through the whole file. The static function stands on the
  // eighth line, which is 7, and its name follows the 12 characters of "static func ".
  EXPECT_EQ(position, (TSourcePosition{7, 12}));
}

TEST_F(ClassCacheTest, AnUndeclaredBaseClassIsAnError) {
  const std::string path = Write("missing.zlb", "class M(Nowhere) {\n}\n");
  EXPECT_EQ(ErrorOf(path, "M"), ceClassNotDeclared);
}

TEST_F(ClassCacheTest, ClassParamReferencesHoldTheirClassAndFollowChanges) {
  const std::string path = Write("params.zlb", ChainLibrary);
  auto reference = LoadClassParamReference(path, "C", nullptr);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->ClassName(), "C");
  // Class names match without regard to case, while the path must be the same text.
  EXPECT_TRUE(reference->Matches(path, "c"));
  EXPECT_FALSE(reference->Matches(path, "B"));
  EXPECT_TRUE(reference->DescendsFrom(TClassParamInfo("p", "A")));
  // A declares no parent, so the chain from C ends in the root class, named Object.
  EXPECT_TRUE(reference->DescendsFrom(TClassParamInfo("p", "Object")));
  EXPECT_FALSE(reference->DescendsFrom(TClassParamInfo("p", "Other")));
  auto copy = reference->Clone(nullptr);
  EXPECT_TRUE(reference->SameClass(*copy));

  Write("params.zlb", std::string(ChainLibrary) + "class D(C) {\n}\n");
  // C's own text is unchanged, but the file around it is not, and that is enough for the reference
  // to stop matching.
  EXPECT_FALSE(reference->Matches(path, "C"));
  // Cloning fetches the class anew from the changed file, so this copy refers to another
  // declaration than the original, unlike the clone made before the write.
  auto fresh = reference->Clone(nullptr);
  EXPECT_FALSE(reference->SameClass(*fresh));
  EXPECT_EQ(fresh->ClassName(), "C");
}

TEST_F(ClassCacheTest, TryLoadShowsTheCompileErrorUnderTheClassCaption) {
  const std::string path = Write("broken.zlb", "class Broken(Broken) {\n}\n");
  // The Try form reports the compile error through the error manager and returns null, where the
  // plain load lets the caller deal with it.
  EXPECT_EQ(TryLoadClassParamReference(path, "Broken"), nullptr);
  // Everything needed is copied out while the lock is held. The checks come after Unlock, because
  // a failing ASSERT returns at once and would leave the manager locked.
  ErrorManager().Lock();
  const std::string caption = ErrorManager().Caption();
  const int32_t count = ErrorManager().Count();
  // Guards against asking for message 0 of an empty list. The count is asserted further down,
  // after the lock is released.
  const TCompilerMessage message = count > 0 ? ErrorManager().GetMessage(0) : TCompilerMessage{};
  ErrorManager().Unlock();
  EXPECT_EQ(caption, FormatEntryReference(path, "Broken", true));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(message.ErrorCode, ceCircularInheritance);
  EXPECT_EQ(message.FileName, path);
  EXPECT_NE(TryLoadClassParamReference(Write("fine.zlb", "class Fine {\n}\n"), "Fine"), nullptr);
}

}  // namespace
}  // namespace zv
