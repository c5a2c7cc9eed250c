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

#include "engine/FracEngine.h"
#include "engine/FracThreads.h"

namespace zv::test {

// What the calculation of a lent strip hears of its job.
class TJobCancel {
public:
  virtual bool Cancelled() = 0;
  // stop runs, under the job's lock, when the job is cancelled (at once when it is already); an
  // empty function stops nothing. The calculation clears it before what stop touches goes.
  virtual void OnCancel(std::function<void()> stop) = 0;

protected:
  ~TJobCancel() = default;
};

class TLoopbackConnection : public TInterfacedObject, public ICalculateNetworkConnection {
public:
  // Calculates the rectangle on the server's own layer and answers the image holding its rows, or
  // nullptr when nothing is to be written back (the strip failed here, or was cancelled). The job
  // tells a calculation that may stop early that the strip was taken back.
  using TCalculate = std::function<const TLayerImage*(const TRect& rect, TJobCancel& job)>;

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

  std::atomic<int32_t> StripsTaken{0};
  std::atomic<int32_t> StripsWritten{0};

protected:
  void* FindInterface(const TGuid& iid) override {
    return iid == ICalculateNetworkConnection::IID ? static_cast<ICalculateNetworkConnection*>(this) : nullptr;
  }

private:
  class TJob : public TInterfacedObject, public ICalculateNetworkJob, public TJobCancel {
  public:
    explicit TJob(TLoopbackConnection& server) : FServer(server) {}
    int32_t QueryInterface(const TGuid& iid, void** object) override {
      return TInterfacedObject::QueryInterface(iid, object);
    }
    int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
    int32_t _Release() override { return TInterfacedObject::_Release(); }

    // A job at work finishes its step and hands the strip back then; an idle one at once, so a
    // rebalance that waits for the strip never waits on it.
    // The engine's lock is never held here, and the job's lock is never held across a call into
    // the engine.
    void Cancel() override {
      TIntfRef<ICalculateNetworkBinding> binding;
      {
        std::lock_guard guard(FLock);
        FCancelled = true;
        if (FStop) FStop();
        if (!FInUse) binding = std::move(FBinding);
      }
      if (binding) binding->Release();
    }
    bool Cancelled() override {
      std::lock_guard guard(FLock);
      return FCancelled;
    }
    void OnCancel(std::function<void()> stop) override {
      std::lock_guard guard(FLock);
      FStop = std::move(stop);
      if (FCancelled && FStop) FStop();
    }
    TIntfRef<ICalculateNetworkConnection> GetConnection() override {
      return TIntfRef<ICalculateNetworkConnection>(&FServer);
    }

    void Run(TIntfRef<ICalculateNetworkBinding> binding) {
      bool cancelled = false;
      {
        std::lock_guard guard(FLock);
        cancelled = FCancelled;
        if (!cancelled) {
          FBinding = binding;
          FInUse = true;
        }
      }
      if (cancelled) {
        binding->Release();
        return;
      }
      binding->BeginStripAccess();
      TCompute* strip = binding->GetCompute();
      const TRect rect = strip != nullptr ? strip->Rect() : TRect{};
      binding->EndStripAccess();
      if (!IsRectEmpty(rect)) {
        const TLayerImage* source = FServer.FCalculate(rect, *this);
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
    std::function<void()> FStop;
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
        ++StripsTaken;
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

// Calculates each lent strip once on the server's own layer, which never calculates itself. A run
// cut short, by a cancel or by an error, sends nothing back: a strip that fails here is the engine's
// to give to someone else, not the server's to try again for ever.
inline TLoopbackConnection::TCalculate CalculateOnLayer(TLayerEngine& server) {
  return [&server](const TRect& rect, TJobCancel& job) -> const TLayerImage* {
    auto copy = server.CreateCompute();
    copy->SetRect(rect);
    job.OnCancel([&copy] { copy->Stop(); });
    copy->Run();
    job.OnCancel({});
    return copy->IsInterrupted() ? nullptr : &server.GetImage();
  };
}

}  // namespace zv::test
