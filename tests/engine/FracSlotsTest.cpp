/*
 * Drives a transform slot from parameter text to running code: a section selects and compiles a
 * formula entry, fills its parameters and links it, and the slot then writes itself back, runs on
 * a context or reports what failed. TSlotsFixture puts the formula files into temporary folders,
 * points the global file hooks at them and owns the slot. Load passes text through a
 * TRecordingReader and keeps its events, so values and reports can be checked together. Running
 * has a fixed order: AllocateSlotData, RunGlobal, Run, then FreeSlotData. The last tests cover
 * parameters that hold a class or a picture.
 */
#include "engine/FracSlots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompImages.h"
#include "compiler/CompParameters.h"
#include "engine/FracTransforms.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/EntryFileHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// The transformations the tests compile. Shift moves the pixel by twice its offset, worked out once per
// calculation in GLOBAL; Kinds declares a parameter of every kind with a value.
const char* const TransformText =
    "Shift {\n"
    "global:\n  complex shift = @offset * 2\n"
    "transform:\n  #pixel = #pixel + shift\n"
    "default:\n  title = \"Shift It\"\n"
    "  complex param offset\n    default = (1, 2)\n  endparam\n"
    "}\n"
    "\n"
    "Kinds {\n"
    "transform:\n  #pixel = fn1(#pixel) * @limit\n"
    "default:\n"
    "  float param limit\n    default = 2.5\n  endparam\n"
    "  bool param flag\n    default = true\n  endparam\n"
    "  int param count\n    default = 3\n  endparam\n"
    "  color param tint\n  endparam\n"
    "  heading\n    caption = \"More\"\n  endheading\n"
    "  func fn1\n    default = sin()\n  endfunc\n"
    "}\n"
    "\n"
    "Broken {\ntransform:\n  #pixel = #pixel +\n}\n"
    "\n"
    "Settings {\ntransform:\n  #pixel = 0\ndefault:\n  precision = 50\n  render = false\n"
    "  helpfile = \"shift.html\"\n  helptopic = \"moves\"\n  rating = recommended\n}\n"
    "\n"
    "TooPrecise {\ntransform:\n  #pixel = 0\ndefault:\n  precision = 100000\n}\n"
    "\n"
    "BarelyPrecise {\ntransform:\n  #pixel = 0\ndefault:\n  precision = 1\n}\n"
    "\n"
    "Mystery {\ntransform:\n  #pixel = 0\ndefault:\n  mystery = 3\n}\n"
    "\n"
    "WritesZ {\ntransform:\n  #z = #pixel\n}\n"
    "\n"
    "ReadsMaxIter {\ntransform:\n  #pixel = #maxiter\n}\n"
    "\n"
    "WithShape {\nglobal:\n  import \"shapes.zlb\"\ntransform:\n  #pixel = #pixel\n"
    "default:\n  Shape param shape\n    default = Shape\n  endparam\n}\n"
    "\n"
    "WithImage {\ntransform:\n  #pixel = #pixel\ndefault:\n  Image param picture\n  endparam\n}\n"
    "\n"
    "Numbers {\nglobal:\n  float table[500]\n  complex point[2, 3]\n  float one = 1\n"
    "transform:\n  #pixel = #pixel + point[1, 2] + table[499] + one\n}\n";

// The classes a WithShape parameter may be given. Square descends from Shape and declares nothing
// itself, so size and fn1 found in a Square come from its base. Other has no base and is there to
// be refused.
const char* const ShapesText =
    "class Shape {\n"
    "default:\n  float param size\n    default = 1\n  endparam\n"
    "  func fn1\n    default = sin()\n  endfunc\n"
    "}\n"
    "class Square(Shape) {\n}\n"
    "class Other {\n}\n";

// A picture of one red pixel as a 24-bit BMP file.
std::string OneRedPixelBmp() {
  // Appends the lowest bytes of the value, least significant first, as BMP fields are stored. With
  // 3 bytes, 0xFF0000 becomes 00 00 FF, which is blue 0, green 0, red 255.
  auto put = [](std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string bmp = "BM";
  // File size: a 14-byte file header, a 40-byte info header and one row of 4 bytes, 58 in all. A
  // change to the picture's size has to change this sum too.
  put(bmp, 14 + 40 + 4, 4);
  put(bmp, 0, 4);
  // Offset of the pixel data from the start of the file, 54, just behind both headers.
  put(bmp, 14 + 40, 4);
  put(bmp, 40, 4);
  put(bmp, 1, 4);   // width
  put(bmp, 1, 4);   // height
  put(bmp, 1, 2);   // planes
  put(bmp, 24, 2);  // bits per pixel
  // The rest of the info header: compression (0 for plain pixels), image size, two resolutions and
  // two palette counts. Zero is valid for them in an uncompressed 24-bit picture.
  for (int i = 0; i < 6; ++i) put(bmp, 0, 4);
  put(bmp, 0xFF0000, 3);  // blue, green, red
  // BMP rows are padded to a multiple of 4 bytes, so the 3 bytes of the single pixel need one
  // more.
  put(bmp, 0, 1);         // row padding
  return bmp;
}

// Hooks whose formula search list and Image folder are folders of the test.
class TFolderHooks final : public TEntryFileHooks {
public:
  // Members are initialized in the order of their declaration, and FPrevious comes last, so both
  // folder names are ready before the hooks are installed and can be called. The slash is added
  // here because the folders are handed out with their separator.
  TFolderHooks(const std::string& formulas, const std::string& images)
      : FFormulas(formulas + "/"), FImages(images + "/"), FPrevious(InstallEntryFileHooks(this)) {}
  // Puts back the hooks found at construction. Nested instances must therefore end in the reverse
  // order of their creation, or an ended object would be installed again.
  ~TFolderHooks() override { InstallEntryFileHooks(FPrevious); }
  std::string GetFolder(int kind) override {
    if (kind == FormulaFolderKind) return FFormulas;
    return kind == 9 ? FImages : std::string();
  }
  std::vector<std::string> GetFormulaSearchFolders() override { return {FFormulas}; }

private:
  std::string FFormulas, FImages;
  IEntryFileHooks* FPrevious;
};

// A reader that records what the slot reports and may offer another file for a missing one.
class TRecordingReader final : public TParReader {
public:
  // Wraps the body as an entry named Test, so the tests write just the section label and its keys.
  explicit TRecordingReader(const std::string& body) { LoadText("Test {\r\n" + body + "\r\n}\r\n"); }
  bool LocateMissingFile(std::string& fileName, std::string& entryName, const std::string& baseClass,
                         int32_t fileKind) override {
    // The event keeps the file name without its folder, since the temporary folder differs from
    // run to run. A missing formula gives for example "locate gone.uxf:Shift [] 3", with the empty
    // base class between the brackets.
    Events.push_back("locate " + ExtractFileName(fileName) + ":" + entryName + " [" + baseClass + "] " +
                     std::to_string(fileKind));
    if (Replacement.empty()) return false;
    // The replacement is handed out once: the exchange empties it, so a second request gets false.
    // A slot that cannot use the offered file thus comes to an end instead of asking again
    // forever.
    fileName = std::exchange(Replacement, std::string());
    return true;
  }
  void ReportCompileError(const std::string& fileName, const std::string& entryName) override {
    Events.push_back("compile error " + ExtractFileName(fileName) + ":" + entryName);
  }
  void ReportUnknownParameter(const std::string& key, const std::string& entryName, const std::string&) override {
    Events.push_back("unknown " + key + " in " + entryName);
  }
  std::vector<std::string> Events;
  std::string Replacement;
};

// The order of the members matters. Hooks and File take their paths from the folders, and
// Transform takes List and Configuration, so those must be built first. Destruction goes the other
// way, and the slot is gone before the hooks are restored and the folders end.
struct TSlotsFixture {
  TSlotsFixture() {
    test::WriteFile(File, TransformText);
    test::WriteFile(Formulas / "shapes.zlb", ShapesText);
    // The image test puts its picture into this subfolder to show that a bare file name is found
    // below the Image folder too.
    std::filesystem::create_directories(Images.Path() + "/nested");
    GetImageClass();
  }

  // The slot is kept between calls, so a second Load works on what the first one left, which
  // several tests rely on. Events is replaced after a successful read and stays as it was when
  // LoadFromPar throws; tests that expect an exception therefore keep a reader of their own.
  TTransform& Load(const std::string& body) {
    TRecordingReader reader(body);
    Transform.LoadFromPar(reader);
    Events = reader.Events;
    return Transform;
  }
  std::string Written(uint32_t options = 0) {
    TParWriter writer;
    Transform.WriteSection(writer, options);
    // The writer is finished before its text is taken, here and wherever a test writes a section
    // itself.
    writer.Finish();
    return writer.ToString();
  }
  // Parameters and functions are looked up in separate name spaces, so fn1 is found just with
  // nsFunctions. A missing name gives a text of its own, which a check can tell from an empty
  // value.
  std::string Value(const std::string& name, uint8_t nameSpace = nsParameters) {
    TParam* param = Transform.Params().Find(name, nameSpace);
    return param != nullptr ? param->Value()->GetValueText() : "(missing)";
  }

  test::TempFolder Formulas, Images;
  TFolderHooks Hooks{Formulas.Path(), Images.Path()};
  std::string File = Formulas / "moves.uxf";
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TTransformList List{&Container};
  TTransform Transform{&List, Configuration};
  std::vector<std::string> Events;
};

TEST(SlotEntry, ANewSlotHoldsNoFormulaAndNoCode) {
  TSlotsFixture f;
  EXPECT_TRUE(f.Transform.NoFormula());
  EXPECT_FALSE(f.Transform.HasEntry());
  EXPECT_EQ(f.Transform.Title(), "(None)");
  EXPECT_EQ(f.Transform.ComputeDataSize(), 0);
  EXPECT_EQ(f.Transform.GlobalCode().Size(), 0);
  EXPECT_EQ(f.Transform.TransformCode().Size(), 0);
  // An empty slot still writes its label, without any key.
  EXPECT_EQ(f.Written(), "transform:\r\n");
}

TEST(SlotEntry, TheSectionSelectsCompilesAndReadsTheParameterValues) {
  TSlotsFixture f;
  // Parameter keys before the selection are not the entry's; after it, in any order and case.
  f.Load("transform:\r\n  p_limit=9 filename=\"moves.uxf\" entry=\"Kinds\" f_FN1=3 p_Count=7 p_flag=no "
         "p_tint=4278190335 p_limit=0.125");
  // The streamed message is evaluated only when the expectation fails. That makes front() valid
  // here, since Events then holds at least one entry. The early p_limit=9 must not show up as an
  // unknown key either.
  EXPECT_TRUE(f.Events.empty()) << f.Events.front();
  ASSERT_TRUE(f.Transform.HasEntry());
  EXPECT_EQ(f.Transform.FileName(), f.File) << "a relative name is found in the formula search list";
  EXPECT_EQ(f.Transform.Title(), "Kinds");
  EXPECT_EQ(f.Value("limit"), "0.125");
  EXPECT_EQ(f.Value("count"), "7");
  EXPECT_EQ(f.Value("flag"), "no");
  // The value is above the largest signed 32-bit number, 2147483647, so the colour has to be read
  // and written as unsigned to come back unchanged.
  EXPECT_EQ(f.Value("tint"), "4278190335");
  EXPECT_EQ(f.Value("fn1", nsFunctions), "asinh") << "function 3";
  EXPECT_GT(f.Transform.TransformCode().Size(), 0) << "linked once, at the end of the read";

  // Written back: the slot's own keys, the selection, then every value in declaration order; the
  // heading writes only its state, and only with the option.
  const std::string written = f.Written();
  EXPECT_EQ(written, "transform:\r\n  filename=\"" + f.File +
                         "\" entry=\"Kinds\" p_limit=0.125\r\n  p_flag=no p_count=7 p_tint=4278190335 f_fn1=3\r\n")
      << written;
  // The name before the dot is empty because the heading has none; its state is still written
  // under the parameter prefix.
  EXPECT_NE(f.Written(woExpandedStates).find(".#expanded=yes"), std::string::npos);
  EXPECT_NE(f.Written(woFileNamesWithoutFolder).find("filename=\"moves.uxf\""), std::string::npos);

  // The written text reads back into the same values.
  TTransform copy{&f.List, f.Configuration};
  // The second slot starts empty, so whatever it writes comes from the text alone. The whole text
  // is compared, which also covers the order of the keys and the line breaks.
  TRecordingReader reader(written);
  copy.LoadFromPar(reader);
  TParWriter writer;
  copy.WriteSection(writer, 0);
  writer.Finish();
  EXPECT_EQ(writer.ToString(), written);
}

TEST(SlotEntry, CaptionIsWrittenOnlyWhenItDiffersFromTheTitle) {
  TSlotsFixture f;
  f.Load("transform:\r\n  caption=\"Mine\" filename=\"moves.uxf\" entry=\"Shift\"");
  EXPECT_EQ(f.Transform.Title(), "Shift It") << "the entry's TITLE";
  EXPECT_EQ(f.Transform.Caption(), "Mine");
  EXPECT_NE(f.Written().find("caption=\"Mine\""), std::string::npos);
  // The same slot reads a section without a caption key. The old caption must not survive: it
  // falls back to the title, and since the two are then equal, the key is written just with
  // woAlwaysCaption.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Shift\"");
  EXPECT_EQ(f.Transform.Caption(), "Shift It");
  EXPECT_EQ(f.Written().find("caption"), std::string::npos);
  EXPECT_NE(f.Written(woAlwaysCaption).find("caption=\"Shift It\""), std::string::npos);
}

TEST(SlotEntry, WithoutFileOrEntryNothingIsSelectedAndTheSettingsStillApply) {
  TSlotsFixture f;
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Shift\"");
  ASSERT_TRUE(f.Transform.HasEntry());
  // An entry name without a file selects nothing and drops the Shift selected before, along with
  // its linked code. The enabled key belongs to the slot and takes effect all the same.
  f.Load("transform:\r\n  entry=\"Shift\" enabled=no");
  EXPECT_FALSE(f.Transform.HasEntry());
  EXPECT_EQ(f.Transform.Title(), "(None)");
  EXPECT_EQ(f.Transform.TransformCode().Size(), 0);
  EXPECT_FALSE(f.Transform.IsEnabled());
}

TEST(SlotEntry, UnknownKeysAndCompileErrorsAreReportedAndLoadingGoesOn) {
  TSlotsFixture f;
  // Five keys fail for different reasons: no such parameter, a text that is no integer, two dotted
  // keys into parameters that hold no class, and limit sought among the functions. The valid
  // p_limit=4 between them is still applied.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Kinds\" p_nothere=1 p_count=lots p_limit=4 "
         "p_flag.#expanded=yes p_tint.inner=3 f_limit=1");
  // Reports come in the order of the keys and without the p_ or f_ prefix, so the last line speaks
  // of limit although a parameter of that name exists.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"unknown nothere in Kinds", "unknown count in Kinds",
                                                "unknown flag.#expanded in Kinds", "unknown tint.inner in Kinds",
                                                "unknown limit in Kinds"}));
  EXPECT_EQ(f.Value("count"), "3") << "a value the reader cannot parse keeps the parameter's";
  EXPECT_EQ(f.Value("limit"), "4");

  // Broken ends its expression after the plus sign, so the entry is found but does not compile.
  // The slot keeps the selection, has no transform code, and the load returns normally.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Broken\" enabled=no");
  EXPECT_EQ(f.Events, std::vector<std::string>{"compile error moves.uxf:Broken"});
  EXPECT_TRUE(f.Transform.HasError());
  EXPECT_FALSE(f.Transform.IsEnabled()) << "the slot's own keys are still read";
  EXPECT_EQ(f.Transform.TransformCode().Size(), 0);
  EXPECT_NE(f.Written().find("entry=\"Broken\""), std::string::npos) << "the selection is kept";
}

TEST(SlotEntry, AMissingFileAsksTheReaderAndEndsWhenItGivesUp) {
  TSlotsFixture f;
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Shift\"");
  // This reader has no replacement, so LocateMissingFile returns false and the load ends with an
  // exception. The earlier Shift is loaded first to show that a failed load leaves the selection
  // in place.
  TRecordingReader giveUp("transform:\r\n  filename=\"gone.uxf\" entry=\"Shift\"");
  try {
    f.Transform.LoadFromPar(giveUp);
    FAIL() << "no error";
  } catch (const EAbortException& error) {
    EXPECT_EQ(error.Message(), "Could not find " + FormatEntryReference("gone.uxf", "Shift", false));
  }
  EXPECT_EQ(giveUp.Events, std::vector<std::string>{"locate gone.uxf:Shift [] 3"});
  // The count must return to zero although the load left by an exception; a batch left open would
  // carry over into the next load of this slot.
  EXPECT_EQ(f.Transform.UpdateCount(), 0) << "the change batch is closed on the way out";
  EXPECT_EQ(f.Transform.EntryName(), "Shift") << "the slot keeps what it had";

  TRecordingReader located("transform:\r\n  filename=\"gone.uxf\" entry=\"Kinds\" p_count=5");
  // The offered name is relative as well. It goes through the formula search list like a name from
  // the text, which is why the slot ends up with the full path in File.
  located.Replacement = "moves.uxf";
  f.Transform.LoadFromPar(located);
  EXPECT_EQ(located.Events, std::vector<std::string>{"locate gone.uxf:Kinds [] 3"});
  EXPECT_EQ(f.Transform.FileName(), f.File);
  EXPECT_EQ(f.Value("count"), "5");

  // A file that exists but lacks the entry ends the load in the same way as a missing file.
  TRecordingReader noEntry("transform:\r\n  filename=\"moves.uxf\" entry=\"Nowhere\"");
  EXPECT_THROW(f.Transform.LoadFromPar(noEntry), EAbortException);
}

// ---- DEFAULT settings

struct TSettingsCase {
  // Becomes the last part of the test's name, where just letters, digits and underscores are
  // allowed.
  const char* Name;
  const char* Entry;
  // Digits the slot reports after the load; 0 stands for an entry that sets none and for one that
  // failed to compile.
  int32_t Precision;
  bool Renderable;
  // Whether the entry has errors. Load returns normally in either case, so the test asks HasError
  // instead of expecting an exception.
  bool Fails;
};

class SlotEntrySettings : public testing::TestWithParam<TSettingsCase> {};

TEST_P(SlotEntrySettings, TheDefaultSectionSetsDigitsRenderingAndHelp) {
  const TSettingsCase& c = GetParam();
  TSlotsFixture f;
  f.Load(std::string("transform:\r\n  filename=\"moves.uxf\" entry=\"") + c.Entry + "\"");
  EXPECT_EQ(f.Transform.HasError(), c.Fails);
  EXPECT_EQ(f.Transform.Precision(), c.Precision);
  EXPECT_EQ(f.Transform.IsRenderable(), c.Renderable);
}

// A precision out of range is brought to the nearest limit without an error: 100000 gives 16384
// and 1 gives 2. An unknown setting, writing #z and reading #maxiter in a transform are errors,
// and the slot then reports 0 digits and renderable, like an entry without settings.
INSTANTIATE_TEST_SUITE_P(
    Entries, SlotEntrySettings,
    testing::Values(TSettingsCase{"None", "Shift", 0, true, false}, TSettingsCase{"Given", "Settings", 50, false, false},
                    TSettingsCase{"AboveTheLimit", "TooPrecise", 16384, true, false},
                    TSettingsCase{"BelowTheLeast", "BarelyPrecise", 2, true, false},
                    TSettingsCase{"UnknownSetting", "Mystery", 0, true, true},
                    TSettingsCase{"TransformWritesZ", "WritesZ", 0, true, true},
                    TSettingsCase{"TransformReadsMaxIter", "ReadsMaxIter", 0, true, true}),
    [](const testing::TestParamInfo<TSettingsCase>& info) { return std::string(info.param.Name); });

TEST(SlotEntry, HelpComesFromTheEntry) {
  struct THelp final : IFormulaHelpHook {
    void ShowFormulaHelp(const std::string& formulaFile, const std::string& helpFile, const std::string& topic) override {
      Shown = ExtractFileName(formulaFile) + " " + helpFile + " " + topic;
    }
    std::string Shown;
  } help;
  // The hook is global and points at a local object, so it has to be put back at the end. The
  // checks in between are EXPECT, which let the test go on after a failure; an ASSERT would return
  // before the restoring call.
  IFormulaHelpHook* previous = InstallFormulaHelpHook(&help);
  TSlotsFixture f;
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Shift\"");
  EXPECT_FALSE(f.Transform.HasHelp());
  // Without a help file the slot does not call the hook, so Shown stays empty.
  f.Transform.ShowHelp();
  EXPECT_EQ(help.Shown, "");
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Settings\"");
  EXPECT_TRUE(f.Transform.HasHelp());
  f.Transform.ShowHelp();
  EXPECT_EQ(help.Shown, "moves.uxf shift.html moves");
  InstallFormulaHelpHook(previous);
}

// ---- linking and running

TEST(SlotEntry, GlobalRunsOncePerCalculationOnTheSlotsDataBlock) {
  TSlotsFixture f;
  // The value is written as real part, slash, imaginary part: 0.5/-1 is 0.5 - i. GLOBAL doubles it
  // to a shift of 1 - 2i.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Shift\" p_offset=0.5/-1");
  ASSERT_GT(f.Transform.ComputeDataSize(), 0) << "the entry's variable lives in the block";
  ASSERT_GT(f.Transform.GlobalCode().Size(), 0);
  // The context is made from the slot's own configuration, so its number type is the one the code
  // was linked for.
  TRunTimeContext* context = CreateRunTimeContext(f.Transform.FloatConfiguration());
  // One whole calculation. The block must exist before GLOBAL stores the shift in it, and Run
  // reads it from there, so the order is fixed. The pixel is both input and output and is copied
  // out before the block is freed.
  auto run = [&](double re, double im) {
    f.Transform.AllocateSlotData(*context);
    f.Transform.RunGlobal(*context);
    context->Vars.Double.Pixel[0] = re;
    context->Vars.Double.Pixel[1] = im;
    f.Transform.Run(*context);
    std::vector<double> result{context->Vars.Double.Pixel[0], context->Vars.Double.Pixel[1]};
    f.Transform.FreeSlotData(*context);
    return result;
  };
  // Pixel (1, 1) plus shift (1, -2) is (2, -1). The numbers are exact in binary, so they can be
  // compared without a tolerance.
  EXPECT_EQ(run(1, 1), (std::vector<double>{2, -1}));
  // A new value relinks at once; the next calculation's GLOBAL works it out anew.
  f.Transform.Params().Find("offset", nsParameters)->Value()->SetValueText("0.25/0");
  // Offset 0.25 gives shift 0.5 and the pixel (1.5, 1). A shift kept from the first run would give
  // (2, -1) again.
  EXPECT_EQ(run(1, 1), (std::vector<double>{1.5, 1}));
  // Two allocations and two releases must leave no bytes counted and no pointer to a freed block
  // in the context.
  EXPECT_EQ(context->StorageUsed, 0);
  EXPECT_EQ(context->Common.TransformData, nullptr);
  FreeRunTimeContext(context);
}

TEST(SlotEntry, AFloatConfigurationChangeRelinksAtTheNewType) {
  TSlotsFixture f;
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Shift\"");
  TFloatConfiguration extended;
  extended.SetFloatType(ftExtended);
  // The slot is already linked when its configuration changes, and the test makes no further call
  // to link it. The pixel then lives in Vars.Extended instead of Vars.Double.
  f.Transform.FloatConfiguration().Assign(extended);
  TRunTimeContext* context = CreateRunTimeContext(f.Transform.FloatConfiguration());
  f.Transform.AllocateSlotData(*context);
  f.Transform.RunGlobal(*context);
  context->Vars.Extended.Pixel[0] = 0.5L;
  context->Vars.Extended.Pixel[1] = 0;
  f.Transform.Run(*context);
  // The default offset (1, 2) gives the shift (2, 4), so (0.5, 0) becomes (2.5, 4).
  EXPECT_EQ(context->Vars.Extended.Pixel[0], 2.5L);
  EXPECT_EQ(context->Vars.Extended.Pixel[1], 4.0L);
  f.Transform.FreeSlotData(*context);
  FreeRunTimeContext(context);
}

// At arbitrary precision the block refers to a number per float and two per complex, fixed arrays
// included: they count against the cap with the block, which is refused as a whole when they do not fit.
TEST(SlotEntry, TheBlocksArbitraryPrecisionNumbersCountAgainstTheCap) {
  TSlotsFixture f;
  TFloatConfiguration huge;
  huge.SetFloatType(ftArbitrary);
  huge.SetPrecision(1000);
  f.Transform.FloatConfiguration().Assign(huge);
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"Numbers\"");
  ASSERT_FALSE(f.Transform.HasError());
  // The table has 500 floats, the 2 by 3 array has 6 complex values of two numbers each, and one
  // adds a last float: 513 numbers, each of the size needed for 1000 digits.
  const int64_t numbers = (500 + 2 * 6 + 1) * HugeNumberBytes(1000);
  EXPECT_EQ(f.Transform.ComputeNumberBytes(), numbers);
  TRunTimeContext* context = CreateRunTimeContext(f.Transform.FloatConfiguration());
  const int64_t block = f.Transform.ComputeDataSize();
  f.Transform.AllocateSlotData(*context);
  EXPECT_EQ(context->StorageUsed, block + numbers);
  f.Transform.FreeSlotData(*context);
  EXPECT_EQ(context->StorageUsed, 0);

  // One byte less than the block and its numbers need together, the closest limit that must fail.
  context->StorageLimit = block + numbers - 1;
  EXPECT_THROW(f.Transform.AllocateSlotData(*context), std::bad_alloc) << "the block fits, its numbers do not";
  EXPECT_EQ(context->StorageUsed, 0);
  // The context keeps the pointer to the slot's block at this offset. After the refusal it has to
  // be null, or a later release would take it for an allocated block.
  EXPECT_EQ(*reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(context) + f.Transform.ComputeDataOffset()),
            nullptr);
  FreeRunTimeContext(context);
}

// ---- class and image parameters

TClassParam& Shape(TTransform& transform) {
  // The transform must hold a compiled entry with a parameter named shape, because the result of
  // Find is used unchecked. A parameter of another kind makes the cast throw std::bad_cast.
  return dynamic_cast<TClassParam&>(*transform.Params().Find("shape", nsParameters));
}

TEST(SlotEntry, DottedKeysReachIntoClassParameters) {
  TSlotsFixture f;
  // The part before the dot names the class parameter and the rest is looked up inside it, with
  // the prefix choosing the name space there. An unknown inner key is reported with its full
  // dotted name and the outer entry.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"WithShape\" p_shape.size=3 f_shape.fn1=2 "
         "p_shape.#expanded=yes p_shape.nothere=1");
  EXPECT_EQ(f.Events, std::vector<std::string>{"unknown shape.nothere in WithShape"});
  TClassParam& shape = Shape(f.Transform);
  EXPECT_TRUE(shape.Expanded);
  EXPECT_EQ(shape.Params().Find("size", nsParameters)->Value()->GetValueText(), "3");
  EXPECT_EQ(QueryIntf<IOrdinalValue>(shape.Params().Find("fn1", nsFunctions)->Value())->GetValue(), 2);
  const std::string written = f.Written(woFileNamesWithoutFolder | woExpandedStates);
  // The parameter's own value is the reference to its class, file and class name joined by a
  // colon; the values inside follow under dotted keys.
  EXPECT_NE(written.find("p_shape=\"shapes.zlb:Shape\""), std::string::npos) << written;
  EXPECT_NE(written.find("p_shape.#expanded=yes p_shape.size=3"), std::string::npos) << written;
  EXPECT_NE(written.find("f_shape.fn1=2"), std::string::npos) << written;

  // Another class by its reference; a relative file is found in the formula search list.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"WithShape\" p_shape=\"shapes.zlb:Square\" p_shape.size=4");
  EXPECT_TRUE(f.Events.empty()) << f.Events.front();
  ASSERT_NE(Shape(f.Transform).ClassReference(), nullptr);
  EXPECT_EQ(Shape(f.Transform).ClassReference()->ClassName(), "Square");
  EXPECT_EQ(Shape(f.Transform).Params().Find("size", nsParameters)->Value()->GetValueText(), "4");

  // A class that does not descend from the declared base is reported; the parameter keeps its class
  // (the unchanged entry is not compiled again, so its values stay as the last read left them).
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"WithShape\" p_shape=\"shapes.zlb:Other\"");
  EXPECT_EQ(f.Events, std::vector<std::string>{"compile error shapes.zlb:Other"});
  EXPECT_EQ(Shape(f.Transform).ClassReference()->ClassName(), "Square");
}

TEST(SlotEntry, AClassParameterCopiesAndPastesAsItsOwnSection) {
  TSlotsFixture f;
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"WithShape\" p_shape=\"shapes.zlb:Square\" p_shape.size=5");
  TParWriter writer;
  f.Transform.WriteClassParam(writer, Shape(f.Transform));
  writer.Finish();
  const std::string text = writer.ToString();
  // A search backwards from position 0 can match just at the start, so this tests a prefix. Inside
  // the section the keys lose the shape part, p_shape.size becoming p_size, and the file stands
  // without its folder although no option asked for that.
  EXPECT_EQ(text.rfind("classparam:\r\n  filename=\"shapes.zlb\" class=\"Square\" p_size=5 f_fn1=", 0), 0u) << text;

  TTransform other{&f.List, f.Configuration};
  TRecordingReader load("transform:\r\n  filename=\"moves.uxf\" entry=\"WithShape\"");
  other.LoadFromPar(load);
  // The target holds the declared default Shape at this point, so both the class and the size of 5
  // must come from the pasted text.
  TRecordingReader paste(text);
  other.ReadClassParam(paste, Shape(other));
  EXPECT_EQ(Shape(other).ClassReference()->ClassName(), "Square");
  EXPECT_EQ(Shape(other).Params().Find("size", nsParameters)->Value()->GetValueText(), "5");

  // Strict: a class off the declared base is raised; a key of no parameter is the reader's error.
  TRecordingReader incompatible("classparam:\r\n  filename=\"shapes.zlb\" class=\"Other\"");
  EXPECT_THROW(other.ReadClassParam(incompatible, Shape(other)), EClassIncompatibleError);
  // The key lacks the p_ prefix and so names no parameter, even though the class has one called
  // size.
  TRecordingReader stray("classparam:\r\n  filename=\"shapes.zlb\" class=\"Shape\" size=1");
  EXPECT_THROW(other.ReadClassParam(stray, Shape(other)), EInvalidParFile);
  TRecordingReader wrongLabel("transform:\r\n  filename=\"shapes.zlb\" class=\"Shape\"");
  EXPECT_THROW(other.ReadClassParam(wrongLabel, Shape(other)), EInvalidParFile);
  // Three failed pastes must each have closed the batch they opened.
  EXPECT_EQ(other.UpdateCount(), 0);
}

TEST(SlotEntry, AnImageInsideTheImageFolderIsWrittenByNameAndFoundAgain) {
  TSlotsFixture f;
  const std::string picture = f.Images / "nested/red.bmp";
  test::WriteFile(picture, OneRedPixelBmp());
  // The text gives the bare name although the picture lies in a subfolder; the slot resolves it to
  // the full path, which the reference then holds.
  f.Load("transform:\r\n  filename=\"moves.uxf\" entry=\"WithImage\" p_picture=\"red.bmp\"");
  EXPECT_TRUE(f.Events.empty()) << f.Events.front();
  EXPECT_TRUE(f.Transform.UsesImages());
  const auto& param = dynamic_cast<TClassParam&>(*f.Transform.Params().Find("picture", nsParameters));
  ASSERT_NE(GetImageParamClass(param), nullptr);
  EXPECT_EQ(GetImageParamClass(param)->ImageFileName(), picture);
  EXPECT_NE(f.Written(woFileNamesWithoutFolder).find("p_picture=\"red.bmp\""), std::string::npos);
  const std::string written = f.Written();
  EXPECT_NE(written.find("p_picture=\"" + picture + "\""), std::string::npos) << written;

  // A picture that is nowhere: the reader is asked, then the load ends.
  TRecordingReader missing("transform:\r\n  filename=\"moves.uxf\" entry=\"WithImage\" p_picture=\"gone.bmp\"");
  try {
    f.Transform.LoadFromPar(missing);
    FAIL() << "no error";
  } catch (const EAbortException& error) {
    EXPECT_EQ(error.Message(), "Could not find gone.bmp");
  }
  // A picture has no entry and no base class, so both are empty in the request, and its file kind
  // is -1 where a missing transform formula had 3.
  EXPECT_EQ(missing.Events, std::vector<std::string>{"locate gone.bmp: [] -1"});
}

}  // namespace
}  // namespace zv
