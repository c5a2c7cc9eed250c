/*
 * Exercises the mapping from screen pixels to complex locations: choosing a precision, scaling,
 * reading and writing parameter text, change notifications, corners and the transformations run on
 * each pixel. Most tests build a fixture, feed it parameter text and compare values or the text
 * written back. Tests that map pixels also build a run-time context from the mapping's float
 * configuration, so the float type must be settled before that context is made. Tests with
 * transformations call PrepareCompute before MapPixel and FinishCompute after it, because the data
 * block in the context exists only between those two calls.
 */
#include "engine/FracMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompParameters.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompEntries.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// The members depend on one another in declaration order: the container refers to the controller
// and the mapping to the container. Reordering them would hand out addresses of objects not yet
// built, and would destroy the controller while others still refer to it.
struct TMappingFixture {
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TMapping Mapping{&Container};
};

// Wraps the sections in an entry named Test, since the callers pass only what stands between the
// braces. The line break added after the body ends its last line, so callers leave theirs off.
std::unique_ptr<TParReader> MappingReaderOf(const std::string& body) {
  return TParReader::CreateFromText("Test {\r\n" + body + "\r\n}\r\n");
}

// Solid colours missing from the text become opaque black here; a test that needs another default
// calls ReadFromPar itself.
void ReadMapping(TMapping& mapping, const std::string& body) {
  auto reader = MappingReaderOf(body);
  mapping.ReadFromPar(*reader, TMapping::OpaqueBlack);
}

// Finish comes before ToString so that the text is complete. With flags at 0 the mapping section
// and all transformations are written, with full file names.
std::string WriteMapping(TMapping& mapping, uint32_t flags = 0) {
  TParWriter writer;
  mapping.WriteToPar(writer, flags);
  writer.Finish();
  return writer.ToString();
}

// A context of the float type with the arbitrary-precision numbers of the location and the pixel.
struct TMapContext {
  explicit TMapContext(const TFloatConfiguration& configuration)
      : Context(CreateRunTimeContext(configuration)),
        X(Digits(configuration)),
        Y(Digits(configuration)),
        Re(Digits(configuration)),
        Im(Digits(configuration)) {
    // The context keeps plain pointers to these members, so they must live as long as it does. The
    // destructor frees the context in its body, before the members are destroyed. For the same
    // reason an instance must not be copied: two owners would free one context.
    Context->Vars.Huge.ScreenPixel[0] = &X;
    Context->Vars.Huge.ScreenPixel[1] = &Y;
    Context->Vars.Huge.Pixel[0] = &Re;
    Context->Vars.Huge.Pixel[1] = &Im;
    FloatType = configuration.FloatType();
  }
  ~TMapContext() { FreeRunTimeContext(Context); }
  // Static because the initializer list calls it while the object is still being built. The clamp
  // keeps the digit count of the four numbers within the supported range.
  static int32_t Digits(const TFloatConfiguration& configuration) {
    return ClampPrecisionDigits(configuration.Precision());
  }
  // Each float type has its own pair of screen coordinates in the context, and only the pair of
  // the configured type is filled. In the arbitrary case X and Y are written directly, which the
  // context sees through its pointers.
  void SetPixel(int32_t x, int32_t y) {
    if (FloatType == ftDouble) {
      Context->Vars.Double.ScreenPixel[0] = x;
      Context->Vars.Double.ScreenPixel[1] = y;
    } else if (FloatType == ftExtended) {
      Context->Vars.Extended.ScreenPixel[0] = x;
      Context->Vars.Extended.ScreenPixel[1] = y;
    } else {
      X.SetInteger(x);
      Y.SetInteger(y);
    }
  }
  TRunTimeContext* Context;
  THugeFloatMath X, Y, Re, Im;
  uint8_t FloatType;
};

// ---- precision

TEST(MappingPrecision, LocationDigitsFollowSizeAndMagnification) {
  // The expected values follow round(log10(larger side)) + round(log10(magnification)) + 2. For
  // 800 pixels at 1e14 that is 3 + 14 + 2 = 19. At 1e-9 and 1000 pixels the sum is 3 - 9 + 2 = -4,
  // which the floor raises to 5.
  EXPECT_EQ(LocationDigits(800, 600, 1), 5) << "round(log10 800) + 2, at least 5";
  EXPECT_EQ(LocationDigits(800, 600, 1e14L), 19);
  EXPECT_EQ(LocationDigits(600, 800, 1e14L), 19) << "the larger side counts";
  EXPECT_EQ(LocationDigits(1000, 10, 1e20L), 25);
  EXPECT_EQ(LocationDigits(1000, 10, 1e-9L), 5);
  // Here the count is the magnification's power of ten plus 10, so 1e100 gives 110. Magnifications
  // below 1 do not lower it: 1e-20 still gives 10.
  EXPECT_EQ(HugePrecisionForMagnification(1e100L), 110);
  EXPECT_EQ(HugePrecisionForMagnification(1), 10);
  EXPECT_EQ(HugePrecisionForMagnification(1e-20L), 10);
}

// Digits is 64 bits wide while Clamped is 32, so a request can lie far outside the range that the
// result is clamped to.
struct TChoiceCase {
  const char* Name;
  int64_t Digits;
  int32_t Setting;
  uint8_t FloatType;
  int32_t Clamped;
};

class MappingPrecisionChoice : public testing::TestWithParam<TChoiceCase> {};

TEST_P(MappingPrecisionChoice, SwitchesAtTheDigitCounts) {
  const TPrecisionChoice choice = ChoosePrecision(GetParam().Digits, GetParam().Setting);
  EXPECT_EQ(choice.FloatType, GetParam().FloatType);
  EXPECT_EQ(choice.Digits, GetParam().Clamped);
}

// The cases sit on both sides of each switch: up to 16 digits double, 17 to 20 extended, from 21
// arbitrary. The setting overrides the type but not the count: apNever keeps 21 digits on
// extended, and apAlways takes arbitrary even for 5. The count is held between 2 and 16384, so the
// last case, a sum of 36768, ends at 16384.
INSTANTIATE_TEST_SUITE_P(
    Cases, MappingPrecisionChoice,
    testing::Values(TChoiceCase{"Sixteen", 16, apWhenNecessary, ftDouble, 16},
                    TChoiceCase{"Seventeen", 17, apWhenNecessary, ftExtended, 17},
                    TChoiceCase{"Twenty", 20, apWhenNecessary, ftExtended, 20},
                    TChoiceCase{"TwentyOne", 21, apWhenNecessary, ftArbitrary, 21},
                    TChoiceCase{"TwentyOneNever", 21, apNever, ftExtended, 21},
                    TChoiceCase{"FiveAlways", 5, apAlways, ftArbitrary, 5},
                    TChoiceCase{"NegativeClampsToTwo", -16379, apWhenNecessary, ftDouble, 2},
                    TChoiceCase{"OneBelowTheFloor", 1, apAlways, ftArbitrary, 2},
                    TChoiceCase{"TheCap", 16384, apWhenNecessary, ftArbitrary, 16384},
                    TChoiceCase{"OnePastTheCap", 16385, apWhenNecessary, ftArbitrary, 16384},
                    TChoiceCase{"FarPastTheCap", 4000 + 16384 + 16384, apWhenNecessary, ftArbitrary, 16384}),
    [](const testing::TestParamInfo<TChoiceCase>& info) { return std::string(info.param.Name); });

TEST(MappingPrecision, TransformationsAddTheirDigits) {
  TMappingFixture f;
  EXPECT_EQ(f.Mapping.TransformsPrecision(), 0) << "no transformation asks for nothing";
  for (int i = 0; i < 3; ++i) f.Mapping.AddTransform(f.Mapping.CreateTransform());
  // The item between these two keeps its initial precision and adds nothing, so the sum is 30 + 12
  // = 42. The digits are added, not reduced to the largest, because each transformation can use up
  // precision of its own.
  f.Mapping.Transforms().Items(0)->SetPrecision(30);
  f.Mapping.Transforms().Items(2)->SetPrecision(12);
  EXPECT_EQ(f.Mapping.TransformsPrecision(), 42);
  EXPECT_TRUE(f.Mapping.TransformsRenderable());
  // One transformation that cannot be rendered is enough to make the whole list unrenderable.
  f.Mapping.Transforms().Items(1)->SetRenderable(false);
  EXPECT_FALSE(f.Mapping.TransformsRenderable());
}

// ---- scale

TEST(Mapping, ScaleOfAFourByThreeFrameIsTheSameFromEitherSide) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  f.Mapping.Magnification().SetText("2.5");
  // Both sides give 0.002 units per pixel: 4 / 2000 and 3 / 1500. For other shapes the larger
  // quotient wins, so that the full 4 by 3 area fits in the image. At 1000 by 300 that is 3 / 750
  // = 0.004, not 4 / 2500 = 0.0016.
  EXPECT_EQ(f.Mapping.Scale(), 4.0L / (2.5L * 800));
  EXPECT_EQ(f.Mapping.Scale(), 3.0L / (2.5L * 600));
  f.Mapping.SetImageSize(1000, 300);
  EXPECT_EQ(f.Mapping.Scale(), 3.0L / (2.5L * 300)) << "wider than 4:3: the height spans 3 units";
  f.Mapping.SetImageSize(300, 1000);
  EXPECT_EQ(f.Mapping.Scale(), 4.0L / (2.5L * 300)) << "taller: the width spans 4 units";
}

TEST(Mapping, NothingIsScaledWithoutAnImage) {
  TMappingFixture f;
  f.Mapping.Magnification().SetText("2");
  // Before SetImageSize both sides are zero. The scale must then be 0 instead of a division by
  // zero, and one side of zero is enough for that.
  EXPECT_EQ(f.Mapping.Scale(), 0);
  f.Mapping.SetImageSize(0, 600);
  EXPECT_EQ(f.Mapping.Scale(), 0);
}

// ---- the middle pixel

struct TCentreCase {
  const char* Name;
  int32_t Width, Height;
  uint8_t FloatType;
};

class MappingCentre : public testing::TestWithParam<TCentreCase> {};

// The middle pixel has an offset of zero, and zero stays zero under any rotation, stretch or skew.
// The centre must therefore come out exactly, without a tolerance, although all these values are
// set to something unusual here.
TEST_P(MappingCentre, MapsExactlyToTheCentre) {
  const TCentreCase& c = GetParam();
  TMappingFixture f;
  f.Mapping.SetImageSize(c.Width, c.Height);
  const std::string re = "-0.7436438870371587048279821439", im = "0.1318259042053988083041509614";
  ReadMapping(f.Mapping, "mapping:\r\n  center=" + re + "/" + im + " magn=3e7 angle=33.5 stretch=1.7 skew=-12");
  // Set after reading the text and before building the context, because TMapContext takes its type
  // and digit count from the configuration as it stands then.
  f.Mapping.SetFloatType(c.FloatType, 40);
  TMapContext m(f.Mapping.FloatConfiguration());
  // Integer division defines the middle for odd sizes as well: 801 by 601 gives pixel 400, 300,
  // and 3 by 5 gives 1, 2.
  m.SetPixel(c.Width / 2, c.Height / 2);
  f.Mapping.Mapper().Map(*m.Context);
  if (c.FloatType == ftDouble) {
    // The centre has 28 decimals, more than a double or an extended holds. The expected value is
    // therefore the text rounded to the same type.
    EXPECT_EQ(m.Context->Vars.Double.Pixel[0], static_cast<double>(TextToFloat(re)));
    EXPECT_EQ(m.Context->Vars.Double.Pixel[1], static_cast<double>(TextToFloat(im)));
  } else if (c.FloatType == ftExtended) {
    EXPECT_EQ(m.Context->Vars.Extended.Pixel[0], TextToFloat(re));
    EXPECT_EQ(m.Context->Vars.Extended.Pixel[1], TextToFloat(im));
  } else {
    THugeFloatMath expectedRe(40), expectedIm(40);
    expectedRe.Parse(re);
    expectedIm.Parse(im);
    EXPECT_TRUE(m.Re.Equals(expectedRe)) << m.Re.ToString();
    EXPECT_TRUE(m.Im.Equals(expectedIm)) << m.Im.ToString();
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MappingCentre,
                         testing::Values(TCentreCase{"EvenDouble", 800, 600, ftDouble},
                                         TCentreCase{"OddDouble", 801, 601, ftDouble},
                                         TCentreCase{"EvenExtended", 640, 480, ftExtended},
                                         TCentreCase{"OddExtended", 3, 5, ftExtended},
                                         TCentreCase{"EvenArbitrary", 200, 100, ftArbitrary},
                                         TCentreCase{"OddArbitrary", 201, 99, ftArbitrary}),
                         [](const testing::TestParamInfo<TCentreCase>& info) { return std::string(info.param.Name); });

TEST(Mapping, AQuarterTurnPutsThePixelRightOfTheCentreAbove) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  ReadMapping(f.Mapping, "mapping:\r\n  center=0.25/-0.5 magn=2 angle=90");
  TMapContext m(f.Mapping.FloatConfiguration());
  m.SetPixel(401, 300);
  f.Mapping.Mapper().Map(*m.Context);
  // The scale is 4 / (2 * 800) = 0.0025. One pixel to the right, turned by 90 degrees, becomes one
  // step up, so the imaginary part is -0.5 + 0.0025 = -0.4975. The real part gets a tolerance
  // because the cosine of a quarter turn need not come out as exactly zero.
  const double scale = static_cast<double>(f.Mapping.Scale());
  EXPECT_NEAR(m.Context->Vars.Double.Pixel[0], 0.25, 1e-15);
  EXPECT_DOUBLE_EQ(m.Context->Vars.Double.Pixel[1], -0.5 + scale);
}

TEST(Mapping, ArbitraryPrecisionKeepsDigitsBeyondExtended) {
  TMappingFixture f;
  f.Mapping.SetImageSize(100, 100);
  ReadMapping(f.Mapping, "mapping:\r\n  center=1.00000000000000000000000000000003/0 magn=1e30");
  // A side of 100 pixels at 1e30 asks for 2 + 30 + 2 = 34 digits, well past the 20 that extended
  // serves.
  const TPrecisionChoice choice = ChoosePrecision(f.Mapping.GetLocationDigits());
  ASSERT_EQ(choice.FloatType, ftArbitrary);
  f.Mapping.SetFloatType(choice.FloatType, choice.Digits);
  TMapContext m(f.Mapping.FloatConfiguration());
  m.SetPixel(51, 50);  // one pixel right: + scale = 4e-32
  f.Mapping.Mapper().Map(*m.Context);
  THugeFloatMath expected(choice.Digits);
  // The centre lies 3e-32 above 1 and the pixel adds 4e-32, so the last digit becomes 7. An
  // extended number near 1 resolves only about 1e-19 and would lose both.
  expected.Parse("1.00000000000000000000000000000007");
  // Subtracting in arbitrary precision first leaves a tiny difference that an extended can hold.
  // Converting both numbers before subtracting would round each of them to 1.
  THugeFloatMath difference(m.Re);
  difference.Subtract(expected);
  EXPECT_LT(std::fabs(difference.GetExtended()), 1e-35L) << "a hundredth of a pixel: " << m.Re.ToString();
}

// ---- changes

TEST(Mapping, AValueEditStopsTheCalculationBeforeTheMapperIsPreparedAgain) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  // Records the scale as it is at the moment of the notification, which shows whether the handler
  // ran before or after the mapper took the new value.
  struct TProbe {
    TMapping* Mapping;
    std::vector<long double> ScalesSeen;
    void Before(TObject*) { ScalesSeen.push_back(Mapping->Scale()); }
  } probe{&f.Mapping, {}};
  f.Mapping.OnBeforeChange = [&probe](TObject* sender) { probe.Before(sender); };
  const long double before = f.Mapping.Scale();
  f.Mapping.Magnification().SetText("4");
  ASSERT_FALSE(probe.ScalesSeen.empty());
  // Only the first notification counts, since an edit may send more than one. It must still see
  // the old scale, 4 / 800 = 0.005; afterwards the scale is 0.00125. Exact comparison works
  // because dividing by 4 only changes the exponent.
  EXPECT_EQ(probe.ScalesSeen.front(), before);
  EXPECT_EQ(f.Mapping.Scale(), before / 4);
}

// The calculation runs the transformation list: it must stop before the list changes under it.
TEST(Mapping, ChangesOfTheTransformationListStopTheCalculationFirst) {
  TMappingFixture f;
  struct TProbe {
    TMapping* Mapping;
    std::vector<int32_t> CountsSeen;
    void Before(TObject*) { CountsSeen.push_back(Mapping->Transforms().Count()); }
  } probe{&f.Mapping, {}};
  f.Mapping.OnBeforeChange = [&probe](TObject* sender) { probe.Before(sender); };
  // The cases run in order on one mapping and build on each other: the list grows from 0 to 2,
  // keeps 2 through the move and then loses one. Inserting or reordering a case changes the
  // expected counts of those after it.
  const struct {
    const char* Change;
    void (*Act)(TMapping&);
    int32_t CountBefore;
  } cases[] = {
      {"add", [](TMapping& m) { m.AddTransform(m.CreateTransform()); }, 0},
      {"add another", [](TMapping& m) { m.AddTransform(m.CreateTransform()); }, 1},
      {"move", [](TMapping& m) {
         // MoveSelected acts on the selection, so exactly the second item is selected first. The
         // count stays 2 either way; for this case the proof is that the handler was called at
         // all.
         m.Transforms().Items(0)->SetSelected(false);
         m.Transforms().Items(1)->SetSelected(true);
         m.Transforms().MoveSelected(1, 0);
       }, 2},
      {"delete", [](TMapping& m) { m.Transforms().Delete(0); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    probe.CountsSeen.clear();
    c.Act(f.Mapping);
    ASSERT_FALSE(probe.CountsSeen.empty()) << "the calculation was not stopped";
    EXPECT_EQ(probe.CountsSeen.front(), c.CountBefore) << "stopped after the list changed";
  }
}

TEST(Mapping, ValueChangesCarryTheirUndoCaptions) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  struct TProbe {
    std::vector<std::string> Captions;
    void Undoable(TObject*, const std::string& caption) { Captions.push_back(caption); }
  } probe;
  f.Mapping.OnUndoableChange = [&probe](TObject* sender, const std::string& caption) {
    probe.Undoable(sender, caption);
  };
  // One call gives one caption, even where it sets two values, as with both parts of the centre or
  // both image sides. The first SetImageSize came before the handler was attached and so is not in
  // the list.
  f.Mapping.Center().SetTexts("1", "2");
  f.Mapping.Magnification().SetText("3");
  f.Mapping.Angle().SetText("10");
  f.Mapping.Stretch().SetText("2");
  f.Mapping.Skew().SetText("5");
  f.Mapping.SetImageSize(400, 300);
  EXPECT_EQ(probe.Captions, (std::vector<std::string>{"Center", "Magnification", "Rotation Angle", "Stretch",
                                                      "Skew Angle", "Image Size"}));
}

// ---- texts

TEST(Mapping, AngleTextDropsTrailingZeros) {
  EXPECT_EQ(AngleText(45.5L), "45.5");
  EXPECT_EQ(AngleText(90), "90");
  EXPECT_EQ(AngleText(0), "0");
  // Two limits apply together: at most four decimals and at most eight significant digits.
  // -12.345678 is cut by the first to -12.3457, and 123456.789 by the second to 123456.79.
  EXPECT_EQ(AngleText(-12.345678L), "-12.3457");
  EXPECT_EQ(AngleText(1234.56789L), "1234.5679");
  EXPECT_EQ(AngleText(123456.789L), "123456.79") << "eight significant digits";
}

TEST(Mapping, TextRoundTripsAndWritesDefaultsOnlyWhenKeyed) {
  TMappingFixture f;
  ReadMapping(f.Mapping, "mapping:\r\n  center=-0.5/0.25 magn=12.5 angle=30 stretch=1 skew=0");
  EXPECT_EQ(f.Mapping.Center().GetRealText(), "-0.5");
  EXPECT_EQ(f.Mapping.Magnification().GetText(), "12.5");
  const std::string text = WriteMapping(f.Mapping);
  EXPECT_NE(text.find("mapping:"), std::string::npos);
  EXPECT_NE(text.find("center=-0.5/0.25"), std::string::npos) << text;
  EXPECT_NE(text.find("angle=30"), std::string::npos);
  EXPECT_EQ(text.find("stretch"), std::string::npos) << "stretch 1 is the default";
  EXPECT_EQ(text.find("skew"), std::string::npos) << "skew 0 is the default";
  TMappingFixture g;
  // The written text already ends with a line break, so it is wrapped here without the extra one
  // that MappingReaderOf adds.
  auto reader = TParReader::CreateFromText("Test {\r\n" + text + "}\r\n");
  g.Mapping.ReadFromPar(*reader, TMapping::OpaqueBlack);
  // Comparing the second writing with the first covers the values together, including the defaults
  // that were left out and had to be restored by reading.
  EXPECT_EQ(WriteMapping(g.Mapping), text);
  // With mwLocationOnly the section carries another label, location instead of mapping. The reader
  // accepts both, as the next test shows.
  EXPECT_NE(WriteMapping(f.Mapping, mwLocationOnly).find("location:"), std::string::npos);
}

TEST(Mapping, MissingKeysTakeTheirDefaults) {
  TMappingFixture f;
  ReadMapping(f.Mapping, "mapping:\r\n  center=1/1 magn=5 angle=7 stretch=3 skew=4");
  // The second read does not build on the first: each key it lacks goes back to its default. The
  // unknown key is passed over without an error.
  ReadMapping(f.Mapping, "location:\r\n  unknown=1");
  EXPECT_EQ(f.Mapping.Center().GetRealText(), "0");
  EXPECT_EQ(f.Mapping.Magnification().GetText(), "1");
  EXPECT_EQ(f.Mapping.Angle().GetText(), "0");
  EXPECT_EQ(f.Mapping.Stretch().GetText(), "1");
  EXPECT_EQ(f.Mapping.Skew().GetText(), "0");
}

TEST(Mapping, ReaderErrors) {
  TMappingFixture f;
  EXPECT_THROW(ReadMapping(f.Mapping, "layer:\r\n  magn=1"), EInvalidParFile) << "another label";
  EXPECT_THROW(ReadMapping(f.Mapping, "mapping:\r\n  transforms=two"), EInvalidParFile);
  // A count in the mapping section is binding: with transforms=2, both three sections and one
  // section are errors. Negative counts are refused whether or not sections follow, so -1 does not
  // work as an open count.
  EXPECT_THROW(ReadMapping(f.Mapping, "mapping:\r\n  transforms=2\r\ntransform:\r\n  enabled=no\r\n"
                                      "transform:\r\n  enabled=no\r\ntransform:\r\n  enabled=no"),
               EInvalidParFile)
      << "more sections than the count";
  EXPECT_THROW(ReadMapping(f.Mapping, "mapping:\r\n  transforms=2\r\ntransform:\r\n  enabled=no"), EInvalidParFile)
      << "fewer sections than the count";
  EXPECT_THROW(ReadMapping(f.Mapping, "mapping:\r\n  transforms=-2"), EInvalidParFile) << "a negative count";
  EXPECT_THROW(ReadMapping(f.Mapping, "mapping:\r\n  transforms=-1\r\ntransform:\r\n  enabled=no"), EInvalidParFile);
}

TEST(Mapping, ValuesOutOfTheirRangesAreRefusedAndKeepTheirValue) {
  TMappingFixture f;
  ReadMapping(f.Mapping, "mapping:\r\n  magn=5 skew=30 stretch=2");
  // A refused value differs from a missing one: a missing key resets to the default, while a value
  // out of range leaves the earlier one, here 5, 30 and 2.
  ReadMapping(f.Mapping, "mapping:\r\n  magn=0 skew=90 stretch=1e101");
  EXPECT_EQ(f.Mapping.Magnification().GetText(), "5");
  EXPECT_EQ(f.Mapping.Skew().GetText(), "30");
  EXPECT_EQ(f.Mapping.Stretch().GetText(), "2");
  // The skew limit of 90 degrees itself is excluded, but -89.9999 is accepted. 1e4000 is beyond a
  // double and still within an extended.
  ReadMapping(f.Mapping, "mapping:\r\n  magn=1e4000 skew=-89.9999");
  EXPECT_EQ(f.Mapping.Magnification().GetText(), "1e4000");
  EXPECT_EQ(f.Mapping.Skew().GetText(), "-89.9999");
}

TEST(Mapping, AMappingSectionSetsTheTransformationCount) {
  TMappingFixture f;
  for (int i = 0; i < 4; ++i) f.Mapping.AddTransform(f.Mapping.CreateTransform());
  ASSERT_EQ(f.Mapping.Transforms().Count(), 4);
  // With a count in the mapping section, the text replaces the list: four transformations become
  // two. The second section does not mention enabled, so that one is on.
  ReadMapping(f.Mapping, "mapping:\r\n  transforms=2\r\ntransform:\r\n  enabled=no\r\ntransform:\r\n  solid=4278190335");
  ASSERT_EQ(f.Mapping.Transforms().Count(), 2);
  EXPECT_FALSE(f.Mapping.Transforms().Items(0)->IsEnabled());
  EXPECT_TRUE(f.Mapping.Transforms().Items(1)->IsEnabled());
  EXPECT_EQ(f.Mapping.Transforms().Items(1)->SolidColor().GetColor(), 4278190335u);
  const std::string text = WriteMapping(f.Mapping);
  EXPECT_NE(text.find("transforms=2"), std::string::npos) << text;
  EXPECT_NE(text.find("enabled=no"), std::string::npos);
  // The search for the bare word also rules out the transforms count in the location section, not
  // just the transformation sections.
  EXPECT_EQ(WriteMapping(f.Mapping, mwLocationOnly).find("transform"), std::string::npos);
}

TEST(Mapping, WriteFlagsChooseTransformationsAndFileNames) {
  TMappingFixture f;
  const test::TempFolder folder;
  std::filesystem::create_directory(folder / "formulas");
  const std::string one = folder / "formulas/one.uxf", two = folder / "formulas/two.uxf";
  test::WriteFile(one, "One {\ntransform:\n  #pixel = #pixel * 2\n}\n");
  test::WriteFile(two, "Two {\ntransform:\n  #pixel = #pixel * 3\n}\n");
  f.Mapping.AddTransformEntry(one, "One");
  f.Mapping.AddTransformEntry(two, "Two");
  // Each goes in at the current one: Two stands before One.
  ASSERT_EQ(f.Mapping.Transforms().Items(0)->EntryName(), "Two");
  f.Mapping.Transforms().Items(0)->SetSelected(true);
  f.Mapping.Transforms().Items(1)->SetSelected(false);
  // Selecting transformations leaves out the mapping section altogether, so the whole output can
  // be compared. Values at their defaults, such as enabled, are not written either.
  const std::string selected = WriteMapping(f.Mapping, mwSelectedTransforms | mwFileNamesWithoutFolder);
  EXPECT_EQ(selected, "transform:\r\n  filename=\"two.uxf\" entry=\"Two\"\r\n");
  const std::string all = WriteMapping(f.Mapping);
  EXPECT_NE(all.find("filename=\"" + one + "\""), std::string::npos) << all;
  EXPECT_NE(all.find("filename=\"" + two + "\""), std::string::npos);
  // A missing entry leaves the list as it was.
  EXPECT_THROW(f.Mapping.AddTransformEntry(two, "Three"), EEntryError);
  EXPECT_EQ(f.Mapping.Transforms().Count(), 2);
}

TEST(Mapping, ConstantsReachEveryTransformationAndEveryNewOne) {
  TMappingFixture f;
  f.Mapping.AddTransform(f.Mapping.CreateTransform());
  f.Mapping.Constants().SetMaxIter(77);
  f.Mapping.Constants().SetWidth(640);
  EXPECT_EQ(f.Mapping.Transforms().Items(0)->Constants().MaxIter(), 77);
  EXPECT_EQ(f.Mapping.Transforms().Items(0)->Constants().Width(), 640);
  // The new transformation is not in the list yet, so its constants must come from CreateTransform
  // itself and not from the insertion.
  std::unique_ptr<TTransform> fresh = f.Mapping.CreateTransform();
  EXPECT_EQ(fresh->Constants().MaxIter(), 77);
  EXPECT_EQ(fresh->Constants().Width(), 640);
}

TEST(Mapping, EmptyTransformSectionsReadBack) {
  TMappingFixture f;
  // Without a mapping section there is no count to match, and a section may have no keys at all,
  // even at the very end of the text. Each label still makes one transformation.
  ReadMapping(f.Mapping, "transform:\r\ntransform:\r\n  enabled=no\r\ntransform:");
  ASSERT_EQ(f.Mapping.Transforms().Count(), 3);
  EXPECT_TRUE(f.Mapping.Transforms().Items(0)->IsEnabled());
  EXPECT_FALSE(f.Mapping.Transforms().Items(1)->IsEnabled());
  const std::string text = WriteMapping(f.Mapping);
  TMappingFixture g;
  auto reader = TParReader::CreateFromText("Test {\r\n" + text + "}\r\n");
  g.Mapping.ReadFromPar(*reader, TMapping::OpaqueBlack);
  EXPECT_EQ(WriteMapping(g.Mapping), text);
}

TEST(Mapping, TransformSectionsInsertAtTheCurrentTransformation) {
  TMappingFixture f;
  for (int i = 0; i < 3; ++i) f.Mapping.AddTransform(f.Mapping.CreateTransform());
  f.Mapping.SelectTransformIndex(1);
  // The address is kept so that the object itself can be followed: equal contents could not tell
  // it from the sections inserted before it.
  TTransform* second = f.Mapping.Transforms().Items(1);
  // Without a mapping section, the text adds to the list instead of replacing it. The two new ones
  // take places 1 and 2 and push the current one from 1 to 3.
  ReadMapping(f.Mapping, "transform:\r\n  enabled=no\r\ntransform:\r\n  enabled=no");
  ASSERT_EQ(f.Mapping.Transforms().Count(), 5);
  EXPECT_FALSE(f.Mapping.Transforms().Items(1)->IsEnabled());
  EXPECT_FALSE(f.Mapping.Transforms().Items(2)->IsEnabled());
  EXPECT_EQ(f.Mapping.Transforms().Items(3), second);
  EXPECT_EQ(f.Mapping.CurrentTransform(), second) << "the current transformation keeps its object";
}

TEST(Mapping, CompiledTransformationsRunInOrderEachOnItsOwnBlock) {
  TMappingFixture f;
  const test::TempFolder folder;
  const std::string file = folder / "shift.uxf";
  test::WriteFile(file,
                  "Shift {\nglobal:\n  complex shift = @offset * 2\ntransform:\n  #pixel = #pixel + shift\n"
                  "default:\n  complex param offset\n    default = (1, 2)\n  endparam\n}\n");
  f.Mapping.SetImageSize(1, 1);
  f.Mapping.AddTransformEntry(file, "Shift");
  f.Mapping.AddTransformEntry(file, "Shift");
  // Both transformations come from the same entry but hold their own parameter values. Changing
  // the second leaves the first at the default (1, 2).
  f.Mapping.Transforms().Items(1)->Params().Find("offset", nsParameters)->Value()->SetValueText("0.5/0");
  const int32_t size = f.Mapping.Transforms().Items(0)->ComputeDataSize();
  ASSERT_GE(size, 32) << "the reserved word and the complex variable";
  TMapContext m(f.Mapping.FloatConfiguration());
  // PrepareCompute reserves the data blocks that the GLOBAL code fills and MapPixel later reads,
  // so these calls must keep this order.
  f.Mapping.PrepareCompute(*m.Context);
  EXPECT_EQ(m.Context->StorageUsed, 16 + 2 * size);
  // Each GLOBAL works out its own shift; sharing a block, the second would overwrite the first's.
  f.Mapping.RunTransformGlobals(*m.Context);
  m.SetPixel(0, 0);
  EXPECT_EQ(f.Mapping.MapPixel(*m.Context), 0);
  // The single pixel of a 1 by 1 image maps to the centre, 0. The first shift is (1, 2) * 2 = (2,
  // 4), the second (0.5, 0) * 2 = (1, 0), and together they move the pixel to (3, 4).
  EXPECT_EQ(m.Context->Vars.Double.Pixel[0], 3);
  EXPECT_EQ(m.Context->Vars.Double.Pixel[1], 4);
  f.Mapping.FinishCompute(*m.Context);
  EXPECT_EQ(m.Context->StorageUsed, 0);
}

TEST(Mapping, AddingPastTheLimitChangesNothing) {
  TMappingFixture f;
  // The list is filled through Insert directly and before the probe is attached, so the probe
  // counts only what the refused addition does.
  for (int i = 0; i < MaxTransformCount; ++i) f.Mapping.Transforms().Insert(i, f.Mapping.CreateTransform());
  f.Mapping.SelectTransformIndex(5);
  struct TProbe {
    int Changes = 0;
    void Undoable(TObject*, const std::string&) { ++Changes; }
  } probe;
  f.Mapping.OnUndoableChange = [&probe](TObject* sender, const std::string& caption) {
    probe.Undoable(sender, caption);
  };
  const test::TempFolder folder;
  const std::string twist = folder / "twist.uxf";
  test::WriteFile(twist, "Twist {\ntransform:\n  #pixel = #pixel * #pixel\n}\n");
  // The refusal must come before any change: the count, the current index and the undo
  // notifications all stay as they were.
  EXPECT_THROW(f.Mapping.AddTransformEntry(twist, "Twist"), ETransformListError);
  EXPECT_EQ(f.Mapping.Transforms().Count(), MaxTransformCount);
  EXPECT_EQ(f.Mapping.CurrentTransformIndex(), 5);
  EXPECT_EQ(probe.Changes, 0);
  f.Mapping.Transforms().Delete(0);
  f.Mapping.AddTransformEntry(twist, "Twist");
  EXPECT_EQ(f.Mapping.Transforms().Count(), MaxTransformCount);
  EXPECT_EQ(f.Mapping.CurrentTransform()->EntryName(), "Twist");
  EXPECT_EQ(f.Mapping.CurrentTransformIndex(), 4) << "inserted at the current index, which moved up by the deletion";
}

TEST(Mapping, PastingAtTheCurrentFrameFillsTheSelectedTransformations) {
  TMappingFixture f;
  for (int i = 0; i < 3; ++i) f.Mapping.Transforms().Insert(i, f.Mapping.CreateTransform());
  f.Mapping.Transforms().Items(0)->SetSelected(true);
  f.Mapping.Transforms().Items(2)->SetSelected(true);
  auto reader = MappingReaderOf("transform:\r\n  enabled=no\r\ntransform:\r\n  enabled=no\r\ntransform:\r\n  enabled=no");
  // With value-only reading, sections fill the selected transformations in list order instead of
  // being inserted. The first goes to item 0, the second to item 2, and the third finds no
  // selected one left. Item 1 is not selected and stays enabled.
  reader->SetValueOnly(true);
  f.Mapping.ReadFromPar(*reader, TMapping::OpaqueBlack);
  ASSERT_EQ(f.Mapping.Transforms().Count(), 4) << "one section more than the selection: a new one at the end";
  EXPECT_FALSE(f.Mapping.Transforms().Items(0)->IsEnabled());
  EXPECT_TRUE(f.Mapping.Transforms().Items(1)->IsEnabled());
  EXPECT_FALSE(f.Mapping.Transforms().Items(2)->IsEnabled());
  EXPECT_FALSE(f.Mapping.Transforms().Items(3)->IsEnabled());
}

TEST(Mapping, AMissingSolidColourTakesTheLayerDefault) {
  TMappingFixture f;
  auto reader = MappingReaderOf("mapping:\r\n  transforms=1\r\ntransform:\r\n  enabled=yes");
  // The second argument is the colour for sections without a solid key. Writing compares against
  // opaque black and not against this argument, so the colour appears in the text and survives a
  // later read with another default.
  f.Mapping.ReadFromPar(*reader, 0xFF0000FFu);
  EXPECT_EQ(f.Mapping.Transforms().Items(0)->SolidColor().GetColor(), 0xFF0000FFu);
  EXPECT_NE(WriteMapping(f.Mapping).find("solid="), std::string::npos) << "differs from opaque black";
}

// ---- corners

TEST(Mapping, CornersAndLocationConvertBothWays) {
  TMappingFixture f;
  f.Mapping.SetImageSize(640, 400);
  ReadMapping(f.Mapping, "mapping:\r\n  center=-1.25/0.375 magn=20 angle=25 stretch=1.5 skew=10");
  // Corners are worked out on demand after a location change, so they must be brought up to date
  // before their texts are read.
  f.Mapping.UpdateCornersIfStale();
  EXPECT_FALSE(f.Mapping.CornersStale());
  TMappingFixture g;
  g.Mapping.SetImageSize(640, 400);
  // Three corners are enough to fix centre, magnification, angle, stretch and skew. The location
  // of the second mapping follows from these edits alone; it never reads the first mapping's text.
  g.Mapping.Corner(2).SetTexts(f.Mapping.Corner(2).GetRealText(), f.Mapping.Corner(2).GetImagText());
  g.Mapping.Corner(1).SetTexts(f.Mapping.Corner(1).GetRealText(), f.Mapping.Corner(1).GetImagText());
  g.Mapping.Corner(0).SetTexts(f.Mapping.Corner(0).GetRealText(), f.Mapping.Corner(0).GetImagText());
  EXPECT_NEAR(g.Mapping.Center().GetReal(), -1.25L, 1e-9L) << "corners carry 11 digits at magnification 20";
  EXPECT_NEAR(g.Mapping.Center().GetImag(), 0.375L, 1e-9L);
  EXPECT_NEAR(g.Mapping.Magnification().GetValue(), 20, 1e-5);
  EXPECT_EQ(g.Mapping.Angle().GetText(), "25");
  EXPECT_EQ(g.Mapping.Stretch().GetText(), "1.5");
  EXPECT_EQ(g.Mapping.Skew().GetText(), "10");
}

TEST(Mapping, ATopEdgeOfLengthZeroGivesStretchOne) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  f.Mapping.Corner(0).SetTexts("0.5", "0.5");
  f.Mapping.Corner(2).SetTexts("1", "0");
  // This last edit puts corner 1 on corner 0. The stretch cannot be taken from an edge without
  // length, so it falls back to 1.
  f.Mapping.Corner(1).SetTexts("0.5", "0.5");
  EXPECT_EQ(f.Mapping.Stretch().GetText(), "1");
}

TEST(Mapping, CornerPrecisionOfIdenticalCornersIsFourThousand) {
  TMappingFixture f;
  // Identical corners have no distance from which a digit count could be derived, so a fixed 4000
  // is returned. Once the corners are 0.1 apart the result drops to 80.
  for (int i = 0; i < 3; ++i) f.Mapping.Corner(i).SetTexts("0.1", "0.2");
  EXPECT_EQ(f.Mapping.CornerPrecision(), 4000);
  f.Mapping.Corner(0).SetTexts("0.1", "0.3");
  f.Mapping.Corner(1).SetTexts("0.2", "0.3");
  EXPECT_EQ(f.Mapping.CornerPrecision(), 80);
}

TEST(Mapping, PixelsAndLocationsConvertBothWays) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  ReadMapping(f.Mapping, "mapping:\r\n  center=-0.75/0.1 magn=1e20 angle=-40 stretch=0.8 skew=20");
  // At 1e20 a pixel is 4 / (1e20 * 800) = 5e-23 wide, far below what a double can resolve near
  // 0.75. The location is therefore held as a TComplexValue, and only the pixel coordinates are
  // doubles.
  TComplexValue location;
  f.Mapping.PixelToLocation(location, 123, 456);
  double x = 0, y = 0;
  f.Mapping.LocationToPixel(location, x, y);
  EXPECT_NEAR(x, 123, 1e-6);
  EXPECT_NEAR(y, 456, 1e-6);
  f.Mapping.PixelToLocation(location, 400, 300);
  EXPECT_EQ(location.GetRealText(), "-0.75");
}

TEST(Mapping, AStillLocationHasNoCornerMotion) {
  TMappingFixture f;
  f.Mapping.SetImageSize(800, 600);
  ReadMapping(f.Mapping, "mapping:\r\n  center=-0.75/0.1 magn=300 angle=15");
  TMapping::TMotion motion[4];
  // The controller is shared state, so after collecting the motion of the four corners its frame
  // must again be 1.
  f.Mapping.GetCornerLocations(TRect{10, 20, 700, 500}, motion);
  for (const auto& m : motion) {
    EXPECT_NEAR(m.X, 0, 1e-6);
    EXPECT_NEAR(m.Y, 0, 1e-6);
  }
  EXPECT_EQ(f.Controller.GetCurrentFrame(), 1) << "the frame is put back";
}

// ---- transformations per pixel

// TRANSFORM code that makes the pixel solid.
void EmitSolidTransform(TTransform& transform) {
  TExecutableCodeAssembler& code = transform.TransformCode();
  code.EmitEntry();
  // The generated code sets the Solid field of the context, addressed through r15. MapPixel then
  // reports the pixel as solid.
  code.Assembler().MovMemImm(w8, MakeBaseOperand(r15, ctx::Solid), 1);
  code.EmitExit();
}

TEST(Mapping, TheFirstEnabledSolidTransformationGivesThePixelItsColour) {
  StartExecutableCode();
  TMappingFixture f;
  f.Mapping.SetImageSize(10, 10);
  for (int i = 0; i < 3; ++i) f.Mapping.Transforms().Insert(i, f.Mapping.CreateTransform());
  EmitSolidTransform(*f.Mapping.Transforms().Items(1));
  EmitSolidTransform(*f.Mapping.Transforms().Items(2));
  // The first transformation has no code but claims 48 bytes, which makes the size of the data
  // block predictable.
  f.Mapping.Transforms().Items(0)->SetComputeDataSize(48);
  TMapContext m(f.Mapping.FloatConfiguration());
  f.Mapping.PrepareCompute(*m.Context);
  ASSERT_NE(m.Context->Common.TransformData, nullptr);
  EXPECT_EQ(m.Context->Common.MappingScale, f.Mapping.Scale());
  EXPECT_EQ(m.Context->Common.ImageWidth, 10);
  f.Mapping.RunTransformGlobals(*m.Context);
  m.SetPixel(5, 5);
  // The result is 51203 plus the index of the transformation that made the pixel solid. Items 1
  // and 2 both would, and the first of them wins: 51204.
  EXPECT_EQ(f.Mapping.MapPixel(*m.Context), 51203 + 1);
  EXPECT_EQ(m.Context->StorageUsed, 16 + 48) << "header of 3 + 4 bytes rounded to 16, and the data";
  f.Mapping.FinishCompute(*m.Context);
  EXPECT_EQ(m.Context->Common.TransformData, nullptr);
  EXPECT_EQ(m.Context->StorageUsed, 0);

  // The enabled flags count as the calculation starts.
  f.Mapping.Transforms().Items(1)->SetEnabled(false);
  // The pixel before set this flag in the same context. Clearing it makes the next result depend
  // only on the transformations run from here on.
  m.Context->Common.Solid = 0;
  f.Mapping.PrepareCompute(*m.Context);
  // Enabling it again after PrepareCompute has no effect on this run: item 1 is still skipped, and
  // item 2 gives 51205.
  f.Mapping.Transforms().Items(1)->SetEnabled(true);
  EXPECT_EQ(f.Mapping.MapPixel(*m.Context), 51203 + 2);
  f.Mapping.FinishCompute(*m.Context);
}

TEST(Mapping, WithoutTransformationsNoDataBlockExists) {
  TMappingFixture f;
  f.Mapping.SetImageSize(10, 10);
  TMapContext m(f.Mapping.FloatConfiguration());
  f.Mapping.PrepareCompute(*m.Context);
  EXPECT_EQ(m.Context->Common.TransformData, nullptr);
  m.SetPixel(1, 1);
  // A result of 0 means that no transformation made the pixel solid. MapPixel and FinishCompute
  // must both cope with the missing data block.
  EXPECT_EQ(f.Mapping.MapPixel(*m.Context), 0);
  f.Mapping.FinishCompute(*m.Context);
}

}  // namespace
}  // namespace zv
