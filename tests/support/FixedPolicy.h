#pragma once
// A document's calculation policy in miniature, for tests and benchmarks: high priority, parallel. It
// outlives the layers that use it, so its references are not counted.
#include "engine/FracEngine.h"

namespace zv::test {

class TFixedPolicy final : public ICalculatePolicy {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    *object = iid == ICalculatePolicy::IID ? static_cast<ICalculatePolicy*>(this) : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  int32_t _AddRef() override { return 1; }
  int32_t _Release() override { return 1; }
  bool IsHighPriority() override { return true; }
  TIntfRef<ICalculatePolicyManager> GetManager() override { return Manager; }
  bool IsParallel() override { return true; }
  void SetManager(ICalculatePolicyManager* manager) override { Manager = TIntfRef<ICalculatePolicyManager>(manager); }

  TIntfRef<ICalculatePolicyManager> Manager;
};

}  // namespace zv::test
