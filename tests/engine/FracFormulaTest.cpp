/*
 * Checks how a formula reads and writes its keys, reports changes, raises its iteration limit with
 * the magnification, resolves its symmetry and runs a pixel. Tests that need a formula build a
 * fixture, which passes text through the parameter reader into the formula and collects the
 * captions its change handler receives. The rules for magnification and symmetry are also called
 * directly, as plain functions over tables of cases. Running a pixel has a fixed order: prepare,
 * run, free the compute data, and free the context last.
 */
#include "engine/FracFormula.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompPersistent.h"

namespace zv {
namespace {

// Members are built in the order they stand here, so the formula gets a container and a
// configuration that already exist, and it is destroyed before them.
struct TFormulaFixture {
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TFormula Formula{&Container, Configuration};
  std::vector<std::string> Captions;

  TFormulaFixture() {
    // The handler captures this, so a fixture must stay where it was built. It is attached once
    // the formula exists, so Captions holds only changes made after construction.
    Formula.OnChange = [this](TObject* sender, const std::string& caption) { Undoable(sender, caption); };
  }
  void Undoable(TObject*, const std::string& caption) { Captions.push_back(caption); }
  void Load(const std::string& body) {
    // The body becomes the formula: part of a section, so a test passes bare keys. The temporary
    // reader lives until LoadFromPar has returned.
    Formula.LoadFromPar(*TParReader::CreateFromText("Test {\r\nformula:\r\n  " + body + "\r\n}\r\n"));
  }
  std::string Written() {
    TParWriter writer;
    Formula.SaveToPar(writer);
    writer.Finish();
    return writer.ToString();
  }
};

TEST(FormulaSlot, KeysReadInAnyOrderAndWriteBack) {
  TFormulaFixture f;
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 100);
  EXPECT_EQ(f.Formula.Periodicity().GetValue(), 2);
  EXPECT_FALSE(f.Formula.IsAdjusting());
  // The mode is given as a number here, but the writer stores its name: percheck=0 comes back as
  // percheck=off.
  f.Load("adjust=yes percheck=0 maxiter=2500");
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 2500);
  EXPECT_EQ(f.Formula.Periodicity().GetValue(), 0);
  EXPECT_TRUE(f.Formula.IsAdjusting());
  const std::string written = f.Written();
  EXPECT_NE(written.find("maxiter=2500"), std::string::npos) << written;
  EXPECT_NE(written.find("percheck=off"), std::string::npos) << written;
  EXPECT_NE(written.find("adjust=yes"), std::string::npos) << written;

  // A section without the keys returns to the defaults; the default periodicity and adjust stay unwritten.
  f.Load("caption=\"x\"");
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 100);
  EXPECT_EQ(f.Formula.Periodicity().GetValue(), 2);
  EXPECT_FALSE(f.Formula.IsAdjusting());
  const std::string plain = f.Written();
  // maxiter is written even when it equals its default of 100, unlike the two keys below.
  EXPECT_NE(plain.find("maxiter=100"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("percheck"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("adjust"), std::string::npos) << plain;
}

TEST(FormulaSlot, BadKeysAreTheReadersError) {
  TFormulaFixture f;
  // A value that is neither a number nor a known name raises an error, while a number out of range
  // does not.
  EXPECT_THROW(f.Load("maxiter=many"), EInvalidParFile);
  EXPECT_THROW(f.Load("percheck=often"), EInvalidParFile);
  // Numbers outside the ranges leave the values as they were.
  f.Load("maxiter=0 percheck=4");
  // 0 is too small for maxiter, and 4 is one past the last mode, 3.
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 100);
  EXPECT_EQ(f.Formula.Periodicity().GetValue(), 2);
}

// The windows show one caption per mode, in the order of the values the files store by name.
TEST(FormulaSlot, PeriodicityCaptionsFollowTheStoredNames) {
  // The place in the list is the stored value: 0 is Off, the default 2 is Normal and 3 is Rough.
  EXPECT_EQ(PeriodicityCaptions(), "Off,Conservative,Normal,Rough");
}

TEST(FormulaSlot, ChangesCarryTheirUndoCaptions) {
  TFormulaFixture f;
  f.Formula.MaxIter().SetValue(500);
  f.Formula.Periodicity().SetValue(3);
  EXPECT_EQ(f.Captions, (std::vector<std::string>{"Maximum Iterations", "Periodicity Checking"}));
}

TEST(FormulaSlot, AdjustingAddsHundredPerDoublingAndNeverLowersTheBase) {
  TFormulaFixture f;
  f.Formula.MaxIter().SetValue(300);
  f.Formula.SetCurrentMagnification(4);
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 300);  // not adjusting yet
  f.Formula.SetAdjust(true);
  // Switching adjusting on takes the present 300 as the base and the present magnification, 4, as
  // its reference.
  EXPECT_EQ(f.Formula.BaseMaxIter(), 300);
  f.Formula.SetCurrentMagnification(8);
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 400);
  f.Formula.SetCurrentMagnification(32);
  // From 4 to 32 is three doublings, so 300 + 3 * 100. The count starts from the base each time,
  // not from the 400 before.
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 600);
  f.Formula.SetCurrentMagnification(0.5);
  // 0.5 lies below the reference 4; the negative count of doublings is not subtracted.
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 300);
  // A change of maxiter by hand is the new base, at the magnification of the moment.
  f.Formula.MaxIter().SetValue(1000);
  f.Formula.SetCurrentMagnification(1);
  // The new base of 1000 was set at 0.5, so magnification 1 is one doubling.
  EXPECT_EQ(f.Formula.MaxIter().GetValue(), 1100);
  EXPECT_EQ(f.Captions.back(), "");
}

struct TAdjustCase {
  const char* Name;
  int32_t Base;
  // long double, because DeepZoom uses 1e4000, far beyond the largest double of about 1.8e308.
  long double BaseMagnification, Magnification;
  int32_t Expected;
};

class AdjustedMaxIterTest : public testing::TestWithParam<TAdjustCase> {};

TEST_P(AdjustedMaxIterTest, Computes) {
  const TAdjustCase& c = GetParam();
  EXPECT_EQ(AdjustedMaxIter(c.Base, c.BaseMagnification, c.Magnification), c.Expected);
}

// 3072 / 3 is 1024, ten doublings, hence 100 + 1000. Fractions of a doubling count too: 1e4000 is
// about 13287.71 doublings, giving 100 + 1328771. A base of 2147483600 plus 100 would overflow
// int32_t and is held at 2147483647. A base magnification of 0 allows no ratio, so the base is
// returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustedMaxIterTest,
    testing::Values(TAdjustCase{"OneDoubling", 100, 1, 2, 200}, TAdjustCase{"TenDoublings", 100, 3, 3072, 1100},
                    TAdjustCase{"ZoomedOut", 250, 1, 1e-6L, 250}, TAdjustCase{"Unchanged", 77, 5, 5, 77},
                    TAdjustCase{"DeepZoom", 100, 1, 1e4000L, 1328871},
                    TAdjustCase{"HighBaseClamps", 2147483600, 1, 2, 2147483647},
                    TAdjustCase{"ZeroMagnification", 100, 0, 2, 100}),
    [](const testing::TestParamInfo<TAdjustCase>& info) { return std::string(info.param.Name); });

TEST(FormulaSymmetry, TextsAndTheirConditions) {
  EXPECT_EQ(SymmetryFromText("xaxis_noparm"), syXAxisNoParm);
  EXPECT_EQ(SymmetryFromText("PI"), syPi);
  EXPECT_EQ(SymmetryFromText("ORIGIN_NOPARM"), syOriginNoParm);
  // Case does not matter, but the text must match whole: one trailing space already gives no
  // symmetry.
  EXPECT_EQ(SymmetryFromText("XAXIS "), syNone);
  EXPECT_EQ(SymmetryFromText(""), syNone);

  using P = std::vector<std::pair<long double, long double>>;
  // Each pair is a complex parameter, the real part first.
  const P zero{{0, 0}, {0, 0}}, real{{0.5L, 0}}, imaginary{{0, 0.5L}};
  struct {
    uint8_t Code;
    P Params;
    uint8_t Expected;
  } const cases[] = {
      {syXAxisNoParm, real, syNone},   {syXAxisNoParm, zero, syXAxis},      {syXAxisNoParm, {}, syXAxis},
      {syXAxisNoReal, imaginary, syXAxis}, {syXAxisNoReal, real, syNone},   {syXAxisNoImag, real, syXAxis},
      {syXAxisNoImag, imaginary, syNone}, {syYAxisNoParm, zero, syYAxis},  {syXYAxisNoParm, real, syNone},
      {syOriginNoParm, zero, syOrigin}, {syPiNoParm, imaginary, syNone},   {syPi, real, syPi},
      {syXYAxis, real, syXYAxis},      {syNone, zero, syNone},
  };
  for (const auto& c : cases) {
    // A conditional code becomes its plain symmetry when the condition holds and syNone when it
    // does not. An empty parameter list counts as all zero. The code is cast to int because a
    // uint8_t would print as a character.
    EXPECT_EQ(EffectiveSymmetryFor(c.Code, c.Params), c.Expected) << int(c.Code);
  }
}

TEST(FormulaSymmetry, OfTheBuiltInParameters) {
  TFormulaFixture f;
  f.Formula.ReadSymmetry("XAXIS_NOPARM");
  f.Formula.SelectBuiltIn(biJulia, {"0.5", "0", "4"});
  EXPECT_EQ(f.Formula.EffectiveSymmetry(), syNone);
  f.Formula.SelectBuiltIn(biJulia, {"0", "0", "4"});
  // The third value, 4, is not zero, yet the symmetry holds, so it does not count as a parameter
  // for the condition.
  EXPECT_EQ(f.Formula.EffectiveSymmetry(), syXAxis);
}

// The pixel runs the built-in formula when one is selected, else the routine without loop.
TEST(FormulaSlot, RunPixelChoosesTheRoutine) {
  TFormulaFixture f;
  TRunTimeContext* context = CreateRunTimeContext(f.Configuration);
  f.Formula.MaxIter().SetValue(40);
  f.Formula.PrepareCompute(*context);
  context->Vars.Double.Pixel[0] = 0;
  f.Formula.RunPixel(*context);
  // No built-in is selected yet, so the routine without loop runs and counts a single iteration.
  EXPECT_EQ(context->Common.NumIter, 1);
  f.Formula.FreeComputeData(*context);
  EXPECT_EQ(context->Common.FormulaData, nullptr);

  f.Formula.ResetToBuiltIn();
  EXPECT_EQ(f.Formula.Title(), "Mandelbrot: Z = Z^2 + C");
  EXPECT_EQ(f.Formula.ComputeDataSize(), 128);
  f.Formula.PrepareCompute(*context);
  EXPECT_EQ(context->Common.MaxIter, 40);
  EXPECT_EQ(context->Common.PeriodicityMode, 2);
  f.Formula.RunPixel(*context);
  // At pixel 0 the value of Z = Z^2 + C stays 0 and never escapes, so the count reaches the limit
  // of 40, which was set before the reset and survived it.
  EXPECT_EQ(context->Common.NumIter, 40);
  f.Formula.FreeComputeData(*context);
  EXPECT_EQ(context->Common.FormulaData, nullptr);
  // Both rounds of PrepareCompute must have given their storage back before the context itself is
  // freed.
  EXPECT_EQ(context->StorageUsed, 0);
  FreeRunTimeContext(context);
}

}  // namespace
}  // namespace zv
