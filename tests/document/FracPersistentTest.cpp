// The persistent document: embedded formulas and the history's bookkeeping that the text driver
// cannot reach (a history cleared inside an open update).
#include "document/FracPersistent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/FracColoring.h"
#include "engine/FracLayer.h"
#include "tests/support/FormulaFolderHooks.h"

namespace zv {
namespace {

// The file is matched by its base name, without folder or extension and ignoring case, so
// "/f/sTaNdArD.zfm" is refused while the folder in "/Standard/Mine.zfm" does not count. The match
// is on the whole name: "Standard2" and "My Standard" pass. An empty file or entry name is refused
// too.
TEST(EmbeddedFormulas, StandardFileIsNeverEmbedded) {
  TEntryWriter collection;
  TEmbeddedParEntryWriter writer(collection, ecPlain);
  struct Case {
    const char* File;
    const char* Entry;
    bool Accepted;
  };
  const Case cases[] = {
      {"/f/Standard.zfm", "Mandel", false}, {"standard.zfm", "Mandel", false}, {"/f/STANDARD.ZCL", "A", false},
      {"/f/sTaNdArD.zfm", "A", false},      {"/f/Standard2.zfm", "A", true},  {"/f/My Standard.zfm", "A", true},
      {"/f/Mine.zfm", "", false},            {"", "A", false},                  {"/Standard/Mine.zfm", "A", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(writer.AcceptsEntry(c.File, c.Entry), c.Accepted) << c.File << " " << c.Entry;
}

TEST(EmbeddedFormulas, NamesCarryTheFileWithUnderscoresAndTheClassMark) {
  TEntryWriter collection;
  TEmbeddedParEntryWriter writer(collection, ecPlain);
  // Only the file part is rewritten: the folder goes and its spaces become underscores, while the
  // entry "Quad Loop" keeps its space. A class gets "class:" between the two parts, so a formula
  // and a class of the same name in one file stay distinct.
  EXPECT_EQ(writer.MakeEmbeddedName("/home/u/My Formulas.zfm", "Quad Loop", false), "My_Formulas.zfm:Quad Loop");
  EXPECT_EQ(writer.MakeEmbeddedName("/home/u/My Formulas.zfm", "Base", true), "My_Formulas.zfm:class:Base");
}

class PersistentDocument : public testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    FFolder = testing::TempDir() + "persist-" + std::to_string(::getpid());
    ::mkdir(FFolder.c_str(), 0700);
    FHooks = std::make_unique<test::FormulaFolderHooks>(FFolder);
  }
  void TearDown() override {
    // The hooks go first, while the folder they were given still exists. rmdir removes only an
    // empty folder, so a test's files have to be created through Write, which records them in
    // FNames.
    FHooks.reset();
    for (const std::string& name : FNames) std::remove(name.c_str());
    ::rmdir(FFolder.c_str());
  }
  void Write(const std::string& name, const std::string& text) {
    const std::string path = FFolder + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // test loads it. Binary mode keeps the "\r\n" of the formula text as given.
    std::ofstream(path, std::ios::binary) << text;
    FNames.push_back(path);
  }
  static void Load(TCustomFractal& fractal, const std::string& text) {
    TParReader reader;
    reader.LoadText(text);
    fractal.LoadFromParReader(reader, lfImageSize);
  }

  std::string FFolder;
  std::vector<std::string> FNames;
  std::unique_ptr<test::FormulaFolderHooks> FHooks;
};

// The entry name serves as the layer's caption as well as the formula to look up in the file.
std::string Layer(const std::string& file, const std::string& entry) {
  return "layer:\n  caption=\"" + entry + "\"\nformula:\n  filename=\"" + file + "\" entry=\"" + entry +
         "\" maxiter=10\n";
}

TEST_F(PersistentDocument, SavedFormulasLeaveOutTheStandardFile) {
  const std::string builtin = "{\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n";
  Write("My Formulas.zfm", "Quad " + builtin + "Cubic " + builtin);
  Write("standard.zfm", "Std " + builtin);
  TPersistentFractal fractal;
  // Four layers use three different formulas: Quad comes first and last, and Std is in the
  // standard file. Two names are therefore left, with Quad at the place of its first use.
  Load(fractal, "Doc {\nfractal:\n  width=8 height=6 layers=4\n" + Layer("My Formulas.zfm", "Quad") +
                    Layer("standard.zfm", "Std") + Layer("My Formulas.zfm", "Cubic") +
                    Layer("My Formulas.zfm", "Quad") + "}\n");
  fractal.StopLayers();
  TEntryWriter collection;
  SaveFractalFormulas(fractal, collection, false);
  std::vector<std::string> names;
  for (int i = 0; i < collection.Count(); ++i) names.push_back(collection.GetEntry(i)->GetName());
  // Each entry once, in layer order.
  EXPECT_EQ(names, (std::vector<std::string>{"My_Formulas.zfm:Quad", "My_Formulas.zfm:Cubic"}));
}

TEST_F(PersistentDocument, ClearingInsideAnOpenUpdateOpensNoSecondState) {
  TPersistentFractal fractal;
  fractal.SetImageSize(8, 6);
  fractal.NewLayer("Second");
  // The history needs more than one state here, or clearing it would prove nothing.
  ASSERT_EQ(fractal.GetHistoryCount(), 2);
  fractal.BeginUpdate();
  fractal.NewLayer("Third");
  // The update is still open when the history is emptied. EndUpdate has to put its caption on the
  // single remaining state instead of adding another, which leaves a count of 1 and nothing to
  // undo.
  fractal.ClearHistory();
  fractal.EndUpdate("Third Layer");
  EXPECT_EQ(fractal.GetHistoryCount(), 1);
  EXPECT_EQ(fractal.GetCurrentCaption(), "Third Layer");
  EXPECT_FALSE(fractal.CanUndo());
  fractal.StopLayers();
}

TEST_F(PersistentDocument, ChangesSetTheMarkAndTellTheWindow) {
  TPersistentFractal fractal;
  int told = 0;
  struct Counter : TObject {
    int* Told;
    void Tell(TObject*) { ++*Told; }
  } counter;
  // A local struct cannot use the function's local variables, so it reaches the count through a
  // pointer.
  counter.Told = &told;
  fractal.OnModifiedChange = [&counter](TObject* sender) { counter.Tell(sender); };
  fractal.SetImageSize(8, 6);
  EXPECT_TRUE(fractal.IsModified());
  // The mark is already set by the size change, so this second edit must not raise the count.
  fractal.SetComments("again");
  EXPECT_EQ(told, 1);  // only a change of the mark is told
  TParWriter writer;
  fractal.SaveToParWriter(writer, sfSaved);
  EXPECT_FALSE(fractal.IsModified());
  EXPECT_EQ(told, 2);
  // The mark is clear at this point, so the check is that saving the full state does not set it.
  fractal.SaveToParWriter(writer, sfFullState);
  EXPECT_FALSE(fractal.IsModified());
  fractal.StopLayers();
}

// The guard every edit runs in: the step's caption on success; a failed edit leaves the document and
// its history as they were, also when it failed halfway, inside a nested update.
TEST_F(PersistentDocument, AnUpdateTakesItsCaptionOnlyWhenItsWorkSucceeds) {
  TPersistentFractal fractal;
  fractal.SetImageSize(8, 6);
  InsideFractalUpdate(fractal, "Second Layer", [&] { fractal.NewLayer("Second"); });
  EXPECT_FALSE(fractal.IsUpdating());
  EXPECT_EQ(fractal.GetCurrentCaption(), "Second Layer");
  // Taken after the successful step, these counts are what the failed one must return to.
  const int32_t layers = fractal.GetLayerCount();
  const int32_t states = fractal.GetHistoryCount();
  EXPECT_THROW(InsideFractalUpdate(fractal, "Failed Step",
                                   [&] {
                                     fractal.NewLayer("Third");
                                     // The exception leaves both updates after each has added a
                                     // layer, so the rollback must cover "Third" from the outer
                                     // one as well as "Fourth" from the inner one.
                                     InsideFractalUpdate(fractal, {}, [&] {
                                       fractal.NewLayer("Fourth");
                                       throw Exception("the step fails");
                                     });
                                   }),
               Exception);
  EXPECT_FALSE(fractal.IsUpdating()) << "a failed step closes its update";
  EXPECT_EQ(fractal.GetCurrentCaption(), "Second Layer");
  EXPECT_EQ(fractal.GetLayerCount(), layers) << "the failed step's layers stayed";
  EXPECT_EQ(fractal.GetHistoryCount(), states) << "the failed step is in the history";
  // The rolled back step must not be reachable through redo either.
  EXPECT_FALSE(fractal.CanRedo());
  {
    TFractalUpdate outer(fractal);
    {
      TFractalUpdate inner(fractal);
      EXPECT_EQ(fractal.GetUpdateDepth(), 2);
      // Closing the inner update only lowers the depth from 2 to 1. Its caption is not the one the
      // history shows, because the outer update is still open and takes a further layer before it
      // closes.
      inner.Close("Inner");
    }
    EXPECT_EQ(fractal.GetUpdateDepth(), 1);
    fractal.NewLayer("Fourth");
    outer.Close("Outer");
  }
  EXPECT_EQ(fractal.GetCurrentCaption(), "Outer") << "the outermost step names the change";
  fractal.StopLayers();
}

// The gradient keeps undo steps of its own (its editor's): the document's undo and redo bring back
// states of the gradient without losing them, and move through them where the gradient had them.
TEST_F(PersistentDocument, TheDocumentsUndoAndRedoKeepTheGradientsOwnSteps) {
  for (const bool animate : {false, true}) {
    SCOPED_TRACE(animate ? "animate mode" : "no animation");
    TPersistentFractal fractal;
    fractal.SetImageSize(8, 6);
    fractal.GetAnimationController().SetAnimationMode(animate);
    // These references are used again after each undo and redo, so the test relies on the document
    // restoring states into the same layer and gradient objects. The cast is unchecked: the active
    // engine must be a TLayer.
    auto& layer = static_cast<TLayer&>(*fractal.GetActiveEngine());
    TGradient& gradient = layer.GetGradient();
    THistoryList& steps = gradient.History();
    auto state = [&] { return gradient.SaveToText("Default"); };
    auto caption = [&] { return steps.Items(steps.Current()).Caption; };
    const std::string before = state();
    // This one call adds a step to both histories: the gradient's own, checked just below, and the
    // document's, which the second Undo takes back.
    gradient.ColorNodes().Randomize();
    const std::string randomized = state();
    // If the colors came out unchanged, the later comparisons could not tell an undone state from
    // a redone one.
    ASSERT_NE(randomized, before);
    ASSERT_TRUE(steps.CanUndo());
    ASSERT_EQ(caption(), "Randomize");
    const int32_t count = steps.Count();
    InsideFractalUpdate(fractal, "Color Density", [&] { layer.GetOutside().Density().SetText("2.5"); });

    // Undo of the other change: the gradient and its steps are as they were.
    fractal.Undo();
    EXPECT_EQ(layer.GetOutside().Density().GetText(), "1");
    EXPECT_EQ(state(), randomized);
    EXPECT_EQ(steps.Count(), count);
    EXPECT_EQ(caption(), "Randomize");
    EXPECT_TRUE(steps.CanUndo());
    EXPECT_FALSE(steps.CanRedo());
    // Undo of the gradient's change: the gradient's history goes back with it.
    fractal.Undo();
    EXPECT_EQ(state(), before);
    // The step is kept, not dropped: the count is the same and only the current position has moved
    // back by one, so "Randomize" now stands at Current() + 1. The check of CanRedo comes before
    // that index is read.
    EXPECT_EQ(steps.Count(), count);
    ASSERT_TRUE(steps.CanRedo());
    EXPECT_EQ(steps.Items(steps.Current() + 1).Caption, "Randomize");
    fractal.Redo();
    EXPECT_EQ(state(), randomized);
    EXPECT_EQ(caption(), "Randomize");
    // The gradient's own undo still works, back to the state it was made with.
    steps.Undo();
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(gradient.ColorNodes().IsActive());
    fractal.StopLayers();
  }
}

}  // namespace
}  // namespace zv
