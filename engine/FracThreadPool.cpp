#include "engine/FracThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "compiler/CompExecutable.h"
#include "engine/FracCompute.h"
#include "engine/FracServerRegistry.h"
#include "engine/FracStripEngine.h"
#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"
#include "platform/FaultSignals.h"

namespace zv {

namespace {

// How long a calculation thread without work stays in its pool, in milliseconds.
std::atomic<int64_t> IdleThreadLinger{DefaultIdleThreadLinger.count()};

// How long a thread that has just run out of work keeps looking for the next wake before it sleeps,
// while other threads still run strips whose halving may bring it work: a sleeping thread starts its
// next strip only after a system call of the waker and a schedule of its own, tens of microseconds
// each, one thread after another. It yields its processor while it looks. With no strip running the
// next work is a new calculation, and the thread sleeps at once.
constexpr std::chrono::microseconds IdleThreadSpin{2000};

// Tries at taking the manager lock before a thread sleeps on it: it is held for microseconds, and a
// thread woken from the lock starts that much later again.
constexpr int32_t ManagerLockSpins = 512;

// How many calculate managers' locks the calling thread holds.
thread_local int32_t ManagerScopeDepth = 0;

}  // namespace

void PrepareCalculationThread() {
  EnsureAlternateSignalStack();
  (void)ThreadStackLimit();
}

void SetIdleThreadLinger(std::chrono::milliseconds linger) { IdleThreadLinger = linger.count(); }

bool InsideCalculateManager() { return ManagerScopeDepth != 0; }

TManagerScope::TManagerScope(std::recursive_mutex& lock) : FLock(lock) {
  for (int32_t i = 0; !lock.try_lock(); ++i) {
    if (i == ManagerLockSpins) {
      lock.lock();
      break;
    }
    __builtin_ia32_pause();
  }
  ++ManagerScopeDepth;
}

TManagerScope::~TManagerScope() {
  --ManagerScopeDepth;
  FLock.unlock();
}

// ======== the thread

void TCalculateThread::RequestStop() {
  std::lock_guard guard(FLock);
  FStopRequested = true;
  if (FBinding != nullptr) FBinding->Strip->Stop();
}

void TCalculateThread::Execute() {
  try {
    PrepareCalculationThread();
  } catch (...) {
    FManager.ThreadLeaves();
    throw;
  }
  for (;;) {
    {
      std::lock_guard guard(FLock);
      FStopRequested = false;
    }
    TCalculateBinding* lent = nullptr;
    bool more = false;
    const uint64_t generation = FManager.WorkGeneration();
    const uint64_t wakes = FManager.WakeCount();
    try {
      lent = FManager.GetThreadWork(*this, more);
    } catch (...) {
      // Making strips failed (out of memory): the engines stay as they were; the next
      // rebalance starts a thread again.
      FManager.ThreadLeaves();
      throw;
    }
    if (lent == nullptr) {
      if (FManager.AwaitWork(generation, wakes)) continue;
      break;
    }
    // The engine holds the binding and lends it until it is handed back.
    TCalculateBinding& binding = *lent;
    FManager.StripTaken();
    if (more) FManager.PassWakeOn();
    {
      std::lock_guard guard(FLock);
      FBinding = &binding;
      if (FStopRequested) binding.Strip->Stop();
    }
    try {
      binding.Strip->Run();
    } catch (...) {
      ShowExceptionReport(std::current_exception());
      binding.Failed = true;
    }
    bool stopRequested = false;
    {
      std::lock_guard guard(FLock);
      FBinding = nullptr;
      stopRequested = FStopRequested;
    }
    // A run that ends early without being asked to stop ended by an error that became a
    // run-time message (out of memory, stack overflow): running it again would fail again.
    if (binding.Strip->IsInterrupted() && !stopRequested) binding.Failed = true;
    binding.Engine->ReleaseThreadBinding(binding);
    FManager.StripReleased();
    Prioritize(tpLower);
    sched_yield();
  }
}

// ======== the manager

TIntfRef<ICalculatePolicyManager> CreateCalculateManager(ICalculatePolicy& policy) {
  return TIntfRef<ICalculatePolicyManager>(new TCalculateManager(&policy));
}

TCalculateManager::~TCalculateManager() {
  // No engine is left, so every thread ends at its next question for work; idle ones are woken.
  {
    std::lock_guard guard(FIdleLock);
    FClosing = true;
  }
  FWakeCount.fetch_add(1, std::memory_order_acq_rel);
  FIdleWake.notify_all();
  FThreads.clear();
}

bool TCalculateManager::AwaitWork(uint64_t generation, uint64_t wakes) {
  if (FRunningStrips.load(std::memory_order_acquire) > 0) {
    FSpinCount.fetch_add(1, std::memory_order_relaxed);
    const auto spinEnd = std::chrono::steady_clock::now() + IdleThreadSpin;
    while (WakeCount() == wakes && FRunningStrips.load(std::memory_order_acquire) > 0 &&
           std::chrono::steady_clock::now() < spinEnd)
      sched_yield();
  }
  bool closing = false;
  // A wake that brought a new generation needs no sleep, nor the idle lock that every woken thread
  // would queue at: the thread goes straight to its look.
  if (WorkGeneration() == generation) {
    std::unique_lock guard(FIdleLock);
    ++FIdleWaiting;
    FIdleWake.wait_for(guard, std::chrono::milliseconds(IdleThreadLinger.load()), [&] { return FClosing || WorkGeneration() != generation; });
    --FIdleWaiting;
    closing = FClosing;
  }
  // The generation changes under the manager lock: a rebalance either came before this look, and the
  // thread looks for work again, or comes after it and counts the thread gone.
  TManagerScope guard(FLock);
  if (!closing && WorkGeneration() != generation) return true;
  --FThreadCount;
  return false;
}

void TCalculateManager::NewWork() {
  AnnounceWork();
  WakeIdleThreads();
}

void TCalculateManager::AnnounceWork() {
  std::lock_guard guard(FIdleLock);
  FWorkGeneration.fetch_add(1, std::memory_order_acq_rel);
  FWakePending = true;
}

void TCalculateManager::WakeIdleThreads() {
  int32_t waiting = 0;
  {
    std::lock_guard guard(FIdleLock);
    if (!std::exchange(FWakePending, false)) return;
    waiting = FIdleWaiting;
  }
  FWakeCount.fetch_add(1, std::memory_order_acq_rel);
  for (int32_t i = std::min(waiting, 2); i > 0; --i) FIdleWake.notify_one();
}

// Called only while strips are left to hand out. A waiter that wakes to an unchanged generation had
// found nothing to do in it, and then no other waiter would find work either: the chain may end there.
void TCalculateManager::PassWakeOn() {
  if (FIdleWaiting.load(std::memory_order_acquire) == 0) return;
  FIdleWake.notify_one();
}

void TCalculateManager::AddEngine(ICalculateEngine* engine) {
  auto* object = static_cast<TCalculateEngine*>(engine);
  std::lock_guard registration(FRegistration);
  bool registerNow = false;
  bool registered = false;
  {
    TManagerScope guard(FLock);
    if (std::find(FEngines.begin(), FEngines.end(), object) == FEngines.end()) FEngines.push_back(object);
    RebalanceLocked();
    registerNow = !FRegistered && FPolicy != nullptr && FPolicy->IsParallel();
    if (registerNow) FRegistered = true;
    registered = FRegistered;
  }
  StartPendingThreads();
  // A calculation starts: the render servers, idle until told, ask for its strips.
  if (registerNow) NetworkManager().AddManager(this);
  else if (registered) NetworkManager().WakeConnections();
}

void TCalculateManager::RemoveEngine(ICalculateEngine* engine) {
  auto* object = static_cast<TCalculateEngine*>(engine);
  std::lock_guard registration(FRegistration);
  bool unregisterNow = false;
  {
    TManagerScope guard(FLock);
    auto found = std::find(FEngines.begin(), FEngines.end(), object);
    if (found == FEngines.end()) return;
    FEngines.erase(found);
    RebalanceLocked();
    unregisterNow = FRegistered && FEngines.empty();
    if (unregisterNow) FRegistered = false;
  }
  StartPendingThreads();
  if (unregisterNow) NetworkManager().RemoveManager(this);
}

void TCalculateManager::Rebalance() {
  {
    TManagerScope guard(FLock);
    RebalanceLocked();
  }
  StartPendingThreads();
}

void TCalculateManager::SetServerCount(int32_t count) {
  {
    TManagerScope guard(FLock);
    if (count == FServerCount) return;
    FServerCount = count;
    RebalanceLocked();
  }
  StartPendingThreads();
}

// Under the lock the threads are only counted; they start once the lock is left (StartPendingThreads),
// when their strips exist, instead of queueing at the lock while the strips are made.
void TCalculateManager::CountThreads(int32_t target) {
  if (FThreadCount >= target) return;
  FPendingThreads += target - FThreadCount;
  FThreadCount = target;
}

void TCalculateManager::StartPendingThreads() {
  WakeIdleThreads();
  for (;;) {
    {
      TManagerScope guard(FLock);
      // Threads that ended are joined here and when the manager goes.
      std::erase_if(FThreads, [](const TThreadPtr<TCalculateThread>& t) { return t->IsFinished(); });
      if (FPendingThreads == 0) return;
      --FPendingThreads;
    }
    TThreadPtr<TCalculateThread> thread;
    try {
      thread = MakeThread<TCalculateThread>(*this);
    } catch (...) {
      // Counted but never made; the next rebalance tries again.
      TManagerScope guard(FLock);
      --FThreadCount;
      throw;
    }
    TManagerScope guard(FLock);
    FThreads.push_back(std::move(thread));
  }
}

void TCalculateManager::RebalanceLocked() {
  if (FEngines.empty()) return;
  // Waking the idle threads costs the caller tens of microseconds, and woken now they would only
  // queue at this lock: they are woken once it is left, when their strips exist.
  AnnounceWork();
  const auto engineCount = static_cast<int32_t>(FEngines.size());
  int32_t target = 1;
  if (FPolicy != nullptr && FPolicy->IsParallel()) {
    const TFractalConfiguration& settings = *ConfigManager().Fractal;
    target = std::min(std::max(engineCount, settings.MinThreads), settings.MaxThreads);
    target = std::max(target, 1);
  }
  CountThreads(target);
  std::stable_sort(FEngines.begin(), FEngines.end(),
                   [](TCalculateEngine* a, TCalculateEngine* b) { return a->Priority() > b->Priority(); });
  const int32_t a = target / engineCount;
  int32_t r1 = target % engineCount;
  const int32_t b = FServerCount / engineCount;
  int32_t r2 = FServerCount % engineCount;
  int32_t r3 = r1 + r2 - engineCount;
  // A copy: quotas stop strips, and a finished engine may leave the list meanwhile.
  const std::vector<TCalculateEngine*> engines = FEngines;
  for (TCalculateEngine* engine : engines) {
    int32_t threads = a;
    int32_t servers = b;
    if (r1 > 0) {
      ++threads;
      --r1;
      if (r3 > 0) {
        ++servers;
        --r3;
      }
    } else if (r2 > 0) {
      ++servers;
      --r2;
    }
    engine->SetQuota(threads, servers);
  }
}

TCalculateBinding* TCalculateManager::GetThreadWork(TCalculateThread& thread, bool& more) {
  for (;;) {
    TCalculateEngine* halving = nullptr;
    {
      TManagerScope guard(FLock);
      const std::vector<TCalculateEngine*> engines = FEngines;
      for (size_t i = 0; i < engines.size() && halving == nullptr; ++i) {
        bool halve = false;
        TCalculateBinding* binding = engines[i]->GetThreadWork(thread, more, halve);
        if (binding != nullptr) {
          const bool high = FPolicy == nullptr || FPolicy->IsHighPriority();
          thread.Prioritize(high ? tpLower : tpLowest);
          // The engines before this one had nothing for this thread.
          more = more || std::any_of(engines.begin() + static_cast<ptrdiff_t>(i) + 1, engines.end(),
                                     [](TCalculateEngine* engine) { return engine->HasThreadWork(); });
          return binding;
        }
        if (halve) halving = engines[i];
      }
    }
    if (halving == nullptr) return nullptr;
    // Outside the lock: a halving waits for the strips out on render servers, and their threads take
    // this lock to ask for work.
    halving->Halve();
  }
}

TIntfRef<ICalculateNetworkBinding> TCalculateManager::GetNetworkWork(ICalculateNetworkJob* job) {
  TManagerScope guard(FLock);
  for (TCalculateEngine* engine : FEngines) {
    TIntfRef<ICalculateNetworkBinding> binding = engine->GetNetworkWork(job);
    if (binding) return binding;
  }
  return {};
}

}  // namespace zv
