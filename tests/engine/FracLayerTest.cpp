/*
 * Runs a TLayer through parameter reading, precision choice, threaded calculation, recolouring,
 * location reset and resume states. The usual path is Load, which applies parameter text inside
 * one update and so starts a calculation, then Wait, which blocks until the end callback reports a
 * finished state, then Pixels, which copies the raw image. Many tests compare those bytes with an
 * image calculated afresh from the same text, so they depend on results being deterministic.
 * Thread count, arbitrary precision and SSE2 code generation are process-wide settings, which have
 * to be put back after a test changes them.
 */
#include "engine/FracLayer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompX86Generator.h"
#include "foundation/anim/AnimController.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayerSettings.h"
#include "engine/FracMapping.h"
#include "platform/Stream.h"
#include "tests/engine/LayerTestSupport.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestPaths.h"
#include "tests/support/FixedPolicy.h"

namespace zv {
namespace {

// A built-in Mandelbrot view with periodicity off, so that images do not depend on the order of
// the points.
std::string LayerText(const std::string& keys = "method=linear", int32_t maxiter = 300) {
  // The text names no formula file or entry, so Load selects the built-in formula itself after
  // reading. The keys land on the layer section's own line, and maxiter sets how long a
  // calculation runs.
  return "Test {\nlayer:\n " + keys +
         "\nmapping:\n center=-0.6/0.1 magn=1.3\nformula:\n maxiter=" + std::to_string(maxiter) +
         " percheck=0\n}\n";
}

// Shared fixture: Layer is the object under test, and NewLayer makes further layers on the same
// container, policy and update list for reference images and copies.
class LayerTest : public ::testing::Test {
public:
  // Counts each OnStateChange call whatever its resuming flag. Tests set Starts to 0 just before
  // installing it, so the earlier calculation is not counted.
  void CountStart(TLayerEngine*, bool) { ++Starts; }

protected:
  void SetUp() override {
    // Both settings belong to the process and not to a layer, so they are kept here and restored
    // in TearDown. Otherwise a test that changes them would alter the tests that run after it.
    FSavedThreads = LayerThreadCount();
    FSavedArbitrary = LayerArbitraryPrecision();
    SetThreads(4);
    Layer = NewLayer();
  }
  void TearDown() override {
    // The layer has to go first: its end callback uses FLock and FEnded, which are declared after
    // Layer and would be destroyed before it if this were left to the destructor.
    Layer.reset();
    SetLayerThreadCount(FSavedThreads);
    SetLayerArbitraryPrecision(FSavedArbitrary);
  }

  static void SetThreads(int32_t count) { SetLayerThreadCount(count); }

  std::unique_ptr<TLayer> NewLayer() {
    auto layer = std::make_unique<TLayer>(&Container, 0, &Policy, &Updates);
    // The callback captures the fixture, so a layer made here must not outlive it. Without the
    // callback, Wait would have nothing to wake it.
    layer->OnCalculationEnd = [this](TLayerEngine* sender) { CalculationEnded(sender); };
    return layer;
  }
  void CalculationEnded(TLayerEngine*) {
    // Taking the lock keeps the notification from falling between Wait's test of the state and its
    // going to sleep, where it would be lost and the test would hang.
    std::lock_guard<std::mutex> lock(FLock);
    FEnded.notify_all();
  }

  // Reads the section at that size inside one update, so one calculation starts at its end.
  static void Load(TLayer& layer, const std::string& text, int32_t width = 64, int32_t height = 48) {
    auto reader = TParReader::CreateFromText(text);
    // Size, section and formula change inside one update. Done separately, each could start a
    // calculation of its own with only part of the values in place.
    layer.BeginUpdate();
    layer.SetSize(width, height);
    layer.ReadItem(*reader, nullptr);
    // Comes after ReadItem because the text carries only maxiter and percheck for the formula; a
    // text that names an entry must not go through Load, as this call would replace it.
    layer.GetFormula().SelectBuiltIn(0, TBuiltInValues{});
    layer.EndUpdate();
  }
  // Returns on any state other than lsCalculating, so an interrupted layer also ends the wait.
  // Tests that need a finished image check for lsIdle themselves.
  void Wait(TLayer& layer) {
    {
      // The inner scope releases FLock before Stop. If a thread that Stop waits for were still
      // entering CalculationEnded, holding the lock here would block both sides.
      std::unique_lock<std::mutex> lock(FLock);
      FEnded.wait(lock, [&] { return layer.GetCalculationState() != lsCalculating; });
    }
    layer.Stop();
  }
  // Copies PixelBytes bytes in one block from pixel (0, 0), so it relies on the rows lying one
  // after another. For an index layer these are colour codes and not colours: a gradient change
  // leaves them as they are. Call it only after Wait, when no thread is writing.
  static std::vector<uint8_t> Pixels(TLayer& layer) {
    const TLayerImage& image = layer.GetImage();
    std::vector<uint8_t> bytes(static_cast<size_t>(image.PixelBytes()));
    std::memcpy(bytes.data(), image.PixelAddress(0, 0), bytes.size());
    return bytes;
  }
  // Gives the reference image: a separate layer calculates the text without interruption on the
  // current thread count, and Layer stays untouched.
  std::vector<uint8_t> FreshImage(const std::string& text, int32_t width = 64, int32_t height = 48) {
    auto layer = NewLayer();
    Load(*layer, text, width, height);
    Wait(*layer);
    EXPECT_EQ(layer->GetCalculationState(), lsIdle);
    return Pixels(*layer);
  }

  // Declaration order matters: Container refers to Controller, and Layer is given pointers to
  // Container, Policy and Updates, so each is destroyed after the object that uses it.
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  test::TFixedPolicy Policy;
  TUpdateRectList Updates;
  std::unique_ptr<TLayer> Layer;
  int32_t Starts = 0;

private:
  int32_t FSavedThreads = 1;
  int32_t FSavedArbitrary = apWhenNecessary;
  std::mutex FLock;
  std::condition_variable FEnded;
};

// ---- the "layer" section

struct SectionCase {
  // Becomes the last part of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* Name;
  // Goes in straight after the layer header. A line break in it can open a further section, as the
  // InsideAlpha case does with inside.
  const char* Keys;
  int32_t Method;
  uint8_t Mask;
  bool Transparent;
  int32_t Precision;
  int32_t Opacity;
};

class LayerSection : public LayerTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(LayerSection, KeysReadIntoTheLayer) {
  const SectionCase& c = GetParam();
  auto reader = TParReader::CreateFromText(std::string("Test {\nlayer:\n ") + c.Keys + "\n}\n");
  Layer->ReadItem(*reader, nullptr);
  EXPECT_EQ(Layer->DrawingMethod().GetValue(), c.Method);
  EXPECT_EQ(Layer->HasMask(), c.Mask);
  EXPECT_EQ(Layer->IsTransparent(), c.Transparent);
  EXPECT_EQ(Layer->ExtraPrecision().GetValue(), c.Precision);
  EXPECT_EQ(Layer->GetOpacity(), c.Opacity);
}

// Absent keys leave guessing, no mask, precision 0 and opacity 50. LINEAR shows that letter case
// does not matter. Transparency comes from a mask, or from inalpha=128 together with an inside
// density, whereas mapalpha=0 alone leaves the layer not transparent.
INSTANTIATE_TEST_SUITE_P(
    Keys, LayerSection,
    ::testing::Values(SectionCase{"NoKeys", "caption=\"A\"", dmGuessing, mkNone, false, 0, 50},
                      SectionCase{"MultiPass", "method=multipass opacity=100", dmMultiPass, mkNone, false, 0, 100},
                      SectionCase{"Linear", "method=LINEAR", dmLinear, mkNone, false, 0, 50},
                      SectionCase{"OtherMethod", "method=guessing", dmGuessing, mkNone, false, 0, 50},
                      SectionCase{"Mask", "mask=yes", dmGuessing, mkMask, true, 0, 50},
                      SectionCase{"MaskOnly", "mask=maskonly precision=7", dmGuessing, mkMaskOnly, true, 7, 50},
                      SectionCase{"NoMask", "mask=no precision=-3", dmGuessing, mkNone, false, -3, 50},
                      SectionCase{"InsideAlpha", "inalpha=128\ninside:\n density=1", dmGuessing, mkNone, true, 0, 50},
                      SectionCase{"TransformAlphaAlone", "mapalpha=0", dmGuessing, mkNone, false, 0, 50}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.Name); });

TEST_F(LayerTest, AnOpaqueLayerStaysOpaqueWhenTransparentWasRead) {
  auto reader = TParReader::CreateFromText("Test {\nlayer:\n transparent=yes\n}\n");
  Layer->ReadItem(*reader, nullptr);
  EXPECT_TRUE(Layer->IsOpaque());
}

TEST_F(LayerTest, BadSectionsGiveTheReadersError) {
  // An unknown mask word, a group of no items, and an alpha one above the largest byte value, 255.
  // One Layer reads them in turn, so the second and third readings also follow a failed one.
  for (const char* text : {"Test {\nlayer:\n mask=sometimes\n}\n", "Test {\ngroup:\n items=0\n}\n",
                           "Test {\nlayer:\n inalpha=256\n}\n"}) {
    auto reader = TParReader::CreateFromText(text);
    EXPECT_THROW(Layer->ReadItem(*reader, nullptr), EInvalidParFile) << text;
  }
}

TEST_F(LayerTest, TheWrittenSectionReadsBackUnchanged) {
  auto reader = TParReader::CreateFromText(LayerText("method=multipass mask=yes precision=3 caption=\"Top\""));
  Layer->ReadItem(*reader, nullptr);
  TParWriter first;
  Layer->WriteItem(first, wfFullState);
  auto copy = NewLayer();
  // WriteItem gives only the sections, so the entry's name and braces are put round them before
  // they can be read again.
  auto again = TParReader::CreateFromText("Test {\n" + first.ToString() + "\n}\n");
  copy->ReadItem(*again, nullptr);
  TParWriter second;
  copy->WriteItem(second, wfFullState);
  EXPECT_EQ(first.ToString(), second.ToString());
  // Equal texts alone would also result if both writings dropped the same key, so two values that
  // were read are looked for as well.
  EXPECT_NE(first.ToString().find("method=multipass"), std::string::npos);
  EXPECT_NE(first.ToString().find("precision=3"), std::string::npos);
}

TEST_F(LayerTest, ProgressRunsThroughTheSubSections) {
  std::vector<int32_t> seen;
  auto reader = TParReader::CreateFromText(
      "Test {\nlayer:\n opacity=100\nformula:\n maxiter=10\nmapping:\n magn=2\ngradient:\n smooth=no\n}\n");
  Layer->ReadItem(*reader, [&](int32_t percent) { seen.push_back(percent); });
  // The reported values need not rise: this text puts formula before mapping, and 30 arrives
  // before 10. A caller must not treat a smaller value as an error.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 30, 10, 90, 100}));
  EXPECT_EQ(Layer->GetFormula().MaxIter().GetValue(), 10);
}

// ---- precision

struct PrecisionCase {
  const char* Name;
  // Is added to the digits the location itself needs: 5 at this size and magnification, so 11 asks
  // for 16 in total.
  int32_t Extra;
  int32_t Setting;
  uint8_t FloatType;
};

class LayerPrecision : public LayerTest, public ::testing::WithParamInterface<PrecisionCase> {};

TEST_P(LayerPrecision, DigitsChooseTheFloatType) {
  const PrecisionCase& c = GetParam();
  SetLayerArbitraryPrecision(c.Setting);
  Layer->GetMapping().SetImageSize(64, 48);  // 5 location digits at magnification 1
  Layer->ExtraPrecision().SetValue(c.Extra);
  // Called directly, so only the choice of precision is tested and no image has to be calculated
  // at the extreme values.
  Layer->SelectPrecision();
  EXPECT_EQ(Layer->GetFloatConfiguration().FloatType(), c.FloatType);
  // Holds for all cases, but matters for the extra digits of -16384 and 16384, which have to be
  // clamped into the allowed range.
  EXPECT_GE(Layer->GetFloatConfiguration().Precision(), MinimumPrecisionDigits);
  EXPECT_LE(Layer->GetFloatConfiguration().Precision(), MaximumPrecisionDigits);
}

// With the 5 location digits, 11 makes 16 and stays double, while 12 makes 17 and needs extended.
// 16 makes 21 and needs arbitrary precision, unless apNever holds it at extended. apAlways takes
// arbitrary even at 20 digits, where extended is enough under apNever.
INSTANTIATE_TEST_SUITE_P(
    Digits, LayerPrecision,
    ::testing::Values(PrecisionCase{"Sixteen", 11, apWhenNecessary, ftDouble},
                      PrecisionCase{"Seventeen", 12, apWhenNecessary, ftExtended},
                      PrecisionCase{"Twenty", 15, apNever, ftExtended},
                      PrecisionCase{"TwentyAlways", 15, apAlways, ftArbitrary},
                      PrecisionCase{"TwentyOneNeeded", 16, apWhenNecessary, ftArbitrary},
                      PrecisionCase{"TwentyOneNever", 16, apNever, ftExtended},
                      PrecisionCase{"LowestClamped", -16384, apAlways, ftArbitrary},
                      PrecisionCase{"HighestClamped", 16384, apWhenNecessary, ftArbitrary}),
    [](const ::testing::TestParamInfo<PrecisionCase>& info) { return std::string(info.param.Name); });

// ---- calculation

TEST_F(LayerTest, ImagesAreEqualOnAnyThreadCount) {
  for (const char* method : {"method=linear", "method=multipass"}) {
    // The image from a single thread is the reference, since no sharing of work can affect it.
    SetThreads(1);
    const std::vector<uint8_t> one = FreshImage(LayerText(method));
    // 7 divides neither 64 nor 48, so the image cannot be cut into equal shares of whole rows or
    // columns for that count.
    for (int32_t threads : {2, 3, 7, 16}) {
      SetThreads(threads);
      EXPECT_EQ(FreshImage(LayerText(method)), one) << method << " on " << threads << " threads";
    }
  }
}

// ---- a method called through a null object

// The outside colouring calls a method through an object it never made, in its LOOP part: from the
// built-in loop, or from a compiled formula's loop, on the calculation threads, in every precision.
struct TNullCallCase {
  const char* Name;
  const char* Formula;  // an entry of the folder's formula file; empty: the built-in Mandelbrot loop
  bool Sse2;
  // Works with ArbitrarySetting to pick the float type. At this size and magnification 11 gives
  // double and 12 gives extended, as in the precision cases.
  int32_t ExtraDigits;
  int32_t ArbitrarySetting;
  uint8_t FloatType;
};

class LayerNullCall : public LayerTest, public ::testing::WithParamInterface<TNullCallCase> {};

TEST_P(LayerNullCall, GivesTheRunTimeErrorAndTheLayerEnds) {
  const TNullCallCase& c = GetParam();
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder = ::testing::TempDir() + "nullcall-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  // Box b is declared but never given an object, so b.size in the loop is the null call. The
  // stream is a temporary, so the file is closed at the end of the statement, before the layer
  // reads it.
  std::ofstream(folder / "nullcall.zcl") << "NullCall {\ninit:\n  Box b\n  float total = 0\nloop:\n"
                                            "  total = total + b.size(#z)\nfinal:\n  #index = total\n}\n"
                                            "class Box {\npublic:\n  float func size(complex z)\n"
                                            "    return cabs(z)\n  endfunc\n}\n";
  std::ofstream(folder / "quadratic.zfm") << "Quadratic {\ninit:\n  z = 0\nloop:\n  z = sqr(z) + #pixel\n"
                                             "bailout:\n  |z| <= 4\n}\n";
  const bool sse2 = SSE2CodeGenerationEnabled();
  SetSSE2CodeGeneration(c.Sse2);
  SetLayerArbitraryPrecision(c.ArbitrarySetting);
  {
    // The hooks must stay in place while the layer uses the folder's files, so Layer is released
    // inside this scope too.
    const test::FormulaFolderHooks hooks(folder.string());
    // The error list is shared, and messages left by earlier work would otherwise be counted
    // below.
    ErrorManager().Clear();
    const std::string formula =
        *c.Formula != 0 ? std::string(" filename=\"quadratic.zfm\" entry=\"") + c.Formula + "\"" : "";
    auto reader = TParReader::CreateFromText(
        "Test {\nlayer:\n method=linear precision=" + std::to_string(c.ExtraDigits) +
        "\nmapping:\n center=-0.6/0.1 magn=1\nformula:\n" + formula +
        " maxiter=20 percheck=0\noutside:\n filename=\"nullcall.zcl\" entry=\"NullCall\"\n}\n");
    Layer->BeginUpdate();
    Layer->SetSize(64, 48);
    Layer->ReadItem(*reader, nullptr);
    // Only the cases without an entry take the built-in loop; for the others this call would
    // replace the compiled formula that was just read.
    if (*c.Formula == 0) Layer->GetFormula().SelectBuiltIn(0, TBuiltInValues{});
    Layer->EndUpdate();
    Wait(*Layer);
    EXPECT_EQ(Layer->GetFloatConfiguration().FloatType(), c.FloatType);
    EXPECT_EQ(Layer->GetCalculationState(), lsIdle);
    int32_t nullReads = 0;
    for (int32_t i = 0; i < ErrorManager().Count(); ++i) {
      const TCompilerMessage message = ErrorManager().GetMessage(i);
      // Other messages are passed over, because only the run-time null access is in question here.
      if (message.RunTimeCode != reNullObjectReferenceAccess) continue;
      ++nullReads;
      EXPECT_EQ(message.Text, "Null object reference access");
      // The call stands on the sixth line of nullcall.zcl, and the expected 5 fits a count that
      // starts from zero.
      EXPECT_EQ(message.Position.Line, 5) << "the LOOP statement that calls the method";
    }
    // Without this the checks in the loop would pass when no message came at all. The exact number
    // is left open: many points make the same call.
    EXPECT_GT(nullReads, 0);
    Layer.reset();
    ErrorManager().Clear();
  }
  SetSSE2CodeGeneration(sse2);
  std::filesystem::remove_all(folder);
}

// Both loops run in double, extended and arbitrary precision, and double runs with SSE2 code
// generation off and on.
INSTANTIATE_TEST_SUITE_P(
    Paths, LayerNullCall,
    ::testing::Values(TNullCallCase{"BuiltInX87", "", false, 11, apWhenNecessary, ftDouble},
                      TNullCallCase{"BuiltInSSE2", "", true, 11, apWhenNecessary, ftDouble},
                      TNullCallCase{"BuiltInExtended", "", true, 12, apWhenNecessary, ftExtended},
                      TNullCallCase{"BuiltInArbitrary", "", true, 15, apAlways, ftArbitrary},
                      TNullCallCase{"CompiledX87", "Quadratic", false, 11, apWhenNecessary, ftDouble},
                      TNullCallCase{"CompiledSSE2", "Quadratic", true, 11, apWhenNecessary, ftDouble},
                      TNullCallCase{"CompiledExtended", "Quadratic", true, 12, apWhenNecessary, ftExtended},
                      TNullCallCase{"CompiledArbitrary", "Quadratic", true, 15, apAlways, ftArbitrary}),
    [](const ::testing::TestParamInfo<TNullCallCase>& info) { return std::string(info.param.Name); });

// ---- the point's random numbers

// A strip draws them only when some slot's code may read them; a formula compiled with the classes every
// formula knows (which are the program's own) reads none, and its points keep zeros.
struct TRandomCase {
  const char* Name;
  // Only the first line gets its indentation from the test, so a value of several lines brings its
  // own, as in "Box b\n  z = 0".
  const char* Init;
  const char* Loop;
  const char* Classes;  // after the entry
  bool Drawn;
};

class LayerRandoms : public LayerTest, public ::testing::WithParamInterface<TRandomCase> {};

// Lets the layer finish first, then makes one strip by hand and runs it on this thread. The
// strip's variables remain readable afterwards and still hold the values of its last point.
TEST_P(LayerRandoms, AreDrawnOnlyForCodeThatReadsThem) {
  const TRandomCase& c = GetParam();
  const std::filesystem::path folder = ::testing::TempDir() + "randoms-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "random.zfm") << "Entry {\ninit:\n  " << c.Init << "\nloop:\n  " << c.Loop
                                       << "\nbailout:\n  |z| <= 4\n}\n" << c.Classes;
  {
    const test::FormulaFolderHooks hooks(folder.string());
    auto reader = TParReader::CreateFromText(
        "Test {\nlayer:\n method=linear\nmapping:\n center=-0.6/0.1 magn=1\nformula:\n"
        " filename=\"random.zfm\" entry=\"Entry\" maxiter=20 percheck=0\n}\n");
    Layer->BeginUpdate();
    Layer->SetSize(16, 12);
    Layer->ReadItem(*reader, nullptr);
    Layer->EndUpdate();
    Wait(*Layer);
    // Fatal on purpose: the steps below need a layer that is ready to hand out a strip.
    ASSERT_TRUE(Layer->IsReady());
    std::unique_ptr<TCompute> strip = Layer->CreateCompute();
    strip->SetRect({0, 0, 16, 12});
    strip->Run();
    // Has to hold before the next line, which reads the double variant of the variables and would
    // mean nothing for another float type.
    ASSERT_EQ(strip->Context().FloatType, ftDouble);
    const double* r = strip->Context().Vars.Double.Random;
    EXPECT_EQ(r[0] != 0 && r[1] != 0, c.Drawn) << "random numbers of the last point: " << r[0] << ", " << r[1];
    // The strip came from the layer, so it goes first, and both go while the formula hooks are
    // still installed.
    strip.reset();
    Layer.reset();
  }
  std::filesystem::remove_all(folder);
}

// The factor 1e-300 keeps the read in the code while adding far too little to change an ordinary
// z, so the formula iterates much like the plain loop.
INSTANTIATE_TEST_SUITE_P(Formulas, LayerRandoms,
                         ::testing::Values(TRandomCase{"PlainLoop", "z = 0", "z = sqr(z) + #pixel", "", false},
                                           TRandomCase{"LoopReadingRandom", "z = 0",
                                                       "z = sqr(z) + #pixel + #random * 1e-300", "", true},
                                           // The class's code is compiled apart: it counts as reading.
                                           TRandomCase{"ClassOfTheFile", "Box b\n  z = 0",
                                                       "z = sqr(z) + #pixel + b.size(z) * 1e-300",
                                                       "class Box {\npublic:\n  float func size(complex z)\n"
                                                       "    return cabs(z)\n  endfunc\n}\n",
                                                       true}),
                         [](const ::testing::TestParamInfo<TRandomCase>& info) { return std::string(info.param.Name); });

TEST_F(LayerTest, ACalculationCountsEveryPixel) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  const TLayerStatistics& statistics = Layer->GetStatistics();
  EXPECT_EQ(statistics.GetTotalPixels(), 64 * 48);
  EXPECT_EQ(statistics.GetPixelsDone(), 64 * 48);
  // The view around -0.6/0.1 contains points of the set. Tests that search this image for an
  // inside pixel depend on that too.
  EXPECT_GT(statistics.GetInsidePixels(), 0);
  // Inside points count apart from the iteration range.
  EXPECT_GE(statistics.GetSmallest(), 1);
  EXPECT_LT(statistics.GetLargest(), 300);
  EXPECT_TRUE(Layer->IsComplete());
  EXPECT_FALSE(Layer->IsRunning());
}

TEST_F(LayerTest, StopAndResumeAtRandomMomentsGiveTheUninterruptedImage) {
  for (const char* method : {"method=linear", "method=multipass"}) {
    // The high iteration limit makes the calculation long enough to be caught running several
    // times.
    const std::string text = LayerText(method, 20000);
    const std::vector<uint8_t> expected = FreshImage(text);
    // The fixed seed repeats the same pauses in each run, though where the threads stand at each
    // stop still varies.
    std::mt19937 random(31);
    Load(*Layer, text);
    int32_t stops = 0;
    for (int i = 0; i < 100 && Layer->GetCalculationState() == lsCalculating; ++i) {
      // Pauses for 0 to 2999 microseconds, so stops fall at different depths of the work.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      Layer->Stop();
      if (Layer->GetCalculationState() == lsIdle) break;  // finished before the stop
      EXPECT_EQ(Layer->GetCalculationState(), lsInterrupted);
      ++stops;
      Layer->Resume();
    }
    // If the calculation had ended before the first stop, the comparison below would say nothing
    // about resuming.
    EXPECT_GT(stops, 0);
    Wait(*Layer);
    EXPECT_EQ(Layer->GetCalculationState(), lsIdle);
    EXPECT_EQ(Pixels(*Layer), expected) << method;
  }
}

TEST_F(LayerTest, ResizingACalculatingLayerEndsInTheFreshImage) {
  const std::string text = LayerText("method=multipass", 2000);
  const std::vector<uint8_t> expected = FreshImage(text, 80, 60);
  Load(*Layer, text);
  std::mt19937 random(7);
  // Sizes run from 16 to 115 wide and 16 to 95 high. Each call is made outside an update and may
  // hit a calculation that is still running on the old size.
  for (int i = 0; i < 200; ++i) Layer->SetSize(16 + random() % 100, 16 + random() % 80);
  // The last size must be the one the reference image was made with; nothing of the earlier sizes
  // may show in the result.
  Layer->SetSize(80, 60);
  Wait(*Layer);
  EXPECT_EQ(Layer->GetCalculationState(), lsIdle);
  EXPECT_EQ(Pixels(*Layer), expected);
}

TEST_F(LayerTest, AGradientChangeRecoloursAnIndexLayerWithoutRecalculating) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  const std::vector<uint8_t> codes = Pixels(*Layer);
  Starts = 0;
  // Installed only after the first calculation has ended, so any count above 0 would mean that the
  // gradient change started a new one.
  Layer->OnStateChange = [this](TLayerEngine* layer, bool resuming) { CountStart(layer, resuming); };
  const TPackedColor before = Layer->GetImage().GetPackedPixel(0, 0);
  Layer->GetGradient().ColorNodes().Invert();
  EXPECT_EQ(Starts, 0);
  EXPECT_EQ(Pixels(*Layer), codes);
  // Works because pixel (0, 0) takes its colour from the gradient; an inside point with its solid
  // colour would not change.
  EXPECT_NE(Layer->GetImage().GetPackedPixel(0, 0), before);
}

TEST_F(LayerTest, TheInsideSolidColourIsATableEntry) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  const TLayerImage& image = Layer->GetImage();
  int32_t insideX = -1, insideY = -1;
  // Both loops test insideX, so the search ends at the first pixel whose 16-bit code is
  // ciInsideSolid. If -1 remains, the assertion below stops the test before it reads a pixel
  // outside the image.
  for (int32_t y = 0; y < 48 && insideX < 0; ++y)
    for (int32_t x = 0; x < 64 && insideX < 0; ++x)
      if (*reinterpret_cast<const uint16_t*>(image.PixelAddress(x, y)) == ciInsideSolid) insideX = x, insideY = y;
  ASSERT_GE(insideX, 0);
  EXPECT_EQ(image.GetPackedPixel(insideX, insideY), OpaqueBlackColor);
  Layer->GetInside().SolidColor().SetColor(0xFF123456u);
  // Returns at once if the colour change started no calculation, so the check below does not
  // depend on whether it did.
  Wait(*Layer);
  EXPECT_EQ(image.GetPackedPixel(insideX, insideY), 0xFF123456u);
}

// A display thread converts a row with the table it found under the image's lock; the user may
// change colours many times meanwhile (each change publishes a table), and the table it holds stays.
TEST_F(LayerTest, ARowConvertedUnderTheImagesLockKeepsItsTable) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  Layer->GetInside().SolidColor().SetColor(0xFF010203u);
  TLayerImage& image = Layer->GetImage();
  std::mutex lock;
  std::condition_variable changed;
  // Both flags are guarded by the local mutex and form a two-way handshake: the reader reports
  // that it holds the table, and only then does this thread allow the changes and begin them.
  bool holding = false, publishing = false;
  TPackedColor seen = 0, after = 0;
  std::thread reader([&] {
    TLocker<TLayerImage> imageLock(image);
    const TColorTable* table = image.GetColorTable();
    seen = table->Lookup(ciInsideSolid);
    {
      std::unique_lock<std::mutex> hold(lock);
      holding = true;
      changed.notify_all();
      // Waiting on the flag and not on the bare notification makes the order of the two threads
      // harmless: a signal sent early is still seen.
      changed.wait(hold, [&] { return publishing; });
    }
    // The colour changes get all the room they can to run ahead.
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    // Looks through the pointer taken before the changes, with the image's lock still held. A
    // table changed in place would show one of the new colours here.
    after = table->Lookup(ciInsideSolid);
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return holding; });
    publishing = true;
    changed.notify_all();
  }
  for (TPackedColor i = 0; i < 20; ++i) Layer->GetInside().SolidColor().SetColor(0xFF400000u + i);
  // After publishing is set, the reader waits for nothing from this thread. So even a colour
  // change that had to wait for the image's lock would get it once the reader ends, and the join
  // cannot hang.
  reader.join();
  EXPECT_EQ(seen, 0xFF010203u);
  EXPECT_EQ(after, seen);
  Wait(*Layer);
  // The last of the 20 changes adds 19, which is 0x13, so the image must end with the newest
  // table.
  EXPECT_EQ(image.TableColor(ciInsideSolid), 0xFF400013u);
}

TEST_F(LayerTest, ThePreviewShowsTheColoursOrTheMasksAlpha) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  EXPECT_TRUE(Layer->PreviewOutdated());
  const TPreviewBitmap& preview = Layer->Preview();
  // The 64 by 48 image keeps its proportions: 36 wide gives 48 * 36 / 64 = 27 high.
  EXPECT_EQ(preview.GetWidth(), 36);
  EXPECT_EQ(preview.GetHeight(), 27);
  // Asking for the preview is what brought it up to date; the calculation alone left it outdated.
  EXPECT_FALSE(Layer->PreviewOutdated());
  Layer->SetMask(mkMask);
  const TPreviewBitmap& mask = Layer->Preview();
  // With a mask the preview shows alpha as grey. Nothing in this layer is transparent, so each
  // pixel must be full white.
  for (int y = 0; y < mask.GetHeight(); ++y)
    for (int x = 0; x < mask.GetWidth(); ++x) EXPECT_EQ(mask.GetScanLine(y)[x], PackGray(255, 255));
}

// ---- location

// A layer whose formula is an entry of the test formula files, at a location none of them declares.
std::string EntryLayerText(const std::string& entry, const std::string& location = "center=0.3/-0.2 magn=4 angle=12 "
                                                                                   "stretch=0.5 skew=3") {
  // The entry is looked up in layer.zfm, so FormulaFolderHooks for that folder must be in place
  // whenever this text is read.
  return "Test {\nlayer:\n method=linear\nmapping:\n " + location + "\nformula:\n filename=\"layer.zfm\" entry=\"" +
         entry + "\" maxiter=150 percheck=0\n}\n";
}

struct ResetCase {
  const char* Entry;
  const char* Location;  // the mapping's values afterwards, as parameter text writes them
};

TEST_F(LayerTest, ResetLocationTakesTheFormulasDefaultLocationInOneChange) {
  const test::FormulaFolderHooks hooks(test::TestDataDir() + "/formulas/layer");
  // Used in place of the fixture's Load, which would select the built-in formula over the entry
  // named in the text.
  auto load = [](TLayer& layer, const std::string& text) {
    auto reader = TParReader::CreateFromText(text);
    InsideUpdate(layer, [&] {
      layer.SetSize(64, 48);
      layer.ReadItem(*reader, nullptr);
    });
  };
  // Quadratic must end at five values that all differ from the neutral view, and Plain at the
  // neutral view itself. The starting location differs from both in all five values, so a value
  // that was not reset would show.
  for (const ResetCase& c : {ResetCase{"Quadratic", "center=-0.75/0.125 magn=2.5 angle=30 stretch=1.5 skew=-10"},
                             ResetCase{"Plain", "center=0/0 magn=1 angle=0 stretch=1 skew=0"}}) {
    SCOPED_TRACE(c.Entry);
    test::TItemRecorder recorder;
    auto layer = NewLayer();
    // The first calculation may still run: the reset stops it.
    load(*layer, EntryLayerText(c.Entry));
    // Attached after loading, so that the changes made by reading the text are not recorded.
    recorder.Attach(*layer);
    Starts = 0;
    layer->OnStateChange = [this](TLayerEngine* sender, bool resuming) { CountStart(sender, resuming); };
    layer->ResetLocation();
    Wait(*layer);
    TMapping& mapping = layer->GetMapping();
    EXPECT_EQ("center=" + mapping.Center().GetRealText() + "/" + mapping.Center().GetImagText() +
                  " magn=" + mapping.Magnification().GetText() + " angle=" + mapping.Angle().GetText() +
                  " stretch=" + mapping.Stretch().GetText() + " skew=" + mapping.Skew().GetText(),
              c.Location);
    // Fatal on purpose, because the next line reads the first entry.
    ASSERT_EQ(recorder.Changes.size(), 1u);
    EXPECT_EQ(recorder.Changes[0].Caption, "Reset Location");
    EXPECT_EQ(Starts, 1) << "one calculation for the five values";
    // What was calculated is the new view.
    auto fresh = NewLayer();
    // Reads the expected location as text into a new layer, so equal pixels show that the reset
    // recalculated the image as well as changing the values.
    load(*fresh, EntryLayerText(c.Entry, c.Location));
    Wait(*fresh);
    EXPECT_EQ(Pixels(*layer), Pixels(*fresh));
    layer->OnStateChange = {};
  }
}

// ---- resume states

TEST_F(LayerTest, AResumeStateSavedWhileCalculatingResumesAtOnceWithoutClearing) {
  const std::string text = LayerText("method=multipass", 3000);
  const std::vector<uint8_t> expected = FreshImage(text);
  Load(*Layer, text);
  // Gives the threads a moment, so that the state is usually saved with part of the image done.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  TMemoryStream state;
  // Saved while the layer may still be calculating; Stop comes only afterwards.
  Layer->SaveState(state);
  Layer->Stop();
  auto copy = NewLayer();
  Load(*copy, text);
  // Ends the copy's own calculation, so that the finished image has to come from the loaded state.
  copy->Stop();
  // Writing left the position at the end of the stream, where there would be nothing to read.
  state.SetPosition(0);
  copy->LoadState(state);
  // No Resume is called: LoadState itself has to continue the calculation, or the layer would not
  // reach lsIdle.
  Wait(*copy);
  EXPECT_EQ(copy->GetCalculationState(), lsIdle);
  EXPECT_EQ(Pixels(*copy), expected);
}

TEST_F(LayerTest, ADamagedStripRecordChangesNothing) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  TMemoryStream state;
  Layer->WriteResumeState(state);
  const std::vector<uint8_t> pixels = Pixels(*Layer);
  const std::string bytes = state.ToString();
  TMemoryStream damaged;
  damaged.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size() - 1));  // one byte short
  damaged.SetPosition(0);
  try {
    Layer->ReadResumeState(damaged);
    FAIL() << "a short record was read";
  } catch (const EResumeStateError& error) {
    EXPECT_STREQ(error.what(), "Invalid resume state");
  }
  // The failed reading must leave the layer as it was, so no part of a record may take effect
  // before the whole of it has been read.
  EXPECT_EQ(Layer->GetCalculationState(), lsIdle);
  EXPECT_TRUE(Layer->IsComplete());
  EXPECT_EQ(Pixels(*Layer), pixels);
}

TEST_F(LayerTest, ResumeStateVersions) {
  Load(*Layer, LayerText());
  Wait(*Layer);
  {
    TMemoryStream newer;
    // The record starts with its version. Nothing follows it here, so the version has to be
    // refused before anything more is read.
    newer.WriteInt32(LayerResumeVersion + 1);
    newer.SetPosition(0);
    try {
      Layer->ReadResumeState(newer);
      FAIL() << "a newer version was read";
    } catch (const ELayerError& error) {
      EXPECT_STREQ(error.what(), "Unsupported resume state");
    }
    // An update opened by the failed reading must be closed again, or later changes would never
    // start a calculation.
    EXPECT_EQ(Layer->GetUpdateCount(), 0);
  }
  for (int32_t version : {1, 2}) {
    TMemoryStream older;
    older.WriteInt32(version);
    // Only the version in front differs between the two older records; the rest is the same block
    // of zeros.
    const std::vector<uint8_t> zeros(1964);
    older.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
    older.SetPosition(0);
    Starts = 0;
    // Set again in each round after Starts is cleared, and removed at the end of the round, so
    // each version's calculations are counted alone.
    Layer->OnStateChange = [this](TLayerEngine* layer, bool resuming) { CountStart(layer, resuming); };
    Layer->ReadResumeState(older);
    Wait(*Layer);
    // Version 2 asks for a recalculation, older ones for none.
    EXPECT_EQ(Starts, version == 2 ? 1 : 0) << version;
    EXPECT_EQ(Layer->GetCalculationState(), lsIdle);
    Layer->OnStateChange = {};
  }
}

}  // namespace
}  // namespace zv
