#pragma once
// A document and a layer in miniature for the scheduler tests: a calculation policy, a layer that
// owns a calculate engine and makes its strips, the thread-count settings for one test, and a
// render server that calculates the strips it borrows on a copy of the layer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/FracThreads.h"
#include "tests/engine/ComputeTestSupport.h"
#include "tests/engine/ThreadCountSupport.h"
#include "tests/support/LoopbackServer.h"

namespace zv::test {

class TTestPolicy : public TInterfacedObject, public ICalculatePolicy {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  bool IsHighPriority() override { return true; }
  TIntfRef<ICalculatePolicyManager> GetManager() override { return Manager; }
  bool IsParallel() override { return Parallel; }
  void SetManager(ICalculatePolicyManager* manager) override { Manager = TIntfRef<ICalculatePolicyManager>(manager); }

  std::atomic<bool> Parallel{true};
  TIntfRef<ICalculatePolicyManager> Manager;
};

// A layer of the fixture's size whose strips use the given formula (the fixture's by default).
class TCalculatingLayer final : public ICalculateEngineOwner {
public:
  explicit TCalculatingLayer(TComputeFixture& fixture, TComputeFormula* formula = nullptr,
                      TIntfRef<TTestPolicy> policy = TIntfRef<TTestPolicy>(new TTestPolicy))
      : Fixture(fixture), Formula(formula != nullptr ? *formula : fixture.Formula), Policy(std::move(policy)) {
    Engine = CreateCalculateEngine(*this, fixture.Statistics);
  }
  ~TCalculatingLayer() { Engine.Reset(); }

  void CalculationFinished(uint64_t calculation, bool complete) override {
    std::lock_guard guard(Lock);
    EXPECT_EQ(calculation, Started) << "the finish carries the number of the last start";
    ++Finished;
    Complete = complete;
    Changed.notify_all();
  }
  TIntfRef<ICalculatePolicy> GetPolicy() override { return TIntfRef<ICalculatePolicy>(Policy.Get()); }
  int32_t GetPriority() override { return Priority; }
  std::unique_ptr<TCompute> CreateCompute() override {
    auto strip = zv::CreateCompute(Method, Fixture.Mapping, Formula, Fixture.Inside, Fixture.Outside, Fixture.Image,
                                   Fixture.Updates, Fixture.Statistics);
    strip->Settings().Assign(Settings);
    return strip;
  }

  // Starts on the whole image (or the areas given) and waits for the finish.
  void Start(const TRect& a, const TRect& b = {}, uint8_t flags = 0) {
    {
      std::lock_guard guard(Lock);
      ++Started;
    }
    Engine->Start(a, b, flags, Started);
  }
  void StartWhole(uint8_t flags = 0) { Start(Fixture.Whole(), {}, flags); }
  // Waits until the engine reported count finishes in all.
  void WaitFinished(int32_t count = 1) {
    std::unique_lock guard(Lock);
    Changed.wait(guard, [&] { return Finished >= count; });
  }
  int32_t FinishCount() {
    std::lock_guard guard(Lock);
    return Finished;
  }
  void Calculate(uint8_t flags = 0) {
    const int32_t before = FinishCount();
    StartWhole(flags);
    WaitFinished(before + 1);
  }

  TComputeFixture& Fixture;
  TComputeFormula& Formula;
  TIntfRef<TTestPolicy> Policy;
  uint8_t Method = dmLinear;
  TAntiAliasingSettings Settings;
  std::atomic<int32_t> Priority{0};
  TIntfRef<ICalculateEngine> Engine;
  std::mutex Lock;
  std::condition_variable Changed;
  int32_t Finished = 0;  // guarded by Lock
  uint64_t Started = 0;  // guarded by Lock
  bool Complete = false;
};

// The pixels of a whole image calculated by one strip on the calling thread.
inline std::vector<uint8_t> ReferencePixels(int32_t width, int32_t height, uint8_t method,
                                            const std::function<void(TComputeFixture&)>& configure = {}) {
  TComputeFixture fixture(width, height);
  if (configure) configure(fixture);
  auto strip = fixture.Strip(method, fixture.Whole());
  TComputeFixture::RunToEnd(*strip);
  return fixture.Pixels();
}

// A render server whose lent strips are calculated on a fixture of their own.
class TLoopbackServer : public TLoopbackConnection {
public:
  TLoopbackServer(int32_t width, int32_t height, uint8_t method,
                  const std::function<void(TComputeFixture&)>& configure = {})
      : TLoopbackConnection([this](const TRect& rect, test::TJobCancel&) { return Calculate(rect); }),
        FServer(width, height), FMethod(method) {
    if (configure) configure(FServer);
  }
  ~TLoopbackServer() override { Disconnect(); }

private:
  const TLayerImage* Calculate(const TRect& rect) {
    auto copy = FServer.Strip(FMethod, rect);
    TComputeFixture::RunToEnd(*copy);
    return &FServer.Image;
  }

  TComputeFixture FServer;
  uint8_t FMethod;
};

}  // namespace zv::test
