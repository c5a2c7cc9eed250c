/*
 * Checks formula parameters from their declarations to their values. A test usually fills a
 * TParamInfoList through AddInfo, lets TParamList::CreateParams build the parameters from it, and
 * then changes, copies or prints the values. The declarations carry defaults, bounds and captions;
 * the lists add lookup by name, change reports and copying between lists. Parameters that hold a
 * class are driven with TFakeClass, whose inner parameters come from a declaration list of their
 * own. The later tests write all values as text and read them back into a fresh list.
 */
#include "compiler/CompParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compiler/CompConstants.h"
#include "compiler/CompLiterals.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {
namespace {

// A formula class as the class declarations will offer it: a name, its ancestors and its parameters.
class TFakeClass : public TClassParamReference {
public:
  // The declaration list is only pointed to, so it must outlive this object and its clones.
  TFakeClass(std::string name, std::vector<std::string> ancestors, const TParamInfoList* infos)
      : FName(std::move(name)), FAncestors(std::move(ancestors)), FInfos(infos) {}
  // A clone copies the pointer and not the declarations, so it shares them with the original. The
  // container is not needed for that.
  std::unique_ptr<TClassParamReference> Clone(TAnimationContainer*) const override {
    return std::make_unique<TFakeClass>(*this);
  }
  std::string ClassName() const override { return FName; }
  const TParamInfoList* ParamInfos() const override { return FInfos; }
  // A class counts as its own descendant. Ancestors are a flat list and are not followed further,
  // so a test must name each one that should match: Circle with {"Shape"} fits a declaration based
  // on Shape, Brush with {} does not.
  bool DescendsFrom(const TClassParamInfo& declaration) const override {
    if (FName == declaration.BaseClassName) return true;
    for (const auto& ancestor : FAncestors)
      if (ancestor == declaration.BaseClassName) return true;
    return false;
  }
  // The name alone decides; ancestors and declarations are not compared.
  bool SameClass(const TClassParamReference& other) const override { return other.ClassName() == FName; }

private:
  std::string FName;
  std::vector<std::string> FAncestors;
  const TParamInfoList* FInfos;
};

// Holds the container that the parameter lists are given by address. Tests declare it first, so it
// is destroyed after the lists.
struct Fixture {
  TAnimationContainer Container{DummyAnimationController()};
};

// Adds a new declaration and returns a plain pointer for setting it up further. The list owns the
// object, so the pointer is good only as long as the item stays in the list.
template <class T, class... A>
T* AddInfo(TParamInfoList& list, A&&... args) {
  auto info = std::make_unique<T>(std::forward<A>(args)...);
  // Taken before the move, which leaves info empty.
  T* result = info.get();
  list.Add(std::move(info));
  return result;
}

// A key is "p" or "f", for parameter or function, followed by the name in upper case. That lets
// one name stand in both name spaces, as x does here, while lookup ignores the case of letters.
TEST(ParamKeys, NameSpacesAndCaseOfLettersAToZ) {
  EXPECT_EQ(MakeParamKey("Color", tyColor), "pCOLOR");
  EXPECT_EQ(MakeParamKey("fn1", tyFunction), "fFN1");
  EXPECT_EQ(MakeParamKey("m\xE4x", tyColorFunction), "fM\xE4X");  // only a to z change
  TParamInfoList list;
  AddInfo<TColorParamInfo>(list, "Color");
  AddInfo<TComplexFuncParamInfo>(list, "x");
  AddInfo<TIntParamInfo>(list, "x");
  EXPECT_EQ(list.IndexOf("COLOR", nsParameters), 0);
  EXPECT_EQ(list.IndexOf("color", nsFunctions), -1);
  EXPECT_EQ(list.IndexOf("X", nsBoth), 2);  // parameters are searched first
  EXPECT_EQ(list.IndexOf("X", nsFunctions), 1);
  // Deleting an item moves the later ones down, and the lookup has to follow: the int x goes from
  // index 2 to 1.
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("Color", nsBoth), -1);
  EXPECT_EQ(list.IndexOf("x", nsParameters), 1);
}

// Certain short names get a spelled-out caption, whatever their letter case; others serve as their
// own caption. The prefix must suit the kind: p1 given to a function stays "p1". The cases lie
// around the limits, with p6 and fn4 still translated but p0, p7, p10 and fn5 not.
TEST(ParamInfo, DefaultCaptions) {
  struct Case {
    const char* Name;
    bool Function;
    const char* Caption;
  } cases[] = {{"p3", false, "Parameter 3"}, {"P6", false, "Parameter 6"}, {"p7", false, "p7"},
               {"p0", false, "p0"},          {"p10", false, "p10"},        {"FN1", true, "Function 1"},
               {"fn4", true, "Function 4"},  {"fn5", true, "fn5"},         {"p1", true, "p1"}};
  for (const Case& c : cases) {
    std::unique_ptr<TParamInfo> info;
    if (c.Function)
      info = std::make_unique<TComplexFuncParamInfo>(c.Name);
    else
      info = std::make_unique<TComplexParamInfo>(c.Name);
    EXPECT_EQ(info->Caption, c.Caption) << c.Name;
  }
  EXPECT_EQ(TFloatParamInfo("p2").Caption, "p2");  // only complex parameters
  EXPECT_EQ(TColorFuncParamInfo("fn2").Caption, "fn2");
}

// A literal may widen but not narrow: an int fits a float, and a float fits a complex, but not the
// other way round. AssignDefault answers false for a literal that does not fit.
TEST(ParamInfo, AssignDefaultTakesOnlyFittingLiterals) {
  TBoolLiteral yes(true);
  TIntLiteral three(3);
  TFloatLiteral half("2.5");
  TComplexLiteral complex("1", "-2");
  TBoolParamInfo b("b");
  TIntParamInfo i("i");
  TFloatParamInfo f("f");
  TComplexParamInfo c("c");
  TColorParamInfo color("k");
  THeadingParamInfo heading("h");
  EXPECT_TRUE(b.AssignDefault(yes));
  EXPECT_FALSE(b.AssignDefault(three));
  // The refused int has left the earlier default in place.
  EXPECT_EQ(b.DefaultText(), "yes");
  EXPECT_TRUE(i.AssignDefault(three));
  EXPECT_FALSE(i.AssignDefault(half));
  EXPECT_TRUE(f.AssignDefault(three));
  // The text of the literal is kept, so an int given to a float reads "3" without a decimal part.
  EXPECT_EQ(f.DefaultText(), "3");
  EXPECT_TRUE(f.AssignDefault(half));
  EXPECT_FALSE(f.AssignDefault(complex));
  EXPECT_TRUE(c.AssignDefault(complex));
  EXPECT_EQ(c.DefaultText(), "1/-2");
  EXPECT_TRUE(c.AssignDefault(half));
  // A real literal replaces both parts: the imaginary -2 from before becomes 0.
  EXPECT_EQ(c.DefaultText(), "2.5/0");
  EXPECT_FALSE(c.AssignDefault(yes));
  EXPECT_FALSE(color.AssignDefault(three));
  EXPECT_FALSE(heading.AssignDefault(yes));
}

// Each call that sets a bound also pulls the stored default into range. After the minimum of 5 the
// default is 5, and the maximum of 10 brings 50 down to 10.
TEST(ParamInfo, IntBoundsClampTheDefaultAtOnce) {
  TIntParamInfo info("i");
  // The lowest bound is one above the smallest 32-bit integer.
  EXPECT_EQ(info.Min(), -2147483647);
  info.SetMin(5);
  EXPECT_EQ(info.Default, 5);
  info.Default = 50;
  info.SetMax(10);
  EXPECT_EQ(info.Default, 10);
  info.SetMin(20);  // crossed bounds: the maximum wins
  EXPECT_EQ(info.Default, 10);
}

TEST(ParamInfo, FloatAndComplexClamp) {
  // NaN is unequal even to itself, so results that should stay NaN are checked with isnan and not
  // with EXPECT_EQ.
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  TFloatParamInfo open("f");
  EXPECT_TRUE(std::isnan(open.Clamp(nan)));  // no bound: left as it is
  TFloatParamInfo bounded("g");
  bounded.SetMin(-1);
  EXPECT_TRUE(std::isnan(bounded.Clamp(nan)));  // only a minimum: NaN stays
  bounded.SetMax(2);
  // Once a maximum exists, NaN turns into that maximum, although a minimum is set as well.
  EXPECT_EQ(bounded.Clamp(nan), 2);
  EXPECT_EQ(bounded.Clamp(-5), -1);
  EXPECT_EQ(bounded.Clamp(1.5L), 1.5L);
  TFloatParamInfo withDefault("h");
  // The default is a value with its own text. Setting a maximum of 3 replaces "7.25" by "3", the
  // text of the bound.
  withDefault.Default().SetText("7.25");
  withDefault.SetMax(3);
  EXPECT_EQ(withDefault.DefaultText(), "3");
  withDefault.Default().SetText("1.10");
  withDefault.Clamp(withDefault.Default());
  EXPECT_EQ(withDefault.DefaultText(), "1.10");  // unchanged text is kept as written

  TComplexParamInfo complex("c");
  // The bounds hold for the real and the imaginary part separately. With (0, -1) to (1, 1), the
  // value (-3, 5) becomes (0, 1), and a NaN real part becomes 1 while 0.5 stays.
  complex.SetMin(0, -1);
  complex.SetMax(1, 1);
  const auto clamped = complex.Clamp(-3, 5);
  EXPECT_EQ(clamped.first, 0);
  EXPECT_EQ(clamped.second, 1);
  EXPECT_EQ(complex.Clamp(nan, 0.5L).first, 1);
}

// The parent offers a, b and fn1, the child has B and c. Since B redeclares b with the same type,
// the parent's b is left out and the order becomes a, fn1, B, c. Only a and fn1 count as
// inherited.
TEST(ParamInfoList, InheritPutsParentDeclarationsFirst) {
  TParamInfoList parent;
  AddInfo<TFloatParamInfo>(parent, "a");
  AddInfo<TIntParamInfo>(parent, "b");
  AddInfo<TComplexFuncParamInfo>(parent, "fn1");
  TParamInfoList child;
  auto* own = AddInfo<TIntParamInfo>(child, "B");  // redeclared, same type
  AddInfo<TBoolParamInfo>(child, "c");
  child.Inherit(parent);
  ASSERT_EQ(child.Count(), 4);
  EXPECT_EQ(child.GetItem(0)->Name, "a");
  EXPECT_EQ(child.GetItem(1)->Name, "fn1");
  // Compares addresses: the child's own declaration must remain, not the parent's b.
  EXPECT_EQ(child.GetItem(2), own);
  EXPECT_EQ(child.InheritedCount(), 2);
  EXPECT_TRUE(child.Overrides());
  child.Clear();  // detaches the inherited ones; asan reports a double free
  EXPECT_EQ(parent.Count(), 3);
  EXPECT_EQ(parent.GetItem(0)->Name, "a");
}

// The float a and the complex function A clash although their keys lie in different name spaces.
// The error carries the position of the child's declaration, and the child list is left as it was
// before the call.
TEST(ParamInfoList, RedeclaringWithAnotherTypeIsATypeError) {
  TParamInfoList parent;
  AddInfo<TFloatParamInfo>(parent, "a");
  TParamInfoList child;
  auto* own = AddInfo<TComplexFuncParamInfo>(child, "A");
  own->Position = {3, 4};
  try {
    child.Inherit(parent);
    // Reached only when Inherit returns normally.
    FAIL() << "no error";
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceTypeError);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(error.Position(), (TSourcePosition{3, 4}));
  }
  ASSERT_EQ(child.Count(), 1);
  EXPECT_EQ(child.GetItem(0), own);
  child.Inherit(TParamInfoList());  // an empty parent changes nothing
  EXPECT_EQ(child.Count(), 1);
}

TEST(ParamInfoList, AliasesAndSortByCaption) {
  TParamInfoList list;
  AddInfo<TIntParamInfo>(list, "b")->Caption = "zeta";
  AddInfo<TIntParamInfo>(list, "a")->Caption = "Alpha";
  // A key path is an alias: a name that leads to a value elsewhere. It is looked up without regard
  // to case, and an unknown name gives an empty string.
  list.SetKeyPath("Size", "shape.radius");
  EXPECT_EQ(list.GetKeyPath("SIZE"), "shape.radius");
  EXPECT_EQ(list.GetKeyPath("other"), "");
  list.SortByCaption();
  EXPECT_EQ(list.GetItem(0)->Name, "a");
  EXPECT_EQ(list.IndexOf("b", nsParameters), 1);  // keys follow the new order
}

// CreateParams makes one parameter for each declaration, in the same order, which is why the
// heading, added last, is found at index 7. Starting from a default does not count as setting the
// value, so ValueSet is false at the end.
TEST(ParamList, ValuesStartAtTheDeclaredDefaults) {
  Fixture f;
  TParamInfoList infos;
  auto* i = AddInfo<TIntParamInfo>(infos, "i");
  i->Default = 4;
  auto* e = AddInfo<TIntParamInfo>(infos, "e");
  e->EnumNames = {"One", "Two", "Three"};
  // The default of an enumeration is an index from 0, so 2 means "Three".
  e->Default = 2;
  auto* x = AddInfo<TFloatParamInfo>(infos, "x");
  x->Default().SetText("0.5");
  x->Exponential = true;
  auto* z = AddInfo<TComplexParamInfo>(infos, "z");
  z->Default().SetTexts("1", "-1");
  AddInfo<TBoolParamInfo>(infos, "b")->Default = true;
  AddInfo<TColorParamInfo>(infos, "k")->Default = 0xFF102030;
  // A function default is a code; the value shows the function's name for it, here "screen" for
  // 31.
  AddInfo<TColorFuncParamInfo>(infos, "merge")->Default = 31;
  AddInfo<THeadingParamInfo>(infos, "~~0");
  TParamList list(&f.Container);
  list.CreateParams(&infos);
  ASSERT_EQ(list.Count(), 8);
  // QueryIntf asks the general value object for the interface of its type, since GetValue and
  // GetColor are not reached through the common one.
  EXPECT_EQ(QueryIntf<IOrdinalValue>(list.Find("I", nsBoth)->Value())->GetValue(), 4);
  EXPECT_EQ(list.Find("e", nsParameters)->Value()->GetValueText(), "Three");
  EXPECT_EQ(list.Find("x", nsParameters)->Value()->GetValueText(), "0.5");
  EXPECT_TRUE(list.Find("x", nsParameters)->Value()->GetExponential());
  const auto complex = QueryIntf<IComplexValue>(list.Find("z", nsParameters)->Value());
  EXPECT_EQ(complex->GetRealText() + "/" + complex->GetImagText(), "1/-1");
  EXPECT_EQ(QueryIntf<IOrdinalValue>(list.Find("b", nsParameters)->Value())->GetValue(), 1);
  EXPECT_EQ(QueryIntf<IColorValue>(list.Find("k", nsParameters)->Value())->GetColor(), 0xFF102030u);
  auto* merge = static_cast<TFuncParam*>(list.Find("merge", nsFunctions));
  EXPECT_EQ(merge->Value()->GetValueText(), "screen");
  EXPECT_EQ(merge->GetFunctionCode(), 31);
  // The name exists only as a function, so a search among the parameters finds nothing.
  EXPECT_EQ(list.Find("merge", nsParameters), nullptr);
  EXPECT_EQ(list.GetParam(7)->Value(), nullptr);  // a heading has no value
  EXPECT_TRUE(list.GetParam(0)->Enabled() && list.GetParam(0)->Visible());
  EXPECT_FALSE(list.GetParam(0)->ValueSet());
}

// The function code follows the chosen name: "hue" changes it from 31 to 38. UpdateValue drops
// that choice and returns to the declared default.
TEST(ParamList, FunctionParameterResetsToItsDefault) {
  Fixture f;
  TParamInfoList infos;
  AddInfo<TColorFuncParamInfo>(infos, "m")->Default = 31;
  AddInfo<TComplexFuncParamInfo>(infos, "fn1")->Default = 19;  // cabs
  TParamList list(&f.Container);
  list.CreateParams(&infos);
  auto* merge = static_cast<TFuncParam*>(list.GetParam(0));
  merge->Value()->SetValueText("hue");
  EXPECT_EQ(merge->GetFunctionCode(), 38);
  merge->UpdateValue();
  EXPECT_EQ(merge->Value()->GetValueText(), "screen");
  EXPECT_EQ(list.GetParam(1)->Value()->GetValueText(), "cabs");
  EXPECT_EQ(static_cast<TFuncParam*>(list.GetParam(1))->GetFunctionCode(), 19);
}

// ApplyDefault always renews the parameter's Default but passes it on to the value only while the
// value has not been set. The first call, with 3.5, sets it, so the second one, with 4, changes
// Default alone.
TEST(ParamList, ComputedDefaultReachesTheValueOnlyOnce) {
  Fixture f;
  TParamInfoList infos;
  auto* info = AddInfo<TFloatParamInfo>(infos, "x");
  info->SetMax(10);
  TParamList list(&f.Container);
  list.CreateParams(&infos);
  TParam* x = list.GetParam(0);
  x->ApplyDefault(TDoubleFloatConstant(3.5));
  EXPECT_EQ(x->Value()->GetValueText(), "3.5");
  EXPECT_TRUE(x->ValueSet());
  x->ApplyDefault(TDoubleFloatConstant(4));
  EXPECT_EQ(x->Value()->GetValueText(), "3.5");  // the value was already set
  EXPECT_EQ(static_cast<TFloatParam*>(x)->Default.GetValue(), 4);

  // A new list made from the same declarations starts with unset values. Here a change of the
  // value's text marks it as set, so the computed default can no longer replace it.
  TParamList fresh(&f.Container);
  fresh.CreateParams(&infos);
  fresh.GetParam(0)->Value()->SetValueText("1.25");  // the user's change
  EXPECT_TRUE(fresh.GetParam(0)->ValueSet());
  fresh.GetParam(0)->ApplyDefault(TDoubleFloatConstant(99));
  EXPECT_EQ(fresh.GetParam(0)->Value()->GetValueText(), "1.25");
  EXPECT_EQ(static_cast<TFloatParam*>(fresh.GetParam(0))->Default.GetValue(), 10);  // clamped
}

// A computed default passes through the bounds of the declaration before it is used. The int 100
// becomes 3. The complex value has a maximum of (1, 1), so its NaN real part becomes 1 and its
// imaginary part of 0.5 stays.
TEST(ParamList, ComputedDefaultsAreClamped) {
  Fixture f;
  TParamInfoList infos;
  auto* i = AddInfo<TIntParamInfo>(infos, "i");
  i->SetMin(-3);
  i->SetMax(3);
  auto* z = AddInfo<TComplexParamInfo>(infos, "z");
  z->SetMax(1, 1);
  TParamList list(&f.Container);
  list.CreateParams(&infos);
  list.GetParam(0)->ApplyDefault(TIntConstant(100));
  EXPECT_EQ(QueryIntf<IOrdinalValue>(list.GetParam(0)->Value())->GetValue(), 3);
  list.GetParam(1)->ApplyDefault(TDoubleComplexConstant(std::nan(""), 0.5));
  const auto value = QueryIntf<IComplexValue>(list.GetParam(1)->Value());
  EXPECT_EQ(value->GetReal(), 1);
  EXPECT_EQ(value->GetImag(), 0.5);
}

// A report comes only when something really changes. Disabling, hiding and setting the value to 9
// make three; enabling an enabled parameter and hiding a hidden one add none.
TEST(ParamList, ChangesAreReportedWithTheCaption) {
  Fixture f;
  TParamInfoList infos;
  AddInfo<TIntParamInfo>(infos, "i")->Caption = "Count";
  TParamList list(&f.Container);
  list.CreateParams(&infos);
  std::vector<std::string> captions;
  list.OnChange = [&](TParamList& sender, const std::string& caption) {
    EXPECT_EQ(&sender, &list);
    captions.push_back(caption);
  };
  TParam* i = list.GetParam(0);
  i->SetEnabled(true);  // no change, no report
  i->SetEnabled(false);
  i->SetVisible(false);
  i->SetVisible(false);
  QueryIntf<IOrdinalValue>(i->Value())->SetValue(9);
  // Stops the test here if there are too few reports, because the next line reads the first
  // element.
  ASSERT_GE(captions.size(), 3u);
  EXPECT_EQ(captions[0], "Count");
  EXPECT_EQ(captions.size(), 3u);
}

// Values go from source to target where name, name space and type agree; letter case does not
// matter. So color and blend take the source's values, Other has no partner and keeps its default,
// and size stays 0 because a float does not match a complex parameter.
TEST(ParamList, AssignMatchingCopiesByNameWithinOneNameSpace) {
  Fixture f;
  TParamInfoList sourceInfos, targetInfos;
  AddInfo<TColorParamInfo>(sourceInfos, "Color")->Default = 0xFF00FF00;
  AddInfo<TColorFuncParamInfo>(sourceInfos, "Blend")->Default = 33;
  AddInfo<TFloatParamInfo>(sourceInfos, "size")->Default().SetText("2");
  AddInfo<TColorParamInfo>(targetInfos, "color");
  AddInfo<TColorFuncParamInfo>(targetInfos, "blend");
  AddInfo<TColorParamInfo>(targetInfos, "Other");
  AddInfo<TComplexParamInfo>(targetInfos, "size");  // another type: left alone
  TParamList source(&f.Container), target(&f.Container);
  source.CreateParams(&sourceInfos);
  target.CreateParams(&targetInfos);
  target.AssignMatching(source, 0, &f.Container);
  EXPECT_EQ(QueryIntf<IColorValue>(target.GetParam(0)->Value())->GetColor(), 0xFF00FF00u);
  EXPECT_EQ(target.GetParam(1)->Value()->GetValueText(), "softlight");
  EXPECT_EQ(QueryIntf<IColorValue>(target.GetParam(2)->Value())->GetColor(), 0xFF000000u);
  EXPECT_EQ(QueryIntf<IComplexValue>(target.GetParam(3)->Value())->GetRealText(), "0");

  // A colour function never takes a colour parameter's value of the same name, nor the reverse.
  TParamInfoList crossInfos;
  AddInfo<TColorFuncParamInfo>(crossInfos, "color");
  TParamList cross(&f.Container);
  cross.CreateParams(&crossInfos);
  // The source does have a Color, but as a colour parameter, so the function of that name keeps
  // "normal".
  cross.AssignMatching(source, 0, &f.Container);
  EXPECT_EQ(cross.GetParam(0)->Value()->GetValueText(), "normal");
}

// GetText includes the animation keys, GetValueText only the value. With cfWithKeys the copy
// receives both keys; with flags 0 it receives "12.5" and no keys.
TEST(ParamList, KeysRoundTripThroughTheAnimatedText) {
  Fixture f;
  TParamInfoList infos;
  auto* x = AddInfo<TFloatParamInfo>(infos, "x");
  x->SetMin(0);
  x->SetMax(100);
  AddInfo<TIntParamInfo>(infos, "n");
  TParamList source(&f.Container), withKeys(&f.Container), valueOnly(&f.Container);
  source.CreateParams(&infos);
  withKeys.CreateParams(&infos);
  valueOnly.CreateParams(&infos);
  IAnimatedObject* value = source.GetParam(0)->Value();
  value->SetValueText("12.5");
  value->AddKey(1);
  value->AddKey(50);
  const std::string text = value->GetText();
  // Without this check the comparisons below could succeed with keys that never reached the text.
  ASSERT_NE(text, value->GetValueText()) << "keys should show in the text";
  withKeys.AssignMatching(source, cfWithKeys, &f.Container);
  valueOnly.AssignMatching(source, 0, &f.Container);
  EXPECT_EQ(withKeys.GetParam(0)->Value()->GetText(), text);
  EXPECT_EQ(withKeys.GetParam(0)->Value()->GetKeyCount(), 2);
  EXPECT_EQ(valueOnly.GetParam(0)->Value()->GetKeyCount(), 0);
  EXPECT_EQ(valueOnly.GetParam(0)->Value()->GetValueText(), "12.5");
}

// Both parameters have the same name and type but different enumerations. The source stands at
// index 3, "d", which the target's two names do not contain, so the target stays at its own index
// 1, "y".
TEST(ParamList, InvalidTextWhileCopyingKeepsTheOldValue) {
  Fixture f;
  TParamInfoList sourceInfos, targetInfos;
  AddInfo<TIntParamInfo>(sourceInfos, "n")->EnumNames = {"a", "b", "c", "d"};
  sourceInfos.GetItem(0)->Type = tyInt;
  static_cast<TIntParamInfo*>(sourceInfos.GetItem(0))->Default = 3;
  auto* target = AddInfo<TIntParamInfo>(targetInfos, "n");
  target->EnumNames = {"x", "y"};
  target->Default = 1;
  TParamList from(&f.Container), to(&f.Container);
  from.CreateParams(&sourceInfos);
  to.CreateParams(&targetInfos);
  to.AssignMatching(from, 0, &f.Container);  // "d" names no value here
  EXPECT_EQ(to.GetParam(0)->Value()->GetValueText(), "y");
}

// Sets up an outer list with one class parameter, "shape", based on the class Shape. Shape has
// only a size; Circle has a radius and a size. The alias "r" leads to a radius inside the chosen
// class, while "broken" begins at "size", which the outer list does not contain. ShapeInfos and
// CircleInfos are declared before Outer, so they outlive the default class there that points to
// one of them.
struct ClassFixture : Fixture {
  TParamInfoList ShapeInfos, CircleInfos;
  TParamInfoList Outer;
  TClassParamInfo* Declaration = nullptr;
  ClassFixture() {
    AddInfo<TFloatParamInfo>(ShapeInfos, "size")->Default().SetText("1");
    AddInfo<TFloatParamInfo>(CircleInfos, "radius")->Default().SetText("2");
    AddInfo<TFloatParamInfo>(CircleInfos, "size")->Default().SetText("3");
    Declaration = AddInfo<TClassParamInfo>(Outer, "shape", "Shape");
    // The position expected in the error when a class is refused.
    Declaration->Position = {5, 2};
    Declaration->SetDefaultClass(std::make_unique<TFakeClass>("Shape", std::vector<std::string>{}, &ShapeInfos));
    Outer.SetKeyPath("r", "shape.radius");
    Outer.SetKeyPath("broken", "size.radius");
  }
};

// FindByPath turns the alias "r" into "shape.radius" and looks for radius among the inner
// parameters of the class chosen at that moment. It finds nothing under Shape and succeeds after
// the change to Circle.
TEST(ClassParam, SelectsTheDefaultClassAndFindsInnerValuesByPath) {
  ClassFixture f;
  TParamList list(&f.Container);
  list.CreateParams(&f.Outer);
  auto* shape = static_cast<TClassParam*>(list.GetParam(0));
  EXPECT_EQ(shape->ClassReference()->ClassName(), "Shape");
  EXPECT_EQ(shape->Params().Count(), 1);
  EXPECT_EQ(list.FindByPath("r"), nullptr);  // Shape has no radius
  std::vector<std::string> captions;
  list.OnChange = [&](TParamList&, const std::string& caption) { captions.push_back(caption); };
  shape->SetClassReference(std::make_unique<TFakeClass>("Circle", std::vector<std::string>{"Shape"}, &f.CircleInfos));
  EXPECT_EQ(shape->Params().Count(), 2);
  // Fetched after the change of class, since the inner parameters are those of Circle only from
  // then on.
  TParam* radius = list.FindByPath("r");
  ASSERT_NE(radius, nullptr);
  EXPECT_EQ(radius->Value()->GetValueText(), "2");
  EXPECT_EQ(list.FindByPath("broken"), nullptr);
  EXPECT_EQ(list.FindByPath("unknown"), nullptr);
  radius->Value()->SetValueText("4");  // inner changes reach the outer list with the inner caption
  // Only the last report is checked, so reports made by the change of class itself do not matter.
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions.back(), "radius");
}

// Brush names no ancestors and so does not descend from Shape. SetClassReference throws with the
// position of the declaration, and both the class and its inner values stay as they were.
TEST(ClassParam, AClassOutsideTheBaseIsRefusedAndChangesNothing) {
  ClassFixture f;
  TParamList list(&f.Container);
  list.CreateParams(&f.Outer);
  auto* shape = static_cast<TClassParam*>(list.GetParam(0));
  shape->SetClassReference(std::make_unique<TFakeClass>("Circle", std::vector<std::string>{"Shape"}, &f.CircleInfos));
  // Differs from the declared 2, so that inner parameters built anew would be noticed.
  shape->Params().Find("radius", nsParameters)->Value()->SetValueText("7");
  try {
    shape->SetClassReference(std::make_unique<TFakeClass>("Brush", std::vector<std::string>{}, &f.ShapeInfos));
    FAIL() << "no error";
  } catch (const ECompileError& error) {
    EXPECT_EQ(error.Code(), ceTypeError);
    EXPECT_NE(std::string(error.what()).find("Brush does not descend from Shape"), std::string::npos) << error.what();
    EXPECT_EQ(error.Position(), (TSourcePosition{5, 2}));
  }
  EXPECT_EQ(shape->ClassReference()->ClassName(), "Circle");
  EXPECT_EQ(shape->Params().Find("radius", nsParameters)->Value()->GetValueText(), "7");
  // Not selectable: only the default class may be chosen.
  f.Declaration->Selectable = false;
  // Square does descend from Shape, so there is no error; the request is ignored and Circle,
  // chosen earlier, stays.
  shape->SetClassReference(std::make_unique<TFakeClass>("Square", std::vector<std::string>{"Shape"}, &f.ShapeInfos));
  EXPECT_EQ(shape->ClassReference()->ClassName(), "Circle");
}

// The second list starts with Shape, so copying has to bring over the class as well as the inner
// values. The 8 for size differs from Circle's declared 3 and shows that the values came along
// too. UpdateValue then goes back to the default class.
TEST(ClassParam, CopyFromTakesTheClassAndItsValues) {
  ClassFixture f;
  TParamList a(&f.Container), b(&f.Container);
  a.CreateParams(&f.Outer);
  b.CreateParams(&f.Outer);
  auto* source = static_cast<TClassParam*>(a.GetParam(0));
  source->SetClassReference(std::make_unique<TFakeClass>("Circle", std::vector<std::string>{"Shape"}, &f.CircleInfos));
  source->Params().Find("size", nsParameters)->Value()->SetValueText("8");
  source->Expanded = true;
  b.AssignMatching(a, 0, &f.Container);
  auto* target = static_cast<TClassParam*>(b.GetParam(0));
  EXPECT_EQ(target->ClassReference()->ClassName(), "Circle");
  EXPECT_EQ(target->Params().Find("size", nsParameters)->Value()->GetValueText(), "8");
  EXPECT_TRUE(target->Expanded);
  // Resets the class itself, not only the values within it.
  target->UpdateValue();
  EXPECT_EQ(target->ClassReference()->ClassName(), "Shape");
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Parameter text keeps each value as key=text, keys compared in lower case; writing every value with its
// keys and reading it into a fresh list must give the same texts.
TEST(ParamList, ValuesRoundTripThroughKeyedText) {
  Fixture f;
  TParamInfoList infos;
  AddInfo<TFloatParamInfo>(infos, "Power")->SetMax(50);
  AddInfo<TComplexParamInfo>(infos, "Seed");
  AddInfo<TIntParamInfo>(infos, "Count");
  AddInfo<TBoolParamInfo>(infos, "Flag");
  AddInfo<TColorParamInfo>(infos, "Tint");
  AddInfo<TColorFuncParamInfo>(infos, "Tint");  // same name, other name space
  AddInfo<TIntParamInfo>(infos, "Shape")->EnumNames = {"round", "square"};
  TParamList source(&f.Container), target(&f.Container);
  source.CreateParams(&infos);
  target.CreateParams(&infos);
  source.Find("power", nsParameters)->Value()->SetValueText("12.75");
  // Gives the value an animation key, so that its text holds more than the number.
  source.Find("power", nsParameters)->Value()->AddKey(20);
  QueryIntf<IComplexValue>(source.Find("seed", nsParameters)->Value())->SetTexts("-0.5", "1e-3");
  QueryIntf<IOrdinalValue>(source.Find("count", nsParameters)->Value())->SetValue(-7);
  QueryIntf<IOrdinalValue>(source.Find("flag", nsParameters)->Value())->SetValue(1);
  QueryIntf<IColorValue>(source.Find("tint", nsParameters)->Value())->SetColor(0x80FF0010);
  source.Find("tint", nsFunctions)->Value()->SetValueText("difference");
  source.Find("shape", nsParameters)->Value()->SetValueText("square");

  std::vector<std::pair<std::string, std::string>> text;
  for (int32_t i = 0; i < source.Count(); ++i) {
    std::string key = source.GetParam(i)->Key();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can have.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text.emplace_back(key, source.GetParam(i)->Value()->GetText());
  }
  for (const auto& [key, value] : text) {
    // The key is in lower case by now; FindByKey has to match it all the same. Its first letter
    // still tells the two Tints apart, as "ptint" and "ftint".
    TParam* param = target.FindByKey(key);
    ASSERT_NE(param, nullptr) << key;
    param->Value()->SetText(value);
  }
  for (int32_t i = 0; i < source.Count(); ++i)
    EXPECT_EQ(target.GetParam(i)->Value()->GetText(), source.GetParam(i)->Value()->GetText())
        << source.GetParam(i)->Key();
  EXPECT_EQ(target.Find("power", nsParameters)->Value()->GetKeyCount(), 1);
  EXPECT_EQ(target.FindByKey("ftint")->Value()->GetValueText(), "difference");
  // An unknown first letter finds nothing, and neither does a prefix without a name.
  EXPECT_EQ(target.FindByKey("xtint"), nullptr);
  EXPECT_EQ(target.FindByKey("p"), nullptr);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// A fake class that also names a library file, a help file and a topic, which is enough for its
// parameter to offer help.
class THelpedClass : public TFakeClass {
public:
  using TFakeClass::TFakeClass;
  // Must be overridden again: the inherited Clone would make a plain TFakeClass and lose the help
  // names.
  std::unique_ptr<TClassParamReference> Clone(TAnimationContainer*) const override {
    return std::make_unique<THelpedClass>(*this);
  }
  std::string FileName() const override { return "lib/Shapes.zlb"; }
  std::string HelpFile() const override { return "shapes.html"; }
  std::string HelpTopic() const override { return "circle"; }
};

TEST(ClassParam, HelpOpensThroughTheInstalledHook) {
  ClassFixture f;
  TParamList list(&f.Container);
  list.CreateParams(&f.Outer);
  auto* shape = static_cast<TClassParam*>(list.GetParam(0));
  // Keeps only the latest call, because each one replaces the whole vector.
  struct TRecordingHelp final : IFormulaHelpHook {
    std::vector<std::string> opened;
    void ShowFormulaHelp(const std::string& file, const std::string& help, const std::string& topic) override {
      opened = {file, help, topic};
    }
  } recorder;
  std::vector<std::string>& opened = recorder.opened;
  // The recorder is a local object, so the previous hook has to be put back before the test ends,
  // or the installed pointer would outlive it.
  IFormulaHelpHook* previous = InstallFormulaHelpHook(&recorder);
  EXPECT_FALSE(shape->HasHelp());
  // A hook is installed, but the default class Shape offers no help, so nothing is recorded.
  shape->ShowHelp();
  EXPECT_TRUE(opened.empty());
  shape->SetClassReference(std::make_unique<THelpedClass>("Circle", std::vector<std::string>{"Shape"}, &f.CircleInfos));
  EXPECT_TRUE(shape->HasHelp());
  shape->ShowHelp();
  EXPECT_EQ(opened, (std::vector<std::string>{"lib/Shapes.zlb", "shapes.html", "circle"}));
  InstallFormulaHelpHook(previous);
  shape->ShowHelp();  // no hook: nothing happens
}

}  // namespace
}  // namespace zv


namespace zv {
namespace {

// What a formula slot writes and reads: every value under its key, with keys of animation, then read
// back by key into a list of the same declarations.
TEST(ParamList, ValuesRoundTripThroughParameterText) {
  Fixture f;
  TParamInfoList infos;
  AddInfo<TFloatParamInfo>(infos, "Power")->SetMax(50);
  AddInfo<TComplexParamInfo>(infos, "Seed");
  AddInfo<TIntParamInfo>(infos, "Count");
  AddInfo<TColorParamInfo>(infos, "Tint");
  AddInfo<TColorFuncParamInfo>(infos, "Tint");
  // The space in the second name is deliberate: the written text must bring it back as one value.
  AddInfo<TIntParamInfo>(infos, "Shape")->EnumNames = {"round", "square star"};
  TParamList source(&f.Container);
  source.CreateParams(&infos);
  source.Find("power", nsParameters)->Value()->SetValueText("12.75");
  source.Find("power", nsParameters)->Value()->AddKey(20);
  QueryIntf<IComplexValue>(source.Find("seed", nsParameters)->Value())->SetTexts("-0.5", "1e-3");
  QueryIntf<IOrdinalValue>(source.Find("count", nsParameters)->Value())->SetValue(-7);
  QueryIntf<IColorValue>(source.Find("tint", nsParameters)->Value())->SetColor(0x80FF0010);
  source.Find("tint", nsFunctions)->Value()->SetValueText("difference");
  source.Find("shape", nsParameters)->Value()->SetValueText("square star");

  // Goes through the whole cycle twice, first with animation keys and then with values alone.
  for (const bool valueOnly : {false, true}) {
    TParWriter writer;
    writer.SetValueOnly(valueOnly);
    writer.WriteLabel("formula");
    for (int32_t i = 0; i < source.Count(); ++i)
      ASSERT_TRUE(writer.WriteAnimated(source.GetParam(i)->Key(), source.GetParam(i)->Value()));
    // Completes the entry before its text is fetched.
    writer.Finish();
    const std::string text = writer.GetEntryText("Default", false);

    TParamList target(&f.Container);
    target.CreateParams(&infos);
    auto reader = TParReader::CreateFromText(text);
    // The reader gets the same setting as the writer that made the text.
    reader->SetValueOnly(valueOnly);
    int32_t read = 0;
    // An empty token has two meanings: with a label it marks the start of a section, without one
    // it marks the end of the text. The loop therefore stops only when both are empty.
    for (std::string name = reader->ReadToken(); !name.empty() || !reader->GetLabel().empty();
         name = reader->ReadToken()) {
      if (name.empty()) continue;  // the section label
      TParam* param = target.FindByKey(name);
      ASSERT_NE(param, nullptr) << name << " in\n" << text;
      // Reads the value that belongs to the name just returned, so it has to come before the next
      // ReadToken.
      ASSERT_TRUE(reader->ReadAnimatedValue(param->Value()));
      ++read;
    }
    // Catches a value that was left out of the text, which the loop above could not notice.
    EXPECT_EQ(read, source.Count());
    for (int32_t i = 0; i < source.Count(); ++i) {
      IAnimatedObject* expected = source.GetParam(i)->Value();
      IAnimatedObject* actual = target.GetParam(i)->Value();
      // Without keys in the text, the full texts of source and target differ for power, so only
      // the values are compared.
      if (valueOnly)
        EXPECT_EQ(actual->GetValueText(), expected->GetValueText()) << source.GetParam(i)->Key() << "\n" << text;
      else
        EXPECT_EQ(actual->GetText(), expected->GetText()) << source.GetParam(i)->Key() << "\n" << text;
    }
    // The key at 20 comes back only when keys were written.
    EXPECT_EQ(target.Find("power", nsParameters)->Value()->GetKeyCount(), valueOnly ? 0 : 1);
  }
}

}  // namespace
}  // namespace zv
