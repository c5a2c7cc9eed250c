#pragma once
// The thread pool of a document: one calculate manager per document, whose calculation threads ask the
// document's strip engines for work, and which divides its threads and its share of the render servers
// among the engines by their priority. Only the strip engine's modules include it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/FracThreads.h"
#include "foundation/CommonThreads.h"
#include "foundation/GenThreads.h"
#include "platform/Objects.h"

namespace zv {

class TCalculateEngine;
class TCalculateManager;
struct TCalculateBinding;

// How long a document's calculation thread without work waits for the next calculation before it
// ends. Tests lengthen it, so that only a wake brings an idle thread back while they run.
constexpr std::chrono::milliseconds DefaultIdleThreadLinger{100};
void SetIdleThreadLinger(std::chrono::milliseconds linger);

// True while the calling thread holds a calculate manager's lock. A finish that an engine finds
// meanwhile is delivered on a thread of its own: delivering removes the engine from its manager,
// which must not happen inside the manager's own work, nor take the network manager's lock after
// a manager's.
bool InsideCalculateManager();

// Holds a manager's lock for a scope, spinning a little before it sleeps on it.
class TManagerScope {
public:
  explicit TManagerScope(std::recursive_mutex& lock);
  ~TManagerScope();
  TManagerScope(const TManagerScope&) = delete;
  TManagerScope& operator=(const TManagerScope&) = delete;

private:
  std::recursive_mutex& FLock;
};

class TCalculateThread final : public TGeneralThread {
public:
  explicit TCalculateThread(TCalculateManager& manager) : TGeneralThread(false), FManager(manager) {
    SetStackSize(CalculationThreadStackSize);
    SetInitialPriority(tpLower);
  }

  // Any thread: the strip in hand stops soon; a strip taken meanwhile stops at once.
  void RequestStop();
  // Any thread. Every strip sets the priority twice, mostly to the index it has: an unchanged index
  // costs no system calls.
  void Prioritize(int index) {
    std::lock_guard guard(FLock);
    if (index == FAppliedPriority) return;
    FAppliedPriority = index;
    SetPriority(index);
  }

protected:
  void Execute() override;

private:
  TCalculateManager& FManager;
  std::mutex FLock;  // guards the three fields below
  TCalculateBinding* FBinding = nullptr;
  bool FStopRequested = false;
  int FAppliedPriority = tpLower;
};

class TCalculateManager final : public TWithInterfaces<TInterfacedObject, ICalculateManager, ICalculatePolicyManager> {
public:
  explicit TCalculateManager(ICalculatePolicy* policy) : FPolicy(policy) {}
  ~TCalculateManager() override;

  void AddEngine(ICalculateEngine* engine) override;
  void RemoveEngine(ICalculateEngine* engine) override;
  void Rebalance() override;

  // nullptr when there is none: the thread then waits a while for more (AwaitWork). more: with a
  // binding, whether another thread would find work too.
  TCalculateBinding* GetThreadWork(TCalculateThread& thread, bool& more);
  // Changes whenever the threads and engines are divided again, which may bring work.
  uint64_t WorkGeneration() const { return FWorkGeneration.load(std::memory_order_acquire); }
  // Counts the wakes of idle threads (WakeIdleThreads, and the close).
  uint64_t WakeCount() const { return FWakeCount.load(std::memory_order_acquire); }
  // A thread that found no work (in generation, after wakes) keeps its place in the pool for a short
  // while, so that the next calculation, often only milliseconds away, finds its threads running;
  // while other threads still run strips, it looks for a wake for the first part of that while
  // instead of sleeping. True: look for work again; false: the thread has left the pool and ends.
  bool AwaitWork(uint64_t generation, uint64_t wakes);
  // A thread took a strip to run, or handed it back.
  void StripTaken() { FRunningStrips.fetch_add(1, std::memory_order_acq_rel); }
  void StripReleased() { FRunningStrips.fetch_sub(1, std::memory_order_acq_rel); }
  // How often an idle thread looked for a wake instead of sleeping.
  uint64_t SpinCount() const { return FSpinCount.load(std::memory_order_relaxed); }
  // Under the lock: strips to hand out appeared (a halving); idle threads look again.
  void NewWork();
  // Under the lock: a rebalance brings work; the idle threads are woken by WakeIdleThreads, which
  // StartPendingThreads calls after the lock is left.
  void AnnounceWork();
  // Idle threads are woken a few at a time: two here, and each that takes a strip wakes one more
  // (PassWakeOn). Woken all at once by the thread that starts a calculation, they would be placed
  // while that thread still holds its core, and one of them would share a core with another until
  // the scheduler moves it, often a millisecond later.
  void WakeIdleThreads();
  void PassWakeOn();
  // A thread that ends for a failure of its own.
  void ThreadLeaves() {
    TManagerScope guard(FLock);
    --FThreadCount;
  }
  TIntfRef<ICalculateNetworkBinding> GetNetworkWork(ICalculateNetworkJob* job);
  // Under the network manager's lock.
  void SetServerCount(int32_t count);

protected:
  void* FindInterface(const TGuid& iid) override {
    if (iid == ICalculateManager::IID) return static_cast<ICalculateManager*>(this);
    if (iid == ICalculatePolicyManager::IID) return static_cast<ICalculatePolicyManager*>(this);
    return TInterfacedObject::FindInterface(iid);
  }

private:
  void RebalanceLocked();
  void CountThreads(int32_t target);
  void StartPendingThreads();

  // Taken before the network manager's lock when the manager registers or leaves, so that the
  // two never cross; the manager's own lock comes after the network manager's.
  std::mutex FRegistration;
  std::recursive_mutex FLock;
  ICalculatePolicy* FPolicy;
  std::vector<TCalculateEngine*> FEngines;
  std::vector<TThreadPtr<TCalculateThread>> FThreads;
  int32_t FThreadCount = 0;  // threads still asking for work, those yet to start among them
  int32_t FPendingThreads = 0;  // counted, yet to start
  int32_t FServerCount = 0;
  bool FRegistered = false;
  // Idle threads wait on FIdleWake for a new generation (changed under FLock) or the close.
  std::atomic<uint64_t> FWorkGeneration{0};
  std::mutex FIdleLock;
  std::condition_variable FIdleWake;
  bool FClosing = false;  // guarded by FIdleLock
  bool FWakePending = false;  // guarded by FIdleLock
  // Threads waiting in AwaitWork: changed under FIdleLock, read without it where a missed waiter is
  // harmless (it looks at the generation before it sleeps).
  std::atomic<int32_t> FIdleWaiting{0};
  // Raised once strips exist and the manager lock is free, so that looking threads do not queue at it.
  std::atomic<uint64_t> FWakeCount{0};
  std::atomic<int32_t> FRunningStrips{0};  // strips the threads run
  std::atomic<uint64_t> FSpinCount{0};
};

}  // namespace zv
