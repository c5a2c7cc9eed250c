#pragma once
// The scheduling of layer calculations. Each calculating layer has one calculate engine, which cuts
// the layer's area into vertical strips (TCompute), hands them out one at a time, nearest the image
// centre first, halves them when the work runs short and notices when all are done. Each document
// has one calculate manager: a pool of calculation threads shared by the document's engines, which
// divides its threads and its render servers among the engines by their priority. One process-wide
// network manager lets the connections to render servers register and fetch strips from the
// engines of every document.
//
// Lock order: the network manager, then a calculate manager, then an engine, then a calculation
// thread's own lock. Calculation threads hand strips back without the manager's lock. A network job's
// lock and the engine's are never held together: the engine cancels jobs once its lock is left, and a
// job hands its strip back (Release) without holding its own.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/FracResume.h"
#include "foundation/anim/AnimGeneral.h"
#include "platform/Geometry.h"
#include "platform/Objects.h"
#include "platform/Stream.h"

namespace zv {

class TCompute;
class TLayerStatistics;

// ---- calculation threads

// Threads that run compiled formula code get a stack of their own size (recursion in formulas is
// bounded by a stack test against it), an alternate signal stack for the null-read handler and the
// stack limit that the generated prologues compare against.
constexpr size_t CalculationThreadStackSize = size_t{8} << 20;
// Sets up the calling thread for compiled code: its alternate signal stack (freed when the thread
// ends) and its stack limit. Call it first thing on every thread made with the stack size above.
void PrepareCalculationThread();

// ---- interfaces

// Flags of ICalculateEngine::Start.
enum TCalculateFlag : uint8_t {
  cfNotReady = 1,  // the layer is not ready: one strip on one thread
  cfLocalOnly = 2  // a slot reads what render servers lack (an image, the calculation's purpose)
};

class ICalculatePolicyManager : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E40, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // Divides the threads and servers among the engines again, after the document changed their
  // priorities or its policy.
  virtual void Rebalance() = 0;

protected:
  ~ICalculatePolicyManager() = default;
};

// The document's calculation policy.
class ICalculatePolicy : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E41, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // True: the document's calculation threads run below normal priority; false: at lowest.
  virtual bool IsHighPriority() = 0;
  // The manager that the document's engines share; empty until the first engine made one.
  virtual TIntfRef<ICalculatePolicyManager> GetManager() = 0;
  // False: one thread for all the document's layers, and no render servers.
  virtual bool IsParallel() = 0;
  virtual void SetManager(ICalculatePolicyManager* manager) = 0;

protected:
  ~ICalculatePolicy() = default;
};

class ICalculateEngine;

class ICalculateManager : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E42, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  virtual void AddEngine(ICalculateEngine* engine) = 0;
  virtual void RemoveEngine(ICalculateEngine* engine) = 0;

protected:
  ~ICalculateManager() = default;
};

// What an engine asks of the layer that owns it. The layer owns the engine and outlives it.
class ICalculateEngineOwner {
public:
  // On the calculation thread that handed back the last strip, after the engine left the
  // manager; calculation is the number Start was given. complete is false when a strip failed (its
  // run ended by an error): the strips that could be calculated are done, the failed ones stay
  // interrupted for a later Start. A stop may have ended that calculation already.
  virtual void CalculationFinished(uint64_t calculation, bool complete) = 0;
  virtual TIntfRef<ICalculatePolicy> GetPolicy() = 0;
  // Larger is served first.
  virtual int32_t GetPriority() = 0;
  // A new strip for this layer (state 0, pass -1); the engine sets its rectangle.
  virtual std::unique_ptr<TCompute> CreateCompute() = 0;

protected:
  ~ICalculateEngineOwner() = default;
};

class ICalculateEngine : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E43, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // The engine record: int32 version 0, strip width, strip count, the strip records. Every strip
  // must lie inside bounds (the layer's calculation rectangle); a damaged record raises
  // EResumeStateError "Invalid resume state" before any strip changes.
  virtual void ReadResumeState(TStream& stream, const TRect& bounds) = 0;
  virtual void WriteResumeState(TStream& stream) = 0;
  // The same record as a value, for a layer that reads its whole resume state first.
  virtual void LoadRecord(const TEngineRecord& record) = 0;
  virtual TEngineRecord Record() = 0;
  // Frees every strip: the next Start calculates afresh.
  virtual void ClearStrips() = 0;
  // Calculates area A and area B (which may be empty), re-using the strips of a stopped
  // calculation; cfNotReady and cfLocalOnly in flags. Returns at once; the owner hears
  // CalculationFinished with the owner's number of the calculation when every strip is done.
  virtual void Start(const TRect& areaA, const TRect& areaB, uint8_t flags, uint64_t calculation) = 0;
  // Stops every strip and waits until they are handed back. True when some strip is not done (the
  // calculation is interrupted and can be started again); false when all were done.
  virtual bool Stop() = 0;
  // Every strip exists and is done.
  virtual bool IsComplete() = 0;

protected:
  ~ICalculateEngine() = default;
};

// A new engine for the owner, counting into the layer statistics. Its manager is the policy's,
// made and stored with SetManager when the policy has none. Releasing the last reference stops
// the calculation and waits for the engine's threads to hand back their strips.
TIntfRef<ICalculateEngine> CreateCalculateEngine(ICalculateEngineOwner& owner, TLayerStatistics& statistics);

// A manager of the policy's own, made before any engine asks for one. Documents made one after another
// by one owner (the browser's thumbnails) take it as theirs (SetManager), so that each calculation
// finds the last one's threads still waiting for work instead of starting threads of its own. The
// policy outlives the manager.
TIntfRef<ICalculatePolicyManager> CreateCalculateManager(ICalculatePolicy& policy);

// ---- render servers

// A connection to one render server (its network thread).
class ICalculateNetworkConnection : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E44, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // Work may have arrived: ask GetWork again.
  virtual void WakeUp() = 0;

protected:
  ~ICalculateNetworkConnection() = default;
};

// One strip sent to a render server.
class ICalculateNetworkJob : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E45, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // The engine wants its strip back: the job calls Release on its binding soon (it may be in the
  // middle of an access; it must not wait for the engine here). A stopping engine has taken the
  // strip back already, and whatever the job sends later is dropped. Never called under the
  // engine's lock; the job calls no binding while it holds its own.
  virtual void Cancel() = 0;
  virtual TIntfRef<ICalculateNetworkConnection> GetConnection() = 0;

protected:
  ~ICalculateNetworkJob() = default;
};

// A strip lent to a job. Reads and writes of the strip (its rectangle, state, resume point,
// statistics, the image rows) happen only between BeginStripAccess and EndStripAccess; while the
// strip runs on a calculation thread, BeginStripAccess stops it and waits until it is handed back.
// Release hands the strip back (its state as the job left it) and ends the binding: after it every
// operation does nothing and GetCompute gives nullptr.
class ICalculateNetworkBinding : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E46, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // Cancels the job (its Cancel).
  virtual void Cancel() = 0;
  virtual TIntfRef<ICalculateNetworkJob> GetJob() = 0;
  virtual TCompute* GetCompute() = 0;
  // The layer the strip belongs to (its parameters travel with the strip); nullptr after Release.
  virtual ICalculateEngineOwner* GetOwner() = 0;
  virtual void BeginStripAccess() = 0;
  virtual void Release() = 0;
  virtual void EndStripAccess() = 0;

protected:
  ~ICalculateNetworkBinding() = default;
};

// The process-wide manager of render-server connections.
class ICalculateNetworkRegistry : public IInterface {
public:
  static constexpr TGuid IID{0x6A1D2E47, 0x53B1, 0x4C0E, {0x9B, 0x21, 0x7E, 0x0C, 0x44, 0x51, 0x2A, 0x10}};
  // A connection that has authenticated; the connections are shared among the documents.
  virtual void Register(ICalculateNetworkConnection* connection) = 0;
  // A strip of any document for the job, or an empty reference when there is nothing to lend.
  virtual TIntfRef<ICalculateNetworkBinding> GetWork(ICalculateNetworkJob* job) = 0;
  virtual void Unregister(ICalculateNetworkConnection* connection) = 0;

protected:
  ~ICalculateNetworkRegistry() = default;
};

ICalculateNetworkRegistry& CalculateNetworkManager();

}  // namespace zv
