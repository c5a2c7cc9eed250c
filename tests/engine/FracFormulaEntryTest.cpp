// The fractal formula slot with compiled entries: the BUILTIN, DEFAULT and SWITCH sections, the symmetry of
// the header, the per-pixel routine assembled from INIT, LOOP and BAILOUT, and periodicity for entries that
// never read z.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompParameters.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompPersistent.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Compiles small formula entries from one text and checks what the slot makes of them. Each test
// builds a TEntryFixture, which writes this text to a temporary folder and opens entries from it
// by name in a TFormula. Settings, parameters, symmetry and switch pairs are read straight from
// the opened formula. Where the iteration itself matters, RunPixel prepares a runtime context,
// runs a single location and returns the count. Opening a further entry in the same formula is
// part of several tests, since some settings carry over and others must not.
const char* const Entries =
    "JuliaBuiltIn {\n"
    "builtin:\n  type = 2\n"
    "default:\n  maxiter = 250\n  periodicity = 0\n  method = multipass\n"
    "  center = (0.25, -0.5)\n  magn = 2.5\n  angle = 30\n  stretch = 2\n  skew = -10\n"
    "}\n"
    "\n"
    "MandelbrotDeclared {\n"
    "builtin:\n  type = 1\n"
    "default:\n  title = \"Own title\"\n"
    "  complex param start\n    default = (0.125, 0.5)\n  endparam\n"
    "  float param bailout\n    default = 9.0\n  endparam\n"
    "}\n"
    "\n"
    "BuiltInTooFar {\nbuiltin:\n  type = 3\n}\n"
    "\n"
    "BuiltInUnknown {\nbuiltin:\n  type = 1\n  speed = 2\n}\n"
    "\n"
    "Compiled (XAXIS_NOPARM) {\n"
    "init:\n  z = @start\n"
    "loop:\n  z = sqr(z) + #pixel\n"
    "bailout:\n  |z| <= @bailout\n"
    "switch:\n  type = \"JuliaCompiled\"\n  seed = #pixel\n  bailout = @bailout\n  @missing = @bailout\n"
    "default:\n  periodicity = 3\n"
    "  complex param start\n  endparam\n"
    "  float param bailout\n    default = 4.0\n  endparam\n"
    "}\n"
    "\n"
    "JuliaCompiled {\n"
    "init:\n  z = #pixel\nloop:\n  z = sqr(z) + @seed\nbailout:\n  |z| <= @bailout\n"
    "default:\n  complex param seed\n  endparam\n  float param bailout\n    default = 4.0\n  endparam\n"
    "}\n"
    "\n"
    "WithoutZ {\n"
    "init:\n  complex w = 0\nloop:\n  w = sqr(w) + #pixel\nbailout:\n  |w| <= 4\n"
    "}\n"
    "\n"
    "OnlyBailout {\nbailout:\n  |z| <= 4\n}\n"
    "\n"
    "SwitchToZ {\ninit:\n  z = 0\nloop:\n  z = z + 1\nswitch:\n  seed = #z\n}\n"
    "\n"
    "SwitchNumber {\ninit:\n  z = 0\nloop:\n  z = z + 1\nswitch:\n  seed = 3\n}\n"
    "\n"
    "SwitchText {\ninit:\n  z = 0\nloop:\n  z = z + 1\nswitch:\n  seed = \"other\"\n}\n";

struct TEntryFixture {
  TEntryFixture() {
    File = Folder / "slot.zfr";
    test::WriteFile(File, Entries);
    // The callback captures this, so the fixture must stay where it was constructed for as long as
    // Formula can call it.
    Formula.OnMethod = [this](TObject* sender, int32_t index) { Method(sender, index); };
  }
  void Method(TObject*, int32_t index) { Methods.push_back(index); }
  // Opens the entry; the last compile message when it fails.
  std::string Open(TFormula& formula, const std::string& entry) {
    // An empty result means success, so comparing it with "" makes a failing test print the
    // compile message itself.
    formula.OpenFormula(File, entry);
    return formula.HasError() ? ErrorManager().GetMessage(ErrorManager().Count() - 1).Text : std::string();
  }
  // Gives the code of the last message only, so an entry under test should end its compilation
  // with the error it is meant to show.
  TCompileError ErrorOf(const std::string& entry) {
    Formula.OpenFormula(File, entry);
    if (!Formula.HasError()) return ceNone;
    return ErrorManager().GetMessage(ErrorManager().Count() - 1).ErrorCode;
  }
  std::string ValueText(TFormula& formula, const std::string& name) {
    // The lookup result is dereferenced unchecked: the name must belong to a parameter of the
    // opened entry.
    return formula.Params().Find(name, nsParameters)->Value()->GetValueText();
  }

  // Declaration order matters from here on: Hooks takes the path of Folder, Container refers to
  // Controller, and Formula is built from Container and Configuration. Destruction in reverse
  // order takes Formula down before the objects it was given.
  test::TempFolder Folder;
  test::FormulaFolderHooks Hooks{Folder.Path()};
  std::string File;
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TFormula Formula{&Container, Configuration};
  std::vector<int32_t> Methods;
  // ErrorManager() is shared beyond this fixture, so its source is reset here, before the members
  // are destroyed.
  ~TEntryFixture() { ErrorManager().SetSource(nullptr, ""); }
};

// One pixel through the slot as a strip runs it: prepare, place the location, run, free.
struct TPixelRun {
  int32_t Iterations = 0;
  // The mode the slot chose in PrepareCompute, not the one the pixel was iterated with.
  uint8_t PeriodicityMode = 0;
};

// Writes the location into the double variables, so the formula's configuration must give a
// context of float type double. The fixture's untouched configuration is used for this.
TPixelRun RunPixel(TFormula& formula, long double re, long double im) {
  TRunTimeContext* context = CreateRunTimeContext(formula.FloatConfiguration());
  TPixelRun result;
  {
    // Built on the context, so the inner block ends its life before FreeRunTimeContext releases
    // that context.
    THugeWorkingValues numbers(*context);
    // Colourings that do nothing.
    void* const empty = const_cast<void*>(EmptyRoutine());
    context->Common.InsideInit = context->Common.OutsideInit = empty;
    context->Common.InsideFinal = context->Common.OutsideFinal = empty;
    // Has to come before the lines below, which read the periodicity mode and MaxIter it leaves in
    // the context.
    formula.PrepareCompute(*context);
    result.PeriodicityMode = context->Common.PeriodicityMode;
    // Periodicity is prepared as off whatever the slot chose, so a count of MaxIter comes from
    // iterating that far and not from a detected cycle.
    PreparePeriodicity(*context, pmOff, context->Common.MaxIter);
    PreparePixelPeriodicity(*context);
    context->Vars.Double.Pixel[0] = static_cast<double>(re);
    context->Vars.Double.Pixel[1] = static_cast<double>(im);
    formula.RunPixel(*context);
    result.Iterations = context->Common.NumIter;
    formula.FreeComputeData(*context);
    EXPECT_EQ(context->Common.FormulaData, nullptr);
  }
  FreeRunTimeContext(context);
  return result;
}

TEST(FormulaEntry, BuiltInWithoutParametersTakesTheBuiltInsAndTheDefaults) {
  TEntryFixture f;
  ASSERT_EQ(f.Open(f.Formula, "JuliaBuiltIn"), "");
  EXPECT_EQ(f.Formula.BuiltInIndex(), biJulia);
  EXPECT_EQ(f.Formula.Title(), "Julia: Z = Z^2 + C");
  EXPECT_EQ(f.Formula.ComputeDataSize(), BuiltInDataSize);
  ASSERT_EQ(f.Formula.Params().Count(), 2);
  EXPECT_NE(f.Formula.Params().Find("seed", nsParameters), nullptr);
  EXPECT_EQ(f.ValueText(f.Formula, "bailout"), "4");
  // DEFAULT: the iteration settings, the method asked for once, the location.
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 250);
  EXPECT_EQ(f.Formula.BaseMaxIter(), 250);
  EXPECT_EQ(f.Formula.Periodicity().GetValue(), pmOff);
  // The setting "method = multipass" arrives at OnMethod as index 1.
  EXPECT_EQ(f.Methods, (std::vector<int32_t>{1}));
  TFormulaLocationSettings& location = const_cast<TFormulaLocationSettings&>(f.Formula.LocationSettings());
  EXPECT_EQ(location.Center.GetReal(), 0.25L);
  EXPECT_EQ(location.Center.GetImag(), -0.5L);
  EXPECT_EQ(location.Magnification.GetValue(), 2.5L);
  EXPECT_EQ(location.Angle.GetValue(), 30.0L);
  EXPECT_EQ(location.Stretch.GetValue(), 2.0L);
  EXPECT_EQ(location.Skew.GetValue(), -10.0L);

  // The built-in runs with the parameter values: seed 0 keeps 0 inside, a point outside leaves at once.
  f.Formula.Params().Find("seed", nsParameters)->Value()->SetValueText("0/0");
  EXPECT_EQ(RunPixel(f.Formula, 0, 0).Iterations, 250);
  EXPECT_EQ(RunPixel(f.Formula, 3, 0).Iterations, 1);

  // A reload keeps what the user set, and asks for no method again.
  f.Formula.MaxIter().SetValue(777);
  f.Formula.Reload();
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 777);
  EXPECT_EQ(f.Methods.size(), 1u);

  // Another entry without those settings keeps the current values and the neutral location.
  ASSERT_EQ(f.Open(f.Formula, "MandelbrotDeclared"), "");
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 777);
  EXPECT_EQ(const_cast<TFormulaLocationSettings&>(f.Formula.LocationSettings()).Magnification.GetText(), "1");
}

// Parameter text names the built-in's parameters like declared ones; they survive a reload.
TEST(FormulaEntry, BuiltInParametersComeFromParameterText) {
  TEntryFixture f;
  // A parameter is named by its entry name with the prefix p_, and a complex value is written as
  // real/imaginary.
  f.Formula.LoadFromPar(*TParReader::CreateFromText("Test {\r\nformula:\r\n  maxiter=300 filename=\"" + f.File +
                                                    "\" entry=\"JuliaBuiltIn\" p_seed=0.25/-0.5 p_bailout=16\r\n}\r\n"));
  ASSERT_FALSE(f.Formula.HasError());
  EXPECT_EQ(f.Formula.BuiltInIndex(), biJulia);
  EXPECT_EQ(f.ValueText(f.Formula, "seed"), "0.25/-0.5");
  EXPECT_EQ(f.ValueText(f.Formula, "bailout"), "16");
  f.Formula.Reload();
  // Read after the reload, so these texts show that the loaded values were kept; a bailout fallen
  // back to the built-in's own would read 4.
  const TBuiltInValues values = f.Formula.BuiltInParameterValues();
  EXPECT_EQ(values.Real, "0.25");
  EXPECT_EQ(values.Imaginary, "-0.5");
  EXPECT_EQ(values.Bailout, "16");
}

TEST(FormulaEntry, DeclaredParametersAndTitleWinOverTheBuiltIns) {
  TEntryFixture f;
  ASSERT_EQ(f.Open(f.Formula, "MandelbrotDeclared"), "");
  EXPECT_EQ(f.Formula.BuiltInIndex(), biMandelbrot);
  EXPECT_EQ(f.Formula.Title(), "Own title");
  // The declared complex parameter start supplies both the real and the imaginary text. The
  // bailout stays "9.0" as written in the entry, without being reformatted to "9".
  const TBuiltInValues values = f.Formula.BuiltInParameterValues();
  EXPECT_EQ(values.Real, "0.125");
  EXPECT_EQ(values.Imaginary, "0.5");
  EXPECT_EQ(values.Bailout, "9.0");
  EXPECT_TRUE(f.Methods.empty());
}

TEST(FormulaEntry, BadBuiltInAndSwitchSettingsAreCompileErrors) {
  TEntryFixture f;
  const struct {
    const char* Entry;
    TCompileError Error;
  } cases[] = {
      {"BuiltInTooFar", ceLiteralOutOfRange},  {"BuiltInUnknown", ceInvalidSetting},
      {"SwitchToZ", ceInvalidPredefined},      {"SwitchNumber", ceInvalidSetting},
      {"SwitchText", ceInvalidSetting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    EXPECT_EQ(f.ErrorOf(c.Entry), c.Error);
    // BuiltInUnknown gives a valid type before its bad setting, yet no built-in may stay selected:
    // a failed entry leaves nothing half applied. The same holds for the switch.
    EXPECT_EQ(f.Formula.BuiltInIndex(), -1);
    EXPECT_FALSE(f.Formula.CanSwitch());
  }
}

// The compiled loop reports one iteration less than the built-in on an escaping point: the escaping step
// is not counted there.
TEST(FormulaEntry, CompiledEntryRunsItsAssembledLoop) {
  TEntryFixture f;
  ASSERT_EQ(f.Open(f.Formula, "Compiled"), "");
  EXPECT_EQ(f.Formula.BuiltInIndex(), -1);
  EXPECT_GT(f.Formula.LoopCode().Size(), 0);
  f.Formula.MaxIter().SetValue(100);
  EXPECT_EQ(RunPixel(f.Formula, 0, 0).Iterations, 100);
  // From 0 the point -1 alternates between -1 and 0, so it never escapes and uses up all 100
  // iterations.
  EXPECT_EQ(RunPixel(f.Formula, -1, 0).Iterations, 100);
  // 1 + i: 1 + 3i after the second step, outside.
  EXPECT_EQ(RunPixel(f.Formula, 1, 1).Iterations, 1);
  EXPECT_EQ(RunPixel(f.Formula, 1, 1).PeriodicityMode, pmRough);

  // An entry that never reads z runs without periodicity checking; one without INIT and LOOP runs the
  // routine without loop: one iteration, outside.
  ASSERT_EQ(f.Open(f.Formula, "WithoutZ"), "");
  // Asks for checking explicitly, so that the pmOff found below must be the slot's decision. This
  // entry iterates w while z stands still, so z says nothing about the orbit.
  f.Formula.Periodicity().SetValue(pmNormal);
  const TPixelRun withoutZ = RunPixel(f.Formula, 0, 0);
  // The entry has no maxiter default, so the 100 set for the previous entry still applies.
  EXPECT_EQ(withoutZ.Iterations, 100);
  EXPECT_EQ(withoutZ.PeriodicityMode, pmOff);
  ASSERT_EQ(f.Open(f.Formula, "OnlyBailout"), "");
  EXPECT_EQ(f.Formula.LoopCode().Size(), 0);
  EXPECT_EQ(RunPixel(f.Formula, 0, 0).Iterations, 1);
}

TEST(FormulaEntry, SymmetryOfTheHeaderFollowsTheParameters) {
  TEntryFixture f;
  ASSERT_EQ(f.Open(f.Formula, "Compiled"), "");
  EXPECT_EQ(f.Formula.Symmetry(), syXAxisNoParm);
  EXPECT_EQ(f.Formula.EffectiveSymmetry(), syXAxis);
  f.Formula.Params().Find("start", nsParameters)->Value()->SetValueText("0.5/0");
  // One nonzero parameter is enough to drop the symmetry, even a real 0.5 with no imaginary part.
  EXPECT_EQ(f.Formula.EffectiveSymmetry(), syNone);
  ASSERT_EQ(f.Open(f.Formula, "WithoutZ"), "");
  EXPECT_EQ(f.Formula.Symmetry(), syNone);
}

TEST(FormulaEntry, SwitchCopiesParametersAndThePickedLocation) {
  TEntryFixture f;
  ASSERT_EQ(f.Open(f.Formula, "Compiled"), "");
  ASSERT_TRUE(f.Formula.CanSwitch());
  EXPECT_EQ(f.Formula.SwitchType(), "JuliaCompiled");
  // New pairs go after the first.
  ASSERT_EQ(f.Formula.SwitchList().size(), 3u);
  // The section lists seed, bailout and @missing. Inserting each new pair behind the first gives
  // seed, then seed and bailout, then seed, MISSING and bailout.
  EXPECT_TRUE(f.Formula.SwitchList()[0].FromLocation);
  EXPECT_EQ(f.Formula.SwitchList()[1].Target, "MISSING");
  EXPECT_EQ(f.Formula.SwitchList()[2].Source, "bailout");

  TFormula target(&f.Container, f.Configuration);
  ASSERT_EQ(f.Open(target, "JuliaCompiled"), "");
  // Differs from the default of 4.0 that both entries declare, so the copy can be told from the
  // target's own value.
  f.Formula.Params().Find("bailout", nsParameters)->Value()->SetValueText("9");
  TComplexValue picked;
  picked.SetTexts("0.3", "-0.25");
  // Without the location only the pairs fed by parameters are copied, and seed keeps 0/0. The pair
  // for MISSING has no matching parameter in JuliaCompiled and does not stop the others.
  f.Formula.ApplySwitch(target, f.Formula, picked, false);
  EXPECT_EQ(f.ValueText(target, "bailout"), "9");
  EXPECT_EQ(f.ValueText(target, "seed"), "0/0");
  // With the location the picked point also goes into seed, and its decimal texts arrive
  // unchanged.
  f.Formula.ApplySwitch(target, f.Formula, picked, true);
  EXPECT_EQ(f.ValueText(target, "seed"), "0.3/-0.25");
}

}  // namespace
}  // namespace zv
