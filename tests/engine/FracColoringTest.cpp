/*
 * Runs colouring code on a run-time context and checks what it leaves there, and reads and writes
 * the slots' settings as parameter text. TPartRunner assembles a small caller that reaches
 * routines through fields of the context, so the built-in index routines and the parts compiled
 * from test entries are called in the same way. A slot puts its data block and code pointers into
 * the context with AllocateComputeData; that call comes before the run, and FreeComputeData comes
 * while the context still exists. The tests near the end run one pixel through both the light and
 * the full routine of the built-in Mandelbrot formula and compare the results bit by bit.
 */
#include "engine/FracColoring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompClasses.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Generator.h"
#include "engine/FracBuiltinLoops.h"
#include "foundation/anim/AnimController.h"
#include "foundation/bigfloat/HugeMath.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Runs the routine in the context's outside FINAL slot the way the formula loop calls a callable part
// (or the routines of the given slots in turn), then stores the x87 control word it left into the
// context's #y field.
class TPartRunner {
public:
  // The calls are offsets of context fields, not code addresses. The assembled code reads the
  // routine's address from the field when it runs, so one runner can execute several routines in
  // turn without being assembled again.
  explicit TPartRunner(uint8_t floatType, int32_t digits = 30, const std::vector<int32_t>& calls = {ctx::OutsideFinal}) {
    FConfiguration.SetFloatType(floatType);
    FConfiguration.SetPrecision(digits);
    Context = CreateRunTimeContext(FConfiguration);
    // In arbitrary precision the context holds pointers to numbers instead of the numbers
    // themselves. The runner owns those numbers, and they must live as long as code may run on the
    // context. For the hardware types the three pointers stay null.
    if (floatType == ftArbitrary) {
      for (auto* number : {&Index, &Re, &Im}) *number = std::make_unique<THugeFloatMath>(digits);
      Context->Vars.Huge.Index = Index.get();
      Context->Vars.Huge.Pixel[0] = Re.get();
      Context->Vars.Huge.Pixel[1] = Im.get();
    }
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    FCode->EmitEntry();
    TX86Assembler& a = FCode->Assembler();
    // The 8 bytes taken here are given back after the last call, so the exit code finds the stack
    // pointer where the entry code left it.
    a.SubRegImm(w64, rSP, 8);
    for (const int32_t offset : calls) a.CallMem(ContextField(offset));
    a.AddRegImm(w64, rSP, 8);
    // Stored before the exit code, so the value is the control word as the last routine left it.
    // FNSTCW writes 16 bits, which is half of the 32-bit field.
    a.FnstcwMem(ContextField(ctx::PixelY));
    FCode->EmitExit();
  }
  // The body of a destructor runs before the members are destroyed, so the context goes while the
  // huge numbers it points to still exist.
  ~TPartRunner() { FreeRunTimeContext(Context); }

  // Replaces whatever routine the field held. It is called only if the runner's list contains the
  // OutsideFinal offset, as the default list does.
  void Run(const void* routine) {
    Context->Common.OutsideFinal = const_cast<void*>(routine);
    Run();
  }
  // With the routines the context holds.
  void Run() {
    // Clears the upper half that the 16-bit store leaves alone. It also means that a run which
    // never reached the store would show 0 and not the word of the run before.
    Context->Common.PixelY = 0;
    RunAssembledCode(*FCode, Context);
  }
  // A long double holds a double exactly, so the result can be compared for equality with both
  // hardware types. The arbitrary index is converted to extended first.
  long double IndexValue() const {
    switch (FConfiguration.FloatType()) {
      case ftDouble:
        return Context->Vars.Double.Index;
      case ftExtended:
        return Context->Vars.Extended.Index;
      default:
        return Index->GetExtended();
    }
  }
  // Takes text so that the arbitrary numbers are parsed from the decimal digits at their own
  // precision. A long double argument would already carry the rounding error of 0.1.
  void SetLocation(const char* re, const char* im) {
    switch (FConfiguration.FloatType()) {
      case ftDouble:
        Context->Vars.Double.Pixel[0] = static_cast<double>(std::stold(re));
        Context->Vars.Double.Pixel[1] = static_cast<double>(std::stold(im));
        break;
      case ftExtended:
        Context->Vars.Extended.Pixel[0] = std::stold(re);
        Context->Vars.Extended.Pixel[1] = std::stold(im);
        break;
      default:
        Re->Parse(re);
        Im->Parse(im);
        break;
    }
  }
  int32_t ControlWordLeft() const { return Context->Common.PixelY & 0xFFFF; }

  TRunTimeContext* Context = nullptr;
  std::unique_ptr<THugeFloatMath> Index, Re, Im;

private:
  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
};

// Any value other than the two hardware types counts as arbitrary. The results also become parts
// of test names, where GoogleTest accepts letters, digits and underscores and wants each name
// once.
const char* FloatTypeName(uint8_t floatType) {
  return floatType == ftDouble ? "Double" : floatType == ftExtended ? "Extended" : "Arbitrary";
}

class ColoringIndex : public testing::TestWithParam<uint8_t> {};

TEST_P(ColoringIndex, TwoHundredFiftyIterationsGiveTwoAndAHalf) {
  TPartRunner runner(GetParam());
  runner.Context->Common.NumIter = 250;
  runner.Run(BuiltInIndexRoutine(ikIterations, GetParam()));
  // 0.01 is a single: 250 x 0.01f is 2.4999999441..., exact in every float type.
  EXPECT_NEAR(static_cast<double>(runner.IndexValue()), 2.5, 1e-7);
  // 0.01f has at most 24 significant bits and 250 fits in 8, so the product needs at most 32 bits
  // and neither double nor extended rounds it. The arbitrary index is held to the tolerance above.
  if (GetParam() != ftArbitrary) {
    EXPECT_EQ(runner.IndexValue(), 250 * static_cast<long double>(0.01f));
  }
  // 0x037F is the word FNINIT sets: exceptions masked, extended precision, rounding to nearest. A
  // routine that changes the rounding has to bring it back to this.
  EXPECT_EQ(runner.ControlWordLeft(), 0x037F);
}

// The location is kept as text for SetLocation; the expected index is 0 for an even cell sum and
// 0.5 for an odd one.
struct TCheckerCase {
  const char* Re;
  const char* Im;
  double Index;
};

// The index is half the parity of floor(4 re) + floor(4 im). The negative cases separate rounding
// down from cutting off: -0.1 gives floor(-0.4) = -1, which is odd, where truncation would give 0
// and the wrong colour. An odd negative sum must also give +0.5, not -0.5.
TEST_P(ColoringIndex, CheckerboardIsTheParityOfQuarterCells) {
  const TCheckerCase cases[] = {
      {"0.1", "0.3", 0.5},    // floor(0.4) + floor(1.2) = 1
      {"0.1", "0.1", 0},      // 0 + 0
      {"-0.1", "0.1", 0.5},   // -1 + 0
      {"-0.3", "-0.3", 0},    // -2 + -2
      {"0.25", "0", 0.5},     // exactly on a cell edge: floor(1) = 1
      {"-0.25", "0", 0.5},    // floor(-1) = -1
      {"1e6", "0.3", 0.5},    // 4000000 + 1
  };
  TPartRunner runner(GetParam());
  for (const TCheckerCase& c : cases) {
    runner.SetLocation(c.Re, c.Im);
    runner.Run(BuiltInIndexRoutine(ikCheckerboard, GetParam()));
    EXPECT_EQ(static_cast<double>(runner.IndexValue()), c.Index) << c.Re << " + " << c.Im << "i";
    EXPECT_EQ(runner.ControlWordLeft(), 0x037F) << "rounding down ends with the routine";
  }
}

TEST_P(ColoringIndex, RampIsTheColumnOverTheWidth) {
  TPartRunner runner(GetParam());
  runner.Context->Common.PixelX = 200;
  runner.Context->Common.ImageWidth = 800;
  runner.Run(BuiltInIndexRoutine(ikRamp, GetParam()));
  // 200 / 800 is a power of two and so exact in each float type, which allows a comparison for
  // equality.
  EXPECT_EQ(static_cast<double>(runner.IndexValue()), 0.25);
  // 1/3 has no finite binary form and is rounded differently at each precision, so this case needs
  // a tolerance.
  runner.Context->Common.PixelX = 1;
  runner.Context->Common.ImageWidth = 3;
  runner.Run(BuiltInIndexRoutine(ikRamp, GetParam()));
  EXPECT_NEAR(static_cast<double>(runner.IndexValue()), 1.0 / 3, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(FloatTypes, ColoringIndex, testing::Values(ftDouble, ftExtended, ftArbitrary),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return std::string(FloatTypeName(info.param));
                         });

TEST(ColoringRoutines, TheEmptyRoutineOnlyReturns) {
  TPartRunner runner(ftDouble);
  // Any value that a routine would not leave by chance will do; finding it again shows that the
  // empty routine wrote no index.
  runner.Context->Vars.Double.Index = 7;
  runner.Run(EmptyRoutine());
  EXPECT_EQ(runner.Context->Vars.Double.Index, 7);
  EXPECT_EQ(runner.ControlWordLeft(), 0x037F);
}

TEST(ColoringRoutines, ALoopCallIsItsFrameAndItsCode) {
  // PUSH R14; SUB RSP,8; MOV R14,[R15+disp32]; MOV RBP,R14 and ADD RSP,8; POP R14; MOV RBP,R14.
  for (const int32_t offset : {ctx::InsideData, ctx::OutsideData}) {
    // The instructions above take 2 + 4 + 7 + 3 = 16 bytes before the code and 4 + 2 + 3 = 9 after
    // it, together 25. The load uses a 32-bit displacement, so the size is the same for the inside
    // and the outside field.
    EXPECT_EQ(LoopFrameSize(offset), 25) << offset;
    // Without loop code nothing is emitted, not even the frame, and the size passed along is
    // ignored. With code of 100 bytes the call takes 25 + 100.
    EXPECT_EQ(LoopCallSize(offset, false, 100), 0);
    EXPECT_EQ(LoopCallSize(offset, true, 100), 125);
  }
}


// ---- the slots

struct TSlotFixture {
  // The order of the members matters: the container is built from the controller and the slots
  // from the container and the configuration. Destruction runs the other way, so the slots go
  // first.
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TFloatConfiguration Configuration;
  TInsideColoring Inside{&Container, Configuration};
  TOutsideColoring Outside{&Container, Configuration};
};

// Wraps the section text in an entry so that a test only spells out the section. Where the result
// is dereferenced inside a call, the reader lives until the end of that full expression.
std::unique_ptr<TParReader> ReaderOf(const std::string& body) {
  return TParReader::CreateFromText("Test {\r\n" + body + "\r\n}\r\n");
}

// Returns the section under the slot's own label, whatever label it was read from.
std::string Written(TAbstractColoring& coloring) {
  TParWriter writer;
  coloring.SaveToPar(writer);
  writer.Finish();
  return writer.ToString();
}

TEST(ColoringSlot, WithoutAnEntryTheBuiltInCodeRuns) {
  TSlotFixture f;
  EXPECT_EQ(f.Outside.Title(), "(None)");
  // The two missing parts are handled differently: INIT falls back to a routine that only returns
  // and can be called without a test, while LOOP is null with a call size of 0, so there must be
  // no call at all.
  EXPECT_EQ(f.Outside.InitCode(), EmptyRoutine());
  EXPECT_EQ(f.Outside.LoopCode(), nullptr);
  EXPECT_EQ(f.Outside.LoopCallSize(), 0);
  EXPECT_EQ(f.Outside.FinalCode(), BuiltInIndexRoutine(ikIterations, ftDouble));
  // The choice of a built-in index changes only what FinalCode returns. The routine also depends
  // on the float type, which is double in a fresh configuration.
  f.Outside.UseCheckerboardIndex();
  EXPECT_EQ(f.Outside.FinalCode(), BuiltInIndexRoutine(ikCheckerboard, ftDouble));
  f.Inside.UseRampIndex();
  EXPECT_EQ(f.Inside.FinalCode(), BuiltInIndexRoutine(ikRamp, ftDouble));

  // Through the context, as the formula's loop reaches it: an escape after 250 iterations.
  TPartRunner runner(ftDouble);
  // The choice is set back before AllocateComputeData, because that call copies the slot's code
  // pointers into the context.
  f.Outside.UseIterationIndex();
  f.Outside.AllocateComputeData(*runner.Context);
  EXPECT_NE(runner.Context->Common.OutsideData, nullptr);
  EXPECT_EQ(runner.Context->Common.OutsideInit, EmptyRoutine());
  EXPECT_EQ(runner.Context->Common.OutsideLoop, nullptr);
  EXPECT_EQ(runner.Context->Common.InsideFinal, nullptr) << "the outside slot fills only its own fields";
  runner.Context->Common.NumIter = 250;
  // The pointer passed is the one the slot stored in the same field, so the run uses exactly what
  // the slot supplied.
  runner.Run(runner.Context->Common.OutsideFinal);
  EXPECT_NEAR(runner.Context->Vars.Double.Index, 2.5, 1e-7);
  EXPECT_EQ(runner.Context->StorageUsed, 16) << "the block counts against the context's cap";
  f.Outside.FreeComputeData(*runner.Context);
  EXPECT_EQ(runner.Context->Common.OutsideData, nullptr);
  EXPECT_EQ(runner.Context->StorageUsed, 0);

  // The block above has been given back and the used count is 0, so the request for 64 bytes alone
  // is over the limit of 63. The throw must leave the data pointer null, or a later free would
  // take it for a block.
  f.Outside.SetComputeDataSize(64);
  runner.Context->StorageLimit = 63;
  EXPECT_THROW(f.Outside.AllocateComputeData(*runner.Context), std::bad_alloc) << "past the cap, before any code runs";
  EXPECT_EQ(runner.Context->Common.OutsideData, nullptr);
}

TEST(ColoringSlot, SettingsWriteOnlyWhatDiffers) {
  TSlotFixture f;
  // The transfer is written even at its default, which is 1 outside and 0 inside. The other
  // settings are left out while they have their defaults.
  EXPECT_EQ(Written(f.Outside), "outside:\r\n  transfer=1\r\n");
  EXPECT_EQ(Written(f.Inside), "inside:\r\n  transfer=0\r\n");
  // An outside slot also accepts a section labelled inside, and then writes it under its own
  // label. The colour 4278190335 is 0xFF0000FF, which is above the largest signed 32-bit number
  // and has to be read as unsigned.
  f.Outside.LoadFromPar(*ReaderOf("inside:\r\n  density=2.5 transfer=3 offset=-40 repeat=0 solid=4278190335"));
  EXPECT_EQ(f.Outside.Density().GetText(), "2.5");
  EXPECT_EQ(f.Outside.Transfer().GetValue(), 3);
  EXPECT_EQ(f.Outside.Offset().GetValue(), -40);
  EXPECT_EQ(f.Outside.RepeatGradient().GetValue(), 0);
  EXPECT_EQ(f.Outside.SolidColor().GetColor(), 4278190335u);
  EXPECT_EQ(Written(f.Outside),
            "outside:\r\n  density=2.5 transfer=3 offset=-40 repeat=0 solid=4278190335\r\n");
  f.Outside.LoadFromPar(*ReaderOf("outside:\r\n  caption=\"x\""));
  EXPECT_EQ(Written(f.Outside), "outside:\r\n  transfer=1\r\n") << "a read starts from the defaults";
  // A label that belongs to neither colouring and a value that is not a number are both refused
  // with the same exception.
  EXPECT_THROW(f.Outside.LoadFromPar(*ReaderOf("formula:\r\n  density=2")), EInvalidParFile);
  EXPECT_THROW(f.Outside.LoadFromPar(*ReaderOf("outside:\r\n  offset=many")), EInvalidParFile);
}

// The colourings the tests compile.
const char* const ColoringText =
    "Bands {\n"
    "init:\n  float total = 0\n"
    "loop:\n  total = total + 1\n"
    "final:\n  #index = total * 0.5 + @shift\n"
    "default:\n  title = \"Banded\"\n  float param shift\n    default = 0.25\n  endparam\n"
    "}\n"
    "\n"
    "Direct {\nfinal:\n  #color = rgb(1, 0, 0)\n}\n"
    "\n"
    "OnlyFinal {\nfinal:\n  #index = 0.75\n}\n"
    "\n"
    "OldZInLoop {\nloop:\n  complex w = oldz(1)\n}\n";

struct TCompiledFixture : TSlotFixture {
  // The body runs after the members below are built, so the folder exists and File holds the full
  // path by the time the entries are written.
  TCompiledFixture() { test::WriteFile(File, ColoringText); }
  test::TempFolder Folder;
  // With these hooks in place a bare name such as bands.ucl in parameter text is found in the
  // temporary folder; the slot then reports the full path.
  test::FormulaFolderHooks Hooks{Folder.Path()};
  std::string File = Folder / "bands.ucl";
};

TEST(ColoringSlot, TheSelectionAndCaptionComeFromTheSection) {
  TCompiledFixture f;
  // The order inside a section counts. Here p_shift stands before the selection, when there is no
  // entry to own the parameter, and the caption stands after it, so the slot ends with the entry's
  // default of 0.25 and the entry's title.
  f.Outside.LoadFromPar(*ReaderOf("outside:\r\n  p_shift=1 filename=\"bands.ucl\" entry=\"Bands\" caption=\"late\""));
  EXPECT_EQ(f.Outside.FileName(), f.File);
  EXPECT_EQ(f.Outside.EntryName(), "Bands");
  EXPECT_EQ(f.Outside.Caption(), "Banded") << "a caption after the selection is not the slot's";
  EXPECT_EQ(Written(f.Outside).find("caption"), std::string::npos);
  EXPECT_NE(Written(f.Outside).find("p_shift=0.25"), std::string::npos) << "a value before the selection is not read";
  f.Outside.LoadFromPar(*ReaderOf("outside:\r\n  caption=\"Mine\" filename=\"bands.ucl\" entry=\"Bands\""));
  EXPECT_EQ(f.Outside.Caption(), "Mine");
  TParWriter writer;
  // The option drops the folder from the file name, so the expected text does not depend on where
  // the temporary folder is.
  f.Outside.WriteSection(writer, woFileNamesWithoutFolder);
  writer.Finish();
  EXPECT_EQ(writer.ToString(), "outside:\r\n  caption=\"Mine\" transfer=1 filename=\"bands.ucl\" entry=\"Bands\"\r\n"
                               "  p_shift=0.25\r\n");
  // The slot still has Bands selected from the read before. A file name alone must also remove
  // that selection, not just fail to make a new one.
  f.Outside.LoadFromPar(*ReaderOf("outside:\r\n  filename=\"bands.ucl\""));
  EXPECT_FALSE(f.Outside.HasEntry()) << "without an entry name nothing is selected";
  EXPECT_EQ(f.Outside.Title(), "(None)");
}

TEST(ColoringSlot, AnEntryStartsLinearUnlessNoneIsKeyed) {
  TCompiledFixture f;
  f.Inside.AdoptEntryDefaults(true);
  EXPECT_EQ(f.Inside.Transfer().GetValue(), 0) << "no entry: the built-in index keeps none";
  // Selecting an entry moves the inside transfer from none to linear, 0 to 1, since with none the
  // entry's index would not be seen.
  f.Inside.SelectFormula(f.File, "Bands");
  EXPECT_EQ(f.Inside.Transfer().GetValue(), 1);
  EXPECT_FALSE(f.Inside.IsDirectColoring());
  f.Inside.SelectFormula(f.File, "Direct");
  EXPECT_TRUE(f.Inside.IsDirectColoring()) << "the entry writes #color";
  f.Inside.LoadFromPar(*ReaderOf("inside:\r\n  filename=\"bands.ucl\" entry=\"Bands\""));
  EXPECT_EQ(f.Inside.Transfer().GetValue(), 0) << "parameter text applies its transfer after the compile";
  f.Inside.ClearFormula();
  // The same selection as above gave 1; a key on the transfer is what makes the 0 stay this time.
  f.Inside.TransferObject()->AddKey(0);
  f.Inside.SelectFormula(f.File, "Bands");
  EXPECT_EQ(f.Inside.Transfer().GetValue(), 0) << "a keyed none stays";
}

TEST(ColoringSlot, TheEntrysSectionsRunAsPartsOnTheSlotsBlock) {
  TCompiledFixture f;
  f.Outside.SelectFormula(f.File, "Bands");
  ASSERT_FALSE(f.Outside.HasError());
  // Checked with ASSERT because the next line dereferences the pointer.
  ASSERT_NE(f.Outside.LoopRoutine(), nullptr);
  EXPECT_EQ(f.Outside.LoopCallSize(), LoopFrameSize(ctx::OutsideData) + f.Outside.LoopRoutine()->Size());
  EXPECT_NE(f.Outside.InitCode(), EmptyRoutine());
  EXPECT_NE(f.Outside.LoopCode(), nullptr);
  EXPECT_NE(f.Outside.FinalCode(), BuiltInIndexRoutine(ikIterations, ftDouble));

  // INIT, three LOOPs and FINAL, as the formula's loop calls them.
  TPartRunner runner(ftDouble, 30, {ctx::OutsideInit, ctx::OutsideLoop, ctx::OutsideLoop, ctx::OutsideLoop,
                                    ctx::OutsideFinal});
  // The variable total is kept in the slot's block between the calls, so the block has to be in
  // the context before INIT runs.
  f.Outside.AllocateComputeData(*runner.Context);
  runner.Run();
  // INIT sets total to 0 and three LOOPs bring it to 3, so FINAL gives 3 * 0.5 + 0.25 = 1.75. The
  // 0.25 is the default of the parameter shift.
  EXPECT_EQ(runner.Context->Vars.Double.Index, 1.75);
  EXPECT_EQ(runner.ControlWordLeft(), 0x037F);
  f.Outside.FreeComputeData(*runner.Context);
  EXPECT_EQ(runner.Context->StorageUsed, 0);

  // Without INIT and LOOP code: the empty routine and no loop call.
  f.Outside.SelectFormula(f.File, "OnlyFinal");
  EXPECT_EQ(f.Outside.InitCode(), EmptyRoutine());
  EXPECT_EQ(f.Outside.LoopCode(), nullptr);
  EXPECT_EQ(f.Outside.LoopCallSize(), 0);
  // The loop field is left out of this list because it will be null, and the assembled code calls
  // through the field without a test.
  TPartRunner final(ftDouble, 30, {ctx::OutsideInit, ctx::OutsideFinal});
  // The pointers belong to the entry selected when this is called, so the new selection has to be
  // allocated into a context before it can run.
  f.Outside.AllocateComputeData(*final.Context);
  final.Run();
  EXPECT_EQ(final.Context->Vars.Double.Index, 0.75);
  f.Outside.FreeComputeData(*final.Context);
}

TEST(ColoringSlot, OldZOutsideFinalDoesNotCompile) {
  TCompiledFixture f;
  // The entry calls oldz in its LOOP section. The failed compile does not throw; it shows in
  // HasError, and the slot goes back to the built-in code.
  f.Outside.SelectFormula(f.File, "OldZInLoop");
  EXPECT_TRUE(f.Outside.HasError());
  EXPECT_EQ(f.Outside.LoopCode(), nullptr);
  EXPECT_EQ(f.Outside.FinalCode(), BuiltInIndexRoutine(ikIterations, ftDouble)) << "a failed entry runs no code";
}

TEST(ColoringSlot, ValueChangesCarryTheirCaptions) {
  TSlotFixture f;
  struct TProbe {
    std::vector<std::string> Events;
    void Undoable(TObject*, const std::string& caption) { Events.push_back(caption); }
    void Solid(TObject*) { Events.push_back("solid"); }
  } probe;
  // Four of the settings report through OnChange with a caption, and the solid colour through an
  // event of its own without one. One shared list records both, so the final comparison also
  // catches a setting that reports twice or through both events.
  f.Outside.OnChange = [&probe](TObject* sender, const std::string& caption) { probe.Undoable(sender, caption); };
  f.Outside.OnSolidColorChange = [&probe](TObject* sender) { probe.Solid(sender); };
  f.Outside.Density().SetText("3");
  f.Outside.Transfer().SetValue(4);
  f.Outside.Offset().SetValue(10);
  f.Outside.RepeatGradient().SetValue(0);
  f.Outside.SolidColor().SetColor(0xFF00FF00u);
  EXPECT_EQ(probe.Events, (std::vector<std::string>{"Color Density", "Transfer Function", "Offset",
                                                    "Repeat Gradient", "solid"}));
}

TEST(ColoringSlot, TheConfigurationsCarryTheirSectionsAndOldZ) {
  for (const TCompilerConfiguration* configuration : {&InsideColoringConfiguration(), &OutsideColoringConfiguration()}) {
    // The handler is registered for the whole configuration, although the use of oldz in LOOP is
    // refused when an entry is compiled.
    EXPECT_NE(configuration->FindHandler("OLDZ"), nullptr);
    for (const char* name : {"GLOBAL", "INIT", "LOOP", "FINAL", "DEFAULT"}) {
      EXPECT_NE(configuration->FindSectionByName(name), nullptr) << name;
    }
    // Symbol 19 is writable in FINAL and not in LOOP, so an entry can set its index only after the
    // iterations are done.
    EXPECT_TRUE(configuration->FindSectionByName("FINAL")->CanWrite(19)) << "#index";
    EXPECT_FALSE(configuration->FindSectionByName("LOOP")->CanWrite(19));
  }
  EXPECT_NE(&InsideColoringConfiguration(), &OutsideColoringConfiguration());
  const TCompilerConfiguration& transform = TransformConfiguration();
  EXPECT_EQ(transform.FindHandler("OLDZ"), nullptr);
  ASSERT_NE(transform.FindSectionByName("TRANSFORM"), nullptr);
  // The masks are compared as a whole, so a symbol gained by mistake fails here as well as one
  // lost.
  EXPECT_EQ(transform.FindSectionByName("TRANSFORM")->ReadableSymbols(), 0x0147FF9Du);
  EXPECT_EQ(transform.FindSectionByName("TRANSFORM")->WritableSymbols(), 0x200001u);
}

TEST(ColoringSlot, AMissingSolidColourTakesTheLayerDefault) {
  TSlotFixture f;
  // The second argument takes effect because the section has no solid setting. It changes the
  // current colour and leaves the slot's own default at opaque black.
  f.Inside.LoadFromParWithSolid(*ReaderOf("inside:\r\n  density=2"), 0xFF123456u);
  EXPECT_EQ(f.Inside.SolidColor().GetColor(), 0xFF123456u);
  EXPECT_EQ(f.Inside.DefaultSolidColor(), OpaqueBlackColor);
}

// ---- the mark for the built-in loops' light routine

// Colouring entries as users write them. Parts of x87 code that call nothing and cannot fault carry the
// mark, and a built-in formula then runs them from its routine without MXCSR switch or abort anchor; a
// call, an object or SSE2 arithmetic keeps a part out.
const char* const MarkedText =
    "Count {\ninit:\n  float total = 0\nloop:\n  total = total + 1\nfinal:\n  #index = total * 0.5 + @shift\n"
    "default:\n  float param shift\n    default = 0.25\n  endparam\n}\n"
    "Trap {\ninit:\n  float m = 1e20\nloop:\n  float d = |#z|\n  if d < m\n    m = d\n  endif\n"
    "final:\n  #index = sqrt(m)\n}\n"
    "Average {\ninit:\n  complex s = 0\nloop:\n  s = s + #z\nfinal:\n  #index = cabs(s) / #numiter\n}\n"
    "Steps {\ninit:\n  int n = 0\nloop:\n  n = n + 1\nfinal:\n  #index = n * 0.01\n}\n"
    "Angle {\nfinal:\n  #index = atan2(#z) / (2 * #pi)\n}\n"
    "Smooth {\nfinal:\n  #index = 0.1 * log(log(cabs(#z)))\n}\n"
    "Rounded {\ninit:\n  int k = 0\nloop:\n  k = round(real(#z) * 10)\nfinal:\n  #index = k\n}\n"
    "Waves {\ninit:\n  float t = 0\nloop:\n  t = t + exp(-cabs(#z)) + sin(imag(#z))\nfinal:\n  #index = t\n}\n"
    "Switch {\ninit:\n  float t = 0\nloop:\n  if @mode == 1\n    t = t + 1\n  endif\nfinal:\n  #index = t\n"
    "default:\n  int param mode\n    default = 1\n  endparam\n}\n"
    "Called {\ninit:\n  float func half(float f)\n    return f / 2\n  endfunc\n  float t = 0\n"
    "loop:\n  t = half(t) + 1\nfinal:\n  #index = half(t)\n}\n";

struct TMarkCase {
  const char* Entry;
  // Holds for x87 code. For SSE2 code the test applies a different rule.
  bool Marked;
};

// The numbers a pixel leaves in the context after the built-in loop and the colouring's parts.
struct TPixelResult {
  int32_t NumIter;
  // The location is the last z, not the pixel. Long double keeps the values of both hardware types
  // without rounding, which the comparison of bits relies on.
  long double Index, Re, Im;
};

// Everything that is not extended is treated as double, so a context of arbitrary precision must
// not be passed in.
TPixelResult RunPixel(const void* routine, TRunTimeContext& context, long double re, long double im) {
  const bool extended = context.FloatType == ftExtended;
  if (extended) {
    context.Vars.Extended.Pixel[0] = re;
    context.Vars.Extended.Pixel[1] = im;
  } else {
    context.Vars.Double.Pixel[0] = static_cast<double>(re);
    context.Vars.Double.Pixel[1] = static_cast<double>(im);
  }
  context.Common.MaxIter = 100;
  RunCompiledCode(routine, &context);
  if (extended)
    return {context.Common.NumIter, context.Vars.Extended.Index, context.Vars.Extended.Z[0], context.Vars.Extended.Z[1]};
  return {context.Common.NumIter, context.Vars.Double.Index, context.Vars.Double.Z[0], context.Vars.Double.Z[1]};
}

// The marked parts give, through the light routine, bit for bit what the routine with the full entry gives.
void ExpectSameResults(TOutsideColoring& coloring, const TFloatConfiguration& configuration, bool light,
                       const char* entry) {
  TRunTimeContext* context = CreateRunTimeContext(configuration);
  const TBuiltInFormula& mandelbrot = BuiltInManager().Items(biMandelbrot);
  // Set before the periodicity is prepared, because the tolerance for finding a period is worked
  // out from the scale.
  context->Common.MappingScale = 1e-3L;
  PreparePeriodicity(*context, 0, 100);
  mandelbrot.PrepareData(*context, {});
  // The inside colouring without an entry, as a layer has it: the empty INIT and the iteration index.
  TSlotFixture defaults;
  // A new fixture is configured for double. Without this step an extended run would be given the
  // inside index routine for doubles.
  defaults.Inside.FloatConfiguration().Assign(configuration);
  defaults.Inside.AllocateComputeData(*context);
  coloring.AllocateComputeData(*context);
  // Asked for only after both slots have filled the context, as the choice between the light and
  // the full routine depends on the parts found there.
  const void* chosen = mandelbrot.RoutineFor(*context);
  const void* full = mandelbrot.Routine(configuration.FloatType());
  EXPECT_EQ(chosen != full, light) << entry;
  // The points reach both colourings: -0.1 + 0.1i lies in the main cardioid and never escapes,
  // while -0.75 + 0.1i escapes after some thirty iterations, well under the maximum of 100.
  for (const auto& [re, im] : {std::pair{0.3L, 0.5L}, {-0.75L, 0.1L}, {-0.1L, 0.1L}, {1.5L, -1.25L}}) {
    const TPixelResult a = RunPixel(chosen, *context, re, im);
    const TPixelResult b = RunPixel(full, *context, re, im);
    EXPECT_EQ(a.NumIter, b.NumIter) << entry << " at " << static_cast<double>(re);
    // Ten bytes are the value of an x87 long double; the rest of its storage is padding with no
    // defined content. Comparing bytes also accepts two equal NaNs and tells -0 from +0, which ==
    // does not.
    EXPECT_EQ(std::memcmp(&a.Index, &b.Index, 10), 0) << entry << " at " << static_cast<double>(re);
    EXPECT_EQ(std::memcmp(&a.Re, &b.Re, 10), 0) << entry << " at " << static_cast<double>(re);
    EXPECT_EQ(std::memcmp(&a.Im, &b.Im, 10), 0) << entry << " at " << static_cast<double>(re);
  }
  // Each of these releases data through the context, so the context itself goes last.
  coloring.FreeComputeData(*context);
  defaults.Inside.FreeComputeData(*context);
  mandelbrot.FreeData(*context);
  FreeRunTimeContext(context);
}

TEST(ColoringSlot, X87PartsThatCallNothingAreMarkedForTheLightRoutine) {
  const TMarkCase cases[] = {{"Count", true},   {"Trap", true},    {"Average", true}, {"Steps", true},
                             {"Angle", true},   {"Smooth", true},  {"Rounded", true}, {"Waves", true},
                             {"Switch", true},  {"Called", false}};
  // x87 double code (the program's default), extended, and SSE2 double code, which needs the run MXCSR.
  struct TCodeKind {
    uint8_t FloatType;
    bool Sse2;
  };
  // The switch applies to the whole program, so its state is kept here and put back after the loop
  // for the tests that follow.
  const bool sse2Before = SSE2CodeGenerationEnabled();
  for (const TCodeKind kind : {TCodeKind{ftDouble, false}, TCodeKind{ftExtended, false}, TCodeKind{ftDouble, true}}) {
    // Comes before any entry is selected, because an entry is compiled when it is selected and
    // keeps the kind of code it got then.
    SetSSE2CodeGeneration(kind.Sse2);
    TCompiledFixture f;
    test::WriteFile(f.File, MarkedText);
    f.Configuration.SetFloatType(kind.FloatType);
    // A new slot, created after the float type is set, so that it starts out with the type under
    // test.
    TOutsideColoring coloring{&f.Container, f.Configuration};
    for (const TMarkCase& c : cases) {
      SCOPED_TRACE(std::string(c.Entry) + (kind.Sse2 ? " SSE2" : "") + " " + FloatTypeName(kind.FloatType));
      coloring.SelectFormula(f.File, c.Entry);
      ASSERT_FALSE(coloring.HasError());
      // In SSE2 code only the angle stays on the x87 stack (FPATAN has no SSE2 form).
      const bool marked = kind.Sse2 ? c.Entry == std::string("Angle") : c.Marked;
      // Marked entries have the mark on every part with code; the others miss it on one at least.
      int32_t parts = 0, marks = 0;
      // Leaves out what was not compiled from the entry: a missing LOOP, the empty INIT and the
      // built-in index. Count has three parts of its own, Angle just its FINAL.
      for (const void* part : {coloring.InitCode(), coloring.LoopCode(), coloring.FinalCode()}) {
        if (part == nullptr || part == EmptyRoutine() || part == BuiltInIndexRoutine(ikIterations, kind.FloatType))
          continue;
        ++parts;
        marks += LiveCodeList().IsX87Part(part) ? 1 : 0;
      }
      // Without this check an entry with no parts would pass as marked, since 0 marks equal 0
      // parts.
      EXPECT_GT(parts, 0);
      EXPECT_EQ(marks == parts, marked);
      ExpectSameResults(coloring, f.Configuration, marked, c.Entry);
    }
  }
  SetSSE2CodeGeneration(sse2Before);
}

}  // namespace
}  // namespace zv
