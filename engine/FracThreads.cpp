#include "engine/FracThreads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "compiler/CompExecutable.h"
#include "engine/FracAntiAliasing.h"
#include "engine/FracCompute.h"
#include "engine/FracStatistics.h"
#include "foundation/CommonClasses.h"
#include "foundation/GenClasses.h"
#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"
#include "platform/FaultSignals.h"

namespace zv {

void PrepareCalculationThread() {
  EnsureAlternateSignalStack();
  (void)ThreadStackLimit();
}

namespace {

class TCalculateEngine;
class TCalculateManager;
class TCalculateThread;
class TCalculateNetworkBinding;

// Strips the engine cuts for each thread and render server it may use.
constexpr int32_t StripsPerWorker = 8;

// How long a calculation thread without work stays in its pool.
constexpr std::chrono::milliseconds IdleThreadLinger{100};

// How long a thread that has just run out of work keeps looking for the next wake before it sleeps:
// a sleeping thread starts its next strip only after a system call of the waker and a schedule of its
// own, tens of microseconds each, one thread after another. It yields its processor while it looks.
constexpr std::chrono::microseconds IdleThreadSpin{2000};

// Tries at taking the manager lock before a thread sleeps on it: it is held for microseconds, and a
// thread woken from the lock starts that much later again.
constexpr int32_t ManagerLockSpins = 512;

// The least work left, by the estimate, for which halving the strips pays.
constexpr int64_t SplitMarginMicroseconds = 200;

// How many calculate managers' locks the calling thread holds. A finish that an engine finds
// meanwhile is delivered on a thread of its own: delivering removes the engine from its manager,
// which must not happen inside the manager's own work, nor take the network manager's lock after
// a manager's.
thread_local int32_t ManagerScopeDepth = 0;

class TManagerScope {
public:
  explicit TManagerScope(std::recursive_mutex& lock) : FLock(lock) {
    for (int32_t i = 0; !lock.try_lock(); ++i) {
      if (i == ManagerLockSpins) {
        lock.lock();
        break;
      }
      __builtin_ia32_pause();
    }
    ++ManagerScopeDepth;
  }
  ~TManagerScope() {
    --ManagerScopeDepth;
    FLock.unlock();
  }
  TManagerScope(const TManagerScope&) = delete;
  TManagerScope& operator=(const TManagerScope&) = delete;

private:
  std::recursive_mutex& FLock;
};

// A strip lent to a calculation thread.
struct TCalculateBinding {
  TCalculateEngine* Engine = nullptr;
  TCalculateThread* Thread = nullptr;
  TCompute* Strip = nullptr;
  bool Failed = false;  // the run ended by an error
};

// ---- the network manager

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

private:
  void DistributeConnections();

  std::recursive_mutex FLock;
  std::vector<TIntfRef<ICalculateNetworkConnection>> FConnections;
  std::vector<TCalculateManager*> FManagers;  // in the order they registered
};

TCalculateNetworkManager& NetworkManager() {
  static TCalculateNetworkManager manager;
  return manager;
}

// ---- the calculation thread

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

// ---- the engine

class TCalculateEngine final : public TInterfacedObject, public ICalculateEngine {
public:
  TCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics);
  ~TCalculateEngine() override;

  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  void ReadResumeState(TStream& stream, const TRect& bounds) override;
  void WriteResumeState(TStream& stream) override;
  void LoadRecord(const TEngineRecord& record) override;
  TEngineRecord Record() override;
  void ClearStrips() override;
  void FreeRetiredStrips();
  void Start(const TRect& areaA, const TRect& areaB, uint8_t flags, uint64_t calculation) override;
  bool Stop() override;
  bool IsComplete() override;

  // ---- for the manager and the threads
  int32_t Priority() { return FOwner.GetPriority(); }
  ICalculateEngineOwner& Owner() { return FOwner; }
  void SetQuota(int32_t threads, int32_t servers);
  // more: with a binding, whether another thread asking now would be given a strip too.
  TCalculateBinding* GetThreadWork(TCalculateThread& thread, bool& more);
  // Another thread asking now would be given a strip.
  bool HasThreadWork();
  TIntfRef<ICalculateNetworkBinding> GetNetworkWork(ICalculateNetworkJob* job);
  void ReleaseThreadBinding(TCalculateBinding* binding);
  void ReleaseNetworkBinding(TCalculateNetworkBinding* binding);
  void BeginStripAccess(TCompute* strip);
  void EndStripAccess();

protected:
  void* FindInterface(const TGuid& iid) override {
    if (iid == ICalculateEngine::IID) return static_cast<ICalculateEngine*>(this);
    return TInterfacedObject::FindInterface(iid);
  }

private:
  struct TStrip {
    std::unique_ptr<TCompute> Compute;
    bool Failed = false;  // not handed out again in this calculation
    // Servers that handed the strip back undone without being asked to: not lent to them again in
    // this calculation.
    std::vector<const ICalculateNetworkConnection*> FailedOn{};
  };

  // The engine lock: re-entrant with a depth count. Lock also waits while the network side holds
  // a strip; EnterLock does not. Unlock at depth 0 delivers a pending finish after leaving.
  void Lock();
  void EnterLock() {
    FMutex.lock();
    ++FLockDepth;
  }
  void Unlock();
  void DeliverFinish(uint64_t calculation, bool complete);
  // Holds the engine lock for a scope that may raise (strips are made there).
  struct TScopedLock {
    explicit TScopedLock(TCalculateEngine& engine) : Engine(engine) { Engine.EnterLock(); }
    ~TScopedLock() { Engine.Unlock(); }
    TCalculateEngine& Engine;
  };

  void MakeStrips(int32_t requested);
  void CutArea(const TRect& area, int32_t width);
  void SplitStrips(int32_t width);
  void SortStrips();
  // Stops every strip and waits until all bindings are gone; true when some strip is not done.
  bool StopStrips();
  int32_t PickStrip(const ICalculateNetworkConnection* connection, bool forNetwork);
  // Under the lock: a thread asking now would be given a strip.
  bool ThreadWorkLeft();
  bool SplitWanted();
  int64_t MicrosecondsSinceCleared() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - FClearedAt)
        .count();
  }
  void StopThreadBinding(TCalculateBinding* binding);
  // Under the lock: the jobs of the bindings from that index on are cancelled once the lock is left
  // (Unlock), so that no job's lock is ever taken under the engine's.
  void CancelNetworkBindings(size_t from);
  void AfterLastThreadBinding();
  // Returns once no server accesses a strip.
  void WaitAccessEnded();
  bool AllDone() const;
  bool NothingLeft() const;
  void CountActive(int32_t delta);
  void WaitIdle();
  // A stop returns only once no finish is on its way to the owner, which may then be freed; the
  // thread that delivers one does not wait for itself.
  void WaitDelivered();
  TStripRecord StripRecord(const TCompute& strip) const;

  ICalculateEngineOwner& FOwner;
  TLayerStatistics& FStatistics;
  TRect FAreaA{};
  TRect FAreaB{};
  uint8_t FFlags = 0;
  std::vector<TCalculateBinding*> FThreadBindings;
  TCommonEvent FStoppedEvent{true};
  bool FStopping = false;
  int32_t FStripCount = 0;  // N: the count the strips were last made for
  int32_t FStripWidth = 0;  // W
  bool FFinishPending = false;
  bool FFinishComplete = true;
  uint64_t FCalculation = 0;  // the owner's number of the last Start
  bool FCalculating = false;  // from Start until the finish is pending
  bool FFresh = true;
  int32_t FThreadQuota = 0;
  int32_t FServerQuota = 0;
  int32_t FLockDepth = 0;
  std::recursive_mutex FMutex;
  std::atomic<TCompute*> FStripUnderAccess{nullptr};
  TCommonEvent FAccessEvent{true};
  std::mutex FAccessLock;  // taken to clear FStripUnderAccess, so that FAccessEnded's waiters miss no end
  std::condition_variable FAccessEnded;
  TIntfRef<ICalculateManager> FManager;
  TCalculateManager* FManagerObject = nullptr;
  std::vector<TIntfRef<TCalculateNetworkBinding>> FNetworkBindings;
  std::vector<TIntfRef<TCalculateNetworkBinding>> FCancelPending;
  std::vector<TStrip> FStrips;
  // Cleared strips are freed once the threads have work, not while they wait for it (ClearStrips
  // comes just before Start): freeing a layer's strips takes about as long as making them.
  std::vector<TStrip> FRetiredStrips;
  // When the strips were last cleared: a calculation's age.
  std::chrono::steady_clock::time_point FClearedAt = std::chrono::steady_clock::now();
  // Bindings alive; the engine is not freed before they are all handed back.
  int32_t FActive = 0;
  int32_t FDelivering = 0;  // finishes on their way to the owner, guarded by FActiveLock
  std::mutex FActiveLock;
  std::condition_variable FIdle;
};

// ---- the network binding

// Its job's calls and the engine's take no lock of the other side while holding their own: the
// binding's lock guards only its own fields, and is never held across a call out.
class TCalculateNetworkBinding final : public TInterfacedObject, public ICalculateNetworkBinding {
public:
  TCalculateNetworkBinding(TCalculateEngine& engine, ICalculateNetworkJob* job, TCompute* strip)
      : FEngine(&engine), FJob(job), FStrip(strip) {
    if (job != nullptr) FConnection = job->GetConnection();
  }

  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  void Cancel() override {
    FCancelled.store(true);
    TIntfRef<ICalculateNetworkJob> job = GetJob();
    if (job) job->Cancel();
  }
  TIntfRef<ICalculateNetworkJob> GetJob() override {
    std::lock_guard guard(FLock);
    return FJob;
  }
  TCompute* GetCompute() override {
    std::lock_guard guard(FLock);
    return FEngine != nullptr ? FStrip : nullptr;
  }
  ICalculateEngineOwner* GetOwner() override {
    std::lock_guard guard(FLock);
    return FEngine != nullptr ? &FEngine->Owner() : nullptr;
  }
  // An access holds the binding to its engine: the engine takes the strip back only once the
  // access has ended.
  void BeginStripAccess() override {
    TCalculateEngine* engine = nullptr;
    {
      std::lock_guard guard(FLock);
      if (FEngine == nullptr || FAccessing) return;
      FAccessing = true;
      FAccessThread = std::this_thread::get_id();
      engine = FEngine;
    }
    engine->BeginStripAccess(FStrip);
  }
  void EndStripAccess() override {
    TCalculateEngine* engine = nullptr;
    {
      std::lock_guard guard(FLock);
      if (!FAccessing || FAccessThread != std::this_thread::get_id()) return;
      engine = FEngine;
    }
    engine->EndStripAccess();
    std::lock_guard guard(FLock);
    FAccessing = false;
    FAccessEnded.notify_all();
  }
  void Release() override {
    TIntfRef<ICalculateNetworkBinding> self(this);  // the engine drops its reference in here
    TCalculateEngine* engine = Detach();
    if (engine != nullptr) engine->ReleaseNetworkBinding(this);
  }
  // The engine's stop: the strip comes back now, as the job left it, and whatever the server
  // answers later is dropped; then the job is cancelled. Never under the engine's lock.
  void TakeBack() {
    TIntfRef<ICalculateNetworkBinding> self(this);
    FCancelled.store(true);
    TIntfRef<ICalculateNetworkJob> job = GetJob();
    Release();
    if (job) job->Cancel();
  }

  TCompute* Strip() const { return FStrip; }
  const ICalculateNetworkConnection* Connection() const { return FConnection.Get(); }
  // The engine asked for the strip back.
  bool WasCancelled() const { return FCancelled.load(); }
  void MarkCancelled() { FCancelled.store(true); }

protected:
  void* FindInterface(const TGuid& iid) override {
    if (iid == ICalculateNetworkBinding::IID) return static_cast<ICalculateNetworkBinding*>(this);
    return TInterfacedObject::FindInterface(iid);
  }

private:
  // Ends the binding once no other thread is inside a strip access; an access of the calling
  // thread ends here. Gives the engine, or nullptr when the binding had ended already.
  TCalculateEngine* Detach() {
    TIntfRef<ICalculateNetworkJob> job;  // let go of outside the lock
    TCalculateEngine* engine = nullptr;
    bool ownAccess = false;
    {
      std::unique_lock guard(FLock);
      const std::thread::id self = std::this_thread::get_id();
      FAccessEnded.wait(guard, [&] { return !FAccessing || FAccessThread == self; });
      engine = std::exchange(FEngine, nullptr);
      ownAccess = std::exchange(FAccessing, false);
      job = std::move(FJob);
      FJob = TIntfRef<ICalculateNetworkJob>();
    }
    if (ownAccess && engine != nullptr) engine->EndStripAccess();
    return engine;
  }

  std::mutex FLock;
  std::condition_variable FAccessEnded;
  TCalculateEngine* FEngine;  // nullptr once released
  TIntfRef<ICalculateNetworkJob> FJob;
  TIntfRef<ICalculateNetworkConnection> FConnection;
  TCompute* const FStrip;
  bool FAccessing = false;  // between BeginStripAccess and EndStripAccess
  std::thread::id FAccessThread;
  std::atomic<bool> FCancelled{false};
};

// ---- the manager

class TCalculateManager final : public TInterfacedObject, public ICalculateManager, public ICalculatePolicyManager {
public:
  explicit TCalculateManager(ICalculatePolicy* policy) : FPolicy(policy) {}
  ~TCalculateManager() override;

  int32_t QueryInterface(const TGuid& iid, void** object) override {
    return TInterfacedObject::QueryInterface(iid, object);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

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
  // while, so that the next calculation, often only milliseconds away, finds its threads running; for
  // the first part of that while it looks for a wake instead of sleeping. True: look for work again;
  // false: the thread has left the pool and ends.
  bool AwaitWork(uint64_t generation, uint64_t wakes);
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
};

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
    TCalculateBinding* binding = nullptr;
    bool more = false;
    const uint64_t generation = FManager.WorkGeneration();
    const uint64_t wakes = FManager.WakeCount();
    try {
      binding = FManager.GetThreadWork(*this, more);
    } catch (...) {
      // Making strips failed (out of memory): the engines stay as they were; the next
      // rebalance starts a thread again.
      FManager.ThreadLeaves();
      throw;
    }
    if (binding == nullptr) {
      if (FManager.AwaitWork(generation, wakes)) continue;
      break;
    }
    // The binding is the thread's from here; the engine only borrows it until it is handed back.
    const std::unique_ptr<TCalculateBinding> owner(binding);
    if (more) FManager.PassWakeOn();
    {
      std::lock_guard guard(FLock);
      FBinding = binding;
      if (FStopRequested) binding->Strip->Stop();
    }
    try {
      binding->Strip->Run();
    } catch (...) {
      ShowExceptionReport(std::current_exception());
      binding->Failed = true;
    }
    bool stopRequested = false;
    {
      std::lock_guard guard(FLock);
      FBinding = nullptr;
      stopRequested = FStopRequested;
    }
    // A run that ends early without being asked to stop ended by an error that became a
    // run-time message (out of memory, stack overflow): running it again would fail again.
    if (binding->Strip->IsInterrupted() && !stopRequested) binding->Failed = true;
    binding->Engine->ReleaseThreadBinding(binding);
    Prioritize(tpLower);
    sched_yield();
  }
}

// ======== the engine

TCalculateEngine::TCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics)
    : FOwner(owner), FStatistics(statistics) {
  TIntfRef<ICalculatePolicy> policy = owner.GetPolicy();
  TIntfRef<ICalculatePolicyManager> existing;
  if (policy) existing = policy->GetManager();
  TCalculateManager* manager = existing ? dynamic_cast<TCalculateManager*>(existing.Get()) : nullptr;
  if (manager == nullptr) {
    manager = new TCalculateManager(policy.Get());
    TIntfRef<ICalculatePolicyManager> made(manager);
    if (policy) policy->SetManager(made.Get());
    FManager = TIntfRef<ICalculateManager>(manager);
  } else {
    FManager = TIntfRef<ICalculateManager>(manager);
  }
  FManagerObject = manager;
}

TCalculateEngine::~TCalculateEngine() {
  Stop();
  WaitIdle();
}

void TCalculateEngine::Lock() {
  for (;;) {
    EnterLock();
    if (FLockDepth > 1 || FStripUnderAccess.load() == nullptr) return;
    --FLockDepth;
    FMutex.unlock();
    WaitAccessEnded();
  }
}

void TCalculateEngine::Unlock() {
  bool deliver = false;
  bool complete = true;
  const uint64_t calculation = FCalculation;
  std::vector<TIntfRef<TCalculateNetworkBinding>> cancelled;
  if (--FLockDepth == 0) {
    cancelled.swap(FCancelPending);
    if (FFinishPending) {
      FFinishPending = false;
      deliver = true;
      complete = FFinishComplete;
      std::lock_guard guard(FActiveLock);
      ++FDelivering;
    }
  }
  FMutex.unlock();
  // A job may hand its strip back inside Cancel, which takes the engine lock again.
  for (size_t i = cancelled.size(); i-- > 0;) cancelled[i]->Cancel();
  if (!deliver) return;
  if (ManagerScopeDepth == 0) {
    DeliverFinish(calculation, complete);
    return;
  }
  CountActive(1);  // the engine stays until the finish is delivered
  std::thread([this, calculation, complete] {
    DeliverFinish(calculation, complete);
    CountActive(-1);
  }).detach();
}

// The thread that delivers a finish, while it does.
thread_local const void* DeliveringEngine = nullptr;

void TCalculateEngine::DeliverFinish(uint64_t calculation, bool complete) {
  struct TDelivered {
    TCalculateEngine& Engine;
    const void* Outer = std::exchange(DeliveringEngine, &Engine);
    ~TDelivered() {
      DeliveringEngine = Outer;
      std::lock_guard guard(Engine.FActiveLock);
      --Engine.FDelivering;
      Engine.FIdle.notify_all();
    }
  } delivered{*this};
  FManager->RemoveEngine(this);
  FOwner.CalculationFinished(calculation, complete);
}

void TCalculateEngine::WaitDelivered() {
  if (DeliveringEngine == this) return;
  std::unique_lock guard(FActiveLock);
  FIdle.wait(guard, [&] { return FDelivering == 0; });
}

void TCalculateEngine::CountActive(int32_t delta) {
  std::lock_guard guard(FActiveLock);
  FActive += delta;
  if (FActive == 0) FIdle.notify_all();
}

void TCalculateEngine::WaitIdle() {
  std::unique_lock guard(FActiveLock);
  FIdle.wait(guard, [&] { return FActive == 0; });
}

// Without strips (an engine that has not been given a thread yet) nothing is done.
bool TCalculateEngine::AllDone() const {
  return !FStrips.empty() && std::all_of(FStrips.begin(), FStrips.end(), [](const TStrip& s) { return s.Compute->State() == ssDone; });
}

// Every strip is done or failed: nothing more can be calculated in this calculation.
bool TCalculateEngine::NothingLeft() const {
  return std::all_of(FStrips.begin(), FStrips.end(),
                     [](const TStrip& s) { return s.Failed || s.Compute->State() == ssDone; });
}

bool TCalculateEngine::IsComplete() {
  EnterLock();
  const bool complete = AllDone();
  Unlock();
  return complete;
}

// ---- start and stop

void TCalculateEngine::Start(const TRect& areaA, const TRect& areaB, uint8_t flags, uint64_t calculation) {
  EnterLock();
  FCalculation = calculation;
  FAreaA = areaA;
  FAreaB = areaB;
  FFlags = flags;
  FStripCount = 0;
  FThreadQuota = 0;
  FCalculating = true;
  FFinishComplete = true;
  for (TStrip& strip : FStrips) {
    strip.Failed = false;
    strip.FailedOn.clear();
  }
  Unlock();
  FManager->AddEngine(this);
  FreeRetiredStrips();
  // Strips that were all done already (a finished calculation started again) hand nothing out,
  // so no thread would ever report the finish.
  EnterLock();
  if (FCalculating && FThreadBindings.empty() && FNetworkBindings.empty() && AllDone()) {
    FCalculating = false;
    FFinishPending = true;
  }
  Unlock();
}

bool TCalculateEngine::Stop() {
  FManager->RemoveEngine(this);
  const bool interrupted = StopStrips();
  EnterLock();
  FCalculating = false;
  Unlock();
  WaitDelivered();
  return interrupted;
}

bool TCalculateEngine::StopStrips() {
  EnterLock();
  if (!FThreadBindings.empty() || !FNetworkBindings.empty()) {
    FStopping = true;
    for (size_t i = FThreadBindings.size(); i-- > 0;) StopThreadBinding(FThreadBindings[i]);
    // A server may never answer (a formula that loops for ever, a lost connection): its strips are
    // taken back rather than waited for.
    const std::vector<TIntfRef<TCalculateNetworkBinding>> lent = FNetworkBindings;
    Unlock();
    for (size_t i = lent.size(); i-- > 0;) lent[i]->TakeBack();
    // The threads hand their strips back within a point's stop latency.
    for (;;) {
      EnterLock();
      const bool waiting = !FThreadBindings.empty() || !FNetworkBindings.empty();
      Unlock();
      if (!waiting) break;
      FStoppedEvent.WaitFor(50);
    }
    EnterLock();
    FStopping = false;
  }
  const bool interrupted = !AllDone();
  Unlock();
  return interrupted;
}

void TCalculateEngine::StopThreadBinding(TCalculateBinding* binding) {
  binding->Thread->RequestStop();
  binding->Thread->Prioritize(tpHigher);
}

void TCalculateEngine::CancelNetworkBindings(size_t from) {
  for (size_t i = from; i < FNetworkBindings.size(); ++i) {
    FNetworkBindings[i]->MarkCancelled();
    FCancelPending.push_back(FNetworkBindings[i]);
  }
}

void TCalculateEngine::ClearStrips() {
  EnterLock();
  const bool bound = !FThreadBindings.empty() || !FNetworkBindings.empty();
  Unlock();
  if (bound) Stop();
  std::vector<TStrip> retired;  // those retired before: freed on return, outside the lock
  EnterLock();
  retired.swap(FRetiredStrips);
  FRetiredStrips = std::move(FStrips);
  FStrips.clear();
  FStripCount = 0;
  FStripWidth = 0;
  FClearedAt = std::chrono::steady_clock::now();
  FFresh = true;
  Unlock();
}

void TCalculateEngine::FreeRetiredStrips() {
  EnterLock();
  std::vector<TStrip> retired = std::move(FRetiredStrips);
  FRetiredStrips.clear();
  Unlock();
}

// ---- quotas and strips

void TCalculateEngine::SetQuota(int32_t threads, int32_t servers) {
  if (FStripCount <= 1 && (FFlags & cfNotReady) != 0) {
    threads = 1;
    servers = 0;
  }
  // A render server has no images of this program: a layer whose slots read one stays local for
  // the whole calculation, not only while its first strips are made.
  if ((FFlags & cfUsesImage) != 0) servers = 0;
  // Eight strips for each thread and server: a strip through the heavy middle of a view can take
  // many times the work of one at its edge, and the others are handed out meanwhile; the last
  // strips, at the edges, are short, so the threads end close together. A layer that is not ready
  // stays one strip.
  const bool single = FStripCount <= 1 && (FFlags & cfNotReady) != 0;
  MakeStrips(single ? 1 : StripsPerWorker * (threads + servers));
  TIntfRef<ICalculatePolicy> policy = FOwner.GetPolicy();
  const bool high = !policy || policy->IsHighPriority();
  EnterLock();
  for (size_t i = 0; i < FThreadBindings.size(); ++i) {
    if (static_cast<int32_t>(i) < threads)
      FThreadBindings[i]->Thread->Prioritize(high ? tpLower : tpLowest);
    else
      StopThreadBinding(FThreadBindings[i]);
  }
  CancelNetworkBindings(static_cast<size_t>(std::max(servers, 0)));
  FThreadQuota = threads;
  FServerQuota = servers;
  Unlock();
}

void TCalculateEngine::MakeStrips(int32_t requested) {
  EnterLock();
  const int32_t count = FStripCount;
  // Fewer strips replace all strips; only while none has begun, or work (even a finished
  // calculation) would be thrown away.
  const bool young = FFresh && MicrosecondsSinceCleared() < 100000 &&
                     std::all_of(FStrips.begin(), FStrips.end(),
                                 [](const TStrip& s) { return s.Compute->State() == ssNotStarted; });
  const bool wanted = requested > count || (young && requested >= 0 && requested < count) ||
                      (requested == -1 && count > 0);
  Unlock();
  if (!wanted) return;
  StopStrips();
  TScopedLock lock(*this);
  int32_t width;
  if (requested == -1) {
    width = FStripWidth / 2;
    requested = 2 * count;
  } else {
    if (requested < count) {
      requested = std::max(requested, 1);
      FStrips.clear();
    }
    width = std::max(FAreaA.Width(), FAreaB.Width()) / std::max(requested, 1);
  }
  // New boundaries fall on old ones.
  if (!FStrips.empty() && FStripWidth > 0) width = FStripWidth / (FStripWidth / (std::max(width, 0) + 1) + 1);
  width = width <= 0 ? 16 : ((width - 1) / 16 + 1) * 16;
  if (FStrips.empty()) {
    CutArea(FAreaA, width);
    if (FStrips.empty()) {
      // Area A always yields a strip, even an empty one, so that the calculation can finish.
      FStrips.push_back({FOwner.CreateCompute()});
      FStrips.back().Compute->SetRect(FAreaA);
    }
    if (!IsRectEmpty(FAreaB)) CutArea(FAreaB, width);
  } else if (width < FStripWidth) {
    SplitStrips(width);
  }
  FStripCount = requested;
  FStripWidth = width;
  SortStrips();
}

void TCalculateEngine::CutArea(const TRect& area, int32_t width) {
  for (int32_t x = area.Left; x < area.Right; x += width) {
    std::unique_ptr<TCompute> strip = FOwner.CreateCompute();
    strip->SetRect({x, area.Top, std::min(x + width, area.Right), area.Bottom});
    FStrips.push_back({std::move(strip)});
    if (area.Right - x <= width) break;
  }
}

// Cuts every strip that is not done into pieces of the width from its left edge; the pieces
// carry on where the strip stopped.
void TCalculateEngine::SplitStrips(int32_t width) {
  std::vector<TStrip> pieces;
  for (TStrip& entry : FStrips) {
    TCompute& strip = *entry.Compute;
    const TRect r = strip.Rect();
    const uint8_t state = strip.State();
    const bool interrupted = state == ssInterrupted;
    // An interrupted anti-aliasing pass resumes by blocks whose width depends on the strip's
    // own width; it is not cut, so its resume point stays exact.
    if (state == ssDone || (interrupted && strip.Settings().PassOn) || r.Width() <= width) {
      pieces.push_back(std::move(entry));
      continue;
    }
    const int32_t pass = strip.Pass();
    const int32_t rx = strip.ResumeColumn();
    const int32_t ry = strip.ResumeRow();
    const int32_t level = MultiPassStartLevel(strip.Image().GetHeight());
    int32_t step = 1;
    if (strip.DrawingMethod() != dmLinear && !strip.Settings().PassOn)
      step = pass >= level ? 1 << level : 1 << (std::max(pass, 0) + 1);
    for (int32_t x = r.Left; x < r.Right; x += width) {
      const TRect piece{x, r.Top, std::min(x + width, r.Right), r.Bottom};
      const bool keeper = interrupted ? (rx >= piece.Left && rx < piece.Right) : x == r.Left;
      std::unique_ptr<TCompute> compute;
      if (keeper) {
        compute = std::move(entry.Compute);
      } else {
        compute = FOwner.CreateCompute();
        compute->Settings().Assign(strip.Settings());
        compute->SetOpaque(strip.IsOpaque());
      }
      TCompute& target = *compute;
      target.SetRect(piece);
      target.SetState(state);
      if (interrupted && !keeper) {
        target.SetInterrupted(true);
        if (rx >= piece.Right) {
          // Row ry is done here already.
          if (ry + step < piece.Bottom)
            target.SetResumePoint(pass, piece.Left, ry + step);
          else if (pass > 0)
            target.SetResumePoint(pass - 1, piece.Left, piece.Top);
          else
            target.SetState(ssDone);
        } else {
          target.SetResumePoint(pass, piece.Left, ry);
        }
      } else if (!keeper) {
        target.SetResumePoint(pass, piece.Left, piece.Top);
      }
      pieces.push_back({std::move(compute), entry.Failed, entry.FailedOn});
      if (r.Right - x <= width) break;
    }
  }
  FStrips = std::move(pieces);
}

void TCalculateEngine::SortStrips() {
  if (FStrips.empty()) return;
  const TLayerImage& image = FStrips.front().Compute->Image();
  const int64_t cx = image.GetCentreColumn();
  const int64_t cy = image.GetCentreRow();
  auto distance = [&](const TStrip& s) {
    const TRect& r = s.Compute->Rect();
    const int64_t dx = (static_cast<int64_t>(r.Left) + r.Right) / 2 - cx;
    const int64_t dy = (static_cast<int64_t>(r.Top) + r.Bottom) / 2 - cy;
    return dx * dx + dy * dy;
  };
  std::stable_sort(FStrips.begin(), FStrips.end(),
                   [&](const TStrip& a, const TStrip& b) { return distance(a) < distance(b); });
}

// ---- handing out

int32_t TCalculateEngine::PickStrip(const ICalculateNetworkConnection* connection, bool forNetwork) {
  constexpr int32_t Free = 200000;
  int32_t best = -1;
  int32_t bestScore = -2;
  for (size_t i = 0; i < FStrips.size(); ++i) {
    const TStrip& entry = FStrips[i];
    const uint8_t state = entry.Compute->State();
    int32_t score;
    if (state == ssDone || entry.Failed ||
        (forNetwork && std::find(entry.FailedOn.begin(), entry.FailedOn.end(), connection) != entry.FailedOn.end())) {
      score = -2;
    } else if (state == ssRunning) {
      score = forNetwork ? -1 : -2;
    } else {
      score = Free;
      // A strip a render server works on is worth less; least when it waits second in line on
      // a server that is busy with an earlier strip.
      for (size_t b = FNetworkBindings.size(); b-- > 0;) {
        if (FNetworkBindings[b]->Strip() != entry.Compute.get()) continue;
        score = static_cast<int32_t>(b);
        for (size_t e = 0; e < b; ++e)
          if (FNetworkBindings[e]->Connection() == FNetworkBindings[b]->Connection()) {
            score += 100000;
            break;
          }
        break;
      }
    }
    if (score >= Free) return static_cast<int32_t>(i);
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// When the threads run short of strips while others still run, halving the strips lets the idle
// ones help, unless the work left is too small for what a halving costs: every running strip stops,
// hands itself back and prepares again. That cost is a fraction of a millisecond, and a layer may
// take only a few milliseconds in all, so the estimate is kept in microseconds.
bool TCalculateEngine::SplitWanted() {
  if (FStripWidth <= 16) return false;
  const int64_t elapsed = MicrosecondsSinceCleared();
  const int64_t total = FStatistics.GetTotalPixels();
  const int64_t done = FStatistics.GetPixelsDone();
  const int64_t remaining = elapsed * (total - done) / std::max<int64_t>(done, 1);
  int64_t running = 0;
  int64_t preparation = 0;
  for (const TStrip& entry : FStrips) {
    if (entry.Compute->State() == ssRunning) ++running;
    if (entry.Compute->State() == ssDone) preparation = entry.Compute->PreparationTime();
  }
  return running > 0 && remaining / 2 > (running + 1) * preparation * 1000 + SplitMarginMicroseconds;
}

TCalculateBinding* TCalculateEngine::GetThreadWork(TCalculateThread& thread, bool& more) {
  for (;;) {
    Lock();
    if (FStopping || static_cast<int32_t>(FThreadBindings.size()) >= FThreadQuota) {
      Unlock();
      return nullptr;
    }
    const int32_t index = PickStrip(nullptr, false);
    if (index >= 0) {
      TCompute& strip = *FStrips[static_cast<size_t>(index)].Compute;
      auto* binding = new TCalculateBinding{this, &thread, &strip, false};
      FThreadBindings.push_back(binding);
      CountActive(1);
      strip.SetInterrupted(strip.State() == ssInterrupted);
      strip.SetState(ssRunning);
      more = ThreadWorkLeft();
      Unlock();
      return binding;
    }
    const bool split = SplitWanted();
    Unlock();
    if (!split) return nullptr;
    MakeStrips(-1);
    FManagerObject->NewWork();
  }
}

bool TCalculateEngine::ThreadWorkLeft() {
  return !FStopping && static_cast<int32_t>(FThreadBindings.size()) < FThreadQuota && PickStrip(nullptr, false) >= 0;
}

bool TCalculateEngine::HasThreadWork() {
  EnterLock();
  const bool has = ThreadWorkLeft();
  Unlock();
  return has;
}

TIntfRef<ICalculateNetworkBinding> TCalculateEngine::GetNetworkWork(ICalculateNetworkJob* job) {
  TIntfRef<ICalculateNetworkConnection> connection;
  if (job != nullptr) connection = job->GetConnection();
  Lock();
  if (FStopping) {
    Unlock();
    return {};
  }
  if (static_cast<int32_t>(FNetworkBindings.size()) >= FServerQuota &&
      std::none_of(FNetworkBindings.begin(), FNetworkBindings.end(),
                   [&](const auto& b) { return b->Connection() == connection.Get(); })) {
    Unlock();
    return {};
  }
  const int32_t index = PickStrip(connection.Get(), true);
  if (index < 0) {
    Unlock();
    return {};
  }
  TIntfRef<TCalculateNetworkBinding> binding(
      new TCalculateNetworkBinding(*this, job, FStrips[static_cast<size_t>(index)].Compute.get()));
  FNetworkBindings.push_back(binding);
  CountActive(1);
  Unlock();
  return TIntfRef<ICalculateNetworkBinding>(binding.Get());
}

// ---- handing back

void TCalculateEngine::AfterLastThreadBinding() {
  // The server holds no engine lock while it accesses its strip, and hands it back without one.
  WaitAccessEnded();
  if (AllDone()) {
    if (!FNetworkBindings.empty())
      CancelNetworkBindings(0);
    else if (FCalculating) {
      FCalculating = false;
      FFinishComplete = true;
      FFinishPending = true;
    }
  } else if (FCalculating && !FStopping && NothingLeft()) {
    // Only failed strips are left: the calculation ends interrupted, once the servers handed back
    // what they hold.
    if (!FNetworkBindings.empty()) {
      CancelNetworkBindings(0);
    } else {
      FCalculating = false;
      FFinishComplete = false;
      FFinishPending = true;
    }
  }
  if (FStopping && FThreadBindings.empty() && FNetworkBindings.empty()) FStoppedEvent.SetEvent();
}

void TCalculateEngine::ReleaseThreadBinding(TCalculateBinding* binding) {
  EnterLock();
  TCompute* strip = binding->Strip;
  strip->SetState(strip->IsInterrupted() ? ssInterrupted : ssDone);
  if (binding->Failed)
    for (TStrip& entry : FStrips)
      if (entry.Compute.get() == strip) entry.Failed = true;
  if (FStripUnderAccess.load() == strip) FAccessEvent.SetEvent();
  FThreadBindings.erase(std::find(FThreadBindings.begin(), FThreadBindings.end(), binding));
  if (FThreadBindings.empty()) AfterLastThreadBinding();
  Unlock();
  CountActive(-1);
}

void TCalculateEngine::ReleaseNetworkBinding(TCalculateNetworkBinding* binding) {
  EnterLock();
  auto found = std::find_if(FNetworkBindings.begin(), FNetworkBindings.end(),
                            [&](const auto& b) { return b.Get() == binding; });
  const bool known = found != FNetworkBindings.end();
  TIntfRef<TCalculateNetworkBinding> keep;
  if (known) {
    keep = *found;
    FNetworkBindings.erase(found);
    TCompute* strip = binding->Strip();
    if (!binding->WasCancelled() && strip->State() != ssDone && binding->Connection() != nullptr)
      for (TStrip& entry : FStrips)
        if (entry.Compute.get() == strip) entry.FailedOn.push_back(binding->Connection());
    if (FThreadBindings.empty()) AfterLastThreadBinding();
  }
  Unlock();
  if (known) CountActive(-1);
}

void TCalculateEngine::BeginStripAccess(TCompute* strip) {
  Lock();
  FStripUnderAccess.store(strip);
  auto running = std::find_if(FThreadBindings.begin(), FThreadBindings.end(),
                              [&](const TCalculateBinding* b) { return b->Strip == strip; });
  if (running == FThreadBindings.end()) {
    Unlock();
    return;
  }
  StopThreadBinding(*running);
  Unlock();
  FAccessEvent.WaitForever();
}

void TCalculateEngine::EndStripAccess() {
  {
    std::lock_guard guard(FAccessLock);
    FStripUnderAccess.store(nullptr);
  }
  FAccessEnded.notify_all();
}

void TCalculateEngine::WaitAccessEnded() {
  std::unique_lock guard(FAccessLock);
  FAccessEnded.wait(guard, [&] { return FStripUnderAccess.load() == nullptr; });
}

// ---- resume state

TStripRecord TCalculateEngine::StripRecord(const TCompute& strip) const {
  return TStripRecord{strip.Rect(), strip.State(), strip.Pass(), strip.ResumeColumn(), strip.ResumeRow()};
}

TEngineRecord TCalculateEngine::Record() {
  EnterLock();
  TEngineRecord record;
  record.StripWidth = FStripWidth;
  for (const TStrip& entry : FStrips) record.Strips.push_back(StripRecord(*entry.Compute));
  Unlock();
  return record;
}

void TCalculateEngine::WriteResumeState(TStream& stream) { WriteEngineRecord(stream, Record()); }

void TCalculateEngine::ReadResumeState(TStream& stream, const TRect& bounds) {
  LoadRecord(ReadEngineRecord(stream, bounds));
}

void TCalculateEngine::LoadRecord(const TEngineRecord& record) {
  // The strips are made first, so that a failure leaves the engine as it was.
  std::vector<TStrip> strips;
  for (const TStripRecord& r : record.Strips) {
    std::unique_ptr<TCompute> strip = FOwner.CreateCompute();
    strip->SetRect(r.Rect);
    // A strip saved while a thread ran it was never handed back: it starts again.
    const uint8_t state = r.State == ssRunning ? ssNotStarted : r.State;
    strip->SetState(state);
    strip->SetResumePoint(state == ssNotStarted ? -1 : r.Pass, state == ssNotStarted ? r.Rect.Left : r.ResumeColumn,
                          state == ssNotStarted ? r.Rect.Top : r.ResumeRow);
    strip->SetInterrupted(state == ssInterrupted);
    strips.push_back({std::move(strip)});
  }
  ClearStrips();
  EnterLock();
  FStrips = std::move(strips);
  FStripWidth = record.StripWidth;
  FFresh = false;
  Unlock();
  FreeRetiredStrips();
}

// ======== the manager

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
  const auto spinEnd = std::chrono::steady_clock::now() + IdleThreadSpin;
  while (WakeCount() == wakes && std::chrono::steady_clock::now() < spinEnd) sched_yield();
  bool closing = false;
  // A wake that brought a new generation needs no sleep, nor the idle lock that every woken thread
  // would queue at: the thread goes straight to its look.
  if (WorkGeneration() == generation) {
    std::unique_lock guard(FIdleLock);
    ++FIdleWaiting;
    FIdleWake.wait_for(guard, IdleThreadLinger, [&] { return FClosing || WorkGeneration() != generation; });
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
  {
    TManagerScope guard(FLock);
    if (std::find(FEngines.begin(), FEngines.end(), object) == FEngines.end()) FEngines.push_back(object);
    RebalanceLocked();
    registerNow = !FRegistered && FPolicy != nullptr && FPolicy->IsParallel();
    if (registerNow) FRegistered = true;
  }
  StartPendingThreads();
  if (registerNow) NetworkManager().AddManager(this);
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
  TManagerScope guard(FLock);
  const std::vector<TCalculateEngine*> engines = FEngines;
  for (size_t i = 0; i < engines.size(); ++i) {
    TCalculateBinding* binding = engines[i]->GetThreadWork(thread, more);
    if (binding != nullptr) {
      const bool high = FPolicy == nullptr || FPolicy->IsHighPriority();
      thread.Prioritize(high ? tpLower : tpLowest);
      // The engines before this one had nothing for this thread.
      more = more || std::any_of(engines.begin() + static_cast<ptrdiff_t>(i) + 1, engines.end(),
                                 [](TCalculateEngine* engine) { return engine->HasThreadWork(); });
      return binding;
    }
  }
  return nullptr;
}

TIntfRef<ICalculateNetworkBinding> TCalculateManager::GetNetworkWork(ICalculateNetworkJob* job) {
  TManagerScope guard(FLock);
  for (TCalculateEngine* engine : FEngines) {
    TIntfRef<ICalculateNetworkBinding> binding = engine->GetNetworkWork(job);
    if (binding) return binding;
  }
  return {};
}

// ======== the network manager

void TCalculateNetworkManager::Register(ICalculateNetworkConnection* connection) {
  std::lock_guard guard(FLock);
  FConnections.emplace_back(connection);
  DistributeConnections();
}

void TCalculateNetworkManager::Unregister(ICalculateNetworkConnection* connection) {
  std::lock_guard guard(FLock);
  std::erase_if(FConnections, [&](const auto& c) { return c.Get() == connection; });
  DistributeConnections();
}

TIntfRef<ICalculateNetworkBinding> TCalculateNetworkManager::GetWork(ICalculateNetworkJob* job) {
  std::lock_guard guard(FLock);
  for (size_t i = FManagers.size(); i-- > 0;) {
    TIntfRef<ICalculateNetworkBinding> binding = FManagers[i]->GetNetworkWork(job);
    if (binding) return binding;
  }
  return {};
}

void TCalculateNetworkManager::AddManager(TCalculateManager* manager) {
  std::vector<TIntfRef<ICalculateNetworkConnection>> connections;
  {
    std::lock_guard guard(FLock);
    FManagers.push_back(manager);
    DistributeConnections();
    connections = FConnections;
  }
  for (const auto& connection : connections) connection->WakeUp();
}

void TCalculateNetworkManager::RemoveManager(TCalculateManager* manager) {
  std::lock_guard guard(FLock);
  std::erase(FManagers, manager);
  manager->SetServerCount(0);
  DistributeConnections();
}

void TCalculateNetworkManager::DistributeConnections() {
  if (FManagers.empty()) return;
  const auto managers = static_cast<int32_t>(FManagers.size());
  const auto connections = static_cast<int32_t>(FConnections.size());
  int32_t extra = connections % managers;
  for (size_t i = FManagers.size(); i-- > 0;) {
    FManagers[i]->SetServerCount(connections / managers + (extra > 0 ? 1 : 0));
    if (extra > 0) --extra;
  }
}

}  // namespace

TIntfRef<ICalculateEngine> CreateCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics) {
  return TIntfRef<ICalculateEngine>(new TCalculateEngine(owner, statistics));
}

ICalculateNetworkRegistry& CalculateNetworkManager() { return NetworkManager(); }

}  // namespace zv
