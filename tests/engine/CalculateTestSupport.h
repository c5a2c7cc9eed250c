#pragma once
// A document and a layer in miniature for the scheduler tests: a calculation policy, a layer that
// owns a calculate engine and makes its strips, the thread-count settings for one test, and a
// render server on a thread of its own that borrows strips through the network registry,
// calculates them on a copy of the layer and writes the rows back, as a network job does.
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
class TCalculatingLayer : public ICalculateEngineOwner {
public:
  explicit TCalculatingLayer(TComputeFixture& fixture, TComputeFormula* formula = nullptr,
                      TIntfRef<TTestPolicy> policy = TIntfRef<TTestPolicy>(new TTestPolicy))
      : Fixture(fixture), Formula(formula != nullptr ? *formula : fixture.Formula), Policy(std::move(policy)) {
    Engine = CreateCalculateEngine(*this, fixture.Statistics);
  }
  ~TCalculatingLayer() { Engine.Reset(); }

  void CalculationFinished(bool complete) override {
    std::lock_guard guard(Lock);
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
  void Start(const TRect& a, const TRect& b = {}, uint8_t flags = 0) { Engine->Start(a, b, flags); }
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

// A render server reached without a network: one connection whose thread fetches strips from the
// registry and calculates each on a layer of its own, then writes the rows into the lent strip.
class TLoopbackServer : public TInterfacedObject, public ICalculateNetworkConnection {
public:
  TLoopbackServer(int32_t width, int32_t height, uint8_t method,
                  const std::function<void(TComputeFixture&)>& configure = {})
      : FServer(width, height), FMethod(method) {
    if (configure) configure(FServer);
  }
  ~TLoopbackServer() override { Disconnect(); }

  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  void WakeUp() override {
    std::lock_guard guard(FLock);
    FWoken = true;
    FWake.notify_all();
  }

  void Connect() {
    FThread = std::thread([this] { Loop(); });
    CalculateNetworkManager().Register(this);
  }
  void Disconnect() {
    if (!FThread.joinable()) return;
    CalculateNetworkManager().Unregister(this);
    {
      std::lock_guard guard(FLock);
      FTerminated = true;
      FWake.notify_all();
    }
    FThread.join();
  }

  std::atomic<int32_t> StripsWritten{0};

private:
  class TJob : public TInterfacedObject, public ICalculateNetworkJob {
  public:
    explicit TJob(TLoopbackServer& server) : FServer(server) {}
    int32_t QueryInterface(const TGuid& iid, void** object) override {
      return TInterfacedObject::QueryInterface(iid, object);
    }
    int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
    int32_t _Release() override { return TInterfacedObject::_Release(); }

    // A job at work finishes its step and hands the strip back then; an idle one at once.
    void Cancel() override {
      TIntfRef<ICalculateNetworkBinding> binding;
      {
        std::lock_guard guard(FLock);
        FCancelled = true;
        if (!FInUse) binding = std::move(FBinding);
      }
      if (binding) binding->Release();
    }
    TIntfRef<ICalculateNetworkConnection> GetConnection() override {
      return TIntfRef<ICalculateNetworkConnection>(&FServer);
    }

    void Run(TIntfRef<ICalculateNetworkBinding> binding) {
      {
        std::lock_guard guard(FLock);
        if (FCancelled) {
          binding->Release();
          return;
        }
        FBinding = binding;
        FInUse = true;
      }
      binding->BeginStripAccess();
      TCompute* strip = binding->GetCompute();
      const TRect rect = strip != nullptr ? strip->Rect() : TRect{};
      binding->EndStripAccess();
      if (!IsRectEmpty(rect)) {
        auto copy = FServer.FServer.Strip(FServer.FMethod, rect);
        TComputeFixture::RunToEnd(*copy);
      }
      bool cancelled;
      {
        std::lock_guard guard(FLock);
        cancelled = FCancelled;
      }
      if (!cancelled && !IsRectEmpty(rect)) {
        binding->BeginStripAccess();
        strip = binding->GetCompute();
        if (strip != nullptr && strip->State() != ssDone) {
          TLayerImage& source = FServer.FServer.Image;
          TLayerImage& target = strip->Image();
          const auto bytes = static_cast<size_t>(rect.Width()) * static_cast<size_t>(target.GetBytesPerPixel());
          for (int32_t y = rect.Top; y < rect.Bottom; ++y)
            std::memcpy(target.PixelAddress(rect.Left, y), source.PixelAddress(rect.Left, y), bytes);
          strip->SetState(ssDone);
          ++FServer.StripsWritten;
        }
        binding->EndStripAccess();
      }
      {
        std::lock_guard guard(FLock);
        FInUse = false;
        FBinding.Reset();
      }
      binding->Release();
    }

  private:
    TLoopbackServer& FServer;
    std::mutex FLock;
    TIntfRef<ICalculateNetworkBinding> FBinding;
    bool FInUse = false;
    bool FCancelled = false;
  };

  void Loop() {
    for (;;) {
      {
        std::lock_guard guard(FLock);
        if (FTerminated) return;
        FWoken = false;
      }
      TIntfRef<TJob> job(new TJob(*this));
      TIntfRef<ICalculateNetworkBinding> binding = CalculateNetworkManager().GetWork(job.Get());
      if (binding) {
        job->Run(binding);
        continue;
      }
      std::unique_lock guard(FLock);
      FWake.wait_for(guard, std::chrono::milliseconds(5), [&] { return FTerminated || FWoken; });
    }
  }

  TComputeFixture FServer;
  uint8_t FMethod;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;
  bool FTerminated = false;
};

}  // namespace zv::test
