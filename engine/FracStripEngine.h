#pragma once
// The strip engine: one per calculating layer. It cuts the layer's area into vertical strips
// (TCompute), hands them out one at a time to the calculation threads of its document's pool and to
// render servers, nearest the image centre first, halves them when the work runs short and notices
// when all are done. Only the strip engine's modules include it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/FracResume.h"
#include "engine/FracThreads.h"
#include "foundation/CommonEvents.h"
#include "platform/Geometry.h"
#include "platform/Objects.h"
#include "platform/Stream.h"

namespace zv {

class TCalculateEngine;
class TCalculateManager;
class TCalculateNetworkBinding;
class TCalculateThread;
class TCompute;
class TLayerStatistics;

// A strip lent to a calculation thread.
struct TCalculateBinding {
  TCalculateEngine* Engine = nullptr;
  TCalculateThread* Thread = nullptr;
  TCompute* Strip = nullptr;
  bool Failed = false;  // the run ended by an error
};

class TCalculateEngine final : public TWithInterfaces<TInterfacedObject, ICalculateEngine> {
public:
  TCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics);
  ~TCalculateEngine() override;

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
  // A strip lent to the thread until it hands it back with ReleaseThreadBinding, or nullptr. more: with a
  // binding, whether another thread asking now would be given a strip too.
  // No strip and halve set: the strips should be halved, which the caller does through Halve
  // outside its own lock; the engine stays until then.
  TCalculateBinding* GetThreadWork(TCalculateThread& thread, bool& more, bool& halve);
  void Halve();
  // Another thread asking now would be given a strip.
  bool HasThreadWork();
  TIntfRef<ICalculateNetworkBinding> GetNetworkWork(ICalculateNetworkJob* job);
  void ReleaseThreadBinding(TCalculateBinding& binding);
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
  static int32_t StripStepOf(TCompute& strip);
  void CutArea(const TRect& area, int32_t width, std::unique_ptr<TCompute>& first);
  void SplitStrips(int32_t width);
  void SortStrips();
  // Stops every strip and waits until all bindings are gone; true when some strip is not done.
  // halving: the strips out on servers are asked back with their progress; hold: stopping stays set,
  // so that no thread takes a strip before the caller has cut them.
  bool StopStrips(bool halving = false, bool hold = false);
  int32_t PickStrip(const ICalculateNetworkConnection* connection, bool forNetwork);
  bool LentTo(const TCompute& strip, const ICalculateNetworkConnection* connection) const;
  // Under the lock: a thread asking now would be given a strip.
  bool ThreadWorkLeft();
  bool SplitWanted();
  int64_t MicrosecondsSinceCleared() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - FClearedAt)
        .count();
  }
  void StopThreadBinding(TCalculateBinding& binding);
  // Under the lock: the jobs of the bindings of all but the first keep servers that hold strips are
  // cancelled once the lock is left (Unlock), so that no job's lock is ever taken under the engine's.
  void CancelNetworkBindings(size_t keep);
  // Under the lock: every strip still out on a server is taken back once the lock is left, without
  // waiting for its job; nothing the server sends for it is wanted any more.
  void TakeBackNetworkBindings();
  // The servers that hold strips, in the order they were first lent one.
  std::vector<const ICalculateNetworkConnection*> LendingConnections() const;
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
  std::vector<std::unique_ptr<TCalculateBinding>> FThreadBindings;
  TCommonEvent FStoppedEvent{false};  // set whenever the last binding comes back
  bool FStopping = false;
  bool FHalving = false;  // one halving at a time
  uint64_t FLayout = 0;  // bumped by Start and ClearStrips: a halving begun before cuts nothing after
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
  std::vector<TIntfRef<TCalculateNetworkBinding>> FTakeBackPending;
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

// The binding of a strip lent to a render server. Its job's calls and the engine's take no lock of the other side while holding their own: the
// binding's lock guards only its own fields, and is never held across a call out.
class TCalculateNetworkBinding final : public TWithInterfaces<TInterfacedObject, ICalculateNetworkBinding> {
public:
  TCalculateNetworkBinding(TCalculateEngine& engine, ICalculateNetworkJob* job, TCompute* strip)
      : FEngine(&engine), FJob(job), FStrip(strip) {
    if (job != nullptr) FConnection = job->GetConnection();
  }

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
    // Another thread's Detach may be waiting for this access to end: it finds the binding ended.
    if (ownAccess) FAccessEnded.notify_all();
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

}  // namespace zv
