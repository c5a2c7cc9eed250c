#pragma once
// The render server's side of a strip: a layer loaded from a client's parameter text (with the formula
// entries it sent, kept in a virtual account of its own), the per-connection cache of those texts and
// layers, and the engine that calculates one strip on its own thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/anim/AnimController.h"
#include "network/NetProtocol.h"
#include "platform/Exception.h"

namespace zv {

class TLayer;
class TCompute;
class TUpdateRectList;
class TVirtualAccount;
class TAnimationContainer;

class EServerEngineError : public Exception {
public:
  using Exception::Exception;
};

class TBudgetAccount;

// Something a connection holds of a server budget that it can give back when another client needs the
// room: what is not in use at the moment (a cached text, a layer none of whose strips runs), and when
// forced also what is (a layer whose strips run: they fail, and their client calculates them itself; a
// message being received: its connection ends).
class IBudgetHolder {
public:
  // Frees some of what it holds and gives the bytes back; 0 when nothing could go. Never waits without
  // a bound for a lock its owner holds.
  virtual int64_t GiveWay(bool force) = 0;

protected:
  ~IBudgetHolder() = default;
};

// Bytes all connections may hold at once: everything the server holds for its peers (messages being
// received, parameter texts, layer images and their formulas' storage), and within it the parameter
// texts alone. A share is counted before it is allocated, so a client cannot make the server reserve
// what the budget does not allow. The connections of one address hold at most half of it together.
// When the budget is full, a request of an address that stays within its fair share (the budget
// divided among the addresses holding any of it, the requester's counted) makes the addresses above
// their share give way: first their connections free idle holdings, the least recently active
// connection first; then the address holding the most gives way even what is in use, until the request
// fits. So whatever groups of peers hold, a newcomer's ordinary request is served.
class TServerBudget {
public:
  explicit TServerBudget(int64_t bytes) : FLimit(bytes) {}
  // False when the bytes do not fit.
  bool Reserve(int64_t bytes) { return ReserveFor(0, bytes, false); }
  void Release(int64_t bytes) { ReleaseFor(0, bytes, false); }
  // The same for a peer of the address: false also when the address's share has no room.
  bool ReserveFor(uint32_t address, int64_t bytes, bool counted = true);
  void ReleaseFor(uint32_t address, int64_t bytes, bool counted = true);
  int64_t Used() const;
  int64_t Limit() const { return FLimit; }

private:
  friend class TBudgetAccount;
  void Attach(TBudgetAccount& account);
  void Detach(TBudgetAccount& account);
  // Lets accounts above their share give way until the requester's bytes fit the whole budget; false
  // when its address would go beyond its share or nothing more can go. A requester that a give-way may
  // be waiting for (a strip's storage) passes the flag that tells it to stop waiting.
  bool MakeRoom(const TBudgetAccount& requester, int64_t bytes, const std::atomic<bool>* abandon);
  // The fair share of an address with the others holding now. Under FLock.
  int64_t ShareLocked(uint32_t address) const;

  const int64_t FLimit;
  mutable std::mutex FLock;
  int64_t FUsed = 0;                       // guarded by FLock
  std::map<uint32_t, int64_t> FByAddress;  // guarded by FLock; none held, none listed
  std::vector<TBudgetAccount*> FAccounts;  // guarded by FLock
  // One reclaim at a time; an account leaves the list only between them. Taken before FLock.
  std::mutex FReclaimLock;
};

// What one connection holds of a server budget: at most a quarter of it, within its address's share,
// so that a few peers cannot keep every other client out.
class TBudgetAccount {
public:
  TBudgetAccount(TServerBudget& budget, uint32_t address);
  ~TBudgetAccount();
  TBudgetAccount(const TBudgetAccount&) = delete;
  TBudgetAccount& operator=(const TBudgetAccount&) = delete;

  // False when the bytes do not fit the connection's share, its address's or the budget, even after
  // the connections above their fair share gave way. abandon: as MakeRoom's.
  bool Reserve(int64_t bytes, const std::atomic<bool>* abandon = nullptr);
  void Release(int64_t bytes);
  int64_t Held() const { return FHeld.load(); }
  uint32_t Address() const { return FAddress; }

  // What this connection can give back when another client needs room, the oldest first. A holder
  // leaves before it goes; Detach waits for a give-way that is asking it.
  void Attach(IBudgetHolder& holder);
  void Detach(IBudgetHolder& holder);

private:
  friend class TServerBudget;
  // Asks the holders in turn; the bytes the first that had something to give gave back.
  int64_t GiveWay(bool force);

  TServerBudget& FBudget;
  const uint32_t FAddress;
  std::atomic<int64_t> FHeld{0};
  std::atomic<uint64_t> FLastActive{0};  // the sequence number of its last reservation
  std::mutex FHoldersLock;
  std::vector<IBudgetHolder*> FHolders;  // guarded by FHoldersLock; the oldest first
};

// What a layer image of the section costs per pixel: its pixels, and the anti-aliasing samples.
int64_t ServerBytesPerPixel(const TNetworkSection& section);
// Its pixels alone, in the section's image format.
int64_t ServerImageBytesPerPixel(const TNetworkSection& section);

// The largest formula entry a client may send, and all of a layer's together: the largest the program
// ships is about 2 KB. Compiling costs what the source's size does.
constexpr int64_t MaxServerFormulaBytes = 256 << 10;
constexpr int64_t MaxServerFormulasBytes = 1 << 20;
// The run-time storage (arrays, objects, data blocks) of one layer's strips on the server, counted in
// the connection's share of the image budget as it is used. A strip that needs more fails.
constexpr int64_t ServerLayerStorageLimit = 256 << 20;

class TServerEngine;

// One parameter text loaded into a layer that calculates nothing by itself: strips of it are made
// and run by the engines. When another client needs the memory and none of its strips runs, or when it
// is forced, the layer gives way: its strips stop and fail, and it frees everything but its section.
class TServerLayer final : public IBudgetHolder {
public:
  // Raises EServerEngineError (or the readers' errors) when the text cannot be loaded.
  TServerLayer(const std::string& text, const TParameterRecord& record, TBudgetAccount& budget);
  ~TServerLayer();
  TServerLayer(const TServerLayer&) = delete;
  TServerLayer& operator=(const TServerLayer&) = delete;

  const TNetworkSection& Section() const { return FSection; }
  // Frame, offsets and text are the record's.
  bool Matches(const TParameterRecord& record) const;
  bool SameText(const TParameterRecord& record) const;
  // Moves the layer to the record's frame and offsets without compiling it again, when no strip of
  // it has started or taken resume data; false otherwise. Raises as CheckRecord does.
  bool Retarget(const TParameterRecord& record);
  // Also while it is giving way: nothing new may use it.
  bool HasGivenWay();
  // Raises EServerEngineError when the record's strip, offsets or frame do not fit the section.
  static void CheckRecord(const TParameterRecord& record, const TNetworkSection& section);

  int64_t GiveWay(bool force) override;

private:
  friend class TServerEngine;
  class TStorageCharge;
  // Frees the layer itself and whatever counts in the budget. Under FUseLock, or alone.
  void ReleaseLocked();
  // Gives way when none of its strips runs.
  int64_t GiveWayIdle();

  TBudgetAccount& FBudget;
  int64_t FReserved = 0;
  TNetworkSection FSection;
  TVirtualAccount* FAccount = nullptr;
  std::unique_ptr<TStorageCharge> FStorage;
  TAnimationController FController;
  std::unique_ptr<TAnimationContainer> FContainer;
  std::unique_ptr<TUpdateRectList> FUpdates;
  // Set once it is forced to give way: its strips stop, and none starts again.
  std::atomic<bool> FForced{false};
  // Guards what follows: the layer, its strips' engines and whether it gave way. Taken before an
  // engine's lock.
  std::mutex FUseLock;
  TParameterRecord FRecord;
  std::unique_ptr<TLayer> FLayer;  // null once it gave way
  std::vector<TServerEngine*> FEngines;
  bool FAttached = false;
};

// Per connection: the last texts the client sent (found by CRC-32 and length, most recently used
// first) and the last layers loaded from them. The texts' bytes are counted in the connection's shares
// of the server's text budget and of its memory from before they are inflated until they leave the
// cache; a text is cached only once a layer has loaded from it.
class TParameterCache final : public IBudgetHolder {
public:
  static constexpr size_t MaxTexts = 32;
  static constexpr int64_t MaxTextBytes = 4 << 20;
  static constexpr size_t MaxLayers = 2;

  TParameterCache(TBudgetAccount& textBudget, TBudgetAccount& memory);
  ~TParameterCache();
  TParameterCache(const TParameterCache&) = delete;
  TParameterCache& operator=(const TParameterCache&) = delete;

  // A text's bytes, counted before it is inflated; given back when the reservation goes, unless
  // AddText took it.
  class TReservation {
  public:
    TReservation() = default;
    TReservation(TReservation&& other) noexcept
        : FAccount(other.FAccount), FMemory(other.FMemory), FBytes(std::exchange(other.FBytes, 0)) {}
    TReservation& operator=(TReservation&&) = delete;
    ~TReservation() {
      if (FBytes <= 0) return;
      FAccount->Release(FBytes);
      FMemory->Release(FBytes);
    }

  private:
    friend class TParameterCache;
    TReservation(TBudgetAccount& account, TBudgetAccount& memory, int64_t bytes)
        : FAccount(&account), FMemory(&memory), FBytes(bytes) {}
    TBudgetAccount* FAccount = nullptr;
    TBudgetAccount* FMemory = nullptr;
    int64_t FBytes = 0;
  };

  // Reserves a text's bytes before it is inflated, dropping this cache's least recently used texts
  // while the connection's shares have no room; raises EServerEngineError when they have none even
  // then.
  TReservation ReserveText(int64_t length);
  // Adds a text whose bytes were reserved; it becomes the most recent. Less recent texts go while
  // the cache holds MaxTexts, or while the new text would take it beyond MaxTextBytes (a larger
  // text is kept alone).
  void AddText(const TParameterRecord& record, std::string text, TReservation reservation);
  // The text of the record, which becomes the most recent; null when it is not cached. Only the peer
  // thread may read it, and only until it next uses the cache: another client may make it give way.
  const std::string* FindText(const TParameterRecord& record);
  int64_t TextBytes();
  size_t TextCount();

  // The layer for the record, loaded from the cached text (or from fresh, a text just sent and not
  // cached) when none matches. Every record is checked against the layer's section, a layer found
  // here as much as one loaded.
  // A layer of the same text at another frame or offsets is moved there when no strip of it has
  // started, so that a text is compiled again only while its layers are busy.
  // busy: a matching layer that may not be shared, for a fresh one is loaded.
  std::shared_ptr<TServerLayer> GetLayer(const TParameterRecord& record, TBudgetAccount& budget,
                                         const std::function<bool(const TServerLayer&)>& busy = {},
                                         const std::string* fresh = nullptr);

  // Drops the least recently used text (none is ever in use).
  int64_t GiveWay(bool force) override;

private:
  struct TText {
    uint32_t Crc;
    int32_t Length;
    std::string Text;
  };
  void DropOldestTextLocked();
  const std::string* FindTextLocked(const TParameterRecord& record);

  TBudgetAccount& FTextBudget;
  TBudgetAccount& FMemory;
  // The peer thread uses the cache; another connection's give-way only takes what it finds unlocked.
  std::mutex FLock;
  std::deque<TText> FTexts;  // guarded by FLock; most recently used first
  int64_t FTextBytes = 0;    // guarded by FLock
  std::deque<std::shared_ptr<TServerLayer>> FLayers;  // guarded by FLock
};

// Engine states.
constexpr uint8_t esReady = 1;
constexpr uint8_t esCalculating = 2;
constexpr uint8_t esFinished = 3;
constexpr uint8_t esFailed = 4;

// One strip of a loaded layer, calculated on its own thread.
class TServerEngine {
public:
  // finished runs on the calculation thread when the strip ends (finished or failed, not stopped),
  // or on the caller's thread when a snapshot finds it ended. priority: the calculation thread's
  // priority index (0 idle to 3 normal).
  TServerEngine(std::shared_ptr<TServerLayer> layer, const TRect& rect, int priority,
                std::function<void(TServerEngine&)> finished);
  ~TServerEngine();

  // The longest CALC block the strip can take, compressed: 0 when it takes none (it neither resumes
  // nor anti-aliases).
  int64_t ResumeDataCap() const;
  // The CALC block; raises when it does not fit the strip exactly.
  void LoadResumeData(const void* data, size_t size);
  // Starts the strip, or resumes it where a stop left it.
  void StartCalculation();
  void StopCalculation();
  // Gives the strip up for another client without waiting for it: it stops and fails, and never starts
  // again. Waits briefly at most for a call that uses the strip.
  void Abandon();
  // How long the strip has been calculating since it first started, snapshots and all; -1 while it does
  // not calculate.
  int64_t CalculatingMs() const;

  uint8_t GetState() const { return FState.load(); }
  // Pixels per second of the strip since it first started: while it runs, from the pixels its
  // statistics have merged so far; after it ended, from its whole run.
  double GetRate() const;
  // The STAT block: the strip as far as it got. A running strip is stopped for the snapshot and
  // resumes afterwards, keeping its elapsed time; one found ended by then is finished here.
  std::string WriteResults();
  const std::string& GetError() const { return FError; }  // after esFailed
  const TServerLayer& Layer() const { return *FLayer; }
  // Where the strip reads and writes the layer image: its rectangle, one pixel wider and taller under
  // anti-aliasing.
  const TRect& ImageArea() const { return FImageArea; }

  // For tests: a snapshot waits for the strip to end by itself instead of stopping it.
  static void SetSnapshotWaitsForEnd(bool wait);
  // For tests that drive the protocol alone: runs in place of the strip's calculation (null: the
  // calculation itself).
  static void SetCalculationStub(void (*stub)(TCompute& strip));

private:
  friend class TServerLayer;
  void StartLocked();
  void Run();
  // The end of a run nobody stopped: state, then the owner's finish handling.
  void Finish();
  // The state a run leaves: finished, or failed with its error.
  void SettleRun();
  // Whether the layer may free the strip now: it is not running and nobody is using it.
  bool Idle() const;
  // The layer gave way: the strip goes and the engine fails. Under the layer's and the engine's lock.
  void DropStrip();
  // Pixels per second over the runs so far.
  void NoteRate(int64_t pixels);
  // The most the CALC block can hold inflated.
  int64_t ResumeDataBytes() const;

  std::shared_ptr<TServerLayer> FLayer;
  // Held by every call that uses the strip, so that its layer gives way only between them.
  mutable std::mutex FUseLock;
  std::unique_ptr<TCompute> FCompute;  // null once the layer gave way
  bool FResumeLoaded = false;          // under FUseLock
  const TRect FRect;
  TRect FImageArea{};
  const int FPriority;
  std::function<void(TServerEngine&)> FFinished;
  std::thread FThread;
  std::atomic<uint8_t> FState{esReady};
  // Whoever sets it first ends the run: the run itself (Finish), or a stop or snapshot that stops it.
  std::atomic<bool> FHeld{false};
  bool FRunFailed = false;  // written by the calculation thread before it ends
  std::string FError;       // written before FState becomes esFailed, and only then
  std::atomic<int64_t> FStartMs{0};    // steady clock, of the current run
  std::atomic<int64_t> FFirstStartMs{0};
  std::atomic<bool> FAbandoned{false};
  std::atomic<int64_t> FElapsedMs{0};  // of the runs before the current one
  std::atomic<int64_t> FFirstPixels{-1};  // the statistics' count when the strip first started
  std::atomic<double> FRate{0};
};

}  // namespace zv
