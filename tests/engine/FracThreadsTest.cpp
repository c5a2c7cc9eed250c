#include "engine/FracThreads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "compiler/CompErrors.h"
#include "engine/FracThreadPool.h"
#include "platform/FaultSignals.h"
#include "platform/Stream.h"
#include "tests/engine/CalculateTestSupport.h"

namespace zv::test {
namespace {

constexpr int32_t Width = 100;
constexpr int32_t Height = 37;

// Threads that pass the chosen count of points wait there until their strip is stopped, so a stop
// comes at that point however fast the machine is.
class TStopGate {
public:
  explicit TStopGate(TComputeFixture& fixture) : FFormula(fixture.Formula) {
    FFormula.OnPixel = [this](int32_t call, TRunTimeContext& context) {
      while (call > FGate.load() && context.Common.Stop.load() == 0) std::this_thread::yield();
    };
  }
  ~TStopGate() { FFormula.OnPixel = nullptr; }
  // Lets count more points through.
  void Allow(int32_t count) { FGate = FFormula.Total.load() + count; }
  void Open() { FGate = std::numeric_limits<int32_t>::max(); }
  // Waits until the points let through are calculated (or the layer has finished).
  void WaitReached(TCalculatingLayer& layer) {
    while (FFormula.Total.load() < FGate.load() && layer.FinishCount() == 0) std::this_thread::yield();
  }

private:
  TTestMandelbrot& FFormula;
  std::atomic<int32_t> FGate{0};
};

TEST(CalculateEngine, StopWithoutStripsReturnsAtOnce) {
  TComputeFixture fixture(16, 16);
  TCalculatingLayer layer(fixture);
  EXPECT_TRUE(layer.Engine->Stop());  // nothing is done
  EXPECT_FALSE(layer.Engine->IsComplete());
}

// Stops at a random point of the calculation, resumes on another thread count (which cuts the
// stopped strips into pieces that carry on from where they stopped), until the layer is done.
// Threads that pass the chosen point wait there for the stop, so the stop comes at that point
// however fast the machine is.
// ---- images independent of threads, strips and servers

struct TThreadCase {
  uint8_t Method;
  int32_t Threads;
};

std::string ThreadCaseName(const testing::TestParamInfo<TThreadCase>& info) {
  return std::string(info.param.Method == dmLinear ? "Linear" : "MultiPass") + "_" +
         std::to_string(info.param.Threads) + "Threads";
}

class CalculateThreads : public testing::TestWithParam<TThreadCase> {};

TEST_P(CalculateThreads, GiveTheImageOfOneStrip) {
  const TThreadCase c = GetParam();
  const std::vector<uint8_t> expected = ReferencePixels(Width, Height, c.Method);
  TThreadCount threads(c.Threads);
  TComputeFixture fixture(Width, Height);
  TCalculatingLayer layer(fixture);
  layer.Method = c.Method;
  layer.Calculate();
  EXPECT_TRUE(layer.Complete);
  EXPECT_TRUE(layer.Engine->IsComplete());
  EXPECT_FALSE(layer.Engine->Stop());
  EXPECT_EQ(fixture.Pixels(), expected);
  EXPECT_EQ(fixture.Statistics.GetPixelsDone(), Width * Height);
}

INSTANTIATE_TEST_SUITE_P(Counts, CalculateThreads,
                         testing::Values(TThreadCase{dmLinear, 1}, TThreadCase{dmLinear, 2}, TThreadCase{dmLinear, 3},
                                         TThreadCase{dmLinear, 7}, TThreadCase{dmLinear, 16},
                                         TThreadCase{dmMultiPass, 1}, TThreadCase{dmMultiPass, 2},
                                         TThreadCase{dmMultiPass, 3}, TThreadCase{dmMultiPass, 7},
                                         TThreadCase{dmMultiPass, 16}),
                         ThreadCaseName);

// Guessing calculates at every strip edge, so its image follows the strip layout, but not the
// order in which threads run the strips.
TEST(CalculateEngine, GuessingGivesOneImagePerStripLayout) {
  TThreadCount threads(16);
  std::map<std::vector<std::array<int32_t, 4>>, std::vector<uint8_t>> images;
  for (int32_t run = 0; run < 20; ++run) {
    TComputeFixture fixture(Width, Height);
    TCalculatingLayer layer(fixture);
    layer.Method = dmGuessing;
    layer.Calculate();
    std::vector<std::array<int32_t, 4>> layout;
    for (const TStripRecord& strip : layer.Engine->Record().Strips)
      layout.push_back({strip.Rect.Left, strip.Rect.Top, strip.Rect.Right, strip.Rect.Bottom});
    std::sort(layout.begin(), layout.end());
    auto [found, added] = images.emplace(layout, fixture.Pixels());
    if (!added) {
      EXPECT_EQ(found->second, fixture.Pixels()) << "run " << run;
    }
  }
}

class CalculateWithServer : public testing::TestWithParam<TThreadCase> {};

TEST_P(CalculateWithServer, GivesTheImageOfOneStrip) {
  const TThreadCase c = GetParam();
  const std::vector<uint8_t> expected = ReferencePixels(Width, Height, c.Method);
  TThreadCount threads(c.Threads);
  TIntfRef<TLoopbackServer> server(new TLoopbackServer(Width, Height, c.Method));
  server->Connect();
  {
    TComputeFixture fixture(Width, Height);
    TCalculatingLayer layer(fixture);
    layer.Method = c.Method;
    layer.Calculate();
    EXPECT_TRUE(layer.Complete);
    EXPECT_EQ(fixture.Pixels(), expected);
  }
  server->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Counts, CalculateWithServer,
                         testing::Values(TThreadCase{dmLinear, 1}, TThreadCase{dmLinear, 3},
                                         TThreadCase{dmMultiPass, 1}, TThreadCase{dmMultiPass, 3}),
                         ThreadCaseName);

// With every local thread slowed down, the server gets strips of its own to write.
TEST(CalculateEngine, LendsStripsToARenderServer) {
  const std::vector<uint8_t> expected = ReferencePixels(Width, Height, dmLinear);
  TThreadCount threads(1);
  TIntfRef<TLoopbackServer> server(new TLoopbackServer(Width, Height, dmLinear));
  server->Connect();
  {
    TComputeFixture fixture(Width, Height);
    fixture.Formula.OnPixel = [](int32_t, TRunTimeContext&) { std::this_thread::sleep_for(std::chrono::microseconds(20)); };
    TCalculatingLayer layer(fixture);
    layer.Calculate();
    EXPECT_EQ(fixture.Pixels(), expected);
  }
  server->Disconnect();
  EXPECT_GT(server->StripsWritten.load(), 0);
}

// A render server that keeps the strip it was lent until it is let go; then the engine's Cancel
// hands the strip back at once, as a job between two exchanges with its server does.
class THoldingServer : public TInterfacedObject, public ICalculateNetworkConnection, public ICalculateNetworkJob {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  void WakeUp() override {}
  void Cancel() override {
    TIntfRef<ICalculateNetworkBinding> binding;
    {
      std::lock_guard guard(Lock);
      ++Cancels;
      if (!Holding) binding = std::move(Binding);
    }
    if (binding) binding->Release();
  }
  TIntfRef<ICalculateNetworkConnection> GetConnection() override {
    return TIntfRef<ICalculateNetworkConnection>(this);
  }

  std::mutex Lock;
  TIntfRef<ICalculateNetworkBinding> Binding;
  bool Holding = true;
  std::atomic<int32_t> Cancels{0};
};

// The threads finish every strip, one of them also the lent one; the layer is done then, not when the
// server gives that strip back: a server that never answers would hold the finish for as long as it
// likes. The strip is taken from the server's binding, and what the server hands back later (here
// after the documents' share of servers is recounted) changes nothing.
TEST(CalculateEngine, FinishesWithoutWaitingForARenderServerThatHoldsTheLastStrip) {
  TThreadCount threads(1);
  TIntfRef<THoldingServer> server(new THoldingServer);
  CalculateNetworkManager().Register(server.Get());
  TComputeFixture fixture(Width, Height);
  TStopGate gate(fixture);
  TCalculatingLayer layer(fixture);
  layer.StartWhole();
  TIntfRef<ICalculateNetworkBinding> binding = CalculateNetworkManager().GetWork(server.Get());
  ASSERT_TRUE(binding);
  {
    std::lock_guard guard(server->Lock);
    server->Binding = binding;
  }
  gate.Open();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (layer.FinishCount() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(layer.FinishCount(), 1) << "the layer waited for the server's strip";
  EXPECT_TRUE(layer.Complete);
  // The strip comes back first and the job is told after, outside every lock: a job slow to take
  // its cancel must not hold the finish either.
  while (server->Cancels.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(server->Cancels.load(), 1) << "the server was not told";
  EXPECT_EQ(binding->GetCompute(), nullptr) << "the server still reaches the strip";
  // The server lets its strip go at last.
  {
    std::lock_guard guard(server->Lock);
    server->Binding = TIntfRef<ICalculateNetworkBinding>();
  }
  CalculateNetworkManager().Unregister(server.Get());
  binding->Release();
  EXPECT_EQ(layer.FinishCount(), 1);
  EXPECT_TRUE(layer.Engine->IsComplete());
  EXPECT_EQ(fixture.Pixels(), ReferencePixels(Width, Height, dmLinear));
}

// One job of a render server that keeps several strips out at once.
class TServerJob : public TInterfacedObject, public ICalculateNetworkJob {
public:
  explicit TServerJob(ICalculateNetworkConnection& server) : Server(server) {}
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  void Cancel() override {}
  TIntfRef<ICalculateNetworkConnection> GetConnection() override {
    return TIntfRef<ICalculateNetworkConnection>(&Server);
  }
  ICalculateNetworkConnection& Server;
};

// A server calculates the strips it holds on one image: it is never lent a strip it holds already,
// also once every strip is out, and then gets nothing more.
TEST(CalculateEngine, NeverLendsAServerAStripItHolds) {
  TThreadCount threads(1);
  TIntfRef<THoldingServer> server(new THoldingServer);
  CalculateNetworkManager().Register(server.Get());
  TComputeFixture fixture(Width, Height);
  TStopGate gate(fixture);
  TCalculatingLayer layer(fixture);
  layer.StartWhole();
  std::vector<TIntfRef<ICalculateNetworkJob>> jobs;
  std::vector<TIntfRef<ICalculateNetworkBinding>> bindings;
  std::set<TCompute*> strips;
  for (;;) {
    jobs.emplace_back(new TServerJob(*server));
    TIntfRef<ICalculateNetworkBinding> binding = CalculateNetworkManager().GetWork(jobs.back().Get());
    if (!binding) break;
    EXPECT_TRUE(strips.insert(binding->GetCompute()).second) << "strip lent twice to one server";
    bindings.push_back(binding);
    ASSERT_LT(bindings.size(), 1000u);
  }
  EXPECT_GT(bindings.size(), 1u);
  for (auto& binding : bindings) binding->Release();
  gate.Open();
  CalculateNetworkManager().Unregister(server.Get());
  layer.WaitFinished();
  EXPECT_TRUE(layer.Complete);
  EXPECT_EQ(fixture.Pixels(), ReferencePixels(Width, Height, dmLinear));
}

// A binding released by the thread inside a strip access, while another thread's release waits for
// that access to end: the waiting release finds the binding ended and returns.
TEST(CalculateEngine, AReleaseWaitingForAnAccessEndsWhenTheAccessingThreadReleasesTheBinding) {
  TThreadCount threads(1);
  TIntfRef<THoldingServer> server(new THoldingServer);
  CalculateNetworkManager().Register(server.Get());
  TComputeFixture fixture(Width, Height);
  TStopGate gate(fixture);
  TCalculatingLayer layer(fixture);
  layer.StartWhole();
  TIntfRef<ICalculateNetworkJob> job(new TServerJob(*server));
  TIntfRef<ICalculateNetworkBinding> binding = CalculateNetworkManager().GetWork(job.Get());
  ASSERT_TRUE(binding);
  binding->BeginStripAccess();
  auto released = std::make_shared<std::atomic<bool>>(false);
  std::thread other([binding, released] {
    binding->Release();
    released->store(true);
  });
  // Time for the other release to start waiting; if it comes later it finds the binding ended anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released->load()) << "a release went on while another thread was inside a strip access";
  binding->Release();
  binding->EndStripAccess();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!released->load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool ended = released->load();
  EXPECT_TRUE(ended) << "the other release still waits for an access that has ended";
  if (ended)
    other.join();
  else
    other.detach();  // blocked for good; the failure is reported
  gate.Open();
  CalculateNetworkManager().Unregister(server.Get());
  layer.WaitFinished();
  EXPECT_TRUE(layer.Complete);
  EXPECT_EQ(fixture.Pixels(), ReferencePixels(Width, Height, dmLinear));
}

// The strip nearest the centre, which the first thread takes, is held at its first point until it is
// asked to stop: whatever the machine's speed, the other thread runs out of strips while it still runs,
// and halving is what stops it. The other points take a little time of their own, so that the engine's
// estimate of the work left is worth a halving.
class THeldCentreStrip {
public:
  explicit THeldCentreStrip(TComputeFixture& fixture) {
    fixture.Formula.OnPixel = [this](int32_t, TRunTimeContext& context) {
      const bool slow = context.Common.PixelX >= 160 && context.Common.PixelX < 192;
      if (slow && !FHeld.exchange(true)) {
        // A bound far past any halving only keeps a scheduler that never halves from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (context.Common.Stop.load() == 0 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
        FStopped = context.Common.Stop.load() != 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
  }
  bool Stopped() const { return FStopped.load(); }

private:
  std::atomic<bool> FHeld{false};
  std::atomic<bool> FStopped{false};
};

constexpr int32_t HeldWidth = 384;

// A layer of that width calculated on two threads while its centre strip is held.
struct THeldCalculation {
  THeldCalculation(int32_t height, uint8_t method) : Fixture(HeldWidth, height), Held(Fixture), Layer(Fixture) {
    Layer.Method = method;
    Layer.Calculate();
  }
  TThreadCount Threads{2};
  TComputeFixture Fixture;
  THeldCentreStrip Held;
  TCalculatingLayer Layer;
};

TEST(CalculateEngine, HalvesStripsWhenThreadsRunShort) {
  constexpr int32_t H = 12;
  THeldCalculation c(H, dmMultiPass);
  EXPECT_TRUE(c.Held.Stopped()) << "the held strip must be stopped by a halving";
  EXPECT_EQ(c.Fixture.Pixels(), ReferencePixels(HeldWidth, H, dmMultiPass));
  // Two threads cut twelve strips of 32 columns; the other thread's work ran out and they were
  // halved.
  EXPECT_GT(c.Layer.Engine->Record().Strips.size(), 12u);
}

// A halving gives Guessing new strip edges, which it calculates: the held strip, stopped at its first
// point, goes on as pieces, and the image is the one of the strips as cut, each calculated alone.
TEST(CalculateEngine, GuessingAfterAHalvingGivesTheImageOfTheStripsAsCut) {
  constexpr int32_t H = 40;
  THeldCalculation c(H, dmGuessing);
  ASSERT_TRUE(c.Held.Stopped()) << "the held strip must be stopped by a halving";
  const std::vector<TStripRecord> strips = c.Layer.Engine->Record().Strips;
  ASSERT_GT(strips.size(), 12u);
  TComputeFixture reference(HeldWidth, H);
  for (const TStripRecord& strip : strips) TComputeFixture::RunToEnd(*reference.Strip(dmGuessing, strip.Rect));
  EXPECT_EQ(c.Fixture.Pixels(), reference.Pixels());
  // The cut through the held strip: every point on both sides of it was calculated, where one strip
  // over the whole width guesses some of them.
  auto edgePoints = [](const TTestMandelbrot& formula) {
    size_t count = 0;
    for (int32_t y = 0; y < H; ++y) count += formula.Calls.count({175, y}) + formula.Calls.count({176, y});
    return count;
  };
  EXPECT_EQ(edgePoints(c.Fixture.Formula), 2u * H);
  TComputeFixture whole(HeldWidth, H);
  TComputeFixture::RunToEnd(*whole.Strip(dmGuessing, whole.Whole()));
  EXPECT_LT(edgePoints(whole.Formula), 2u * H);
}

// ---- the strip layout

// The layout as made, before any strip could finish and halving could begin: eight strips for each
// thread, 200 / 8 columns rounded up to 32 for Guessing and to 28 for the methods that calculate
// every point, the last strip narrower.
struct TLayoutCase {
  uint8_t Method;
  int32_t Width;
  std::vector<int32_t> Lefts;
};

TEST(CalculateEngine, CutsStripsOfTheMethodsStepNearestTheCentreFirst) {
  const TLayoutCase cases[] = {
      {dmGuessing, 32, {96, 64, 128, 32, 160, 0, 192}},
      {dmMultiPass, 28, {84, 112, 56, 140, 28, 168, 0, 196}},
      {dmLinear, 28, {84, 112, 56, 140, 28, 168, 0, 196}},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Method));
    TThreadCount threads(1);
    TComputeFixture fixture(200, 4);
    TStopGate gate(fixture);
    TCalculatingLayer layer(fixture);
    layer.Method = c.Method;
    layer.StartWhole();
    ASSERT_TRUE(layer.Engine->Stop());
    const TEngineRecord record = layer.Engine->Record();
    EXPECT_EQ(record.StripWidth, c.Width);
    ASSERT_EQ(record.Strips.size(), c.Lefts.size());
    for (size_t i = 0; i < c.Lefts.size(); ++i) {
      EXPECT_EQ(record.Strips[i].Rect, (TRect{c.Lefts[i], 0, std::min(c.Lefts[i] + c.Width, 200), 4}));
      EXPECT_NE(record.Strips[i].State, ssDone);
    }
  }
}

// Guessing and anti-aliasing strips never get narrower than 16 columns, the others than 4.
TEST(CalculateEngine, NeverCutsStripsBelowTheMethodsStep) {
  const std::pair<uint8_t, int32_t> cases[] = {{dmGuessing, 16}, {dmMultiPass, 4}, {dmLinear, 4}};
  for (const auto& [method, narrowest] : cases) {
    SCOPED_TRACE(static_cast<int>(method));
    TThreadCount threads(16);
    TComputeFixture fixture(100, 8);
    TCalculatingLayer layer(fixture);
    layer.Method = method;
    layer.Calculate();
    const TEngineRecord record = layer.Engine->Record();
    EXPECT_EQ(record.StripWidth, narrowest);
    EXPECT_EQ(record.Strips.size(), static_cast<size_t>((100 + narrowest - 1) / narrowest));
  }
}

// The strips for each thread and server count the server too, so that it can be given work ahead.
TEST(CalculateEngine, CutsMoreStripsWhenARenderServerHelps) {
  TThreadCount threads(2);
  TIntfRef<TLoopbackServer> server(new TLoopbackServer(400, 4, dmLinear));
  server->Connect();
  {
    TComputeFixture fixture(400, 4);
    TStopGate gate(fixture);
    TCalculatingLayer layer(fixture);
    layer.StartWhole();
    layer.Engine->Stop();
    // Two threads alone cut strips of 32; twenty-four strips of 400 columns have 16 or 17, and the
    // strips made before the server was counted are cut so that old boundaries stay.
    EXPECT_EQ(layer.Engine->Record().StripWidth, 16);
  }
  server->Disconnect();
}

// A render server cannot read this program's images.
TEST(CalculateEngine, KeepsALayerThatReadsImagesFromRenderServers) {
  TThreadCount threads(2);
  TIntfRef<TLoopbackServer> server(new TLoopbackServer(Width, Height, dmLinear));
  server->Connect();
  {
    TComputeFixture fixture(Width, Height);
    fixture.Formula.OnPixel = [](int32_t, TRunTimeContext&) { std::this_thread::sleep_for(std::chrono::microseconds(5)); };
    TCalculatingLayer layer(fixture);
    layer.Calculate(cfLocalOnly);
    EXPECT_TRUE(layer.Complete);
  }
  server->Disconnect();
  EXPECT_EQ(server->StripsWritten.load(), 0);
}

TEST(CalculateEngine, RunsANotReadyLayerAsOneStripOnOneThread) {
  TThreadCount threads(8);
  TComputeFixture fixture(100, 4);
  TCalculatingLayer layer(fixture);
  std::mutex lock;
  std::set<std::thread::id> seen;
  fixture.Formula.OnPixel = [&](int32_t, TRunTimeContext&) {
    std::lock_guard guard(lock);
    seen.insert(std::this_thread::get_id());
  };
  layer.Calculate(cfNotReady);
  const TEngineRecord record = layer.Engine->Record();
  ASSERT_EQ(record.Strips.size(), 1u);
  EXPECT_EQ(record.Strips[0].Rect, fixture.Whole());
  EXPECT_EQ(seen.size(), 1u);
}

TEST(CalculateEngine, CalculatesAreaBBesideAreaA) {
  TThreadCount threads(3);
  TComputeFixture fixture(64, 16);
  TCalculatingLayer layer(fixture);
  const TRect a{0, 0, 64, 8};
  const TRect b{40, 8, 64, 16};
  const int32_t before = layer.FinishCount();
  layer.Start(a, b);
  layer.WaitFinished(before + 1);
  // A strip split while running computes its current point again, so count pixels, not calls.
  std::lock_guard guard(fixture.Formula.Lock);
  EXPECT_EQ(fixture.Formula.Calls.size(), static_cast<size_t>(64 * 8 + 24 * 8));
  for (const auto& [pixel, calls] : fixture.Formula.Calls) {
    const auto [x, y] = pixel;
    // Copies, not the bindings: clang 14 cannot capture a structured binding.
    const auto inside = [x = x, y = y](const TRect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
    EXPECT_TRUE(inside(a) || inside(b)) << x << "," << y;
  }
  EXPECT_EQ(fixture.Formula.Calls.count({39, 8}), 0u);
  EXPECT_EQ(fixture.Formula.Calls.count({40, 8}), 1u);
}

// ---- stop and resume

void StopAndResume(uint8_t method, int32_t cycles, uint32_t seed) {
  const std::vector<uint8_t> expected = ReferencePixels(96, 40, method);
  TThreadCount threads(1);
  TComputeFixture fixture(96, 40);
  TStopGate gate(fixture);
  TCalculatingLayer layer(fixture);
  layer.Method = method;
  std::mt19937 random(seed);
  const int32_t counts[] = {1, 2, 3, 7, 16};
  int32_t stops = 0;
  for (int32_t cycle = 0; cycle < cycles && layer.FinishCount() == 0; ++cycle) {
    TThreadCount::Set(counts[random() % 5]);
    gate.Allow(1 + static_cast<int32_t>(random() % 60));
    layer.StartWhole();
    gate.WaitReached(layer);
    if (layer.Engine->Stop()) ++stops;
  }
  gate.Open();
  if (layer.FinishCount() == 0) layer.Calculate();
  EXPECT_TRUE(layer.Complete);
  EXPECT_GT(stops, cycles / 2);
  EXPECT_EQ(fixture.Pixels(), expected);
}

TEST(CalculateEngine, StopAndResumeAtRandomMomentsGivesTheUninterruptedImage) {
  StopAndResume(dmLinear, 100, 31);
  StopAndResume(dmMultiPass, 100, 4114);
  StopAndResume(dmMultiPass, 100, 111);
}

TEST(CalculateEngine, ResumesFromItsRecord) {
  const std::vector<uint8_t> expected = ReferencePixels(96, 40, dmMultiPass);
  TThreadCount threads(3);
  TComputeFixture fixture(96, 40);
  TMemoryStream record;
  {
    TStopGate gate(fixture);
    TCalculatingLayer layer(fixture);
    layer.Method = dmMultiPass;
    gate.Allow(700);
    layer.StartWhole();
    gate.WaitReached(layer);
    ASSERT_TRUE(layer.Engine->Stop());
    layer.Engine->WriteResumeState(record);
  }
  TCalculatingLayer resumed(fixture);
  resumed.Method = dmMultiPass;
  record.SetPosition(0);
  resumed.Engine->ReadResumeState(record, fixture.Whole());
  resumed.Calculate();
  EXPECT_EQ(fixture.Pixels(), expected);
}

TEST(CalculateEngine, RefusesADamagedRecordWithoutChangingItsStrips) {
  TThreadCount threads(2);
  TComputeFixture fixture(64, 8);
  TCalculatingLayer layer(fixture);
  layer.Calculate();
  const TEngineRecord before = layer.Engine->Record();
  TEngineRecord outside = before;
  outside.Strips[0].Rect.Right = 65;  // past the layer
  TMemoryStream stream;
  WriteEngineRecord(stream, outside);
  stream.SetPosition(0);
  EXPECT_THROW(layer.Engine->ReadResumeState(stream, fixture.Whole()), EResumeStateError);
  EXPECT_EQ(layer.Engine->Record().Strips, before.Strips);
}

TEST(CalculateEngine, StartsAStripSavedWhileRunningAgain) {
  TComputeFixture fixture(32, 8);
  TCalculatingLayer layer(fixture);
  TEngineRecord record;
  record.StripWidth = 32;
  record.Strips.push_back({TRect{0, 0, 32, 8}, ssRunning, 0, 5, 3});
  layer.Engine->LoadRecord(record);
  layer.Calculate();
  EXPECT_TRUE(layer.Complete);
  EXPECT_EQ(fixture.Pixels(), ReferencePixels(32, 8, dmLinear));
}

TEST(CalculateEngine, ReportsTheFinishOfAStripsAllDoneAtOnce) {
  TComputeFixture fixture(32, 8);
  TCalculatingLayer layer(fixture);
  layer.Calculate();
  layer.Calculate();  // the same strips, all done
  EXPECT_EQ(layer.FinishCount(), 2);
  EXPECT_EQ(fixture.Formula.Total.load(), 32 * 8);
}

// ---- failures

TEST(CalculateEngine, AStripThatFailsEndsTheCalculationInterrupted) {
  struct TCase {
    const char* Name;
    std::function<void()> Fail;
  };
  const TCase cases[] = {
      {"out of memory", [] { throw EOutOfMemory(); }},
      {"other error", [] { throw std::runtime_error("broken"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TThreadCount threads(2);
    TComputeFixture fixture(64, 8);
    fixture.Formula.OnPixel = [&](int32_t, TRunTimeContext& context) {
      if (context.Common.PixelX == 5 && context.Common.PixelY == 2) c.Fail();
    };
    ErrorManager().Clear();
    TCalculatingLayer layer(fixture);
    layer.Calculate();
    EXPECT_FALSE(layer.Complete);
    EXPECT_FALSE(layer.Engine->IsComplete());
    EXPECT_TRUE(layer.Engine->Stop());
    // Tried once in this calculation, and again by the next start.
    EXPECT_EQ(fixture.Formula.Calls[std::make_pair(5, 2)], 1);
    fixture.Formula.OnPixel = nullptr;
    layer.Calculate();
    EXPECT_TRUE(layer.Complete);
    EXPECT_EQ(fixture.Pixels(), ReferencePixels(64, 8, dmLinear));
  }
}

// ---- threads, priorities, managers

TEST(CalculateEngine, ThreadsHaveTheirStacksAndAlternateSignalStacks) {
  TThreadCount threads(2);
  TComputeFixture fixture(32, 4);
  std::atomic<size_t> smallestStack{~size_t{0}};
  std::atomic<size_t> smallestSignalStack{~size_t{0}};
  fixture.Formula.OnPixel = [&](int32_t, TRunTimeContext&) {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &size);
      pthread_attr_destroy(&attributes);
    }
    size_t seen = smallestStack.load();
    while (size < seen && !smallestStack.compare_exchange_weak(seen, size)) {
    }
    const size_t signal = AlternateSignalStackSize();
    seen = smallestSignalStack.load();
    while (signal < seen && !smallestSignalStack.compare_exchange_weak(seen, signal)) {
    }
  };
  TCalculatingLayer layer(fixture);
  layer.Calculate();
  EXPECT_GE(smallestStack.load(), CalculationThreadStackSize);
  EXPECT_GE(smallestSignalStack.load(), size_t{64} << 10);
}

// One thread for two layers of one document: a layer of higher priority that arrives takes the
// thread from the other, which goes on when it is done.
TEST(CalculateEngine, ServesTheLayerOfHigherPriorityFirst) {
  TThreadCount threads(4);
  TComputeFixture low(48, 8), high(48, 8);
  TIntfRef<TTestPolicy> policy(new TTestPolicy);
  policy->Parallel = false;
  std::mutex lock;
  std::vector<std::string> order;
  auto record = [&](const char* name) {
    return [&, name](int32_t, TRunTimeContext&) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      std::lock_guard guard(lock);
      if (order.empty() || order.back() != name) order.push_back(name);
    };
  };
  low.Formula.OnPixel = record("low");
  high.Formula.OnPixel = record("high");
  TCalculatingLayer lowLayer(low, nullptr, policy), highLayer(high, nullptr, policy);
  lowLayer.Priority = 1;
  highLayer.Priority = 2;
  lowLayer.StartWhole();
  while (low.Formula.Total.load() == 0) std::this_thread::yield();
  highLayer.StartWhole();
  highLayer.WaitFinished();
  lowLayer.WaitFinished();
  const std::vector<std::string> expected = {"low", "high", "low"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(low.Pixels(), ReferencePixels(48, 8, dmLinear));
}

// A document's threads wait a while for its next calculation before they end: a layer started at
// once finds them, and one started after they ended gets new ones.
// The kernel's number of the calling thread: unlike std::thread::id it is not given again to the
// next thread as soon as one ends.
pid_t KernelThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool ThreadAlive(pid_t id) { return ::access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) == 0; }

TEST(CalculateEngine, IdleThreadsServeTheNextCalculationOrEnd) {
  TThreadCount threads(3);
  TIntfRef<TTestPolicy> policy(new TTestPolicy);
  // The threads that calculated a whole layer of one document.
  const auto calculate = [&] {
    TComputeFixture fixture(Width, Height);
    std::mutex lock;
    std::set<pid_t> seen;
    fixture.Formula.OnPixel = [&](int32_t, TRunTimeContext&) {
      std::lock_guard guard(lock);
      seen.insert(KernelThreadId());
    };
    TCalculatingLayer layer(fixture, nullptr, policy);
    layer.Calculate();
    EXPECT_TRUE(layer.Complete);
    EXPECT_EQ(fixture.Pixels(), ReferencePixels(Width, Height, dmLinear));
    return seen;
  };
  const std::set<pid_t> first = calculate();
  const std::set<pid_t> second = calculate();
  ASSERT_FALSE(second.empty());
  // Left without work, the pool's threads end after their linger; a bound far past it only keeps a
  // broken pool from hanging the test.
  const auto alive = [](const std::set<pid_t>& ids) { return std::any_of(ids.begin(), ids.end(), ThreadAlive); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (alive(first) || alive(second)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "idle threads must end once no work comes";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // New threads take up the next calculation.
  const std::set<pid_t> third = calculate();
  EXPECT_FALSE(third.empty());
  for (const pid_t id : third) EXPECT_FALSE(first.contains(id) || second.contains(id)) << "thread " << id;
}

// A thread left without work while no other strip runs has nothing to wait for but a new
// calculation, which wakes it: it sleeps at once instead of spinning on its processor. With one
// thread, no strip runs once the thread has none, and the pool never spins.
TEST(CalculateEngine, AnIdleThreadSleepsAtOnceWhenNoStripRuns) {
  TThreadCount threads(1);
  TIntfRef<TTestPolicy> policy(new TTestPolicy);
  std::atomic<pid_t> worker{0};
  {
    TComputeFixture fixture(Width, Height);
    fixture.Formula.OnPixel = [&](int32_t, TRunTimeContext&) { worker = KernelThreadId(); };
    TCalculatingLayer layer(fixture, nullptr, policy);
    layer.Calculate();
    ASSERT_TRUE(layer.Complete);
  }
  ASSERT_NE(0, worker.load());
  // Once the thread has ended after its linger it has been through every wait for work.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ThreadAlive(worker)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the idle thread must end once no work comes";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto* manager = dynamic_cast<TCalculateManager*>(policy->Manager.Get());
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(0u, manager->SpinCount()) << "an idle thread spun with no strip running";
}

// The state letter of a thread of this process ('S' while it sleeps), or 0 once it has ended.
char ThreadState(pid_t id) {
  std::FILE* file = std::fopen(("/proc/self/task/" + std::to_string(id) + "/stat").c_str(), "r");
  if (file == nullptr) return 0;
  char text[512] = {};
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  // The name in parentheses may hold spaces; the state follows its closing parenthesis.
  const char* close = std::strrchr(text, ')');
  return close != nullptr && close + 2 < text + length ? close[2] : 0;
}

// The idle threads of a document are woken a few at a time, each woken thread waking the next
// while strips are left: every one of them takes part in the next calculation. Their wait for work
// is made to outlast the test, so that only a wake brings a thread back, and each thread holds its
// first point until all have one: a thread left asleep keeps the others waiting, however fast the
// machine is. Between the runs the threads have gone to sleep: a thread still looking for work would
// take part without a wake.
TEST(CalculateEngine, EveryIdleThreadTakesPartInTheNextCalculation) {
  constexpr int32_t Threads = 5;
  TThreadCount threads(Threads);
  struct TLongLinger {
    TLongLinger() { SetIdleThreadLinger(std::chrono::hours(1)); }
    ~TLongLinger() { SetIdleThreadLinger(DefaultIdleThreadLinger); }
  } linger;
  TIntfRef<TTestPolicy> policy(new TTestPolicy);
  std::set<pid_t> pool;
  for (int32_t run = 0; run < 2; ++run) {
    // Bounds far past any wake only keep a broken pool from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::all_of(pool.begin(), pool.end(), [](pid_t id) { return ThreadState(id) == 'S'; })) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the idle threads must fall asleep";
      std::this_thread::yield();
    }
    TComputeFixture fixture(16 * 8 * Threads, 1);
    std::mutex lock;
    std::condition_variable joined;
    std::set<pid_t> seen;
    fixture.Formula.OnPixel = [&](int32_t, TRunTimeContext&) {
      std::unique_lock guard(lock);
      if (seen.insert(KernelThreadId()).second) joined.notify_all();
      joined.wait_until(guard, deadline, [&] { return seen.size() >= static_cast<size_t>(Threads); });
    };
    TCalculatingLayer layer(fixture, nullptr, policy);
    layer.Calculate();
    EXPECT_TRUE(layer.Complete);
    EXPECT_EQ(seen.size(), static_cast<size_t>(Threads)) << "run " << run;
    pool = seen;
  }
}

// Every other document goes while a pool thread is held inside one of its points: freeing it stops
// its strips and takes them back; the documents between calculate whole and right on the same pool.
TEST(CalculateEngine, DocumentsComeAndGoWhileCalculating) {
  TThreadCount threads(3);
  for (int32_t i = 0; i < 20; ++i) {
    TComputeFixture fixture(48, 16);
    if (i % 2 == 0) {
      TCalculatingLayer layer(fixture);
      layer.Calculate();
      EXPECT_TRUE(layer.Complete) << "document " << i;
      EXPECT_EQ(fixture.Pixels(), ReferencePixels(48, 16, dmLinear)) << "document " << i;
      continue;
    }
    TStopGate gate(fixture);
    auto layer = std::make_unique<TCalculatingLayer>(fixture);
    layer->StartWhole();
    while (fixture.Formula.Total.load() == 0) std::this_thread::yield();
    EXPECT_EQ(layer->FinishCount(), 0) << "document " << i << " must still be calculating when it goes";
    layer.reset();
  }
}

}  // namespace
}  // namespace zv::test
