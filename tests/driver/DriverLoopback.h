#pragma once
// A render server reached without a network, for layer-render --servers: one connection whose thread
// fetches strips from the registry and calculates each on a layer of its own, read from the same
// parameter text at the same size, then writes the rows into the lent strip.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/FracLayer.h"
#include "engine/FracThreads.h"

namespace zv::driver {

class TLoopbackConnection final : public TInterfacedObject, public ICalculateNetworkConnection {
public:
  // The layer calculates the lent strips; it must not calculate itself.
  explicit TLoopbackConnection(TLayer& server) : FServer(server) {}
  ~TLoopbackConnection() override { Disconnect(); }

  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  void WakeUp() override;

  void Connect();
  void Disconnect();

protected:
  void* FindInterface(const TGuid& iid) override;

private:
  class TJob;
  void Loop();
  // Calculates the strip's rectangle on the server layer and writes it into the lent strip.
  void Serve(ICalculateNetworkBinding& binding, TJob& job);

  TLayer& FServer;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;
  bool FTerminated = false;
};

}  // namespace zv::driver
