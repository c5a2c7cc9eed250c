// The document: which changes open an undo step and which extend one, the layer operations, the
// image size a parameter text may ask for, and the comments' placeholder.
#include "document/FracMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compiler/CompErrors.h"
#include "compiler/CompParameters.h"
#include "document/InteractiveFractal.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerSettings.h"
#include "foundation/anim/AnimOrdinals.h"
#include "foundation/GuiHooks.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Records the undo steps the document decides on: "2:caption" for a new step, "1" for an extension
// (which keeps the name of the step it extends).
class TStepRecordingFractal final : public TCustomFractal {
public:
  // Shutdown has to come before Steps is destroyed and while EndHistoryStep still means the
  // override below.
  ~TStepRecordingFractal() override { Shutdown(); }
  void EndHistoryStep(uint8_t level, const std::string& caption) override {
    Steps.push_back(level == clNewStep ? "2:" + caption : std::to_string(level));
  }
  std::vector<std::string> Steps;
};

// Goes through the value object that the layer owns, so the document learns of the change from the
// value and not from a call of its own.
void SetOpacity(TLayerItem& item, int32_t opacity) {
  QueryIntf<IOrdinalValue>(item.GetOpacityValue())->SetValue(opacity);
}

std::string Text(TCustomFractal& fractal, uint8_t flags) {
  TParWriter writer;
  fractal.SaveToParWriter(writer, flags);
  return writer.ToString();
}

void Load(TCustomFractal& fractal, const std::string& text, uint8_t flags) {
  TParReader reader;
  reader.LoadText(text);
  fractal.LoadFromParReader(reader, flags);
}

// The document's keys are the variable part; the layer is fixed, so keys passed here should
// announce layers=1.
std::string OneLayerText(const std::string& fractalKeys) {
  return "Doc {\nfractal:\n  " + fractalKeys + "\nlayer:\n  caption=\"L\" opacity=100\n}\n";
}

// Edit receives the document, the new layer and the original one, in that order; Steps is the
// complete list the edit must leave behind.
struct TStepCase {
  const char* Name;
  std::function<void(TStepRecordingFractal&, TLayerItem& first, TLayerItem& second)> Edit;
  std::vector<std::string> Steps;
};

class UndoSteps : public testing::TestWithParam<TStepCase> {};

TEST_P(UndoSteps, RecordsTheExpectedSteps) {
  TStepRecordingFractal fractal;
  fractal.SetImageSize(16, 12);
  // Fetched before NewLayer makes another layer active, so this is the layer the document started
  // with.
  TLayerItem& second = *fractal.GetActiveItem();
  TLayerItem& first = *fractal.NewLayer("Other");
  // The resize and the new layer record steps of their own, which are not part of the case.
  fractal.Steps.clear();
  GetParam().Edit(fractal, first, second);
  EXPECT_EQ(fractal.Steps, GetParam().Steps);
}

// A change extends the last step when it touches the same value of the same layer again; another
// layer or another property opens a new one. The cases below check this rule first, then the ways
// to widen it, then changes that extend or record nothing.
const TStepCase StepCases[] = {
    {"OneItemTwice", [](auto&, auto& a, auto&) { SetOpacity(a, 40), SetOpacity(a, 30); },
     {"2:Layer Opacity", "1"}},
    {"AnotherItemBetween", [](auto&, auto& a, auto& b) { SetOpacity(a, 40), SetOpacity(b, 30), SetOpacity(a, 20); },
     {"2:Layer Opacity", "2:Layer Opacity", "2:Layer Opacity"}},
    {"OpacityThenMergeMode",
     [](auto&, auto& a, auto&) { SetOpacity(a, 40), QueryIntf<IOrdinalValue>(a.GetMergeModeValue())->SetValue(3); },
     {"2:Layer Opacity", "2:Merge Mode"}},
    {"InsideMergeSpan",
     [](auto& f, auto& a, auto& b) {
       // Inside the span the rule about the same item is lifted: the changes to b and back to a
       // extend the step that the first change opened.
       f.BeginMergeChanges();
       SetOpacity(a, 40), SetOpacity(b, 30), SetOpacity(a, 20);
       f.EndMergeChanges();
     },
     {"2:Layer Opacity", "1", "1"}},
    {"OneUpdateFlushesOnce",
     [](auto& f, auto& a, auto& b) {
       // The three changes are held until EndUpdate and leave as one step, which takes its caption
       // from EndUpdate and not from the changes.
       f.BeginUpdate();
       SetOpacity(a, 40), SetOpacity(b, 30), f.SetTitle("T");
       f.EndUpdate("Edit");
     },
     {"2:Edit"}},
    {"SameTagExtends",
     [](auto& f, auto&, auto&) {
       // The tag is compared by its address, so it must be one object for both rounds; static
       // gives it a fixed place.
       static const int tag = 0;
       for (const char* title : {"x", "y"}) {
         f.SetChangeTag(&tag);
         f.BeginUpdate();
         // EndUpdate has no caption here, so the step is named by this call. The second round asks
         // for a new step as well, but the equal tag turns it into an extension.
         f.Changed(clNewStep, "Tagged");
         f.SetTitle(title);
         f.EndUpdate();
       }
     },
     {"2:Tagged", "1"}},
    {"CaptionExtends", [](auto&, auto& a, auto&) { a.SetCaption("Renamed"); }, {"1"}},
    {"UnchangedSizeRecordsNothing", [](auto& f, auto&, auto&) { f.SetImageSize(16, 12); }, {}},
    {"ImageSize", [](auto& f, auto&, auto&) { f.SetImageSize(20, 12); }, {"2:Image Size"}},
    {"NewLayer", [](auto& f, auto&, auto&) { f.NewLayer("Third"); }, {"2:New Layer"}},
    {"FrameCount", [](auto& f, auto&, auto&) { f.GetAnimationController().SetFrameCount(50); }, {"2:Frames"}},
    {"FrameAfterFrameExtends",
     [](auto& f, auto&, auto&) {
       // Two moves in a row make one step, so playing through frames does not fill the undo list.
       f.GetAnimationController().SetCurrentFrame(5);
       f.GetAnimationController().SetCurrentFrame(6);
     },
     {"2:Frame Change", "1"}},
};

// The case's Name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Fractal, UndoSteps, testing::ValuesIn(StepCases),
                         [](const testing::TestParamInfo<TStepCase>& info) { return std::string(info.param.Name); });

TEST(FractalLayers, DeletingEveryLayerIsRefused) {
  TStepRecordingFractal fractal;
  fractal.NewLayer("Top");
  // A reference to the document's own list, so the counts below show each deletion without
  // fetching it again.
  const TLayerRefList& flat = fractal.GetFlatList();
  for (int i = 0; i < flat.Count(); ++i) flat.Items(i)->SetSelected(true);
  EXPECT_FALSE(fractal.CanDeleteSelected());
  fractal.Steps.clear();
  // Deleting is refused quietly: no exception, no layer lost and no undo step.
  fractal.DeleteSelectedLayers();
  EXPECT_EQ(flat.Count(), 2);
  EXPECT_TRUE(fractal.Steps.empty());

  // Item 1 is the original Background, since the new layer went in before it. With that one
  // deselected, the deletion takes Top alone.
  flat.Items(1)->SetSelected(false);
  fractal.DeleteSelectedLayers();
  ASSERT_EQ(flat.Count(), 1);
  EXPECT_EQ(flat.Items(0)->GetCaption(), "Background");
  EXPECT_EQ(fractal.GetActiveItem(), flat.Items(0));
  EXPECT_EQ(fractal.Steps.back(), "2:Delete Layer");
}

TEST(FractalLayers, AMaskLeftFirstInItsListBecomesANormalLayer) {
  TStepRecordingFractal fractal;
  Load(fractal,
       "Doc {\nfractal:\n  width=8 height=8 layers=3\nlayer:\n  caption=\"A\"\nlayer:\n  caption=\"M\" mask=yes\n"
       "layer:\n  caption=\"B\"\n}\n",
       lfImageSize);
  const TLayerRefList& flat = fractal.GetFlatList();
  ASSERT_EQ(flat.Items(1)->HasMask(), mkMask);
  // Makes A the layer to be deleted, which moves the mask M from the second place to the first.
  fractal.SetActiveLayer(0);
  fractal.DeleteSelectedLayers();
  ASSERT_EQ(flat.Count(), 2);
  EXPECT_EQ(flat.Items(0)->GetCaption(), "M");
  // A mask needs an item before it in its list; with A gone there is none, so its mask kind is
  // reset.
  EXPECT_EQ(flat.Items(0)->HasMask(), mkNone);
}

TEST(FractalLayers, GroupsAndDuplicatesGoBeforeTheActiveItem) {
  TStepRecordingFractal fractal;
  fractal.NewGroup("G");
  EXPECT_EQ(fractal.GetFlatList().Items(0)->GetCaption(), "G");
  // Index 1 is the Background, as the group went in at 0. The copy then takes index 1 and pushes
  // the Background to 2.
  fractal.SetActiveLayer(1);
  fractal.DuplicateLayer("Copy");
  const TLayerRefList& flat = fractal.GetFlatList();
  ASSERT_EQ(flat.Count(), 3);
  EXPECT_EQ(flat.Items(1)->GetCaption(), "Copy");
  EXPECT_EQ(fractal.GetActiveIndex(), 1);
  EXPECT_EQ(fractal.GetSelectedItemCount(), 1);
  // Three items but two layers: the group is not counted.
  EXPECT_EQ(fractal.GetLayerCount(), 2);
  EXPECT_EQ(fractal.Steps.back(), "2:Duplicate Layer");
}

// Waits until none of the document's layers calculates.
class TCalculationWaiter {
public:
  // Hooks into the document's calculation end, so it must be created after the document and
  // destroyed before it, as the order of the locals in the test below ensures.
  explicit TCalculationWaiter(TCustomFractal& fractal) : FFractal(fractal) {
    fractal.OnCalculationEnd = [this](TObject* sender) { Ended(sender); };
  }
  ~TCalculationWaiter() { FFractal.OnCalculationEnd = {}; }
  bool WaitIdle() {
    std::unique_lock lock(FLock);
    // The condition is checked before the first wait, so a document that is already idle returns
    // at once. The two minutes only bound a hang; running out gives false.
    return FEnded.wait_for(lock, std::chrono::minutes(2), [&] { return !FFractal.IsCalculating(); });
  }

private:
  void Ended(TObject*) {
    // Taking the lock keeps the notification from falling between the waiter's check and its
    // sleep, where it would be lost.
    std::lock_guard lock(FLock);
    FEnded.notify_all();
  }
  TCustomFractal& FFractal;
  std::mutex FLock;
  std::condition_variable FEnded;
};

// A Julia layer whose inside and outside colourings make the shape they measure in GLOBAL, through a
// class parameter and an imported library, as the orbit-trap colourings do. The layer is duplicated
// while it calculates (which stops it and resumes both layers), and the copy's seed changes at once
// (which stops the copy again): no strip may run its points on a GLOBAL that a stop cut short.
TEST(FractalLayers, DuplicatingACalculatingLayerWithGlobalObjectsGivesNoNullObjectAccess) {
  test::TempFolder folder;
  test::WriteFile(folder / "traps.zlb",
                  "class Shape {\npublic:\n  func Shape()\n  endfunc\n  float func Distance(complex z)\n"
                  "    return cabs(z)\n  endfunc\n}\n\n"
                  "class Circle(Shape) {\npublic:\n  func Circle()\n  endfunc\n  float func Distance(complex z)\n"
                  "    return abs(cabs(z) - @radius)\n  endfunc\ndefault:\n  float param radius\n"
                  "    default = 0.5\n  endparam\n}\n");
  // The object is made once in the global section and then called in the loop for every iteration,
  // so a global section cut short would show up as a null object there.
  test::WriteFile(folder / "traps.ucl",
                  "Traps {\nglobal:\n  import \"traps.zlb\"\n  Shape trap = new @shape\ninit:\n  float best = 1e300\n"
                  "loop:\n  float d = trap.Distance(#z)\n  if d < best\n    best = d\n  endif\n"
                  "final:\n  #index = best\ndefault:\n  Shape param shape\n    default = Shape\n  endparam\n}\n");
  test::WriteFile(folder / "julia.zfm", "Julia {\nbuiltin:\n  type = 2\n}\n");
  const test::FormulaFolderHooks hooks(folder.Path());
  const int32_t savedThreads = LayerThreadCount();
  // Several threads make it likely that strips are under way when a layer is stopped.
  SetLayerThreadCount(8);
  ErrorManager().Clear();
  int32_t nullReads = 0;
  {
    TInteractiveFractal fractal;
    TCalculationWaiter waiter(fractal);
    // The inside colouring replaces the shape by Circle from the library, while the outside one
    // keeps the default Shape, so both a chosen and a default class are created.
    Load(fractal,
         "Doc {\nfractal:\n  width=160 height=120 layers=1\nlayer:\n  caption=\"Traps\" opacity=100\n"
         "mapping:\n  center=0/0 magn=1\nformula:\n  filename=\"julia.zfm\" entry=\"Julia\" maxiter=200\n"
         "inside:\n  filename=\"traps.ucl\" entry=\"Traps\" p_shape=\"traps.zlb:Circle\"\n"
         "outside:\n  filename=\"traps.ucl\" entry=\"Traps\"\n}\n",
         lfImageSize);
    ASSERT_TRUE(waiter.WaitIdle());
    for (int32_t attempt = 0; attempt < 30; ++attempt) {
      auto* copy = dynamic_cast<TLayer*>(fractal.DuplicateLayer("Copy"));
      ASSERT_NE(copy, nullptr);
      TParam* seed = copy->GetFormula().Params().Find("seed", nsParameters);
      ASSERT_NE(seed, nullptr);
      // The seed runs through -0.70 to -0.79 and differs from the one the previous attempt set, so
      // the change restarts the copy's calculation.
      QueryIntf<IComplexValue>(seed->Value())->SetTexts("-0.7" + std::to_string(attempt % 10), "0.2");
      // Every third attempt lets the calculations end, so that duplicates also meet fresh starts.
      if (attempt % 3 == 2) {
        ASSERT_TRUE(waiter.WaitIdle());
      }
    }
    ASSERT_TRUE(waiter.WaitIdle());
    const TLayerRefList& flat = fractal.GetFlatList();
    // NextLayer moves i on to the next layer and returns false at the end, so the search starts at
    // -1, before the first place.
    for (int i = -1; flat.NextLayer(i);) EXPECT_TRUE(flat.Layers(i)->IsComplete()) << i;
    // Counts this one error code alone; other messages do not affect the result.
    for (int32_t i = 0; i < ErrorManager().Count(); ++i)
      nullReads += ErrorManager().GetMessage(i).RunTimeCode == reNullObjectReferenceAccess;
  }
  SetLayerThreadCount(savedThreads);
  EXPECT_EQ(nullReads, 0);
  ErrorManager().Clear();
}

TEST(FractalLayers, TheActiveLayerIsCalculatedFirst) {
  TStepRecordingFractal fractal;
  fractal.NewLayer("Top");
  const TLayerRefList& flat = fractal.GetFlatList();
  fractal.SetActiveLayer(1);
  // 57343 for the active layer against 40960 for the other one, so being active, worth 16384,
  // outweighs the 1 it loses at the second place.
  EXPECT_EQ(flat.Layers(1)->GetPriority(), 32768 + 16384 + 8192 - 1);
  EXPECT_EQ(flat.Layers(0)->GetPriority(), 32768 + 8192);
  SetOpacity(*flat.Items(0), 0);
  // With opacity 0 the layer loses the 32768 and drops to 8192, behind the visible layers.
  EXPECT_EQ(flat.Layers(0)->GetPriority(), 8192);
}

struct TSizeCase {
  const char* Name;
  int32_t Width, Height;  // the document's size before the load
  const char* Keys;
  uint8_t Flags;
  int32_t ExpectedWidth, ExpectedHeight;  // 0: the reader's error
};

class LoadedSize : public testing::TestWithParam<TSizeCase> {};

TEST_P(LoadedSize, IsCheckedAndFitted) {
  const TSizeCase& c = GetParam();
  TCustomFractal fractal;
  fractal.SetImageSize(c.Width, c.Height);
  // A width of 0 marks a case that must fail; ExpectedHeight is then not looked at.
  if (c.ExpectedWidth == 0) {
    EXPECT_THROW(Load(fractal, OneLayerText(c.Keys), c.Flags), EInvalidParFile);
    // A load that throws must still close the update it opened, or the document would go on
    // holding back its changes.
    EXPECT_FALSE(fractal.IsUpdating());
    return;
  }
  Load(fractal, OneLayerText(c.Keys), c.Flags);
  EXPECT_EQ(fractal.GetWidth(), c.ExpectedWidth);
  EXPECT_EQ(fractal.GetHeight(), c.ExpectedHeight);
}

const TSizeCase SizeCases[] = {
    {"TakenAsGiven", 640, 480, "width=800 height=600 layers=1", lfImageSize, 800, 600},
    {"FitIntoLandscape", 640, 480, "width=800 height=800 layers=1", lfFitAspect, 480, 480},
    {"FitIntoPortrait", 480, 640, "width=800 height=400 layers=1", lfFitAspect, 480, 240},
    {"FitPastInt32Products", 150000, 1, "width=20000 height=20000 layers=1", lfFitAspect, 1, 1},
    {"FitNeverBelowOnePixel", 640, 480, "width=1 height=100000 layers=1", lfFitAspect, 1, 480},
    {"KeptWithoutFlags", 64, 48, "width=800 height=800 layers=1", 0, 64, 48},
    {"TooLarge", 64, 48, "width=100000 height=100000 layers=1", lfImageSize, 0, 0},
    {"TooLargeForFit", 64, 48, "width=100000 height=100000 layers=1", lfFitAspect, 0, 0},
    {"TooWide", 64, 48, "width=100001 height=1 layers=1", lfImageSize, 0, 0},
    {"Zero", 64, 48, "width=0 height=10 layers=1", lfImageSize, 0, 0},
    {"ZeroForFit", 64, 48, "width=10 height=0 layers=1", lfFitAspect, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Fractal, LoadedSize, testing::ValuesIn(SizeCases),
                         [](const testing::TestParamInfo<TSizeCase>& info) { return std::string(info.param.Name); });

// Memory the tests give the documents: what is left of a total once the images of the document in
// hand are made, as the system's figure falls while a load makes them.
int64_t MemoryTotal = 0;
// Points at the document whose images count as used; null means that the full total is available.
const TCustomFractal* MemoryDocument = nullptr;

int64_t HeldImageBytes(const TCustomFractal& fractal) {
  const TLayerRefList& flat = fractal.GetFlatList();
  int64_t held = 0;
  for (int i = -1; flat.NextLayer(i);) held += flat.Layers(i)->GetImage().PixelBytes();
  return held;
}

class LoadedMemory : public testing::Test {
protected:
  void SetUp() override {
    // The function reads the two globals at each call, so a test can change the total after SetUp,
    // and the figure falls as images grow.
    SetAvailableMemorySource([] { return MemoryTotal - (MemoryDocument ? HeldImageBytes(*MemoryDocument) : 0); });
  }
  void TearDown() override {
    SetAvailableMemorySource(nullptr);
    // The document was a local of the test body and no longer exists, so the pointer must not
    // reach the next test.
    MemoryDocument = nullptr;
  }
  // Loads the text into a document of 64 x 48 with the memory given; the error's text, empty when it loads.
  std::string LoadWithMemory(TCustomFractal& fractal, const std::string& text, int64_t memory) {
    MemoryTotal = memory;
    MemoryDocument = &fractal;
    // Resets the size before each load, so a second load into the same document starts from small
    // images again.
    fractal.SetImageSize(64, 48);
    try {
      Load(fractal, text, lfImageSize);
    } catch (const EImageMemoryError& e) {
      // Checked here, so that every refused load in these tests also proves that its update was
      // closed.
      EXPECT_FALSE(fractal.IsUpdating());
      return e.Message();
    }
    return {};
  }
};

constexpr int64_t MiB = int64_t{1} << 20;

TEST_F(LoadedMemory, LayersAnnouncedBeyondTheMemoryAreRefusedBeforeAnyImageGrows) {
  TCustomFractal fractal;
  const std::string layer = "layer:\n  caption=\"L\"\n";
  std::string text = "Doc {\nfractal:\n  width=23170 height=23170 layers=4\n";
  for (int i = 0; i < 4; ++i) text += layer;
  text += "}\n";
  // The memory is 6 / 4 = 1.5 GB. Four images of 23170 x 23170 at two bytes a pixel make
  // 4,294,791,200 bytes, just under 4 GB.
  EXPECT_EQ(LoadWithMemory(fractal, text, 6 * (int64_t{1} << 30) / 4),
            "Not enough memory for 4 layers of 23170 x 23170 pixels: they need 4.0 GB, and 1.5 GB are available.");
  EXPECT_EQ(fractal.GetWidth(), 64);
  EXPECT_EQ(fractal.GetLayerCount(), 1);
  // One image of the old size at two bytes a pixel: no image was enlarged before the refusal.
  EXPECT_EQ(HeldImageBytes(fractal), 64 * 48 * 2);
  // The same layers at a size the memory holds.
  EXPECT_EQ(LoadWithMemory(fractal, std::string(text).replace(text.find("23170 height=23170"), 18, "2000 height=1000"),
                           16 * MiB),
            "");
  EXPECT_EQ(fractal.GetLayerCount(), 4);
  EXPECT_EQ(fractal.GetWidth(), 2000);
}

TEST_F(LoadedMemory, LayersInsideGroupsAreCheckedAsTheyCome) {
  // One layer announced, three more in a group: each 4 MB, 10 MB in all.
  TCustomFractal fractal;
  // The number of layers announced counts the items at the top, here a layer and a group, so the
  // group's three layers are unknown until they are read.
  std::string text = "Doc {\nfractal:\n  width=2000 height=1000 layers=2\nlayer:\n  caption=\"L\"\n"
                     "group:\n  items=3\n";
  for (int i = 0; i < 3; ++i) text += "layer:\n  caption=\"G\"\n";
  text += "}\n";
  // Two images take 8,000,000 bytes and fit into 10,485,760. The third makes 12,000,000, shown as
  // 11 MB, so the load stops at three layers and not at the full four.
  EXPECT_EQ(LoadWithMemory(fractal, text, 10 * MiB),
            "Not enough memory for 3 layers of 2000 x 1000 pixels: they need 11 MB, and 10 MB are available.");
  // No more than the two images that fitted may have been made when the third was refused.
  EXPECT_LE(HeldImageBytes(fractal), 8 * MiB);
  EXPECT_EQ(LoadWithMemory(fractal, text, 16 * MiB), "");
  EXPECT_EQ(fractal.GetLayerCount(), 4);
}

TEST(FractalText, TheCalculationTimePlaceholderStaysInUndoStatesAndSnapshots) {
  TCustomFractal fractal;
  fractal.SetComments("Made by me\r\nin $CALCTIME and $calctime");
  // These two outputs must keep the placeholder: with the time filled in, restoring the state
  // would freeze it in the comments.
  for (const uint8_t flags : {sfFullState, sfNoCredits})
    EXPECT_NE(Text(fractal, flags).find("; in $CALCTIME and $calctime\r\n"), std::string::npos) << int(flags);
  // In the other outputs the placeholder becomes the time spent, in upper and lower case alike;
  // nothing was calculated here, so it reads zero.
  for (const uint8_t flags : {uint8_t{0}, sfFileNamesOnly})
    EXPECT_NE(Text(fractal, flags).find("; in 0:00:00.00 and 0:00:00.00\r\n"), std::string::npos)
        << Text(fractal, flags);

  // An undo state read back keeps the placeholder.
  TCustomFractal restored;
  // Text gives the state without an entry name or braces, so they are put round it before it can
  // be read. Both the placeholder and the line break must survive.
  Load(restored, "State {\n" + Text(fractal, sfFullState) + "}\n", lfImageSize);
  EXPECT_EQ(restored.GetComments(), "Made by me\r\nin $CALCTIME and $calctime");
}

TEST(FractalText, SelectedLayersAreWrittenAlone) {
  TCustomFractal fractal;
  fractal.SetComments("c");
  fractal.NewLayer("Top");
  // NewLayer left Top as the selected layer, so it alone is written, without the document's
  // section or its comments.
  const std::string text = Text(fractal, sfSelectedLayers | sfFileNamesOnly);
  EXPECT_EQ(text.find("fractal:"), std::string::npos);
  EXPECT_EQ(text.find("; c"), std::string::npos);
  EXPECT_NE(text.find("caption=\"Top\""), std::string::npos);
  EXPECT_EQ(text.find("caption=\"Background\""), std::string::npos);
}

TEST(FractalCredits, TextPairsAuthorAndCreatedDate) {
  TCustomFractal fractal;
  // The text is read as pairs of name and date. The second pair has no name and the third has
  // month 13, so Ann's is the one that remains.
  fractal.SetCreditsText("Ann;3/4/2021;;5/6/2022;Bob;13/45/2020");
  ASSERT_EQ(fractal.GetCreditCount(), 1);
  EXPECT_EQ(fractal.GetCreditsText(), "Ann;3/4/2021");
  // With a single credit the name changes and the date stays.
  fractal.SetAuthor("Cy");
  EXPECT_EQ(fractal.GetCreditsText(), "Cy;3/4/2021");
  fractal.SetCreditsText("Ann;3/4/2021;Bob;5/6/2022");
  // Setting an author replaces the whole list: Ann and Bob both go and one credit is left.
  fractal.SetAuthor("Cy");
  ASSERT_EQ(fractal.GetCreditCount(), 1);
  EXPECT_EQ(fractal.GetCredit(0).Name, "Cy");
  // Text that is no date is ignored and leaves the credit in place.
  fractal.SetCreatedDate("not a date");
  EXPECT_EQ(fractal.GetCredit(0).Name, "Cy");
}

TEST(FractalCredits, TrackingCreditsTheUserAndForgetsCreditsOfAnUndoneState) {
  TCustomFractal fractal;
  fractal.SetCreditsText("Ann;3/4/2021");
  // Saved before tracking starts, so that the document can be put back to exactly the content Ann
  // is credited with.
  const std::string original = fractal.GetTitle();
  fractal.SetCreditTracking(true);
  fractal.SetTitle("Changed");
  // The user's credit goes in front of the earlier one.
  ASSERT_EQ(fractal.GetCreditCount(), 2);
  EXPECT_EQ(fractal.GetCredit(0).Name, TCustomFractal::UserName());
  EXPECT_EQ(fractal.GetCredit(1).Name, "Ann");
  // Back to the text Ann's credit was confirmed with: the newer credit goes.
  fractal.SetTitle(original);
  ASSERT_EQ(fractal.GetCreditCount(), 1);
  EXPECT_EQ(fractal.GetCredit(0).Name, "Ann");
}

// Counts cursor changes; a load on a worker thread (a render job) must make none.
class TCursorHooks final : public TScreenlessDesktop {
public:
  // Installs itself as the process-wide desktop and keeps the previous one for the destructor to
  // put back.
  TCursorHooks() : FPrevious(InstallGuiDesktop(this)) {}
  ~TCursorHooks() override { InstallGuiDesktop(FPrevious); }
  void SetScreenCursor(int cursor) override {
    ++Changes;
    TScreenlessDesktop::SetScreenCursor(cursor);
  }
  // Atomic because a document on a worker thread may reach the desktop while the main thread uses
  // it.
  std::atomic<int> Changes{0};

private:
  IGuiDesktop* FPrevious;
};

TEST(FractalText, TheWaitCursorShowsOnlyOnTheMainThread) {
  TCursorHooks hooks;
  // The document is made, loaded and destroyed on the worker, and the join before the check makes
  // sure that its last call is counted.
  std::thread worker([] {
    TCustomFractal fractal(fpRender);
    Load(fractal, OneLayerText("width=8 height=8 layers=1"), lfImageSize);
  });
  worker.join();
  EXPECT_EQ(hooks.Changes, 0);
  TCustomFractal fractal;
  Load(fractal, OneLayerText("width=8 height=8 layers=1"), lfImageSize);
  // Two changes from the load on the main thread: one to the wait cursor and one back.
  EXPECT_EQ(hooks.Changes, 2);
}

}  // namespace
}  // namespace zv
