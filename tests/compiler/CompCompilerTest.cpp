/*
 * Drives a compiler through selecting, editing, reloading and clearing formulas held in a
 * temporary file. A recording subclass counts compiles, value changes and captions, and keeps the
 * loop routine it was last linked to. Comparing the addresses of front ends tells a full recompile
 * from a relink, which builds new code from the same parsed entry. Other tests execute compiled
 * code to see parameter values in it, change file stamps to trigger recompiling, and make compiles
 * fail to check what is left behind.
 */
#include "compiler/CompCompiler.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/CompExecutable.h"
#include "compiler/CompLanguage.h"
#include "compiler/CompRunTimeContext.h"
#include "foundation/GenUtils.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

const char* const FormulaText =
    "Plain {\n"
    "init:\n  z = 0\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| < 4\n}\n"
    "\n"
    "WithParams {\n"
    "init:\n  z = @start\nloop:\n  z = z * z * @scale + #pixel\nbailout:\n  |z| < @limit\n"
    "default:\n"
    "  complex param start\n    caption = \"Start\"\n  endparam\n"
    "  float param scale\n    caption = \"Scale\"\n    default = 1.0\n  endparam\n"
    "  param limit\n    caption = \"Limit\"\n    default = 4.0\n  endparam\n"
    "}\n"
    "\n"
    "Other {\n"
    "loop:\n  z = z + @scale\n"
    "default:\n  float param scale\n    default = 2.0\n  endparam\n"
    "}\n"
    "\n"
    "Broken {\n"
    "loop:\n  z = z +\n}\n";

// A compiler that records its events and what its sections link to.
class TRecordingCompiler : public TCompiler {
public:
  explicit TRecordingCompiler(const TCompilerConfiguration* configuration, TAnimationContainer* owner = nullptr)
      : TCompiler(owner, configuration) {
    OnBeforeCompile = [this](TObject* sender) { BeforeCompile(sender); };
    OnAfterCompile = [this](TObject* sender) { AfterCompile(sender); };
    OnValueChange = [this](TObject* sender) { ValueChange(sender); };
    OnChange = [this](TObject* sender, const std::string& caption) { Change(sender, caption); };
    // Clearing is itself a compile and fires the events just connected. Forget then drops those
    // records, so that a test counts from zero.
    ClearFormula();
    Forget();
  }

  // Resets the records alone: Loop and the formula stay as they are, so a test can still compare
  // them with what follows.
  void Forget() {
    Compiles = AfterCompiles = ValueChanges = 0;
    Captions.clear();
  }
  const TFloatParam& Float(const std::string& name) const {
    return dynamic_cast<const TFloatParam&>(*Params().Find(name, nsParameters));
  }
  // The parameter must exist, since the result of Find is dereferenced directly. The text comes
  // back as it was entered, such as "1.0", not as a formatted number.
  std::string ValueText(const std::string& name) const {
    return Params().Find(name, nsParameters)->Value()->GetValueText();
  }
  // Goes through the parameter's own value, so the compiler hears of the change as it would from
  // an editor and relinks at once or at the end of the batch.
  void SetValueText(const std::string& name, const std::string& text) {
    Params().Find(name, nsParameters)->Value()->SetValueText(text);
  }

  int Compiles = 0;
  int AfterCompiles = 0;
  int ValueChanges = 0;
  std::vector<std::string> Captions;
  // Belongs to the back end and is replaced by a relink, so a pointer saved earlier may be
  // compared but not used. It is null while there is no formula or after a failed compile.
  TRoutineAssembler* Loop = nullptr;
  // Makes ReadDefaults throw an ordinary runtime error, which stands for a failure that is not a
  // mistake in the formula.
  bool FailDefaults = false;

protected:
  void LinkSections() override { Loop = BackEnd().FindRoutine("LOOP"); }
  void ReadDefaults() override {
    if (FailDefaults) throw std::runtime_error("defaults unreadable");
  }

private:
  void BeforeCompile(TObject*) { ++Compiles; }
  void AfterCompile(TObject*) { ++AfterCompiles; }
  void ValueChange(TObject*) { ++ValueChanges; }
  void Change(TObject*, const std::string& caption) { Captions.push_back(caption); }
};

// Records the entries written into it, each as "class " or "entry ", file, ":" and name.
class TRecordingEmbeddedWriter final : public TEmbeddedEntryWriter {
public:
  TRecordingEmbeddedWriter() : TEmbeddedEntryWriter(FTarget, 0) {}
  std::string MakeEmbeddedName(const std::string& fileName, const std::string& entryName, bool isClass) override {
    // The writer expects a name for the embedded entry; the running count gives a different one
    // each time.
    Written.push_back((isClass ? "class " : "entry ") + fileName + ":" + entryName);
    return std::to_string(Written.size());
  }
  std::vector<std::string> Written;

private:
  TEntryWriter FTarget;
};

// Runs the compiled GLOBAL section on a fresh storage block and reads a float variable of it.
double RunGlobal(TCompiler& compiler, const std::string& variable) {
  TRoutineAssembler* routine = compiler.BackEnd().FindRoutine("GLOBAL");
  if (routine == nullptr) throw std::runtime_error("no GLOBAL code");
  TVariableList& variables = *compiler.FrontEnd().GetVariables();
  // Stays -1 when no variable has the name, as offset 0 is a valid place in the block.
  int32_t offset = -1;
  for (int32_t i = 0; i < variables.Count(); ++i)
    if (SameName(variables.Item(i)->Name, variable)) offset = compiler.BackEnd().Globals().Offset(i);
  if (offset < 0) throw std::runtime_error("no variable " + variable);
  // Both checks that can throw on a wrong section or name come before this point, where the first
  // resource is acquired.
  TRunTimeContext* context = CreateRunTimeContext(compiler.FloatConfiguration());
  void* block = nullptr;
  void* allocation =
      AllocAlignedZeroed(static_cast<size_t>(std::max(compiler.BackEnd().Globals().StorageSize(), 16)), block);
  // The storage must be initialized before the code runs and finalized before it is freed, with
  // the same context both times.
  compiler.BackEnd().Globals().InitializeStorage(block, nullptr, context);
  // The frame entered below takes its data address from this context field, so it has to be set
  // before the run.
  context->Common.FormulaData = block;
  TExecutableCodeAssembler code(compiler.FloatConfiguration());
  // The order is fixed: the frame sits inside entry and exit, and the routine's body goes between
  // entering and leaving the frame.
  code.EmitEntry();
  code.EmitFrameEnter(ctx::FormulaData);
  code.AppendRoutine(*routine);
  code.EmitFrameLeave();
  code.EmitExit();
  RunCompiledCode(code.CodeAddress(), context);
  // Copies eight bytes out while the block is still alive, so the variable has to be a float
  // stored as a double.
  double value = 0;
  std::memcpy(&value, static_cast<uint8_t*>(block) + offset, sizeof value);
  compiler.BackEnd().Globals().FinalizeStorage(block, context);
  // Frees the allocation, not the block: the block is the aligned address inside it and may differ
  // from what was allocated.
  std::free(allocation);
  FreeRunTimeContext(context);
  return value;
}

// Gives each test its own folder, formula file and configuration. The error manager is shared
// between tests, so its source is reset before and after each one to keep messages apart.
class CompilerObject : public testing::Test {
protected:
  void SetUp() override {
    File = Folder / "test.zfr";
    test::WriteFile(File, FormulaText);
    Configuration = CreateFormulaConfiguration();
    ErrorManager().SetSource(nullptr, "");
  }
  void TearDown() override { ErrorManager().SetSource(nullptr, ""); }

  std::unique_ptr<TRecordingCompiler> NewCompiler() {
    return std::make_unique<TRecordingCompiler>(Configuration.get());
  }
  // Rewrites the file; then gives it the modification time it had, unless that is what is to change.
  void Touch(const std::string& text, long nanosecondsLater) { TouchFile(File, text, nanosecondsLater); }
  static void TouchFile(const std::string& path, const std::string& text, long nanosecondsLater) {
    struct stat before {};
    // The times must be read before the write, which would replace them.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    test::WriteFile(path, text);
    timespec times[2] = {before.st_atim, before.st_mtim};
    // Nanoseconds must stay below one billion. 999999999 + 1 wraps to 0, which still differs from
    // the old stamp, and that is enough for a recompile.
    times[1].tv_nsec = (times[1].tv_nsec + nanosecondsLater) % 1000000000L;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  test::TempFolder Folder;
  std::string File;
  std::unique_ptr<TCompilerConfiguration> Configuration;
};

TEST_F(CompilerObject, NewCompilerHoldsNoFormulaAndNoCode) {
  auto compiler = NewCompiler();
  EXPECT_TRUE(compiler->NoFormula());
  EXPECT_TRUE(compiler->FileName().empty());
  EXPECT_EQ(compiler->Params().Count(), 0);
  EXPECT_EQ(compiler->Loop, nullptr);
  EXPECT_TRUE(compiler->GetUsedFiles().empty());
}

// One select gives one compile, one notice after it and one caption. The three parameters come
// from the entry's default section.
TEST_F(CompilerObject, SelectCompilesTheEntryIntoRoutinesAndParameters) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  EXPECT_FALSE(compiler->NoFormula());
  EXPECT_FALSE(compiler->HasError());
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->AfterCompiles, 1);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Select Formula"});
  EXPECT_NE(compiler->Loop, nullptr);
  EXPECT_EQ(compiler->Params().Count(), 3);
  EXPECT_EQ(compiler->ValueText("scale"), "1.0");
  EXPECT_EQ(compiler->GetUsedFiles(), std::vector<std::string>{File});
}

// Equal addresses of the loop routine and front end show that nothing was rebuilt, which the
// counters alone would not prove.
TEST_F(CompilerObject, SecondSelectOfAnUnchangedEntryDoesNothing) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Plain");
  TRoutineAssembler* loop = compiler->Loop;
  const ICompilerFrontEnd* frontEnd = &compiler->FrontEnd();
  compiler->Forget();
  compiler->SelectFormula(File, "Plain");
  EXPECT_EQ(compiler->Compiles, 0);
  EXPECT_EQ(compiler->AfterCompiles, 0);
  EXPECT_TRUE(compiler->Captions.empty());
  EXPECT_EQ(compiler->Loop, loop);
  EXPECT_EQ(&compiler->FrontEnd(), frontEnd);
}

// Each change of the file's stamp alone, the other parts of it kept.
struct TTouchCase {
  const char* Name;
  const char* Appended;
  // Zero restores the old time exactly, so that in the Size case the two appended bytes are the
  // sole difference.
  long NanosecondsLater;
};

class CompilerObjectTouch : public CompilerObject, public testing::WithParamInterface<TTouchCase> {};

TEST_P(CompilerObjectTouch, TouchingTheFileRecompiles) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Plain");
  const ICompilerFrontEnd* frontEnd = &compiler->FrontEnd();
  compiler->Forget();
  Touch(std::string(FormulaText) + GetParam().Appended, GetParam().NanosecondsLater);
  compiler->SelectFormula(File, "Plain");
  EXPECT_EQ(compiler->Compiles, 1);
  // A relink would keep the front end; a changed file must be parsed again.
  EXPECT_NE(&compiler->FrontEnd(), frontEnd);
  EXPECT_NE(compiler->Loop, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stamps, CompilerObjectTouch,
                         testing::Values(TTouchCase{"Nanoseconds", "", 1}, TTouchCase{"Size", ";\n", 0}),
                         [](const testing::TestParamInfo<TTouchCase>& info) { return std::string(info.param.Name); });

TEST_F(CompilerObject, FailedCompileLeavesNothingCallableAndRecordsTheError) {
  auto compiler = NewCompiler();
  // Opening, unlike selecting, makes the compiler the source of the shown messages. Without it the
  // error of the next select would not appear in the error manager.
  compiler->OpenFormula(File, "Plain");
  ASSERT_NE(compiler->Loop, nullptr);
  compiler->SelectFormula(File, "Broken");
  EXPECT_TRUE(compiler->HasError());
  EXPECT_FALSE(compiler->NoFormula());
  EXPECT_EQ(compiler->Loop, nullptr);
  EXPECT_EQ(compiler->BackEnd().FindRoutine("LOOP"), nullptr);
  EXPECT_EQ(compiler->Params().Count(), 0);
  EXPECT_EQ(compiler->ErrorFile(), File);
  EXPECT_GE(compiler->ErrorPosition().Line, 41);
  // The compiler was the messages' source: the error is shown, and ends with a full stop.
  ASSERT_GE(ErrorManager().Count(), 1);
  const TCompilerMessage message = ErrorManager().GetMessage(ErrorManager().Count() - 1);
  EXPECT_EQ(message.Kind, TCompilerMessage::mkError);
  EXPECT_EQ(message.FileName, File);
  EXPECT_EQ(message.Text.back(), '.');
  EXPECT_TRUE(compiler->GetUsedFiles() == std::vector<std::string>{File});
}

// An unchanged file normally makes a second select do nothing, but a failed compile must not count
// as up to date. The second select therefore compiles and fails again.
TEST_F(CompilerObject, FailedFirstCompileCompilesAgainOnTheNextSelect) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Broken");
  ASSERT_TRUE(compiler->HasError());
  compiler->Forget();
  compiler->SelectFormula(File, "Broken");
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_TRUE(compiler->HasError());
  // Mended in the file, the same entry compiles.
  Touch(std::string(FormulaText).replace(std::string(FormulaText).find("z +\n}"), 5, "z + 1\n}"), 1);
  compiler->SelectFormula(File, "Broken");
  EXPECT_FALSE(compiler->HasError());
  EXPECT_NE(compiler->Loop, nullptr);
}

TEST_F(CompilerObject, MissingEntryRaisesAndChangesNothing) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Plain");
  compiler->Forget();
  // Caught by hand rather than with EXPECT_THROW, because the text of the message is checked as
  // well.
  try {
    compiler->SelectFormula(File, "Nowhere");
    FAIL() << "a missing entry must raise";
  } catch (const EEntryError& error) {
    EXPECT_EQ(std::string(error.what()), "Could not open " + FormatEntryReference(File, "Nowhere", false));
  }
  // The entry is looked up before the old formula is given up, so the compiler still holds Plain
  // and its code. A missing file behaves the same way.
  EXPECT_EQ(compiler->EntryName(), "Plain");
  EXPECT_EQ(compiler->Compiles, 0);
  EXPECT_NE(compiler->Loop, nullptr);
  EXPECT_THROW(compiler->SelectFormula(Folder / "missing.zfr", "Plain"), EEntryError);
  EXPECT_EQ(compiler->FileName(), File);
}

TEST_F(CompilerObject, ParameterChangesInOneBatchRelinkOnceWithTheBatchCaption) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  TRoutineAssembler* loop = compiler->Loop;
  const ICompilerFrontEnd* frontEnd = &compiler->FrontEnd();
  compiler->Forget();
  compiler->BeginUpdate();
  compiler->SetValueText("scale", "0.5");
  compiler->SetValueText("limit", "8");
  compiler->SetValueText("start", "1/1");
  // Within the batch the values are stored but nothing is compiled, so code and values differ
  // until the batch ends.
  EXPECT_EQ(compiler->Compiles, 0);
  compiler->EndUpdateAction("Edit Parameters");
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->AfterCompiles, 1);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Edit Parameters"});
  // New code from the same front end: the values are compiled in.
  EXPECT_EQ(&compiler->FrontEnd(), frontEnd);
  EXPECT_NE(compiler->Loop, nullptr);
  (void)loop;
  EXPECT_EQ(compiler->ValueText("scale"), "0.5");
}

TEST_F(CompilerObject, RelinkedCodeCarriesTheNewValues) {
  test::WriteFile(File,
                  "Values {\nglobal:\n  float seen = @scale * 2 + real(@offset)\nloop:\n  z = z + seen\ndefault:\n"
                  "  float param scale\n    default = 1.5\n  endparam\n  param offset\n  endparam\n}\n");
  auto compiler = NewCompiler();
  compiler->OpenFormula(File, "Values");
  ASSERT_FALSE(compiler->HasError()) << ErrorManager().GetMessage(ErrorManager().Count() - 1).Text;
  // 1.5 * 2 + 0 = 3, as offset has no default and counts as zero. After the edits it is 4 * 2 +
  // 0.5 = 8.5, and the reset brings back 3. Running the code proves that the values reach it and
  // not just the parameter list.
  EXPECT_EQ(RunGlobal(*compiler, "seen"), 3.0);
  compiler->BeginUpdate();
  compiler->SetValueText("scale", "4");
  compiler->SetValueText("offset", "0.5");
  compiler->EndUpdate();
  EXPECT_EQ(RunGlobal(*compiler, "seen"), 8.5);
  compiler->ResetParameters();
  EXPECT_EQ(RunGlobal(*compiler, "seen"), 3.0);
}

// The inner EndUpdate leaves the batch open, and the outer one compiles. Limit changed first, so
// its caption names the whole batch and the later Scale is not reported.
TEST_F(CompilerObject, BatchWithoutCaptionNamesItsFirstParameterChange) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  compiler->Forget();
  compiler->BeginUpdate();
  compiler->BeginUpdate();
  compiler->SetValueText("limit", "8");
  compiler->SetValueText("scale", "3");
  compiler->EndUpdate();
  EXPECT_EQ(compiler->Compiles, 0);
  compiler->EndUpdate();
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Limit"});
}

// Without a batch the change is complete by itself, so the relink has already happened when
// SetValueText returns.
TEST_F(CompilerObject, SingleParameterChangeRelinksAtOnce) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  compiler->Forget();
  compiler->SetValueText("scale", "2");
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Scale"});
}

// Records the kind of each ParamsChanged notice of one compiler.
struct TParamsListener {
  TCompiler* Compiler = nullptr;
  std::vector<TParamsChange> Kinds;
  void Heard(TCompiler& sender, TParamsChange kind) {
    // One listener may hear several compilers, so the sender has to be the right one.
    EXPECT_EQ(&sender, Compiler) << "a notice names the compiler that sends it";
    Kinds.push_back(kind);
  }
};

// A listener tells a changed value from a parameter shown by it, a list being replaced and the end.
TEST_F(CompilerObject, ParamsNoticesTellValuesShownParametersReplacedListsAndTheEndApart) {
  const std::string file = Folder / "shown.zfr";
  test::WriteFile(file, "Shown {\nloop:\n  z = z * z + #pixel\nbailout:\n  |z| < @limit\ndefault:\n"
                        "  float param limit\n    default = 4.0\n  endparam\n"
                        "  float param extra\n    visible = @limit > 10\n  endparam\n}\n");
  auto compiler = NewCompiler();
  compiler->SelectFormula(file, "Shown");
  ASSERT_FALSE(compiler->HasError());
  TParamsListener listener{compiler.get(), {}};
  compiler->ParamsChanged.Add(MakeMethod<&TParamsListener::Heard>(&listener));
  // At 5 the condition limit > 10 is still false and extra stays hidden, so there is a value
  // notice alone. At 20 it turns true, and a state notice follows the value notice.
  compiler->SetValueText("limit", "5");
  EXPECT_EQ(listener.Kinds, (std::vector<TParamsChange>{TCompiler::pcValue}));
  listener.Kinds.clear();
  compiler->SetValueText("limit", "20");
  EXPECT_TRUE(compiler->Params().Find("extra", nsParameters)->Visible());
  EXPECT_EQ(listener.Kinds, (std::vector<TParamsChange>{TCompiler::pcValue, TCompiler::pcState}));
  listener.Kinds.clear();
  compiler->Reload();
  ASSERT_FALSE(listener.Kinds.empty());
  // Just the first notice is checked: listeners must hear of the replacement before the old
  // parameters go, whatever follows.
  EXPECT_EQ(listener.Kinds.front(), TCompiler::pcReplacing);
  listener.Kinds.clear();
  // Ends the compiler while the listener still exists. The listener is declared later and would
  // otherwise be destroyed first.
  compiler.reset();
  EXPECT_EQ(listener.Kinds, (std::vector<TParamsChange>{TCompiler::pcDestroying}));
}

// Two parameters return to their defaults, yet there is one compile under one caption, as in a
// batch.
TEST_F(CompilerObject, ResetParametersIsOneChange) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  compiler->BeginUpdate();
  compiler->SetValueText("scale", "0.5");
  compiler->SetValueText("limit", "8");
  compiler->EndUpdate();
  compiler->Forget();
  compiler->ResetParameters();
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Reset Parameters"});
  EXPECT_EQ(compiler->ValueText("scale"), "1.0");
  EXPECT_EQ(compiler->ValueText("limit"), "4.0");
}

TEST_F(CompilerObject, PendingKindsNeverStepDown) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Plain");
  compiler->Forget();
  // Value change alone.
  compiler->NotifyValueChange();
  EXPECT_EQ(compiler->ValueChanges, 1);
  // An undoable change outranks a value change; a relink outranks both and keeps its caption.
  compiler->BeginUpdate();
  compiler->NotifyUndoableChange("First");
  compiler->NotifyRelink(std::string("Second"));
  compiler->NotifyUndoableChange("Third");
  compiler->NotifyValueChange();
  // The relink asked for second wins over the requests before and after it. The value change count
  // stays at the 1 from before the batch, since the stronger notice replaces the weaker.
  compiler->EndUpdate();
  EXPECT_EQ(compiler->ValueChanges, 1);
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Second"});
}

// The float type and the constants are compiled into the code, so each change outside a batch
// costs a relink of its own.
TEST_F(CompilerObject, FloatConfigurationChangeRelinks) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Plain");
  compiler->Forget();
  compiler->FloatConfiguration().SetFloatType(ftExtended);
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_NE(compiler->Loop, nullptr);
  compiler->Constants().SetMaxIter(500);
  EXPECT_EQ(compiler->Compiles, 2);
}

// Reselecting parses the entry anew and puts 0.25 back into the parameter of the same name. Other
// also has a scale, but a different entry takes no values over, so it shows its own default 2.0.
TEST_F(CompilerObject, ForceReselectKeepsValuesByNameAndAnotherEntryStartsFromDefaults) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  compiler->SetValueText("scale", "0.25");
  const ICompilerFrontEnd* frontEnd = &compiler->FrontEnd();
  compiler->Forget();
  compiler->ForceReselect();
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_NE(&compiler->FrontEnd(), frontEnd);
  EXPECT_EQ(compiler->ValueText("scale"), "0.25");
  compiler->SelectFormula(File, "Other");
  EXPECT_EQ(compiler->ValueText("scale"), "2.0");
}

TEST_F(CompilerObject, ClearFormulaEmptiesTheCompiler) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "WithParams");
  compiler->Forget();
  compiler->ClearFormula();
  EXPECT_TRUE(compiler->NoFormula());
  EXPECT_TRUE(compiler->FileName().empty());
  EXPECT_EQ(compiler->Loop, nullptr);
  EXPECT_EQ(compiler->Params().Count(), 0);
  // Emptying goes through a compile too, which is how the subclass gets to drop its loop pointer.
  EXPECT_EQ(compiler->Compiles, 1);
  // Once empty, clearing again does nothing.
  compiler->ClearFormula();
  EXPECT_EQ(compiler->Compiles, 1);
}

TEST_F(CompilerObject, ClearInsideABatchGivesWayToALaterSelect) {
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "Plain");
  compiler->Forget();
  compiler->BeginUpdate();
  // In a batch the clearing is only pending, and the select below cancels it; otherwise EndUpdate
  // would empty the compiler again.
  compiler->ClearFormula();
  EXPECT_EQ(compiler->Compiles, 0);
  compiler->SelectFormula(File, "WithParams");
  // The select compiles at once, so that values can be read into the new parameters.
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_EQ(compiler->Params().Count(), 3);
  compiler->EndUpdate();
  EXPECT_FALSE(compiler->NoFormula());
  EXPECT_NE(compiler->Loop, nullptr);
  // One compile came from the select itself and one from the end of the batch, but the caption is
  // reported once.
  EXPECT_EQ(compiler->Compiles, 2);
  EXPECT_EQ(compiler->Captions, std::vector<std::string>{"Select Formula"});
}

// Parsing is shared between compilers that select the same entry, while parameters and routines
// are their own. One that opens the entry shows messages and so gets a front end to itself.
TEST_F(CompilerObject, CompilersOfOneEntryShareTheFrontEndUnlessTheyShowMessages) {
  auto first = NewCompiler();
  auto second = NewCompiler();
  auto shown = NewCompiler();
  first->SelectFormula(File, "WithParams");
  second->SelectFormula(File, "WithParams");
  EXPECT_EQ(&second->FrontEnd(), &first->FrontEnd());
  // Each has its own values and code.
  second->SetValueText("scale", "3");
  EXPECT_EQ(first->ValueText("scale"), "1.0");
  EXPECT_NE(second->Loop, first->Loop);
  shown->OpenFormula(File, "WithParams");
  EXPECT_NE(&shown->FrontEnd(), &first->FrontEnd());
  // A sharer outlives the compiler it shared with.
  first.reset();
  // Relinking here needs the parsed entry, so this shows that the shared front end survives its
  // first user.
  second->SetValueText("scale", "4");
  EXPECT_NE(second->Loop, nullptr);
  // Sameness is about file and entry: the two differ in front end and in the value of scale.
  EXPECT_TRUE(second->SameEntry(*shown));
}

TEST_F(CompilerObject, ChangedClassLibraryRecompilesAndIsAmongTheUsedFiles) {
  // The import gives a bare file name, so the hooks must stay in place for as long as this test
  // compiles.
  const test::FormulaFolderHooks hooks(Folder.Path());
  const std::string library = Folder / "shapes.zlb";
  const char* const classes = "class Shape {\npublic:\nfunc area()\nendfunc\n}\n";
  test::WriteFile(library, classes);
  test::WriteFile(File, "UsesClass {\nglobal:\n  import \"shapes.zlb\"\ninit:\n  Shape s\n  z = 0\nloop:\n  z = z + 1\n}\n");
  auto compiler = NewCompiler();
  compiler->SelectFormula(File, "UsesClass");
  ASSERT_FALSE(compiler->HasError());
  // The library is listed before the formula that imports it, whereas embedding below writes the
  // entry first and its class after it.
  EXPECT_EQ(compiler->GetUsedFiles(), (std::vector<std::string>{library, File}));
  TRecordingEmbeddedWriter writer;
  compiler->WriteEmbedded(writer);
  EXPECT_EQ(writer.Written, (std::vector<std::string>{"entry " + File + ":UsesClass", "class " + library + ":Shape"}));
  compiler->Forget();
  compiler->SelectFormula(File, "UsesClass");
  EXPECT_EQ(compiler->Compiles, 0);
  // The text is the same and the formula file is untouched, so one nanosecond on the library's
  // time is the sole reason for the recompile.
  TouchFile(library, classes, 1);
  compiler->SelectFormula(File, "UsesClass");
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_FALSE(compiler->HasError());
  // Reload compiles the classes again even from unchanged files.
  compiler->Forget();
  compiler->Reload();
  EXPECT_EQ(compiler->Compiles, 1);
  // Reload makes the compiler the source of messages, which the plain selects above did not.
  EXPECT_EQ(ErrorManager().CurrentSource(), compiler.get());
}

// Counts how the compiler suspends the document's animation and holds its keys.
class TCountingController final : public TDummyAnimationController {
public:
  void SuspendAnimation() override { ++Suspended; }
  void ResumeAnimation() override {
    --Suspended;
    ++Resumes;
  }
  void BeginHoldKeys() override { ++Held; }
  void EndHoldKeys() override { --Held; }
  // Suspended and Held are balances: back at 0 means that each begin met its end. Resumes only
  // grows, so it tells a matched pair from no call at all.
  int Suspended = 0;
  int Held = 0;
  int Resumes = 0;
};

TEST_F(CompilerObject, OtherFailuresPassOnWithAnimationRestoredAndNothingCallable) {
  // The raw pointer is kept for reading the counters; the document holds the reference that keeps
  // the controller alive.
  auto* controller = new TCountingController;
  TAnimationContainer document{TIntfRef<IAnimationController>(controller)};
  auto compiler = std::make_unique<TRecordingCompiler>(Configuration.get(), &document);
  compiler->SelectFormula(File, "WithParams");
  EXPECT_EQ(controller->Resumes, 2);  // the clearing compile and this one
  EXPECT_EQ(controller->Suspended, 0);
  EXPECT_EQ(controller->Held, 0);
  compiler->FailDefaults = true;
  // A mistake in the formula is recorded and the select returns, but this error passes to the
  // caller. The animation, held keys and update count must be restored on that way out too.
  EXPECT_THROW(compiler->SelectFormula(File, "Plain"), std::runtime_error);
  EXPECT_EQ(controller->Suspended, 0);
  EXPECT_EQ(controller->Held, 0);
  EXPECT_EQ(compiler->UpdateCount(), 0);
  EXPECT_EQ(compiler->Loop, nullptr);
  EXPECT_EQ(compiler->BackEnd().FindRoutine("LOOP"), nullptr);
  // The same entry compiles on the next select, though its file did not change.
  compiler->FailDefaults = false;
  compiler->Forget();
  // The failed attempt must not leave its stamp behind as current, or this select would do
  // nothing.
  compiler->SelectFormula(File, "Plain");
  EXPECT_EQ(compiler->Compiles, 1);
  EXPECT_NE(compiler->Loop, nullptr);
}

// A parameter reader that maps one import name to another, as embedded entries do.
class TMappingReader final : public TParReader {
public:
  void ResolveFileName(std::string& fileName) override {
    // Other names pass unchanged, so just the aliased import is redirected.
    if (fileName == "alias.zlb") fileName = "shapes.zlb";
  }
};

TEST_F(CompilerObject, TheSelectingReaderResolvesFileNamesOfThatSelectOnly) {
  const test::FormulaFolderHooks hooks(Folder.Path());
  test::WriteFile(Folder / "shapes.zlb", "class Shape {\n}\n");
  test::WriteFile(File, "UsesAlias {\nglobal:\n  import \"alias.zlb\"\ninit:\n  Shape s\n  z = 0\n}\n");
  auto compiler = NewCompiler();
  TMappingReader reader;
  // The import finds shapes.zlb through the reader alone, as no file named alias.zlb is written.
  compiler->SelectFormula(File, "UsesAlias", &reader);
  EXPECT_FALSE(compiler->HasError());
  // Reselects without a reader, so the alias stays unresolved and the compile fails. The compiler
  // does not hold on to the reader of an earlier select.
  compiler->ForceReselect();
  EXPECT_TRUE(compiler->HasError());
}

TEST_F(CompilerObject, WarningsGoToTheMessagesUnderTheFormulaFile) {
  auto compiler = NewCompiler();
  test::WriteFile(File, "Warns {\ninit:\n  float x\n  z = x\nloop:\n  z = z + 1\n}\n");
  // Reading x before it is assigned draws a warning but no error. The entry is opened, not
  // selected, so that the warning reaches the error manager.
  compiler->OpenFormula(File, "Warns");
  ASSERT_FALSE(compiler->HasError());
  bool warned = false;
  // Searches the whole list, as other messages may stand around the warning.
  for (int32_t i = 0; i < ErrorManager().Count(); ++i) {
    const TCompilerMessage message = ErrorManager().GetMessage(i);
    if (message.Kind == TCompilerMessage::mkWarning) {
      warned = true;
      EXPECT_EQ(message.FileName, File);
    }
  }
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace zv
