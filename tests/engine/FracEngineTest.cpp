// The calculating layer as its slots make it: a slot without compiled code makes the layer not ready
// (one strip on one thread), a slot that reads pictures keeps the layer off render servers, and
// compiled entries calculated by the threads and strips of a whole layer give what they give pixel
// by pixel.
#include "engine/FracEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compiler/CompImages.h"
#include "engine/FracBuiltinLoops.h"
#include "engine/FracColorMapping.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "platform/Stream.h"
#include "tests/engine/CalculateTestSupport.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestPaths.h"

namespace zv {
namespace {

// The entries of a layer's slots in the test formula files; an empty name leaves the slot empty.
struct TSlotEntries {
  std::string Transform;
  std::string Formula = "Plain";
  std::string Inside;
  std::string Outside;
  std::string FormulaKeys{};
};

std::string LayerText(const TSlotEntries& entries, const std::string& method = "linear", int32_t maxIter = 200,
                      const std::string& location = "center=-0.6/0.1 magn=1.3") {
  auto slot = [](const char* file, const std::string& entry, const std::string& keys) {
    return entry.empty() ? keys : "filename=\"" + std::string(file) + "\" entry=\"" + entry + "\" " + keys;
  };
  std::string text = "Test {\nlayer:\n  method=" + method + "\nmapping:\n  " + location;
  if (!entries.Transform.empty())
    text += " transforms=1\ntransform:\n  " +
            slot("layer.zxf", entries.Transform, entries.Transform == "Shift" ? "p_offset=0.015625/-0.03125" : "");
  text += "\nformula:\n  " + slot("layer.zfm", entries.Formula,
                                       "maxiter=" + std::to_string(maxIter) + " percheck=0 " + entries.FormulaKeys);
  text += "\ninside:\n  " + slot("layer.zcl", entries.Inside, "transfer=1");
  text += "\noutside:\n  " + slot("layer.zcl", entries.Outside, "transfer=1");
  return text + "\n}\n";
}

class LayerSlots : public ::testing::Test {
public:
  void Ended(TLayerEngine*) {
    std::lock_guard<std::mutex> lock(FLock);
    FEnded.notify_all();
  }

protected:
  void SetUp() override { GetImageClass(); }

  // A layer of that size that reads the section in one update, so one calculation starts at its end.
  std::unique_ptr<TLayer> NewLayer(const std::string& text, int32_t width = 64, int32_t height = 48) {
    auto layer = std::make_unique<TLayer>(&Container, 0, Policy.Get(), &Updates);
    layer->OnCalculationEnd = [this](TLayerEngine* sender) { Ended(sender); };
    Load(*layer, text, width, height);
    return layer;
  }
  static void Load(TLayer& layer, const std::string& text, int32_t width = 64, int32_t height = 48) {
    auto reader = TParReader::CreateFromText(text);
    InsideUpdate(layer, [&] {
      layer.SetSize(width, height);
      layer.ReadItem(*reader, nullptr);
    });
  }
  void Wait(TLayer& layer) {
    {
      std::unique_lock<std::mutex> lock(FLock);
      FEnded.wait(lock, [&] { return layer.GetCalculationState() != lsCalculating; });
    }
    layer.Stop();
  }
  static std::vector<uint8_t> Pixels(const TLayer& layer) {
    const TLayerImage& image = layer.GetImage();
    std::vector<uint8_t> bytes(static_cast<size_t>(image.PixelBytes()));
    std::memcpy(bytes.data(), image.PixelAddress(0, 0), bytes.size());
    return bytes;
  }
  static TEngineRecord Strips(TLayer& layer) {
    TMemoryStream stream;
    layer.WriteResumeState(stream);
    stream.SetPosition(0);
    return ReadLayerResumeRecord(stream, layer.GetCalculationRect()).Engine;
  }

  test::TThreadCount Threads{4};
  test::FormulaFolderHooks Hooks{test::TestDataDir() + "/formulas/layer"};
  TAnimationController Controller;
  TAnimationContainer Container{TIntfRef<IAnimationController>(&Controller)};
  TIntfRef<test::TTestPolicy> Policy{new test::TTestPolicy};
  TUpdateRectList Updates;

private:
  std::mutex FLock;
  std::condition_variable FEnded;
};

// ---- readiness and pictures, slot by slot

struct TSlotCase {
  const char* Name;
  TSlotEntries Entries;
  bool Ready;
  bool Images;
};

void PrintTo(const TSlotCase& c, std::ostream* out) { *out << c.Name; }

class LayerSlotCases : public LayerSlots, public ::testing::WithParamInterface<TSlotCase> {};

// A not-ready layer still calculates, as one strip on one thread, and ends done; reading working
// entries into it makes it ready again.
TEST_P(LayerSlotCases, ReadinessAndPicturesFollowTheSlots) {
  const TSlotCase& c = GetParam();
  auto layer = NewLayer(LayerText(c.Entries));
  EXPECT_EQ(layer->IsReady(), c.Ready);
  EXPECT_EQ(layer->UsesImageClass(), c.Images);
  Wait(*layer);
  EXPECT_EQ(layer->GetCalculationState(), lsIdle);
  EXPECT_TRUE(layer->IsComplete());
  EXPECT_EQ(layer->GetStatistics().GetPixelsDone(), 64 * 48);
  const TEngineRecord record = Strips(*layer);
  if (c.Ready) {
    EXPECT_EQ(record.Strips.size(), 16u) << "eight strips for each of four threads, four columns wide";
  } else {
    ASSERT_EQ(record.Strips.size(), 1u);
    EXPECT_EQ(record.Strips[0].Rect, (TRect{0, 0, 64, 48}));
  }

  Load(*layer, LayerText(TSlotEntries{"Shift", "Quadratic", "Closest", "Travel"}));
  EXPECT_TRUE(layer->IsReady());
  EXPECT_FALSE(layer->UsesImageClass());
  Wait(*layer);
  EXPECT_EQ(Strips(*layer).Strips.size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, LayerSlotCases,
    ::testing::Values(TSlotCase{"AllCompiled", {"Shift", "Quadratic", "Closest", "Travel"}, true, false},
                      TSlotCase{"EmptySlots", {"", "", "", ""}, true, false},
                      TSlotCase{"BrokenFormula", {"", "Broken", "", ""}, false, false},
                      TSlotCase{"BrokenInside", {"", "Plain", "Broken", "Travel"}, false, false},
                      TSlotCase{"BrokenOutside", {"", "Plain", "Closest", "Broken"}, false, false},
                      TSlotCase{"BrokenTransformation", {"Broken", "Plain", "", ""}, false, false},
                      TSlotCase{"PictureInFormula", {"", "Picture", "", ""}, true, true},
                      TSlotCase{"PictureInInside", {"", "Plain", "Picture", ""}, true, true},
                      TSlotCase{"PictureInOutside", {"", "Plain", "", "Picture"}, true, true},
                      TSlotCase{"PictureInTransformation", {"Picture", "Plain", "", ""}, true, true},
                      TSlotCase{"BrokenBesidePicture", {"Picture", "Broken", "", ""}, false, true},
                      TSlotCase{"PictureInAClassParameter", {"", "Framed", "", ""}, true, true},
                      TSlotCase{"ClassParameterWithoutPicture",
                                {"", "Framed", "", "", "p_frame=\"layer.zlb:Frame\""}, true, false}),
    [](const ::testing::TestParamInfo<TSlotCase>& info) { return std::string(info.param.Name); });

// A formula that did not compile runs the routine without loop: every point outside after one
// iteration.
TEST_F(LayerSlots, ABrokenFormulaCalculatesEveryPointAsOutsideAtOnce) {
  auto layer = NewLayer(LayerText(TSlotEntries{"", "Broken", "", ""}));
  EXPECT_TRUE(layer->GetFormula().HasError());
  Wait(*layer);
  const TLayerStatistics& statistics = layer->GetStatistics();
  EXPECT_EQ(statistics.GetInsidePixels(), 0);
  EXPECT_EQ(statistics.GetSmallest(), 1);
  EXPECT_EQ(statistics.GetLargest(), 1);
}

// ---- the end of a calculation

// Holds calculation threads inside the end event until released, and counts the ends.
class TEndGate {
public:
  void Ended(TLayerEngine*) {
    std::unique_lock<std::mutex> lock(FLock);
    ++FEnds;
    if (std::this_thread::get_id() != FOwner && Hold) {
      FInside = true;
      FChanged.notify_all();
      FChanged.wait(lock, [&] { return !Hold; });
    }
    FChanged.notify_all();
  }
  void WaitInside() {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FInside; });
  }
  void WaitEnds(int32_t count) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FEnds >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(FLock);
    Hold = false;
    FChanged.notify_all();
  }
  int32_t Ends() {
    std::lock_guard<std::mutex> lock(FLock);
    return FEnds;
  }

  bool Hold = true;  // guarded by the lock once a calculation runs

private:
  const std::thread::id FOwner = std::this_thread::get_id();
  std::mutex FLock;
  std::condition_variable FChanged;
  int32_t FEnds = 0;
  bool FInside = false;
};

// Every strip fails, and the thread that finishes the calculation is held in the end event while
// the layer is stopped: the stop finds the calculation ended and waits for that thread, the end
// comes once, and the next calculation runs and ends once too.
TEST_F(LayerSlots, AStopWhileAFailedCalculationEndsAnnouncesTheEndOnce) {
  TEndGate gate;
  auto layer = std::make_unique<TLayer>(&Container, 0, Policy.Get(), &Updates);
  layer->OnCalculationEnd = [&gate](TLayerEngine* sender) { gate.Ended(sender); };
  Load(*layer, LayerText(TSlotEntries{"", "Hungry", "", ""}));
  gate.WaitInside();
  EXPECT_FALSE(layer->TryStop()) << "another thread delivers the end";
  EXPECT_TRUE(layer->IsRunning());
  std::thread release([&] { gate.Release(); });
  layer->Stop();
  release.join();
  EXPECT_EQ(gate.Ends(), 1);
  EXPECT_FALSE(layer->IsRunning());
  EXPECT_EQ(layer->GetCalculationState(), lsInterrupted);

  layer->Resume();
  EXPECT_TRUE(layer->IsRunning() || gate.Ends() == 2);
  gate.WaitEnds(2);
  layer->Stop();
  EXPECT_EQ(gate.Ends(), 2);
  EXPECT_FALSE(layer->IsRunning());
  EXPECT_EQ(layer->GetCalculationState(), lsInterrupted);
  layer->Stop();
  EXPECT_EQ(gate.Ends(), 2) << "a stop of an ended calculation announces nothing";
}

// ---- render servers

// A render server that copies back rows of a twin layer calculated beforehand.
class TTwinServer : public test::TLoopbackConnection {
public:
  explicit TTwinServer(const TLayer& twin)
      : TLoopbackConnection([&twin](const TRect&, test::TJobCancel&) { return &twin.GetImage(); }) {}
};

// The server takes strips from a layer without pictures, never from one with them; both images are
// the twins'.
TEST_F(LayerSlots, ALayerThatReadsPicturesStaysOffRenderServers) {
  for (const char* formula : {"Plain", "Picture"}) {
    SCOPED_TRACE(formula);
    // Many points inside at a large maxiter: the one local thread is busy long after the server asks.
    const std::string text = LayerText(TSlotEntries{"", formula, "", "", ""}, "linear", 20000);
    auto twin = NewLayer(text);
    Wait(*twin);
    test::TThreadCount::Set(1);
    TIntfRef<TTwinServer> server(new TTwinServer(*twin));
    server->Connect();
    auto layer = NewLayer(text);
    Wait(*layer);
    server->Disconnect();
    test::TThreadCount::Set(4);
    EXPECT_EQ(layer->GetCalculationState(), lsIdle);
    if (formula == std::string("Picture"))
      EXPECT_EQ(server->StripsWritten.load(), 0);
    else
      EXPECT_GT(server->StripsWritten.load(), 0);
    EXPECT_EQ(Pixels(*layer), Pixels(*twin));
  }
}

// Strips lent to one and to three servers of a formula that never ends a point: Stop takes them
// back and returns, and each server's calculation stops as its job is cancelled.
TEST_F(LayerSlots, StopReturnsWhileServersCalculateAFormulaThatNeverEnds) {
  const std::string text = LayerText(TSlotEntries{"", "Endless", "", ""});
  for (const int32_t servers : {1, 3}) {
    SCOPED_TRACE(servers);
    std::vector<std::unique_ptr<TUpdateRectList>> serverUpdates;
    std::vector<std::unique_ptr<TLayer>> serverLayers;
    std::vector<TIntfRef<test::TLoopbackConnection>> connections;
    for (int32_t i = 0; i < servers; ++i) {
      serverUpdates.push_back(std::make_unique<TUpdateRectList>());
      serverLayers.push_back(std::make_unique<TLayer>(&Container, 0, Policy.Get(), serverUpdates.back().get()));
      TLayer& server = *serverLayers.back();
      server.BeginUpdate();  // never calculates itself
      auto reader = TParReader::CreateFromText(text);
      server.SetSize(64, 48);
      server.ReadItem(*reader, nullptr);
      server.SelectPrecision();
      server.UpdateConstants();
      connections.emplace_back(new test::TLoopbackConnection(test::CalculateOnLayer(server)));
      connections.back()->Connect();
    }
    auto layer = NewLayer(text);
    for (auto& connection : connections)
      while (connection->StripsTaken.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    layer->Stop();
    EXPECT_EQ(layer->GetCalculationState(), lsInterrupted);
    EXPECT_FALSE(layer->IsRunning());
    for (auto& connection : connections) {
      connection->Disconnect();
      EXPECT_EQ(connection->StripsWritten.load(), 0);
    }
    layer.reset();
  }
}

// ---- storage

// A formula that keeps an array of 100,000 floats (800,000 bytes) in its GLOBAL section, under a
// budget of 1,000,000 bytes: on one thread every strip fits in turn; on eight, the strips that run
// at once share the one budget, so it never holds more than its limit, and what a strip could not
// have is a run-time message and a failed strip, not more memory.
TEST_F(LayerSlots, TheThreadsOfACalculationShareOneStorageBudget) {
  TSlotEntries entries{"", "Store", "", ""};
  entries.FormulaKeys = "p_count=100000";
  constexpr int64_t Limit = 1000000;
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    test::TThreadCount::Set(threads);
    auto layer = std::make_unique<TLayer>(&Container, 0, Policy.Get(), &Updates);
    layer->OnCalculationEnd = [this](TLayerEngine* sender) { Ended(sender); };
    layer->StorageBudget().Limit = Limit;
    Load(*layer, LayerText(entries, "linear", 50));
    Wait(*layer);
    const int64_t peak = layer->StorageBudget().Peak.load();
    EXPECT_GE(peak, 800000) << "the array counts against the budget";
    EXPECT_LE(peak, Limit);
    EXPECT_EQ(layer->StorageBudget().Used.load(), 0) << "every strip gave back what it took";
    if (threads == 1) {
      EXPECT_EQ(layer->GetCalculationState(), lsIdle);
    }
  }
  test::TThreadCount::Set(4);
}

// ---- compiled entries through a whole layer

struct TPointByPoint {
  std::vector<uint8_t> Pixels;
  int32_t Inside = 0;
  int32_t Smallest = INT32_MAX;
  int32_t Largest = 0;
};

TColoringMapper MapperOf(TAbstractColoring& coloring) {
  return TColoringMapper(static_cast<float>(coloring.Density().GetValue()), coloring.Offset().GetValue(),
                         static_cast<uint8_t>(coloring.Transfer().GetValue()), coloring.RepeatGradient().GetValue() != 0,
                         coloring.FloatConfiguration().FloatType(), nullptr);
}

// The layer's slots run on one context of their own, point after point in double precision: the
// mapping places the pixel, RunPixel iterates and colours, and the colouring index becomes the code
// of an index image.
TPointByPoint RunPointByPoint(TLayer& layer) {
  TMapping& mapping = layer.GetMapping();
  TFormula& formula = layer.GetFormula();
  TAbstractColoring& inside = layer.GetInside();
  TAbstractColoring& outside = layer.GetOutside();
  const int32_t width = layer.GetWidth(), height = layer.GetHeight();
  EXPECT_EQ(formula.FloatConfiguration().FloatType(), ftDouble);
  TLayerImage image;
  image.SetFormat(ifIndex);
  image.SetSize(width, height);
  TColoringMapper insideMapper = MapperOf(inside), outsideMapper = MapperOf(outside);

  TRunTimeContext* context = CreateRunTimeContext(formula.FloatConfiguration());
  TCommonFractalVars& common = context->Common;
  mapping.PrepareCompute(*context);
  formula.PrepareCompute(*context);
  inside.AllocateComputeData(*context);
  outside.AllocateComputeData(*context);
  common.InsideMapper = &insideMapper;
  common.OutsideMapper = &outsideMapper;
  PreparePeriodicity(*context, pmOff, common.MaxIter);
  mapping.RunTransformGlobals(*context);
  formula.RunGlobal(*context);
  inside.RunGlobal(*context);
  outside.RunGlobal(*context);
  TPointByPoint result;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      context->Vars.Double = TDoubleFractalVars{};
      context->Vars.Double.ScreenPixel[0] = x;
      context->Vars.Double.ScreenPixel[1] = y;
      common.PixelX = x;
      common.PixelY = y;
      common.Solid = 0;
      PreparePixelPeriodicity(*context);
      EXPECT_EQ(mapping.MapPixel(*context), 0);
      formula.RunPixel(*context);
      const int32_t count = common.NumIter;
      EXPECT_EQ(common.Solid, 0);
      if (count >= common.MaxIter) {
        ++result.Inside;
        image.SetMapped(x, y, insideMapper.MapIndex(*context));
      } else {
        result.Smallest = std::min(result.Smallest, count);
        result.Largest = std::max(result.Largest, count);
        image.SetMapped(x, y, outsideMapper.MapIndex(*context));
      }
    }
  }
  inside.FreeComputeData(*context);
  outside.FreeComputeData(*context);
  formula.FreeComputeData(*context);
  mapping.FinishCompute(*context);
  ReleaseRunTimeObjects(context);
  FreeRunTimeContext(context);
  result.Pixels.resize(static_cast<size_t>(image.PixelBytes()));
  std::memcpy(result.Pixels.data(), image.PixelAddress(0, 0), result.Pixels.size());
  return result;
}

// Formula, colourings and transformation compiled, each with code in its data block (GLOBAL values,
// variables of INIT and LOOP): every thread count and drawing method gives the point-by-point image.
TEST_F(LayerSlots, CompiledEntriesThroughTheWholeLayerEqualThemPointByPoint) {
  const TSlotEntries entries{"Shift", "Quadratic", "Closest", "Travel", ""};
  const std::string location = "center=-0.6/0.1 magn=2.5";
  auto first = NewLayer(LayerText(entries, "linear", 200, location));
  Wait(*first);
  ASSERT_TRUE(first->IsReady());
  const TPointByPoint expected = RunPointByPoint(*first);
  // The view has both kinds of point, and the colourings tell points apart.
  EXPECT_GT(expected.Inside, 0);
  EXPECT_LT(expected.Inside, 64 * 48);
  // No point leaves at once: the statistics take a count of 0 for none.
  EXPECT_GE(expected.Smallest, 1);
  std::set<uint16_t> codes;
  for (size_t i = 0; i + 1 < expected.Pixels.size(); i += 2) {
    uint16_t code = 0;
    std::memcpy(&code, &expected.Pixels[i], sizeof code);
    codes.insert(code);
  }
  EXPECT_GT(codes.size(), 50u);

  for (const char* method : {"linear", "multipass"}) {
    for (int32_t threads : {1, 3, 7}) {
      SCOPED_TRACE(std::string(method) + " on " + std::to_string(threads) + " threads");
      test::TThreadCount::Set(threads);
      auto layer = NewLayer(LayerText(entries, method, 200, location));
      Wait(*layer);
      EXPECT_EQ(layer->GetCalculationState(), lsIdle);
      EXPECT_EQ(Pixels(*layer), expected.Pixels);
      const TLayerStatistics& statistics = layer->GetStatistics();
      EXPECT_EQ(statistics.GetPixelsDone(), 64 * 48);
      // A multi-pass block stopped for a split after its first points is calculated again on resume,
      // and those points are counted twice: the counts are exact only where nothing splits.
      if (threads == 1) {
        EXPECT_EQ(statistics.GetInsidePixels(), expected.Inside);
      }
      EXPECT_EQ(statistics.GetSmallest(), expected.Smallest);
      EXPECT_EQ(statistics.GetLargest(), expected.Largest);
    }
  }
}

}  // namespace
}  // namespace zv
