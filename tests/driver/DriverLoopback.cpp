/*
 * Runs a loop on a thread of its own that takes strips from the calculation registry, calculates
 * each through a second layer and copies the finished rows back. Connect starts the thread and
 * registers the connection; Disconnect unregisters it, raises the end flag and joins. FLock guards
 * the two flags the loop waits on, while the lent strip is touched only between BeginStripAccess
 * and EndStripAccess.
 */
#include "tests/driver/DriverLoopback.h"

#include <chrono>
#include <cstring>

namespace zv::driver {

class TLoopbackConnection::TJob final : public TInterfacedObject, public ICalculateNetworkJob {
public:
  explicit TJob(TLoopbackConnection& connection) : FConnection(connection) {}
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  // The job finishes its strip and hands it back then; the result is dropped when cancelled.
  void Cancel() override { FCancelled = true; }
  TIntfRef<ICalculateNetworkConnection> GetConnection() override {
    return TIntfRef<ICalculateNetworkConnection>(&FConnection);
  }
  std::atomic<bool> FCancelled{false};

protected:
  void* FindInterface(const TGuid& iid) override {
    return iid == ICalculateNetworkJob::IID ? static_cast<ICalculateNetworkJob*>(this) : nullptr;
  }

private:
  TLoopbackConnection& FConnection;
};

void* TLoopbackConnection::FindInterface(const TGuid& iid) {
  return iid == ICalculateNetworkConnection::IID ? static_cast<ICalculateNetworkConnection*>(this) : nullptr;
}

void TLoopbackConnection::WakeUp() {
  std::lock_guard guard(FLock);
  FWoken = true;
  FWake.notify_all();
}

void TLoopbackConnection::Connect() {
  FThread = std::thread([this] { Loop(); });
  CalculateNetworkManager().Register(this);
}

void TLoopbackConnection::Disconnect() {
  if (!FThread.joinable()) return;
  CalculateNetworkManager().Unregister(this);
  {
    std::lock_guard guard(FLock);
    FTerminated = true;
    FWake.notify_all();
  }
  // Joined after the lock is released, since Loop needs FLock to see the flag; a strip being
  // served is finished or cancelled first.
  FThread.join();
}

void TLoopbackConnection::Serve(ICalculateNetworkBinding& binding, TJob& job) {
  binding.BeginStripAccess();
  TCompute* strip = binding.GetCompute();
  const TRect rect = strip != nullptr ? strip->Rect() : TRect{};
  binding.EndStripAccess();
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  auto copy = FServer.CreateCompute();
  copy->SetRect(rect);
  do copy->Run();
  while (copy->IsInterrupted() && !job.FCancelled);
  if (job.FCancelled) return;
  binding.BeginStripAccess();
  // The calculation ran outside the access, so the strip may be gone or done by now; it is fetched
  // and checked again.
  strip = binding.GetCompute();
  if (strip != nullptr && strip->State() != ssDone) {
    const TLayerImage& source = FServer.GetImage();
    TLayerImage& target = strip->Image();
    // The target's pixel size serves both images, so their formats must match: columns 10 to 74 at
    // 4 bytes copy 256 bytes a row.
    const auto bytes = static_cast<size_t>(rect.Right - rect.Left) * static_cast<size_t>(target.GetBytesPerPixel());
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
      std::memcpy(target.PixelAddress(rect.Left, y), source.PixelAddress(rect.Left, y), bytes);
    strip->SetState(ssDone);
  }
  binding.EndStripAccess();
}

void TLoopbackConnection::Loop() {
  for (;;) {
    {
      std::lock_guard guard(FLock);
      if (FTerminated) return;
      // Cleared before asking for work, so that a WakeUp arriving during GetWork still ends the
      // wait below at once.
      FWoken = false;
    }
    // A new job each round keeps the cancel of one strip from carrying over to the next.
    TIntfRef<TJob> job(new TJob(*this));
    TIntfRef<ICalculateNetworkBinding> binding = CalculateNetworkManager().GetWork(job.Get());
    if (binding) {
      Serve(*binding, *job);
      binding->Release();
      continue;
    }
    std::unique_lock guard(FLock);
    FWake.wait_for(guard, std::chrono::milliseconds(5), [&] { return FTerminated || FWoken; });
  }
}

}  // namespace zv::driver
