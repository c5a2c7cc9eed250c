#pragma once
// A render server reached without a network, for the scheduler tests and the test driver: one
// connection whose thread borrows strips through the network registry, has them calculated on a
// layer of its own, and writes the rows back into the lent strip, as a network job does.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/FracThreads.h"

namespace zv::test {

class TLoopbackConnection : public TInterfacedObject, public ICalculateNetworkConnection {
public:
  // Calculates the rectangle on the server's own layer and answers the image holding its rows, or
  // nullptr when nothing is to be written back. `cancelled` tells a calculation that may stop early
  // that the strip was taken back.
  using TCalculate = std::function<const TLayerImage*(const TRect& rect, const std::function<bool()>& cancelled)>;

  explicit TLoopbackConnection(TCalculate calculate) : FCalculate(std::move(calculate)) {}
  // A class that owns what the calculation uses disconnects in its own destructor, before that goes.
  ~TLoopbackConnection() override { Disconnect(); }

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

protected:
  void* FindInterface(const TGuid& iid) override {
    return iid == ICalculateNetworkConnection::IID ? static_cast<ICalculateNetworkConnection*>(this) : nullptr;
  }

private:
  class TJob : public TInterfacedObject, public ICalculateNetworkJob {
  public:
    explicit TJob(TLoopbackConnection& server) : FServer(server) {}
    int32_t QueryInterface(const TGuid& iid, void** object) override {
      return TInterfacedObject::QueryInterface(iid, object);
    }
    int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
    int32_t _Release() override { return TInterfacedObject::_Release(); }

    // A job at work finishes its step and hands the strip back then; an idle one at once, so a
    // rebalance that waits for the strip never waits on it.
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
        const TLayerImage* source = FServer.FCalculate(rect, [this] { return Cancelled(); });
        if (source != nullptr && !Cancelled()) WriteBack(*binding, rect, *source);
      }
      {
        std::lock_guard guard(FLock);
        FInUse = false;
        FBinding.Reset();
      }
      binding->Release();
    }

  protected:
    void* FindInterface(const TGuid& iid) override {
      return iid == ICalculateNetworkJob::IID ? static_cast<ICalculateNetworkJob*>(this) : nullptr;
    }

  private:
    bool Cancelled() {
      std::lock_guard guard(FLock);
      return FCancelled;
    }
    void WriteBack(ICalculateNetworkBinding& binding, const TRect& rect, const TLayerImage& source) {
      binding.BeginStripAccess();
      TCompute* strip = binding.GetCompute();
      if (strip != nullptr && strip->State() != ssDone) {
        TLayerImage& target = strip->Image();
        const auto bytes = static_cast<size_t>(rect.Width()) * static_cast<size_t>(target.GetBytesPerPixel());
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
          std::memcpy(target.PixelAddress(rect.Left, y), source.PixelAddress(rect.Left, y), bytes);
        strip->SetState(ssDone);
        ++FServer.StripsWritten;
      }
      binding.EndStripAccess();
    }

    TLoopbackConnection& FServer;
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

  TCalculate FCalculate;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;
  bool FTerminated = false;
};

}  // namespace zv::test
