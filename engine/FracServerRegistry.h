#pragma once
// The process-wide registry of render-server connections: the connections that have authenticated,
// shared among the documents' calculate managers, and the way a connection's job asks them for a strip.
// Only the strip engine's modules include it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/FracThreads.h"
#include "platform/Objects.h"

namespace zv {

class TCalculateManager;

class TCalculateNetworkManager final : public ICalculateNetworkRegistry {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    *object = iid == ICalculateNetworkRegistry::IID ? static_cast<ICalculateNetworkRegistry*>(this) : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  // One object for the process's life.
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  void Register(ICalculateNetworkConnection* connection) override;
  TIntfRef<ICalculateNetworkBinding> GetWork(ICalculateNetworkJob* job) override;
  void Unregister(ICalculateNetworkConnection* connection) override;

  void AddManager(TCalculateManager* manager);
  void RemoveManager(TCalculateManager* manager);
  // Work may have come for the connections (a calculation started, or a share of them grew): each is
  // woken to ask GetWork again. Never called under an engine's or a manager's lock.
  void WakeConnections();

private:
  void DistributeConnections();

  std::recursive_mutex FLock;
  std::vector<TIntfRef<ICalculateNetworkConnection>> FConnections;
  std::vector<TCalculateManager*> FManagers;  // in the order they registered
};

// The one registry of the process.
TCalculateNetworkManager& NetworkManager();

}  // namespace zv
