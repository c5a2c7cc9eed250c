/*
 * Shares the registered connections out among the calculate managers and passes requests for work
 * on to them. Changes to either list and the new shares are made under one lock; connections are
 * woken only after that block has ended.
 */
#include "engine/FracServerRegistry.h"

#include <algorithm>

#include "engine/FracThreadPool.h"

namespace zv {

TCalculateNetworkManager& NetworkManager() {
  // Never destroyed: a connection's thread still ending while the process exits may unregister.
  static auto* const manager = new TCalculateNetworkManager;
  return *manager;
}

void TCalculateNetworkManager::Register(ICalculateNetworkConnection* connection) {
  std::lock_guard guard(FLock);
  FConnections.emplace_back(connection);
  DistributeConnections();
}

void TCalculateNetworkManager::Unregister(ICalculateNetworkConnection* connection) {
  {
    std::lock_guard guard(FLock);
    std::erase_if(FConnections, [&](const auto& c) { return c.Get() == connection; });
    DistributeConnections();
  }
  // The others' shares grew.
  WakeConnections();
}

TIntfRef<ICalculateNetworkBinding> TCalculateNetworkManager::GetWork(ICalculateNetworkJob* job) {
  // Held during the whole search, so RemoveManager cannot take a manager away while it is being
  // asked.
  std::lock_guard guard(FLock);
  for (size_t i = FManagers.size(); i-- > 0;) {
    TIntfRef<ICalculateNetworkBinding> binding = FManagers[i]->GetNetworkWork(job);
    if (binding) return binding;
  }
  return {};
}

void TCalculateNetworkManager::AddManager(TCalculateManager* manager) {
  {
    std::lock_guard guard(FLock);
    FManagers.push_back(manager);
    DistributeConnections();
  }
  WakeConnections();
}

void TCalculateNetworkManager::RemoveManager(TCalculateManager* manager) {
  {
    std::lock_guard guard(FLock);
    std::erase(FManagers, manager);
    // The manager has already left the list, so DistributeConnections no longer reaches it and its
    // share must be cleared here.
    manager->SetServerCount(0);
    DistributeConnections();
  }
  WakeConnections();
}

void TCalculateNetworkManager::WakeConnections() {
  std::vector<TIntfRef<ICalculateNetworkConnection>> connections;
  {
    std::lock_guard guard(FLock);
    // The copied references keep each connection alive through WakeUp, even if it is unregistered
    // meanwhile.
    connections = FConnections;
  }
  for (const auto& connection : connections) connection->WakeUp();
}

void TCalculateNetworkManager::DistributeConnections() {
  if (FManagers.empty()) return;
  const auto managers = static_cast<int32_t>(FManagers.size());
  const auto connections = static_cast<int32_t>(FConnections.size());
  // The remainder goes to the latest managers, one each: 7 connections among 3 managers give the
  // last one 3 and the others 2.
  int32_t extra = connections % managers;
  for (size_t i = FManagers.size(); i-- > 0;) {
    FManagers[i]->SetServerCount(connections / managers + (extra > 0 ? 1 : 0));
    if (extra > 0) --extra;
  }
}

ICalculateNetworkRegistry& CalculateNetworkManager() { return NetworkManager(); }

}  // namespace zv
