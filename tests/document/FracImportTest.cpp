// Fractint parameter entries imported into a document: the keys, the location forms (corners,
// center-mag, view windows, inversion), the colouring choices and the palette digits and runs.
#include "document/FracImport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compiler/CompParameters.h"
#include "document/FracMain.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/AnimGeneral.h"
#include "framework/GenSetup.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

std::string FractintFolder() { return test::TestDataDir() + "/formulas/fractint"; }

// Every test goes through Import, which builds a new document from one line of Fractint keys and
// hands back its layer for inspection.
class FractintImport : public testing::Test {
protected:
  // Loads "Test { KEYS }" into a fresh document of 640 x 480.
  TLayer& Import(const std::string& keys, uint8_t flags = lfResolution | lfGamma) {
    // The previous document is destroyed here, so a TLayer, TMapping or formula reference from an
    // earlier Import must not be used after the next one. ImportError calls Import too and has the
    // same effect.
    FFractal = std::make_unique<TCustomFractal>(fpPreview);
    FFractal->SetImageSize(640, 480);
    TParReader reader;
    // The keys stand directly in the entry, without the "fractal:" and "layer:" sections of a
    // native document.
    reader.LoadText("Test {\n  " + keys + "\n}\n");
    FFractal->LoadFromParReader(reader, flags);
    FFractal->StopLayers();
    return Layer();
  }
  // The cast is dereferenced unchecked, which relies on the active item being a layer and not a
  // group.
  TLayer& Layer() { return *dynamic_cast<TLayer*>(FFractal->GetActiveItem()); }
  // The reader's error, with its message.
  std::string ImportError(const std::string& keys) {
    // Other exception types pass through and fail the test, so a comparison with the returned text
    // also proves that a bad value arrives as EInvalidParFile.
    try {
      Import(keys);
    } catch (const EInvalidParFile& error) {
      return error.what();
    }
    return "no error";
  }

  // A missing parameter gives "(none)", which keeps it apart from one whose value is an empty
  // text.
  static std::string Param(TAbstractFormula& slot, const std::string& name) {
    TParam* param = slot.Params().Find(name, nsBoth);
    return param == nullptr ? "(none)" : GetAnimatedObjectText(param->Value());
  }
  std::vector<std::string> TransformNames() {
    std::vector<std::string> names;
    TTransformList& list = Layer().GetMapping().Transforms();
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->EntryName());
    return names;
  }
  TTransform& Transform(int32_t index) { return *Layer().GetMapping().Transforms().Items(index); }

  // Declared before FFractal, so it is destroyed after it and the formula folder stays in place
  // for as long as the document lives.
  test::FormulaFolderHooks FHooks{FractintFolder()};
  std::unique_ptr<TCustomFractal> FFractal;
};

TEST_F(FractintImport, BuildsOneBackgroundLayerFromTheLibraries) {
  TLayer& layer = Import("type=julia params=-0.8/0.156 maxiter=150");
  EXPECT_EQ(FFractal->GetLayerCount(), 1);
  EXPECT_EQ(layer.GetCaption(), "Background");
  EXPECT_EQ(layer.GetFormula().EntryName(), "julia");
  EXPECT_EQ(layer.GetInside().EntryName(), "inside");
  EXPECT_EQ(layer.GetInside().Transfer().GetValue(), 1);
  EXPECT_EQ(layer.GetOutside().EntryName(), "outside");
  EXPECT_EQ(TransformNames(), std::vector<std::string>{"ViewWindow"});
  EXPECT_EQ(Param(layer.GetFormula(), "seed"), "-0.8/0.156");
  // One less than the text asks for: 150 becomes 149.
  EXPECT_EQ(layer.GetFormula().MaxIter().GetValue(), 149);
  EXPECT_EQ(Param(layer.GetInside(), "smooth"), "yes");
  EXPECT_EQ(Param(layer.GetOutside(), "smooth"), "yes");
}

TEST_F(FractintImport, MaximumIterationsAreOneLessThanFractints) {
  EXPECT_EQ(Import("type=mandel maxiter=150").GetFormula().MaxIter().GetValue(), 149);
  EXPECT_EQ(Import("type=mandel").GetFormula().MaxIter().GetValue(), 149);
  // The result has a floor of 1: taking one from 1 would leave 0 iterations.
  EXPECT_EQ(Import("type=mandel maxiter=1").GetFormula().MaxIter().GetValue(), 1);
  // The lowest integer must not wrap round to the highest.
  EXPECT_EQ(Import("type=mandel maxiter=-2147483648").GetFormula().MaxIter().GetValue(), 1);
  EXPECT_EQ(Import("type=mandel maxiter=2147483647").GetFormula().MaxIter().GetValue(), 2147483646);
}

TEST_F(FractintImport, TypeAndUserFormulaChoices) {
  // Kept as a string, not as a reference to the formula, because the next Import destroys this
  // document.
  const std::string before = Import("maxiter=100").GetFormula().EntryName();
  EXPECT_EQ(Import("maxiter=100").GetFormula().EntryName(), before) << "no type keeps the new layer's formula";
  EXPECT_EQ(Import("type=formula").GetFormula().EntryName(), before);
  EXPECT_EQ(Import("type=formula formulaname=julia").GetFormula().EntryName(), "julia");
  // A formula file given after the name counts for nothing: the default library was used.
  EXPECT_EQ(Import("type=formula formulaname=spider formulafile=Other.zfm").GetFormula().EntryName(), "spider");
  // Round brackets in a Fractint type turn into square ones in the entry name, so fn(z*z) is
  // looked up as fn[z*z].
  EXPECT_EQ(Import("type=fn(z*z)").GetFormula().EntryName(), "fn[z*z]");
  EXPECT_EQ(TypeToEntryName("sqr(fn)"), "sqr[fn]");
}

TEST_F(FractintImport, TypeParametersFunctionsAndBailout) {
  // The values fill the parameters in pairs: 1 and 2 make p1, and 3 is left to make p2 with 0 as
  // its second half. The type has two functions, so tan finds no place.
  TLayer& layer = Import("type=fn+fn params=1/2/3 function=cos/exp/tan bailout=16 bailoutest=manr");
  TFormula& formula = layer.GetFormula();
  EXPECT_EQ(Param(formula, "p1"), "1/2");
  EXPECT_EQ(Param(formula, "p2"), "3/0");
  EXPECT_EQ(Param(formula, "fn1"), "cos");
  EXPECT_EQ(Param(formula, "fn2"), "exp");
  EXPECT_EQ(Param(formula, "bailout"), "16");
  EXPECT_EQ(Param(formula, "test"), "manr");
  // More functions given than the type has are not read; fewer leave the rest as they were.
  EXPECT_EQ(Param(Import("type=fn+fn function=cosh").GetFormula(), "fn2"), "sqr");
  // An unknown bailout test is no error, unlike an unknown function name: the formula shows mod.
  EXPECT_EQ(Param(Import("type=mandel bailoutest=nonsense").GetFormula(), "test"), "mod");
  // A function name the language lacks is the reader's error, not some other failure.
  EXPECT_EQ(ImportError("type=fn+fn function=cosxx").find("Invalid parameter set"), 0u);
}

TEST_F(FractintImport, UserFormulaParametersByName) {
  // Five values for a formula whose checked parameters are p1 and p2: the first four fill them as
  // pairs and the fifth, 5, does not stop the import.
  TFormula& formula = Import("type=formula formulaname=fn+fn params=1/2/3/4/5 function=sinh/cosh").GetFormula();
  EXPECT_EQ(Param(formula, "p1"), "1/2");
  EXPECT_EQ(Param(formula, "p2"), "3/4");
  EXPECT_EQ(Param(formula, "fn1"), "sinh");
  EXPECT_EQ(Param(formula, "fn2"), "cosh");
}

TEST_F(FractintImport, CentreMagnificationAndRotation) {
  struct TCase {
    const char* Value;
    const char* Angle;
    std::vector<std::string> Transforms;
  };
  const TCase cases[] = {
      {"-0.5/0.25/2", "0", {"ViewWindow"}},
      {"-0.5/0.25/2/1/90", "270", {"ViewWindow"}},
      {"-0.5/0.25/2/1/-90", "90", {"ViewWindow"}},
      {"-0.5/0.25/2/1/0", "0", {"ViewWindow"}},
      {"-0.5/0.25/2/1.005/0/0.004", "0", {"ViewWindow"}},
      {"-0.5/0.25/2/1.02", "0", {"ViewWindow", "SkewStretch"}},
      {"-0.5/0.25/2/1/0/15", "0", {"ViewWindow", "SkewStretch"}},
      // Must end, however large the rotation: 1e17 is 280 modulo 360.
      {"-0.5/0.25/2/1/1e17", "80", {"ViewWindow"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    TMapping& mapping = Import(std::string("type=mandel center-mag=") + c.Value).GetMapping();
    EXPECT_EQ(mapping.Center().GetRealText(), "-0.5");
    EXPECT_EQ(mapping.Center().GetImagText(), "0.25");
    // Fractint's magnification is multiplied by 1.5 on the way in, so the 2 in every case reads 3
    // here.
    EXPECT_DOUBLE_EQ(static_cast<double>(mapping.Magnification().GetValue()), 3.0);
    // The angle is the outcome of a calculation and is compared with a tolerance; for 1e17 the
    // expected value is 360 - 280 = 80.
    EXPECT_NEAR(static_cast<double>(mapping.Angle().GetValue()), std::stod(c.Angle), 1e-9);
    EXPECT_EQ(TransformNames(), c.Transforms);
  }
  TLayer& layer = Import("type=mandel center-mag=0/0/1/1.02/0/-3");
  // Index 1 is the SkewStretch, since the ViewWindow takes index 0. The stretch and the skew
  // arrive unchanged, with the skew's sign kept.
  EXPECT_EQ(Param(Transform(1), "xmag"), "1.02");
  EXPECT_EQ(Param(Transform(1), "skew"), "-3");
  // 1e99999 is beyond the range of a floating-point number, and a rotation like that has to be
  // refused rather than turned into an angle.
  EXPECT_EQ(ImportError("type=mandel center-mag=0/0/1/1/1e99999").find("Invalid parameter set"), 0u);
  (void)layer;
}

TEST_F(FractintImport, CornersSetTheLocation) {
  // The order is left, right, bottom, top. The centre is the middle of both ranges, (-2.5 + 1.5) /
  // 2 = -0.5 and 0, and a height of 3 is magnification 1. Corner 1 is the right top one, here
  // 1.5/1.5.
  TMapping& mapping = Import("type=mandel corners=-2.5/1.5/-1.5/1.5").GetMapping();
  EXPECT_NEAR(static_cast<double>(mapping.Center().GetReal()), -0.5, 1e-15);
  EXPECT_NEAR(static_cast<double>(mapping.Center().GetImag()), 0, 1e-15);
  EXPECT_NEAR(static_cast<double>(mapping.Magnification().GetValue()), 1, 1e-9);
  EXPECT_NEAR(static_cast<double>(mapping.Angle().GetValue()), 0, 1e-9);
  EXPECT_EQ(mapping.Corner(1).GetRealText(), "1.5");
  EXPECT_EQ(mapping.Corner(1).GetImagText(), "1.5");

  // The third corner is the bottom left one: the right top corner follows from it.
  TMapping& skewed = Import("type=mandel corners=-2/2/-1.5/1.5/-2.5/-1.5").GetMapping();
  // The fourth corner is left top plus right bottom minus left bottom: -2 + 2 + 2.5 = 2.5 across
  // and 1.5 - 1.5 + 1.5 = 1.5 up. The texts are turned into numbers first, so the way the sum is
  // written does not matter.
  EXPECT_EQ(std::stod(skewed.Corner(1).GetRealText()), 2.5);
  EXPECT_EQ(std::stod(skewed.Corner(1).GetImagText()), 1.5);
  EXPECT_EQ(skewed.Corner(0).GetRealText(), "-2");
  EXPECT_EQ(skewed.Corner(2).GetImagText(), "-1.5");

  // Corners that only differ far beyond 40 digits are still told apart.
  const std::string a = "0.1" + std::string(55, '0') + "1";
  const std::string b = "0.1" + std::string(55, '0') + "3";
  // Left and bottom are a, right and top are b, and the third corner a/a is the plain left bottom
  // one. The corner worked out from it must therefore come back as exactly b/b.
  TMapping& deep = Import("type=mandel corners=" + a + "/" + b + "/" + a + "/" + b + "/" + a + "/" + a).GetMapping();
  EXPECT_EQ(deep.Corner(1).GetRealText(), b);
  EXPECT_EQ(deep.Corner(1).GetImagText(), b);
  // The centre lies halfway, with a 2 in the 57th place; a loss of precision would let it fall on
  // a.
  EXPECT_NE(deep.Center().GetRealText(), a);

  // Fewer than four values change nothing.
  const std::string plain = Import("type=mandel").GetMapping().Center().GetRealText();
  EXPECT_EQ(Import("type=mandel corners=1/2/3").GetMapping().Center().GetRealText(), plain);
}

TEST_F(FractintImport, ViewWindows) {
  // A ratio outside 0.1 to 10 is taken as 0.75; then the window is the default size.
  Import("type=mandel viewwindows=1/20", lfImageSize);
  EXPECT_EQ(Param(Transform(0), "ar"), "0.75");
  EXPECT_EQ(FFractal->GetWidth(), 640);
  EXPECT_EQ(FFractal->GetHeight(), 480);
  EXPECT_EQ(TransformNames(), std::vector<std::string>{"ViewWindow"});

  Import("type=mandel viewwindows=1/0.75", lfImageSize);
  EXPECT_EQ(FFractal->GetWidth(), 640);
  EXPECT_EQ(FFractal->GetHeight(), 480);
  EXPECT_EQ(TransformNames(), std::vector<std::string>{"ViewWindow"});

  // A wide window on the default size keeps the default width; a tall one the default height.
  Import("type=mandel viewwindows=1/0.5", lfImageSize);
  // Width stays and height follows: 640 * 0.5 = 320. The ratio differs from 0.75, so a SkewStretch
  // makes up for it with 0.75 / 0.5 = 1.5.
  EXPECT_EQ(FFractal->GetWidth(), 640);
  EXPECT_EQ(FFractal->GetHeight(), 320);
  EXPECT_EQ(TransformNames(), (std::vector<std::string>{"ViewWindow", "SkewStretch"}));
  EXPECT_EQ(std::stod(Param(Transform(1), "xmag")), 1.5);
  Import("type=mandel viewwindows=1/1.5", lfImageSize);
  // With a ratio above 0.75 the height stays and the width follows: 480 / 1.5 = 320.
  EXPECT_EQ(FFractal->GetWidth(), 320);
  EXPECT_EQ(FFractal->GetHeight(), 480);

  // The fourth value is the width. Without a fifth the height comes from the ratio, 300 * 0.5 =
  // 150; a fifth value sets the height and overrules the ratio.
  Import("type=mandel viewwindows=1/0.5/yes/300", lfImageSize);
  EXPECT_EQ(FFractal->GetWidth(), 300);
  EXPECT_EQ(FFractal->GetHeight(), 150);
  Import("type=mandel viewwindows=1/0.5/yes/300/100", lfImageSize);
  EXPECT_EQ(FFractal->GetHeight(), 100);

  // Without the size flag the document keeps its size.
  Import("type=mandel viewwindows=1/0.5/yes/300/100");
  EXPECT_EQ(FFractal->GetWidth(), 640);
  // The ratio still reaches the transform when the size flag is missing; the flag governs the
  // document's size alone.
  EXPECT_EQ(Param(Transform(0), "ar"), "0.5");

  EXPECT_EQ(ImportError("type=mandel viewwindows=1/x").find("Invalid parameter set"), 0u);
  EXPECT_EQ(ImportError("type=mandel viewwindows=1/0.5/yes/wide").find("Invalid parameter set"), 0u);
}

// Three ways to leave the allowed sizes: a side above 100000, sides that are each allowed but make
// 2,500,000,000 pixels together, and a negative width. Each must surface as the reader's
// exception, not as one from setting the size.
TEST(FractintImportSizes, OversizedViewWindowsAreTheReadersError) {
  test::FormulaFolderHooks hooks{FractintFolder()};
  for (const char* keys : {"viewwindows=1/0.75/yes/100001", "viewwindows=1/1/yes/50000/50000",
                           "viewwindows=1/0.75/yes/-4"}) {
    SCOPED_TRACE(keys);
    TCustomFractal fractal(fpPreview);
    TParReader reader;
    reader.LoadText(std::string("Test {\n  type=mandel ") + keys + "\n}\n");
    EXPECT_THROW(fractal.LoadFromParReader(reader, lfImageSize), EInvalidParFile);
  }
}

TEST(FractintImportSizes, AViewWindowBeyondTheMemoryIsRefusedBeforeItsImageIsMade) {
  test::FormulaFolderHooks hooks{FractintFolder()};
  // Reports a fixed 100 MB, so the result does not depend on the machine that runs the test.
  SetAvailableMemorySource([] { return int64_t{100} << 20; });
  TCustomFractal fractal(fpPreview);
  fractal.SetImageSize(64, 48);
  TParReader reader;
  reader.LoadText("Test {\n  type=mandel viewwindows=1/1/yes/20000/20000\n}\n");
  try {
    fractal.LoadFromParReader(reader, lfImageSize);
    ADD_FAILURE() << "loaded";
  } catch (const EImageMemoryError& error) {
    // 20000 x 20000 pixels at two bytes are 800,000,000 bytes, which is 763 when divided by
    // 1,048,576 and rounded.
    EXPECT_STREQ(error.what(), "Not enough memory for 1 layer of 20000 x 20000 pixels: it needs 763 MB, and 100 MB are "
                               "available.");
  }
  // The memory source is shared by the whole process and would otherwise still answer 100 MB in
  // later tests.
  SetAvailableMemorySource(nullptr);
  // The refusal comes before the resize, so the document keeps the width it had.
  EXPECT_EQ(fractal.GetWidth(), 64);
}

TEST_F(FractintImport, Inversion) {
  // An inversion of radius 0 is none at all and adds no transform, whatever centre follows it.
  Import("type=mandel invert=0/1/1");
  EXPECT_EQ(TransformNames(), std::vector<std::string>{"ViewWindow"});
  Import("type=mandel center-mag=-0.5/0.25/2 invert=2");
  EXPECT_EQ(TransformNames(), (std::vector<std::string>{"ViewWindow", "Inverse"}));
  EXPECT_EQ(Param(Transform(1), "radius"), "2");
  // With the centre left out, the inversion takes the centre of the location.
  EXPECT_EQ(Param(Transform(1), "center"), "-0.5/0.25");
  // The inversion is written before the location here, yet its transform must still come last. The
  // transforms follow a fixed order and not the order of the keys.
  Import("type=mandel invert=0.5/1/-1 center-mag=0/0/1/2");
  EXPECT_EQ(TransformNames(), (std::vector<std::string>{"ViewWindow", "SkewStretch", "Inverse"}));
  EXPECT_EQ(Param(Transform(2), "center"), "1/-1");
}

TEST_F(FractintImport, InsideAndOutsideOptions) {
  TLayer& layer = Import("type=mandel inside=0 outside=summ");
  EXPECT_EQ(Param(layer.GetInside(), "n"), "0");
  EXPECT_EQ(Param(layer.GetInside(), "inside"), "colour");
  EXPECT_EQ(Param(layer.GetOutside(), "outside"), "summ");
  const std::pair<const char*, const char*> insides[] = {{"zmag", "zmag"}, {"bof60", "bof60"}, {"bof61", "bof61"},
                                                         {"epscross", "epscross"}, {"epsiloncross", "epscross"},
                                                         {"period", "period"}};
  // Each pass replaces the document, so the layer reference from the top of the test is no longer
  // valid from here on. Both spellings, epscross and epsiloncross, lead to the same choice.
  for (const auto& [name, kind] : insides)
    EXPECT_EQ(Param(Import(std::string("type=mandel inside=") + name).GetInside(), "inside"), kind) << name;
  // A name the list lacks chooses the fixed colour and leaves its number.
  TLayer& other = Import("type=mandel inside=7 inside=maxiter");
  EXPECT_EQ(Param(other.GetInside(), "inside"), "colour");
  EXPECT_EQ(Param(other.GetInside(), "n"), "7");
  EXPECT_EQ(Param(Import("type=mandel inside=-1").GetInside(), "n"), "-1");
  TLayer& fixed = Import("type=mandel outside=12 logmap=yes biomorph=3");
  EXPECT_EQ(Param(fixed.GetOutside(), "outside"), "colour");
  EXPECT_EQ(Param(fixed.GetOutside(), "n"), "12");
  // The word yes is stored as 1 and old as -1, a number stands for itself, and other text counts
  // as 0.
  EXPECT_EQ(Param(fixed.GetOutside(), "logmap"), "1");
  EXPECT_EQ(Param(fixed.GetOutside(), "biomorph"), "3");
  EXPECT_EQ(Param(Import("type=mandel logmap=old").GetOutside(), "logmap"), "-1");
  EXPECT_EQ(Param(Import("type=mandel logmap=40").GetOutside(), "logmap"), "40");
  EXPECT_EQ(Param(Import("type=mandel logmap=x").GetOutside(), "logmap"), "0");
}

TEST_F(FractintImport, DecompAndPotential) {
  // The stored value is the number of halvings less one: 4 is 2 to the power 2 and gives 1, and
  // 256 is 2 to the power 8 and gives 7. It stops at 8, which 512 reaches and 100000 would pass.
  const std::pair<const char*, const char*> halvings[] = {{"2", "0"}, {"4", "1"}, {"256", "7"}, {"512", "8"},
                                                          {"100000", "8"}};
  for (const auto& [value, k] : halvings) {
    TLayer& layer = Import(std::string("type=mandel decomp=") + value);
    EXPECT_EQ(layer.GetOutside().EntryName(), "decomp");
    EXPECT_EQ(Param(layer.GetOutside(), "decomp"), k) << value;
  }
  // Potential wins over decomp in either order.
  for (const char* keys : {"decomp=4 potential=200/30/100", "potential=200/30/100 decomp=4"}) {
    TLayer& layer = Import(std::string("type=mandel ") + keys);
    EXPECT_EQ(layer.GetOutside().EntryName(), "potential") << keys;
    EXPECT_EQ(Param(layer.GetOutside(), "maxcol"), "200");
    EXPECT_EQ(Param(layer.GetOutside(), "slope"), "30");
    EXPECT_EQ(Param(layer.GetFormula(), "bailout"), "100");
  }
  // Without a third value the potential bailout is 0.
  EXPECT_EQ(Param(Import("type=mandel bailout=9 potential=255/20").GetFormula(), "bailout"), "0");
}

TEST_F(FractintImport, DrawingMethodAndPeriodicity) {
  // g with at most one digit after it selects method 0; a second digit, as in g66, falls through
  // to 2 like the other values that are not recognised as 0 or 1.
  const std::pair<const char*, int32_t> passes[] = {{"g", 0}, {"g6", 0}, {"2", 1}, {"3", 1}, {"1", 2}, {"b", 2},
                                                   {"g66", 2}};
  for (const auto& [value, method] : passes)
    EXPECT_EQ(Import(std::string("type=mandel passes=") + value).DrawingMethod().GetValue(), method) << value;
  // The word no gives 0, and numbers above 1 give 1. The rest, among them 0, 1 and text that is no
  // number, give 2, so 0 is not the same as no.
  const std::pair<const char*, int32_t> periods[] = {{"no", 0}, {"0", 2}, {"1", 2}, {"x", 2}, {"2", 1}, {"7", 1}};
  for (const auto& [value, mode] : periods)
    EXPECT_EQ(Import(std::string("type=mandel periodicity=") + value).GetFormula().Periodicity().GetValue(), mode)
        << value;
}

TEST_F(FractintImport, ValueListsKeepTheirFirst32Values) {
  std::string values;
  // Builds 1/2/3 and so on up to 40, eight more than a list keeps.
  for (int i = 1; i <= 40; ++i) values += (i > 1 ? "/" : "") + std::to_string(i);
  TStringValues strings;
  strings.Parse(values);
  EXPECT_EQ(strings.Count(), 32);
  EXPECT_EQ(strings.Get(31), "32");
  // Parsing again replaces the earlier values. Blanks round a value are cut off, and the slash at
  // the end counts as the start of an empty third value.
  strings.Parse(" a / b /");
  EXPECT_EQ(strings.Count(), 3);
  EXPECT_EQ(strings.Get(0), "a");
  EXPECT_EQ(strings.Get(2), "");
  TFloatValues floats;
  floats.Parse(values);
  EXPECT_EQ(floats.Count(), 32);
  // A list of numbers refuses text with the import's own exception; the line after it shows the
  // same fault from outside, turned into the reader's error.
  EXPECT_THROW(floats.Parse("1/x"), EImportError);
  EXPECT_EQ(ImportError("type=mandel params=1/zz").find("Invalid parameter set"), 0u);
}

// ---- palettes

std::vector<int> Reds(const std::string& text, int count) {
  TPackedColor palette[256];
  DecodePalette(text, palette);
  std::vector<int> reds;
  for (int i = 0; i < count; ++i) reds.push_back(static_cast<int>(palette[i] >> 16 & 0xFF));
  return reds;
}

TEST(FractintPalette, DigitsAndChannels) {
  // Digits run through 0-9, A-Z, _, ` and a-z as 0 to 63, scaled to a byte by value * 255 / 63
  // with the fraction dropped. For example, Z is 35 and 35 * 255 / 63 = 141.67 gives 141. The
  // cases sit on both sides of the joins between the ranges.
  const std::pair<char, int> digits[] = {{'0', 0}, {'9', 36}, {'A', 40}, {'Z', 141}, {'_', 145}, {'`', 149},
                                         {'a', 153}, {'z', 255}};
  for (const auto& [digit, value] : digits) EXPECT_EQ(DecodeColorDigit(digit), value) << digit;
  // Covers characters before, between and after the digit ranges, the zero character, and a byte
  // above 127, which is negative where char is signed.
  for (char bad : {' ', '<', '!', '{', '\0', '\xC3'}) EXPECT_THROW(DecodeColorDigit(bad), EImportError);
  TPackedColor palette[256];
  DecodePalette("z09", palette);
  EXPECT_EQ(palette[0], 0xFFFF0024u) << "red in the third byte, blue in the first";
  // Entries the text does not reach are opaque black, not zero.
  EXPECT_EQ(palette[1], 0xFF000000u);
}

TEST(FractintPalette, RunsInterpolate) {
  // The number in brackets counts the entries between two colours, so <3> makes four steps: 255 /
  // 4 = 63.75 is cut to 63, then 127 and 191. The sixth entry lies past the text and stays 0.
  EXPECT_EQ(Reds("000<3>zzz", 6), (std::vector<int>{0, 63, 127, 191, 255, 0}));
  // A falling run truncates toward zero.
  EXPECT_EQ(Reds("z00<2>000", 4), (std::vector<int>{255, 170, 85, 0}));
  // A run at the end leaves its entries black.
  EXPECT_EQ(Reds("zzz<3>", 5), (std::vector<int>{255, 0, 0, 0, 0}));
  // A run up to the last entry, then its colour.
  EXPECT_EQ(Reds("000<254>zzz", 256).back(), 255);
}

TEST(FractintPalette, BrokenTextsAreErrors) {
  TPackedColor palette[256];
  std::string full;
  for (int i = 0; i < 256; ++i) full += "abc";
  // 256 colours are just allowed; the same text with one colour more is among the errors below.
  EXPECT_NO_THROW(DecodePalette(full, palette));
  // The faults are a run with no colour before it, an unclosed or unreadable count, half a colour,
  // too many colours, a negative count, and counts that pass the end of the table. The largest
  // ones would also overflow a 32-bit or 64-bit sum if the count were added before it is checked.
  for (const std::string& text : {std::string("<3>000"), std::string("000<3"), std::string("000<x>111"),
                                  std::string("000<>111"), std::string("00"), full + "abc", std::string("000<-5>111"),
                                  std::string("000<300>"), std::string("000<256>"), std::string("000<2147483647>"),
                                  std::string("000<9223372036854775807>"), std::string("000<99999999999999999999>"),
                                  std::string("0 0")}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(DecodePalette(text, palette), EImportError);
  }
}

TEST_F(FractintImport, ColorsReachTheGradient) {
  TLayer& layer = Import("type=mandel colors=000<3>zzz");
  // The mask removes the top byte, so the comparison sees the colour alone.
  EXPECT_EQ(layer.GetGradient().TableEntry(0) & 0xFFFFFFu, 0u);
  EXPECT_EQ(ImportError("type=mandel colors=<3>000").find("Invalid parameter set"), 0u);
}

TEST_F(FractintImport, PaletteFilesStayInsideTheGradientFolder) {
  test::TempFolder folder;
  ConfigManager().Folder->SetFolder(fkGradient, folder.Path() + "/");
  std::string map;
  // One line for each of the 256 entries, with red rising from 0 and the other channels at 0.
  for (int i = 0; i < 256; ++i) map += std::to_string(i) + " 0 0\n";
  test::WriteFile(folder.Path() + "/ramp.map", map);
  EXPECT_NO_THROW(Import("type=mandel colors=@ramp.map"));
  EXPECT_EQ(Layer().GetGradient().TableEntry(0) & 0xFFFFFFu, 0u);
  // A link in the folder that leads out of it is refused as well.
  test::TempFolder outside;
  test::WriteFile(outside.Path() + "/secret.map", map);
  // The link's own name has no path in it, so a check of the name alone would accept it; the place
  // it leads to has to be examined.
  ASSERT_EQ(::symlink((outside.Path() + "/secret.map").c_str(), (folder.Path() + "/link.map").c_str()), 0);
  EXPECT_EQ(ImportError("type=mandel colors=@link.map").find("Invalid parameter set"), 0u);
  // Covers steps upwards at the start and in the middle, an absolute path, backslashes as
  // separators, a folder instead of a file, and the parent folder itself.
  for (const char* name : {"@../x.map", "@/etc/passwd", "@a/../../x.map", "@a\\..\\..\\x.map", "@sub/", "@.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ImportError(std::string("type=mandel colors=") + name).find("Invalid parameter set"), 0u);
  }
  // The configuration is shared between tests, and the temporary folder is removed when this one
  // ends.
  ConfigManager().Folder->SetFolder(fkGradient, "");
}

}  // namespace
}  // namespace zv
